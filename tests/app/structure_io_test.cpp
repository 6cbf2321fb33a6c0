/*
 * Exercises saving and loading structure documents, which are a table of text rows plus a JSON
 * form, against real files. One group of tests saves a document and checks the text, the reloaded
 * document or what a failed write leaves on disk. The other writes hand-made JSON, loads it and
 * checks the error or the converted cells. kHead and file_with build much of that JSON, so a case
 * spells out little more than the part under test. Tests that touch the disk create their own
 * TempDir and so share no files.
 */
#include "app/structure_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <typeinfo>

#include "common/errors.h"
#include "common/file_limit.h"
#include "common/hostile_files.h"
#include "common/test_dirs.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

Json form_of(const char* json_text) { return Json::parse(json_text); }

TEST(SaveStructure, WritesTheFixedLayout) {
    TempDir dir;
    const fs::path path = dir.path() / "s.pjson";
    Json form = Json::object();
    // A double keeps its decimal point in the file (300.0) while the integer 3 is written without
    // one; exponents carry a sign and at least two digits, as in 1e-06 and 2.5e+17.
    form["T_K"] = 300.0;
    form["mesh"] = 0.05;
    form["tiny"] = 1e-06;
    form["Nd"] = 2.5e17;
    form["steps"] = 3;
    form["note"] = "\xc2\xb5m \"q\" a/b\t\xf0\x9f\x98\x80";
    form["on"] = true;
    form["none"] = nullptr;
    form["empty"] = Json::array();
    // Rows are written at their own length, here three cells and none. They are not padded to the
    // eight column names, which the document itself does not supply.
    save_structure(path, UIStructureDoc({{"GaAs", "100", ""}, {}}, form));
    const std::string expected = R"({
  "format": "laminode-ui-structure",
  "version": 1,
  "ui": {
    "table": {
      "columns": [
        "material",
        "thickness_nm",
        "alloy_fraction",
        "Na_cm3",
        "Nd_cm3",
        "col5_unused",
        "mu_p",
        "mu_n"
      ],
      "rows": [
        [
          "GaAs",
          "100",
          ""
        ],
        []
      ]
    },
    "form": {
      "T_K": 300.0,
      "mesh": 0.05,
      "tiny": 1e-06,
      "Nd": 2.5e+17,
      "steps": 3,
      "note": "\u00b5m \"q\" a/b\t\ud83d\ude00",
      "on": true,
      "none": null,
      "empty": []
    }
  }
})";
    EXPECT_EQ(read_file(path), expected);
}

TEST(SaveStructure, EmptyDocumentAndRoundTrips) {
    TempDir dir;
    const fs::path path = dir.path() / "s.pjson";
    save_structure(path, UIStructureDoc({}, Json::object()));
    const std::string text = read_file(path);
    EXPECT_NE(text.find("\"rows\": []"), std::string::npos);
    EXPECT_NE(text.find("\"form\": {}"), std::string::npos);

    // The second document has a row of nine cells, one more than the columns named in the file,
    // and a row holding a single empty text, which must not come back as a row without cells.
    const UIStructureDoc docs[] = {
        UIStructureDoc({}, Json::object()),
        UIStructureDoc({{"AlGaAs", "20", "0.3", "", "1e18/1e17", "", "", "", "extra"}, {""}},
                       form_of(R"({"z": 1, "a": [1, 2.5, "x", null], "m": {"k": false}})")),
        UIStructureDoc({{"\xc2\xb5-layer \xf0\x9f\x98\x80", "*3"}},
                       form_of(R"({"label": "\u00b5", "neg": -4, "big": 1e300})")),
    };
    for (const auto& doc : docs) {
        SCOPED_TRACE(text);
        save_structure(path, doc);
        const UIStructureDoc back = load_structure(path.string());
        EXPECT_EQ(back, doc);
        EXPECT_EQ(back.form.dump(), doc.form.dump());  // same member order
    }
}

