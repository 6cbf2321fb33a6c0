/*
 * Checks how the doping profile of an output is read to choose between the symmetric, two-sided
 * and one-sided depletion formulas. The tests climb from the helpers upwards: runs of true flags,
 * the walk that measures one doped region, the inference of mode, note and sign, and last the type
 * of the uppermost semiconductor. Net doping counts donors as positive and acceptors as negative,
 * and node 0 is the surface. After the first test the cases sit in tables, and the expected notes
 * are compared character for character.
 */
#include "analyses/cv_junction_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyses/cv_first_points.h"
#include "common/arrays.h"

namespace laminode::cv_results {
namespace {

using testing::profile_output;

// Runs are index pairs with both ends included, so a single true flag at index 4 gives {4, 4}. The
// last flag is true in two of the inputs, which checks that a run still open at the end of the
// data is closed and kept.
TEST(CVJunctionModel, TrueRuns) {
    EXPECT_EQ(_true_runs({false, true, true, false, true}),
              (std::vector<IndexRun>{{1, 2}, {4, 4}}));
    EXPECT_EQ(_true_runs({true}), (std::vector<IndexRun>{{0, 0}}));
    EXPECT_TRUE(_true_runs({false, false}).empty());
    EXPECT_TRUE(_true_runs({}).empty());
}

// The walk passes over undoped and insulating nodes until it meets doping, then gathers nodes
// while they keep the sign and stay within a factor of 20 of the median gathered so far. From 1e17
// a node of 2e18 is exactly 20 times and joins, while 2.1e18 is 21 times and does not. The limit
// works downwards too: from 2.1e18 the lowest value admitted is 1.05e17, so 1e17 stays out.
TEST(CVJunctionModel, DopedRegionWalk) {
    const std::vector<double> contact_at_limit = {1e17, 2e18};
    const std::vector<double> contact_beyond = {1e17, 1e17, 2.1e18};
    const std::vector<double> drop_at_limit = {2e18, 1e17};
    // From index 2 the walk skips the 0.0, gathers 2e16, 4e16 and 3e16, and ends at the NaN, so
    // the 9e16 behind it never counts. The median is 3e16.
    const std::vector<double> pn = {-5e16, -5e16, 0.0, 2e16, 4e16, 3e16, kNaN, 9e16};
    // The only insulating node is index 4. A walk from index 3 ends there with 2e16 alone, whereas
    // a walk starting on it moves past and finds 3e16.
    const std::vector<bool> oxide = {false, false, false, false, true, false, false, false};
    const struct {
        const char* name;
        // A reference, so the rows share the profiles declared above instead of copying them.
        const std::vector<double>& net;
        std::ptrdiff_t start;
        int direction;
        std::optional<std::vector<bool>> insulators;
        // No value means that no region may be found; the sign of such a row is then not compared.
        std::optional<double> magnitude;
        int sign;
    } cases[] = {
        {"a node 20 times the median joins", contact_at_limit, 0, 1, {}, 1.05e18, 1},
        {"a node a twentieth of the median joins", drop_at_limit, 0, 1, {}, 1.05e18, 1},
        {"a node beyond 20 times stays out", contact_beyond, 0, 1, {}, 1e17, 1},
        {"walking toward the surface", contact_beyond, 2, -1, {}, 2.1e18, 1},
        {"seeks past undoped nodes, stops at NaN", pn, 2, 1, {}, 3e16, 1},
        {"stops at a change of type", pn, 1, -1, {}, 5e16, -1},
        {"stops at an insulator", pn, 3, 1, oxide, 2e16, 1},
        {"seeks past an insulator", pn, 4, 1, oxide, 3e16, 1},
        {"off the surface end", pn, -1, -1, {}, std::nullopt, 0},
        {"off the rear end", pn, 8, 1, {}, std::nullopt, 0},
        {"nothing doped that way", pn, 2, -1, std::vector<bool>(8, true), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto region =
            _nearest_doped_region(c.net, c.start, c.direction, {.insulator_mask = c.insulators});
        // Must come before the comparisons below, which read the expected magnitude and would have
        // nothing to read if only one side had a value.
        ASSERT_EQ(region.has_value(), c.magnitude.has_value());
        if (!region) continue;
        // The magnitude is the median of the gathered nodes, and for an even count the mean of the
        // middle two: (1e17 + 2e18) / 2 = 1.05e18. These numbers come out without rounding
        // trouble, hence the exact comparison.
        EXPECT_EQ(region->magnitude_cm3, *c.magnitude);
        EXPECT_EQ(region->sign, c.sign);
    }
}

TEST(CVJunctionModel, InfersTheModelFromTheDopingProfile) {
    const std::string one_sided_found =
        "Junction model: no clear symmetric pn junction found; using one-sided depletion factor.";
    ValueMap alt_keys = profile_output({{20, -1e17}, {20, 1e17}});
    // The right-hand side is built in full before the assignment, so the old entries can still be
    // read while the map is being replaced by one with the other spelling of the keys.
    alt_keys = {{"Nd_m3", alt_keys.at("ND_m3")}, {"Na_m3", alt_keys.at("NA_m3")}};
    ValueMap nd_none = alt_keys;
    // The readable Nd_m3 is still in the map, yet the expected result is an unavailable profile:
    // the presence of ND_m3 decides which key is used, even when it holds nothing.
    nd_none.set("ND_m3", Value());
    ValueMap unequal = profile_output({{100, 1e17}});
    unequal.set("NA_m3", std::vector<double>(99, 0.0));
    ValueMap unreadable = profile_output({{10, 1e17}});
    unreadable.set("ND_m3", "lots");
    ValueMap with_oxide = profile_output({{5, 0.0}, {20, -1e17}, {20, 1e19}});
    // One insulating node out of 45 is enough to rule out a junction, although the layers below it
    // change from p to n and would otherwise be measured as one.
    with_oxide.set("is_insulator", [] {
        std::vector<double> ins(45, 0.0);
        ins[0] = 1.0;
        return ins;
    }());
    ValueMap mask_of_other_length = profile_output({{20, -1e17}, {20, 1e17}});
    // Three entries cannot describe 40 nodes. The mask is dropped as a whole, so its ones do not
    // turn the stack into an insulating barrier.
    mask_of_other_length.set("is_insulator", std::vector<double>(3, 1.0));

    // The second line of a measured junction's note, before its last sentence.
    const auto cutoffs = [](const std::string& ratio) {
        // The ratio is passed as the text expected in the note, which is rounded: 1e19 over 1e16
        // reads 1e+03. The lower cutoff belongs to the two-sided model and the upper one to the
        // one-sided model, so 1.1 is two-sided, 9.9 still two-sided and 10 one-sided.
        return "\n(ratio " + ratio + "; symmetric below 1.1:1, one-sided from 10:1).";
    };
    const std::string symmetric = " Using symmetric pn factor.";
    const std::string two_sided = " Using the effective doping N_A·N_D/(N_A+N_D).";
    const std::string one_sided = " Using one-sided depletion factor.";
    const std::string sides_1e17 =
        "Junction model: top-side doping ≈ 1.000e+17 cm⁻³, rear-side doping ≈ 1.000e+17 cm⁻³";

    // Rows with several undoped runs fix which one is taken as the junction. With two runs of 5
    // nodes the upper one wins and compares 1e17 with 1e17; lengthening the lower one to 6 moves
    // the junction there, giving 1e17 against 1e18, a ratio of 10 and an n-type top side. Flanks
    // of equal sign make no junction. A region of 1e13 counts as undoped, one of exactly 1e14 as
    // doped.
    const struct {
        const char* name;
        // No value is handed on as a null pointer, which differs from an empty map, though both
        // must lead to the same note.
        std::optional<ValueMap> out0;
        const char* mode;
        std::string note;
        // Also true where symmetry is merely assumed because the profile could not be used; false
        // only where the profile was read and no junction was found or an insulator is present.
        bool pn_junction;
        // Stays 0 unless both sides were measured, so an assumed junction can be told from a
        // measured one.
        int top_sign;
    } cases[] = {
        {"no output", std::nullopt, "symmetric",
         "Junction model: symmetric pn assumed (profile unavailable).", true, 0},
        {"empty output", ValueMap{}, "symmetric",
         "Junction model: symmetric pn assumed (profile unavailable).", true, 0},
        {"alternative keys", alt_keys, "symmetric", sides_1e17 + cutoffs("1") + symmetric, true,
         -1},
        {"ND_m3 present with no value", nd_none, "symmetric",
         "Junction model: symmetric pn assumed (doping profile unavailable).", true, 0},
        {"unreadable", unreadable, "symmetric",
         "Junction model: symmetric pn assumed (doping profile unreadable).", true, 0},
        {"100 and 99 nodes", unequal, "symmetric",
         "Junction model: symmetric pn assumed (doping profile incomplete).", true, 0},
        {"two nodes", profile_output({{1, -1e17}, {1, 1e17}}), "symmetric",
         "Junction model: symmetric pn assumed (doping profile incomplete).", true, 0},
        {"insulator node", with_oxide, "one_sided",
         "Junction model: insulating barrier detected; using one-sided depletion factor.", false,
         0},
        {"insulator mask of another length is ignored", mask_of_other_length, "symmetric",
         sides_1e17 + cutoffs("1") + symmetric, true, -1},
        {"abrupt p+n through the sign change", profile_output({{30, -1e19}, {30, 1e16}}),
         "one_sided",
         "Junction model: top-side doping ≈ 1.000e+19 cm⁻³, rear-side doping ≈ 1.000e+16 cm⁻³" +
             cutoffs("1e+03") + one_sided,
         true, -1},
        {"n on p", profile_output({{30, 1e17}, {30, -1e17}}), "symmetric",
         sides_1e17 + cutoffs("1") + symmetric, true, 1},
        {"ratio 1.05", profile_output({{30, 1.05e17}, {30, -1e17}}), "symmetric",
         "Junction model: top-side doping ≈ 1.050e+17 cm⁻³, rear-side doping ≈ 1.000e+17 cm⁻³" +
             cutoffs("1.05") + symmetric,
         true, 1},
        {"ratio exactly 1.1", profile_output({{30, -1.1e17}, {30, 1e17}}), "two_sided",
         "Junction model: top-side doping ≈ 1.100e+17 cm⁻³, rear-side doping ≈ 1.000e+17 cm⁻³" +
             cutoffs("1.1") + two_sided,
         true, -1},
        {"p 1e17 on n 4e16", profile_output({{30, -1e17}, {30, 4e16}}), "two_sided",
         "Junction model: top-side doping ≈ 1.000e+17 cm⁻³, rear-side doping ≈ 4.000e+16 cm⁻³" +
             cutoffs("2.5") + two_sided,
         true, -1},
        {"ratio 9.9", profile_output({{30, 1e16}, {30, -9.9e16}}), "two_sided",
         "Junction model: top-side doping ≈ 1.000e+16 cm⁻³, rear-side doping ≈ 9.900e+16 cm⁻³" +
             cutoffs("9.9") + two_sided,
         true, 1},
        {"ratio exactly 10", profile_output({{30, -1e17}, {30, 1e16}}), "one_sided",
         "Junction model: top-side doping ≈ 1.000e+17 cm⁻³, rear-side doping ≈ 1.000e+16 cm⁻³" +
             cutoffs("10") + one_sided,
         true, -1},
        {"p-i-n measured from the flanks of the intrinsic run",
         profile_output({{20, -2e17}, {40, 1e13}, {20, 1e17}}), "two_sided",
         "Junction model: top-side doping ≈ 2.000e+17 cm⁻³, rear-side doping ≈ 1.000e+17 cm⁻³" +
             cutoffs("2") + two_sided,
         true, -1},
        {"equal runs: the one nearer the surface",
         profile_output({{10, -1e17}, {5, 0.0}, {10, 1e17}, {5, 0.0}, {10, -1e18}}), "symmetric",
         sides_1e17 + cutoffs("1") + symmetric, true, -1},
        {"a longer run further down wins",
         profile_output({{10, -1e17}, {5, 0.0}, {10, 1e17}, {6, 0.0}, {10, -1e18}}), "one_sided",
         "Junction model: top-side doping ≈ 1.000e+17 cm⁻³, rear-side doping ≈ 1.000e+18 cm⁻³" +
             cutoffs("10") + one_sided,
         true, 1},
        {"n/i/n+ has no junction", profile_output({{20, 1e17}, {20, 0.0}, {20, 1e18}}), "one_sided",
         one_sided_found, false, 0},
        {"n/n+ has no junction", profile_output({{20, 1e16}, {20, 1e18}}), "one_sided",
         one_sided_found, false, 0},
        {"undoped stack", profile_output({{50, 0.0}}), "one_sided", one_sided_found, false, 0},
        {"exactly 1e14 is doped, not low", profile_output({{20, -1e17}, {20, 1e14}}), "one_sided",
         "Junction model: top-side doping ≈ 1.000e+17 cm⁻³, rear-side doping ≈ 1.000e+14 cm⁻³" +
             cutoffs("1e+03") + one_sided,
         true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const JunctionModel model = _infer_ideal_ohmic_analysis_mode(c.out0 ? &*c.out0 : nullptr);
        EXPECT_EQ(model.mode, c.mode);
        EXPECT_EQ(model.note, c.note);
        EXPECT_EQ(model.pn_junction, c.pn_junction);
        EXPECT_EQ(model.top_sign, c.top_sign);
    }
}

// The sign comes from the first doped semiconductor node region below the surface, not from the
// junction, so n on p gives 1. Layers below the doping limit, such as 1e12, and insulating nodes
// are passed over; 0 means that nothing doped was found or there was no output.
TEST(CVJunctionModel, TypeOfTheTopSemiconductor) {
    ValueMap mos = profile_output({{5, 0.0}, {20, -1e17}});
    std::vector<double> ins(25, 0.0);
    for (std::size_t i = 0; i < 5; ++i) ins[i] = 1.0;
    mos.set("is_insulator", ins);
    // Donors of 1e18 inside the insulator would give 1 if the mask were not consulted. The
    // expected -1 shows that the p-type layer beneath it decides.
    ValueMap oxide_doped = profile_output({{5, 1e18}, {20, -1e17}});
    oxide_doped.set("is_insulator", ins);
    const struct {
        const char* name;
        std::optional<ValueMap> out0;
        int sign;
    } cases[] = {
        {"no output", std::nullopt, 0},
        {"n-type", profile_output({{20, 1e17}}), 1},
        {"p-type", profile_output({{20, -1e17}}), -1},
        {"n on p: the top layer", profile_output({{20, 1e17}, {20, -1e17}}), 1},
        {"an undoped top layer is passed over", profile_output({{5, 1e12}, {20, -1e16}}), -1},
        {"below an insulator", mos, -1},
        {"doping in an insulator does not count", oxide_doped, -1},
        {"undoped throughout", profile_output({{20, 0.0}}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(top_semiconductor_sign(c.out0 ? &*c.out0 : nullptr), c.sign);
    }
}

}  // namespace
}  // namespace laminode::cv_results
