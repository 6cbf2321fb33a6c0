/*
 * Follows a materials file from disk to answered parameters: which file is chosen, how its JSON
 * becomes records, how the database resolves names, and how the per-user copy is made from the
 * factory copy. Most tests assemble a small file with file_with and binary_entry, write it to a
 * temporary folder and load it. The guards for environment, working directory and platform
 * overrides change process-wide state and undo it at the end of their scope, so such tests must
 * not run side by side in one process. The last group checks the materials file in the runtime
 * directory against physical expectations.
 */
#include "model/materials_db.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/file_limit.h"
#include "common/test_dirs.h"

namespace laminode {
namespace {

namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs `f` and returns "<type>: <message>" of what it throws, or "no error".
template <class F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        // The type name stands in front of the message, so one string comparison checks both.
        return describe(e);
    }
    return "no error";
}

// Sets or clears an environment variable for one test and restores it afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied into a string before the change, because a later setenv or
        // unsetenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            // The last argument 1 makes setenv replace a value that already exists.
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Kept as a bare pointer, so the name has to outlive the guard; the callers here pass string
    // literals.
    const char* name_;
    // Empty means the variable was not set at all, which differs from being set to an empty text:
    // the destructor then removes the variable.
    std::optional<std::string> old_;
};

// Moves the whole process into another working directory for the lifetime of the object. The old
// directory is stored in the initializer list, before the constructor body changes it. Tests
// declare this guard after the object owning the temporary folder, so the process has left that
// folder before its owner is destroyed.
class ScopedCwd {
  public:
    explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(old_); }

  private:
    fs::path old_;
};

// Restores the real installed-application probe and factory-copy folders after a test.
struct ScopedPlatform {
    // A value replaces the real probe or folder list, and nullopt leaves the real one in charge.
    // The destructor clears both overrides and does not bring back earlier ones, so these guards
    // do not nest: when an inner one ends, the outer one's settings are gone too.
    ScopedPlatform(std::optional<bool> frozen, std::optional<std::vector<fs::path>> folders) {
        _override_frozen(frozen);
        _override_bundled_folders(std::move(folders));
    }
    ~ScopedPlatform() {
        _override_frozen(std::nullopt);
        _override_bundled_folders(std::nullopt);
    }
};

// The 21 required parameters of a binary entry, with Eg_eV given.
std::string binary_params_json(double gap = 1.424, const std::string& extra = "") {
    std::string out = "{";
    for (auto key : BINARY_PARAMS) {
        // std::to_string writes six decimals, so 1.424 becomes 1.424000 and reads back as the same
        // double. A gap given with more decimals would be rounded.
        out += "\"" + std::string(key) + "\": " + (key == "Eg_eV" ? std::to_string(gap) : "1.0");
        out += ", ";
    }
    // The loop leaves a comma behind, so a member has to follow before the closing brace. By
    // default that is a second pol after the one the loop wrote; a caller's extra text takes its
    // place and must not end in a comma.
    out += extra.empty() ? "\"pol\": 0.0" : extra;
    return out + "}";
}

// Wraps entries, already joined by commas, into a whole file. An empty text gives a valid file
// with an empty material list.
std::string file_with(const std::string& entries) {
    return R"({"format": "laminode-materials", "revision": 3, "materials": [)" + entries + "]}";
}

// The text in more lands between type and params, so each member in it must end with a comma, as
// in "family": "f", followed by the rest of the entry.
std::string binary_entry(const std::string& name, double gap = 1.424,
                         const std::string& more = "") {
    return R"({"name": ")" + name + R"(", "type": "binary", )" + more + R"("params": )" +
           binary_params_json(gap) + "}";
}

const char* kAlGaAsEntry = R"({"name": "AlGaAs", "type": "ternary",
    "curves": {"eg": [{"x": [0, 1], "coeffs": [1.45, 1.2, 0.1]}]}})";

// Calls with the default file name overwrite the same file, so a test that loads several texts in
// turn counts on the reader noticing the change.
std::shared_ptr<const MaterialDB> load_text(const TempDir& dir, const std::string& text,
                                            const std::string& file = "materials.json") {
    write_file(dir.path() / file, text);
    return load_materials_database((dir.path() / file).string());
}

// ---------------------------------------------------------------------------------------
// Parameter keys and records

TEST(CanonKey, ResolvesEverySpellingAndLeavesUnknownKeysAsPassed) {
    // Several spellings lead to one canonical key, for example mu_n, emo and mue to mu_e. Near
    // misses stay as passed: eg_ev and egev differ from the accepted Eg_eV and EgEV only in letter
    // case.
    const std::pair<const char*, const char*> cases[] = {
        {" eg ", "Eg_eV"},
        {"EG", "Eg_eV"},
        {"Eg", "Eg_eV"},
        {"EgEV", "Eg_eV"},
        {"eps", "eps_r"},
        {"EPS", "eps_r"},
        {"eps_r ", "eps_r"},
        {"mu_n", "mu_e"},
        {"emo", "mu_e"},
        {"mue", "mu_e"},
        {"HMO", "mu_h"},
        {"al", "abs_"},
        {"abs", "abs_"},
        {"alpha", "abs_"},
        {"tau_p", "tau_h"},
        {"egev", "egev"},
        {"eg_ev", "eg_ev"},
        {" foo ", " foo "},
        {"EgEv", "EgEv"},
        {"Ed_ref_cm3", "Ed_ref_cm3"},
        {" Ed_ref_cm3", " Ed_ref_cm3"},
        {"is_insulator", "is_insulator"},
        {"", ""},
    };
    for (const auto& [key, want] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(_canon_key(key), want);
    }
}

TEST(CanonKey, RequiredBinaryParametersAreTheCanonicalKeysInDeclarationOrder) {
    // ASSERT ends the test on unequal sizes, because the loop indexes both lists with a counter
    // bounded by the first.
    ASSERT_EQ(BINARY_PARAMS.size(), CANONICAL_KEYS.size());
    for (std::size_t i = 0; i < BINARY_PARAMS.size(); ++i) {
        EXPECT_EQ(BINARY_PARAMS[i], CANONICAL_KEYS[i]);
    }
}

// Designated initializers have to follow the order in which the fields are declared, and fields
// not named keep their defaults. Ed_ref_cm3 is the one reference value given, which leaves
// Ea_ref_cm3 and bgn_A_eV free to serve as the unset parameters in the failure test.
BinaryMaterial sample_binary() {
    return BinaryMaterial("GaAs", "III-V",
                          {.is_insulator = false,
                           .Eg_eV = 1.424,
                           .eps_r = 12.9,
                           .mu_e = 8500.0,
                           .abs_ = 3.0,
                           .Ed_ref_cm3 = 2e16});
}

