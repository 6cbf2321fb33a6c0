#include "analyses/cv_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "analyses/pchip_slopes.h"
#include "analyses/test_materials.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "common/test_helpers.h"

namespace laminode {
namespace {

using testing::TestMaterialsFile;

// A solver output on a uniform mesh of `nodes` nodes, 1 nm apart, with the given densities
// (m^-3), a converged-looking residual and a potential that marks the call it came from.
ValueMap mesh_output(std::size_t nodes, double n_m3 = 0.0, double p_m3 = 0.0, double ND_m3 = 1e23,
                     double NA_m3 = 0.0) {
    std::vector<double> x(nodes);
    for (std::size_t i = 0; i < nodes; ++i) x[i] = static_cast<double>(i);
    const auto filled = [nodes](double v) { return std::vector<double>(nodes, v); };
    return ValueMap{{"x_nm", x},
                    {"phi_V", filled(0.0)},
                    {"n_m3", filled(n_m3)},
                    {"p_m3", filled(p_m3)},
                    {"ND_m3", filled(ND_m3)},
                    {"NA_m3", filled(NA_m3)},
                    {"eps_r", filled(12.9)},
                    {"is_insulator", filled(0.0)},
                    {"Efield_Vpcm", filled(1e4)},
                    {"residual_max", 1e-9}};
}

SimulationInput schottky_stack() {
    return SimulationInput({LayerInput("Semi", 10.0, {.Nd_cm3 = 1e17})},
                           BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8}),
                           SimulationOptions{});
}

CVSettings sweep(double v_stop, double v_step = -0.1) {
    CVSettings s;
    s.v_start = 0.0;
    s.v_stop = v_stop;
    s.v_step = v_step;
    return s;
}

// What the fake solve saw, call by call.
struct SolveLog {
    std::vector<std::optional<std::vector<double>>> phi_init;
    std::vector<SimulationInput> inputs;
};

// A solve whose output (or error) for call k comes from `step`; each output's potential
// holds the call number, so a warm start shows where it came from.
CVSolveFn scripted_solve(std::shared_ptr<SolveLog> log, std::function<ValueMap(std::size_t)> step) {
    return [log, step](SimulationInput& sim, const RunOptions&) {
        const std::size_t call = log->inputs.size();
        log->phi_init.push_back(sim._phi_init_V);
        log->inputs.push_back(sim);
        ValueMap out = step(call);
        if (out.contains("phi_V")) {
            out.set("phi_V", std::vector<double>(out.get_array("x_nm").size(), double(call)));
        }
        return out;
    };
}

ValueMap fails_with_value_error(std::size_t) { throw ValueError("boom"); }

// The message of the ValueError that `f` throws, or "(no error)".
template <class F>
std::string value_error_of(F&& f) {
    try {
        f();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "(no error)";
}

struct Fixture : ::testing::Test {
    TestMaterialsFile materials;
    std::shared_ptr<SolveLog> log = std::make_shared<SolveLog>();

    // A runner around a fresh scripted solve; `log` then records this runner's calls.
    CVRunner runner(std::function<ValueMap(std::size_t)> step) {
        log = std::make_shared<SolveLog>();
        return CVRunner(scripted_solve(log, std::move(step)),
                        {.materials_path = materials.path(), .dx_nm = 1.0});
    }
};

using CVRunnerTest = Fixture;

TEST_F(CVRunnerTest, WarmStartsFromThePreviousPotentialAndRestartsColdAfterAnError) {
    // Call 1 fails its residual test, call 2 throws; calls 0..4 otherwise succeed.
    const CVResult r = runner([](std::size_t call) {
                           if (call == 2) throw ValueError("solver blew up");
                           ValueMap out = mesh_output(5);
                           if (call == 1) out.set("residual_max", 1e-3);
                           return out;
                       }).run(schottky_stack(), sweep(-0.4));
    ASSERT_EQ(log->phi_init.size(), 5u);
    EXPECT_FALSE(log->phi_init[0]);
    EXPECT_EQ(log->phi_init[1], std::vector<double>(5, 0.0));
    EXPECT_EQ(log->phi_init[2], std::vector<double>(5, 1.0)) << "a failed residual still passes on";
    EXPECT_FALSE(log->phi_init[3]) << "an error point makes the next start cold";
    EXPECT_EQ(log->phi_init[4], std::vector<double>(5, 3.0));
    EXPECT_FALSE(r.aborted);
    EXPECT_EQ(r.attempted_points, 5);
}

TEST_F(CVRunnerTest, ContactBiasPointsShareOneWarmStartRecordPerSweep) {
    // Each call notes the record it was handed and whether it held a solve already, then
    // fills it as a converged contact-bias solve does.
    std::vector<ContactRunCache*> records;
    std::vector<bool> held;
    const CVSolveFn solve = [&](SimulationInput&, const RunOptions& options) {
        records.push_back(options.contact_warm_start);
        held.push_back(options.contact_warm_start && options.contact_warm_start->phi_V);
        if (options.contact_warm_start) options.contact_warm_start->phi_V = {0.0, 1.0};
        return mesh_output(5);
    };
    const CVRunner sweeper(solve, {.materials_path = materials.path(), .dx_nm = 1.0});
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        records.clear();
        held.clear();
        sweeper.run(schottky_stack(), sweep(-0.3));
        ASSERT_EQ(records.size(), 4u);
        EXPECT_NE(records[0], nullptr);
        EXPECT_EQ(std::count(records.begin(), records.end(), records[0]), 4);
        // The first point never sees what an earlier sweep left.
        EXPECT_EQ(held, (std::vector<bool>{false, true, true, true}));
    }
}

TEST_F(CVRunnerTest, SolvesCopiesAndLeavesTheCallersInputAlone) {
    SimulationInput sim = schottky_stack();
    sim._phi_init_V = std::vector<double>(5, 7.0);
    const SimulationInput before = sim;
    runner([](std::size_t) { return mesh_output(5); }).run(sim, sweep(-0.2));
    EXPECT_EQ(sim, before);
    ASSERT_EQ(log->inputs.size(), 3u);
    EXPECT_FALSE(log->phi_init[0]) << "the caller's potential is not a warm start";
    const double biases[] = {0.0, -0.1, -0.2};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(log->inputs[k].boundary.contact_voltage_V, biases[k]);
        EXPECT_TRUE(log->inputs[k].boundary.cv_mode);
    }
}

struct ResidualCase {
    std::string name;
    Value residual;  // none: key absent
    Value solver_converged;
    bool converged;
    std::string flag;
};

TEST_F(CVRunnerTest, ResidualFlagsFollowTheLimitsAndTheSolversVerdict) {
    const std::vector<ResidualCase> cases = {
        {"absent residual", {}, {}, false, "[NO_CONVERGENCE residual=inf]"},
        {"NaN residual", kNaN, {}, false, "[NO_CONVERGENCE residual=nan]"},
        {"at the failure limit", 2e-6, {}, false, "[NO_CONVERGENCE residual=2.000e-06]"},
        {"at the warning limit", 1e-6, {}, true, "[MARGINAL_RESIDUAL residual=1.000e-06]"},
        {"between the limits", 1.5e-6, {}, true, "[MARGINAL_RESIDUAL residual=1.500e-06]"},
        {"below the warning limit", 9.99e-7, {}, true, ""},
        {"solver converged on a relaxed threshold", 4e-6, true, true,
         "[MARGINAL_RESIDUAL residual=4.000e-06]"},
        {"solver not converged above the limit", 4e-6, false, false,
         "[NO_CONVERGENCE residual=4.000e-06]"},
        {"solver not converged between the limits", 1.5e-6, false, true,
         "[MARGINAL_RESIDUAL residual=1.500e-06]"},
        {"solver verdict cannot hide an infinite residual", kInf, true, false,
         "[NO_CONVERGENCE residual=inf]"},
    };
    CVSettings single = sweep(0.0);
    single.cap_method = "finite_diff";  // a lone converged point gets 0, a failed one NaN
    for (const ResidualCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CVResult r = runner([&c](std::size_t) {
                               ValueMap out = mesh_output(5);
                               out.erase("residual_max");
                               if (!c.residual.is_none()) out.set("residual_max", c.residual);
                               if (!c.solver_converged.is_none()) {
                                   out.set("converged", c.solver_converged);
                               }
                               return out;
                           }).run(schottky_stack(), single);
        ASSERT_EQ(r.flags->size(), 1u);
        EXPECT_EQ(r.flags->front(), c.flag);
        EXPECT_EQ(std::isnan(r.C_Fpcm2[0]), !c.converged)
            << "only a converged point can carry a capacitance";
    }
}