// Forms compare by their members at both levels, whatever the order, but a missing nested member
// or the text "1" in place of the number 1 makes them unequal. That is why the round trip above
// also compares the dumps.
TEST(UIStructureDoc, EqualityIgnoresMemberOrderOnly) {
    const UIStructureDoc a({{"x"}}, form_of(R"({"a": 1, "b": {"c": 2, "d": 3}})"));
    EXPECT_EQ(a, UIStructureDoc({{"x"}}, form_of(R"({"b": {"d": 3, "c": 2}, "a": 1})")));
    EXPECT_FALSE(a == UIStructureDoc({{"y"}}, a.form));
    EXPECT_FALSE(a == UIStructureDoc({{"x"}}, form_of(R"({"a": 1, "b": {"c": 2}})")));
    EXPECT_FALSE(a == UIStructureDoc({{"x"}}, form_of(R"({"a": "1", "b": {"c": 2, "d": 3}})")));
}

TEST(SaveStructure, AFailedWriteLeavesTheEarlierFile) {
    TempDir dir;
    const fs::path path = dir.path() / "s.pjson";
    const UIStructureDoc doc({{"GaAs", "100"}}, Json::object());
    save_structure(path, doc);
    const std::string before = read_file(path);
    {
        // The two-row document is longer than the saved one-row file, so half that file's size
        // cannot hold it and the write has to fail. The block ends the limit before the file is
        // read back.
        FileSizeLimit limit(before.size() / 2);
        EXPECT_THROW(
            save_structure(path, UIStructureDoc({{"InP", "250"}, {"GaAs", "1"}}, Json::object())),
            OSError);
    }
    EXPECT_EQ(read_file(path), before);
    // A missing parent folder is not created; it is reported with its own error type.
    EXPECT_THROW(save_structure(dir.path() / "missing" / "s.pjson", doc), FileNotFoundError);
}

