#include "analyses/cv_profile_budget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analyses/cv_wrapper.h"
#include "orchestration/solver_adapter.h"

namespace laminode {
namespace {

const std::string kMaterials = std::string(LAMINODE_RUNTIME_DIR) + "/materials.json";

// With cv_only a stride of 0 keeps nothing, without it a stride of 0 keeps every point. A positive
// stride keeps every n-th.
CVSettings keeping(bool cv_only, std::int64_t every) {
    CVSettings s;
    s.cv_only = cv_only;
    s.store_profiles_every = every;
    return s;
}

TEST(ProfileKeeping, WidensTheStrideJustEnoughForTheBudget) {
    constexpr std::uint64_t per_node = CV_PROFILE_BYTES_PER_NODE;
    // One output takes nodes x 256 bytes. For 6001 nodes that is about 1.54 MB, so 1 GB holds
    // about 650 outputs: stride 15 would keep 667 of the 10001 points, stride 16 keeps 626. Index
    // 0 is counted too, so the number kept is (points - 1) / stride + 1, as in 11 of 101 at stride
    // 10.
    const struct {
        const char* name;
        std::int64_t points, nodes;
        CVSettings settings;
        std::uint64_t budget;
        std::int64_t stride, kept;
        const char* note;
    } cases[] = {
        {"nothing asked", 10001, 6001, keeping(true, 0), CV_PROFILE_BUDGET_BYTES, 0, 0, ""},
        {"every point, within", 101, 1001, keeping(false, 0), CV_PROFILE_BUDGET_BYTES, 1, 101, ""},
        {"every 10th, within", 101, 1001, keeping(true, 10), CV_PROFILE_BUDGET_BYTES, 10, 11, ""},
        // 10 001 outputs of a 600 nm stack at 0.1 nm: the case of a hostile document.
        {"every point of the longest sweep", 10001, 6001, keeping(false, 0),
         CV_PROFILE_BUDGET_BYTES, 16, 626,
         "Keeping the solver profiles of all 10001 points would take about 15.4 GB, more than "
         "the 1 GB set aside for them; those of every 16th point are kept instead."},
        {"exactly the budget", 10, 100, keeping(false, 0), 10 * 100 * per_node, 1, 10, ""},
        {"one output over", 11, 100, keeping(false, 0), 10 * 100 * per_node, 2, 6,
         "Keeping the solver profiles of all 11 points would take about 282 kB, more than the "
         "256 kB set aside for them; those of every 2nd point are kept instead."},
        {"a stride asked for, widened", 100, 100, keeping(true, 2), 10 * 100 * per_node, 10, 10,
         "Keeping the solver profiles of every 2nd point would take about 1.28 MB, more than "
         "the 256 kB set aside for them; those of every 10th point are kept instead."},
        {"not one fits", 5, 100, keeping(true, 1), 1000, 0, 0,
         "Keeping the solver profiles of every point would take about 128 kB, more than the "
         "1 kB set aside for them; none are kept."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileKeeping plan = plan_profile_keeping(c.points, c.nodes, c.settings, c.budget);
        EXPECT_EQ(plan.stride, c.stride);
        EXPECT_EQ(plan.kept, c.kept);
        // A stride of 0 means that nothing is kept, so the bytes must then be 0 as well.
        EXPECT_EQ(plan.bytes, static_cast<std::uint64_t>(c.kept * c.nodes) * per_node);
        EXPECT_LE(plan.bytes, c.budget);
        EXPECT_EQ(plan.note, c.note);
    }
}

// The estimate must not fall below what a solve really returns, or the budget would not hold.
TEST(ProfileKeeping, TheEstimateCoversARealSolverOutput) {
    for (const bool fully_ionized : {true, false}) {
        SCOPED_TRACE(fully_ionized ? "fully ionised" : "partial ionisation");
        SimulationInput sim({LayerInput("GaAs", 100.0, {.Nd_cm3 = 1e17})},
                            BoundaryConditions(BoundaryType::SCHOTTKY,
                                               {.barrier_height_eV = 0.8,
                                                .contact_voltage_V = 0.0,
                                                .cv_mode = true}),
                            SimulationOptions{.fully_ionized = fully_ionized, .enable_cv = true});
        // The plan multiplies this predicted count, so it has to equal the mesh the solver really
        // builds, or the budget would be reckoned for another size.
        const std::int64_t nodes = sweep_node_count(sim, 0.5);
        const ValueMap out = run_vurazez(sim, {.materials_path = kMaterials, .dx_nm = 0.5});
        ASSERT_EQ(static_cast<std::int64_t>(out.get_array("x_nm").size()), nodes);
        std::uint64_t bytes = 0;
        // Adds up the array payload, which grows with the mesh; the scalars are left out.
        for (const std::string& key : out.keys())
            if (const Value* v = out.find(key); v->is_array())
                bytes += v->as_array().size() * sizeof(double);
        EXPECT_LE(bytes, static_cast<std::uint64_t>(nodes) * CV_PROFILE_BYTES_PER_NODE);
        // An upper bound alone would let the estimate grow unnoticed and drop profiles that fit.
        // At 256 bytes a node, the output must hold between 16 and 32 doubles per node.
        EXPECT_GE(bytes, static_cast<std::uint64_t>(nodes) * CV_PROFILE_BYTES_PER_NODE / 2);
    }
}

// A stand-in solve: a small output whatever the mesh, so the test costs nothing.
ValueMap small_output(SimulationInput&, const RunOptions&) {
    // The arrays _extract_point requires must all be present, or it throws. They have five nodes
    // against the 6001 of the plan, so the kept count shows that the estimate decides, not the
    // size of the returned output.
    const std::vector<double> zeros(5, 0.0);
    return ValueMap{{"x_nm", std::vector<double>{0, 1, 2, 3, 4}},
                    {"phi_V", zeros},
                    {"n_m3", zeros},
                    {"p_m3", zeros},
                    {"ND_m3", std::vector<double>(5, 1e23)},
                    {"NA_m3", zeros},
                    {"eps_r", std::vector<double>(5, 12.9)},
                    {"is_insulator", zeros},
                    {"Efield_Vpcm", zeros},
                    {"residual_max", 1e-9},
                    {"converged", true}};
}

TEST(ProfileKeeping, TheSweepKeepsWhatThePlanAllowsAndSaysSo) {
    // 600 nm at 0.1 nm: 6001 nodes, about 1.5 MB an output; 10 MB hold six.
    const SimulationInput sim({LayerInput("GaAs", 600.0, {.Nd_cm3 = 1e17})},
                              BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8}),
                              SimulationOptions{});
    // These settings give 21 biases. Stride 3 would keep seven outputs, 0 to 18, one more than
    // fits, so the plan goes to 4.
    CVSettings s = keeping(false, 0);
    s.v_start = 0.0;
    s.v_stop = -1.0;
    s.v_step = -0.05;
    s.max_sweep_seconds = 0.0;
    const CVRunner runner(small_output, {.materials_path = kMaterials,
                                         .dx_nm = 0.1,
                                         .profile_budget_bytes = 10'000'000});
    const CVResult r = runner.run(sim, s);
    ASSERT_EQ(r.V.size(), 21u);
    ASSERT_TRUE(r.outs_kept);
    std::vector<std::int64_t> kept;
    // Each kept output is paired with its index in the sweep, so the indices show both the stride
    // and that point 0 is kept.
    for (const auto& [index, out] : *r.outs_kept) kept.push_back(index);
    EXPECT_EQ(kept, (std::vector<std::int64_t>{0, 4, 8, 12, 16, 20}));
    EXPECT_EQ(r.profiles_note,
              "Keeping the solver profiles of all 21 points would take about 32.3 MB, more than "
              "the 10 MB set aside for them; those of every 4th point are kept instead.");

