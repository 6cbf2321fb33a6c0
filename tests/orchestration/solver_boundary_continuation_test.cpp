/*
 * Checks how solve_non_contact recovers when a direct solve does not converge: it raises the
 * contact bias in steps and, where that walk does not apply or fails, moves the Schottky barrier
 * in steps from its flat-band value. In the first group of tests ScriptedSolver replaces the real
 * solver, decides convergence by a rule and numbers its outputs, so the recorded calls show the
 * order of the attempts and which result seeds the next one. The last test sends two hard stacks
 * through call_stack_solver to show that the walks also rescue real failures.
 */
#include "orchestration/solver_boundary_continuation.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/test_helpers.h"
#include "orchestration/solver_core.h"
#include "orchestration_stacks.h"

namespace laminode {
namespace {

// ---- Continuation, on a scripted solver ----

// A solver stand-in that records each call and converges when `accept` says so. Each output's
// potential is {call number}, so warm starts can be traced.
struct ScriptedSolver {
    // The rule runs after the call has been recorded, so a rule that reads calls.size() sees 1
    // during the direct solve.
    std::function<bool(const SolveOptions&)> accept;
    std::vector<SolveOptions> calls;
    // These entries are copied into each output. Tests use them to supply the band edge, surface
    // potential and Fermi level that the barrier walk reads from the failed direct result.
    ValueMap extra;

