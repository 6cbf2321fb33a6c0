// The sweep loop of the C-V runner over scripted solves: warm starts, copies, tags, progress
// and stops, kept outputs, and the curve kinds of a MOS/MIS sweep.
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

#include "analyses/cv_runner_fixtures.h"
#include "analyses/test_materials.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/physical_constants.h"
#include "common/pyformat.h"
#include "common/test_helpers.h"

namespace laminode {
namespace {

using testing::error_message;
using testing::mesh_output;
using testing::schottky_stack;
using testing::sweep;
using testing::TestMaterialsFile;

// What the fake solve saw, call by call.
struct SolveLog {
    // One entry per call, empty for a cold start. The potentials are copied when the solve begins,
    // so later changes to the input do not show here.
    std::vector<std::optional<std::vector<double>>> phi_init;
    std::vector<SimulationInput> inputs;
};

// A solve whose output (or error) for call k comes from `step`; each output's potential
// holds the call number, so a warm start shows where it came from.
CVSolveFn scripted_solve(std::shared_ptr<SolveLog> log, std::function<ValueMap(std::size_t)> step) {
    // The log is captured as a shared pointer, so a solve keeps its own record alive even after
    // the fixture has moved on to another one.
    return [log, step](SimulationInput& sim, const RunOptions&) {
        // The number of inputs logged so far is the index of this call, so it has to be read
        // before the push below. Calls count from 0.
        const std::size_t call = log->inputs.size();
        // Both records are made before the step runs, so a call that throws is still counted and
        // the numbering of later calls stays right.
        log->phi_init.push_back(sim._phi_init_V);
        log->inputs.push_back(sim);
        ValueMap out = step(call);
        if (out.contains("phi_V")) {
            // The whole potential is overwritten with the call number, sized after the mesh. A
            // start potential full of 3.0 thus proves that it came from call 3.
            out.set("phi_V", std::vector<double>(out.get_array("x_nm").size(), double(call)));
        }
        return out;
    };
}

// The return type matches mesh_output, so a lambda can return either call and still have one
// deduced type. The function itself only throws.
ValueMap fails_with_value_error(std::size_t) { throw ValueError("boom"); }

// Owns the materials file that the runners read by path, so the file's owner lives as long as the
// test body.
struct Fixture : ::testing::Test {
    TestMaterialsFile materials;
    std::shared_ptr<SolveLog> log = std::make_shared<SolveLog>();