TEST_F(CVRunnerTest, AccumulationGuardComparesWithTheLastSheetDensity) {
    // Electron densities per call; a negative entry makes that call throw.
    struct GuardCase {
        std::string name;
        std::vector<double> n_m3;
        double factor;
        std::vector<bool> tagged;
    };
    const std::vector<GuardCase> cases = {
        {"a jump beyond the factor", {1e20, 1e20, 1e23}, 50.0, {false, false, true}},
        {"a fall is never flagged", {1e23, 1e20}, 50.0, {false, false}},
        {"error points are skipped", {1e20, -1.0, 1e23}, 50.0, {false, false, true}},
        {"a zero density disables the next test", {0.0, 1e23, 1e26}, 50.0, {false, false, true}},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVSettings s = sweep(-0.1 * double(c.n_m3.size() - 1));
        s.ns_jump_factor = c.factor;
        const CVResult r = runner([&c](std::size_t call) {
                               if (c.n_m3[call] < 0.0) throw ValueError("no output");
                               return mesh_output(5, c.n_m3[call]);
                           }).run(schottky_stack(), s);
        ASSERT_EQ(r.flags->size(), c.tagged.size());
        bool any = false;
        // Results are sorted by ascending bias, the reverse of the solving order here.
        for (std::size_t k = 0; k < c.tagged.size(); ++k) {
            const std::string& flag = (*r.flags)[c.tagged.size() - 1 - k];
            EXPECT_EQ(flag.find("[ACCUMULATION] Ns jump") != std::string::npos, c.tagged[k])
                << "point " << k << ": " << flag;
            any = any || c.tagged[k];
        }
        EXPECT_EQ(r.valid(), !any);
        EXPECT_FALSE(r.aborted);
    }

    // A rise by exactly the factor is not a jump.
    CVSettings s = sweep(-0.1);
    s.accumulation_guard = false;
    const auto rising = [](std::size_t call) { return mesh_output(5, call == 0 ? 1e20 : 7e21); };
    const CVResult unguarded = runner(rising).run(schottky_stack(), s);
    s.accumulation_guard = true;
    s.ns_jump_factor = (*unguarded.Ns_total_cmpcm2)[0] / (*unguarded.Ns_total_cmpcm2)[1];
    EXPECT_TRUE(runner(rising).run(schottky_stack(), s).valid());
    s.ns_jump_factor = std::nextafter(s.ns_jump_factor, 0.0);
    EXPECT_FALSE(runner(rising).run(schottky_stack(), s).valid());
}

TEST_F(CVRunnerTest, AccumulationTagFollowsTheResidualTagAndCountsAsConverged) {
    CVSettings s = sweep(-0.1);
    s.accumulation_guard = true;
    const CVResult r = runner([](std::size_t call) {
                           ValueMap out = mesh_output(5, call == 0 ? 1e20 : 1e23);
                           if (call == 1) out.set("residual_max", 1.5e-6);
                           return out;
                       }).run(schottky_stack(), s);
    EXPECT_EQ((*r.flags)[0], "[MARGINAL_RESIDUAL residual=1.500e-06] [ACCUMULATION] Ns jump");
    EXPECT_FALSE(std::isnan(r.C_Fpcm2[0]));

    s.accumulation_guard = false;
    const CVResult off = runner([](std::size_t call) {
                             return mesh_output(5, call % 2 == 0 ? 1e20 : 1e23);
                         }).run(schottky_stack(), s);
    EXPECT_TRUE(off.valid());
}

TEST_F(CVRunnerTest, ReportsProgressAroundEachPointAndStopsOnRequest) {
    struct StopCase {
        std::string name;
        std::size_t refuse_call;  // index of the callback call that returns false
        std::int64_t points;
        bool aborted;
    };
    // Three biases give six calls: Solving 0, Done 1, Solving 1, Done 2, Solving 2, Done 3.
    const std::vector<StopCase> cases = {
        {"never refused", 99, 3, false},
        {"refused before the first solve", 0, 0, true},
        {"refused after the first point", 1, 1, true},
        {"refused after the last point", 5, 3, true},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::tuple<std::int64_t, std::int64_t, double, std::string>> calls;
        const CVResult r =
            runner([](std::size_t) { return mesh_output(5); })
                .run(schottky_stack(), sweep(-0.2),
                     [&](std::int64_t done, std::int64_t total, double V, std::string_view st) {
                         calls.emplace_back(done, total, V, std::string(st));
                         return calls.size() - 1 != c.refuse_call;
                     });
        EXPECT_EQ(r.attempted_points, c.points);
        EXPECT_EQ(r.total_points, 3);
        EXPECT_EQ(r.aborted, c.aborted);
        EXPECT_EQ(r.abort_reason, c.aborted ? "Stopped by user." : "");
        const std::vector<std::tuple<std::int64_t, std::int64_t, double, std::string>> all = {
            {0, 3, 0.0, "Solving"}, {1, 3, 0.0, "Done"},     {1, 3, -0.1, "Solving"},
            {2, 3, -0.1, "Done"},   {2, 3, -0.2, "Solving"}, {3, 3, -0.2, "Done"}};
        const std::size_t expected_calls = std::min(c.refuse_call + 1, all.size());
        ASSERT_EQ(calls.size(), expected_calls);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(std::get<0>(calls[i]), std::get<0>(all[i]));
            EXPECT_EQ(std::get<1>(calls[i]), std::get<1>(all[i]));
            EXPECT_NEAR(std::get<2>(calls[i]), std::get<2>(all[i]), 1e-15);
            EXPECT_EQ(std::get<3>(calls[i]), std::get<3>(all[i]));
        }
    }
}

TEST_F(CVRunnerTest, StopsAfterARunOfFailedPoints) {
    struct RunCase {
        std::string name;
        std::vector<std::size_t> failing;
        std::int64_t max_failures;
        std::int64_t points;
        std::string reason;
    };
    const std::vector<RunCase> cases = {
        {"three in a row",
         {4, 5, 6},
         3,
         7,
         "Stopped after 3 consecutive failed CV points. Last failure: [ERROR ValueError: boom]"},
        {"a good point resets the count", {4, 5, 7, 8}, 3, 11, ""},
        {"a limit of two",
         {2, 3},
         2,
         4,
         "Stopped after 2 consecutive failed CV points. Last failure: [ERROR ValueError: boom]"},
        {"a limit of zero never stops", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 11, ""},
        {"a negative limit never stops", {0, 1, 2, 3}, -2, 11, ""},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVSettings s = sweep(-1.0);
        s.max_consecutive_failures = c.max_failures;
        std::vector<std::string> states;
        const CVResult r =
            runner([&c](std::size_t call) {
                if (std::find(c.failing.begin(), c.failing.end(), call) != c.failing.end()) {
                    return fails_with_value_error(call);
                }
                return mesh_output(5);
            })
                .run(schottky_stack(), s,
                     [&](std::int64_t, std::int64_t, double, std::string_view st) {
                         states.emplace_back(st);
                         return true;
                     });
        EXPECT_EQ(r.attempted_points, c.points);
        EXPECT_EQ(r.aborted, !c.reason.empty());
        EXPECT_EQ(r.abort_reason, c.reason);
        if (!c.reason.empty()) {
            EXPECT_EQ(states.back(), "Solving") << "no Done after the stop";
        }
    }
}

