/*
 * Feeds small JSON texts to the materials reader and checks what comes out: the records, or the
 * failure written as "<type>: <message>". Each test works in its own scratch folder; texts are put
 * together from fragments, written to a file there and loaded through the same call the
 * application code would use. Because the expected messages contain the path, the tests that
 * compare whole messages build that path themselves. The later tests turn from refused files to
 * accepted ones: defaults, key spellings, duplicate entries, older names, linked gaps and the
 * reuse of records between loads.
 */
#include "model/materials_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/hostile_files.h"
#include "model/materials_test_support.h"

namespace laminode {
namespace {

using namespace laminode::testing;

// ---------------------------------------------------------------------------------------
// The reader

// Objects nested `depth` deep around a number.
std::string deep_objects(std::size_t depth) {
    // Each level adds an opening part in front and one closing brace at the end, so depth 2 gives
    // {"k": {"k": 1}} and depth 0 gives the bare number. The result is valid JSON at any depth, so
    // a refusal can only come from the nesting.
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"k": )";
    return text + "1" + std::string(depth, '}');
}

TEST(LoadMaterials, MalformedFilesGiveTheirErrors) {
    TempDir dir;
    const std::string path = (dir.path() / "materials.json").string();
    const std::string ternary_head = R"({"name": "T", "type": "ternary", )";
    // One malformed text with its expected failure. With prefix_only false the whole message must
    // match, so a change of wording in the reader breaks those rows.
    struct Case {
        const char* name;
        std::string text;
        std::string want;  // the whole "<type>: <message>"
        bool prefix_only;  // `want` is the start of the text and the file is named in it
    };
    // Writes the keys of BINARY_PARAMS in their own order as a bracketed list of quoted names, the
    // form the reader's message uses. The first key gets no comma before it. Building it from the
    // array keeps the expected text right when a parameter is added.
    const std::string all_missing = [] {
        std::vector<std::string> keys(BINARY_PARAMS.begin(), BINARY_PARAMS.end());
        std::string s = "[";
        for (std::size_t i = 0; i < keys.size(); ++i) s += (i ? ", '" : "'") + keys[i] + "'";
        return s + "]";
    }();
    // The rows go from the format mark through entry, curve and parameter shapes to texts that do
    // not parse. In the "deep nesting" row the column can be worked out: file_with puts 62
    // characters before the entries, and its outer object and list are already levels 1 and 2. The
    // bracket at column 63 is level 3, the one at column 1060 is level 1000, and column 1061 is
    // the first past the limit. Changing the text in file_with therefore moves this number.
    const Case cases[] = {
        {"format in other letter case", R"({"format": "Laminode-Materials", "materials": []})",
         "ValueError: " + path + ": not a laminode-materials file", false},
        {"format absent", R"({"materials": []})",
         "ValueError: " + path + ": not a laminode-materials file", false},
        {"format not a text", R"({"format": 1})",
         "ValueError: " + path + ": not a laminode-materials file", false},
        {"missing two parameters",
         file_with(R"({"name": "Foo", "type": "binary", "params": {"Eg_eV": 1, "dec_eV": 0,
           "eps_r": 1, "me": 1, "val": 1, "mh": 1, "mlh": 1, "Ed_eV": 1, "Ea_eV": 1,
           "Edd_eV": 0, "Eda_eV": 0, "ND_cm3": 0, "NA_cm3": 0, "Ndd_cm3": 0, "Nda_cm3": 0,
           "tau_e": 0, "tau_h": 0, "pol": 0, "abs_": 0}})"),
         "ValueError: Foo: missing binary parameters ['mu_e', 'mu_h']", false},
        {"short spellings count as missing",
         file_with(R"({"name": "GaAs", "type": "binary", "params": {"eg": 1.4, "er": 12}})"),
         "ValueError: GaAs: missing binary parameters " + all_missing, false},
        {"type with a leading blank", file_with(R"({"name": "X", "type": " binary"})"),
         "ValueError: X: unknown material type ' binary'", false},
        {"type absent", file_with(R"({"name": "X"})"), "ValueError: X: unknown material type None",
         false},
        {"type null", file_with(R"({"name": "X", "type": null})"),
         "ValueError: X: unknown material type None", false},
        {"type a number", file_with(R"({"name": "X", "type": 5})"),
         "ValueError: X: unknown material type 5", false},
        {"type kept as written", file_with(R"({"name": "X", "type": "Metal"})"),
         "ValueError: X: unknown material type 'Metal'", false},
        {"AlGaAs without a gap curve",
         file_with(R"({"name": "AlGaAs", "type": "ternary", "curves": {}})"),
         "KeyError: Parameter 'eg' not found for ternary material 'AlGaAs'.", false},
        {"entry without a name", file_with(R"({"type": "binary"})"), "KeyError: 'name'", true},
        {"binary without params", file_with(R"({"name": "X", "type": "binary"})"),
         "KeyError: 'params'", true},
        {"ternary without curves", file_with(R"({"name": "T", "type": "ternary"})"),
         "KeyError: 'curves'", true},
        {"segment without x",
         file_with(ternary_head + R"("curves": {"eg": [{"coeffs": [1,0,0]}]}})"), "KeyError: 'x'",
         true},
        {"segment without coeffs", file_with(ternary_head + R"("curves": {"eg": [{"x": [0,1]}]}})"),
         "KeyError: 'coeffs'", true},
        {"x with one item",
         file_with(ternary_head + R"("curves": {"eg": [{"x": [0], "coeffs": [1,0,0]}]}})"),
         "IndexError: " + path, true},
        {"coeffs with two items",
         file_with(ternary_head + R"("curves": {"eg": [{"x": [0,1], "coeffs": [1,0]}]}})"),
         "IndexError: " + path, true},
        {"top level a list", "[1, 2]", "TypeError: " + path, true},
        {"materials an object", R"({"format": "laminode-materials", "materials": {}})",
         "TypeError: " + path, true},
        {"entry a text", file_with(R"("GaAs")"), "TypeError: " + path, true},
        {"params a list", file_with(R"({"name": "X", "type": "binary", "params": []})"),
         "TypeError: " + path, true},
        {"doping a number", file_with(ternary_head + R"("doping": 3, "curves": {}})"),
         "TypeError: " + path, true},
        {"curves a list", file_with(ternary_head + R"("curves": []})"), "TypeError: " + path, true},
        {"segment list an object", file_with(ternary_head + R"("curves": {"eg": {}}})"),
         "TypeError: " + path, true},
        {"segment a number", file_with(ternary_head + R"("curves": {"eg": [3]}})"),
         "TypeError: " + path, true},
        {"parameter a list",
         file_with(R"({"name": "X", "type": "binary", "params": )" +
                   binary_params_json(1.0, R"("pol": [1])") + "}"),
         "TypeError: " + path, true},
        {"parameter a word",
         file_with(R"({"name": "X", "type": "binary", "params": )" +
                   binary_params_json(1.0, R"("pol": "abc")") + "}"),
         "ValueError: " + path, true},
        {"narrowing constant null", file_with(ternary_head + R"("bgn_A_eV": null, "curves": {}})"),
         "TypeError: " + path, true},
        {"not JSON", R"({"format": "laminode-materials", )", "ValueError: " + path, true},
        {"empty file", "", "ValueError: " + path, true},
        {"byte-order mark", "\xEF\xBB\xBF" + file_with(""), "ValueError: " + path, true},
        {"not UTF-8",
         file_with(R"({"name": "G)"
                   "\xC3\x28"
                   R"(", "type": 1})"),
         "ValueError: " + path, true},
        {"deep nesting", file_with(std::string(100000, '[') + std::string(100000, ']')),
         "ValueError: " + path +
             ": parse error at line 1, column 1061: arrays and objects "
             "nested deeper than 1000 levels",
         false},
        {"deep objects before a member",
         file_with(R"({"name": "X", "type": "binary", "params": {"deep": )" + deep_objects(87000) +
                   R"(, "pol": 1}})"),
         "ValueError: " + path + ": parse error at line 1, column ", true},
    };
    // The rows share one path, and each write replaces the text of the row before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.text);
        const std::string got = failure_of([&] { load_materials_database(path); });
        // KeyError rows begin with the missing key and not with the path, so the path is searched
        // for anywhere in the message. For the other rows only the start is fixed, as the rest is
        // detail the test leaves open.
        if (c.prefix_only) {
            EXPECT_TRUE(got.starts_with(c.want)) << got;
            EXPECT_NE(got.find(path), std::string::npos) << got;
        } else {
            EXPECT_EQ(got, c.want);
        }
    }
}

