/*
 * Checks the strings shown around a parameter sweep: the flag hint, the progress label, the
 * closing status and the stem of a file name. They are compared character by character, double
 * blanks included. The example command is also sent through parse_sweep_command and make_values,
 * and one resulting value goes into a progress label, so a change in the command grammar can break
 * a test here.
 */
#include "analyses/sweep_window_text.h"

#include <gtest/gtest.h>

#include <string>

#include "analyses/sweep_command.h"

namespace laminode {
namespace {

TEST(SweepHintText, ListsTheFlagsWithTheExtensionSwitchOnlyWhenAsked) {
    const std::string off = sweep_hint_text(false);
    EXPECT_EQ(off,
              "Flags:  --param thickness|doping|x|temperature  --start X  --stop Y  [--layer N]  "
              "[--num K]  [--log]  [--dx nm]  (temperature sweeps the whole structure; add "
              "--layer for a per-layer report. Doping follows the layer's own type.)");
    const std::string on = sweep_hint_text(true);
    // The longer text is derived from the shorter one by inserting before its first round bracket,
    // so a bracket added earlier in the hint would move the expected place. The copy is needed
    // because insert changes the string it is called on.
    EXPECT_EQ(on, std::string(off).insert(off.find('('), "[--decompose]  "));
}

TEST(SweepExampleCommand, ParsesToTheTemperatureSweepItNames) {
    const ValueMap settings = parse_sweep_command(SWEEP_EXAMPLE_COMMAND);
    EXPECT_EQ(settings.get_int("layer"), 0);
    EXPECT_EQ(settings.get_string("param"), "temperature");
    const std::vector<double> values = make_values(
        settings.get_double("start"), settings.get_double("stop"), settings.get_int("num"), false);
    // Stops the test if the count is wrong, since values[2] is read next. The label counts from
    // one, so index 2 is point 3, and 77 to 400 in 12 points gives 77 + 2 * 323 / 11 = 135.727.
    ASSERT_EQ(values.size(), 12u);
    EXPECT_EQ(sweep_progress_label(2, values.size(), "temperature", values[2]),
              "Point 3 of 12:  temperature = 135.727");
}

// Trailing zeros are dropped, large and small values switch to an exponent, and negative zero
// keeps its sign. The seventh digit is rounded away: 123456789 becomes 1.23457e+08.
TEST(SweepProgressLabel, WritesTheValueWithSixSignificantDigits) {
    const struct {
        std::size_t i, total;
        const char* param;
        double value;
        const char* label;
    } cases[] = {
        {0, 12, "temperature", 300.0, "Point 1 of 12:  temperature = 300"},
        {4, 5, "doping", 1e17, "Point 5 of 5:  doping = 1e+17"},
        {9, 10, "thickness", 1.234e-5, "Point 10 of 10:  thickness = 1.234e-05"},
        {0, 2, "x", 12.5, "Point 1 of 2:  x = 12.5"},
        {1, 3, "doping", 123456789.0, "Point 2 of 3:  doping = 1.23457e+08"},
        {0, 2, "temperature", -0.0, "Point 1 of 2:  temperature = -0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(sweep_progress_label(c.i, c.total, c.param, c.value), c.label);
    }
}

// A missing key, a none value and an empty string all count as no warning, so a result need not
// carry the key.
TEST(SweepDoneStatus, AddsTheWarningOnlyWhenThereIsOne) {
    const struct {
        const char* name;
        ValueMap result;
        const char* status;
    } cases[] = {
        {"no warning key", ValueMap{{"rows", MapList{}}}, "Done."},
        {"warning none", ValueMap{{"warning", Value()}}, "Done."},
        {"empty warning", ValueMap{{"warning", ""}}, "Done."},
        {"a warning", ValueMap{{"warning", "only the surface value is swept."}},
         "Done.  Note: only the surface value is swept."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sweep_done_status(c.result), c.status);
    }
}

// A null result and one without the two keys both give the bare stem. The layer index is written
// as stored, counting from zero, and a temperature result gets its L0 like the others.
TEST(SweepFileStem, NamesLayerAndKnobOfAResult) {
    EXPECT_EQ(sweep_file_stem(nullptr), "qe_sweep");
    const ValueMap empty;
    EXPECT_EQ(sweep_file_stem(&empty), "qe_sweep");
    const ValueMap temperature{{"layer_index", 0}, {"param", "temperature"}};
    EXPECT_EQ(sweep_file_stem(&temperature), "qe_sweep_L0_temperature");
    const ValueMap thickness{{"layer_index", 2}, {"param", "thickness"}};
    EXPECT_EQ(sweep_file_stem(&thickness), "qe_sweep_L2_thickness");
}

}  // namespace
}  // namespace laminode