    // A runner around a fresh scripted solve; `log` then records this runner's calls.
    CVRunner runner(std::function<ValueMap(std::size_t)> step) {
        // Each call swaps in an empty log, so a test must inspect the log of one runner before it
        // asks for the next.
        log = std::make_shared<SolveLog>();
        return CVRunner(scripted_solve(log, std::move(step)),
                        {.materials_path = materials.path(), .dx_nm = 1.0});
    }
};

using CVRunnerTest = Fixture;

// A point that returned an output hands its potential on even if its residual failed; only a
// thrown error breaks the chain. The sweep from 0 to -0.4 V in steps of 0.1 V makes five calls.
TEST_F(CVRunnerTest, WarmStartsFromThePreviousPotentialAndRestartsColdAfterAnError) {
    // Call 1 fails its residual test, call 2 throws; calls 0..4 otherwise succeed.
    const CVResult r = runner([](std::size_t call) {
                           if (call == 2) throw ValueError("solver blew up");
                           ValueMap out = mesh_output(5);
                           if (call == 1) out.set("residual_max", 1e-3);
                           return out;
                       }).run(schottky_stack(), sweep(-0.4));
    // The size is asserted first because the checks below index the log directly.
    ASSERT_EQ(log->phi_init.size(), 5u);
    EXPECT_FALSE(log->phi_init[0]);
    EXPECT_EQ(log->phi_init[1], std::vector<double>(5, 0.0));
    EXPECT_EQ(log->phi_init[2], std::vector<double>(5, 1.0)) << "a failed residual still passes on";
    EXPECT_FALSE(log->phi_init[3]) << "an error point makes the next start cold";
    EXPECT_EQ(log->phi_init[4], std::vector<double>(5, 3.0));
    EXPECT_FALSE(r.aborted);
    EXPECT_EQ(r.attempted_points, 5);
}

// The record belongs to one sweep: all its points get the same pointer, and the next sweep must
// start with an empty one although the runner object is the same.
TEST_F(CVRunnerTest, ContactBiasPointsShareOneWarmStartRecordPerSweep) {
    // Each call notes the record it was handed and whether it held a solve already, then
    // fills it as a converged contact-bias solve does.
    std::vector<ContactRunCache*> records;
    std::vector<bool> held;
    const CVSolveFn solve = [&](SimulationInput&, const RunOptions& options) {
        records.push_back(options.contact_warm_start);
        // The state is noted before the next line fills the record. In the other order even the
        // first point would seem to hold a solve.
        held.push_back(options.contact_warm_start && options.contact_warm_start->phi_V);
        if (options.contact_warm_start) options.contact_warm_start->phi_V = {0.0, 1.0};
        return mesh_output(5);
    };
    // One runner serves both passes on purpose, since a record kept inside the runner would then
    // show up as true at the first point of the second pass.
    const CVRunner sweeper(solve, {.materials_path = materials.path(), .dx_nm = 1.0});
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        records.clear();
        held.clear();
        sweeper.run(schottky_stack(), sweep(-0.3));
        ASSERT_EQ(records.size(), 4u);
        EXPECT_NE(records[0], nullptr);
        // The addresses are only compared, never followed, so it does not matter that the sweep is
        // over.
        EXPECT_EQ(std::count(records.begin(), records.end(), records[0]), 4);
        // The first point never sees what an earlier sweep left.
        EXPECT_EQ(held, (std::vector<bool>{false, true, true, true}));
    }
}

// The potential of 7.0 planted in the caller's input serves two checks: it must survive the sweep
// unchanged, and it must not reach the first solve.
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
        // The solves run from v_start towards v_stop, so call k has the k-th bias: 0, -0.1, -0.2.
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

// Two limits split the residuals. At 2e-6 and above a point fails, from 1e-6 up to there it is
// marked marginal, and below it has no flag. A positive verdict from the solver rescues a finite
// residual above the limit, such as 4e-6, but leaves the marginal tag. A negative verdict does not
// fail a point that lies below the limit.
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
    // Start and stop are both 0 V, so the sweep has a single point and one flag.
    CVSettings single = sweep(0.0);
    single.cap_method = "finite_diff";  // a lone converged point gets 0, a failed one NaN
    for (const ResidualCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CVResult r = runner([&c](std::size_t) {
                               ValueMap out = mesh_output(5);
                               // The key is removed first and set again only if the row gives a
                               // value, so an absent residual is really absent and not the
                               // converged 1e-9 of the mesh.
                               out.erase("residual_max");
                               if (!c.residual.is_none()) out.set("residual_max", c.residual);
                               if (!c.solver_converged.is_none()) {
                                   out.set("converged", c.solver_converged);
                               }
                               return out;
                           }).run(schottky_stack(), single);
        ASSERT_EQ(r.flags->size(), 1u);
        EXPECT_EQ(r.flags->front(), c.flag);
        // With one point there is no neighbour to take a slope from, so whether the capacitance is
        // NaN depends only on whether the point counts as converged.
        EXPECT_EQ(std::isnan(r.C_Fpcm2[0]), !c.converged)
            << "only a converged point can carry a capacitance";
    }
}

