// Whole solves through the entry: three stacks at several mesh spacings (the first also with
// partial ionisation), a nitride HEMT with and without its polarisation charge, the cost per node
// and Newton iteration from 1 000 to 100 000 nodes, heap allocations per extra Newton iteration,
// and the peak resident size of a 100 000-node solve. Run: build/bin/solver_bench (the solve cases
// repeat five times and report their median)
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "model/materials_file.h"
#include "solver/output_keys.h"
#include "solver/polarization.h"
#include "solver/vurazez_multilayer.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// Counts every heap allocation of this program. The replacements pair malloc with free;
// GCC cannot see that through the library's sized delete and warns falsely.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using laminode::LayerSpec;
using laminode::SolveOptions;

const std::string& materials() {
    static const std::string path = std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";
    return path;
}

struct Case {
    std::vector<LayerSpec> layers;
    SolveOptions options;
};

Case schottky_gaas(double dx_nm, double depth_nm = 1000.0) {
    SolveOptions o;
    o.schottky_Bn_eV = 0.8;
    o.dx_nm = dx_nm;
    return {{LayerSpec("GaAs", depth_nm, {.ND_cm3 = 1e17})}, o};
}

// Modulation-doped AlGaAs/GaAs: GaAs cap, doped barrier, spacer, undoped channel.
Case modulation_doped(double dx_nm) {
    SolveOptions o;
    o.schottky_Bn_eV = 0.8;
    o.dx_nm = dx_nm;
    return {{LayerSpec("GaAs", 5.0, {.ND_cm3 = 1e18}),
             LayerSpec("AlGaAs", 30.0, {.x = 0.3, .ND_cm3 = 2e18}),
             LayerSpec("AlGaAs", 10.0, {.x = 0.3}), LayerSpec("GaAs", 500.0, {.NA_cm3 = 1e15})},
            o};
}

// The AlGaN/GaN HEMT example's classical solve: undoped Al0.3Ga0.7N under a 1.0 eV gate on
// GaN and a GaN reservoir, with its polarisation charge or without.
Case nitride_hemt(bool polarization) {
    SolveOptions o;
    o.schottky_Bn_eV = 1.0;
    o.dx_nm = 0.5;
    o.substrate_layer = LayerSpec("GaN", 1.0, {.ND_cm3 = 1e16});
    o.polarization = polarization;
    return {{LayerSpec("AlGaN", 25.0, {.x = 0.3}), LayerSpec("GaN", 300.0, {.ND_cm3 = 1e16})}, o};
}

// p-Si under a 10 nm gate oxide, the metal 3.1 eV below the oxide conduction band.
Case mos_si(double dx_nm) {
    SolveOptions o;
    o.schottky_Bn_eV = 3.1;
    o.dx_nm = dx_nm;
    return {{LayerSpec("SiO2", 10.0), LayerSpec("Si", 1000.0, {.NA_cm3 = 1e17})}, o};
}