TEST(BinaryMaterial, LookupByAnySpellingIgnoresTheComposition) {
    const BinaryMaterial m = sample_binary();
    struct Case {
        const char* key;
        std::optional<double> x;
        double want;
    };
    // The rows pair different spellings with compositions that would matter to an alloy: none,
    // inside the range, above it, and NaN. The stored number must come back exactly in each case.
    const Case cases[] = {
        {"Eg_eV", std::nullopt, 1.424},  {"eg", 0.7, 1.424},          {"EG", 3.5, 1.424},
        {" Eg_eV", std::nullopt, 1.424}, {"eps", std::nullopt, 12.9}, {"mu_n", kNaN, 8500.0},
        {"alpha", std::nullopt, 3.0},    {"Ed_ref_cm3", 0.2, 2e16},   {"is_insulator", {}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(m.get(c.key, c.x), c.want);
    }
    BinaryParams p;
    p.is_insulator = true;
    EXPECT_EQ(BinaryMaterial("SiO2", "oxide", p).get("is_insulator"), 1.0);
}

TEST(BinaryMaterial, FailuresHaveTheirKinds) {
    const BinaryMaterial m = sample_binary();
    // The two kinds separate a parameter that exists but has no value from a key the record does
    // not know. Even a leading blank puts a key into the second kind when its spelling is not one
    // that resolves.
    const std::pair<const char*, const char*> cases[] = {
        {"Ea_ref_cm3",
         "TypeError: float() argument must be a string or a real number, not "
         "'NoneType'"},
        {"bgn_A_eV",
         "TypeError: float() argument must be a string or a real number, not "
         "'NoneType'"},
        {" Ed_ref_cm3", "AttributeError: 'BinaryMaterial' object has no attribute ' Ed_ref_cm3'"},
        {"foo", "AttributeError: 'BinaryMaterial' object has no attribute 'foo'"},
    };
    for (const auto& [key, want] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(failure_of([&, key = key] { m.get(key); }), want);
    }
    EXPECT_TRUE(failure_of([&] { m.get("name"); }).starts_with("TypeError: "));
}

// Taking the vector by value and moving it on lets callers pass a braced list of segments. In a
// segment the first two numbers are its bounds in x and the other three the coefficients a0, a1
// and a2.
PiecewiseQuadratic curve_of(std::vector<QuadraticSegment> segments) {
    return PiecewiseQuadratic{std::move(segments)};
}

TEST(PiecewiseQuadratic, SegmentChoiceClampAndExtrapolation) {
    // Each segment is a different polynomial, so the value shows which one answered.
    const QuadraticSegment low{0.0, 0.5, 1.0, 2.0, 0.0};    // 1 + 2x
    const QuadraticSegment high{0.5, 1.0, 10.0, 0.0, 4.0};  // 10 + 4x^2
    const QuadraticSegment mid{0.2, 0.6, 0.0, 1.0, 1.0};    // x + x^2
    const QuadraticSegment early{0.0, 0.3, 5.0, 1.0, 0.0};  // 5 + x
    const QuadraticSegment late{0.6, 1.0, 7.0, -1.0, 0.0};  // 7 - x
    // Repeats the evaluation with a fixed grouping of the terms, since the expectations below
    // compare doubles bit for bit and not within a tolerance.
    const auto poly = [](const QuadraticSegment& s, double x) {
        return (s.a0 + s.a1 * x) + (s.a2 * x) * x;
    };
    struct Case {
        const char* name;
        std::vector<QuadraticSegment> segments;
        double x;
        double want;
    };
    // In the gap row x = 0.45 lies past the end of early at 0.3 and before the start of late at
    // 0.6; the expected value is 7 - 0.45 = 6.55, where early would give 5.45. For {high, low}
    // both segments include 0.5 and the first stored one answers, so 11 is expected and not 2.
    // Segments are therefore not sorted before the search.
    const Case cases[] = {
        {"shared boundary takes the earlier segment", {low, high}, 0.5, poly(low, 0.5)},
        {"within tolerance past the end", {low, high}, 0.5 + 5e-13, poly(low, 0.5 + 5e-13)},
        {"beyond tolerance", {low, high}, 0.5 + 2e-12, poly(high, 0.5 + 2e-12)},
        {"below 0 clamps to 0", {low, high}, -0.2, poly(low, 0.0)},
        {"above 1 clamps to 1", {low, high}, 1.7, poly(high, 1.0)},
        {"below the only segment extrapolates it", {mid}, 0.1, poly(mid, 0.1)},
        {"above the only segment extrapolates it", {mid}, 0.9, poly(mid, 0.9)},
        {"a gap uses the last segment", {early, late}, 0.45, poly(late, 0.45)},
        {"stored order wins at 0.5", {high, low}, 0.5, poly(high, 0.5)},
        {"stored order, second segment", {high, low}, 0.2, poly(low, 0.2)},
    };
    // The clamping row shows the difference plainly: 1.7 is held to 1 and gives 10 + 4 = 14, while
    // the unclamped polynomial would give 10 + 4 * 2.89 = 21.56.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(curve_of(c.segments)(c.x), c.want);
    }
    // Clamping must let NaN through and not turn it into a bound of the range, which would yield
    // an ordinary number for a meaningless composition.
    EXPECT_TRUE(std::isnan(curve_of({low, high})(kNaN)));
    EXPECT_EQ(failure_of([] { curve_of({})(0.5); }).substr(0, 11), "IndexError:");
}

// The flag decides whether the three narrowing constants are present. The gap curve is one segment
// over the whole range, so its expected values can be worked out by hand.
TernaryMaterial sample_ternary(bool with_bgn) {
    TernaryParams p;
    p.ND_cm3 = 1e15;
    p.NA_cm3 = 2e15;
    auto gap =
        std::make_shared<const PiecewiseQuadratic>(curve_of({{0.0, 1.0, 1.424, 1.247, 0.0}}));
    // One curve object is entered twice, under the canonical key and under the short one, matching
    // what the loading test expects of records read from a file.
    p.curves["Eg_eV"] = gap;
    p.raw_curves["eg"] = gap;
    if (with_bgn) {
        p.bgn_N0_cm3 = 1e17;
        p.bgn_A_eV = 0.03;
        p.bgn_dEg_max_eV = 0.1;
    }
    return TernaryMaterial("AlGaAs", "III-V", p);
}

TEST(TernaryMaterial, CompositionFreeKeysAndCurves) {
    const TernaryMaterial m = sample_ternary(true);
    EXPECT_EQ(m.get("ND_cm3"), 1e15);
    EXPECT_EQ(m.get("NA_cm3", 0.3), 2e15);
    EXPECT_EQ(m.get("bgn_A_eV"), 0.03);
    EXPECT_EQ(m.get("eg", 0.2), 1.424 + 1.247 * 0.2);
    EXPECT_EQ(m.get(" EgEV ", 0.2), 1.424 + 1.247 * 0.2);
    // A composition of 1.4 is held to 1, so the answer is 1.424 + 1.247 = 2.671 and not the 3.1698
    // that the line would reach at 1.4.
    EXPECT_EQ(m.get("eg", 1.4), 1.424 + 1.247);
}