TEST_F(CVRunnerTest, TimeLimitStopsBetweenPoints) {
    struct LimitCase {
        std::string name;
        double seconds;
        std::int64_t points;
        std::string reason;
    };
    const std::vector<LimitCase> cases = {
        {"a limit shorter than reaching the first point", 1e-12, 0,
         "Stopped after 0.0 s time limit."},
        {"a limit reached during the first solve", 0.04, 1, "Stopped after 0.0 s time limit."},
        {"zero disables the limit", 0.0, 3, ""},
        {"a negative limit disables it", -5.0, 3, ""},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVSettings s = sweep(-0.2);
        s.max_sweep_seconds = c.seconds;
        int callbacks = 0;
        const CVResult r = runner([](std::size_t call) {
                               // The first solve outlasts the 0.04 s limit.
                               const auto until = std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(call == 0 ? 60 : 0);
                               while (std::chrono::steady_clock::now() < until) {
                               }
                               return mesh_output(5);
                           }).run(schottky_stack(), s, [&](auto...) {
            ++callbacks;
            return true;
        });
        EXPECT_EQ(r.attempted_points, c.points);
        EXPECT_EQ(r.abort_reason, c.reason);
        EXPECT_EQ(r.aborted, !c.reason.empty());
        EXPECT_EQ(callbacks, 2 * c.points) << "no callback once the limit is hit";
    }
}

TEST_F(CVRunnerTest, KeepsTheFirstReturnedOutputAndTheRequestedProfiles) {
    CVSettings s = sweep(-1.0);
    s.store_profiles_every = 5;
    const CVResult r = runner([](std::size_t call) {
                           if (call == 0) throw ValueError("cold start failed");
                           ValueMap out = mesh_output(5);
                           out.set("call", call);
                           return out;
                       }).run(schottky_stack(), s);
    ASSERT_TRUE(r.out0);
    EXPECT_EQ(r.out0->get_int("call"), 1);
    ASSERT_TRUE(r.outs_kept);
    std::vector<std::int64_t> keys;
    for (const auto& [k, out] : *r.outs_kept) {
        keys.push_back(k);
        EXPECT_EQ(out.get_int("call"), k);
    }
    EXPECT_EQ(keys, (std::vector<std::int64_t>{5, 10}));

    s.store_profiles_every = 0;
    EXPECT_FALSE(
        runner([](std::size_t) { return mesh_output(5); }).run(schottky_stack(), s).outs_kept);
    s.cv_only = false;
    EXPECT_EQ(runner([](std::size_t) { return mesh_output(5); })
                  .run(schottky_stack(), s)
                  .outs_kept->size(),
              11u);
}

TEST_F(CVRunnerTest, ErrorAtTheFirstBoundaryEndsTheRunAfterTheFirstCallback) {
    CVSettings s = sweep(-0.2);
    s.contact_type = "mis";
    int callbacks = 0;
    EXPECT_EQ(value_error_of([&] {
                  runner([](std::size_t) {
                      return mesh_output(5);
                  }).run(schottky_stack(), s, [&](auto...) {
                      ++callbacks;
                      return true;
                  });
              }),
              "Unsupported CV contact type 'mis'.");
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(log->inputs.empty());

    s = sweep(-0.2, 0.0);
    EXPECT_THROW(runner([](std::size_t) { return mesh_output(5); }).run(schottky_stack(), s),
                 ValueError);
}

TEST_F(CVRunnerTest, ErrorAtALaterBoundaryAbortsAndKeepsTheSolvedPoints) {
    // The materials file disappears during the second solve, so the third bias cannot be
    // set up; the two points solved before it must survive.
    const std::string path = materials.path();
    const CVResult r = runner([path](std::size_t call) {
                           if (call == 1) std::filesystem::remove(path);
                           return mesh_output(5);
                       }).run(schottky_stack(), sweep(-0.4));
    EXPECT_TRUE(r.aborted);
    EXPECT_FALSE(r.valid());
    EXPECT_EQ(r.attempted_points, 2);
    EXPECT_EQ(r.total_points, 5);
    EXPECT_EQ(r.abort_reason.rfind("Stopped at -0.2 V: ", 0), 0u) << r.abort_reason;
    EXPECT_EQ(r.V, (std::vector<double>{-0.1, 0.0}));
    EXPECT_TRUE(r.out0);
}

// ---- MOS/MIS curve kinds -------------------------------------------------------------

// A MOS stack's solve in miniature: 3 oxide nodes on 5 p-type nodes, 1 nm apart, whose gate
// charge is a_dc V in equilibrium and moves by a_step per volt from the DC point when the
// minority carriers are frozen (the DC point's bias rides on the last node of the start
// potential). Each DC output records its bias the same way.
struct MosFake {
    static constexpr double a_dc = 3e-7, a_step = 8e-8;  // F/cm²
    static constexpr double eps_ox = 3.9;
    std::vector<SimulationInput> inputs;
    std::function<void(const SimulationInput&)> check = [](const SimulationInput&) {};

    ValueMap solve(const SimulationInput& sim) {
        inputs.push_back(sim);
        check(sim);
        const double V = *sim.boundary.contact_voltage_V;
        const bool frozen = sim.boundary.freeze_minority;
        const double V0 = frozen ? sim._phi_init_V->back() : V;
        const double Q = a_dc * V0 + (frozen ? a_step * (V - V0) : 0.0);
        const double E_Vpcm = Q / (eps0_Fpcm * eps_ox);
        std::vector<double> x, phi, n, p, NA, ins, eps;
        for (std::size_t i = 0; i < 8; ++i) {
            const bool oxide = i < 3;
            x.push_back(static_cast<double>(i));
            phi.push_back(-E_Vpcm * std::min<double>(static_cast<double>(i), 2.0) * 1e-7);
            n.push_back(oxide ? 0.0 : 1e20);
            p.push_back(oxide ? 0.0 : 1e23);
            NA.push_back(oxide ? 0.0 : 1e23);
            ins.push_back(oxide ? 1.0 : 0.0);
            eps.push_back(oxide ? eps_ox : 11.9);
        }
        phi.back() = V;
        return {{"x_nm", x},
                {"phi_V", phi},
                {"n_m3", n},
                {"p_m3", p},
                {"ND_m3", std::vector<double>(8, 0.0)},
                {"NA_m3", NA},
                {"eps_r", eps},
                {"is_insulator", ins},
                {"Efield_Vpcm", std::vector<double>(8, E_Vpcm)},
                {"residual_max", 1e-9},
                {"converged", true}};
    }
};

struct CVCurveKindTest : Fixture {
    SimulationInput mos{{LayerInput("Oxide", 2.0), LayerInput("Semi", 5.0, {.Na_cm3 = 1e17})},
                        BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8}),
                        SimulationOptions{}};

    CVSettings settings(const char* kind) const {
        CVSettings s = sweep(0.4, 0.1);
        s.contact_type = "hf_mos_mis";
        s.mos_curve_kind = kind;
        return s;
    }
    CVRunner runner_of(MosFake& fake) const {
        return CVRunner(
            [&fake](SimulationInput& sim, const RunOptions&) { return fake.solve(sim); },
            {.materials_path = materials.path()});
    }
};