    // The returned function keeps a pointer to this object, so the solver must stay alive and in
    // place for as long as the function is used.
    StackSolveFn fn() {
        return [this](const MaterialDB&, const std::vector<LayerSpec>&, const SolveOptions& o) {
            calls.push_back(o);
            ValueMap out;
            out.set("phi_V", DoubleArray{static_cast<double>(calls.size())});
            for (const auto& [k, v] : extra) out.set(k, v);
            out.set("converged", accept(o));
            return out;
        };
    }
};

// An absent value leaves its option at the default instead of setting it, so a test can switch off
// the bias walk or the barrier walk separately.
SolveKwargs kwargs_with(std::optional<double> bias, std::optional<double> barrier) {
    SolveKwargs kw(testing::no_materials(), {LayerSpec("GaAs", 100.0)});
    if (barrier) kw.set(&SolveOptions::schottky_Bn_eV, barrier);
    if (bias) kw.set(&SolveOptions::contact_voltage_V, bias);
    return kw;
}

TEST(Continuation, ConvergedDirectSolveIsReturnedAsItIs) {
    ScriptedSolver solver{[](const SolveOptions&) { return true; }};
    const ValueMap out = solve_non_contact(kwargs_with(1.0, 0.8), solver.fn());
    EXPECT_EQ(solver.calls.size(), 1u);
    EXPECT_FALSE(out.contains("bias_continuation_steps"));
    EXPECT_FALSE(out.contains("barrier_continuation_steps"));
}

// The counts fit steps of at most 0.25 V, limited to 80 steps: 0.26 V takes two steps of 0.13 V,
// 20 V just reaches the limit, and 100 V stays at 80 steps of 1.25 V each.
TEST(Continuation, BiasWalkSteps) {
    struct Case {
        double bias;
        std::vector<double> steps;  // empty: only the first and last step are checked
        std::size_t nsteps;
    };
    const std::vector<Case> cases = {
        {0.25, {0.25}, 1}, {0.26, {0.13, 0.26}, 2}, {-0.5, {-0.25, -0.5}, 2},
        {20.0, {}, 80},    {100.0, {}, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bias);
        // Only a walk step (marked by its start potential or its partial bias) converges.
        bool direct = true;
        // The flag fails the first call and passes the later ones, so the direct solve always
        // leads into a walk that runs to its end.
        ScriptedSolver solver{[&direct](const SolveOptions&) {
            const bool ok = !direct;
            direct = false;
            return ok;
        }};
        SolveKwargs kw = kwargs_with(c.bias, std::nullopt);
        // 42 V is a marker. If it turned up in the first walk step, the caller's guess would have
        // leaked into the walk.
        kw.set(&SolveOptions::phi_init_V, std::vector<double>{42.0});
        const SolveKwargs before = kw;
        const ValueMap out = solve_non_contact(kw, solver.fn());
        ASSERT_EQ(solver.calls.size(), c.nsteps + 1);
        EXPECT_EQ(out.get_int("bias_continuation_steps"), static_cast<std::int64_t>(c.nsteps));
        EXPECT_FALSE(out.contains("barrier_continuation_steps"));
        for (std::size_t k = 0; k < c.steps.size(); ++k)
            EXPECT_CLOSE(*solver.calls[k + 1].contact_voltage_V, c.steps[k], 1e-15);
        // The last step must equal the requested bias exactly, not just closely, or the result
        // would belong to a slightly different problem.
        EXPECT_EQ(*solver.calls.back().contact_voltage_V, c.bias);
        if (c.nsteps == 80) {
            EXPECT_CLOSE(*solver.calls[1].contact_voltage_V, c.bias / 80, 1e-15);
        }
        // The walk starts from the solver's own guess, then from each step's potential.
        EXPECT_FALSE(solver.calls[1].phi_init_V.has_value());
        for (std::size_t k = 2; k < solver.calls.size(); ++k)
            EXPECT_EQ(solver.calls[k].phi_init_V, std::vector<double>{double(k)});
        // The walk changes bias and start potential on its own copy, so the caller can use the
        // same arguments again.
        EXPECT_EQ(kw.options, before.options);
    }
}

TEST(Continuation, WalksThatDoNotApplyLeaveTheDirectResult) {
    struct Case {
        const char* name;
        std::optional<double> bias, barrier;
    };
    const std::vector<Case> cases = {
        {"no bias key, no barrier", std::nullopt, std::nullopt},
        {"zero bias, no barrier", 0.0, std::nullopt},
        {"absent bias, absent barrier", std::optional<double>(), std::optional<double>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSolver solver{[](const SolveOptions&) { return false; }};
        // An entry the walks have no use for shows that the direct output comes back whole.
        solver.extra.set("residual_max", 3.5);
        const ValueMap out = solve_non_contact(kwargs_with(c.bias, c.barrier), solver.fn());
        EXPECT_EQ(solver.calls.size(), 1u);
        EXPECT_FALSE(output_converged(out));
        EXPECT_EQ(out.get_double("residual_max"), 3.5);
        EXPECT_EQ(out.get_array("phi_V"), DoubleArray{1.0});
    }
}

TEST(Continuation, BarrierWalkFromTheFlatBandBarrier) {
    struct Case {
        const char* name;
        Value Ec_abs, Ef_abs;
        double target;
        std::size_t nsteps;  // 0: the walk does not run
    };
    // Flat band: Ec_abs[0] + phi0 - Ef = 4.0 + 0.25 - 3.75 = 0.5 eV.
    const std::vector<Case> cases = {
        {"array Fermi level", DoubleArray{4.0, 4.1}, DoubleArray{3.75, 3.9}, 1.0, 2},
        {"scalar Fermi level", DoubleArray{4.0}, 3.75, 0.0, 2},
        {"target at flat band", DoubleArray{4.0}, 3.75, 0.5 + 1e-10, 0},
        {"empty band edge", DoubleArray{}, 3.75, 1.0, 0},
        {"band edge missing", Value(), 3.75, 1.0, 0},
        {"Fermi level is text", DoubleArray{4.0}, "abc", 1.0, 0},
        {"large span", DoubleArray{4.0}, 3.75, 40.5, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double B_fb = 0.5;
        // The target barrier is refused while one call is recorded and accepted afterwards. This
        // makes the direct solve fail, yet lets the walk finish on that same barrier.
        ScriptedSolver solver{[&](const SolveOptions& o) {
            return *o.schottky_Bn_eV != c.target || solver.calls.size() > 1;
        }};
        // A none value stands for an output that lacks the key altogether.
        if (!c.Ec_abs.is_none()) solver.extra.set("Ec_abs_eV", c.Ec_abs);
        solver.extra.set("phi0_V", 0.25);
        solver.extra.set("Ef_abs_eV", c.Ef_abs);
        const ValueMap out = solve_non_contact(kwargs_with(std::nullopt, c.target), solver.fn());
        ASSERT_EQ(solver.calls.size(), c.nsteps + 1);
        if (c.nsteps == 0) {
            EXPECT_FALSE(output_converged(out));
            continue;
        }
        EXPECT_EQ(out.get_int("barrier_continuation_steps"), static_cast<std::int64_t>(c.nsteps));
        // For a target of 1.0 eV the first step is 0.5 + 0.5 / 2 = 0.75 eV, and for 0.0 eV the
        // walk goes down through 0.25 eV. The large span of 40 eV is cut into 80 steps of 0.5 eV.
        EXPECT_CLOSE(*solver.calls[1].schottky_Bn_eV, B_fb + (c.target - B_fb) / c.nsteps, 1e-12);
        // Compared with the same sum the walk forms, because taking 0.5 away and adding it again
        // need not give back the target bit for bit.
        EXPECT_EQ(*solver.calls.back().schottky_Bn_eV, B_fb + (c.target - B_fb));
    }
}

TEST(Continuation, FailedBiasWalkFallsBackToTheBarrierWalkAtFullBias) {
    // Direct solve and the bias walk's second step fail; the barrier walk succeeds.
    int call = 0;
    ScriptedSolver solver{[&call](const SolveOptions&) {
        ++call;
        return call != 1 && call != 3;
    }};
    solver.extra.set("Ec_abs_eV", DoubleArray{4.0});
    solver.extra.set("phi0_V", 0.0);
    solver.extra.set("Ef_abs_eV", 4.0);
    // The flat-band barrier is 4.0 + 0.0 - 4.0 = 0 eV, so the barrier walk has to pass 0.25 eV on
    // its way to 0.5 eV.
    const ValueMap out = solve_non_contact(kwargs_with(0.5, 0.5), solver.fn());
    // direct, 2 bias steps (second fails), 2 barrier steps
    ASSERT_EQ(solver.calls.size(), 5u);
    EXPECT_FALSE(out.contains("bias_continuation_steps"));
    EXPECT_EQ(out.get_int("barrier_continuation_steps"), 2);
    // Index 3 is the first barrier step. It already has the full bias and starts without a
    // potential, so nothing from the failed bias walk is carried over.
    EXPECT_EQ(solver.calls[3].contact_voltage_V, 0.5);
    EXPECT_EQ(solver.calls[3].schottky_Bn_eV, 0.25);
    EXPECT_FALSE(solver.calls[3].phi_init_V.has_value());
    EXPECT_EQ(solver.calls[4].phi_init_V, std::vector<double>{4.0});
}

// A walk stops at its first failed step, and when both walks fail the caller gets the output of
// the direct solve, recognisable by its potential of 1.
TEST(Continuation, EveryWalkFailing) {
    ScriptedSolver solver{[](const SolveOptions&) { return false; }};
    solver.extra.set("Ec_abs_eV", DoubleArray{4.0});
    solver.extra.set("phi0_V", 0.0);
    solver.extra.set("Ef_abs_eV", 4.0);
    const ValueMap out = solve_non_contact(kwargs_with(0.5, 0.5), solver.fn());
    // direct, first bias step, first barrier step
    EXPECT_EQ(solver.calls.size(), 3u);
    EXPECT_EQ(out.get_array("phi_V"), DoubleArray{1.0});
    EXPECT_FALSE(out.contains("barrier_continuation_steps"));
}

// ---- Continuation, on the solver ----

struct HardCase {
    const char* name;
    LayerInput layer;
    double T_K, barrier_eV, bias_V;
    // Output key that holds the step count of the walk expected to succeed. The other case's key
    // is not looked at.
    const char* walk_key;
    std::int64_t steps;
};

// Stacks whose direct solve runs out of Newton iterations from the solver's own guess: a
// 15 V reverse bias on a cold micron of n-GaAs, and a very high barrier on a degenerate layer.
const HardCase kHardCases[] = {
    {"cold diode at 15 V reverse bias", LayerInput("GaAs", 1000.0, {.Nd_cm3 = 1e17}), 30.0, 0.8,
     -15.0, "bias_continuation_steps", 60},
    {"3 eV barrier on degenerate n-GaAs", LayerInput("GaAs", 200.0, {.Nd_cm3 = 1e19}), 30.0, 3.0,
     0.0, "barrier_continuation_steps", 8},
};

TEST(ContinuationOnTheSolver, DirectSolveFailsAndTheWalkSucceeds) {
    for (const HardCase& c : kHardCases) {
        SCOPED_TRACE(c.name);
        SimulationInput sim(
            {c.layer},
            BoundaryConditions(BoundaryType::SCHOTTKY,
                               {.barrier_height_eV = c.barrier_eV, .contact_voltage_V = c.bias_V}),
            SimulationOptions{.temperature_K = c.T_K});
        const SolveKwargs kw = build_solve_kwargs_non_contact(sim, testing::factory_database(),
                                                              layerspecs_from_sim(sim), 1.0);
        // Shows first that the stack really fails without a walk. If the direct solve converged,
        // the checks below would prove nothing about continuation.
        const ValueMap direct = solve_with_kwargs(kw, call_stack_solver);
        EXPECT_FALSE(output_converged(direct));
        const ValueMap out = solve_non_contact(kw, call_stack_solver);
        ASSERT_TRUE(output_converged(out));
        EXPECT_EQ(out.get_int(c.walk_key), c.steps);
        // The walk's last step is the target problem: the surface conduction-band edge sits
        // at barrier minus bias above the bulk Fermi level.
        EXPECT_CLOSE_ABS(out.get_array("Ec_eV").front(), c.barrier_eV - c.bias_V, 1e-6);
    }
}

}  // namespace
}  // namespace laminode