TEST(TernaryMaterial, FailuresHaveTheirKindsAndTexts) {
    const TernaryMaterial m = sample_ternary(false);
    struct Case {
        const char* key;
        std::optional<double> x;
        std::string want;
    };
    const std::string none_type =
        "TypeError: float() argument must be a string or a real number, not 'NoneType'";
    // The first five rows with a curve-like key show the order of the checks: without x the
    // composition is demanded even for the unknown xyz, and only with x is the key itself
    // reported. Messages quote the key as passed, so ' mu_e' keeps its blank.
    const Case cases[] = {
        {"eg", std::nullopt,
         "ValueError: Ternary material 'AlGaAs' requires a composition x in [0,1] for 'eg'."},
        {"xyz", std::nullopt,
         "ValueError: Ternary material 'AlGaAs' requires a composition x in [0,1] for 'xyz'."},
        {"xyz", 0.3, "KeyError: Parameter 'xyz' not found for ternary material 'AlGaAs'."},
        {" mu_e", 0.3, "KeyError: Parameter ' mu_e' not found for ternary material 'AlGaAs'."},
        {"Ed_ref_cm3", 0.3,
         "KeyError: Parameter 'Ed_ref_cm3' not found for ternary material 'AlGaAs'."},
        {"ioniz_c", std::nullopt,
         "ValueError: Ternary material 'AlGaAs' requires a composition x in [0,1] for "
         "'ioniz_c'."},
        {"bgn_A_eV", std::nullopt, none_type},
        {"bgn_A_eV", 0.3, none_type},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(failure_of([&] { m.get(c.key, c.x); }), c.want);
    }
}

// The listing answers what the record's own lookup answers, key by key, and lists exactly the
// keys the record has.
TEST(MaterialParameters, ListsWhatTheLookupAnswers) {
    BinaryParams params;
    params.Eg_eV = 1.12;
    params.mu_e = 1400.0;
    params.bgn_A_eV = 0.02;
    const BinaryMaterial binary("Si", "IV", params);
    const TernaryMaterial alloy = sample_ternary(true);
    const TernaryMaterial bare_alloy = sample_ternary(false);
    struct Case {
        const char* name;
        // Refers to the records declared above without slicing them to the base type, so they must
        // live as long as the table.
        const MaterialLike& material;
        std::optional<double> x;
        std::vector<std::string> keys;
    };
    // The expected keys of the binary are the required ones in their order, followed by the single
    // optional one set above.
    std::vector<std::string> binary_keys(BINARY_PARAMS.begin(), BINARY_PARAMS.end());
    binary_keys.push_back("bgn_A_eV");
    const Case cases[] = {
        {"binary, composition ignored", binary, 0.4, binary_keys},
        {"binary without composition", binary, std::nullopt, binary_keys},
        {"alloy", alloy, 0.3,
         {"Eg_eV", "ND_cm3", "NA_cm3", "Ndd_cm3", "Nda_cm3", "bgn_N0_cm3", "bgn_A_eV",
          "bgn_dEg_max_eV"}},
        {"alloy without narrowing constants", bare_alloy, 0.7,
         {"Eg_eV", "ND_cm3", "NA_cm3", "Ndd_cm3", "Nda_cm3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto listed = material_parameters(c.material, c.x);
        std::vector<std::string> keys;
        for (const auto& [key, value] : listed) {
            keys.push_back(key);
            // Comparing with get ties the two ways of reading a record together, so a value
            // computed differently in the listing shows up under its key.
            EXPECT_EQ(value, c.material.get(key, c.x)) << key;
        }
        EXPECT_EQ(keys, c.keys);
    }
    // An alloy cannot be listed without a composition. No single key is at fault, so the message
    // names only the material.
    EXPECT_EQ(failure_of([&] { material_parameters(alloy, std::nullopt); }),
              "ValueError: Ternary material 'AlGaAs' requires a composition x in [0,1].");
}

TEST(IsInsulator, OnlyBinariesWithTheFlag) {
    BinaryParams oxide;
    oxide.is_insulator = true;
    EXPECT_TRUE(is_insulator(BinaryMaterial("SiO2", "oxide", oxide)));
    EXPECT_FALSE(is_insulator(sample_binary()));
    EXPECT_FALSE(is_insulator(sample_ternary(false)));
}

// ---------------------------------------------------------------------------------------
// The database

TEST(MaterialDB, AliasesResolveOneLevelAndAreNeverListed) {
    MaterialDB db;
    // A database built by hand knows no aliases until they are handed in; the test after this one
    // relies on that.
    db.set_aliases(NAME_ALIASES);
    auto mnte = std::make_shared<const BinaryMaterial>("MnTe_NiAs", "telluride");
    db.set("MnTe_NiAs", mnte);
    db.set("GaAs", std::make_shared<const BinaryMaterial>(sample_binary()));
    // Equal addresses prove that the alias leads to the stored record itself and not to a copy of
    // it.
    EXPECT_EQ(&db.at("MnTe"), mnte.get());
    EXPECT_EQ(db.get("B8-MnTe"), mnte.get());
    EXPECT_TRUE(db.contains("MnTe"));
    EXPECT_FALSE(db.contains("B8-MgTe"));  // its target is not stored
    EXPECT_EQ(db.get("B8-MgTe"), nullptr);
    EXPECT_EQ(db.get("mnte", mnte.get()), mnte.get());  // names compare exactly: the default
    EXPECT_EQ(failure_of([&] { db.at("B8-MgTe"); }), "KeyError: 'B8-MgTe'");
    EXPECT_EQ(db.names(), (std::vector<std::string>{"MnTe_NiAs", "GaAs"}));
    EXPECT_EQ(db.size(), 2u);

    // A stored name wins over the alias of the same spelling.
    auto own = std::make_shared<const BinaryMaterial>("MnTe", "telluride");
    // The name changes from alias to entry here, so lookups of MnTe stop reaching the MnTe_NiAs
    // record and the list of names grows to three.
    db.set("MnTe", own);
    EXPECT_EQ(&db.at("MnTe"), own.get());

    // Replacing keeps the position.
    db.set("MnTe_NiAs", own);
    // The record now stored under MnTe_NiAs calls itself MnTe, yet the list keeps MnTe_NiAs: names
    // come from the key passed to set and not from the record.
    EXPECT_EQ(db.names(), (std::vector<std::string>{"MnTe_NiAs", "GaAs", "MnTe"}));
}

TEST(MaterialDB, ADatabaseMadeOtherwiseResolvesNoAlias) {
    MaterialDB db;
    db.set("MnTe_NiAs", std::make_shared<const BinaryMaterial>("MnTe_NiAs", "telluride"));
    EXPECT_FALSE(db.contains("MnTe"));
    EXPECT_TRUE(db.aliases().empty());
}

// ---------------------------------------------------------------------------------------
// The reader

// Objects nested `depth` deep around a number.
std::string deep_objects(std::size_t depth) {
    // A depth of 2 gives {"k": {"k": 1}}, with one closing brace for each object opened.
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"k": )";
    return text + "1" + std::string(depth, '}');
}

TEST(LoadMaterials, MalformedFilesGiveTheirErrors) {
    TempDir dir;
    // The expected texts contain this path, so it has to be the same string that is passed to the
    // loader.
    const std::string path = (dir.path() / "materials.json").string();
    const std::string ternary_head = R"({"name": "T", "type": "ternary", )";
    struct Case {
        const char* name;
        std::string text;
        std::string want;  // the whole "<type>: <message>"
        bool prefix_only;  // `want` is the start of the text and the file is named in it
    };
    // Writes the list in Python's notation, ['Eg_eV', 'dec_eV', and so on. The first key gets only
    // its opening quote, and each later one a comma and a blank before it.
    const std::string all_missing = [] {
        std::vector<std::string> keys(BINARY_PARAMS.begin(), BINARY_PARAMS.end());
        std::string s = "[";
        for (std::size_t i = 0; i < keys.size(); ++i) s += (i ? ", '" : "'") + keys[i] + "'";
        return s + "]";
    }();
    // The kinds of failure follow Python's: an absent member gives a KeyError, a JSON value of the
    // wrong kind a TypeError, a list that is too short an IndexError, and text that cannot be
    // parsed or converted a ValueError. The row for AlGaAs without a gap curve has no GaAs in its
    // file, so the curve is asked for even when there is no gap to adjust.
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
    // The column in the deep nesting row can be counted. The header from file_with is 62
    // characters long and already opens two levels, the object and its material list. The 999th
    // added bracket therefore stands at column 62 + 999 = 1061 and opens level 1001, the first one
    // past the limit of 1000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.text);
        const std::string got = failure_of([&] { load_materials_database(path); });
        if (c.prefix_only) {
            EXPECT_TRUE(got.starts_with(c.want)) << got;
            // Needed as a second check because a text such as KeyError: 'name' starts without the
            // path, and a user could not tell which file to correct.
            EXPECT_NE(got.find(path), std::string::npos) << got;
        } else {
            EXPECT_EQ(got, c.want);
        }
    }
}