TEST_F(CVCurveKindTest, HighFrequencyStepsEachPointWithItsMinorityCarriersHeld) {
    MosFake fake;
    const CVResult r = runner_of(fake).run(mos, settings("high_frequency"));
    ASSERT_TRUE(r.valid());
    ASSERT_EQ(r.V.size(), 5u);
    // One DC solve and one small-signal step per point.
    ASSERT_EQ(fake.inputs.size(), 10u);
    for (std::size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const SimulationInput& dc = fake.inputs[2 * k];
        const SimulationInput& step = fake.inputs[2 * k + 1];
        const double V = 0.1 * static_cast<double>(k);
        // The DC state in full equilibrium, the step with the minority carriers frozen and
        // their DC charge, -q n on the p-type nodes, held as fixed charge.
        EXPECT_FALSE(dc.boundary.cv_high_frequency);
        EXPECT_FALSE(dc.boundary.freeze_minority);
        EXPECT_FALSE(dc._external_charge_Cpm3);
        EXPECT_NEAR(*dc.boundary.contact_voltage_V, V, 1e-12);
        EXPECT_TRUE(step.boundary.freeze_minority);
        EXPECT_NEAR(*step.boundary.contact_voltage_V, V + CV_SMALL_SIGNAL_STEP_V, 1e-12);
        ASSERT_TRUE(step._external_charge_Cpm3);
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ((*step._external_charge_Cpm3)[i], i < 3 ? 0.0 : -q * 1e20) << i;
        }
        ASSERT_TRUE(step._phi_init_V);
        EXPECT_NEAR(step._phi_init_V->back(), V, 1e-12) << "the step starts from the DC state";
        if (k > 0) {
            EXPECT_NEAR(dc._phi_init_V->back(), V - 0.1, 1e-12)
                << "the next DC point starts from the last DC state, not the step";
        }
        // The capacitance is the step's, not the slope of the DC charge.
        EXPECT_CLOSE(r.C_Fpcm2[k], MosFake::a_step, 1e-6);
        EXPECT_CLOSE(r.Qtop_Cpcm2[k] + 1.0, MosFake::a_dc * V + 1.0, 1e-12);
    }
}

TEST_F(CVCurveKindTest, QuasiStaticAndDeepDepletionDifferentiateTheDcCharge) {
    for (const auto& [kind, frozen] :
         {std::pair{"quasi_static", false}, std::pair{"deep_depletion", true}}) {
        SCOPED_TRACE(kind);
        MosFake fake;
        const CVResult r = runner_of(fake).run(mos, settings(kind));
        ASSERT_EQ(fake.inputs.size(), 5u) << "one solve per point";
        for (const SimulationInput& in : fake.inputs)
            EXPECT_EQ(in.boundary.cv_high_frequency, frozen);
        for (double c : r.C_Fpcm2) EXPECT_CLOSE(c, MosFake::a_dc, 1e-9);
    }
}

TEST_F(CVCurveKindTest, AFailedStepFailsItsPointAndSaysWhy) {
    MosFake fake;
    fake.check = [](const SimulationInput& sim) {
        if (sim.boundary.freeze_minority && *sim.boundary.contact_voltage_V > 0.25)
            throw ValueError("no step");
    };
    CVSettings s = settings("high_frequency");
    s.max_consecutive_failures = 0;
    const CVResult r = runner_of(fake).run(mos, s);
    ASSERT_EQ(r.V.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        if (k < 3) {
            EXPECT_TRUE((*r.flags)[k].empty());
            EXPECT_TRUE(std::isfinite(r.C_Fpcm2[k]));
        } else {
            EXPECT_EQ((*r.flags)[k], "[ERROR small-signal step: ValueError: no step]");
            EXPECT_TRUE(std::isnan(r.C_Fpcm2[k]));
            // The DC point itself solved: its charge stays, and the next point starts warm.
            EXPECT_TRUE(std::isfinite(r.Qtop_Cpcm2[k]));
        }
    }
    ASSERT_EQ(fake.inputs.size(), 10u);
    ASSERT_TRUE(fake.inputs[8]._phi_init_V);
    EXPECT_NEAR(fake.inputs[8]._phi_init_V->back(), 0.3, 1e-12);
}

// ---- bias list -----------------------------------------------------------------------

TEST(CVBiasList, StepsFromStartAndEndsExactlyAtStop) {
    struct ListCase {
        double start, stop, step;
        std::vector<double> biases;
    };
    const std::vector<ListCase> cases = {
        {0, -1, 0.3, {0, -0.3, -0.6, -1.0}},
        {0, -1, -0.3, {0, -0.3, -0.6, -1.0}},
        {0, 1, -0.25, {0, 0.25, 0.5, 0.75, 1.0}},
        {0, -1, -0.4, {0, -0.4, -1.0}},
        {0.5, 0.5, 0.1, {0.5}},
        {0, 0.5, 1.0, {0.5}},
        {0, -0.1, 0.3, {-0.1}},
    };
    const CVRunner runner(nullptr);
    for (const ListCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " -> " << c.stop << " by " << c.step);
        CVSettings s;
        s.v_start = c.start;
        s.v_stop = c.stop;
        s.v_step = c.step;
        const std::vector<double> biases = runner._build_voltage_list(s);
        ASSERT_EQ(biases.size(), c.biases.size());
        for (std::size_t i = 0; i < biases.size(); ++i) EXPECT_NEAR(biases[i], c.biases[i], 1e-15);
        EXPECT_EQ(biases.back(), c.biases.back());
    }
    const std::vector<double> defaults = runner._build_voltage_list(CVSettings{});
    ASSERT_EQ(defaults.size(), 51u);
    EXPECT_NEAR(defaults[49], -0.98, 1e-15);
    EXPECT_EQ(defaults.back(), -1.0);
}

TEST(CVBiasList, RefusesAZeroStepAndBoundsThatGiveNoCount) {
    CVSettings s;
    s.v_stop = s.v_start;
    s.v_step = 0.0;
    EXPECT_EQ(value_error_of([&] { CVRunner(nullptr)._build_voltage_list(s); }),
              "v_step must be non-zero.");
    s.v_step = kNaN;
    s.v_stop = -1.0;
    EXPECT_THROW(CVRunner(nullptr)._build_voltage_list(s), ValueError);
    s.v_step = -0.1;
    s.v_stop = -kInf;
    EXPECT_THROW(CVRunner(nullptr)._build_voltage_list(s), OverflowError);
}

TEST(CVBiasList, HoldsAtMostTenThousandBiases) {
    const struct {
        double start, stop, step;
        std::size_t count;  // 0: refused
        const char* message;
    } cases[] = {
        {0.0, 0.9999, 1e-4, 10000, ""},
        {0.0, 1.0, 1e-4, 0,
         "The bias list from 0 V to 1 V in steps of 0.0001 V would hold 10001 points; at most "
         "10000 are allowed."},
        {0.0, 1.0, 1e-10, 0,
         "The bias list from 0 V to 1 V in steps of 1e-10 V would hold 10000000001 points; at "
         "most 10000 are allowed."},
        {0.0, -1e6, 0.02, 0,
         "The bias list from 0 V to -1e+06 V in steps of 0.02 V would hold 50000001 points; at "
         "most 10000 are allowed."},
        {-1e300, 1e300, -1e-300, 0,
         "The bias list from -1e+300 V to 1e+300 V in steps of 1e-300 V would hold more than "
         "1e+308 points; at most 10000 are allowed."},
        // Few enough points, but steps below what a solve resolves.
        {0.0, 1e-6, 1e-9, 0,
         "v_step 1e-09 V is smaller than the solver can resolve; a C-V step needs at least "
         "1e-06 V."},
        {0.0, 1e-3, 1e-6, 1001, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << " -> " << c.stop << " by " << c.step);
        CVSettings s;
        s.v_start = c.start;
        s.v_stop = c.stop;
        s.v_step = c.step;
        if (c.count) {
            EXPECT_EQ(CVRunner(nullptr)._build_voltage_list(s).size(), c.count);
            continue;
        }
        EXPECT_EQ(value_error_of([&] { CVRunner(nullptr)._build_voltage_list(s); }), c.message);
    }
}