// The guard tags a point whose sheet density rises by more than a factor over the last one that
// was solved. The mesh is uniform, so the sheet density scales with the given density: 1e20 to
// 1e23 is a rise of 1000, well beyond 50.
TEST_F(CVRunnerTest, AccumulationGuardComparesWithTheLastSheetDensity) {
    // Electron densities per call; a negative entry makes that call throw.
    struct GuardCase {
        std::string name;
        std::vector<double> n_m3;
        double factor;
        // Listed in solving order like the densities, not in the order of the results.
        std::vector<bool> tagged;
    };
    // In the third row the last point is compared with call 0, as the failed call left no density.
    // In the fourth, 1e23 has only a zero before it and passes, but then serves as the reference
    // that 1e26 exceeds.
    const std::vector<GuardCase> cases = {
        {"a jump beyond the factor", {1e20, 1e20, 1e23}, 50.0, {false, false, true}},
        {"a fall is never flagged", {1e23, 1e20}, 50.0, {false, false}},
        {"error points are skipped", {1e20, -1.0, 1e23}, 50.0, {false, false, true}},
        {"a zero density disables the next test", {0.0, 1e23, 1e26}, 50.0, {false, false, true}},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The stop bias is chosen so that the sweep has one point per density: three entries end
        // at -0.2 V and give 0, -0.1 and -0.2.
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
            // Of three points, the last solved, k = 2, has the lowest bias and so sits at index 0.
            const std::string& flag = (*r.flags)[c.tagged.size() - 1 - k];
            EXPECT_EQ(flag.find("[ACCUMULATION] Ns jump") != std::string::npos, c.tagged[k])
                << "point " << k << ": " << flag;
            any = any || c.tagged[k];
        }
        // One accumulation tag is enough to make the result invalid, but it does not abort the
        // sweep. The error point in the third row does not abort it either.
        EXPECT_EQ(r.valid(), !any);
        EXPECT_FALSE(r.aborted);
    }

    // A rise by exactly the factor is not a jump.
    CVSettings s = sweep(-0.1);
    // The first run has the guard off and only serves to measure the ratio, so that no tag can
    // come from the default factor.
    s.accumulation_guard = false;
    const auto rising = [](std::size_t call) { return mesh_output(5, call == 0 ? 1e20 : 7e21); };
    const CVResult unguarded = runner(rising).run(schottky_stack(), s);
    s.accumulation_guard = true;
    // Index 0 is the point at -0.1 V, solved second, and index 1 the one at 0 V. Their ratio is
    // about 70, but the measured value is used because integration and rounding need not give
    // exactly 70.
    s.ns_jump_factor = (*unguarded.Ns_total_cmpcm2)[0] / (*unguarded.Ns_total_cmpcm2)[1];
    EXPECT_TRUE(runner(rising).run(schottky_stack(), s).valid());
    // The next smaller double is the least change that puts the same rise above the factor. It
    // shows that the comparison is strict.
    s.ns_jump_factor = std::nextafter(s.ns_jump_factor, 0.0);
    EXPECT_FALSE(runner(rising).run(schottky_stack(), s).valid());
}

// When a point earns both tags they are joined by a space, with the residual first. Neither one
// takes away its capacitance.
TEST_F(CVRunnerTest, AccumulationTagFollowsTheResidualTagAndCountsAsConverged) {
    CVSettings s = sweep(-0.1);
    s.accumulation_guard = true;
    const CVResult r = runner([](std::size_t call) {
                           ValueMap out = mesh_output(5, call == 0 ? 1e20 : 1e23);
                           if (call == 1) out.set("residual_max", 1.5e-6);
                           return out;
                       }).run(schottky_stack(), s);
    // The second call, at -0.1 V, comes first in the sorted results.
    EXPECT_EQ((*r.flags)[0], "[MARGINAL_RESIDUAL residual=1.500e-06] [ACCUMULATION] Ns jump");
    EXPECT_FALSE(std::isnan(r.C_Fpcm2[0]));

    // The same jump of 1000 leaves no trace with the guard off, and the result stays valid.
    s.accumulation_guard = false;
    const CVResult off = runner([](std::size_t call) {
                             return mesh_output(5, call % 2 == 0 ? 1e20 : 1e23);
                         }).run(schottky_stack(), s);
    EXPECT_TRUE(off.valid());
}

// The callback runs before and after each solve, and a false from either call ends the sweep. A
// refusal after the last point still counts as a stop, although all three points were solved.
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
                         // The status is copied into a string, because the view need not outlive
                         // the callback.
                         calls.emplace_back(done, total, V, std::string(st));
                         // The call is already in the list, so its index is the size minus one,
                         // and the refused call itself is among those checked below.
                         return calls.size() - 1 != c.refuse_call;
                     });
        EXPECT_EQ(r.attempted_points, c.points);
        EXPECT_EQ(r.total_points, 3);
        EXPECT_EQ(r.aborted, c.aborted);
        EXPECT_EQ(r.abort_reason, c.aborted ? "Stopped by user." : "");
        const std::vector<std::tuple<std::int64_t, std::int64_t, double, std::string>> all = {
            {0, 3, 0.0, "Solving"}, {1, 3, 0.0, "Done"},     {1, 3, -0.1, "Solving"},
            {2, 3, -0.1, "Done"},   {2, 3, -0.2, "Solving"}, {3, 3, -0.2, "Done"}};
        // A refusal at index 1 leaves two calls, Solving and Done of the first point. The value 99
        // lies beyond the six calls of a full sweep, so all six are expected.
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