    // Within the budget nothing changes.
    s.v_stop = -0.2;
    // Five points need about 7.7 MB, which fits into 10 MB, so all are kept and the note stays
    // empty.
    const CVResult small = runner.run(sim, s);
    EXPECT_EQ(small.outs_kept->size(), 5u);
    EXPECT_EQ(small.profiles_note, "");
}

TEST(ProfileKeeping, SettingsNoDialogCheckedAreRefusedBeforeTheFirstSolve) {
    const SimulationInput sim({LayerInput("GaAs", 100.0, {.Nd_cm3 = 1e17})},
                              BoundaryConditions(BoundaryType::SCHOTTKY, {.barrier_height_eV = 0.8}),
                              SimulationOptions{});
    // Counted across all cases, so a single solve in any of them fails the check at the end.
    int solves = 0;
    const CVRunner runner(
        [&solves](SimulationInput& s, const RunOptions& o) {
            ++solves;
            return small_output(s, o);
        },
        {.materials_path = kMaterials});
    // Lambdas without captures convert to plain function pointers, so a case can name the change
    // it makes. In the first case both biases are out of range, and v_start is the one reported.
    const struct {
        const char* name;
        void (*change)(CVSettings&);
        const char* message;
    } cases[] = {
        {"bias bound",
         [](CVSettings& s) {
             s.v_start = -150.0;
             s.v_stop = -149.0;
         },
         "v_start must be between -100 and 100 (got -150)."},
        {"profile stride", [](CVSettings& s) { s.store_profiles_every = -3; },
         "store_profiles_every must be 0 or more (got -3)."},
        {"jump factor", [](CVSettings& s) { s.ns_jump_factor = 0.0; },
         "ns_jump_factor must be a positive number (got 0)."},
        {"time limit", [](CVSettings& s) { s.max_sweep_seconds = std::nan(""); },
         "max_sweep_seconds must be a number (got nan)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh defaults for each case, so that the message can come from no other case's change.
        CVSettings s;
        c.change(s);
        try {
            runner.run(sim, s);
            ADD_FAILURE() << "swept";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_EQ(solves, 0);
}

}  // namespace
}  // namespace laminode
