// The fixed cost of a solve through the entry: everything but the Newton iterations (the
// materials, the mesh and per-node arrays, the bulk Fermi level, the keyword set, the output
// map, the field and the warnings). A one-iteration solve is timed against the full solve of
// the same input, paired in each benchmark iteration: on the 546-node 2DEG stack of the sweep
// benchmark, and on a warm C-V point (a Schottky diode and a MOS capacitor at 0.5 nm, started
// from the point 20 mV before).
#include <benchmark/benchmark.h>

#include <string>

#include "analyses/cv_wrapper.h"
#include "orchestration/solver_adapter.h"
#include "paired_ratio.h"
#include "solver/output_keys.h"

namespace laminode {
namespace {

const std::string kMaterials = std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";

// The solves of a run share the database its start read, as a sweep's and a C-V run's do.
RunOptions run_options(double dx_nm) {
    return with_run_materials({.materials_path = kMaterials, .dx_nm = dx_nm});
}

// One Newton iteration, taken as converged so that the entry walks and retries nothing.
ValueMap one_iteration(const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                       const SolveOptions& options) {
    SolveOptions one = options;
    one.max_iter = 1;
    ValueMap out = call_stack_solver(materials, layers, one);
    out.set(out_key::converged, true);
    return out;
}

// An input ready to solve, the run options it is solved with and the warm-start record it
// starts from (copied afresh for every solve, so no solve feeds the next).
struct Point {
    SimulationInput sim;
    RunOptions run;
    ContactRunCache record;
};

Point two_deg_546() {
    SimulationInput sim({LayerInput("GaAs", 5.0, {.Nd_cm3 = 5e18}),
                         LayerInput("AlGaAs", 30.0, {.alloy_fraction = 0.3, .Nd_cm3 = 2e18}),
                         LayerInput("AlGaAs", 10.0, {.alloy_fraction = 0.3}),
                         LayerInput("GaAs", 500.0, {.Na_cm3 = 1e15})},
                        BoundaryConditions(BoundaryType::SCHOTTKY,
                                           {.barrier_height_eV = 0.8, .contact_voltage_V = 0.0}),
                        {});
    return {sim, run_options(1.0), {}};
}

// The point at `V` of a C-V sweep of `sim`, started from the solution of the point 20 mV
// before it as the runner starts it.
Point warm_cv_point(const SimulationInput& sim, CVSettings settings, double V) {
    settings.max_sweep_seconds = 0.0;
    const CVRunner runner(run_vurazez, {.materials_path = kMaterials, .dx_nm = 0.5});
    Point point{runner._with_cv_boundary(sim, V, settings), run_options(0.5), {}};
    RunOptions before_run = point.run;
    before_run.contact_warm_start = &point.record;
    SimulationInput before = runner._with_cv_boundary(sim, V + 0.02, settings);
    point.sim._phi_init_V = run_vurazez(before, before_run).get_array(out_key::phi_V);
    return point;
}

Point schottky_cv_point() {
    CVSettings s;
    s.contact_type = "schottky_ohmic";
    s.schottky_barrier_height_eV = 0.8;
    return warm_cv_point(
        SimulationInput({LayerInput("GaAs", 600.0, {.Nd_cm3 = 1e17})},
                        BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8}),
                        SimulationOptions{}),
        s, -1.0);
}

Point mos_cv_point() {
    CVSettings s;
    s.contact_type = "hf_mos_mis";
    return warm_cv_point(
        SimulationInput({LayerInput("SiO2", 10.0), LayerInput("Si", 400.0, {.Na_cm3 = 1e17})},
                        BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{}),
        s, 1.0);
}

ValueMap solve_point(const Point& point, const StackSolveFn& solve) {
    SimulationInput sim = point.sim;
    ContactRunCache record = point.record;
    RunOptions run = point.run;
    run.contact_warm_start = &record;
    return run_vurazez_with_solver(sim, run, solve);
}

// "one_iteration_pct": the one-iteration solve as a share of the full one (an upper bound of
// the fixed cost); "fixed_pct": the fixed cost F as a share of the full solve, from
// T1 = F + c and T = F + N c for the full solve's N iterations of cost c.
void BM_FixedCost(benchmark::State& state, Point (*make)()) {
    const Point point = make();
    const ValueMap full = solve_point(point, call_stack_solver);
    const double iterations = static_cast<double>(full.get_int(out_key::iterations));
    const double ratio = bench::paired_median_ratio(
        state, [&] { return solve_point(point, one_iteration); },
        [&] { return solve_point(point, call_stack_solver); });
    state.counters["nodes"] = static_cast<double>(full.get_array(out_key::x_nm).size());
    state.counters["iterations"] = iterations;
    state.counters["one_iteration_pct"] = 100.0 * ratio;
    state.counters["fixed_pct"] =
        iterations > 1.0 ? 100.0 * (ratio * iterations - 1.0) / (iterations - 1.0) : 100.0;
}

BENCHMARK_CAPTURE(BM_FixedCost, two_deg_546, two_deg_546)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FixedCost, schottky_cv_point_warm, schottky_cv_point)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FixedCost, mos_cv_point_warm, mos_cv_point)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace laminode

BENCHMARK_MAIN();