TEST(LoadMaterials, DeeplyNestedTypeIsQuotedShort) {
    TempDir dir;
    // 900 lists inside the file's own three levels stay below the nesting limit, so the file
    // parses and the type itself is what gets reported. Its 1800 brackets have to be shortened for
    // the message to stay under 200 characters.
    const std::string type = std::string(900, '[') + std::string(900, ']');
    const std::string got =
        failure_of([&] { load_text(dir, file_with(R"({"name": "X", "type": )" + type + "}")); });
    EXPECT_TRUE(got.starts_with("ValueError: X: unknown material type [[[")) << got;
    EXPECT_LT(got.size(), 200u);
}

TEST(LoadMaterials, MissingFileIsAFileError) {
    TempDir dir;
    const std::string path = (dir.path() / "none.json").string();
    // Error number 2 is ENOENT and 21, expected for the folder below, is EISDIR on Linux. Both
    // keep the form of Python's file errors, so a missing file is not mistaken for a malformed
    // one.
    EXPECT_EQ(failure_of([&] { load_materials_database(path); }),
              "FileNotFoundError: [Errno 2] No such file or directory: '" + path + "'");
    EXPECT_TRUE(failure_of([&] {
                    load_materials_database(dir.path().string());
                }).starts_with("OSError: [Errno 21]"));
}

TEST(LoadMaterials, EmptyAndAbsentMaterialListsGiveAnEmptyDatabase) {
    TempDir dir;
    // Without a materials member the list counts as empty, and the unknown member x does not stop
    // the load.
    for (const char* text : {R"({"format": "laminode-materials"})",
                             R"({"format": "laminode-materials", "materials": [], "x": 1})"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(load_text(dir, text)->empty());
    }
}

TEST(LoadMaterials, BinaryEntries) {
    TempDir dir;
    // Entry A carries type twice, once from binary_entry and once in another letter case, and B
    // writes it in capitals. Among B's parameters Ed_ref_cm3 is a number in quotes, which is
    // converted, and the unknown member extra holds a list, which is passed over without an error.
    const auto db = load_text(
        dir,
        file_with(binary_entry("A", 1.0, R"("type": "Binary", "description": "first", )") + "," +
                  R"({"name": "B", "type": "BINARY", "family": "oxides", "is_insulator": 1,
                      "bgn_A_eV": 0.5, "params": )" +
                  binary_params_json(2.0, R"("Ed_ref_cm3": "3e17", "Ea_ref_cm3": 4e320,
                                              "ioniz_c": 2, "extra": [])") +
                  "}"));
    ASSERT_EQ(db->names(), (std::vector<std::string>{"A", "B"}));
    // The cast to a reference throws std::bad_cast for a record of another kind, so the test fails
    // there before any field is read.
    const auto& a = dynamic_cast<const BinaryMaterial&>(db->at("A"));
    EXPECT_EQ(a.comment, "first");
    // The entry gives no family, and its own name stands in for it.
    EXPECT_EQ(a.family(), "A");
    EXPECT_FALSE(a.is_insulator);
    EXPECT_EQ(a.Eg_eV, 1.0);
    // An optional parameter absent from the file stays empty and does not become 0, so a lookup
    // can still tell the two apart.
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
    // The flag accepts any JSON value and judges it as Python judges truth. Null, zero and an
    // empty text, list or object count as false. The text "no" is true because it is not empty,
    // and [0] is true because the list holds one item.
    const std::pair<const char*, bool> cases[] = {
        {"false", false}, {"null", false},  {"0", false},  {"0.0", false},
        {"\"\"", false},  {"[]", false},    {"{}", false}, {"true", true},
        {"2", true},      {"\"no\"", true}, {"[0]", true},
    };
    for (const auto& [value, want] : cases) {
        SCOPED_TRACE(value);
        const auto db = load_text(
            dir,
            file_with(binary_entry("X", 1.0, "\"is_insulator\": " + std::string(value) + ", ")));
        EXPECT_EQ(is_insulator(db->at("X")), want);
    }
}

TEST(LoadMaterials, TernaryEntries) {
    TempDir dir;
    // The gap has two segments meeting at 0.5: x = 0.25 gives 1 + 2 * 0.25 = 1.5 from the first
    // and x = 0.75 gives 3 from the second. The surplus coefficient 99 and the surplus bound 7
    // have no effect on these results.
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
    EXPECT_EQ(t.NA_cm3, 0.0);
    EXPECT_FALSE(t.bgn_A_eV.has_value());  // narrowing inside "doping" is not read
    EXPECT_EQ(t.get("bgn_N0_cm3"), 1e18);
    EXPECT_EQ(t.get("eg", 0.25), 1.5);
    EXPECT_EQ(t.get("eg", 0.75), 3.0);
    // Both " emo " and mu_e resolve to mu_e, so the curve of 200 written second replaces the 100.
    EXPECT_EQ(t.get("mu_e", 0.3), 200.0);  // the later key of the same canonical key wins
    EXPECT_EQ(t.get("Foo", 0.3), 5.0);
    EXPECT_EQ(t.curves.at("Eg_eV"), t.raw_curves.at("eg"));  // the same curve object
    EXPECT_TRUE(t.raw_curves.contains("emo"));
    EXPECT_TRUE(t.raw_curves.contains("dec"));
    EXPECT_FALSE(t.raw_curves.contains("Foo"));
    // The three keys are eg, emo and dec. The entry written as mu_e adds no key in its own
    // spelling, and Foo, which has no short form, is found only through the ordinary lookup.
    EXPECT_EQ(t.raw_curves.size(), 3u);
    // A curve without segments is accepted when the file is read and fails only when it is
    // evaluated.
    EXPECT_EQ(failure_of([&] { t.get("dec", 0.5); }).substr(0, 11), "IndexError:");
}