// The type here is 900 lists deep, and the outer object, the materials list and the entry add
// three levels. That makes 903, under the limit of 1000, so the text parses and the failure comes
// from the type check.
TEST(LoadMaterials, DeeplyNestedTypeIsQuotedShort) {
    TempDir dir;
    const std::string type = std::string(900, '[') + std::string(900, ']');
    const std::string got =
        failure_of([&] { load_text(dir, file_with(R"({"name": "X", "type": )" + type + "}")); });
    EXPECT_TRUE(got.starts_with("ValueError: X: unknown material type [[[")) << got;
    // Quoted in full, the type alone would take 1800 characters; the bound shows that the message
    // cuts it short.
    EXPECT_LT(got.size(), 200u);
}

// Uses load_materials_database directly, since load_text would create the file first.
TEST(LoadMaterials, MissingFileIsAFileError) {
    TempDir dir;
    const std::string path = (dir.path() / "none.json").string();
    EXPECT_EQ(failure_of([&] { load_materials_database(path); }),
              "FileNotFoundError: [Errno 2] No such file or directory: '" + path + "'");
    // The scratch folder exists, so this is a different failure from a missing file: 21 is the
    // Linux error number for a path that is a directory.
    EXPECT_TRUE(failure_of([&] {
                    load_materials_database(dir.path().string());
                }).starts_with("OSError: [Errno 21]"));
}