void run(benchmark::State& state, const Case& c) {
    long nodes = 0, iterations = 0;
    bool converged = false;
    for (auto _ : state) {
        const auto out = laminode::solve_stack_surface_bending(materials(), c.layers, c.options);
        nodes = static_cast<long>(out.get_array(laminode::out_key::x_nm).size());
        iterations = out.get_int(laminode::out_key::iterations);
        converged = out.get_bool(laminode::out_key::converged);
        benchmark::DoNotOptimize(out);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["iterations"] = static_cast<double>(iterations);
    // Seconds per node and Newton iteration (printed with an SI prefix: "50n" is 50 ns).
    state.counters["per_node_iter"] = benchmark::Counter(
        static_cast<double>(nodes * iterations),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (!converged) state.SkipWithError("the solve did not converge");
}

void BM_SchottkyGaAs(benchmark::State& state) { run(state, schottky_gaas(state.range(0) / 100.0)); }
BENCHMARK(BM_SchottkyGaAs)
    ->Arg(100)
    ->Arg(50)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Case (a) with partial ionisation and the Mott blend in every charge evaluation.
void BM_SchottkyGaAsPartialIonisation(benchmark::State& state) {
    Case c = schottky_gaas(state.range(0) / 100.0);
    c.options.fully_ionized = false;
    run(state, c);
}
BENCHMARK(BM_SchottkyGaAsPartialIonisation)
    ->Arg(100)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ModulationDoped(benchmark::State& state) { run(state, modulation_doped(0.5)); }
BENCHMARK(BM_ModulationDoped)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same bound charge handed to the solver as an external charge, with its polarisation
// switched off: the numerical problem of nitride_hemt(true) without the polarisation code.
Case nitride_hemt_as_external_charge() {
    Case c = nitride_hemt(false);
    const auto mats = laminode::load_materials_database(materials());
    const auto out = laminode::solve_stack_surface_bending(materials(), c.layers, c.options);
    const laminode::DoubleArray& x_nm = out.get_array(laminode::out_key::x_nm);
    const auto pol = laminode::stack_polarization(*mats, c.layers, c.options.substrate_layer,
                                                  std::vector<double>(x_nm.begin(), x_nm.end()));
    std::vector<double> charge(x_nm.size(), 0.0);
    const double dx_m = (x_nm[1] - x_nm[0]) * 1e-9;
    for (std::size_t i = 1; i + 1 < charge.size(); ++i) charge[i] = pol->node_sigma_Cpm2[i] / dx_m;
    c.options.external_charge_Cpm3 = std::move(charge);
    return c;
}

// Arg 1 with the polarisation charge; 2 the same charge as an external one, so the times of
// 1 and 2 differ by what the polarisation code costs; 0 without any (another solution).
void BM_NitrideHemt(benchmark::State& state) {
    run(state, state.range(0) == 2 ? nitride_hemt_as_external_charge()
                                   : nitride_hemt(state.range(0) == 1));
}
BENCHMARK(BM_NitrideHemt)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_MosSilicon(benchmark::State& state) { run(state, mos_si(0.5)); }
BENCHMARK(BM_MosSilicon)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same Schottky stack made deeper at 1 nm: 1 000, 10 000 and 100 000 nodes.
void BM_Scaling(benchmark::State& state) {
    run(state, schottky_gaas(1.0, static_cast<double>(state.range(0) - 1)));
}
BENCHMARK(BM_Scaling)
    ->Arg(1001)
    ->Arg(10001)
    ->Arg(100001)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Allocations of a full solve minus those of a one-iteration solve, per extra iteration:
// zero when the Newton loop allocates nothing; for the GaAs diode and the nitride HEMT with
// its polarisation charge.
void BM_NewtonLoopAllocations(benchmark::State& state, const Case& base) {
    Case full = base, one = base;
    one.options.max_iter = 1;
    double per_iteration = 0.0;
    // The first solve of the process reads the materials file; keep that out of the count.
    laminode::solve_stack_surface_bending(materials(), one.layers, one.options);
    for (auto _ : state) {
        const long a0 = g_allocations.load();
        const auto out1 =
            laminode::solve_stack_surface_bending(materials(), one.layers, one.options);
        const long a1 = g_allocations.load();
        const auto outn =
            laminode::solve_stack_surface_bending(materials(), full.layers, full.options);
        const long a2 = g_allocations.load();
        const long extra = outn.get_int(laminode::out_key::iterations) - 1;
        per_iteration = static_cast<double>((a2 - a1) - (a1 - a0)) / static_cast<double>(extra);
    }
    state.counters["allocs_per_extra_iteration"] = per_iteration;
}
BENCHMARK_CAPTURE(BM_NewtonLoopAllocations, schottky_gaas, schottky_gaas(0.5))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NewtonLoopAllocations, nitride_hemt, nitride_hemt(true))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Peak resident size added by one 100 000-node solve; meaningful when run on its own:
// solver_bench --benchmark_filter=PeakMemory
void BM_PeakMemory(benchmark::State& state) {
    const auto peak_kb = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return static_cast<double>(u.ru_maxrss);
    };
    const double before = peak_kb();
    const Case c = schottky_gaas(1.0, 100000.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            laminode::solve_stack_surface_bending(materials(), c.layers, c.options));
    state.counters["peak_growth_MB"] = (peak_kb() - before) / 1024.0;
    state.counters["bytes_per_node"] = (peak_kb() - before) * 1024.0 / 100001.0;
}
BENCHMARK(BM_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