// ---- C-V boundary and copies ---------------------------------------------------------

struct CVBoundaryTest : ::testing::Test {
    TestMaterialsFile materials;
    CVRunner runner{nullptr, {.materials_path = materials.path()}};
};

TEST_F(CVBoundaryTest, BuildsTheBoundaryOfEachContactType) {
    struct TypeCase {
        std::string contact_type;
        BoundaryType bc_type;
        bool terminals_set;
    };
    const std::vector<TypeCase> cases = {
        {"schottky_ohmic", BoundaryType::SCHOTTKY, false},
        {" SCHOTTKY_OHMIC ", BoundaryType::SCHOTTKY, false},
        {"", BoundaryType::SCHOTTKY, false},
        {"ideal_ohmic_ohmic", BoundaryType::OHMIC, true},
        {" Ohmic_Ohmic", BoundaryType::OHMIC, true},
    };
    SimulationInput sim(
        {LayerInput("contact", 1.0), LayerInput("Semi", 50.0, {.Nd_cm3 = 1e17}),
         LayerInput(" Contact ", 1.0)},
        BoundaryConditions(BoundaryType::PINNED, {.surface_value = 0.3, .freeze_minority = true}),
        SimulationOptions{});
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.contact_type);
        CVSettings s;
        s.contact_type = c.contact_type;
        const SimulationInput copy = runner._with_cv_boundary(sim, -0.3, s);
        BoundaryFields expected{
            .contact_voltage_V = -0.3, .cv_mode = true, .cv_high_frequency = true};
        if (c.bc_type == BoundaryType::SCHOTTKY) {
            expected.barrier_height_eV = 0.8;
            ASSERT_EQ(copy.layers.size(), 1u) << "contact layers are dropped";
            EXPECT_EQ(copy.layers[0].material, "Semi");
        } else {
            EXPECT_EQ(copy.layers.size(), 3u);
        }
        EXPECT_EQ(copy.boundary, BoundaryConditions(c.bc_type, expected));
        EXPECT_EQ(copy.top_contact_V.has_value(), c.terminals_set);
        if (c.terminals_set) {
            EXPECT_EQ(copy.top_contact_V, -0.3);
            EXPECT_EQ(copy.bottom_contact_V, 0.0);
        }
    }
}

TEST_F(CVBoundaryTest, SchottkyInContactBiasModeSweepsTheTopTerminal) {
    SimulationInput sim = schottky_stack();
    sim.top_contact_V = 0.7;
    sim.bottom_contact_V = 0.2;
    CVSettings s;
    const SimulationInput copy = runner._with_cv_boundary(sim, -0.6, s);
    EXPECT_EQ(copy.top_contact_V, -0.6);
    EXPECT_EQ(copy.bottom_contact_V, 0.0);

    sim.bottom_contact_V.reset();  // one terminal alone is not contact-bias mode
    EXPECT_EQ(runner._with_cv_boundary(sim, -0.6, s).top_contact_V, 0.7);
}

TEST_F(CVBoundaryTest, MosGateIsAMetalAtItsBarrierOnTheInsulator) {
    // The gate is the surface boundary, a metal the barrier below the insulator's conduction
    // band and moved by the bias, as in a single solve at that contact bias; terminal
    // voltages of the input are dropped, so no solve takes the two-face road.
    SimulationInput mos({LayerInput("Oxide", 5.0), LayerInput("Semi", 50.0, {.Na_cm3 = 1e17})},
                        BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{},
                        {.top_contact_V = 0.4, .bottom_contact_V = 0.1});
    const struct {
        const char* kind;
        bool frozen;  // minority carriers out of the DC state
    } kinds[] = {{"high_frequency", false},
                 {"", false},
                 {" Quasi_Static ", false},
                 {"deep_depletion", true}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        CVSettings s;
        s.contact_type = "HF_MOS_MIS";
        s.mos_curve_kind = k.kind;
        s.schottky_barrier_height_eV = 0.9;
        const SimulationInput copy = runner._with_cv_boundary(mos, 1.5, s);
        EXPECT_EQ(copy.boundary,
                  BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.9,
                                                              .contact_voltage_V = 1.5,
                                                              .cv_mode = true,
                                                              .cv_high_frequency = k.frozen}));
        EXPECT_FALSE(copy.top_contact_V);
        EXPECT_FALSE(copy.bottom_contact_V);
        EXPECT_EQ(copy.layers, mos.layers);
    }

    CVSettings s;
    s.contact_type = "hf_mos_mis";
    // The test materials give the insulator a gap of 1.424 eV.
    for (double barrier_eV : {0.0, -0.2, 1.424, 3.0, kNaN}) {
        SCOPED_TRACE(barrier_eV);
        s.schottky_barrier_height_eV = barrier_eV;
        EXPECT_EQ(value_error_of([&] { runner._with_cv_boundary(mos, 1.5, s); }),
                  "Schottky barrier Phi_Bn of " + format_g(barrier_eV) +
                      " eV puts the gate's Fermi level outside the gap of Oxide: a MOS / MIS "
                      "gate barrier lies between 0 and 1.424 eV below the insulator's "
                      "conduction band.");
    }
    s.schottky_barrier_height_eV = 0.8;
    s.mos_curve_kind = "low";
    EXPECT_EQ(value_error_of([&] { runner._with_cv_boundary(mos, 1.5, s); }),
              "Unsupported MOS / MIS curve kind 'low'.");
    s.mos_curve_kind = "high_frequency";
    for (const char* top : {"Semi", "Alloy"}) {
        SCOPED_TRACE(top);
        mos.layers[0].material = top;
        EXPECT_EQ(value_error_of([&] { runner._with_cv_boundary(mos, 1.5, s); }),
                  "MOS / MIS C-V requires the top layer in the stack to be an insulator.");
    }
    mos.layers[0].material = "Unobtainium";
    EXPECT_THROW(runner._with_cv_boundary(mos, 1.5, s), KeyError);
}

TEST_F(CVBoundaryTest, FlatBandBarrierOfTheTopSemiconductor) {
    struct BarrierCase {
        std::string name;
        std::vector<LayerInput> layers;
        double barrier_eV;
    };
    const double light = 8.617333262145e-05 * 300.0 * std::log(4.352e17 / 1e15);  // 0.1571 eV
    const std::vector<BarrierCase> cases = {
        {"lightly doped", {LayerInput("Semi", 50.0, {.Nd_cm3 = 1e15})}, light},
        {"oxide skipped",
         {LayerInput("Oxide", 3.0), LayerInput("Semi", 50.0, {.Nd_cm3 = 1e15})},
         light},
        {"contact layer skipped",
         {LayerInput("contact", 1.0), LayerInput("Semi", 50.0, {.Nd_cm3 = 1e15})},
         light},
        {"doped above Nc", {LayerInput("Semi", 50.0, {.Nd_cm3 = 1e18})}, 0.0},
        {"no semiconductor", {LayerInput("contact", 1.0), LayerInput("Oxide", 3.0)}, 0.0},
        {"alloy at x = 0 as a fraction",
         {LayerInput("Alloy", 50.0, {.alloy_fraction = 0.0, .Nd_cm3 = 1e15})},
         light},
    };
    for (const BarrierCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationInput sim = schottky_stack();
        sim.layers = c.layers;
        EXPECT_NEAR(runner._estimate_flatband_barrier_eV(sim), c.barrier_eV, 1e-5);
    }

    SimulationInput alloy = schottky_stack();
    alloy.layers = {LayerInput("Alloy", 50.0, {.alloy_fraction = 30.0, .Nd_cm3 = 1e15})};
    const double percent = runner._estimate_flatband_barrier_eV(alloy);
    alloy.layers[0].alloy_fraction = 0.3;
    EXPECT_DOUBLE_EQ(runner._estimate_flatband_barrier_eV(alloy), percent);
    EXPECT_GT(percent, light) << "the heavier alloy mass raises Nc";
}

