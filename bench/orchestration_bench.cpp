// The cost of the solve entry against the bare solver call it wraps, on three stacks: per
// stack, one converged direct solve through `run_vurazez` and the same keyword set handed
// straight to the solver, and the entry's overhead measured on paired calls.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "model/materials_file.h"
#include "orchestration/solver_adapter.h"
#include "orchestration/solver_boundary.h"
#include "orchestration/solver_core.h"
#include "paired_ratio.h"

namespace laminode {
namespace {

const std::string kMaterials = std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";

struct Stack {
    const char* name;
    SimulationInput (*make)();
    double dx_nm;
};

SimulationInput schottky(std::vector<LayerInput> layers, double barrier_eV) {
    return SimulationInput(
        std::move(layers),
        BoundaryConditions(BoundaryType::SCHOTTKY,
                           {.barrier_height_eV = barrier_eV, .contact_voltage_V = 0.0}),
        SimulationOptions{});
}

// The stacks of the solver benchmark: a micron of n-GaAs under a 0.8 eV barrier, a
// modulation-doped AlGaAs/GaAs stack, and p-Si under a 10 nm gate oxide.
SimulationInput schottky_gaas() {
    return schottky({LayerInput("GaAs", 1000.0, {.Nd_cm3 = 1e17})}, 0.8);
}

SimulationInput modulation_doped() {
    return schottky({LayerInput("GaAs", 5.0, {.Nd_cm3 = 1e18}),
                     LayerInput("AlGaAs", 30.0, {.alloy_fraction = 0.3, .Nd_cm3 = 2e18}),
                     LayerInput("AlGaAs", 10.0, {.alloy_fraction = 0.3}),
                     LayerInput("GaAs", 500.0, {.Na_cm3 = 1e15})},
                    0.8);
}

SimulationInput mos_si() {
    return schottky({LayerInput("SiO2", 10.0), LayerInput("Si", 1000.0, {.Na_cm3 = 1e17})}, 3.1);
}

const Stack kStacks[] = {{"schottky_gaas", schottky_gaas, 1.0},
                         {"modulation_doped", modulation_doped, 0.5},
                         {"mos_si", mos_si, 0.5}};

SolveKwargs bare_kwargs(const SimulationInput& sim, double dx_nm) {
    SolveKwargs kw = build_solve_kwargs_non_contact(sim, load_materials_database(kMaterials),
                                                    layerspecs_from_sim(sim), dx_nm);
    kw.set(&SolveOptions::rear_neumann, _rear_is_open(sim));
    return kw;
}

ValueMap entry_solve(const Stack& stack) {
    SimulationInput sim = stack.make();
    return run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = stack.dx_nm});
}

void BM_BareSolver(benchmark::State& state, const Stack& stack) {
    const SolveKwargs kw = bare_kwargs(stack.make(), stack.dx_nm);
    for (auto _ : state) benchmark::DoNotOptimize(solve_with_kwargs(kw, call_stack_solver));
}

void BM_RunVurazez(benchmark::State& state, const Stack& stack) {
    for (auto _ : state) benchmark::DoNotOptimize(entry_solve(stack));
}

// Bare call and entry paired in each iteration; "overhead_pct" from the median ratio.
void BM_EntryOverhead(benchmark::State& state, const Stack& stack) {
    const SolveKwargs kw = bare_kwargs(stack.make(), stack.dx_nm);
    const double ratio = bench::paired_median_ratio(
        state, [&] { return entry_solve(stack); },
        [&] { return solve_with_kwargs(kw, call_stack_solver); });
    state.counters["overhead_pct"] = 100.0 * (ratio - 1.0);
}

#define LAMINODE_STACK_BENCHMARKS(fn)                                                   \
    BENCHMARK_CAPTURE(fn, schottky_gaas, kStacks[0])->Unit(benchmark::kMillisecond);    \
    BENCHMARK_CAPTURE(fn, modulation_doped, kStacks[1])->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(fn, mos_si, kStacks[2])->Unit(benchmark::kMillisecond)

LAMINODE_STACK_BENCHMARKS(BM_BareSolver);
LAMINODE_STACK_BENCHMARKS(BM_RunVurazez);
LAMINODE_STACK_BENCHMARKS(BM_EntryOverhead);

}  // namespace
}  // namespace laminode

BENCHMARK_MAIN();