TEST(LoadMaterials, CurveKeySpellingsAllBecomeTheGapCurve) {
    TempDir dir;
    // Each spelling has to end up in both maps, under the canonical key and under the short one,
    // even when the file uses the canonical spelling. The curve 1 + x then gives 1.5 at x = 0.5.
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

TEST(LoadMaterials, LaterEntryOfTheSameNameWinsInTheEarlierPlace) {
    TempDir dir;
    // The first A stands before B with a gap of 1.0 and the second follows B with 2.0. The record
    // is replaced while the place is kept, so the order stays A, B and the gap becomes 2.0.
    const auto db = load_text(dir, file_with(binary_entry("A", 1.0) + "," + binary_entry("B") +
                                             "," + binary_entry("A", 2.0)));
    EXPECT_EQ(db->names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(db->at("A").get("Eg_eV"), 2.0);
}

TEST(LoadMaterials, LegacyNamesResolve) {
    TempDir dir;
    const auto db = load_text(dir, file_with(binary_entry("MnTe_NiAs", 1.27)));
    // The loader installs the aliases by itself, unlike a database built by hand. Comparing
    // addresses shows that both names lead to one record.
    EXPECT_EQ(&db->at("MnTe"), &db->at("MnTe_NiAs"));
    EXPECT_TRUE(db->contains("B8-MnTe"));
    EXPECT_EQ(db->names(), std::vector<std::string>{"MnTe_NiAs"});

    const auto without = load_text(dir, file_with(binary_entry("GaAs")));
    // An alias whose target is absent from the file behaves like an unknown name, and the error
    // below quotes the name asked for, not the target.
    EXPECT_FALSE(without->contains("MnTe"));
    EXPECT_EQ(without->get("MnTe"), nullptr);
    EXPECT_EQ(failure_of([&] { without->at("MnTe"); }), "KeyError: 'MnTe'");

    const auto own = load_text(
        dir, file_with(binary_entry("MnTe_NiAs", 1.27) + "," + binary_entry("MnTe", 1.5)));
    // The gap tells the two records apart: 1.5 belongs to the entry MnTe, 1.27 would be the alias
    // target's.
    EXPECT_EQ(own->at("MnTe").get("Eg_eV"), 1.5);
}

TEST(LoadMaterials, GaAsGapsFollowTheAlGaAsCurve) {
    TempDir dir;
    // GaAs and SIGaAs stand before AlGaAs in the file, so their gaps can only be settled once
    // AlGaAs has been read as well. Its curve 1.45 + 1.2x + 0.1x^2 gives 1.45 at x = 0, which
    // replaces the 1.424 and 1.40 written in the entries. Si keeps its own gap.
    const auto db = load_text(dir, file_with(binary_entry("GaAs", 1.424, R"("family": "f", )") +
                                             "," + binary_entry("SIGaAs", 1.40) + "," +
                                             kAlGaAsEntry + "," + binary_entry("Si", 1.12)));
    const auto& gaas = dynamic_cast<const BinaryMaterial&>(db->at("GaAs"));
    EXPECT_EQ(gaas.Eg_eV, 1.45);
    EXPECT_EQ(gaas.family(), "f");
    BinaryParams expected = gaas.params();
    expected.Eg_eV = 1.0;  // every field but the gap is the file's
    // Comparing whole parameter sets catches a field that with_gap fails to carry over, including
    // one added later if the comparison covers it.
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
    // The gap stays at 1.424 when there is no AlGaAs curve to take the end point from, which
    // includes an AlGaAs stored as a binary. The last row makes sure that the adjustment does not
    // create a GaAs entry that the file does not have.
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
            EXPECT_EQ(other->at("GaAs").get("Eg_eV"), 1.424);
        }
        EXPECT_FALSE(other->contains("SIGaAs"));
    }
}

TEST(LoadMaterials, RereadsAFileThatChanged) {
    TempDir dir;
    const auto first = load_text(dir, file_with(binary_entry("A", 1.0)));
    const std::string path = (dir.path() / "materials.json").string();
    // Shared pointers compare by address, so this holds only if the second call hands back the
    // database made by the first.
    EXPECT_EQ(load_materials_database(path), first);  // unchanged file: the same records

    // Same size, different content.
    const auto second = load_text(dir, file_with(binary_entry("A", 2.0)));
    // The two texts differ in one digit, 1.000000 against 2.000000, so a reader that compared
    // sizes alone would still answer 1.0.
    EXPECT_EQ(second->at("A").get("Eg_eV"), 2.0);
    // Different size.
    const auto third = load_text(dir, file_with(binary_entry("A", 2.0) + "," + binary_entry("B")));
    EXPECT_EQ(third->size(), 2u);
    // A file that became malformed fails instead of answering from memory.
    write_file(path, "{");
    // The earlier database still exists at this point, held by third, and must not be handed out
    // for a file that no longer parses.
    EXPECT_TRUE(failure_of([&] { load_materials_database(path); }).starts_with("ValueError"));
}

// ---------------------------------------------------------------------------------------
// Which file is read

TEST(MaterialsLocation, PerUserFolderFollowsTheEnvironment) {
    struct Case {
        const char* name;
        std::optional<std::string> appdata, xdg;
        std::string want;
    };
    // APPDATA comes first, then XDG_DATA_HOME, then .local/share below the home folder. An empty
    // variable counts as unset at both steps, and a relative XDG folder is passed over, since its
    // meaning would change with the working directory.
    const Case cases[] = {
        {"APPDATA", "/data/roaming", "/xdg", "/data/roaming/Laminode"},
        {"empty APPDATA falls back", "", "/xdg", "/xdg/Laminode"},
        {"no APPDATA", std::nullopt, "/xdg", "/xdg/Laminode"},
        {"no folders set", std::nullopt, std::nullopt, "/home/someone/.local/share/Laminode"},
        {"empty XDG folder", "", "", "/home/someone/.local/share/Laminode"},
        {"relative XDG folder is ignored", std::nullopt, "rel",
         "/home/someone/.local/share/Laminode"},
    };
    // HOME is the same for all rows and set once. The other two guards sit inside the loop, so
    // each row starts from its own values and leaves nothing to the next.
    const ScopedEnv home("HOME", "/home/someone");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv appdata("APPDATA", c.appdata);
        const ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(user_materials_dir(), fs::path(c.want));
        EXPECT_EQ(user_materials_path(), fs::path(c.want) / "materials.json");
    }
}

// No override is active here, so this is the answer of the real probe.
TEST(MaterialsLocation, BuildTreeIsADevelopmentRun) { EXPECT_FALSE(is_frozen()); }

TEST(MaterialsLocation, FactoryCopyCandidatesStartBesideTheExecutable) {
    const auto candidates = _bundled_candidates("materials.json");
    // Only the two ends of the list are fixed by this test: the runtime directory first and the
    // data folder of the source tree last. ASSERT guards the calls to front and back, which are
    // undefined on an empty list.
    ASSERT_GE(candidates.size(), 3u);
    // weakly_canonical resolves links and dots without requiring the whole path to exist, so the
    // directory may be spelled differently from the result.
    EXPECT_EQ(candidates.front(), fs::weakly_canonical(LAMINODE_RUNTIME_DIR) / "materials.json");
    EXPECT_EQ(bundled_materials_path(), candidates.front());
    EXPECT_EQ(candidates.back(),
              fs::weakly_canonical(LAMINODE_SOURCE_DIR) / "data" / "materials.json");
}

// A per-user copy, a working-directory copy and a factory copy, each with its own name.
struct ThreeCopies {
    // Declared first because the initializers below use it and members are built in declaration
    // order. Destruction runs the other way round, so APPDATA is restored before the folder's
    // owner goes.
    TempDir root;
    fs::path user_dir = root.path() / "appdata" / "Laminode";
    fs::path factory_dir = root.path() / "factory";
    fs::path work_dir = root.path() / "work";
    // Redirects the per-user folder into the temporary one, so seeding and loading do not touch
    // the files of whoever runs the tests.
    ScopedEnv appdata{"APPDATA", (root.path() / "appdata").string()};

