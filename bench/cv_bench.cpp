// C-V sweeps at 0.5 nm through the solve entry, with and without warm starts (each point
// starting from the previous point's potential): a 101-point Schottky diode, and a 61-point
// MOS capacitor of each curve kind, the high-frequency one with its small-signal solve per
// point.
#include <benchmark/benchmark.h>

#include <string>

#include "analyses/cv_wrapper.h"
#include "orchestration/solver_adapter.h"
#include "orchestration/solver_boundary.h"
#include "solver/output_keys.h"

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

// The delivered MOS capacitor (10 nm SiO2 on 600 nm p-Si 1e17 cm⁻³ over a p-Si reservoir,
// gate barrier 3.2 eV), 61 points from accumulation through inversion.
Stack mos(const char* kind) {
    CVSettings s;
    s.v_start = -2.0;
    s.v_stop = 1.0;
    s.v_step = 0.05;
    s.contact_type = "hf_mos_mis";
    s.mos_curve_kind = kind;
    s.schottky_barrier_height_eV = 3.2;
    s.accumulation_guard = false;
    s.max_sweep_seconds = 0.0;
    return {
        SimulationInput({LayerInput("SiO2", 10.0), LayerInput("Si", 600.0, {.Na_cm3 = 1e17})},
                        BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 3.2}),
                        SimulationOptions{}, {.substrate = SubstrateInput("Si", {.Na_cm3 = 1e17})}),
        s};
}
Stack mos_hf() { return mos("high_frequency"); }
Stack mos_qs() { return mos("quasi_static"); }
Stack mos_dd() { return mos("deep_depletion"); }

void sweep(benchmark::State& state, Stack (*make)(), bool warm) {
    const Stack stack = make();
    double iterations = 0.0, solves = 0.0;
    const CVSolveFn counting = [&](SimulationInput& sim, const RunOptions& options) {
        RunOptions point = options;
        if (!warm) {
            sim._phi_init_V.reset();
            point.contact_warm_start = nullptr;
        }
        ValueMap out = run_vurazez(sim, point);
        iterations += static_cast<double>(out.get_int(out_key::iterations));
        solves += 1.0;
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
    state.counters["iters_per_solve"] = solves > 0.0 ? iterations / solves : 0.0;
    // Each benchmark iteration runs the whole sweep once more.
    const double sweeps = static_cast<double>(state.iterations());
    state.counters["solves_per_point"] =
        attempted > 0 && sweeps > 0.0 ? solves / (sweeps * static_cast<double>(attempted)) : 0.0;
}

BENCHMARK_CAPTURE(sweep, schottky_warm, schottky, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sweep, schottky_cold, schottky, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sweep, mos_high_frequency_warm, mos_hf, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sweep, mos_high_frequency_cold, mos_hf, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sweep, mos_quasi_static_warm, mos_qs, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sweep, mos_deep_depletion_warm, mos_dd, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace laminode

BENCHMARK_MAIN();