// The count covers failures in an unbroken run, and the limit applies only when it is positive.
// The sweep to -1.0 V has eleven points, so 11 in a row of the table means that it ran to the end.
TEST_F(CVRunnerTest, StopsAfterARunOfFailedPoints) {
    struct RunCase {
        std::string name;
        std::vector<std::size_t> failing;
        std::int64_t max_failures;
        std::int64_t points;
        std::string reason;
    };
    // With calls 4, 5 and 6 failing and a limit of 3, the sweep stops right after call 6, which
    // makes seven attempted points. In the second row the good call 6 sets the count back, so
    // calls 7 and 8 only bring it to two.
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
            // The point that reaches the limit is attempted and counted, but the callback never
            // hears that it is done.
            EXPECT_EQ(states.back(), "Solving") << "no Done after the stop";
        }
    }
}

// The clock is checked between points, so a solve that has begun runs to its end and its point is
// kept.
TEST_F(CVRunnerTest, TimeLimitStopsBetweenPoints) {
    struct LimitCase {
        std::string name;
        double seconds;
        std::int64_t points;
        std::string reason;
    };
    // The message gives the limit with one decimal, so both 1e-12 and 0.04 read as 0.0 s. The 0.04
    // s must be longer than the setup before the first solve and shorter than the 60 ms which that
    // solve takes.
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
                               // The loop waits on the steady clock, so the first solve takes at
                               // least its 60 ms. For later calls the deadline is already reached
                               // and the loop ends at once.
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
        // Each finished point makes two calls, Solving and Done, so one point gives 2 and a full
        // sweep 6.
        EXPECT_EQ(callbacks, 2 * c.points) << "no callback once the limit is hit";
    }
}

// The first point throws, which makes the first returned output differ from the output of the
// first point: out0 has to come from call 1.
TEST_F(CVRunnerTest, KeepsTheFirstReturnedOutputAndTheRequestedProfiles) {
    CVSettings s = sweep(-1.0);
    s.store_profiles_every = 5;
    const CVResult r = runner([](std::size_t call) {
                           if (call == 0) throw ValueError("cold start failed");
                           ValueMap out = mesh_output(5);
                           // The call number travels inside the output, so each kept output can be
                           // traced back to the solve that made it.
                           out.set("call", call);
                           return out;
                       }).run(schottky_stack(), s);
    ASSERT_TRUE(r.out0);
    EXPECT_EQ(r.out0->get_int("call"), 1);
    ASSERT_TRUE(r.outs_kept);
    std::vector<std::int64_t> keys;
    for (const auto& [k, out] : *r.outs_kept) {
        keys.push_back(k);
        // The map is keyed by the point's place in solving order, which here equals the call
        // number.
        EXPECT_EQ(out.get_int("call"), k);
    }
    // Point 0 is due as well with a spacing of 5, but it threw and left no output to keep.
    EXPECT_EQ(keys, (std::vector<std::int64_t>{5, 10}));

    s.store_profiles_every = 0;
    EXPECT_FALSE(
        runner([](std::size_t) { return mesh_output(5); }).run(schottky_stack(), s).outs_kept);
    // Turning cv_only off keeps the output of all eleven points even though the spacing is still
    // 0.
    s.cv_only = false;
    EXPECT_EQ(runner([](std::size_t) { return mesh_output(5); })
                  .run(schottky_stack(), s)
                  .outs_kept->size(),
              11u);
}

// An unsupported contact type is a fault of the settings, not of one bias. It therefore leaves
// run() as an exception instead of becoming a flagged point.
TEST_F(CVRunnerTest, ErrorAtTheFirstBoundaryEndsTheRunAfterTheFirstCallback) {
    CVSettings s = sweep(-0.2);
    s.contact_type = "mis";
    int callbacks = 0;
    EXPECT_EQ(error_message<ValueError>([&] {
                  runner([](std::size_t) {
                      return mesh_output(5);
                  }).run(schottky_stack(), s, [&](auto...) {
                      ++callbacks;
                      return true;
                  });
              }),
              "Unsupported CV contact type 'mis'.");
    // Only the Solving call of the first point came through, and the log below confirms that no
    // solve followed it.
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(log->inputs.empty());

    // A step of zero can never reach the stop bias, so it is refused with the same type of error.
    s = sweep(-0.2, 0.0);
    EXPECT_THROW(runner([](std::size_t) { return mesh_output(5); }).run(schottky_stack(), s),
                 ValueError);
}

