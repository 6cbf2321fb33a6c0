// Bound states of an AlGaAs/GaAs two-dimensional electron gas (a 100 nm region at 0.1 nm)
// and the self-consistent quantum feedback loop on it, alone and inside the solve entry.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/orchestration/heterostructure_fixture.h"
#include "model/materials_file.h"
#include "orchestration/schrodinger_region.h"
#include "orchestration/solver_adapter.h"
#include "orchestration/solver_boundary.h"
#include "orchestration/solver_core.h"
#include "solver/vurazez_multilayer.h"

namespace laminode {
namespace {

using testing::heterostructure_input;
const std::string& kMaterials = testing::kFactoryMaterials;

struct Prepared {
    SimulationInput sim = heterostructure_input();
    std::vector<LayerSpec> layers = layerspecs_from_sim(sim);
    SolveKwargs kwargs =
        build_solve_kwargs_non_contact(sim, load_materials_database(kMaterials), layers, 0.5);
    ValueMap out = solve_with_kwargs(kwargs, call_stack_solver);
};

void BM_BoundStates(benchmark::State& state) {
    Prepared p;
    p.out.set("temperature_K", 300.0);
    for (auto _ : state) {
        ValueMap out = p.out;
        add_schrodinger_if_requested(out, p.sim, p.layers, *p.kwargs.materials);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_BoundStates)->Unit(benchmark::kMillisecond);

void BM_QuantumFeedbackLoop(benchmark::State& state) {
    Prepared p;
    std::int64_t iterations = 0;
    bool converged = false;
    for (auto _ : state) {
        ValueMap out0 = p.out;
        const ValueMap out =
            run_quantum_feedback_loop(out0, p.sim, p.layers, p.kwargs, call_stack_solver);
        const ValueMap& summary = out.get_map("quantum_feedback");
        iterations = summary.get_int("iterations");
        converged = summary.get_bool("converged");
    }
    state.counters["iterations"] = static_cast<double>(iterations);
    state.counters["converged"] = converged ? 1.0 : 0.0;
}
BENCHMARK(BM_QuantumFeedbackLoop)->Unit(benchmark::kMillisecond);

// The whole solve entry: classical solve, feedback loop, bound states and field.
void BM_QuantumSolveEntry(benchmark::State& state) {
    std::int64_t iterations = 0;
    for (auto _ : state) {
        SimulationInput sim = heterostructure_input();
        const ValueMap out = run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = 0.5});
        iterations = out.get_map("quantum_feedback").get_int("iterations");
    }
    state.counters["iterations"] = static_cast<double>(iterations);
}
BENCHMARK(BM_QuantumSolveEntry)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace laminode

BENCHMARK_MAIN();
