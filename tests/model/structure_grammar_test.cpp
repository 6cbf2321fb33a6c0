/*
 * Checks how typed table text becomes numbers, gradings, stored material names and expanded layer
 * lists, with the exact message for text that is refused. Refusals take two forms: the number
 * readers return an InputProblem beside the value, while the gradient and repeat-block readers
 * throw ValueError, whose text the tests compare. Name tests look typed spellings up in an alias
 * map built from the factory materials file or from a scratch file that a test can rewrite. Repeat
 * tests turn plain texts into rows, expand them and read the material names back.
 */
#include "model/structure_grammar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/parallel_map.h"
#include "model/materials_file.h"
#include "model/structure_test_materials.h"

namespace laminode {
namespace {

using testing::binary_material_entry;
using testing::factory_materials_path;
using testing::ScratchMaterials;
using testing::ternary_material_entry;

// ---------------------------------------------------------------------------------------
// White space and numbers

TEST(StructureGrammar, NamesLoseEveryWhiteSpaceOfAPastedCell) {
    // The key is the name in small letters with white space removed from inside as well as from
    // the ends. A cell holding nothing but a space character gives an empty key.
    const std::pair<const char*, const char*> cases[] = {
        {"Al Ga As", "algaas"},
        {"\xc2\xa0GaAs\xc2\xa0", "gaas"},  // no-break spaces pasted from a sheet
        {"\xe2\x80\x89"
         "In\tGa\nAs\xe3\x80\x80",
         "ingaas"},                  // thin and ideographic
        {"G\xc3\xa9", "g\xc3\xa9"},  // a letter, not a space
        {"\xe2\x80\xaf", ""},
    };
    for (const auto& [text, key] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(material_lookup_key(text), key);
    }
}

// A reading has three outcomes: a value, a problem, or neither, which is what an empty optional
// cell gives. The required flag matters for empty text alone, so "1,5" is refused even where the
// cell may be left blank.
TEST(StructureGrammar, NumberReadersGiveTheValueOrTheBox) {
    struct Case {
        const char* text;
        bool required;
        std::optional<double> value;
        std::optional<InputProblem> cell_box;  // as table row index 0, field "Thickness (nm)"
    };
    // Messages quote the trimmed text, so " 2 nm " is reported as '2 nm'. The words nan and inf
    // are refused although the C library's number parser takes them, and so is the digit separator
    // in 1_000, which Python would accept.
    const Case cases[] = {
        {"  2.5  ", true, 2.5, std::nullopt},
        {"1e18", true, 1e18, std::nullopt},
        {"", true, std::nullopt,
         InputProblem{"Missing value", "Row 1: Thickness (nm) not entered."}},
        {"   ", true, std::nullopt,
         InputProblem{"Missing value", "Row 1: Thickness (nm) not entered."}},
        {"", false, std::nullopt, std::nullopt},
        {"1,5", false, std::nullopt,
         InputProblem{"Bad value", "Row 1: Thickness (nm) must be a number (got '1,5')."}},
        {" 2 nm ", true, std::nullopt,
         InputProblem{"Bad value", "Row 1: Thickness (nm) must be a number (got '2 nm')."}},
        {"nan", true, std::nullopt,
         InputProblem{"Bad value", "Row 1: Thickness (nm) must be a number (got 'nan')."}},
        {"inf", true, std::nullopt,
         InputProblem{"Bad value", "Row 1: Thickness (nm) must be a number (got 'inf')."}},
        {"1_000", true, std::nullopt,
         InputProblem{"Bad value", "Row 1: Thickness (nm) must be a number (got '1_000')."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const NumberReading cell = read_cell_number(c.text, 0, "Thickness (nm)", c.required);
        EXPECT_EQ(cell.value, c.value);
        EXPECT_EQ(cell.problem, c.cell_box);
        // The form field reads alike, its text opening with the field's name.
        const NumberReading field = read_field_number(c.text, "Thickness (nm)", c.required);
        EXPECT_EQ(field.value, c.value);
        // ASSERT, because the lines below dereference the problem whenever the cell reading is
        // expected to have one.
        ASSERT_EQ(field.problem.has_value(), c.cell_box.has_value());
        if (c.cell_box) {
            EXPECT_EQ(field.problem->title, c.cell_box->title);
            // The field message is the cell message without its row prefix, so one expected text
            // serves both readers.
            EXPECT_EQ("Row 1: " + field.problem->text, c.cell_box->text);
        }
    }
    // The row argument is a zero-based index and the message counts from 1, so 41 is shown as 42.
    EXPECT_EQ(read_cell_number("x", 41, "Dopant depth (eV)", false).problem->text,
              "Row 42: Dopant depth (eV) must be a number (got 'x').");
    // An empty field with a default gives the default, even when required.
    const NumberReading defaulted = read_field_number(" ", "Ohmic contact value", true, 0.0);
    // White space alone counts as empty. The default of 0.0 is a real value here and must not be
    // mistaken for no default.
    EXPECT_EQ(defaulted.value, 0.0);
    EXPECT_FALSE(defaulted.problem);
}

// ---------------------------------------------------------------------------------------
// Graded cells

TEST(StructureGrammar, GradedCellsPutTheSurfaceValueFirst) {
    // GradedValue holds start, end and mode, and the number typed after the slash is the start:
    // "1e18/1e17" gives start 1e17 and end 1e18. Text without a slash gives a start only, with end
    // and mode absent.
    struct Case {
        const char* text;
        const char* default_mode;
        GradedValue value;
    };
    // A mode word in the cell, in capitals or small letters, wins over the default mode. After a
    // single number it is accepted and dropped, so "0 ln" is fine, and the default is not checked
    // either, so "nonsense" passes. The last literal is split because a hex escape takes in all
    // hex digits after it: joined, the 35 would become part of the \xa0 escape.
    const Case cases[] = {
        {"1e18", "ln", {1e18, std::nullopt, std::nullopt}},
        {"  1e18  ", "ln", {1e18, std::nullopt, std::nullopt}},
        {"1e18/1e17", "ln", {1e17, 1e18, "ln"}},
        {"1e18/1e17 ln", "lin", {1e17, 1e18, "ln"}},
        {"1e18/1e17 LN", "lin", {1e17, 1e18, "ln"}},
        {"1e18 / 1e17", "lin", {1e17, 1e18, "lin"}},
        {"30/0", "lin", {0.0, 30.0, "lin"}},
        {"30 / 0 LIN", "ln", {0.0, 30.0, "lin"}},
        {"-1/5", "lin", {5.0, -1.0, "lin"}},
        {"0/1e18 lin", "ln", {1e18, 0.0, "lin"}},
        {"5 ln", "lin", {5.0, std::nullopt, std::nullopt}},
        {"0 ln", "ln", {0.0, std::nullopt, std::nullopt}},
        {"5 lin", "nonsense", {5.0, std::nullopt, std::nullopt}},
        {"20\xc2\xa0/\xc2\xa0"
         "35",
         "lin",
         {35.0, 20.0, "lin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(_parse_gradient_text(c.text, c.default_mode), c.value);
    }
}

TEST(StructureGrammar, GradedCellRefusalsNameTheProblem) {
    struct Case {
        // Optional, because a cell with no text at all is a separate input from an empty one; both
        // are reported as "Empty value".
        std::optional<std::string> text;
        const char* default_mode;
        std::string message;
    };
    // Text that does not fit the grammar is quoted untrimmed, as in ' /5'. The split is at the
    // first slash, so "1/2/3" leaves '2/3' as the bad number. An unknown mode word in the cell is
    // a parse failure, while an unknown default mode gets a message of its own. The log rule needs
    // both numbers above zero, whether "ln" was typed or came from the default.
    const Case cases[] = {
        {std::nullopt, "lin", "Empty value"},
        {"", "lin", "Empty value"},
        {"  \t", "lin", "Empty value"},
        {"1e18 1e17", "lin", "Could not parse gradient expression '1e18 1e17'"},
        {" /5", "lin", "Could not parse gradient expression ' /5'"},
        {"5/", "lin", "Could not parse gradient expression '5/'"},
        {"5 / ", "lin", "Could not parse gradient expression '5 / '"},
        {"1e18/1e17 log", "ln", "Could not parse gradient expression '1e18/1e17 log'"},
        {"1e18/1e17 lin lin", "ln", "Could not parse gradient expression '1e18/1e17 lin lin'"},
        {"1/2/3", "lin", "'2/3' is not a number"},
        {"abc", "lin", "'abc' is not a number"},
        {"nan/1", "lin", "'nan' is not a number"},
        {"1/inf", "lin", "'inf' is not a number"},
        {"1_0/2", "lin", "'1_0' is not a number"},
        {"1/2", "log", "Gradient mode must be 'lin' or 'ln' (got 'log')"},
        {"0/1e18", "ln", "Log gradient requires positive start and end values"},
        {"1e18/0", "ln", "Log gradient requires positive start and end values"},
        {"-1e18/1e17 ln", "lin", "Log gradient requires positive start and end values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("<none>"));
        try {
            _parse_gradient_text(c.text, c.default_mode);
            // ADD_FAILURE records the failure and lets the remaining cases run, where FAIL would
            // leave the test.
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            // The expected message is a std::string, so this compares the characters and not two
            // pointers.
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Material names and notes

TEST(StructureGrammar, TypedNamesResolveToTheStoredNames) {
    // Looking up a name folds it the way the key test above shows, so " Al Ga As " and "ALGAAS"
    // both reach the entry "algaas". The result is the spelling stored in the database, or nothing
    // for an unknown or absent name.
    const auto alias = _material_alias_map(factory_materials_path());
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"AlGaAs", "AlGaAs"},
        {"algaas", "AlGaAs"},
        {" Al Ga As ", "AlGaAs"},
        {"ALGAAS", "AlGaAs"},
        {"in\tga as_inp", "InGaAs_InP"},
        {"pgan", "PGaN"},
        {"MnTe", std::nullopt},  // a legacy name of the database is no key of the map
        {"unobtainium", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [typed, canonical] : cases) {
        SCOPED_TRACE(typed.value_or("<none>"));
        EXPECT_EQ(normalise_material_name(typed, *alias), canonical);
    }
    const std::vector<std::string> names = known_material_names(*alias);
    EXPECT_NE(std::find(names.begin(), names.end(), "InGaAs_InP"), names.end());
}

TEST(StructureGrammar, KnownNamesAreTheDistinctStoredNamesInCodePointOrder) {
    // Keys in the map's own order give the names in another: the list is sorted by name, each
    // name once however many spellings lead to it, capitals before small letters.
    const MaterialAliasMap alias = {{"algaas", "AlGaAs"}, {"al ga as", "AlGaAs"}, {"gaas", "GaAs"},
                                    {"odd", "odd name"},  {"pgan", "PGaN"},       {"zno", "ZnO"}};
    EXPECT_EQ(known_material_names(alias),
              (std::vector<std::string>{"AlGaAs", "GaAs", "PGaN", "ZnO", "odd name"}));
    EXPECT_TRUE(known_material_names({}).empty());
}

TEST(StructureGrammar, AliasMapKeepsStoredSpellingsAndSkipsAliasesOfMissingMaterials) {
    // "Twin" and "TWIN" fold to the same key, and the later entry wins. "Odd Name" loses its space
    // in the key but keeps it in the stored name.
    ScratchMaterials file({binary_material_entry("Odd Name"), binary_material_entry("Twin"),
                           binary_material_entry("TWIN"), binary_material_entry("GaAs"),
                           ternary_material_entry("AlGaAs")});
    const MaterialAliasMap alias = build_material_alias_map(*load_materials_database(file.path()));
    EXPECT_EQ(
        alias,
        (MaterialAliasMap{
            {"algaas", "AlGaAs"}, {"gaas", "GaAs"}, {"oddname", "Odd Name"}, {"twin", "TWIN"}}));
    // The factory file resolves "pgan", but this file has no such material, so the name must not
    // lead anywhere.
    EXPECT_EQ(normalise_material_name("pgan", alias), std::nullopt);
}

TEST(ParallelReads, ShareOneDatabaseAndOneAliasMapPerFile) {
    // Table readers on several threads read two files and build their alias maps at the same
    // time, so the caches switch between them; each reader gets the immutable load of its
    // own file.
    ScratchMaterials other({binary_material_entry("GaAs"), binary_material_entry("Extra")});
    const std::string paths[] = {factory_materials_path(), other.path()};
    // The expected maps are copied out before the threads start, so they do not depend on what the
    // caches hold later.
    const MaterialAliasMap expected[] = {*_material_alias_map(paths[0]),
                                         *_material_alias_map(paths[1])};
    using Loaded =
        std::pair<std::shared_ptr<const MaterialDB>, std::shared_ptr<const MaterialAliasMap>>;
    // Even indices read the first file and odd ones the second, so neighbouring reads ask for
    // different files. The alias map is taken from the database just loaded and not from the path,
    // which keeps the two halves of a pair together even if another thread loads the other file in
    // between.
    const std::vector<Loaded> loads = parallel_map<Loaded>(64, 8, [&](std::size_t i) {
        const auto db = load_materials_database(paths[i % 2]);
        return Loaded{db, material_alias_map_of(db)};
    });
    for (std::size_t i = 0; i < loads.size(); ++i) {
        SCOPED_TRACE(i);
        // Pointers are compared here: reads 0, 2, 4 and so on must hold the very same database
        // object, as must reads 1, 3, 5. The alias maps are compared by content only.
        EXPECT_EQ(loads[i].first, loads[i % 2].first);
        EXPECT_EQ(*loads[i].second, expected[i % 2]);
    }
}

TEST(StructureGrammar, AliasMapFollowsAChangedMaterialsFile) {
    ScratchMaterials file({binary_material_entry("GaAs"), binary_material_entry("Extra")});
    const auto first = _material_alias_map(file.path());
    EXPECT_EQ(normalise_material_name("extra", *first), "Extra");
    EXPECT_EQ(_material_alias_map(file.path()), first);  // the same file: the same map

    // The path stays the same and only the content changes. A cache keyed on the path alone would
    // still find "Extra" below.
    file.rewrite({binary_material_entry("GaAs")});
    const auto second = _material_alias_map(file.path());
    EXPECT_EQ(normalise_material_name("extra", *second), std::nullopt);
    EXPECT_EQ(normalise_material_name("GAAS", *second), "GaAs");
}

// The name must match exactly: "ingaas" gets no note, so a typed name has to be resolved to its
// stored spelling first.
TEST(StructureGrammar, OnlyGenericInGaAsCarriesAModelNote) {
    const std::string head = "Material note: generic 'InGaAs' is modelled as strained on GaAs.";
    const std::string tail =
        " For lattice-matched In0.53Ga0.47As on InP, use the fixed material 'InGaAs_InP' instead "
        "of generic InGaAs at x=53%.";
    // The composition is passed as a fraction, not a percentage, and printed with three decimals:
    // 0.2 becomes 0.200. Without one, the sentence about the row is left out.
    EXPECT_EQ(_material_model_note("InGaAs", 0.2),
              head + " This row uses x=0.200 as the In fraction." + tail);
    EXPECT_EQ(_material_model_note("InGaAs", std::nullopt), head + tail);
    for (const char* other : {"InGaAs_InP", "AlGaAs", "ingaas"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(_material_model_note(other, 0.2), std::nullopt);
    }
}

// ---------------------------------------------------------------------------------------
// Repeat blocks

// Rows from material texts: markers for "}" and texts ending in "{", layers otherwise.
std::vector<RowMap> rows_of(const std::vector<std::string>& texts) {
    std::vector<RowMap> rows;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        // The test is loose on purpose: a malformed opener such as "x{" must also become a row
        // without a layer, so that the expander is the one to refuse it. The empty check comes
        // first because back() on an empty string is undefined.
        const bool marker = t == "}" || (!t.empty() && t.back() == '{');
        // The row number is the index in the list, and each layer is 1.0 nm thick, which the test
        // of independent copies relies on.
        rows.push_back({static_cast<int>(i), t,
                        marker ? std::nullopt : std::optional<LayerInput>(LayerInput(t, 1.0))});
    }
    return rows;
}

std::vector<std::string> materials_of(const std::vector<RowMap>& rows) {
    std::vector<std::string> out;
    // Each row must hold a layer, so this suits expanded rows, where no markers are left.
    for (const auto& row : rows) out.push_back(row.layer->material);
    return out;
}

TEST(StructureGrammar, RepeatBlocksExpandInsideOut) {
    struct Case {
        std::vector<std::string> rows;
        std::vector<std::string> expanded;
    };
    // Inner blocks multiply with the outer ones: in the nested case one pass gives A B B B D, and
    // the outer count of 2 makes ten rows. Spaces and leading zeros in a count are accepted, and a
    // count of zero drops the whole block along with any block inside it.
    const Case cases[] = {
        {{"A", "B"}, {"A", "B"}},
        {{"3*{", "A", "B", "}"}, {"A", "B", "A", "B", "A", "B"}},
        {{"1*{", "A", "}"}, {"A"}},
        {{"0*{", "A", "}", "D"}, {"D"}},
        {{"2 * {", "A", "}"}, {"A", "A"}},
        {{"02*{", "A", "}"}, {"A", "A"}},
        {{"2*{", "A", "3*{", "B", "}", "D", "}"},
         {"A", "B", "B", "B", "D", "A", "B", "B", "B", "D"}},
        {{"2*{", "}"}, {}},
        {{}, {}},
        {{"0*{", "5*{", "A", "}", "}"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rows));
        EXPECT_EQ(materials_of(expand_repeat_rows(rows_of(c.rows))), c.expanded);
    }
}

TEST(StructureGrammar, RepeatMarkersRefusedBeforeAnythingIsCopied) {
    const std::string unbalanced = "Repeat markers not balanced (missing '}').";
    const std::string too_many =
        "The structure has more than 10000 layers once its repeat blocks are expanded.";
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        std::string message;
    };
    // The bound applies to the whole structure: 5001 and 5000 layers each fit, but their sum of
    // 10001 does not, and 100 x 100 x 2 gives 20000. A count too long for 64 bits must report the
    // bound and not wrap round to a small number. In "x{" and "{" the block is also left open, yet
    // the malformed opener is what gets reported.
    const Case cases[] = {
        {"opener never closed", {"2*{", "A"}, unbalanced},
        {"closer with no block", {"A", "}", "B"}, unbalanced},
        {"one closer short", {"2*{", "3*{", "A", "}"}, unbalanced},
        {"count over the bound", {"10001*{", "A", "}"}, too_many},
        {"nested counts over the bound", {"100*{", "100*{", "A", "B", "}", "}"}, too_many},
        {"count beyond 64 bits", {"99999999999999999999999*{", "A", "}"}, too_many},
        {"rows over the bound", {"5001*{", "A", "}", "5000*{", "B", "}"}, too_many},
        {"letters before the brace",
         {"x{", "A"},
         "Row 1: 'x{' is not a repeat opener; write a count, '*' and '{', e.g. '3*{'."},
        {"brace alone",
         {"A", "{"},
         "Row 2: '{' is not a repeat opener; write a count, '*' and '{', e.g. '3*{'."},
        {"no count",
         {"*{", "A", "}"},
         "Row 1: '*{' is not a repeat opener; write a count, '*' and '{', e.g. '3*{'."},
        {"trailing brace",
         {"2*{a{", "A", "}"},
         "Row 1: '2*{a{' is not a repeat opener; write a count, '*' and '{', e.g. '3*{'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            expand_repeat_rows(rows_of(c.rows));
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(StructureGrammar, RepeatBoundCountsExpandedLayersNotCounts) {
    // Exactly the bound is fine, and a huge count around nothing copies nothing.
    EXPECT_EQ(expand_repeat_rows(rows_of({"10000*{", "A", "}"})).size(), MAX_EXPANDED_LAYERS);
    // Nested counts that multiply to exactly 10000 are still accepted.
    EXPECT_EQ(expand_repeat_rows(rows_of({"100*{", "100*{", "A", "}", "}"})).size(), 10000u);
    // The inner blocks alone would give 10000 x 10000 = 100 million layers, but the outer zero
    // leaves none, so the bound must not be judged on an inner block by itself.
    EXPECT_TRUE(
        expand_repeat_rows(rows_of({"0*{", "10000*{", "10000*{", "A", "}", "}", "}"})).empty());
    EXPECT_TRUE(expand_repeat_rows(rows_of({"1000000000*{", "}"})).empty());
    // The bound holds for rows typed one by one as well.
    EXPECT_THROW(expand_repeat_rows(rows_of(std::vector<std::string>(10001, "A"))), ValueError);

    // Nesting far deeper than a recursive reader's stack would allow.
    std::vector<std::string> deep(50000, "1*{");
    // One layer inside 50000 blocks of count 1 expands to a single row, so the layer bound plays
    // no part and only the depth is tested.
    deep.push_back("A");
    deep.insert(deep.end(), 50000, "}");
    EXPECT_EQ(materials_of(expand_repeat_rows(rows_of(deep))), std::vector<std::string>{"A"});
}

TEST(StructureGrammar, RepeatedRowsAreIndependentCopies) {
    const std::vector<RowMap> input = rows_of({"2*{", "A", "}"});
    std::vector<RowMap> out = expand_repeat_rows(input);
    ASSERT_EQ(out.size(), 2u);
    // Changes to one copy must reach neither its sibling nor the input, since the copies of a
    // repeated layer can be edited separately afterwards.
    out[0].layer->thickness_nm = 7.0;
    out[0].layer->Nd_cm3 = 1e17;
    EXPECT_EQ(out[1].layer->thickness_nm, 1.0);
    EXPECT_EQ(out[1].layer->Nd_cm3, 0.0);
    EXPECT_EQ(input[1].layer->thickness_nm, 1.0);
    // The opener is row 0, so the layer inside the block is row 1.
    EXPECT_EQ(out[1].table_row, 1);  // every copy still names the row it came from
}

TEST(StructureGrammar, OpeningMarkerCounts) {
    // Zero is a valid count, so callers must test for a value and not for a non-zero number.
    // Counts above the bound are capped at 10001, one more than allowed: enough to show the
    // overrun without holding the typed number. A sign, a doubled brace or a missing star means
    // the text is no opener.
    const std::pair<const char*, std::optional<std::size_t>> cases[] = {
        {"4*{", 4},           {" 4 * { ", 4},         {"004*{", 4},         {"0*{", 0},
        {"20000*{", 10001},   {"4*{{", std::nullopt}, {"4{", std::nullopt}, {"-1*{", std::nullopt},
        {"4*", std::nullopt}, {"}", std::nullopt},
    };
    for (const auto& [text, count] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(repeat_open_count(text), count);
    }
}

}  // namespace
}  // namespace laminode
