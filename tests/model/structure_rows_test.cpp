/*
 * Checks the reading of the structure table: which rows name a substrate, what such a row yields,
 * and what a whole table yields. A substrate row ends in one of three outcomes held in a variant:
 * ignored, a substrate record, or a problem to show. A table reading carries either rows or a
 * problem, and beside them the edits to make in the table, which are returned even when a later
 * row fails. Rows are indexed from 0 in the code and counted from 1 in messages.
 */
#include "model/structure_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "common/pyformat.h"
#include "model/structure_test_materials.h"

namespace laminode {
namespace {

using testing::binary_material_entry;
using testing::factory_materials_path;
using testing::ScratchMaterials;

TEST(StructureRows, SubstrateRowsAreRecognisedByTheWordAndAColon) {
    // The word must stand alone or be followed by a colon, with white space allowed around the
    // word. Case does not matter. Without the colon, "substrate GaAs" is not a substrate row.
    for (const char* text : {"substrate", " Substrate ", "SUBSTRATE : GaAs", "substrate:GaAs",
                             "substrate:", "substrate\t: open"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(is_substrate_row_text(text));
    }
    for (const char* text : {"substrates", "substrate GaAs", "", "sub", "my substrate: GaAs"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(is_substrate_row_text(text));
    }
}

// The outcome of one substrate row, as text for the failure messages of the table below.
std::string describe(const SubstrateOutcome& outcome) {
    if (std::holds_alternative<SubstrateIgnored>(outcome)) return "ignored";
    if (const auto* p = std::get_if<InputProblem>(&outcome)) return p->title + " | " + p->text;
    // With the other two outcomes handled above, a substrate is what remains; std::get would throw
    // on anything else.
    const auto& s = std::get<SubstrateInput>(outcome);
    // Only the material is shown, so two substrates that differ in doping alone print the same
    // text.
    return "substrate " + s.material;
}

TEST(StructureRows, SubstrateRowGivesTheReservoirTheOpenRearOrItsOneBox) {
    using Cells = std::vector<std::string>;  // columns 0 to 7
    struct Case {
        const char* name;
        // Column 0 holds the marker, 2 the composition in percent, 3 the p doping, 4 the n doping,
        // 5 the dopant depth and 7 the contact voltage. Columns 1 and 6 are not read. A row may be
        // shorter than this; the cells it lacks count as empty.
        Cells cells;
        SubstrateOutcome outcome;
    };
    // Each case is read as table row 0, hence the fixed "Row 1: " prefix.
    const auto bad = [](std::string text) { return InputProblem{"Bad value", "Row 1: " + text}; };
    // The order of checks shows in the cases: a blank marker or an open rear returns before the
    // other cells are read, and an unknown name is reported ahead of the bad composition beside
    // it. A composition of 30 is stored as 0.3, and for a binary even 150 passes as 1.5. Doping
    // gradings default to log, so "1e18/0" fails on its zero before it can be refused as graded. A
    // zero doping counts as none, so it may stand beside the other kind.
    const Case cases[] = {
        {"blank marker ignores its cells",
         {"substrate", "x", "abc", "1e18", "1e18"},
         SubstrateIgnored{}},
        {"blank marker in capitals", {"SUBSTRATE"}, SubstrateIgnored{}},
        {"colon without a name",
         {"substrate:  "},
         InputProblem{"Missing value", "Row 1: substrate material missing after ':'."}},
        {"open rear ignores its cells",
         {"substrate: open", "", "abc", "1e18", "1e18", "x", "", "y"},
         SubstrateInput("", {.rear_open = true})},
        {"floating", {"Substrate: FLOATING"}, SubstrateInput("", {.rear_open = true})},
        {"none", {"substrate:None"}, SubstrateInput("", {.rear_open = true})},
        {"alias spelling",
         {"substrate: al ga as", "", "30"},
         SubstrateInput("AlGaAs", {.alloy_fraction = 0.3})},
        {"unknown name before the cells",
         {"substrate: unobtainium", "", "abc"},
         InputProblem{"Unknown substrate material",
                      "Substrate material 'unobtainium' not recognised.\nUse e.g. "
                      "'substrate: GaAs' or 'substrate: AlGaAs'."}},
        {"alloy without composition",
         {"substrate: AlGaAs"},
         InputProblem{"Missing value", "Row 1: substrate mole fraction x (%) missing for AlGaAs."}},
        {"binary without composition", {"substrate: gaas"}, SubstrateInput("GaAs")},
        {"binary keeps an unchecked composition",
         {"substrate: GaAs", "", "150"},
         SubstrateInput("GaAs", {.alloy_fraction = 1.5})},
        {"graded composition",
         {"substrate: AlGaAs", "", "20/35"},
         bad("substrate alloy fraction must be a single value.")},
        {"composition not a number",
         {"substrate: AlGaAs", "", "abc"},
         bad("invalid substrate alloy fraction 'abc'. 'abc' is not a number")},
        {"graded p doping",
         {"substrate: GaAs", "", "", "1e18/1e17"},
         bad("substrate p-doping must be a single value.")},
        {"graded p doping to zero",
         {"substrate: GaAs", "", "", "1e18/0"},
         bad("invalid substrate p-doping '1e18/0'. Log gradient requires positive start and "
             "end values")},
        {"graded n doping",
         {"substrate: GaAs", "", "", "", "1e17/1e16 lin"},
         bad("substrate n-doping must be a single value.")},
        {"n doping not a number",
         {"substrate: GaAs", "", "", "", "nan"},
         bad("invalid substrate n-doping 'nan'. 'nan' is not a number")},
        {"mode word after a single value",
         {"substrate: GaAs", "", "", "1e18 ln"},
         SubstrateInput("GaAs", {.Na_cm3 = 1e18})},
        {"p doping beside a zero n doping",
         {"substrate: GaAs", "", "", "1e18", "0"},
         SubstrateInput("GaAs", {.Na_cm3 = 1e18})},
        {"both dopings",
         {"substrate: GaAs", "", "", "1e18", "1e16"},
         bad("substrate cannot have both p and n doping.")},
        {"dopant depth with a comma",
         {"substrate: GaAs", "", "", "", "1e17", "0,03"},
         bad("substrate dopant depth must be a number.")},
        {"contact voltage with a comma",
         {"substrate: GaAs", "", "", "", "", "", "", "0,5"},
         bad("substrate contact voltage must be a number.")},
        {"every field",
         {"substrate : GaAs", "ignored", "", "", " 2e17 ", "0.006", "ignored", "-0.5"},
         SubstrateInput("GaAs",
                        {.Nd_cm3 = 2e17, .dopant_depth_eV = 0.006, .contact_voltage_V = -0.5})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TableCells cells{c.cells};
        const SubstrateOutcome outcome =
            _parse_substrate_row(cells, 0, strip(c.cells[0]), factory_materials_path());
        EXPECT_EQ(outcome, c.outcome) << describe(outcome);
    }
    // Messages count the table row from 1.
    const TableCells lower_row{{}, {}, {}, {}, {"substrate:"}};
    // Only row index 4 is read; the empty rows above it are there to give it that position.
    EXPECT_EQ(std::get<InputProblem>(
                  _parse_substrate_row(lower_row, 4, "substrate:", factory_materials_path()))
                  .text,
              "Row 5: substrate material missing after ':'.");
}

TEST(StructureRows, ReadingRecordsTheTableEditsItMakesAlsoWhenALaterRowFails) {
    // The rows cover a blank substrate marker, a name to respell, a name already in its stored
    // spelling, one that needs both a respelling and a note, and last a thickness that cannot be
    // read.
    const TableCells cells{
        {"substrate"},         {"gaas", "10"},  {"InGaAs", "5", "20"},
        {"ingaas", "5", "30"}, {"GaAs", "abc"},
    };
    const TableReading reading =
        read_table_rows(cells, {.materials_path = factory_materials_path()});
    const std::string note20 = *_material_model_note("InGaAs", 0.2);
    const std::string note30 = *_material_model_note("InGaAs", 0.3);
    // The edits are compared in order: by row, and within a row the corrected name before its
    // note. A name already spelled as stored gets no TEXT edit, so row 2 has a note only. Each
    // InGaAs row gets a tool tip with its own composition.
    EXPECT_EQ(reading.edits, (std::vector<CellEdit>{
                                 {0, 0, CellEdit::Kind::TOOL_TIP, _substrate_reference_note()},
                                 {1, 0, CellEdit::Kind::TEXT, "GaAs"},
                                 {2, 0, CellEdit::Kind::TOOL_TIP, note20},
                                 {3, 0, CellEdit::Kind::TEXT, "InGaAs"},
                                 {3, 0, CellEdit::Kind::TOOL_TIP, note30},
                             }));
    // One failing row leaves the whole result unset; the rows read before it are not handed out.
    EXPECT_FALSE(reading.rows);
    EXPECT_EQ(reading.problem,
              (InputProblem{"Bad value", "Row 5: Thickness (nm) must be a number (got 'abc')."}));

    // Without the failing row: one note per material, the first row's.
    const TableReading good = read_table_rows({cells.begin(), cells.end() - 1},
                                              {.materials_path = factory_materials_path()});
    ASSERT_TRUE(good.rows);
    // The tool tips differ by row, but the list of notes keeps one entry per material, so the text
    // for x = 0.3 is absent.
    EXPECT_EQ(good.rows->material_notes, std::vector<std::string>{note20});
    // Four rows are read, but the blank substrate marker adds no layer, which leaves three.
    EXPECT_EQ(good.rows->rows.size(), 3u);
}

TEST(StructureRows, ANameTheChangedMaterialsFileLacksIsUnknown) {
    ScratchMaterials file({binary_material_entry("GaAs"), binary_material_entry("Extra")});
    const TableCells cells{{"extra", "10"}};
    const TableReading before = read_table_rows(cells, {.materials_path = file.path()});
    ASSERT_TRUE(before.rows);
    // The layer carries the stored spelling, not the typed "extra".
    EXPECT_EQ(before.rows->rows.at(0).layer->material, "Extra");

    file.rewrite({binary_material_entry("GaAs")});
    // The same cells and the same path now fail, so names must be looked up in the file as it
    // stands at each reading. The message quotes the name as typed, and its examples come from the
    // changed file, which holds GaAs alone.
    const TableReading after = read_table_rows(cells, {.materials_path = file.path()});
    EXPECT_EQ(after.problem,
              (InputProblem{"Unknown material",
                            "Material 'extra' not recognised.\nTip: check spelling/case. Known "
                            "examples include: GaAs"}));
}

}  // namespace
}  // namespace laminode
