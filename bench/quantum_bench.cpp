// Bound states of two two-dimensional electron gases and the self-consistent quantum
// feedback loop on them, alone and inside the solve entry: the AlGaAs/GaAs heterostructure
// (a 100 nm region at 0.1 nm) and the AlGaN/GaN HEMT example, whose 2DEG is held by the
// polarisation charge (a 45 nm region at 0.1 nm).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/orchestration/heterostructure_fixture.h"
#include "model/materials_file.h"
#include "orchestration/schrodinger_feedback.h"
#include "orchestration/solver_adapter.h"
#include "orchestration/solver_boundary.h"
#include "orchestration/solver_core.h"
#include "solver/output_keys.h"
#include "solver/vurazez_multilayer.h"

namespace laminode {
namespace {

using testing::heterostructure_input;
const std::string& kMaterials = testing::kFactoryMaterials;

// The delivered AlGaN/GaN HEMT example: undoped Al0.3Ga0.7N under a 1.0 eV gate on GaN.
SimulationInput hemt_input() {
    SimulationInput sim({LayerInput("AlGaN", 25.0, {.alloy_fraction = 0.3}),
                         LayerInput("GaN", 300.0, {.Nd_cm3 = 1e16})},
                        BoundaryConditions(BoundaryType::SCHOTTKY,
                                           {.barrier_height_eV = 1.0, .contact_voltage_V = 0.0}),
                        {.fully_ionized = true,
                         .enable_schrodinger = true,
                         .schrodinger_start_nm = 15.0,
                         .schrodinger_stop_nm = 60.0,
                         .schrodinger_mesh_nm = 0.1,
                         .quantum_self_consistent = true});
    sim.substrate = SubstrateInput("GaN", {.Nd_cm3 = 1e16});
    return sim;
}

using MakeInput = SimulationInput (*)();
SimulationInput gaas_2deg() { return heterostructure_input(); }

struct Prepared {
    explicit Prepared(MakeInput make) : sim(make()) {}
    SimulationInput sim;
    std::vector<LayerSpec> layers = layerspecs_from_sim(sim);
    SolveKwargs kwargs =
        build_solve_kwargs_non_contact(sim, load_materials_database(kMaterials), layers, 0.5);
    ValueMap out = solve_with_kwargs(kwargs, call_stack_solver);
};

void BM_BoundStates(benchmark::State& state, MakeInput make) {
    Prepared p(make);
    p.out.set(out_key::temperature_K, 300.0);
    for (auto _ : state) {
        ValueMap out = p.out;
        add_schrodinger_if_requested(out, p.sim, p.layers, *p.kwargs.materials);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK_CAPTURE(BM_BoundStates, gaas_2deg, gaas_2deg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BoundStates, algan_gan_hemt, hemt_input)->Unit(benchmark::kMillisecond);

void BM_QuantumFeedbackLoop(benchmark::State& state, MakeInput make) {
    Prepared p(make);
    std::int64_t iterations = 0;
    bool converged = false;
    for (auto _ : state) {
        ValueMap out0 = p.out;
        const ValueMap out =
            run_quantum_feedback_loop(out0, p.sim, p.layers, p.kwargs, call_stack_solver);
        const ValueMap& summary = out.get_map(out_key::quantum_feedback);
        iterations = summary.get_int("iterations");
        converged = summary.get_bool("converged");
    }
    state.counters["iterations"] = static_cast<double>(iterations);
    state.counters["converged"] = converged ? 1.0 : 0.0;
}
BENCHMARK_CAPTURE(BM_QuantumFeedbackLoop, gaas_2deg, gaas_2deg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QuantumFeedbackLoop, algan_gan_hemt, hemt_input)
    ->Unit(benchmark::kMillisecond);

// The whole solve entry: classical solve, feedback loop, bound states and field.
void BM_QuantumSolveEntry(benchmark::State& state, MakeInput make) {
    std::int64_t iterations = 0;
    for (auto _ : state) {
        SimulationInput sim = make();
        const ValueMap out = run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = 0.5});
        iterations = out.get_map(out_key::quantum_feedback).get_int("iterations");
    }
    state.counters["iterations"] = static_cast<double>(iterations);
}
BENCHMARK_CAPTURE(BM_QuantumSolveEntry, gaas_2deg, gaas_2deg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QuantumSolveEntry, algan_gan_hemt, hemt_input)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace laminode

BENCHMARK_MAIN();
