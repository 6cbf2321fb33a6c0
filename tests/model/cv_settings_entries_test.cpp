/*
 * Checks both directions between the stored CV settings and the texts of the dialog:
 * cv_settings_entries turns a settings map into texts, and cv_settings_from_entries reads texts
 * back over a base map or throws ValueError for the first bad one. Most reading tests start from
 * valid_entries() and change a few fields, so the outcome belongs to that change. The round trip
 * joins both directions through CVSettings. The last two tests cover which fields are enabled and
 * which explanation is shown for a contact type and curve kind.
 */
#include "model/cv_settings_entries.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "model/simulation_input.h"

namespace laminode {
namespace {

// Entries that read without a problem, edited by each case.
CVSettingsEntries valid_entries() {
    // A start of 0 and a stop of -1 make this a downward sweep, so the positive step 0.05 reads
    // back as -0.05 unless a case changes the direction.
    return {.v_start = "0",
            .v_stop = "-1",
            .v_step = "0.05",
            .contact_type = "schottky_ohmic",
            .mos_curve_kind = "high_frequency",
            .flatband_auto_barrier = false,
            .schottky_barrier_height_eV = "0.75",
            .max_consecutive_failures = "4",
            .max_sweep_seconds = "60"};
}

using Edit = std::function<void(CVSettingsEntries&)>;

// Gives the refusal text, or a marker that equals no expected message, so a wrongly accepted entry
// shows up as a plain text mismatch. Exceptions other than ValueError pass through and fail the
// test.
std::string error_of(const CVSettingsEntries& e) {
    try {
        cv_settings_from_entries({}, e);
    } catch (const ValueError& error) {
        return error.what();
    }
    return "(accepted)";
}

TEST(CVSettingsEntries, OpeningTexts) {
    ValueMap odd = CVSettings{}.to_dict();
    // Unknown keys in the stored map must open the dialog on the default choice, while the
    // unreadable step "steep" is shown as it stands, so the user sees it and the reading step can
    // refuse it.
    odd.set("contact_type", "no_such_type");
    odd.set("v_step", "steep");
    odd.set("v_start", 1e-05);
    // An integer 1 instead of a bool must still tick the box.
    odd.set("flatband_auto_barrier", 1);
    // This map leaves out v_stop and holds a none value for the failure count. Both cases take the
    // dialog's own values, -2.0 and 3. The -2.0 also tells them apart from the record's defaults,
    // where v_stop is -1.0.
    ValueMap mos{{"contact_type", "hf_mos_mis"},
                 {"mos_curve_kind", "quasi_static"},
                 {"max_consecutive_failures", Value()}};
    odd.set("mos_curve_kind", "hf");
    const struct {
        const char* name;
        ValueMap defaults;
        CVSettingsEntries shown;
    } cases[] = {
        {"nothing given: the dialog's own values",
         {},
         {"0.0", "-2.0", "0.02", "schottky_ohmic", "high_frequency", false, "0.8", "3", "180.0"}},
        {"the record's defaults",
         CVSettings{}.to_dict(),
         {"0.0", "-1.0", "0.02", "schottky_ohmic", "high_frequency", false, "0.8", "3", "180.0"}},
        {"an unknown contact type and curve kind, a step that is no number",
         odd,
         {"1e-05", "-1.0", "steep", "schottky_ohmic", "high_frequency", true, "0.8", "3", "180.0"}},
        {"another contact type and curve kind, a none value",
         mos,
         {"0.0", "-2.0", "0.02", "hf_mos_mis", "quasi_static", false, "0.8", "3", "180.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cv_settings_entries(c.defaults), c.shown);
    }
    CVSettings positive;
    positive.v_step = 0.1;
    // Zero is a real setting here and must be shown as "0". Treating it as absent would show 3.
    positive.max_consecutive_failures = 0;
    EXPECT_EQ(cv_settings_entries(positive.to_dict()).v_step, "0.1");
    EXPECT_EQ(cv_settings_entries(positive.to_dict()).max_consecutive_failures, "0");
}

TEST(CVSettingsEntries, RefusesTheFirstBadEntry) {
    // The limits lie close to accepted values. 1e-400 underflows to zero and gets the non-zero
    // message, while 1e400 overflows and is refused as no number. -9e-7 is judged by its size,
    // 0.9e-6, against the smallest step of 1e-06. The count 9223372036854775808 is 2^63, one more
    // than a signed 64-bit integer holds.
    const struct {
        const char* name;
        Edit edit;
        const char* message;
    } cases[] = {
        {"empty start", [](auto& e) { e.v_start = ""; }, "V start not entered."},
        {"start of blanks", [](auto& e) { e.v_start = "   "; }, "V start not entered."},
        {"decimal comma", [](auto& e) { e.v_start = "1,5"; },
         "V start must be a number (got '1,5')."},
        {"start and step bad: the start is named",
         [](auto& e) {
             // With two bad entries, the message names the start, which fixes the order of the
             // checks: start comes before step.
             e.v_start = "x";
             e.v_step = "y";
         },
         "V start must be a number (got 'x')."},
        {"empty stop", [](auto& e) { e.v_stop = ""; }, "V stop not entered."},
        {"empty step", [](auto& e) { e.v_step = ""; }, "V step not entered."},
        {"zero step", [](auto& e) { e.v_step = "0"; }, "V step must be non-zero."},
        {"negative zero step", [](auto& e) { e.v_step = "-0"; }, "V step must be non-zero."},
        {"step 0.0", [](auto& e) { e.v_step = "0.0"; }, "V step must be non-zero."},
        {"step below the smallest double", [](auto& e) { e.v_step = "1e-400"; },
         "V step must be non-zero."},
        {"step below what the solver resolves", [](auto& e) { e.v_step = "-9e-7"; },
         "V step must be at least 1e-06 V; a smaller step is below what the solver resolves."},
        {"barrier word", [](auto& e) { e.schottky_barrier_height_eV = "high"; },
         "Schottky barrier Phi_Bn must be a number (got 'high')."},
        {"failures word", [](auto& e) { e.max_consecutive_failures = "three"; },
         "Stop after failed points must be a number (got 'three')."},
        {"time word", [](auto& e) { e.max_sweep_seconds = "1 min"; },
         "Max sweep time must be a number (got '1 min')."},
        {"message shows the trimmed text", [](auto& e) { e.v_stop = "  -1 V  "; },
         "V stop must be a number (got '-1 V')."},
        // Non-finite numbers would reach the bias list or the guards as no usable number.
        {"start nan", [](auto& e) { e.v_start = "nan"; }, "V start must be a number (got 'nan')."},
        {"stop inf", [](auto& e) { e.v_stop = "-inf"; }, "V stop must be a number (got '-inf')."},
        {"step infinity", [](auto& e) { e.v_step = "Infinity"; },
         "V step must be a number (got 'Infinity')."},
        {"step out of range", [](auto& e) { e.v_step = "1e400"; },
         "V step must be a number (got '1e400')."},
        {"barrier NaN", [](auto& e) { e.schottky_barrier_height_eV = "NaN"; },
         "Schottky barrier Phi_Bn must be a number (got 'NaN')."},
        {"failures inf", [](auto& e) { e.max_consecutive_failures = "inf"; },
         "Stop after failed points must be a number (got 'inf')."},
        {"failures beyond an integer", [](auto& e) { e.max_consecutive_failures = "1e19"; },
         "Stop after failed points must be a whole number (got '1e19')."},
        {"failures one past the largest count",
         [](auto& e) { e.max_consecutive_failures = " 9223372036854775808 "; },
         "Stop after failed points must be a whole number (got '9223372036854775808')."},
        {"time out of range", [](auto& e) { e.max_sweep_seconds = "2e308"; },
         "Max sweep time must be a number (got '2e308')."},
        {"time nan", [](auto& e) { e.max_sweep_seconds = "nan"; },
         "Max sweep time must be a number (got 'nan')."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one case's edit from reaching the next.
        CVSettingsEntries e = valid_entries();
        c.edit(e);
        EXPECT_EQ(error_of(e), c.message);
    }
}

TEST(CVSettingsEntries, ReadsNumbersSignsAndGuards) {
    // The expected numbers are compared exactly. The step takes its size from the entry and its
    // sign from the direction of the sweep: 0 to -1 with 0.05 gives -0.05, and -1 to 0 with -0.05
    // gives 0.05.
    const struct {
        const char* name;
        Edit edit;
        double v_step, barrier_eV;
        std::int64_t failures;
        double seconds;
    } cases[] = {
        {"reverse sweep", [](auto&) {}, -0.05, 0.75, 4, 60.0},
        {"the sign follows start and stop, not the entry",
         [](auto& e) {
             e.v_start = "-1";
             e.v_stop = "0";
             e.v_step = "-0.05";
         },
         0.05, 0.75, 4, 60.0},
        {"equal start and stop step up",
         [](auto& e) {
             // Equal ends give no direction, so the step comes out positive: -0.1 becomes 0.1.
             e.v_start = "0.5";
             e.v_stop = "0.5";
             e.v_step = "-0.1";
         },
         0.1, 0.75, 4, 60.0},
        {"empty guards and barrier take their defaults",
         [](auto& e) {
             // Empty or blank text is allowed for these three fields and gives 0.8, 3 and 180.0,
             // the values the dialog opens with when nothing is stored. An empty start, stop or
             // step is refused instead.
             e.schottky_barrier_height_eV = "";
             e.max_consecutive_failures = " ";
             e.max_sweep_seconds = "";
         },
         -0.05, 0.8, 3, 180.0},
        {"fractional failures truncate", [](auto& e) { e.max_consecutive_failures = "2.9"; }, -0.05,
         0.75, 2, 60.0},
        {"negative guards become 0",
         [](auto& e) {
             // The count -0.5 and the time -5 are both accepted and end at 0, not refused as out
             // of range. The next case does the same with -1e30, which no 64-bit integer can hold,
             // so a negative count must not meet the whole-number refusal that 1e19 gets.
             e.max_consecutive_failures = "-0.5";
             e.max_sweep_seconds = "-5";
         },
         -0.05, 0.75, 0, 0.0},
        {"very negative failures become 0 too",
         [](auto& e) { e.max_consecutive_failures = "-1e30"; }, -0.05, 0.75, 0, 60.0},
        {"float() spellings with blanks",
         [](auto& e) {
             // Number texts follow Python's float(): blanks around the number, a capital E, a
             // leading plus, no digit before the point and an underscore between digits are all
             // accepted, so "1_0" is 10.
             e.v_step = " 5E-2 ";
             e.schottky_barrier_height_eV = "+.8";
             e.max_consecutive_failures = "1_0";
         },
         -0.05, 0.8, 10, 60.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVSettingsEntries e = valid_entries();
        c.edit(e);
        // The base map is empty, so the values checked below come from the entries alone.
        const ValueMap out = cv_settings_from_entries({}, e);
        EXPECT_EQ(out.get_double("v_step"), c.v_step);
        EXPECT_EQ(out.get_double("schottky_barrier_height_eV"), c.barrier_eV);
        EXPECT_EQ(out.get_int("max_consecutive_failures"), c.failures);
        EXPECT_EQ(out.get_double("max_sweep_seconds"), c.seconds);
    }
}

TEST(CVSettingsEntries, ElevenKeysOverThePassedMap) {
    CVSettingsEntries e = valid_entries();
    e.v_start = " 1.5 ";
    e.contact_type = "ideal_ohmic_ohmic";
    e.mos_curve_kind = "deep_depletion";
    e.flatband_auto_barrier = true;
    // Comparing the whole map also catches a key too many or too few. The sweep runs from 1.5 down
    // to -1, so the step is stored as -0.05.
    EXPECT_EQ(cv_settings_from_entries({}, e), (ValueMap{{"v_start", 1.5},
                                                         {"v_stop", -1.0},
                                                         {"v_step", -0.05},
                                                         {"cv_high_frequency", true},
                                                         {"contact_type", "ideal_ohmic_ohmic"},
                                                         {"mos_curve_kind", "deep_depletion"},
                                                         {"schottky_side", "top"},
                                                         {"schottky_barrier_height_eV", 0.75},
                                                         {"flatband_auto_barrier", true},
                                                         {"max_consecutive_failures", 4},
                                                         {"max_sweep_seconds", 60.0}}));

    // Keys the dialog does not show come back as given; the two fixed ones are set.
    const ValueMap work{{"cap_method", "finite_difference"},
                        {"accumulation_guard", false},
                        {"cv_high_frequency", false},
                        {"schottky_side", "bottom"},
                        {"x_ref_nm", Value()}};
    const ValueMap out = cv_settings_from_entries(work, valid_entries());
    // Eleven keys are written by the dialog, and three more come from the passed map: cap_method,
    // accumulation_guard and x_ref_nm. The other two passed keys, cv_high_frequency and
    // schottky_side, are already among the eleven.
    EXPECT_EQ(out.size(), 14u);
    EXPECT_EQ(out.get_string("cap_method"), "finite_difference");
    EXPECT_FALSE(out.get_bool("accumulation_guard"));
    // A none value must stay in the map as none, not be dropped or replaced.
    EXPECT_TRUE(out.at("x_ref_nm").is_none());
    // The passed map holds false and "bottom" for these two keys, so the checks show that the
    // fixed values overwrite what was given.
    EXPECT_TRUE(out.get_bool("cv_high_frequency"));
    EXPECT_EQ(out.get_string("schottky_side"), "top");
}

TEST(CVSettingsEntries, RememberedSettingsSurviveAnUnchangedRun) {
    // What the run control stores, shown and accepted as it stands, reads back the same.
    CVSettings remembered;
    // The sweep runs upwards and the step is positive. A step against the direction would come
    // back with its sign turned and the records would differ.
    remembered.v_start = -0.5;
    remembered.v_stop = 1.25;
    remembered.v_step = 0.025;
    remembered.contact_type = "hf_mos_mis";
    remembered.mos_curve_kind = "deep_depletion";
    remembered.schottky_barrier_height_eV = 0.7;
    remembered.flatband_auto_barrier = true;
    // Both guards are zero on purpose: if either direction took zero for a missing value, they
    // would come back as 3 and 180.
    remembered.max_consecutive_failures = 0;
    remembered.max_sweep_seconds = 0.0;
    // The dialog has no entry for this field or for ns_jump_factor. They survive only because the
    // same map is also passed as the base that the entries are written over.
    remembered.cap_method = "finite_difference";
    remembered.ns_jump_factor = 12.0;
    const ValueMap defaults = remembered.to_dict();
    // The defaults are used twice, once to make the shown texts and once as the base map for
    // reading them.
    const ValueMap accepted = cv_settings_from_entries(defaults, cv_settings_entries(defaults));
    EXPECT_EQ(CVSettings::from_dict(accepted), remembered);
}

TEST(CVSettingsEntries, EnablingRule) {
    const struct {
        const char* contact_type;
        bool ticked;
        // In the cases below, the tick matters only for schottky_ohmic, where it turns the first
        // flag off. The second flag is on for that contact alone, the third for hf_mos_mis alone,
        // and the ideal ohmic pair has all three off.
        CVSettingsEnabled enabled;
    } cases[] = {
        {"schottky_ohmic", false, {true, true, false}},
        {"schottky_ohmic", true, {false, true, false}},
        {"ideal_ohmic_ohmic", false, {false, false, false}},
        {"ideal_ohmic_ohmic", true, {false, false, false}},
        // The gate's barrier places its Fermi level; the flat-band estimate is a Schottky one.
        {"hf_mos_mis", false, {true, false, true}},
        {"hf_mos_mis", true, {true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.contact_type) + (c.ticked ? " ticked" : ""));
        EXPECT_EQ(cv_settings_enabled(c.contact_type, c.ticked), c.enabled);
    }
}

TEST(CVSettingsEntries, WhatTheDialogSaysOfTheMinorityCarriers) {
    // For contacts other than hf_mos_mis the curve kind plays no part: a quasi_static or empty
    // kind still gives the frozen-minority text.
    EXPECT_EQ(cv_settings_about("schottky_ohmic", "quasi_static"), FROZEN_MINORITY_ABOUT);
    EXPECT_EQ(cv_settings_about("ideal_ohmic_ohmic", ""), FROZEN_MINORITY_ABOUT);
    for (const MosCurveRow& row : MOS_CURVES) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_EQ(cv_settings_about("hf_mos_mis", row.key), row.about);
    }
    // An unknown kind gets the text of the first row, the same row that serves as the default when
    // the kind is read from empty text.
    EXPECT_EQ(cv_settings_about("hf_mos_mis", "no_such_kind"), MOS_CURVES[0].about);
}

}  // namespace
}  // namespace laminode
