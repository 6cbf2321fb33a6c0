// 101-point C-V sweeps of a Schottky diode and a MOS capacitor at 0.5 nm through the solve
// entry, with and without warm starts: the Schottky points start from the previous point's
// potential, the MOS points (contact-bias mode) from the mode's process-wide record.
#include <benchmark/benchmark.h>

#include <string>

#include "analyses/cv_wrapper.h"
#include "orchestration/solver_adapter.h"
#include "orchestration/solver_boundary.h"

namespace laminode {
namespace {

const std::string kMaterials = std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";
constexpr double kDx_nm = 0.5;

struct Stack {
    SimulationInput sim;
    CVSettings settings;
};

Stack schottky() {
    CVSettings s;
    s.v_start = 0.0;
    s.v_stop = -2.0;
    s.v_step = -0.02;
    s.max_sweep_seconds = 0.0;
    return {SimulationInput({LayerInput("GaAs", 600.0, {.Nd_cm3 = 1e17})},
                            BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8}),
                            SimulationOptions{}),
            s};
}

Stack mos() {
    CVSettings s;
    s.v_start = -3.0;
    s.v_stop = 3.0;
    s.v_step = 0.06;
    s.contact_type = "hf_mos_mis";
    s.max_sweep_seconds = 0.0;
    return {SimulationInput({LayerInput("SiO2", 10.0), LayerInput("Si", 400.0, {.Na_cm3 = 1e17})},
                            BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{}),
            s};
}

void sweep(benchmark::State& state, Stack (*make)(), bool warm) {
    const Stack stack = make();
    double iterations = 0.0, points = 0.0;
    const CVSolveFn counting = [&](SimulationInput& sim, const RunOptions& options) {
        RunOptions point = options;
        if (!warm) {
            sim._phi_init_V.reset();
            point.contact_warm_start = nullptr;
        }
        ValueMap out = run_vurazez(sim, point);
        iterations += static_cast<double>(out.get_int("iterations"));
        points += 1.0;
        return out;
    };
    const CVRunner runner(counting, {.materials_path = kMaterials, .dx_nm = kDx_nm});
    std::int64_t attempted = 0;
    for (auto _ : state) {
        const CVResult r = runner.run(stack.sim, stack.settings);
        attempted = r.attempted_points;
        benchmark::DoNotOptimize(r.C_Fpcm2.data());
    }
    state.counters["points"] = static_cast<double>(attempted);
    state.counters["iters_per_point"] = points > 0.0 ? iterations / points : 0.0;
}

BENCHMARK_CAPTURE(sweep, schottky_warm, schottky, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sweep, schottky_cold, schottky, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sweep, mos_warm, mos, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sweep, mos_cold, mos, false)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace laminode

BENCHMARK_MAIN();