// Removing the file in the middle of the sweep proves that later points do not read it again: any
// new read would find nothing at that path.
TEST_F(CVRunnerTest, TheSweepReadsTheMaterialsFileOnceForAllItsPoints) {
    // The file disappears during the second solve; the sweep goes on with the database it
    // read with its first point, every bias set up and solved.
    const std::string path = materials.path();
    const CVResult r = runner([path](std::size_t call) {
                           if (call == 1) std::filesystem::remove(path);
                           return mesh_output(5);
                       }).run(schottky_stack(), sweep(-0.4));
    EXPECT_FALSE(r.aborted) << r.abort_reason;
    EXPECT_EQ(r.attempted_points, 5);
    EXPECT_EQ(r.V.size(), 5u);
    // Finite charges at all five biases show that the points after the removal were evaluated in
    // full and not just attempted.
    EXPECT_TRUE(std::all_of(r.Qtop_Cpcm2.begin(), r.Qtop_Cpcm2.end(),
                            [](double q) { return std::isfinite(q); }));
    // A new sweep reads the file again, and finds it gone before its first solve.
    EXPECT_THROW(
        runner([](std::size_t) { return mesh_output(5); }).run(schottky_stack(), sweep(-0.4)),
        FileNotFoundError);
}

// ---- MOS/MIS curve kinds -------------------------------------------------------------

// A MOS stack's solve in miniature: 3 oxide nodes on 5 p-type nodes, 1 nm apart, whose gate
// charge is a_dc V in equilibrium and moves by a_step per volt from the DC point when the
// minority carriers are frozen (the DC point's bias rides on the last node of the start
// potential). Each DC output records its bias the same way.
struct MosFake {
    // The two slopes differ on purpose, 3e-7 against 8e-8, so a capacitance taken from the wrong
    // charge cannot pass for the right one.
    static constexpr double a_dc = 3e-7, a_step = 8e-8;  // F/cm²
    static constexpr double eps_ox = 3.9;
    std::vector<SimulationInput> inputs;
    // Called with each input before the solve is worked out. A test can replace it with a function
    // that throws to make chosen solves fail.
    std::function<void(const SimulationInput&)> check = [](const SimulationInput&) {};

    ValueMap solve(const SimulationInput& sim) {
        // Recorded before the check, so a solve that fails still counts in the list.
        inputs.push_back(sim);
        check(sim);
        const double V = *sim.boundary.contact_voltage_V;
        const bool frozen = sim.boundary.freeze_minority;
        // A frozen solve needs a start potential, since its DC bias is read from there. An
        // ordinary solve is its own DC point, so V0 equals V.
        const double V0 = frozen ? sim._phi_init_V->back() : V;
        // A step from V0 = 0.1 V to 0.1 V + h gives 3e-8 + 8e-8 h C/cm², so the slope over the
        // step is a_step whatever the DC bias.
        const double Q = a_dc * V0 + (frozen ? a_step * (V - V0) : 0.0);
        // Gauss's law turns the gate charge into the oxide field: C/cm² divided by F/cm gives
        // V/cm.
        const double E_Vpcm = Q / (eps0_Fpcm * eps_ox);
        std::vector<double> x, phi, n, p, NA, ins, eps;
        for (std::size_t i = 0; i < 8; ++i) {
            const bool oxide = i < 3;
            x.push_back(static_cast<double>(i));
            // The potential falls linearly over the first three nodes and is flat from node 2 on.
            // The factor 1e-7 turns the node distance from nm into cm.
            phi.push_back(-E_Vpcm * std::min<double>(static_cast<double>(i), 2.0) * 1e-7);
            n.push_back(oxide ? 0.0 : 1e20);
            p.push_back(oxide ? 0.0 : 1e23);
            NA.push_back(oxide ? 0.0 : 1e23);
            ins.push_back(oxide ? 1.0 : 0.0);
            eps.push_back(oxide ? eps_ox : 11.9);
        }
        // Overwrites the last node with the bias of this solve, a frozen step included. A later
        // solve that starts from this output thus reveals which one it was given.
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

// The stack matches the mesh of the fake: 2 nm of oxide over 5 nm of semiconductor, whose 1e17
// cm^-3 of acceptors are the 1e23 m^-3 in its output.
struct CVCurveKindTest : Fixture {
    SimulationInput mos{{LayerInput("Oxide", 2.0), LayerInput("Semi", 5.0, {.Na_cm3 = 1e17})},
                        BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8}),
                        SimulationOptions{}};

