/*
 * Pins the plain-text report: the layer table, the doping and material wording, the provenance
 * line and the joining of these parts. The layer tests build an input through sim_of and compare
 * the formatted text with literals or fixed columns, counted in characters because the text is
 * UTF-8. The underscore helpers are checked on their own through tables of cases. _assemble_report
 * then gets a fixed provenance text and an input whose layer part is taken from
 * format_layer_structure itself.
 */
#include "app/report_export.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "common/test_dirs.h"

namespace laminode {
namespace {

SimulationInput sim_of(std::vector<LayerInput> layers,
                       std::optional<SubstrateInput> substrate = std::nullopt) {
    return SimulationInput(std::move(layers), BoundaryConditions(BoundaryType::SCHOTTKY),
                           SimulationOptions{}, {.substrate = std::move(substrate)});
}

// Counts code points by skipping UTF-8 continuation bytes, which have the form 10xxxxxx. The unit
// cm⁻³ is 7 bytes long but counts as 4 here.
std::size_t columns(const std::string& utf8) {
    std::size_t n = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

TEST(FormatLayerStructure, SmallStackExactly) {
    const SimulationInput sim = sim_of(
        {
            LayerInput("GaAs", 100.0, {.Nd_cm3 = 1e17}),
            LayerInput("AlGaAs", 20.5,
                       {.alloy_fraction = 0.0,
                        .alloy_fraction_end = 0.3,
                        .Na_cm3 = 2e18,
                        .Na_cm3_end = 2e16}),
            LayerInput("SiO2", 1234.56, {.Na_cm3 = 1e16, .Nd_cm3 = 1e16}),
        },
        SubstrateInput("InGaAs", {.alloy_fraction = 0.53, .Nd_cm3 = 5e18}));
    // The thicknesses end in the same column in all three rows although the arrow in the second
    // takes three bytes, so padding has to count characters. Equal donor and acceptor densities
    // make the third layer undoped.
    const std::string expected =
        "Layer structure (surface \u2192 rear)\n"
        "   1  GaAs                          100.0 nm   n-type 1e+17 cm\u207b\u00b3\n"
        "   2  AlGaAs (x=0 \u2192 0.3)             20.5 nm   "
        "p-type 2e+18 \u2192 2e+16 cm\u207b\u00b3\n"
        "   3  SiO2                         1234.6 nm   undoped\n"
        "  Rear reference: InGaAs (x=0.53), n-type 5e+18 cm\u207b\u00b3 "
        "(semi-infinite; not meshed)";
    EXPECT_EQ(format_layer_structure(&sim), expected);
}

TEST(FormatLayerStructure, ColumnsOfALayerLine) {
    const SimulationInput sim = sim_of({LayerInput("GaAs", 100.0, {.Nd_cm3 = 1e17})});
    const std::string text = format_layer_structure(&sim);
    const std::string line = text.substr(text.find('\n') + 1);
    // The doping text starts at offset 47 and has 17 characters, which gives 64. The byte offsets
    // below match columns only because the non-ASCII characters stand at the end of the line.
    EXPECT_EQ(columns(line), 64u);
    EXPECT_EQ(line.substr(3, 1), "1");        // column 4
    EXPECT_EQ(line.substr(6, 4), "GaAs");     // column 7
    EXPECT_EQ(line.substr(36, 5), "100.0");   // ends in column 41
    EXPECT_EQ(line.substr(42, 2), "nm");      // columns 43 and 44
    EXPECT_EQ(line.substr(47, 6), "n-type");  // column 48
}

TEST(FormatLayerStructure, WideNumbersAndNamesShiftTheLine) {
    std::vector<LayerInput> layers(100, LayerInput("GaAs", 1.0));
    layers[11] = LayerInput("A-very-long-material-name-xyz", 1.0);
    const SimulationInput sim = sim_of(layers);
    const std::string text = format_layer_structure(&sim);
    std::vector<std::string> lines;
    // A pass with start equal to size() is allowed, so a trailing line feed would add an empty
    // entry and raise the count to 102.
    for (std::size_t start = 0, end; start <= text.size(); start = end + 1) {
        end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines[10].substr(0, 10), "  10  GaAs");
    // Two blanks precede a number padded to two digits, so the third digit of 100 moves the rest
    // of the line by one column.
    EXPECT_EQ(columns(lines[100]), columns(lines[10]) + 1);
    EXPECT_EQ(lines[100].substr(0, 11), "  100  GaAs");
    // Layer index 11 is number 12, and the heading is lines[0]. A name wider than its field is
    // printed whole and pushes the thickness right.
    EXPECT_EQ(lines[12], "  12  A-very-long-material-name-xyz      1.0 nm   undoped");
    EXPECT_EQ(text.back(), 'd');  // no final line feed
}

TEST(FormatLayerStructure, EdgeForms) {
    // An open rear replaces the substrate description, so neither the material nor its doping
    // appears.
    const SimulationInput empty_with_open_rear =
        sim_of({}, SubstrateInput("GaAs", {.Nd_cm3 = 1e18, .rear_open = true}));
    EXPECT_EQ(format_layer_structure(&empty_with_open_rear),
              "Layer structure (surface \u2192 rear)\n  (no layers)\n"
              "  Rear reference: open (zero-field) rear; bands terminate at zero field, no "
              "reservoir");
    const SimulationInput empty = sim_of({});
    EXPECT_EQ(format_layer_structure(&empty),
              "Layer structure (surface \u2192 rear)\n  (no layers)");
    EXPECT_EQ(format_layer_structure(nullptr), "");
}

TEST(ReportTexts, GradedDopingAndMaterial) {
    // The doping arguments are acceptors at the surface and the end, then donors likewise. The
    // larger surface value picks the type and is shown as it is: 1e18 against 4e17 reads 1e+18,
    // not the difference. Equal surface values read undoped whatever the end values are. Grading
    // is decided on the numbers, so 0.1234 to 0.1231 keeps its arrow though both print as 0.123.
    const struct {
        const char* name;
        std::string actual;
        std::string expected;
    } cases[] = {
        {"donors graded", _doping_text(0.0, {}, 1e17, 5e16),
         "n-type 1e+17 \u2192 5e+16 cm\u207b\u00b3"},
        {"equal non-zero", _doping_text(3e16, {}, 3e16, 1e18), "undoped"},
        {"zero with end only", _doping_text(0.0, 1e18, 0.0, 1e17), "undoped"},
        {"none counts as zero", _doping_text(std::nullopt, {}, 2.5e16, {}),
         "n-type 2.5e+16 cm\u207b\u00b3"},
        {"acceptors show their own density", _doping_text(1e18, {}, 4e17, {}),
         "p-type 1e+18 cm\u207b\u00b3"},
        {"end equal to surface", _fmt_graded(0.3, 0.3), "0.3"},
        {"equal texts but different numbers", _fmt_graded(0.1234, 0.1231), "0.123 \u2192 0.123"},
        {"g formats",
         _fmt_graded(0.0) + "|" + _fmt_graded(100.0) + "|" + _fmt_graded(1234.0) + "|" +
             _fmt_graded(0.123456) + "|" + _fmt_graded(0.00012),
         "0|100|1.23e+03|0.123|0.00012"},
        {"composition", _material_text("AlGaAs", 0.3, {}), "AlGaAs (x=0.3)"},
        {"graded composition", _material_text("AlGaAs", 0.0, 0.3), "AlGaAs (x=0 \u2192 0.3)"},
        {"end composition alone ignored", _material_text("AlGaAs", {}, 0.3), "AlGaAs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(ReportProvenance, LineAndFallback) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 126 and 2 mean March 2026. The seconds
    // must not appear.
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    EXPECT_EQ(_provenance_line("standard build", "7", t),
              "Laminode 1.0.0 (standard build)  \u00b7  materials revision 7  \u00b7  "
              "2026-03-01 14:05");
    const std::regex shape(
        "Laminode 1\\.0\\.0 \\((standard|photocathode) build\\)  \u00b7  materials revision "
        "[0-9?]+  \u00b7  [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}");
    EXPECT_TRUE(std::regex_match(report_provenance(), shape)) << report_provenance();
}

TEST(ReportProvenance, NamesTheRevisionOfTheFileTheSolveRead) {
    TempDir dir;
    const std::filesystem::path user_copy = dir.path() / "materials.json";
    write_file(user_copy, R"({"format": "laminode-materials", "revision": 42, "materials": []})");
    const std::string line = report_provenance(user_copy);
    // Searching with both separators keeps a longer number such as 420 from passing.
    EXPECT_NE(line.find("  \u00b7  materials revision 42  \u00b7  "), std::string::npos) << line;
}

TEST(AssembleReport, PartsOneBlankLineApart) {
    const SimulationInput sim = sim_of({LayerInput("GaAs", 10.0)});
    const std::string layers = format_layer_structure(&sim);
    // An empty part drops out together with its blank line. The body is trimmed at both ends and a
    // body of blanks counts as none, while the title keeps its blanks. The report ends in exactly
    // one line feed.
    const struct {
        const char* name;
        std::string title;
        const SimulationInput* sim;
        std::optional<std::string_view> body;
        std::string expected;
    } cases[] = {
        {"all parts", "Results", &sim, "\n\n  body line\nsecond  \n\n",
         "Results\n\nPROV\n\n" + layers + "\n\nbody line\nsecond\n"},
        {"empty title", "", &sim, "b", "PROV\n\n" + layers + "\n\nb\n"},
        {"no input", "T", nullptr, "b", "T\n\nPROV\n\nb\n"},
        {"blank body", "T", &sim, " \n\t ", "T\n\nPROV\n\n" + layers + "\n"},
        {"no body", "T", nullptr, std::nullopt, "T\n\nPROV\n"},
        {"title kept untrimmed", " T ", nullptr, "", " T \n\nPROV\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_assemble_report(c.title, "PROV", c.sim, c.body), c.expected);
    }
}

}  // namespace
}  // namespace laminode
