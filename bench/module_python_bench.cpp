// The Python module's cost: one solve of the 2 001-node Schottky diode called from Python
// beside the same input solved in C++, alone and paired so that the module's overhead per
// solve is the difference; a structure built and solved per point, as scripts do; and the
// wall time of the 400-solve map of the example, serially and on thread pools.
// The interpreter is embedded, so both sides run in one process on one input.
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <string>
#include <thread>

#include "model/structure_input.h"
#include "orchestration/solver_adapter.h"
#include "paired_ratio.h"
#include "solver/output_keys.h"

namespace py = pybind11;

namespace laminode {
namespace {

const std::string kMaterials = std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";

// n-GaAs 1e17 cm⁻³, 1 µm under a 0.8 eV barrier on a GaAs reservoir: 2 001 nodes at 0.5 nm.
constexpr const char* kDiode = R"(
import laminode as ln
diode = ln.Structure([ln.Layer("GaAs", 1000, Nd_cm3=1e17)],
                     substrate=ln.Substrate("GaAs", Nd_cm3=1e17),
                     boundary=ln.Schottky(0.8), mesh_nm=0.5)
def build_and_solve():
    return ln.Structure([ln.Layer("GaAs", 1000, Nd_cm3=1e17)],
                        substrate=ln.Substrate("GaAs", Nd_cm3=1e17),
                        boundary=ln.Schottky(0.8), mesh_nm=0.5).solve()
)";

SimulationInput cpp_diode() {
    const TableCells cells = {{"GaAs", "1000", "", "", "1e17"},
                              {"substrate: GaAs", "", "", "", "1e17"}};
    FormValues form;
    form.height_text = "0.8";
    InputBuild build = build_simulation_input(cells, form, kMaterials);
    return std::move(*build.input);
}

py::dict& python_globals() {
    static py::dict globals = [] {
        py::dict g;
        py::exec(kDiode, g);
        return g;
    }();
    return globals;
}

void BM_CppSolve2001(benchmark::State& state) {
    const SimulationInput base = cpp_diode();
    std::size_t nodes = 0;
    for (auto _ : state) {
        SimulationInput sim = base;
        const ValueMap out = run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = 0.5});
        nodes = out.get_array(out_key::x_nm).size();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_CppSolve2001)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PythonSolve2001(benchmark::State& state) {
    py::object diode = python_globals()["diode"];
    std::size_t nodes = 0;
    for (auto _ : state) {
        py::object result = diode.attr("solve")();
        nodes = py::len(result.attr("x_nm"));
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_PythonSolve2001)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The C++ solve and the call from Python back to back in each iteration
// (bench/paired_ratio.h): "overhead_us" and "overhead_pct" are the medians of the
// per-iteration differences and ratios.
void BM_ModuleOverhead2001(benchmark::State& state) {
    const SimulationInput base = cpp_diode();
    py::object diode = python_globals()["diode"];
    const bench::PairedMedians paired = bench::paired_medians(
        state, [&] { return diode.attr("solve")(); },
        [&] {
            SimulationInput sim = base;
            return run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = 0.5});
        });
    state.counters["overhead_us"] = 1e6 * paired.difference_s;
    state.counters["overhead_pct"] = 100.0 * (paired.ratio - 1.0);
}
BENCHMARK(BM_ModuleOverhead2001)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_PythonBuildAndSolve2001(benchmark::State& state) {
    py::object build_and_solve = python_globals()["build_and_solve"];
    for (auto _ : state) benchmark::DoNotOptimize(build_and_solve());
}
BENCHMARK(BM_PythonBuildAndSolve2001)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The example's 20 x 20 map of the 2DEG sheet density; the argument is the number of
// threads of the pool, 0 for a plain loop.
void BM_Map400(benchmark::State& state) {
    py::dict g;
    g["threads"] = state.range(0);
    py::exec(R"(
import concurrent.futures
import hemt_2deg_map as example
points = [(s, n) for n in example.BARRIER_DOPINGS_CM3 for s in example.SPACERS_NM]
def run():
    if threads == 0:
        return [example.sheet_density_cm2(*p) for p in points]
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
        return list(pool.map(lambda p: example.sheet_density_cm2(*p), points))
)",
             g);
    py::object run = g["run"];
    for (auto _ : state) benchmark::DoNotOptimize(run());
    state.counters["solves"] = 400;
}
BENCHMARK(BM_Map400)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(static_cast<int>(std::thread::hardware_concurrency()))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace
}  // namespace laminode

int main(int argc, char** argv) {
    py::scoped_interpreter interpreter;
    py::module_ sys = py::module_::import("sys");
    sys.attr("path").attr("insert")(0, LAMINODE_PYTHON_PATH);
    sys.attr("path").attr("insert")(0, LAMINODE_EXAMPLES_DIR);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