TEST(LoadMaterials, RefusesWhatIsNoRegularFileOrTooLargeBeforeReadingIt) {
    TempDir dir;
    // The helper supplies each file together with the start of the message it must cause. The end
    // is the same for all of them: the quoted path, so a user can tell which file was refused.
    for (const HostileFile& file : make_hostile_files(dir.path(), "materials")) {
        SCOPED_TRACE(file.name);
        const std::string got =
            refusal_of(file, [&] { load_materials_database(file.path.string()); });
        EXPECT_TRUE(got.starts_with(file.message_start)) << got;
        EXPECT_TRUE(got.ends_with("'" + file.path.string() + "'")) << got;
    }
}

TEST(LoadMaterials, ANumberThatIsNotFiniteIsRefusedNamingTheMaterialAndParameter) {
    TempDir dir;
    const std::string path = (dir.path() / "materials.json").string();
    // The extra member comes last in params, after the required ones. For a required key such as
    // eps_r the object then holds the key twice, first as 1.0 and then as the bad value, so these
    // rows also depend on the later duplicate winning.
    const auto binary = [](const std::string& extra) {
        return R"({"name": "X", "type": "binary", "params": )" + binary_params_json(1.4, extra) +
               "}";
    };
    // The members text must bring its own trailing comma, or be empty. The coefficient lands in
    // the middle of the three, which is why the message says coeffs[1]: coefficients count from
    // zero, while the only segment is called segment 1.
    const auto ternary = [](const std::string& members, const std::string& coeff) {
        return R"({"name": "T", "type": "ternary", )" + members +
               R"("curves": {"eg": [{"x": [0, 1], "coeffs": [1.4, )" + coeff + R"(, 0.0]}]}})";
    };
    // A value can become non-finite in several ways: written as NaN or Infinity, given as a text
    // with blanks around it, or overflowing, as -1e999 does to minus infinity. Plus infinity is
    // accepted for Ed_ref_cm3, where it means an onset that no density reaches; minus infinity for
    // Ea_ref_cm3 has no such meaning and is refused.
    const struct {
        const char* name;
        std::string entry;
        std::string want;  // "" when the file loads
    } cases[] = {
        {"NaN", binary(R"("eps_r": NaN)"), "X: params 'eps_r' is not a finite number (nan)"},
        {"a text", binary(R"("me": " nan ")"), "X: params 'me' is not a finite number (nan)"},
        {"an infinite gap", binary(R"("Eg_eV": Infinity)"),
         "X: params 'Eg_eV' is not a finite number (inf)"},
        {"past the range of a double", binary(R"("mh": -1e999)"),
         "X: params 'mh' is not a finite number (-inf)"},
        {"a narrowing onset", binary(R"("bgn_N0_cm3": NaN)"),
         "X: params 'bgn_N0_cm3' is not a finite number (nan)"},
        {"an onset density that is never reached", binary(R"("Ed_ref_cm3": Infinity)"), ""},
        {"a negative onset density", binary(R"("Ea_ref_cm3": -Infinity)"),
         "X: params 'Ea_ref_cm3' is not a finite number (-inf)"},
        {"an alloy curve", ternary("", "NaN"),
         "T: curve 'eg' segment 1: coeffs[1] is not a finite number (nan)"},
        {"an alloy constant", ternary(R"("doping": {"ND_cm3": Infinity}, )", "1.2"),
         "T: doping 'ND_cm3' is not a finite number (inf)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = failure_of([&] { load_text(dir, file_with(c.entry)); });
        // An empty want stands for a file that loads, for which failure_of gives "no error". The
        // path matches because load_text writes to materials.json in the same folder by default.
        EXPECT_EQ(got, c.want.empty() ? "no error" : "ValueError: " + path + ": " + c.want);
    }
}

// Only the format mark is required: a file without a materials list loads as an empty database,
// and an unknown top-level member such as "x" is passed over.
TEST(LoadMaterials, EmptyAndAbsentMaterialListsGiveAnEmptyDatabase) {
    TempDir dir;
    for (const char* text : {R"({"format": "laminode-materials"})",
                             R"({"format": "laminode-materials", "materials": [], "x": 1})"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(load_text(dir, text)->empty());
    }
}

TEST(LoadMaterials, BinaryEntries) {
    TempDir dir;
    // Entry A leaves out what may be left out, and entry B sets it. Both write the type in other
    // letter case, which the reader accepts. B also gives a number as a text, an integer as a flag
    // and an unknown parameter whose value is a list; that list causes no error, unlike one given
    // for a known parameter.
    const auto db = load_text(
        dir,
        file_with(binary_entry("A", 1.0, R"("type": "Binary", "description": "first", )") + "," +
                  R"({"name": "B", "type": "BINARY", "family": "oxides", "is_insulator": 1,
                      "bgn_A_eV": 0.5, "params": )" +
                  binary_params_json(2.0, R"("Ed_ref_cm3": "3e17", "Ea_ref_cm3": 4e320,
                                              "ioniz_c": 2, "extra": [])") +
                  "}"));
    ASSERT_EQ(db->names(), (std::vector<std::string>{"A", "B"}));
    // The cast is to a reference, so a record of another kind throws and fails the test instead of
    // giving a null pointer.
    const auto& a = dynamic_cast<const BinaryMaterial&>(db->at("A"));
    EXPECT_EQ(a.comment, "first");
    // Without a "family" member the family is the material's own name.
    EXPECT_EQ(a.family(), "A");
    EXPECT_FALSE(a.is_insulator);
    EXPECT_EQ(a.Eg_eV, 1.0);
    // An optional parameter that the file does not give stays unset, which is distinct from zero.
    EXPECT_FALSE(a.Ed_ref_cm3.has_value());
    const auto& b = dynamic_cast<const BinaryMaterial&>(db->at("B"));
    EXPECT_EQ(b.family(), "oxides");
    EXPECT_TRUE(b.is_insulator);
    EXPECT_EQ(b.get("Ed_ref_cm3"), 3e17);
    EXPECT_EQ(b.get("ioniz_c"), 2.0);
    EXPECT_EQ(b.get("Ea_ref_cm3"), HUGE_VAL);  // beyond the range of a double, as Python reads it
    EXPECT_FALSE(b.bgn_A_eV.has_value());  // top-level narrowing members of a binary are not read
}

TEST(LoadMaterials, InsulatorFlagFollowsTruthValues) {
    TempDir dir;
    // The flag follows Python's truth rules: null, zero and empty texts, lists or objects are
    // false, and anything else is true. So the text "no" is true because it is not empty, and [0]
    // is true because it holds one item.
    const std::pair<const char*, bool> cases[] = {
        {"false", false}, {"null", false},  {"0", false},  {"0.0", false},
        {"\"\"", false},  {"[]", false},    {"{}", false}, {"true", true},
        {"2", true},      {"\"no\"", true}, {"[0]", true},
    };
    for (const auto& [value, want] : cases) {
        SCOPED_TRACE(value);
        // The value is pasted in as raw JSON, so texts in the table carry their own quotes.
        const auto db = load_text(
            dir,
            file_with(binary_entry("X", 1.0, "\"is_insulator\": " + std::string(value) + ", ")));
        EXPECT_EQ(is_insulator(db->at("X")), want);
    }
}

TEST(LoadMaterials, TernaryEntries) {
    TempDir dir;
    // The entry mixes accepted oddities: a fourth coefficient, a third item in x, key names with
    // blanks or other letter case, an unknown curve name and an empty segment list.
    const auto db = load_text(dir, file_with(R"({"name": "T", "type": "TERNARY",
        "doping": {"ND_cm3": 1e16, "bgn_A_eV": 0.2},
        "bgn_N0_cm3": "1e18", "bgn_dEg_max_eV": 0.1,
        "curves": {
          "EG": [{"x": [0, 0.5], "coeffs": [1.0, 2.0, 0.0, 99]}, {"x": [0.5, 1, 7], "coeffs": [3, 0, 0]}],
          " emo ": [{"x": [0, 1], "coeffs": [100, 0, 0]}],
          "mu_e": [{"x": [0, 1], "coeffs": [200, 0, 0]}],
          "Foo": [{"x": [0, 1], "coeffs": [5, 0, 0]}],
          "dec": []
        }})"));
    const auto& t = dynamic_cast<const TernaryMaterial&>(db->at("T"));
    EXPECT_EQ(t.ND_cm3, 1e16);
    // Doping that the file does not give is zero, not unset.
    EXPECT_EQ(t.NA_cm3, 0.0);
    EXPECT_FALSE(t.bgn_A_eV.has_value());  // narrowing inside "doping" is not read
    // For a ternary the narrowing constants are read from the top level of the entry, the reverse
    // of a binary, where they belong in params. A number given as a text is converted here too.
    EXPECT_EQ(t.get("bgn_N0_cm3"), 1e18);
    // The first segment covers 0 to 0.5 and gives 1 + 2 * 0.25 = 1.5. The extra coefficient 99 has
    // no part in it, since a cubic term would add about 1.55.
    EXPECT_EQ(t.get("eg", 0.25), 1.5);
    // The second segment is the constant 3 between 0.5 and 1; the third item of its x is ignored.
    EXPECT_EQ(t.get("eg", 0.75), 3.0);
    EXPECT_EQ(t.get("mu_e", 0.3), 200.0);  // the later key of the same canonical key wins
    // An unknown name is still found by get under the spelling in the file, though it is left out
    // of raw_curves below.
    EXPECT_EQ(t.get("Foo", 0.3), 5.0);
    EXPECT_EQ(t.curves.at("Eg_eV"), t.raw_curves.at("eg"));  // the same curve object
    EXPECT_TRUE(t.raw_curves.contains("emo"));
    EXPECT_TRUE(t.raw_curves.contains("dec"));
    EXPECT_FALSE(t.raw_curves.contains("Foo"));
    // The three are eg, emo and dec. The mu_e curve adds no entry of its own, as it shares a
    // canonical key with emo.
    EXPECT_EQ(t.raw_curves.size(), 3u);
    // A curve without segments loads without complaint and fails only when it is evaluated.
    EXPECT_EQ(failure_of([&] { t.get("dec", 0.5); }).substr(0, 11), "IndexError:");
}

TEST(LoadMaterials, CurveKeySpellingsAllBecomeTheGapCurve) {
    TempDir dir;
    // The spellings differ in letter case, outer blanks and the unit suffix. Each must end up
    // under both the canonical key and the short one, and the value 1 + 1 * 0.5 = 1.5 shows that
    // the curve itself came along.
    for (const char* key : {"EG", " eg ", "Eg_eV", "EgEV"}) {
        SCOPED_TRACE(key);
        const auto db = load_text(
            dir, file_with(R"({"name": "T", "type": "ternary", "curves": {")" + std::string(key) +
                           R"(": [{"x": [0, 1], "coeffs": [1, 1, 0]}]}})"));
        const auto& t = dynamic_cast<const TernaryMaterial&>(db->at("T"));
        EXPECT_TRUE(t.curves.contains("Eg_eV"));
        EXPECT_TRUE(t.raw_curves.contains("eg"));
        EXPECT_EQ(t.get("Eg_eV", 0.5), 1.5);
    }
}