    // The sweep rises from 0 to 0.4 V, so its five results come out in the order in which they
    // were solved.
    CVSettings settings(const char* kind) const {
        CVSettings s = sweep(0.4, 0.1);
        s.contact_type = "hf_mos_mis";
        s.mos_curve_kind = kind;
        return s;
    }
    // The runner holds the fake by reference, so the fake must outlive it. Its inputs add up over
    // all runs, which is why each sweep gets a new one.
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
        // The solves alternate, so point k has its DC solve at index 2k and its step at 2k + 1.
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
            // The electrons are the minority carriers of this p-type layer. Their 1e20 m^-3 become
            // a fixed charge on nodes 3 to 7, while the three oxide nodes hold none.
            EXPECT_EQ((*step._external_charge_Cpm3)[i], i < 3 ? 0.0 : -q * 1e20) << i;
        }
        ASSERT_TRUE(step._phi_init_V);
        EXPECT_NEAR(step._phi_init_V->back(), V, 1e-12) << "the step starts from the DC state";
        if (k > 0) {
            // For k = 2 the DC solve must start from the state at 0.1 V. Starting from the step
            // would show 0.1 V plus the small-signal step, which this tolerance would catch.
            EXPECT_NEAR(dc._phi_init_V->back(), V - 0.1, 1e-12)
                << "the next DC point starts from the last DC state, not the step";
        }
        // The capacitance is the step's, not the slope of the DC charge.
        EXPECT_CLOSE(r.C_Fpcm2[k], MosFake::a_step, 1e-6);
        // At 0 V the expected charge is 0, so 1 is added to both sides to keep the compared values
        // away from zero.
        EXPECT_CLOSE(r.Qtop_Cpcm2[k] + 1.0, MosFake::a_dc * V + 1.0, 1e-12);
    }
}

TEST_F(CVCurveKindTest, QuasiStaticAndDeepDepletionDifferentiateTheDcCharge) {
    // Each kind is paired with the cv_high_frequency flag that its solves must have.
    for (const auto& [kind, frozen] :
         {std::pair{"quasi_static", false}, std::pair{"deep_depletion", true}}) {
        SCOPED_TRACE(kind);
        MosFake fake;
        const CVResult r = runner_of(fake).run(mos, settings(kind));
        ASSERT_EQ(fake.inputs.size(), 5u) << "one solve per point";
        for (const SimulationInput& in : fake.inputs)
            EXPECT_EQ(in.boundary.cv_high_frequency, frozen);
        // The fake's DC charge is 3e-7 V, a straight line, so each point must give the same slope.
        // Deep depletion gives it too, because the fake reacts to freeze_minority and not to
        // cv_high_frequency.
        for (double c : r.C_Fpcm2) EXPECT_CLOSE(c, MosFake::a_dc, 1e-9);
    }
}

// A point of the high-frequency curve needs both of its solves. If only the step fails, the point
// loses its capacitance but keeps its charge and its use as a warm start.
TEST_F(CVCurveKindTest, AFailedStepFailsItsPointAndSaysWhy) {
    MosFake fake;
    fake.check = [](const SimulationInput& sim) {
        // Only frozen solves above 0.25 V throw, so the steps of the points at 0.3 and 0.4 V fail
        // while their DC solves go through.
        if (sim.boundary.freeze_minority && *sim.boundary.contact_voltage_V > 0.25)
            throw ValueError("no step");
    };
    CVSettings s = settings("high_frequency");
    // Switches off the limit on consecutive failures, so the two failed points at the end cannot
    // cut the sweep short.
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
    // Five DC solves and five steps, the failed ones included, since the fake records an input
    // before it throws.
    ASSERT_EQ(fake.inputs.size(), 10u);
    ASSERT_TRUE(fake.inputs[8]._phi_init_V);
    // Index 8 is the DC solve at 0.4 V. It starts from the DC state at 0.3 V, although the step of
    // that point had failed.
    EXPECT_NEAR(fake.inputs[8]._phi_init_V->back(), 0.3, 1e-12);
}

}  // namespace
}  // namespace laminode
