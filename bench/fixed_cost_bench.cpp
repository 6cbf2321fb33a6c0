// The fixed cost of a solve through the entry: everything but the Newton loop (the
// materials, the mesh and per-node arrays, the bulk Fermi level, the keyword set, the Newton
// scratch, the output map, the field and the warnings). A solve started at its own solution
// takes no Newton step; that solve, less its Newton loop timed alone on the same solver
// state, is the fixed cost. It is timed against the full solve of the same input, in each
// benchmark iteration, on the 546-node 2DEG stack of the sweep benchmark and on a warm C-V
// point (a Schottky diode and a MOS capacitor at 0.5 nm, started from the point 20 mV
// before, their run's stack kept from that solve as a C-V run keeps it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "analyses/cv_wrapper.h"
#include "orchestration/solver_adapter.h"
#include "solver/newton.h"
#include "solver/output_keys.h"
#include "solver/prepared_stack.h"
#include "solver/vurazez_multilayer.h"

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

double seconds_of(const auto& call) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    call();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

ValueMap solve_point(const Point& point, const StackSolveFn& solve) {
    SimulationInput sim = point.sim;
    ContactRunCache record = point.record;
    RunOptions run = point.run;
    run.contact_warm_start = &record;
    return run_vurazez_with_solver(sim, run, solve);
}

// The seconds of one solve of `point`, its input copied beforehand: the harness's copy is
// no cost of the solve.
double timed_solve(const Point& point, const StackSolveFn& solve) {
    Point copy = point;
    copy.run.contact_warm_start = &copy.record;
    return seconds_of(
        [&] { benchmark::DoNotOptimize(run_vurazez_with_solver(copy.sim, copy.run, solve)); });
}

// The point started at the potential `phi_V` it converged to.
Point started_at(Point point, const DoubleArray& phi_V) {
    point.sim._phi_init_V = phi_V;
    return point;
}

// The solve on a solver the caller keeps, so that its state can be evaluated afterwards.
StackSolveFn kept_solver(Vurazez1DSolver& solver) {
    return [&solver](const MaterialDB& materials, const std::vector<LayerSpec>& layers,
                     const SolveOptions& options) {
        solver = Vurazez1DSolver{};
        return solver.solve(materials, layers, options);
    };
}

double median_of(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// The Newton loop of a solve started at its own solution, on the state the solve left in
// `solver`: one charge evaluation, the residual rows and the convergence test, which finds
// the start converged.
struct NewtonLoopAtSolution {
    const Vurazez1DSolver& solver;
    const ValueMap& solution;
    std::vector<double> phi_V = solution.get_array(out_key::phi_V);
    std::vector<double> eps_face = face_permittivities(solution.get_array(out_key::eps_r));
    std::size_t N = phi_V.size();
    std::vector<double> n = std::vector<double>(N), p = n, ND_ion = n, NA_ion = n;
    NewtonWorkspace ws;

    NewtonOutcome operator()() {
        const std::vector<double>& x = solution.get_array(out_key::x_nm);
        const NewtonBranch branch = solver.rear_open              ? NewtonBranch::OpenRear
                                    : solver.use_surface_sheet_bc ? NewtonBranch::SheetSurface
                                                                  : NewtonBranch::FixedEnds;
        const ResidualProblem pb{branch, (x[1] - x[0]) * 1e-9, eps_face,
                                 solution.get_double(out_key::phiL_V), solver.surface_Qs_Cpm2};
        const ChargeEvaluator charge = [&](std::span<const double> at, std::span<double> rho,
                                           std::span<double> drho) {
            solver.rho_and_drho_range(0, N, at.data(), rho.data(), drho.data(), n.data(), p.data(),
                                      solver.fully_ionized ? nullptr : ND_ion.data(),
                                      solver.fully_ionized ? nullptr : NA_ion.data());
        };
        if (ws.trial.size() != N) ws.resize(N);
        return newton_iterate(pb,
                              {.VT = *solver.VT,
                               .tol = 1e-6,
                               .max_iter = 1,
                               .floor_safety = Vurazez1DSolver::RESIDUAL_FLOOR_SAFETY},
                              charge, phi_V, ws);
    }
};

// "fixed_pct": (T0 - L) / T, for the full solve's time T, the time T0 of the solve started
// at its own solution (no Newton step, so iterations 1) and the time L of that solve's
// Newton loop, timed alone on the state the solve left; the medians of the per-iteration
// figures, the calls timed back to back in an order that rotates, so that load changes on
// a shared machine hit all alike. "start_solve_pct" is T0 / T, the fixed cost with that
// loop; "one_iteration_pct" the solve that stops after one Newton step, as a share of the
// full one.
void BM_FixedCost(benchmark::State& state, Point (*make)()) {
    const Point point = make();
    const ValueMap full = solve_point(point, call_stack_solver);
    const Point at_solution = started_at(point, full.get_array(out_key::phi_V));

    Vurazez1DSolver solver;
    const ValueMap start = solve_point(at_solution, kept_solver(solver));
    NewtonLoopAtSolution newton_loop{solver, start};
    if (start.get_int(out_key::iterations) != 1 || !start.get_bool(out_key::converged) ||
        !newton_loop().converged) {
        state.SkipWithError("the solve started at its own solution took a Newton step");
        return;
    }

    std::vector<double> fixed, started, one_step;
    int turn = 0;
    for (auto _ : state) {
        double t_full = 0.0, t_start = 0.0, t_loop = 0.0, t_one = 0.0;
        const auto time_full = [&] { t_full = timed_solve(point, call_stack_solver); };
        const auto time_start = [&] { t_start = timed_solve(at_solution, call_stack_solver); };
        const auto time_loop = [&] {
            t_loop = seconds_of([&] { benchmark::DoNotOptimize(newton_loop()); });
        };
        const auto time_one = [&] { t_one = timed_solve(point, one_iteration); };
        switch (turn++ % 4) {
            case 0:
                time_full();
                time_start();
                time_loop();
                time_one();
                break;
            case 1:
                time_start();
                time_loop();
                time_one();
                time_full();
                break;
            case 2:
                time_loop();
                time_one();
                time_full();
                time_start();
                break;
            default:
                time_one();
                time_full();
                time_start();
                time_loop();
                break;
        }
        fixed.push_back((t_start - t_loop) / t_full);
        started.push_back(t_start / t_full);
        one_step.push_back(t_one / t_full);
    }
    state.counters["nodes"] = static_cast<double>(newton_loop.N);
    state.counters["iterations"] = static_cast<double>(full.get_int(out_key::iterations));
    state.counters["fixed_pct"] = 100.0 * median_of(fixed);
    state.counters["start_solve_pct"] = 100.0 * median_of(started);
    state.counters["one_iteration_pct"] = 100.0 * median_of(one_step);
}

BENCHMARK_CAPTURE(BM_FixedCost, two_deg_546, two_deg_546)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FixedCost, schottky_cv_point_warm, schottky_cv_point)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FixedCost, mos_cv_point_warm, mos_cv_point)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace laminode

BENCHMARK_MAIN();