// Entry B stands between the two A entries to tell replacing in place from removing and appending,
// which would give B, A.
TEST(LoadMaterials, LaterEntryOfTheSameNameWinsInTheEarlierPlace) {
    TempDir dir;
    const auto db = load_text(dir, file_with(binary_entry("A", 1.0) + "," + binary_entry("B") +
                                             "," + binary_entry("A", 2.0)));
    EXPECT_EQ(db->names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(db->at("A").get("Eg_eV"), 2.0);
}

TEST(LoadMaterials, LegacyNamesResolve) {
    TempDir dir;
    const auto db = load_text(dir, file_with(binary_entry("MnTe_NiAs", 1.27)));
    // Comparing addresses shows that the older name leads to the very same record and not to a
    // copy.
    EXPECT_EQ(&db->at("MnTe"), &db->at("MnTe_NiAs"));
    EXPECT_TRUE(db->contains("B8-MnTe"));
    // Older names work for lookup only and are not listed.
    EXPECT_EQ(db->names(), std::vector<std::string>{"MnTe_NiAs"});

    // When the newer name is not in the file either, the older one is simply unknown: contains and
    // get report that quietly, and at names the key that was asked for, not the one it maps to.
    const auto without = load_text(dir, file_with(binary_entry("GaAs")));
    EXPECT_FALSE(without->contains("MnTe"));
    EXPECT_EQ(without->get("MnTe"), nullptr);
    EXPECT_EQ(failure_of([&] { without->at("MnTe"); }), "KeyError: 'MnTe'");

    // An entry that really carries the older name comes before the mapping, so its own gap of 1.5
    // is found and not 1.27.
    const auto own = load_text(
        dir, file_with(binary_entry("MnTe_NiAs", 1.27) + "," + binary_entry("MnTe", 1.5)));
    EXPECT_EQ(own->at("MnTe").get("Eg_eV"), 1.5);
}

TEST(LoadMaterials, GaAsGapsFollowTheAlGaAsCurve) {
    TempDir dir;
    // The AlGaAs gap curve at x = 0 is 1.45 + 1.2 * 0 + 0.1 * 0 = 1.45. That value replaces the
    // 1.424 and 1.40 written for GaAs and SIGaAs, while Si keeps its own. AlGaAs comes after both
    // in the file, so the change cannot depend on it being read first.
    const auto db = load_text(dir, file_with(binary_entry("GaAs", 1.424, R"("family": "f", )") +
                                             "," + binary_entry("SIGaAs", 1.40) + "," +
                                             kAlGaAsEntry + "," + binary_entry("Si", 1.12)));
    const auto& gaas = dynamic_cast<const BinaryMaterial&>(db->at("GaAs"));
    EXPECT_EQ(gaas.Eg_eV, 1.45);
    EXPECT_EQ(gaas.family(), "f");
    // Setting the gap to the same value on both sides lets the whole parameter sets be compared,
    // so with_gap must leave all other fields as they were.
    BinaryParams expected = gaas.params();
    expected.Eg_eV = 1.0;  // every field but the gap is the file's
    EXPECT_EQ(gaas.with_gap(1.0).params(), expected);
    EXPECT_EQ(gaas.eps_r, 1.0);
    EXPECT_EQ(db->at("SIGaAs").get("Eg_eV"), 1.45);
    EXPECT_EQ(db->at("Si").get("Eg_eV"), 1.12);
    EXPECT_EQ(db->names(), (std::vector<std::string>{"GaAs", "SIGaAs", "AlGaAs", "Si"}));

    struct Case {
        const char* name;
        std::string entries;
        bool has_gaas;
    };
    // The gaps are linked only when a ternary AlGaAs is present, and linking never adds a GaAs or
    // SIGaAs entry that the file lacks.
    const Case untouched[] = {
        {"no AlGaAs", binary_entry("GaAs", 1.424), true},
        {"AlGaAs as a binary", binary_entry("GaAs", 1.424) + "," + binary_entry("AlGaAs", 1.9),
         true},
        {"no GaAs", kAlGaAsEntry, false},
    };
    for (const auto& c : untouched) {
        SCOPED_TRACE(c.name);
        const auto other = load_text(dir, file_with(c.entries));
        EXPECT_EQ(other->contains("GaAs"), c.has_gaas);
        if (c.has_gaas) {
            // The exact comparison works because the helper writes gaps with six decimals, enough
            // to hold 1.424 in full.
            EXPECT_EQ(other->at("GaAs").get("Eg_eV"), 1.424);
        }
        EXPECT_FALSE(other->contains("SIGaAs"));
    }
}

TEST(LoadMaterials, RereadsAFileThatChanged) {
    TempDir dir;
    const auto first = load_text(dir, file_with(binary_entry("A", 1.0)));
    const std::string path = (dir.path() / "materials.json").string();
    // Calls the loader directly because load_text would write the file again. The pointers are
    // compared, so equal content in a new database would not pass.
    EXPECT_EQ(load_materials_database(path), first);  // unchanged file: the same records

    // Same size, different content.
    const auto second = load_text(dir, file_with(binary_entry("A", 2.0)));
    // The gaps are written as 1.000000 and 2.000000, so both files have the same length and the
    // size alone cannot reveal the change.
    EXPECT_EQ(second->at("A").get("Eg_eV"), 2.0);
    // Different size.
    const auto third = load_text(dir, file_with(binary_entry("A", 2.0) + "," + binary_entry("B")));
    EXPECT_EQ(third->size(), 2u);
    // A file that became malformed fails instead of answering from memory.
    write_file(path, "{");
    EXPECT_TRUE(failure_of([&] { load_materials_database(path); }).starts_with("ValueError"));
}

}  // namespace
}  // namespace laminode