TEST_F(CVBoundaryTest, FlatBandBarrierNeedsAnNTypeTop) {
    SimulationInput sim = schottky_stack();
    sim.layers = {LayerInput("Semi", 50.0, {.Na_cm3 = 1e16, .Nd_cm3 = 1e16})};
    CVSettings s;
    s.flatband_auto_barrier = true;
    EXPECT_EQ(value_error_of([&] { runner._with_cv_boundary(sim, 0.0, s); })
                  .rfind("Auto-set Schottky flat-band barrier currently supports n-type top "
                         "semiconductors only",
                         0),
              0u);
    sim.layers[0].Na_cm3 = 0.0;
    sim.layers[0].Nd_cm3 = 1e18;
    EXPECT_EQ(runner._with_cv_boundary(sim, 0.0, s).boundary.barrier_height_eV, 0.0);
}

TEST(CopySim, GivesAnIndependentCopyWithoutWarmStart) {
    SimulationInput sim = schottky_stack();
    sim.substrate = SubstrateInput("Semi", {.Nd_cm3 = 1e18});
    sim._phi_init_V = std::vector<double>{0.1, 0.2};
    sim.extensions.set("material_notes", StringList{"a"});
    SimulationInput copy = copy_sim(sim);
    EXPECT_FALSE(copy._phi_init_V);
    copy._phi_init_V = sim._phi_init_V;
    EXPECT_EQ(copy, sim);
    copy.substrate->Nd_cm3 = 1.0;
    copy.layers[0].thickness_nm = 1.0;
    copy.boundary.barrier_height_eV = 0.1;
    EXPECT_EQ(sim.substrate->Nd_cm3, 1e18);
    EXPECT_EQ(sim.layers[0].thickness_nm, 10.0);
    EXPECT_EQ(sim.boundary.barrier_height_eV, 0.8);
    sim.substrate.reset();
    EXPECT_FALSE(copy_sim(sim).substrate);
}

// ---- point extraction ----------------------------------------------------------------

CVSettings contact(std::string type) {
    CVSettings s;
    s.contact_type = std::move(type);
    return s;
}

TEST(CVExtractPoint, WholeStackChargeSheetDensitiesAndPeakField) {
    ValueMap out = mesh_output(101, 1e23, 1e21, 1e23, 0.0);
    std::vector<double> field(101, 1e3);
    field[3] = -5e5;
    field[7] = 2e5;
    out.set("Efield_Vpcm", field);
    const CVPoint p = CVRunner(nullptr)._extract_point(out, -0.5, contact(""));
    EXPECT_EQ(p.V, -0.5);
    // Only the holes are left uncompensated: rho = q p over 100 nm.
    EXPECT_CLOSE(p.Qtop_Cpcm2, -q * 1e15 * 100e-7, 1e-12);
    EXPECT_CLOSE(*p.Ns_total_cmpcm2, 1.01e12, 1e-12);
    EXPECT_CLOSE(*p.Np_total_cmpcm2, 1.01e10, 1e-12);
    EXPECT_EQ(*p.Emax_Vpcm, 5e5);
    EXPECT_TRUE(p.converged);
    EXPECT_EQ(p.flag, "");

    out.set("flag", "[SOLVER] odd");
    const CVPoint flagged = CVRunner(nullptr)._extract_point(out, -0.5, contact("unknown"));
    EXPECT_EQ(flagged.flag, "[SOLVER] odd");
    EXPECT_FALSE(flagged.converged);
    EXPECT_EQ(flagged.Qtop_Cpcm2, p.Qtop_Cpcm2) << "an unknown type takes the whole stack";
}