TEST(SaveStructure, AFailedWriteLeavesNoTemporaryFile) {
    TempDir dir;
    {
        // The fixed layout reaches 16 bytes inside the value of its first member, so not even the
        // smallest document fits. The folder must then be empty: neither the target nor a helper
        // file may remain.
        FileSizeLimit limit(16);
        const UIStructureDoc doc({{"GaAs"}}, Json::object());
        EXPECT_THROW(save_structure(dir.path() / "s.pjson", doc), OSError);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

const char* kHead = R"("format": "laminode-ui-structure")";

// The version argument is a whole fragment with its leading comma, such as , "version": 1, so a
// case can put a value of whatever JSON type there.
std::string file_with(const std::string& version, const std::string& ui) {
    return std::string("{") + kHead + version + R"(, "ui": )" + ui + "}";
}

// The checks run from the outside in: top-level object, format, version, ui, table, rows, the
// single rows, form. Cases with two faults pin that order: a wrong format hides a wrong version,
// and bad rows hide a bad form. A numeric version is truncated to an integer before it is
// compared, so 2.5 is reported as 2, whereas the text "1.0" is no integer literal and is refused
// as such.
TEST(LoadStructure, RefusesMalformedFilesWithTheFirstFailingCheck) {
    const std::string good_ui = R"({"table": {"rows": []}, "form": {}})";
    const struct {
        const char* name;
        std::string text;
        // A std::type_info cannot be copied, so the case holds a reference; the object it refers
        // to lives until the program ends.
        const std::type_info& kind;
        const char* message;  // nullptr: the message is the reader's own
    } cases[] = {
        {"top-level array", "[1]", typeid(ValueError), "Invalid structure file"},
        {"top-level text", R"("x")", typeid(ValueError), "Invalid structure file"},
        {"top-level number", "3", typeid(ValueError), "Invalid structure file"},
        {"truncated", R"({"format": "laminode-ui-str)", typeid(ValueError), nullptr},
        {"byte-order mark", "\xEF\xBB\xBF{}", typeid(ValueError), nullptr},
        {"not UTF-8", "{\"format\": \"\xff\"}", typeid(ValueError), nullptr},
        {"format absent", R"({"version": 1})", typeid(ValueError),
         "Not a laminode-ui-structure file"},
        {"format in capitals", R"({"format": "LAMINODE-UI-STRUCTURE", "version": 1})",
         typeid(ValueError), "Not a laminode-ui-structure file"},
        {"format wrong before version wrong", R"({"format": 1, "version": 9})", typeid(ValueError),
         "Not a laminode-ui-structure file"},
        {"version absent", std::string("{") + kHead + "}", typeid(ValueError),
         "Unsupported structure version: 0"},
        {"version 2", file_with(R"(, "version": 2)", good_ui), typeid(ValueError),
         "Unsupported structure version: 2"},
        {"version 2.5 truncated", file_with(R"(, "version": 2.5)", good_ui), typeid(ValueError),
         "Unsupported structure version: 2"},
        {"version 0.5 truncated", file_with(R"(, "version": 0.5)", good_ui), typeid(ValueError),
         "Unsupported structure version: 0"},
        {"version text 1.0", file_with(R"(, "version": "1.0")", good_ui), typeid(ValueError),
         "invalid literal for int() with base 10: '1.0'"},
        {"version NaN", file_with(R"(, "version": NaN)", good_ui), typeid(ValueError), nullptr},
        {"version Infinity", file_with(R"(, "version": Infinity)", good_ui), typeid(OverflowError),
         nullptr},
        {"version null", file_with(R"(, "version": null)", good_ui), typeid(TypeError), nullptr},
        {"version list", file_with(R"(, "version": [1])", good_ui), typeid(TypeError), nullptr},
        {"ui absent", std::string("{") + kHead + R"(, "version": 1})", typeid(ValueError),
         "Missing 'ui' section"},
        {"ui an array", file_with(R"(, "version": 1)", "[]"), typeid(ValueError),
         "Missing 'ui' section"},
        {"table absent", file_with(R"(, "version": 1)", R"({"form": {}})"), typeid(ValueError),
         "Missing 'ui.table' section"},
        {"table an array", file_with(R"(, "version": 1)", R"({"table": []})"), typeid(ValueError),
         "Missing 'ui.table' section"},
        {"rows null", file_with(R"(, "version": 1)", R"({"table": {"rows": null}})"),
         typeid(ValueError), "ui.table.rows must be a list"},
        {"rows an object", file_with(R"(, "version": 1)", R"({"table": {"rows": {}}})"),
         typeid(ValueError), "ui.table.rows must be a list"},
        {"bad row after good rows",
         file_with(R"(, "version": 1)", R"({"table": {"rows": [["a"], [], "b"]}})"),
         typeid(ValueError), "each table row must be a list"},
        {"null row", file_with(R"(, "version": 1)", R"({"table": {"rows": [null]}})"),
         typeid(ValueError), "each table row must be a list"},
        {"rows and form both wrong",
         file_with(R"(, "version": 1)", R"({"table": {"rows": 1}, "form": 2})"), typeid(ValueError),
         "ui.table.rows must be a list"},
        {"form null", file_with(R"(, "version": 1)", R"({"table": {}, "form": null})"),
         typeid(ValueError), "ui.form must be a dict"},
        {"form a list", file_with(R"(, "version": 1)", R"({"table": {}, "form": []})"),
         typeid(ValueError), "ui.form must be a dict"},
    };
    TempDir dir;
    const fs::path path = dir.path() / "bad.pjson";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.text);
        try {
            load_structure(path);
            // This records a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "loaded";
        } catch (const Error& e) {
            // typeid on the caught reference gives the dynamic type, so a class derived from the
            // expected one fails here although a plain catch would accept it.
            EXPECT_EQ(typeid(e), c.kind) << e.what();
            if (c.message) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
        }
    }
    EXPECT_THROW(load_structure(dir.path() / "none.pjson"), FileNotFoundError);
    EXPECT_THROW(load_structure(dir.path()), OSError);
}

TEST(LoadStructure, RefusesWhatIsNoRegularFileOrTooLargeBeforeReadingIt) {
    TempDir dir;
    for (const HostileFile& file : make_hostile_files(dir.path(), "stack")) {
        SCOPED_TRACE(file.name);
        const std::string got = refusal_of(file, [&] { load_structure(file.path); });
        EXPECT_TRUE(got.starts_with(file.message_start)) << got;
        // The refusal must end with the quoted path, so that the user can tell which file was
        // meant.
        EXPECT_TRUE(got.ends_with("'" + file.path.string() + "'")) << got;
    }
    // A document padded to the limit still opens.
    const fs::path full = dir.path() / "full.pjson";
    std::string text = file_with(R"(, "version": 1)", R"({"table": {"rows": [["GaAs"]]}})");
    // Spaces after the closing brace are valid JSON, so padding changes the size but not the
    // content. The file is exactly max_bytes long, which makes the limit inclusive.
    text.resize(STRUCTURE_FILE_LIMIT.max_bytes, ' ');
    write_file(full, text);
    EXPECT_EQ(load_structure(full).table_rows, (std::vector<std::vector<std::string>>{{"GaAs"}}));
}

