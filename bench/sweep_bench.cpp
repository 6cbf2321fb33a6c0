// Cost of the parameter-sweep engine against the solves it runs: a 21-point doping sweep of an
// AlGaAs/GaAs two-dimensional electron gas stack, per point, next to the same 21 inputs solved
// directly through the solve entry and next to one solve of the base stack.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "analyses/qe_sweep_core.h"
#include "analyses/sweep_command.h"
#include "orchestration/solver_adapter.h"

namespace laminode {
namespace {

constexpr int kPoints = 21;
const std::string kMaterials = LAMINODE_RUNTIME_DIR "/materials.json";

// Cap, doped barrier, undoped spacer and the GaAs channel the 2DEG forms in.
SimulationInput two_deg_stack() {
    return SimulationInput({LayerInput("GaAs", 5.0, {.Nd_cm3 = 5e18}),
                            LayerInput("AlGaAs", 30.0, {.alloy_fraction = 0.3, .Nd_cm3 = 2e18}),
                            LayerInput("AlGaAs", 10.0, {.alloy_fraction = 0.3}),
                            LayerInput("GaAs", 500.0, {.Na_cm3 = 1e15})},
                           BoundaryConditions(BoundaryType::SCHOTTKY,
                                              {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
                           {});
}

const std::vector<double>& dopings() {
    static const std::vector<double> values = make_values(5e17, 3e18, kPoints, true);
    return values;
}

void per_point(benchmark::State& state, int points) {
    state.counters["per_point_s"] = benchmark::Counter(
        points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SingleSolve(benchmark::State& state) {
    const SimulationInput base = two_deg_stack();
    for (auto _ : state) {
        SimulationInput sim = base;
        benchmark::DoNotOptimize(run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = 1.0}));
    }
    per_point(state, 1);
}

void BM_DirectSolves21(benchmark::State& state) {
    const SimulationInput base = two_deg_stack();
    for (auto _ : state) {
        for (double nd : dopings()) {
            SimulationInput sim = base;
            sim.layers[1].Nd_cm3 = nd;
            benchmark::DoNotOptimize(
                run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = 1.0}));
        }
    }
    per_point(state, kPoints);
}

void BM_DopingSweep21(benchmark::State& state) {
    const SimulationInput base = two_deg_stack();
    for (auto _ : state) {
        benchmark::DoNotOptimize(sweep_from_sim(base, 1, "doping", dopings(),
                                                {.dx_nm = 1.0, .materials_path = kMaterials}));
    }
    per_point(state, kPoints);
}

BENCHMARK(BM_SingleSolve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectSolves21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DopingSweep21)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace laminode

BENCHMARK_MAIN();
