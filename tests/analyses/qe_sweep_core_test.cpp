/*
 * Follows a parameter sweep from the name of a knob to the text shown or saved. A knob is resolved
 * to a field and label, sweep_from_sim puts the values into copies of a base structure and solves
 * them, and the resulting map of rows feeds the table and CSV writers. The formatting tests use a
 * small result built by hand. The engine tests swap in FakeSolve, which records its inputs, so
 * they can check what would be solved; the last group runs real solves and compares trends and
 * thread counts.
 */
#include "analyses/qe_sweep_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "analyses/sweep_command.h"
#include "analyses/sweep_fixtures.h"
#include "common/arrays.h"
#include "common/errors.h"
#include "common/file_limit.h"
#include "common/test_dirs.h"
#include "common/test_helpers.h"

namespace laminode {
namespace {

// Fixes the expected exception type to SweepError, so the refusal tests have to list just the
// message text.
std::string sweep_error_text(const std::function<void()>& call) {
    return testing::error_message<SweepError>(call);
}

// ---------------------------------------------------------------- knobs

TEST(ResolveAttr, MapsEachKnobToItsFieldAndLabel) {
    struct Case {
        const char* name;
        LayerInput layer;
        const char* param;
        const char* attr;
        const char* label;
    };
    // Temperature lives in the options, not in a layer, hence the prefix on its field name. Doping
    // has no fixed field: it resolves to whichever of Na or Nd the layer has set.
    const Case cases[] = {
        {"temperature ignores the layer", LayerInput("GaAs", 10), "temperature",
         "options.temperature_K", "temperature (K)"},
        {"thickness", LayerInput("GaAs", 10), "thickness", "thickness_nm", "thickness (nm)"},
        {"x on a ternary", LayerInput("AlGaAs", 10, {.alloy_fraction = 0.3}), "x", "alloy_fraction",
         "Al fraction (x, %)"},
        {"p-type doping", LayerInput("GaAs", 10, {.Na_cm3 = 1e17}), "doping", "Na_cm3",
         "Na (cm^-3, surface-side)"},
        {"n-type doping", LayerInput("GaAs", 10, {.Nd_cm3 = 1e17}), "doping", "Nd_cm3",
         "Nd (cm^-3, surface-side)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [attr, label] = resolve_attr(c.layer, c.param);
        EXPECT_EQ(attr, c.attr);
        EXPECT_EQ(label, c.label);
    }
}

TEST(ResolveAttr, RefusesKnobsTheLayerCannotTake) {
    const std::string doping_tail =
        "; a doping sweep follows the layer's own type, so set a single dopant (Na or Nd) on it "
        "in the structure table first.";
    struct Case {
        LayerInput layer;
        const char* param;
        std::string error;
    };
    // A doping sweep needs exactly one positive dopant. Both set is refused as compensated, and a
    // negative Nd counts as undoped just like none. Knob names are case-sensitive, so "Thickness"
    // is unknown.
    const Case cases[] = {
        {LayerInput("GaAs", 10), "x",
         "layer 'GaAs' has no alloy fraction to sweep (it is a binary, not a ternary alloy)."},
        {LayerInput("GaAs", 10, {.Na_cm3 = 1e17, .Nd_cm3 = 1e16}), "doping",
         "layer 'GaAs' is compensated (both Na and Nd set)" + doping_tail},
        {LayerInput("Si", 10), "doping", "layer 'Si' is undoped" + doping_tail},
        {LayerInput("Si", 10, {.Nd_cm3 = -1e16}), "doping", "layer 'Si' is undoped" + doping_tail},
        {LayerInput("Si", 10), "foo", "unknown param 'foo'"},
        {LayerInput("Si", 10), "Thickness", "unknown param 'Thickness'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(sweep_error_text([&] { resolve_attr(c.layer, c.param); }), c.error);
    }
}

TEST(CompositionLabel, TakesTheLeadingElementSymbol) {
    // The symbol is a capital with the lowercase letter after it, if there is one: "AlGaAs" gives
    // Al and "B" gives B. A name starting with a lowercase letter or a digit, or an empty one,
    // falls back to the general label.
    const std::pair<const char*, const char*> cases[] = {
        {"AlGaAs", "Al fraction (x, %)"}, {"InGaN", "In fraction (x, %)"},
        {"B", "B fraction (x, %)"},       {"algaas", "mole fraction x (%)"},
        {"", "mole fraction x (%)"},      {"1AlGaAs", "mole fraction x (%)"},
    };
    for (const auto& [material, label] : cases) {
        SCOPED_TRACE(material);
        EXPECT_EQ(composition_label(material), label);
    }
}

TEST(GradedWarning, NamesBothEndsOfAGradedSweptField) {
    const std::string tail =
        "); only the surface value is being swept, the substrate value is held fixed.";
    struct Case {
        const char* name;
        LayerInput layer;
        const char* attr;
        std::optional<std::string> warning;
    };
    // The warning depends on the end value of the swept field being set, not on the two ends
    // differing. Composition is stored as a fraction but reported in percent, so 0.3 and 0.1 read
    // 30 and 10. Grading on some other field gives no warning.
    const Case cases[] = {
        {"graded acceptors", LayerInput("GaAs", 10, {.Na_cm3 = 1e17, .Na_cm3_end = 1e18}), "Na_cm3",
         "layer is graded on this field (surface 1e+17, substrate 1e+18" + tail},
        {"composition in percent",
         LayerInput("AlGaAs", 10, {.alloy_fraction = 0.3, .alloy_fraction_end = 0.1}),
         "alloy_fraction", "layer is graded on this field (surface 30, substrate 10" + tail},
        {"equal ends still warn", LayerInput("GaAs", 10, {.Nd_cm3 = 1e-5, .Nd_cm3_end = 1e-5}),
         "Nd_cm3", "layer is graded on this field (surface 1e-05, substrate 1e-05" + tail},
        {"uniform field", LayerInput("GaAs", 10, {.Nd_cm3 = 1e17}), "Nd_cm3", std::nullopt},
        {"grading of another field", LayerInput("GaAs", 10, {.Na_cm3 = 1, .Nd_cm3_end = 2}),
         "Na_cm3", std::nullopt},
        {"thickness has no end value", LayerInput("GaAs", 10, {.Na_cm3_end = 2}), "thickness_nm",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graded_warning(c.layer, c.attr), c.warning);
    }
}

// ---------------------------------------------------------------- table and CSV

ValueMap table_example() {
    // The second row has no nsheet_cm2 and an infinite resistance, so both writers must show a
    // missing figure as nan and infinity as inf. The table heading comes from the label, while the
    // CSV heading uses the attr.
    return ValueMap{
        {"layer_index", 1},
        {"layer_material", "GaAs"},
        {"param", "thickness"},
        {"attr", "thickness_nm"},
        {"label", "thickness (nm)"},
        {"warning", Value()},
        {"rows",
         MapList{ValueMap{{"value", 10.0}, {"Rsheet_ohm_sq", 1234.5678}, {"nsheet_cm2", 1.2e16}},
                 ValueMap{{"value", 20.0}, {"Rsheet_ohm_sq", kInf}}}}};
}

TEST(FomColumns, KeepsFirstSeenOrderAcrossRows) {
    ValueMap result = table_example();
    // The swept value is not a figure of merit and is left out. Key b occurs in both rows but is
    // listed once, at the place where it was first met.
    result.set("rows", MapList{ValueMap{{"value", 1.0}, {"a", 1.0}, {"b", 2.0}},
                               ValueMap{{"value", 2.0}, {"b", 3.0}, {"c", 4.0}}});
    EXPECT_EQ(fom_columns(result), (StringList{"a", "b", "c"}));
    result.set("rows", MapList{});
    EXPECT_TRUE(fom_columns(result).empty());
    // Even a result without any keys has a default figure, so callers need no rows to ask for one.
    EXPECT_EQ(default_fom(ValueMap{}), "Rsheet_ohm_sq");
}

TEST(FormatTable, LaysOutHeadingsAndRightAlignedColumns) {
    // The value column is 22 characters wide and the others 15, joined by three-character
    // separators, so the rule is 22 + 3 + 15 + 3 + 15 = 58 dashes. Numbers carry six significant
    // digits, which turns 1234.5678 into 1234.57. The text ends without a line break.
    EXPECT_EQ(format_table(table_example()),
              "Layer  : 1 (GaAs)\n"
              "Sweep  : thickness (nm)\n"
              "\n"
              "        thickness (nm) |   Rsheet_ohm_sq |      nsheet_cm2\n"
              "----------------------------------------------------------\n"
              "                    10 |         1234.57 |         1.2e+16\n"
              "                    20 |             inf |             nan");
}

TEST(FormatTable, DeviceNoteEmptyRowsAndLongKeys) {
    ValueMap result = table_example();
    result.set("warning", "graded");
    // Without rows there are no figure columns to discover, so just the swept value's heading and
    // its 22 dashes remain.
    result.set("rows", MapList{});
    EXPECT_EQ(format_table(result, "HEMT"),
              "Device : HEMT\n"
              "Layer  : 1 (GaAs)\n"
              "Sweep  : thickness (nm)\n"
              "Note   : graded\n"
              "\n"
              "        thickness (nm)\n"
              "----------------------");

    // An empty warning prints no Note line, the same as a warning that holds no value.
    result.set("warning", "");
    // This key has 22 characters, more than the usual 15. The heading and the rule grow with it,
    // to 22 + 3 + 22 = 47 dashes, while the number below keeps its 15-character cell.
    result.set("rows", MapList{ValueMap{{"value", 1234567.0}, {"ionised_fraction_swept", 1e-5}}});
    EXPECT_EQ(format_table(result),
              "Layer  : 1 (GaAs)\n"
              "Sweep  : thickness (nm)\n"
              "\n"
              "        thickness (nm) | ionised_fraction_swept\n"
              "-----------------------------------------------\n"
              "           1.23457e+06 |           1e-05");
}

TEST(FormatTable, MissingRowsOrValueIsAKeyError) {
    ValueMap result = table_example();
    // A missing figure prints as nan, but the swept value is required in a row, and so is the list
    // of rows itself. Both cases raise KeyError instead of printing a gap.
    result.set("rows", MapList{ValueMap{{"Rsheet_ohm_sq", 1.0}}});
    EXPECT_THROW(format_table(result), KeyError);
    result.erase("rows");
    EXPECT_THROW(format_table(result), KeyError);
}

class WriteCsv : public ::testing::Test {
  protected:
    // A folder of its own per test: the test programs run in parallel.
    TempDir tmp_;
    // Members are initialised in the order they are declared, so tmp_ has to stay above this line.
    std::filesystem::path dir_ = tmp_.path();

    static std::string read(const std::filesystem::path& path) {
        // Binary mode keeps the carriage returns, which a text-mode read could strip on some
        // platforms and so hide wrong line ends.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(WriteCsv, WritesShortestNumbersWithCrlfLineEnds) {
    const auto path = dir_ / "sweep.csv";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before write_csv replaces it.
    std::ofstream(path) << "old content that must go, and more of it than the new file\n";
    write_csv(table_example(), path);
    // CSV numbers keep full precision, 1234.5678 here against 1234.57 in the table, because the
    // file is meant to be read back as data.
    EXPECT_EQ(read(path),
              "thickness_nm,Rsheet_ohm_sq,nsheet_cm2\r\n"
              "10.0,1234.5678,1.2e+16\r\n"
              "20.0,inf,nan\r\n");
}

TEST_F(WriteCsv, NumberTextsQuotingAndEmptyRows) {
    ValueMap result = table_example();
    result.set("attr", "alloy_fraction");
    // These values straddle the points where the notation changes: 1e-4 and 1e15 are written out
    // in full, 1e-5 and 1e16 use an exponent. Whole numbers in plain notation keep a trailing
    // ".0". The key holds a comma and quotes, so its heading must be quoted and its inner quotes
    // doubled.
    result.set("rows", MapList{ValueMap{{"value", 100.0}, {"a,\"b\"", 1e-4}},
                               ValueMap{{"value", 1e-5}, {"a,\"b\"", 1234567.0}},
                               ValueMap{{"value", 1e16}, {"a,\"b\"", -kInf}},
                               ValueMap{{"value", 0.1}, {"a,\"b\"", 1e15}}});
    const auto path = dir_ / "numbers.csv";
    write_csv(result, path);
    EXPECT_EQ(read(path),
              "alloy_fraction,\"a,\"\"b\"\"\"\r\n"
              "100.0,0.0001\r\n"
              "1e-05,1234567.0\r\n"
              "1e+16,-inf\r\n"
              "0.1,1000000000000000.0\r\n");

    // An empty sweep still writes a heading line, reduced to the swept field because no row names
    // any figure.
    result.set("rows", MapList{});
    write_csv(result, path);
    EXPECT_EQ(read(path), "alloy_fraction\r\n");
}

TEST_F(WriteCsv, AFailedWriteLeavesTheEarlierFileWhole) {
    const auto path = dir_ / "sweep.csv";
    write_csv(table_example(), path);
    const std::string before = read(path);
    ValueMap longer = table_example();
    // The 200 rows need 28 + 200 * 9 = 1828 bytes, while the earlier file has 77 and the limit
    // below is 8 more, 85. The new text therefore cannot fit, and the write fails partway.
    longer.set("rows", MapList(200, ValueMap{{"value", 1.0}, {"Rsheet_ohm_sq", 2.0}}));
    {
        // The surrounding block ends the limit's lifetime before the file is read back and the
        // folder is listed.
        FileSizeLimit limit(before.size() + 8);
        try {
            write_csv(longer, path);
            ADD_FAILURE() << "no error";
        } catch (const OSError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("[Errno 27] File too large")) << e.what();
        }
    }
    EXPECT_EQ(read(path), before);
    // One entry in the folder means the failed attempt left no partial or temporary file beside
    // the original.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(WriteCsv, FileErrorsNameThePath) {
    // The parent folder does not exist, and write_csv is expected to report that rather than
    // create it.
    const auto path = dir_ / "missing" / "sweep.csv";
    try {
        write_csv(table_example(), path);
        ADD_FAILURE() << "no error";
    } catch (const FileNotFoundError& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
    // The target here is an existing folder, which cannot be written as a file; the test asks for
    // no more than the general OSError.
    EXPECT_THROW(write_csv(table_example(), dir_), OSError);
}

// ---------------------------------------------------------------- layer listing

TEST(LayerTableText, ShowsGradedFieldsAsSurfaceToSubstrate) {
    const std::vector<LayerInput> layers{
        LayerInput("GaAs", 20, {.Na_cm3 = 1e17}),
        LayerInput(
            "AlGaAs", 100,
            {.alloy_fraction = 0.3, .alloy_fraction_end = 0.1, .Nd_cm3 = 2e18, .Nd_cm3_end = 5e17}),
    };
    // A field with an end value prints as surface->substrate, others as a single number.
    // Composition is in percent and stays blank for a binary, whereas a dopant that is not set
    // prints as 0.
    EXPECT_EQ(layer_table_text(layers),
              "idx | material |  thick_nm |         x (%) |          Na_cm3 |          Nd_cm3\n"
              "-----------------------------------------------------------------------------"
              "-\n"
              "  0 | GaAs     |        20 |               |           1e+17 |               0\n"
              "  1 | AlGaAs   |       100 |        30->10 |               0 |    2e+18->5e+17");
}

TEST(LayerTableText, EdgeCells) {
    const std::string header =
        "idx | material |  thick_nm |         x (%) |          Na_cm3 |          Nd_cm3\n" +
        std::string(78, '-');
    EXPECT_EQ(layer_table_text({}), header);

    // An end composition without a surface one leaves the cell blank, but an end doping alone
    // reads 0->1e+18, since the surface doping is then zero. Thickness has four significant digits
    // and doping three, so 1234567 gives 1.235e+06 and 1234 gives 1.23e+03. A material name over
    // eight characters is not cut and shifts the rest of its row.
    const std::vector<LayerInput> layers{
        LayerInput("AlGaAs", 1234567, {.alloy_fraction_end = 0.2, .Na_cm3_end = 1e18}),
        LayerInput("InAlGaAsSb", 0.5, {.alloy_fraction = 0.005, .Nd_cm3 = 1234}),
    };
    EXPECT_EQ(
        layer_table_text(layers),
        header +
            "\n  0 | AlGaAs   | 1.235e+06 |               |        0->1e+18 |               0"
            "\n  1 | InAlGaAsSb |       0.5 |           0.5 |               0 |        1.23e+03");
}

TEST(ValOrRange, FormatsOneValueOrARange) {
    // Without a surface value the result is empty even when an end value is given. The third
    // argument sets the significant digits: with 4, 1234 prints in full, where the layer table
    // above shows 1.23e+03.
    EXPECT_EQ(_val_or_range(std::nullopt, 1.0), "");
    EXPECT_EQ(_val_or_range(0.5, std::nullopt), "0.5");
    EXPECT_EQ(_val_or_range(1234.0, 5.0, 4), "1234->5");
}

// ---------------------------------------------------------------- engine

using testing::FakeSolve;
using testing::kNoDatabase;
using testing::schottky_n_layer;
using testing::three_layers;

TEST(SweepFromSim, CompositionSweepSetsThePercentOnEachCopy) {
    const SimulationInput base = three_layers();
    FakeSolve solve;
    std::vector<std::tuple<std::size_t, std::size_t, double>> progress;
    std::vector<std::pair<std::size_t, std::size_t>> ticks;
    // One thread makes the solves run in the order of the values, so the input recorded at index i
    // belongs to point i.
    const ValueMap result = sweep_from_sim(
        base, 1, "x", {10, 20, 30, 40},
        {.dx_nm = 0.25,
         .materials_path = kNoDatabase,
         .progress_cb = [&](std::size_t i, std::size_t n,
                            double v) { progress.emplace_back(i, n, v); },
         .solve = solve.fn(),
         .threads = 1,
         .tick_cb = [&](std::size_t done, std::size_t n) { ticks.emplace_back(done, n); }});

    EXPECT_EQ(result.keys(), (StringList{"layer_index", "layer_material", "param", "attr", "label",
                                         "warning", "rows"}));
    EXPECT_EQ(result.get_int("layer_index"), 1);
    EXPECT_EQ(result.get_string("layer_material"), "AlGaAs");
    EXPECT_EQ(result.get_string("param"), "x");
    EXPECT_EQ(result.get_string("attr"), "alloy_fraction");
    EXPECT_EQ(result.get_string("label"), "Al fraction (x, %)");
    EXPECT_EQ(result.get_string("warning"),
              "layer is graded on this field (surface 30, substrate 10); only the surface value "
              "is being swept, the substrate value is held fixed.");

    // The knob takes percent but the layer stores a fraction, so 10 must arrive as 0.10. The rows
    // and the progress callback keep the percent.
    const std::vector<double> expected_x{0.10, 0.20, 0.30, 0.40};
    ASSERT_EQ(solve.inputs.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Comparing the whole input, not just the swept field, also proves that the graded end
        // value stayed fixed and that no earlier point's change leaked into this copy.
        SimulationInput want = base;
        want.layers[1].alloy_fraction = expected_x[i];
        EXPECT_EQ(solve.inputs[i], want);
        EXPECT_EQ(solve.run_options[i].dx_nm, 0.25);
        EXPECT_EQ(solve.run_options[i].materials_path, kNoDatabase);
        // Progress reports a zero-based index, the number of points and the swept value in the
        // knob's own unit.
        EXPECT_EQ(progress[i], std::make_tuple(i, std::size_t{4}, 10.0 * double(i + 1)));
        const ValueMap& row = result.at("rows").as_maps()[i];
        EXPECT_EQ(row.keys(), (StringList{"value", "peak_field_Vpcm", "ionised_fraction_swept"}));
        EXPECT_EQ(row.get_double("value"), 10.0 * double(i + 1));
    }
    EXPECT_EQ(base, three_layers());
    ASSERT_FALSE(ticks.empty());
    // A tick counts finished points, so the last one has to read 4 of 4.
    EXPECT_EQ(ticks.back(), std::make_pair(std::size_t{4}, std::size_t{4}));
}

TEST(SweepFromSim, KnobsWarningsAndReferenceLayer) {
    struct Case {
        const char* name;
        std::int64_t layer;
        const char* param;
        bool fully_ionized;
        const char* attr;
        const char* label;
        std::optional<std::string> warning;
    };
    const std::string ionised_note =
        "'fully ionised' is on, so dopants are held fully ionised at every temperature and "
        "carrier freeze-out is suppressed -- the curve is near-flat and dominated by numerical "
        "noise at low temperature. Turn off 'fully ionised' (partial ionisation) to see the "
        "freeze-out.";
    // The notes depend on the knob as well as the structure. Full ionisation is remarked on for a
    // temperature sweep but not for doping or thickness, and layer 0's graded acceptors matter
    // when doping is swept but not when its thickness is.
    const Case cases[] = {
        {"temperature, fully ionised", 0, "temperature", true, "options.temperature_K",
         "temperature (K)", ionised_note},
        {"temperature, partial ionisation", 0, "temperature", false, "options.temperature_K",
         "temperature (K)", std::nullopt},
        {"graded p-type doping", 0, "doping", true, "Na_cm3", "Na (cm^-3, surface-side)",
         "layer is graded on this field (surface 1e+17, substrate 1e+18); only the surface "
         "value is being swept, the substrate value is held fixed."},
        {"thickness of a graded layer", 0, "thickness", true, "thickness_nm", "thickness (nm)",
         std::nullopt},
        {"uniform n-type doping", 1, "doping", true, "Nd_cm3", "Nd (cm^-3, surface-side)",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationInput base = three_layers();
        base.options.fully_ionized = c.fully_ionized;
        FakeSolve solve;
        const ValueMap result =
            sweep_from_sim(base, c.layer, c.param, {250, 350},
                           {.materials_path = kNoDatabase, .solve = solve.fn(), .threads = 1});
        EXPECT_EQ(result.get_string("attr"), c.attr);
        EXPECT_EQ(result.get_string("label"), c.label);
        if (c.warning) {
            EXPECT_EQ(result.at("warning"), Value(*c.warning));
        } else {
            // The warning key is present even when there is nothing to say; it then holds a none
            // value, so readers can look it up without testing for it first.
            EXPECT_TRUE(result.at("warning").is_none());
        }
        ASSERT_EQ(solve.inputs.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            const double v = i == 0 ? 250 : 350;
            const SimulationInput& got = solve.inputs[i];
            SimulationInput want = base;
            // The names are C strings, so one side is wrapped in std::string to compare the text
            // rather than the pointers.
            if (c.param == std::string("temperature")) want.options.temperature_K = v;
            if (c.param == std::string("thickness")) want.layers[0].thickness_nm = v;
            // The layer indexes are tied to the table above: the case that resolves to Na_cm3
            // sweeps layer 0 and the one that resolves to Nd_cm3 sweeps layer 1. A new case on
            // another layer needs its own line here.
            if (c.attr == std::string("Na_cm3")) want.layers[0].Na_cm3 = v;
            if (c.attr == std::string("Nd_cm3")) want.layers[1].Nd_cm3 = v;
            EXPECT_EQ(got, want);
        }
    }
}

TEST(SweepFromSim, TemperatureSweepReportsTheReferenceLayer) {
    SimulationInput base = three_layers();
    FakeSolve solve;
    // The layer index does not choose what is changed in a temperature sweep, but it still selects
    // the layer that the material name and ionised fraction describe. The thread count is left at
    // its default, so row order must not depend on which solve ends first.
    const ValueMap result = sweep_from_sim(base, 1, "temperature", {77, 300},
                                           {.materials_path = kNoDatabase, .solve = solve.fn()});
    const MapList& rows = result.at("rows").as_maps();
    EXPECT_EQ(result.get_string("layer_material"), "AlGaAs");
    // The fake field equals the temperature; the ionised fraction refers to layer 1.
    EXPECT_EQ(rows[0].get_double("peak_field_Vpcm"), 77.0);
    EXPECT_EQ(rows[1].get_double("peak_field_Vpcm"), 300.0);
    EXPECT_DOUBLE_EQ(rows[0].get_double("ionised_fraction_swept"), 1e17 / 2e18);
}

TEST(SweepFromSim, RefusesBadRequestsBeforeAnySolve) {
    const std::string doping_tail =
        "; a doping sweep follows the layer's own type, so set a single dopant (Na or Nd) on it "
        "in the structure table first.";
    struct Case {
        SimulationInput base;
        std::int64_t layer;
        const char* param;
        std::string error;
        // Defaults let most cases give just a structure, a layer, a knob and a message; the value
        // and thread cases override them.
        std::vector<double> values{1, 2};
        std::optional<std::int64_t> threads{};
    };
    SimulationInput empty = three_layers();
    empty.layers.clear();
    SimulationInput one = three_layers();
    // Erasing from the second layer to the end leaves a single one, which checks the singular "1
    // layer" in the message.
    one.layers.erase(one.layers.begin() + 1, one.layers.end());
    // The layer index is checked even for temperature, which needs it as a reference. In {300, 77,
    // 0} the bad value comes last, so the full list has to be checked before the first point is
    // solved. For {0, 150} the message names 150, which shows that 0 % is accepted.
    const Case cases[] = {
        {three_layers(), 3, "thickness",
         "layer 3 out of range: the structure has 3 layers (0..2)."},
        {three_layers(), 5, "temperature",
         "layer 5 out of range: the structure has 3 layers (0..2)."},
        {three_layers(), -1, "thickness",
         "layer -1 out of range: the structure has 3 layers (0..2)."},
        {empty, 0, "temperature", "layer 0 out of range: the structure has 0 layers (0..-1)."},
        {one, 1, "thickness", "layer 1 out of range: the structure has 1 layer (0..0)."},
        {three_layers(), 0, "x",
         "layer 'GaAs' has no alloy fraction to sweep (it is a binary, not a ternary alloy)."},
        {three_layers(), 2, "doping", "layer 'GaAs' is undoped" + doping_tail},
        {three_layers(), 0, "foo", "unknown param 'foo'"},
        {three_layers(),
         0,
         "temperature",
         "temperature must be greater than zero (got 0 K)",
         {300, 77, 0}},
        {three_layers(),
         0,
         "temperature",
         "temperature must be greater than zero (got -5 K)",
         {-5, 10}},
        {three_layers(), 0, "thickness", "thickness must be greater than zero (got 0 nm)", {5, 0}},
        {three_layers(), 2, "thickness", "thickness must be greater than zero (got -5 nm)", {-5}},
        {three_layers(), 1, "x", "mole fraction x must be between 0 and 100 % (got 150)", {0, 150}},
        {three_layers(), 1, "x", "mole fraction x must be between 0 and 100 % (got -1)", {-1, 100}},
        {three_layers(),
         0,
         "thickness",
         "thread count must be between 1 and 1024 (got 0)",
         {1, 2},
         0},
        {three_layers(),
         0,
         "thickness",
         "thread count must be between 1 and 1024 (got -2)",
         {1, 2},
         -2},
        {three_layers(),
         0,
         "thickness",
         "thread count must be between 1 and 1024 (got 100000)",
         {1, 2},
         100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        FakeSolve solve;
        std::size_t calls = 0;
        try {
            sweep_from_sim(c.base, c.layer, c.param, c.values,
                           {.progress_cb = [&](std::size_t, std::size_t, double) { ++calls; },
                            .solve = solve.fn(),
                            .threads = c.threads});
            ADD_FAILURE() << "no error";
        } catch (const SweepError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        // Neither a progress call nor a solve may have happened, so a refused request costs no
        // solver time and shows no false start to the user.
        EXPECT_EQ(calls, 0u);
        EXPECT_TRUE(solve.inputs.empty());
    }
}

TEST(SweepFromSim, CancelAndSolveErrorsEndTheSweep) {
    const SimulationInput base = three_layers();
    {
        FakeSolve solve;
        auto cancel_at_2 = [](std::size_t i, std::size_t, double) {
            // Progress is called before its point is solved, so throwing at index 2 leaves exactly
            // points 0 and 1 solved. This holds with the default thread count too.
            if (i == 2) throw SweepCancelled("");
        };
        EXPECT_THROW(sweep_from_sim(base, 0, "thickness", {1, 2, 3, 4},
                                    {.progress_cb = cancel_at_2, .solve = solve.fn()}),
                     SweepCancelled);
        EXPECT_EQ(solve.inputs.size(), 2u);
        EXPECT_EQ(base, three_layers());
    }
    {
        FakeSolve solve;
        solve.fail_at = 2;
        try {
            sweep_from_sim(base, 0, "thickness", {1, 2, 3, 4}, {.solve = solve.fn(), .threads = 1});
            ADD_FAILURE() << "no error";
        } catch (const SweepError&) {
            // Handlers are tried in order, so a SweepError lands here even if the one below would
            // match it as well. Callers rely on the difference: a SweepError means the request was
            // wrong, not that the solver failed.
            ADD_FAILURE() << "a solve failure is not a request problem";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(std::string(e.what()), "solver blew up");
        }
        // With one thread the failure ends the sweep at once, so no input is recorded for the
        // points after it.
        EXPECT_EQ(solve.inputs.size(), 2u);
    }
    {
        FakeSolve solve;
        std::size_t calls = 0;
        // An empty list of values is not an error: the sweep returns a normal result with no rows
        // and reports no progress.
        const ValueMap result =
            sweep_from_sim(base, 0, "thickness", {},
                           {.progress_cb = [&](std::size_t, std::size_t, double) { ++calls; },
                            .solve = solve.fn()});
        EXPECT_EQ(calls, 0u);
        EXPECT_TRUE(result.at("rows").as_maps().empty());
    }
}

// ---------------------------------------------------------------- sweeps of real solves

const std::string& kMaterials = testing::kSweepMaterials;

// Collects one figure from the rows in their stored order, so index i of any two columns refers to
// the same swept point.
std::vector<double> column(const ValueMap& result, std::string_view key) {
    std::vector<double> out;
    for (const ValueMap& row : result.at("rows").as_maps()) out.push_back(row.get_double(key));
    return out;
}

TEST(SweepPhysics, ThickerLayerCarriesMoreElectrons) {
    // The 200 nm given here is replaced at every point by the swept thickness, which runs evenly
    // from 150 to 350 nm in steps of 50.
    const SimulationInput base = schottky_n_layer(200, 1e17);
    const ValueMap result = sweep_from_sim(base, 0, "thickness", make_values(150, 350, 5, false),
                                           {.dx_nm = 1.0, .materials_path = kMaterials});
    const MapList& rows = result.at("rows").as_maps();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].keys(),
              (StringList{"value", "Rsheet_ohm_sq", "nsheet_cm2", "psheet_cm2", "nsheet_swept_cm2",
                          "psheet_swept_cm2", "peak_field_Vpcm", "ionised_fraction_swept"}));
    const std::vector<double> ns = column(result, "nsheet_cm2");
    const std::vector<double> rs = column(result, "Rsheet_ohm_sq");
    // A step of 50 nm is 50e-7 cm, so at 1e17 per cm^3 each one should add 5e11 electrons per
    // cm^2. Starting at 1 gives every point a predecessor to compare with.
    for (std::size_t i = 1; i < ns.size(); ++i) {
        SCOPED_TRACE(i);
        // The depletion width under the contact does not depend on the thickness, so each
        // extra 50 nm adds a neutral slab of Nd * 50 nm electrons.
        EXPECT_CLOSE(ns[i] - ns[i - 1], 1e17 * 50e-7, 0.05);
        EXPECT_LT(rs[i], rs[i - 1]);
    }
    // The structure has a single layer, so the swept layer's density must equal the total exactly,
    // not just within a tolerance.
    EXPECT_EQ(column(result, "nsheet_swept_cm2"), ns);
    for (double f : column(result, "peak_field_Vpcm")) EXPECT_GT(f, 1e4);
}

TEST(SweepPhysics, HigherDopingRaisesSheetDensityAndLowersResistance) {
    const SimulationInput base = schottky_n_layer(300, 1e17);
    // The true flag spaces the points logarithmically, which suits a doping range that spans more
    // than a decade.
    const ValueMap result = sweep_from_sim(base, 0, "doping", make_values(3e16, 1e18, 5, true),
                                           {.dx_nm = 1.0, .materials_path = kMaterials});
    EXPECT_EQ(result.get_string("attr"), "Nd_cm3");
    const std::vector<double> ns = column(result, "nsheet_cm2");
    const std::vector<double> rs = column(result, "Rsheet_ohm_sq");
    const std::vector<double> field = column(result, "peak_field_Vpcm");
    for (std::size_t i = 1; i < ns.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(ns[i], ns[i - 1]);
        EXPECT_LT(rs[i], rs[i - 1]);
        EXPECT_GT(field[i], field[i - 1]);
    }
    // At 1e18 the depletion width is a few tens of nm: most of the layer is neutral.
    EXPECT_GT(ns.back(), 1e18 * 200e-7);
    // If the whole 300 nm were neutral, the density would be 1e18 * 300e-7 = 3e13 per cm^2.
    // Staying below that reflects the depleted part, and the lower bound of 2e13 stands for 200 nm
    // of neutral material.
    EXPECT_LT(ns.back(), 1e18 * 300e-7);
    EXPECT_CLOSE(column(result, "ionised_fraction_swept").back(), 1.0, 0.05);
}

TEST(SweepPhysics, TheDatabaseIsReadOnceForEveryPoint) {
    // A copy of the factory file that the first solve removes: every point, and the
    // transport figures of each, still come from the one read the sweep made.
    const TempDir dir;
    const std::filesystem::path copy = dir.path() / "materials.json";
    std::filesystem::copy_file(kMaterials, copy);
    const SweepSolveFn solve = [&](SimulationInput& sim, const RunOptions& run) {
        // Removing a file that is already gone returns false without throwing, so later points and
        // the second thread can run this line too.
        std::filesystem::remove(copy);
        return run_vurazez(sim, run);
    };
    const ValueMap result = sweep_from_sim(
        schottky_n_layer(300, 1e17), 0, "doping", make_values(3e16, 1e18, 4, true),
        {.dx_nm = 1.0, .materials_path = copy.string(), .solve = solve, .threads = 2});
    // The reference sweep reads the original file and uses the default solver and thread count, so
    // equal rows also show that the custom solve function and two threads change nothing.
    const ValueMap expected =
        sweep_from_sim(schottky_n_layer(300, 1e17), 0, "doping", make_values(3e16, 1e18, 4, true),
                       {.dx_nm = 1.0, .materials_path = kMaterials});
    // Confirms that the solve function really ran and deleted the copy; otherwise the comparison
    // of rows would prove nothing about reading it once.
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(result.at("rows"), expected.at("rows"));
    EXPECT_EQ(column(result, "Rsheet_ohm_sq").size(), 4u);
}

TEST(ParallelSweep, EveryThreadCountGivesTheSerialRowsBitForBit) {
    // A Schottky diode, and an n/p junction between biased terminals, whose contact-bias warm
    // start must not reach from one point to the next: the repeated values would show it.
    struct Case {
        const char* name;
        SimulationInput base;
        const char* param;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"Schottky doping", schottky_n_layer(300, 1e17), "doping",
         make_values(3e16, 1e18, 12, true)},
        {"junction in contact-bias mode",
         SimulationInput({LayerInput("GaAs", 150.0, {.Nd_cm3 = 1e17}),
                          LayerInput("GaAs", 150.0, {.Na_cm3 = 1e17})},
                         BoundaryConditions(BoundaryType::OHMIC), SimulationOptions{},
                         {.top_contact_V = -0.3, .bottom_contact_V = 0.0}),
         "doping",
         {1e17, 1e17, 3e17, 3e17, 1e17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing but the thread count differs between calls, so any mismatch in the results comes
        // from the way the points are shared out.
        const auto sweep = [&](std::optional<std::int64_t> threads) {
            return sweep_from_sim(c.base, 0, c.param, c.values,
                                  {.dx_nm = 1.0, .materials_path = kMaterials, .threads = threads});
        };
        const ValueMap serial = sweep(1);
        // Guards against a false pass: two sweeps that both returned no rows would also compare
        // equal.
        ASSERT_EQ(serial.at("rows").as_maps().size(), c.values.size());
        // The counts include 3, which does not divide the junction's five points evenly, and 8,
        // which is more threads than it has points. The empty option asks for one thread per
        // processor.
        for (const std::optional<std::int64_t> threads :
             {std::optional<std::int64_t>(2), std::optional<std::int64_t>(3),
              std::optional<std::int64_t>(8), std::optional<std::int64_t>()}) {
            SCOPED_TRACE(threads ? std::to_string(*threads) : "one per processor");
            // Compares the entire result map, labels and warning included, with exact equality on
            // the numbers; a tolerance would hide small effects of one point on another.
            EXPECT_EQ(sweep(threads), serial);
        }
    }
}

}  // namespace
}  // namespace laminode