std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + "1" + std::string(depth, ']');
}

TEST(LoadStructure, DeepNestingIsReadToTheLimitAndRefusedBeyondItNamingTheFile) {
    TempDir dir;
    const fs::path path = dir.path() / "deep.pjson";
    // The document's own objects take three levels and a row one more.
    const struct {
        const char* name;
        std::string ui;
        bool read;
    } cases[] = {
        {"form value at the limit", R"({"table": {}, "form": {"v": )" + nested_arrays(997) + "}}",
         true},
        {"cell at the limit", R"({"table": {"rows": [)" + nested_arrays(996) + "]}}", true},
        {"form value one beyond", R"({"table": {}, "form": {"v": )" + nested_arrays(998) + "}}",
         false},
        {"cell far beyond", R"({"table": {"rows": [[)" + nested_arrays(33000) + "]]}}", false},
        {"form value far beyond",
         R"({"table": {}, "form": {"v": )" + nested_arrays(33000) + R"(, "w": 1}})", false},
    };
    // The sums behind the cases: root, ui and form are three levels, and 997 arrays make 1000,
    // which is read, while 998 make 1001, which is refused. For a cell, root, ui, table and the
    // rows list are four, and 996 more reach 1000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, file_with(R"(, "version": 1)", c.ui));
        if (!c.read) {
            try {
                load_structure(path);
                ADD_FAILURE() << "loaded";
            } catch (const ValueError& e) {
                const std::string what = e.what();
                EXPECT_TRUE(what.starts_with(path.string() + ": parse error at line 1")) << what;
                EXPECT_NE(what.find("nested deeper than 1000 levels"), std::string::npos) << what;
            }
            continue;
        }
        const UIStructureDoc doc = load_structure(path);
        // Saving again shows that a form nested to the limit can also be written and reread, not
        // just parsed once.
        save_structure(path, doc);
        EXPECT_EQ(load_structure(path), doc);
    }
}

TEST(LoadStructure, AcceptsLenientVersionsAndConvertsCells) {
    TempDir dir;
    const fs::path path = dir.path() / "ok.pjson";
    // These all convert to the integer 1: the text is trimmed and may have a leading zero, 1.5 is
    // truncated, and true counts as 1.
    for (const char* version : {"1", "\" 01 \"", "1.0", "1.5", "true"}) {
        SCOPED_TRACE(version);
        write_file(path, file_with(std::string(", \"version\": ") + version,
                                   R"({"table": {}, "extra": 1})"));
        const UIStructureDoc doc = load_structure(path);
        // A table without rows and a ui without form load as an empty list and an empty object,
        // and the unknown member beside them is ignored.
        EXPECT_TRUE(doc.table_rows.empty());
        EXPECT_TRUE(doc.form.is_object() && doc.form.empty());
    }

    // Cells become text: null turns into an empty cell, booleans into True and False, 100.0 keeps
    // its decimal, and a nested list or object becomes JSON text with a space after commas and
    // colons. A columns entry of the wrong type does not matter, and rows keep their differing
    // lengths.
    write_file(path, std::string("{") + kHead + R"(, "version": 1, "x": 0,
        "ui": {"table": {"columns": 5, "rows": [
            [null, 5, -7, 2.5, 100.0, 1e17, 1e-05, true, false, "x", NaN, -Infinity],
            [], ["a", "b"], [[1, "a"], {"k": 2}]]},
        "form": {"b": 1, "a": {"z": [1]}, "extra": "kept"}}})");
    const UIStructureDoc doc = load_structure(path);
    const std::vector<std::vector<std::string>> rows = {
        {"", "5", "-7", "2.5", "100.0", "1e+17", "1e-05", "True", "False", "x", "nan", "-inf"},
        {},
        {"a", "b"},
        {"[1, \"a\"]", "{\"k\": 2}"},
    };
    EXPECT_EQ(doc.table_rows, rows);
    EXPECT_EQ(doc.form.dump(), R"({"b":1,"a":{"z":[1]},"extra":"kept"})");
}

}  // namespace
}  // namespace laminode