TEST(CVExtractPoint, ChargeHoldsTheIonisedDopantsWhereTheOutputHasThem) {
    // A neutral bulk with nine tenths of its donors ionised; holes rising with depth give a
    // charge to measure against.
    ValueMap out = mesh_output(101, 9e22, 0.0, 1e23, 0.0);
    std::vector<double> p(101), rho_ionised(101), rho_doping(101), x_cm(101);
    for (std::size_t i = 0; i < 101; ++i) {
        p[i] = 1e20 * static_cast<double>(i);
        rho_ionised[i] = q * p[i] * 1e-6;
        rho_doping[i] = q * (p[i] * 1e-6 + 1e16);
        x_cm[i] = static_cast<double>(i) * 1e-7;
    }
    out.set("p_m3", p);
    const double Q_ionised = -trapz(rho_ionised, x_cm), Q_doping = -trapz(rho_doping, x_cm);
    const auto Q_of = [](const ValueMap& o) {
        return CVRunner(nullptr)._extract_point(o, 0.0, contact("")).Qtop_Cpcm2;
    };
    const double Q_plain = Q_of(out);
    EXPECT_CLOSE(Q_plain, Q_doping, 1e-12) << "without them the doping counts";

    const struct {
        const char* name;
        std::optional<DoubleArray> ND_ionized, NA_ionized;
        double Q_Cpcm2;
        bool exact;
    } cases[] = {
        {"both", DoubleArray(101, 9e22), DoubleArray(101, 0.0), Q_ionised, false},
        {"one of them alone", DoubleArray(101, 9e22), std::nullopt, Q_plain, true},
        {"equal to the doping", DoubleArray(101, 1e23), DoubleArray(101, 0.0), Q_plain, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap with = out;
        if (c.ND_ionized) with.set("ND_ionized_m3", *c.ND_ionized);
        if (c.NA_ionized) with.set("NA_ionized_m3", *c.NA_ionized);
        if (c.exact) {
            EXPECT_EQ(Q_of(with), c.Q_Cpcm2);
        } else {
            EXPECT_CLOSE(Q_of(with), c.Q_Cpcm2, 1e-12);
        }
    }

    // The junction of an ohmic-ohmic stack is found by the doping: donors frozen out near the
    // top are no intrinsic spacer.
    std::vector<double> nd(30, 1e23), na(30, 0.0), nd_ion(30), p_pn(30), rho_pn(30), x_pn(30);
    for (std::size_t i = 20; i < 30; ++i) std::swap(nd[i], na[i]);
    nd_ion = nd;
    for (std::size_t i = 3; i < 6; ++i) nd_ion[i] = 1e19;
    for (std::size_t i = 0; i < 30; ++i) {
        p_pn[i] = 1e22 * static_cast<double>(i);
        rho_pn[i] = q * (p_pn[i] + nd_ion[i] - na[i]) * 1e-6;
        x_pn[i] = static_cast<double>(i) * 1e-7;
    }
    ValueMap pn = mesh_output(30);
    pn.set("ND_m3", nd);
    pn.set("NA_m3", na);
    pn.set("p_m3", p_pn);
    pn.set("ND_ionized_m3", nd_ion);
    pn.set("NA_ionized_m3", na);
    EXPECT_CLOSE(CVRunner(nullptr)._extract_point(pn, 0.0, contact("ideal_ohmic_ohmic")).Qtop_Cpcm2,
                 -trapz(std::span(rho_pn).first(21), std::span(x_pn).first(21)), 1e-12);
}

TEST(CVExtractPoint, ReportsTheFirstMissingInput) {
    struct MissingCase {
        std::string name;
        std::vector<std::string> erase;
        std::vector<std::pair<std::string, Value>> set;
        std::string message;
    };
    const std::string np = "CV extraction requires n_m3 and p_m3 in solver output.";
    const std::string field = "CV extraction requires Efield_Vpcm and eps_r in solver output.";
    const std::string doping = "CV extraction requires ND_m3 and NA_m3 in solver output.";
    const std::vector<MissingCase> cases = {
        {"densities before everything", {"p_m3", "Efield_Vpcm", "ND_m3"}, {}, np},
        {"a none density is not replaced", {}, {{"n_m3", Value()}, {"N_M3", DoubleArray(5)}}, np},
        {"field before doping", {"Efield_Vpcm", "NA_m3"}, {}, field},
        {"permittivity", {"eps_r"}, {}, field},
        {"doping", {"ND_m3"}, {}, doping},
        {"alternative doping key is read", {"ND_m3"}, {{"Nd_m3", DoubleArray(5, 1e23)}}, ""},
        {"alternative density keys are read",
         {"n_m3", "p_m3"},
         {{"N_M3", DoubleArray(5)}, {"P_M3", DoubleArray(5)}},
         ""},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap out = mesh_output(5);
        for (const auto& key : c.erase) out.erase(key);
        for (const auto& [key, value] : c.set) out.set(key, value);
        EXPECT_EQ(value_error_of([&] { CVRunner(nullptr)._extract_point(out, 0.0, contact("")); }),
                  c.message.empty() ? "(no error)" : c.message);
    }
    // Keys without a message of their own fail as lookups naming the key.
    const std::vector<std::pair<std::string, std::string>> lookups = {
        {"x_nm", ""}, {"is_insulator", "hf_mos_mis"}, {"phi_V", "hf_mos_mis"}};
    for (const auto& [key, type] : lookups) {
        SCOPED_TRACE(key);
        ValueMap out = mesh_output(5);
        out.set("is_insulator", DoubleArray{1, 1, 0, 0, 0});
        out.erase(key);
        try {
            CVRunner(nullptr)._extract_point(out, 0.0, contact(type));
            ADD_FAILURE() << "no error";
        } catch (const KeyError& e) {
            EXPECT_EQ(e.what(), "'" + key + "'");
        }
    }
}

TEST(CVExtractPoint, MosChargeFromTheFieldInTheLastOxideInterval) {
    struct MosCase {
        std::string name;
        std::vector<double> insulating;
        std::vector<double> eps_r;
        std::size_t iox1;  // 0: an error is expected
        std::string message;
    };
    const std::vector<MosCase> cases = {
        {"two oxide nodes", {1, 1, 0, 0, 0}, {3.9, 3.9, 12.9, 12.9, 12.9}, 1, ""},
        {"high-k oxide, later insulator ignored", {1, 1, 1, 0, 1}, {25, 9, 25, 12.9, 3.9}, 2, ""},
        {"one oxide node",
         {1, 0, 0, 0, 0},
         {3.9, 12.9, 12.9, 12.9, 12.9},
         0,
         "HF MOS / MIS requires at least two grid nodes in the top oxide layer."},
        {"semiconductor on top",
         {0, 1, 1, 0, 0},
         {3.9, 3.9, 3.9, 12.9, 12.9},
         0,
         "HF MOS / MIS requires the top physical layer to be oxide (eps_r < 5)."},
    };
    for (const MosCase& c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap out = mesh_output(5);
        out.set("is_insulator", c.insulating);
        out.set("eps_r", c.eps_r);
        out.set("phi_V", DoubleArray{1.0, 0.9, 0.7, 0.6, 0.6});
        if (!c.message.empty()) {
            EXPECT_EQ(value_error_of([&] {
                          CVRunner(nullptr)._extract_point(out, 0.0, contact("hf_mos_mis"));
                      }),
                      c.message);
            continue;
        }
        const std::vector<double>& phi = out.get_array("phi_V");
        const double E_Vpcm = (phi[c.iox1 - 1] - phi[c.iox1]) / 1e-7;
        const double eps = (c.eps_r[c.iox1 - 1] + c.eps_r[c.iox1]) / 2.0;
        EXPECT_CLOSE(CVRunner(nullptr)._extract_point(out, 0.0, contact("hf_mos_mis")).Qtop_Cpcm2,
                     8.8541878128e-14 * eps * E_Vpcm, 1e-12);
    }
}

TEST(CVExtractPoint, OhmicChargeUpToTheJunctionNode) {
    struct JunctionCase {
        std::string name;
        std::vector<std::size_t> insulating;
        std::vector<double> net_cm3;  // per node; empty: 1e17 everywhere
        std::size_t ij;
    };
    std::vector<double> intrinsic(30, 1e17), pn(30, 1e17), intrinsic_top(30, 1e17);
    for (std::size_t i = 10; i <= 12; ++i) intrinsic[i] = 5e13;
    for (std::size_t i = 20; i < 30; ++i) pn[i] = -1e17;
    intrinsic_top[0] = 0.0;
    const std::vector<JunctionCase> cases = {
        {"middle of an insulator", {3, 4, 5, 6, 7}, {}, 5},
        {"outermost insulating nodes", {2, 9}, {}, 5},
        {"start of an intrinsic spacer", {}, intrinsic, 10},
        {"past the sign change", {}, pn, 20},
        {"an intrinsic first node is clamped", {}, intrinsic_top, 1},
    };
    for (const JunctionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> net =
            c.net_cm3.empty() ? std::vector<double>(30, 1e17) : c.net_cm3;
        ValueMap out = mesh_output(30);
        // Holes rising with depth make the charge depend on where the integral stops.
        std::vector<double> nd(30), na(30), p(30), ins(30, 0.0), rho(30), x_cm(30);
        for (std::size_t i = 0; i < 30; ++i) {
            (net[i] >= 0 ? nd[i] : na[i]) = std::fabs(net[i]) * 1e6;
            p[i] = 1e16 * double(i) * 1e6;
            rho[i] = q * (1e16 * double(i) + net[i]);
            x_cm[i] = double(i) * 1e-7;
        }
        for (std::size_t i : c.insulating) ins[i] = 1.0;
        out.set("ND_m3", nd);
        out.set("NA_m3", na);
        out.set("p_m3", p);
        out.set("is_insulator", ins);
        const CVPoint point =
            CVRunner(nullptr)._extract_point(out, 0.0, contact(" IDEAL_ohmic_ohmic"));
        const std::size_t m = c.ij + 1;
        EXPECT_CLOSE(point.Qtop_Cpcm2, -trapz(std::span(rho).first(m), std::span(x_cm).first(m)),
                     1e-12);
    }

    // One intrinsic node: the clamp asks for two nodes, the mesh has one, the integral is 0.
    ValueMap single = mesh_output(1, 0.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(CVRunner(nullptr)._extract_point(single, 0.0, contact("ohmic_ohmic")).Qtop_Cpcm2,
              0.0);

    ValueMap uniform = mesh_output(30);
    EXPECT_EQ(value_error_of(
                  [&] { CVRunner(nullptr)._extract_point(uniform, 0.0, contact("ohmic_ohmic")); }),
              "Ideal ohmic-ohmic CV extraction could not locate a pn junction, insulating "
              "barrier, or intrinsic spacer.");
}

// ---- result assembly -----------------------------------------------------------------

CVPoint good(double V, double Q, double Ns = 1e11) {
    return CVPoint{
        .V = V, .Qtop_Cpcm2 = Q, .Ns_total_cmpcm2 = Ns, .Np_total_cmpcm2 = 1.0, .Emax_Vpcm = 2.0};
}
CVPoint failed(double V) {
    return CVPoint{.V = V, .Qtop_Cpcm2 = kNaN, .converged = false, .flag = "[ERROR x]"};
}
CVSettings method(std::string m) {
    CVSettings s;
    s.cap_method = std::move(m);
    return s;
}
CVResult assemble(std::vector<CVPoint> points, const std::string& m, CVSweepEnd end = {}) {
    return CVRunner(nullptr)._result_from_points(std::move(points), method(m), std::move(end));
}

TEST(CVResultAssembly, SortsEveryColumnByBias) {
    std::vector<CVPoint> points = {good(0.0, 0.0, 1.0), good(-0.2, 2.0, 3.0), good(-0.1, 1.0, 2.0)};
    points[1].flag = "b";
    const CVResult r = assemble(points, "pchip", {.total_points = 5});
    EXPECT_EQ(r.V, (std::vector<double>{-0.2, -0.1, 0.0}));
    EXPECT_EQ(r.Qtop_Cpcm2, (std::vector<double>{2.0, 1.0, 0.0}));
    EXPECT_EQ(*r.Ns_total_cmpcm2, (std::vector<double>{3.0, 2.0, 1.0}));
    EXPECT_EQ(*r.flags, (std::vector<std::string>{"b", "", ""}));
    EXPECT_EQ(r.attempted_points, 3);
    EXPECT_EQ(r.total_points, 5);
    for (double c : r.C_Fpcm2) EXPECT_CLOSE(c, 10.0, 1e-12);
}

TEST(CVResultAssembly, CapacitanceByEitherMethod) {
    struct CapCase {
        std::string name, method;
        std::vector<CVPoint> points;  // ascending bias
        std::vector<double> C;        // NaN: none
    };
    // Q = -V^2: the four good points 0, 1, 3, 4 of the first sweep have secants -1, -2, -7.
    std::vector<double> pchip4 =
        pchip_knot_slopes(std::vector<double>{0, 1, 3, 4}, std::vector<double>{0, -1, -9, -16});
    for (double& d : pchip4) d = std::fabs(d);
    const std::vector<CapCase> cases = {
        {"linear charge, interpolation",
         "pchip",
         {good(-1, 3), good(-0.5, 1.5), good(0, 0)},
         {3, 3, 3}},
        {"linear charge, differences",
         "finite_diff",
         {good(-1, 3), good(-0.5, 1.5), good(0, 0)},
         {3, 3, 3}},
        {"failed middle point, interpolation",
         "pchip",
         {good(0, 0), good(1, -1), failed(2), good(3, -9), good(4, -16)},
         {pchip4[0], pchip4[1], kNaN, pchip4[2], pchip4[3]}},
        {"failed middle point, differences",
         "finite_diff",
         {good(0, 0), good(1, -1), failed(2), good(3, -9), good(4, -16)},
         {1, kNaN, kNaN, kNaN, 7}},
        {"capitals select differences",
         "PCHIP",
         {good(0, 0), good(1, -1), failed(2), good(3, -9), good(4, -16)},
         {1, kNaN, kNaN, kNaN, 7}},
        {"converged but non-finite charge, interpolation",
         "pchip",
         {good(0, 0), good(1, kInf), good(2, -2)},
         {1, kNaN, 1}},
        {"converged but non-finite charge, differences",
         "finite_diff",
         {good(0, 0), good(1, kInf), good(2, -2)},
         {kInf, 1, kInf}},
        {"one good point, interpolation", "pchip", {good(0, 1), failed(1)}, {kNaN, kNaN}},
        {"one point, differences", "finite_diff", {good(0, 1)}, {0}},
        {"failed point at a good bias", "pchip", {good(0, 0), failed(0), good(1, 1)}, {1, kNaN, 1}},
        {"equal biases, differences", "finite_diff", {good(0, 0), good(0, 1)}, {0, 0}},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CVResult r = assemble(c.points, c.method);
        ASSERT_EQ(r.C_Fpcm2.size(), c.C.size());
        for (std::size_t i = 0; i < c.C.size(); ++i) EXPECT_CLOSE(r.C_Fpcm2[i], c.C[i], 1e-12);
    }
}

TEST(CVResultAssembly, DuplicateGoodBiasesFailUnderInterpolation) {
    EXPECT_EQ(value_error_of([&] {
                  assemble({good(0, 0), good(0.0, 1), good(1, 1)}, "pchip");
              }),
              "Duplicate voltages found in CV sweep (after filtering).");
}

TEST(CVResultAssembly, OptionalColumnsFollowTheLowestBiasPoint) {
    const CVResult lowest_failed = assemble({good(0, 0), failed(-1), good(1, 1)}, "pchip");
    EXPECT_FALSE(lowest_failed.Ns_total_cmpcm2);
    EXPECT_FALSE(lowest_failed.Np_total_cmpcm2);
    EXPECT_FALSE(lowest_failed.Emax_Vpcm);

    const CVResult later_failed = assemble({good(0, 0), failed(1), good(-1, 1)}, "pchip");
    ASSERT_TRUE(later_failed.Emax_Vpcm);
    EXPECT_EQ((*later_failed.Emax_Vpcm)[0], 2.0);
    EXPECT_TRUE(std::isnan((*later_failed.Emax_Vpcm)[2]));
    EXPECT_TRUE(std::isnan((*later_failed.Ns_total_cmpcm2)[2]));
}

TEST(CVResultAssembly, EmptySweepAndValidity) {
    const CVResult empty = assemble(
        {}, "pchip",
        {.outs_kept = {}, .aborted = true, .abort_reason = "Stopped by user.", .total_points = 51});
    EXPECT_TRUE(empty.V.empty() && empty.Qtop_Cpcm2.empty() && empty.C_Fpcm2.empty());
    EXPECT_FALSE(empty.Ns_total_cmpcm2);
    EXPECT_FALSE(empty.outs_kept);
    EXPECT_EQ(empty.attempted_points, 0);
    EXPECT_EQ(empty.total_points, 51);
    EXPECT_EQ(empty.abort_reason, "Stopped by user.");
    EXPECT_FALSE(empty.valid());
    EXPECT_TRUE(assemble({}, "pchip").valid());

    struct ValidCase {
        std::string flag;
        bool valid;
    };
    for (const ValidCase& c :
         std::vector<ValidCase>{{"[ACCUMULATION] Ns jump", false},
                                {"[MARGINAL_RESIDUAL residual=1.500e-06] accumulation?", false},
                                {"[NO_CONVERGENCE residual=inf]", true},
                                {"[ERROR ValueError: boom]", true}}) {
        SCOPED_TRACE(c.flag);
        CVPoint p = good(0, 0);
        p.flag = c.flag;
        EXPECT_EQ(assemble({p, good(1, 1)}, "pchip").valid(), c.valid);
    }
    CVResult no_flags;
    EXPECT_TRUE(no_flags.valid());
}

TEST(CVDifferentiate, TwoSidedInsideOneSidedAtTheEnds) {
    EXPECT_EQ(CVRunner::_differentiate({1, 4, 9, 25}, {1, 2, 3, 5}),
              (std::vector<double>{3, 4, 7, 8}));
    EXPECT_EQ(CVRunner::_differentiate({1, 2, 3}, {0, 0, 0}), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(CVRunner::_differentiate({5}, {1}), (std::vector<double>{0}));
    EXPECT_EQ(value_error_of([&] {
                  CVRunner::_differentiate({1, 2}, {1});
              }),
              "y and x must have the same shape");
}

}  // namespace
}  // namespace laminode