    ThreeCopies() {
        fs::create_directories(user_dir);
        fs::create_directories(factory_dir);
        // The folder sub stays without a materials.json, so a path through it names no existing
        // file.
        fs::create_directories(work_dir / "sub");
        write_file(user_dir / "materials.json", file_with(binary_entry("User")));
        write_file(factory_dir / "materials.json", file_with(binary_entry("Factory")));
        write_file(factory_dir / "other.json", file_with(binary_entry("FactoryOther")));
    }
};

TEST(MaterialsLocation, WhichFileTheReaderOpens) {
    ThreeCopies t;
    const ScopedCwd cwd(t.work_dir);
    write_file(t.work_dir / "materials.json", file_with(binary_entry("Work")));
    write_file(t.work_dir / "Materials.json", file_with(binary_entry("WorkCase")));
    const fs::path abs_missing = t.root.path() / "nowhere" / "materials.json";
    struct Case {
        const char* name;
        bool frozen;
        fs::path requested;
        fs::path want;
    };
    // When installed, a relative path whose last component is exactly materials.json leads to the
    // per-user copy, whatever folders come before it. In development an existing relative file is
    // used as it stands, then the same relative path is tried in the factory folder. A path found
    // nowhere comes back unchanged, as sub/materials.json does although the factory folder holds a
    // materials.json directly.
    const Case cases[] = {
        {"installed: the per-user copy wins", true, "materials.json",
         t.user_dir / "materials.json"},
        {"installed: also with further components", true, "sub/materials.json",
         t.user_dir / "materials.json"},
        {"installed: letter case counts", true, "Materials.json", "Materials.json"},
        {"installed: absolute path as given", true, abs_missing, abs_missing},
        {"development: the working directory's copy", false, "materials.json", "materials.json"},
        {"development: factory copy for a missing relative file", false, "other.json",
         t.factory_dir / "other.json"},
        {"development: nothing found", false, "missing.json", "missing.json"},
        {"development: never the per-user copy", false, "sub/materials.json", "sub/materials.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so one row's overrides are cleared before the next row sets its
        // own.
        const ScopedPlatform platform(c.frozen, std::vector<fs::path>{t.factory_dir});
        EXPECT_EQ(_resolve_resource_path(c.requested), c.want);
    }
    const ScopedPlatform installed(true, std::vector<fs::path>{t.factory_dir});
    // Repeats the first row through the loader itself: the name of the single entry shows which
    // file was opened, although the working directory has its own materials.json.
    EXPECT_EQ(load_materials_database("materials.json")->names(), std::vector<std::string>{"User"});
}

TEST(MaterialsLocation, TildeIsTheHomeFolder) {
    const ScopedEnv home("HOME", "/home/someone");
    // The expansion takes the folder from HOME and works on the path alone, as the test creates no
    // such file.
    EXPECT_EQ(_resolve_resource_path("~/lab/materials.json"),
              fs::path("/home/someone/lab/materials.json"));
}

TEST(MaterialsLocation, FormatErrorNamesTheFileActuallyOpened) {
    ThreeCopies t;
    const ScopedCwd cwd(t.work_dir);
    write_file(t.user_dir / "materials.json", R"({"format": "other"})");
    const ScopedPlatform installed(true, std::vector<fs::path>{t.factory_dir});
    // The caller passes a bare file name, but the message has to carry the per-user path, or the
    // reader of the error would look at the copy in the working directory.
    EXPECT_EQ(failure_of([] { load_materials_database("materials.json"); }),
              "ValueError: " + (t.user_dir / "materials.json").string() +
                  ": not a laminode-materials file");
}

// ---------------------------------------------------------------------------------------
// Revision

TEST(MaterialsRevision, NeverFails) {
    TempDir dir;
    const fs::path path = dir.path() / "m.json";
    // Numbers are cut toward zero, so 7.9 gives 7 and -7.9 gives -7. A text counts only if it is a
    // whole number, with blanks around it allowed: " 7 " gives 7 and "7.5" gives 0. The value
    // 1e300 does not fit into 64 bits. Whatever cannot be read answers 0, even a whole file that
    // fails to parse.
    const std::pair<std::string, std::int64_t> cases[] = {
        {R"({"revision": 7})", 7},
        {R"({"revision": 7.9})", 7},
        {R"({"revision": -7.9})", -7},
        {R"({"revision": "7"})", 7},
        {R"({"revision": " 7 "})", 7},
        {R"({"revision": "seven"})", 0},
        {R"({"revision": "7.5"})", 0},
        {R"({"revision": null})", 0},
        {R"({"revision": [7]})", 0},
        {R"({"revision": 1e300})", 0},
        {R"({"format": "laminode-materials"})", 0},
        {R"([7])", 0},
        {"{", 0},
        {"\xEF\xBB\xBF{\"revision\": 7}", 0},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        write_file(path, text);
        EXPECT_EQ(materials_revision(path), want);
    }
    // A file that does not exist answers 0 like one without a revision, so callers cannot tell
    // these cases apart by the number.
    EXPECT_EQ(materials_revision(dir.path() / "missing.json"), 0);
}

TEST(MaterialsRevision, WithoutAPathReadsTheFactoryCopy) {
    ThreeCopies t;
    write_file(t.factory_dir / "materials.json", R"({"revision": 12})");
    write_file(t.user_dir / "materials.json", R"({"revision": 99})");
    const ScopedPlatform installed(true, std::vector<fs::path>{t.factory_dir});
    // The two revisions show which file was read. Even in installed mode, where the loader would
    // open the per-user copy, the answer comes from the factory copy.
    EXPECT_EQ(materials_revision(), 12);
}

// ---------------------------------------------------------------------------------------
// Per-user copy

TEST(SeedUserMaterials, CreateKeepAndReplaceWithBackup) {
    ThreeCopies t;
    // The file goes first because remove deletes a directory only when it is empty. Without the
    // folder, seeding has to create that as well.
    fs::remove(t.user_dir / "materials.json");
    fs::remove(t.user_dir);
    const ScopedPlatform platform(false, std::vector<fs::path>{t.factory_dir});
    const fs::path user_copy = t.user_dir / "materials.json";
    const fs::path backup = t.user_dir / "materials.json.bak";
    const std::string factory = read_file(t.factory_dir / "materials.json");

    SeedResult r = seed_user_materials();
    EXPECT_EQ(r.path, user_copy);
    EXPECT_EQ(r.action, "created");
    EXPECT_EQ(read_file(user_copy), factory);

    // This text is no materials file, and seeding still keeps it here and backs it up below, so
    // the user's bytes are preserved without having to parse.
    write_file(user_copy, "edited");
    r = seed_user_materials();
    EXPECT_EQ(r.action, "kept");
    EXPECT_EQ(read_file(user_copy), "edited");
    EXPECT_FALSE(fs::exists(backup));

    r = seed_user_materials({.overwrite = true});
    EXPECT_EQ(r.action, "replaced");
    // The backup has to hold the text as it was before the factory copy was written over it, so it
    // is taken first.
    EXPECT_EQ(read_file(backup), "edited");
    EXPECT_EQ(read_file(user_copy), factory);

    write_file(user_copy, "edited again");
    r = seed_user_materials({.overwrite = true});
    EXPECT_EQ(r.action, "replaced");
    // The plain .bak name goes to the content replaced last, even though an earlier backup already
    // used that name.
    EXPECT_EQ(read_file(backup), "edited again");
}

TEST(SeedUserMaterials, AnEarlierBackupThatDiffersIsKeptUnderTheNextFreeNumber) {
    ThreeCopies t;
    const ScopedPlatform platform(false, std::vector<fs::path>{t.factory_dir});
    const fs::path user_copy = t.user_dir / "materials.json";
    const fs::path backup = t.user_dir / "materials.json.bak";
    const std::string factory = read_file(t.factory_dir / "materials.json");

    // A restore moves the edits into the backup; a reset right after backs up the restored
    // factory copy, and the edits must survive it.
    write_file(user_copy, "my edits");
    // This first call leaves the factory bytes in the user copy and "my edits" in .bak. The second
    // call must back up the factory bytes, which differ from that backup, so "my edits" moves to
    // .bak.1 before .bak is written.
    seed_user_materials({.overwrite = true});
    seed_user_materials({.overwrite = true});
    EXPECT_EQ(read_file(backup), factory);
    EXPECT_EQ(read_file(t.user_dir / "materials.json.bak.1"), "my edits");

    // A backup that holds the very bytes that replace it is overwritten: nothing is lost.
    seed_user_materials({.overwrite = true});
    EXPECT_FALSE(fs::exists(t.user_dir / "materials.json.bak.2"));

    // Numbers already taken are passed over.
    write_file(user_copy, "second edits");
    // Before this call .bak holds the factory bytes and .bak.1 holds "my edits". The factory bytes
    // differ from "second edits" and number 1 is taken, so they move to .bak.2 and .bak receives
    // the new edits.
    seed_user_materials({.overwrite = true});
    EXPECT_EQ(read_file(backup), "second edits");
    EXPECT_EQ(read_file(t.user_dir / "materials.json.bak.1"), "my edits");
    EXPECT_EQ(read_file(t.user_dir / "materials.json.bak.2"), factory);
    EXPECT_EQ(read_file(user_copy), factory);
}

TEST(SeedUserMaterials, OverwriteWithoutACopyCreatesIt) {
    ThreeCopies t;
    fs::remove(t.user_dir / "materials.json");
    const ScopedPlatform platform(false, std::vector<fs::path>{t.factory_dir});
    // The action reports what happened and not what was asked for: with no copy to replace,
    // overwriting amounts to creating, and there is nothing to back up.
    EXPECT_EQ(seed_user_materials({.overwrite = true}).action, "created");
    EXPECT_FALSE(fs::exists(t.user_dir / "materials.json.bak"));
}

TEST(SeedUserMaterials, CopiesKeepPermissionsAndTimes) {
    ThreeCopies t;
    const fs::path source = t.factory_dir / "materials.json";
    const fs::path user_copy = t.user_dir / "materials.json";
    ::chmod(source.c_str(), 0640);
    ::chmod(user_copy.c_str(), 0600);
    // Each array holds the access time and then the modification time, the order utimensat
    // expects, and only index 1 is compared later. The 500 nanoseconds in the factory file's time
    // show whether the part below a second survives the copy.
    const timespec source_times[2] = {{1000000000, 0}, {1100000000, 500}};
    const timespec user_times[2] = {{1200000000, 0}, {1300000000, 0}};
    ::utimensat(AT_FDCWD, source.c_str(), source_times, 0);
    ::utimensat(AT_FDCWD, user_copy.c_str(), user_times, 0);
    const ScopedPlatform platform(false, std::vector<fs::path>{t.factory_dir});

    seed_user_materials({.overwrite = true});
    struct Case {
        fs::path file;
        mode_t mode;
        timespec mtime;
    };
    // Mode and time travel with the content. The new user copy takes 0640 and the time of the
    // factory file, while the backup takes 0600 and the time of the user copy it preserves.
    const Case cases[] = {
        {user_copy, 0640, source_times[1]},
        {t.user_dir / "materials.json.bak", 0600, user_times[1]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        // The keyword struct is needed because the function of the same name hides the type.
        struct stat st {};
        ASSERT_EQ(::stat(c.file.c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permission bits, including set-user-ID,
        // set-group-ID and sticky.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_mtim.tv_sec, c.mtime.tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, c.mtime.tv_nsec);
    }
}

// The files of a folder by name, with their content.
std::map<std::string, std::string> files_in(const fs::path& dir) {
    // A sorted map makes the comparison independent of the order in which the directory is walked,
    // which is unspecified.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        out[entry.path().filename().string()] = read_file(entry.path());
    }
    return out;
}

// Writes past the limit fail as they would on a full disk: the factory copy is larger than
// the limit, the small per-user files are not.
TEST(SeedUserMaterials, AFailedWriteNamesItsFileAndLeavesNoPartialCopy) {
    using Files = std::map<std::string, std::string>;
    const std::string large(200, 'x');
    struct Case {
        const char* name;
        Files before;
        bool overwrite;
        const char* failing_file;
        Files after;
    };
    // In the second row the backup of six bytes fits and is complete before the copy fails, so the
    // user's text then exists twice. In the third the 200 bytes to back up exceed the limit: the
    // user copy stays as it was, and the earlier backup is still there under its own name with no
    // numbered file beside it.
    const Case cases[] = {
        {"creating the copy", {}, false, "materials.json", {}},
        {"replacing: the backup is made, the copy fails",
         {{"materials.json", "edited"}},
         true,
         "materials.json",
         {{"materials.json", "edited"}, {"materials.json.bak", "edited"}}},
        {"replacing: the backup fails",
         {{"materials.json", large}, {"materials.json.bak", "earlier"}},
         true,
         "materials.json.bak",
         {{"materials.json", large}, {"materials.json.bak", "earlier"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeCopies t;
        fs::remove(t.user_dir / "materials.json");
        for (const auto& [name, content] : c.before) write_file(t.user_dir / name, content);
        const ScopedPlatform platform(false, std::vector<fs::path>{t.factory_dir});
        // Without this the factory copy could shrink below the limit one day and the first two
        // rows would no longer provoke a failure.
        ASSERT_GT(fs::file_size(t.factory_dir / "materials.json"), 64u);
        std::string failure;
        {
            // Confined to its own block so that the limit does not cover the checks below or the
            // files written for the next row.
            const FileSizeLimit full_disk(64);
            failure = failure_of([&] { seed_user_materials({.overwrite = c.overwrite}); });
        }
        // The error has to name the file being written and not the source, since that is where the
        // space ran out.
        EXPECT_EQ(failure, "OSError: [Errno " + std::to_string(EFBIG) + "] " +
                               std::strerror(EFBIG) + ": '" +
                               (t.user_dir / c.failing_file).string() + "'");
        EXPECT_EQ(files_in(t.user_dir), c.after);
    }
}

TEST(SeedUserMaterials, NoFactoryCopy) {
    ThreeCopies t;
    fs::remove_all(t.user_dir);
    const ScopedCwd cwd(t.work_dir);
    // The folder named empty is not created, so the search for a factory copy finds nothing in it.
    const ScopedPlatform platform(false, std::vector<fs::path>{t.root.path() / "empty"});
    // With no candidate found the bare file name is the answer, which is relative to the working
    // directory.
    EXPECT_EQ(bundled_materials_path(), fs::path("materials.json"));
    EXPECT_EQ(failure_of([] { seed_user_materials(); }),
              "FileNotFoundError: bundled materials database not found: materials.json");
    // A failed attempt must not leave an empty per-user folder behind.
    EXPECT_FALSE(fs::exists(t.user_dir));

    // A copy in the working directory is then the factory copy.
    write_file(t.work_dir / "materials.json", file_with(binary_entry("Work")));
    // The bare name now leads to an existing file in the working directory, and the per-user
    // folder is created along with the copy.
    EXPECT_EQ(seed_user_materials().action, "created");
    EXPECT_EQ(read_file(t.user_dir / "materials.json"), read_file(t.work_dir / "materials.json"));
}

// ---------------------------------------------------------------------------------------
// The delivered file

const char* const kDeliveredMaterials[] = {
    "GaAs",       "SIGaAs",    "AlAs",      "AlGaAs", "InAs",  "InGaAs", "InP",   "SIInP",
    "GaP",        "Si",        "SiO2",      "GaN",    "PGaN",  "AlGaN",  "InGaN", "InGaAs_InP",
    "InAlAs_InP", "MnTe_NiAs", "MgTe_NiAs", "Si3N4",  "Al2O3", "HfO2"};

std::shared_ptr<const MaterialDB> delivered() {
    // Adjacent string literals are joined at compile time, so the macro has to expand to a literal
    // and not to an expression.
    return load_materials_database(LAMINODE_RUNTIME_DIR "/materials.json");
}

// Binaries answer without a composition, alloys over the whole composition range.
TEST(DeliveredMaterials, EveryMaterialAnswersEveryCanonicalKey) {
    const auto db = delivered();
    for (const char* name : kDeliveredMaterials) {
        SCOPED_TRACE(name);
        // ASSERT stops here for an absent name, because at would throw on the next line and hide
        // which expectation failed.
        ASSERT_TRUE(db->contains(name));
        const MaterialLike& m = db->at(name);
        // The pointer form of the cast gives null for other kinds of record, so it serves as a
        // plain test for an alloy.
        const bool alloy = dynamic_cast<const TernaryMaterial*>(&m) != nullptr;
        for (auto key : CANONICAL_KEYS) {
            SCOPED_TRACE(std::string(key));
            if (!alloy) {
                EXPECT_TRUE(std::isfinite(m.get(key)));
                continue;
            }
            // The points take in both ends of the range and 0.45, where the last test looks at the
            // gap of AlGaAs on either side.
            for (double x : {0.0, 0.25, 0.45, 0.5, 1.0}) EXPECT_TRUE(std::isfinite(m.get(key, x)));
        }
        // Binaries ignore the composition, so one value lets the same checks run for both kinds of
        // record. The short spellings used below also exercise key resolution on real data.
        const double x = 0.3;
        EXPECT_GT(m.get("eg", x), 0.0);
        EXPECT_GT(m.get("er", x), 1.0);
        EXPECT_GT(m.get("me", x), 0.0);
        EXPECT_GE(m.get("val", x), 1.0);
        EXPECT_GT(m.get("mh", x), 0.0);
        EXPECT_GT(m.get("mlh", x), 0.0);
        EXPECT_GE(m.get("ed", x), 0.0);
        EXPECT_GE(m.get("ea", x), 0.0);
    }
    EXPECT_GT(materials_revision(fs::path(LAMINODE_RUNTIME_DIR) / "materials.json"), 0);
}

TEST(DeliveredMaterials, InsulatorsCarryNoCarriers) {
    const auto db = delivered();
    for (const auto& [name, record] : *db) {
        SCOPED_TRACE(name);
        const bool oxide = name == "SiO2" || name == "Si3N4" || name == "Al2O3" || name == "HfO2";
        // Checks both directions: the four named materials must be insulators, and any other entry
        // in the file must not be one. A new insulator in the file therefore has to be added to
        // the line above.
        EXPECT_EQ(is_insulator(*record), oxide);
        if (oxide) {
            EXPECT_EQ(record->get("mu_e"), 0.0);
            EXPECT_EQ(record->get("mu_h"), 0.0);
        } else {
            // A composition is passed for the sake of the alloys, which refuse to answer mu_e
            // without one.
            EXPECT_GT(record->get("mu_e", 0.3), 0.0);
            EXPECT_GT(record->get("mu_h", 0.3), 0.0);
        }
    }
}

// Offsets on the common scale reproduce the textbook heterojunctions.
TEST(DeliveredMaterials, BandOffsetsOfKnownInterfaces) {
    const auto db = delivered();
    // The conduction band edge is read from dec, and the helper after it subtracts the gap to get
    // the valence band edge. Leaving out x works only for binaries.
    const auto ec = [&](const char* name, std::optional<double> x = std::nullopt) {
        return db->at(name).get("dec", x);
    };
    const auto ev = [&](const char* name, std::optional<double> x = std::nullopt) {
        return ec(name, x) - db->at(name).get("eg", x);
    };
    // Al0.3Ga0.7As/GaAs: about 60 % of the 0.37 eV gap step in the conduction band.
    EXPECT_NEAR(ec("AlGaAs", 0.3) - ec("GaAs"), 0.22, 0.02);
    // The operands are swapped against the conduction band line because the valence band edge lies
    // lower in the material with the wider gap. Both offsets come out positive this way.
    EXPECT_NEAR(ev("GaAs") - ev("AlGaAs", 0.3), 0.16, 0.02);
    // Si/SiO2: 3.2 eV for electrons, about 4.7 eV for holes.
    EXPECT_NEAR(ec("SiO2") - ec("Si"), 3.2, 0.05);
    EXPECT_NEAR(ev("Si") - ev("SiO2"), 4.7, 0.1);
    // In0.53Ga0.47As/In0.52Al0.48As and /InP lattice-matched to InP.
    EXPECT_NEAR(ec("InAlAs_InP") - ec("InGaAs_InP"), 0.50, 0.03);
    EXPECT_NEAR(ec("InP") - ec("InGaAs_InP"), 0.25, 0.03);
    // The gap curve of AlGaAs meets GaAs, and its direct and indirect branches meet.
    EXPECT_DOUBLE_EQ(db->at("GaAs").get("Eg_eV"), db->at("AlGaAs").get("eg", 0.0));
    // A step of 1e-9 is far wider than the tolerance at a segment's end, which the curve test puts
    // between 5e-13 and 2e-12. A segment ending at 0.45 therefore no longer answers the second
    // lookup, and a jump between the branches would show.
    EXPECT_NEAR(db->at("AlGaAs").get("eg", 0.45), db->at("AlGaAs").get("eg", 0.45 + 1e-9), 1e-3);
    // At x = 1 the alloy is pure AlAs, so its curve has to end near the gap stored for that
    // binary. The two are separate entries, hence a tolerance and not equality.
    EXPECT_NEAR(db->at("AlGaAs").get("eg", 1.0), db->at("AlAs").get("Eg_eV"), 0.01);
}

}  // namespace
}  // namespace laminode
