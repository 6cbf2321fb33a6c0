/*
 * Checks how material records answer parameter lookups: a key is first brought to its canonical
 * spelling, then a binary answers from fixed values and a ternary evaluates a curve at a
 * composition. Failures are compared as text through failure_of, and find is held against get,
 * answering none where get throws. The sample builders feed several tests, so changing a number in
 * them shifts expected values elsewhere.
 */
#include "model/material_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/materials_test_support.h"

namespace laminode {
namespace {

using namespace laminode::testing;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------------------
// Parameter keys and records

TEST(CanonKey, ResolvesEverySpellingAndLeavesUnknownKeysAsPassed) {
    // Letter case is not ignored throughout: EgEV resolves while egev and EgEv come back
    // unchanged, so lowercasing both sides before comparing would accept too much. An unknown key
    // keeps its blanks, which lets error texts quote exactly what the caller passed.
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
        // Puts the row's key into a failure message, since all rows share one assertion.
        SCOPED_TRACE(key);
        EXPECT_EQ(_canon_key(key), want);
    }
}

// The lists derived from the one parameter declaration are those the materials file format
// fixes: its required keys in order (the missing-parameters message lists them so), its
// optional keys, and the short keys alloy curves may use.
TEST(CanonKey, KeyListsFollowTheParameterDeclaration) {
    using Keys = std::vector<std::string_view>;
    const Keys required = {"Eg_eV",   "dec_eV", "eps_r",  "me",     "val",    "mh",     "mlh",
                           "Ed_eV",   "Ea_eV",  "Edd_eV", "Eda_eV", "ND_cm3", "NA_cm3", "Ndd_cm3",
                           "Nda_cm3", "mu_e",   "mu_h",   "tau_e",  "tau_h",  "pol",    "abs_"};
    // Both ranges are held to the same literal, so a new required parameter has to appear in it at
    // the right position.
    EXPECT_EQ(Keys(CANONICAL_KEYS.begin(), CANONICAL_KEYS.end()), required);
    EXPECT_EQ(Keys(BINARY_PARAMS.begin(), BINARY_PARAMS.end()), required);
    const Keys optional = {"Ed_ref_cm3", "Ea_ref_cm3",     "ioniz_c",      "bgn_N0_cm3",
                           "bgn_A_eV",   "bgn_dEg_max_eV", "lattice_a_nm", "e31_Cpm2",
                           "e33_Cpm2",   "C13_GPa",        "C33_GPa"};
    EXPECT_EQ(Keys(OPTIONAL_BINARY_PARAMS.begin(), OPTIONAL_BINARY_PARAMS.end()), optional);
    using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;
    // Four required keys have no short form: ND_cm3, NA_cm3, Ndd_cm3 and Nda_cm3. They are also
    // the ones a ternary lists below without having a curve for them.
    const Pairs short_keys = {
        {"eg", "Eg_eV"},   {"dec", "dec_eV"}, {"er", "eps_r"}, {"me", "me"},    {"val", "val"},
        {"mh", "mh"},      {"mlh", "mlh"},    {"ed", "Ed_eV"}, {"ea", "Ea_eV"}, {"edd", "Edd_eV"},
        {"eda", "Eda_eV"}, {"emo", "mu_e"},   {"hmo", "mu_h"}, {"tn", "tau_e"}, {"tp", "tau_h"},
        {"pol", "pol"},    {"al", "abs_"}};
    EXPECT_EQ(Pairs(SHORT_TO_CANON.begin(), SHORT_TO_CANON.end()), short_keys);
}

TEST(BinaryMaterial, LookupByAnySpellingIgnoresTheComposition) {
    const BinaryMaterial m = sample_binary();
    struct Case {
        const char* key;
        std::optional<double> x;
        double want;
    };
    // A composition of 3.5 lies outside [0, 1] and NaN would spoil any arithmetic it entered, so
    // exact results show that x plays no part for a binary. The is_insulator flag answers as a
    // number, 0.0 or 1.0.
    const Case cases[] = {
        {"Eg_eV", std::nullopt, 1.424},  {"eg", 0.7, 1.424},          {"EG", 3.5, 1.424},
        {" Eg_eV", std::nullopt, 1.424}, {"eps", std::nullopt, 12.9}, {"mu_n", kNaN, 8500.0},
        {"alpha", std::nullopt, 3.0},    {"Ed_ref_cm3", 0.2, 2e16},   {"is_insulator", {}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(m.get(c.key, c.x), c.want);
        EXPECT_EQ(m.find(c.key, c.x), c.want);
    }
    BinaryParams p;
    p.is_insulator = true;
    EXPECT_EQ(BinaryMaterial("SiO2", "oxide", p).get("is_insulator"), 1.0);
}

TEST(BinaryMaterial, FailuresHaveTheirKinds) {
    const BinaryMaterial m = sample_binary();
    // A known optional parameter that is unset gives a TypeError, an unknown key an
    // AttributeError. The key ' Ed_ref_cm3' belongs to the second group although the record holds
    // Ed_ref_cm3, because a key that does not resolve is not trimmed.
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
        // The init-capture gives the lambda its own copy of key, which avoids capturing a
        // structured binding directly.
        EXPECT_EQ(failure_of([&, key = key] { m.get(key); }), want);
        // With the expectation inside the callable this checks two things at once: find threw
        // nothing, and its answer was empty.
        EXPECT_EQ(failure_of([&, key = key] { EXPECT_FALSE(m.find(key)); }), "no error")
            << "find answers none without raising";
    }
    // The record does have a name, but it is text and not a number, hence a type failure and not
    // an absent attribute.
    EXPECT_TRUE(failure_of([&] { m.get("name"); }).starts_with("TypeError: "));
    EXPECT_FALSE(m.find("name"));
}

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
    const auto poly = [](const QuadraticSegment& s, double x) {
        // The results are compared exactly, so the grouping matters: floating-point addition is
        // not associative, and another order of the terms could differ in the last bit.
        return (s.a0 + s.a1 * x) + (s.a2 * x) * x;
    };
    struct Case {
        const char* name;
        std::vector<QuadraticSegment> segments;
        double x;
        double want;
    };
    // At 0.5 the segment low gives 1 + 2 * 0.5 = 2 and high gives 10 + 4 * 0.25 = 11, so the first
    // row expects 2. An x of 0.5 + 5e-13 still belongs to low and 0.5 + 2e-12 to high, which puts
    // the tolerance at a segment's end between these two distances.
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(curve_of(c.segments)(c.x), c.want);
    }
    // NaN compares unequal to everything, itself included, so this case cannot join the table and
    // its EXPECT_EQ.
    EXPECT_TRUE(std::isnan(curve_of({low, high})(kNaN)));
    // Eleven characters cover the type and its colon; the message after them is left open here.
    EXPECT_EQ(failure_of([] { curve_of({})(0.5); }).substr(0, 11), "IndexError:");
}

// Builds an alloy whose only curve is a gap of 1.424 + 1.247x over [0, 1]. The three narrowing
// constants are set together or not at all, which gives the tests one record with them and one
// without.
TernaryMaterial sample_ternary(bool with_bgn) {
    TernaryParams p;
    p.ND_cm3 = 1e15;
    p.NA_cm3 = 2e15;
    auto gap =
        std::make_shared<const PiecewiseQuadratic>(curve_of({{0.0, 1.0, 1.424, 1.247, 0.0}}));
    // Both maps share one curve object, here under the canonical key and below under the short
    // one.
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
    // The curve gives 1.424 + 0.2494 = 1.6734 at x = 0.2, and the next line must reach the same
    // curve by another spelling.
    EXPECT_EQ(m.get("eg", 0.2), 1.424 + 1.247 * 0.2);
    EXPECT_EQ(m.get(" EgEV ", 0.2), 1.424 + 1.247 * 0.2);
    EXPECT_EQ(m.get("eg", 1.4), 1.424 + 1.247);
    for (const auto& [key, x] : std::vector<std::pair<const char*, std::optional<double>>>{
             {"ND_cm3", std::nullopt}, {"bgn_A_eV", 0.3}, {"eg", 0.2}, {" EgEV ", 0.9}}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(m.find(key, x), m.get(key, x));
    }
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
    // A missing composition is reported before an unknown key: xyz without x gives a ValueError,
    // with x = 0.3 a KeyError. The narrowing constants need no composition, so an unset one gives
    // the TypeError with or without x. Ed_ref_cm3 and ioniz_c, optional on a binary, are not known
    // to a ternary.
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
        EXPECT_EQ(failure_of([&] { EXPECT_FALSE(m.find(c.key, c.x)); }), "no error");
    }
    // A curve without segments, which no file reader makes: get raises, find answers none.
    TernaryParams p;
    // The key is present in the map, so the failure comes from evaluating the curve and not from
    // looking it up.
    p.curves["Eg_eV"] = std::make_shared<const PiecewiseQuadratic>();
    const TernaryMaterial empty("AlGaAs", "III-V", p);
    EXPECT_EQ(failure_of([&] { empty.get("Eg_eV", 0.3); }), "IndexError: tuple index out of range");
    EXPECT_FALSE(empty.find("Eg_eV", 0.3));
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
        // A reference keeps the record's real type without a copy, so the materials have to be
        // declared before the table and outlive it.
        const MaterialLike& material;
        std::optional<double> x;
        std::vector<std::string> keys;
    };
    std::vector<std::string> binary_keys(BINARY_PARAMS.begin(), BINARY_PARAMS.end());
    // A set optional parameter comes after the required ones, and the comparison below is
    // sensitive to that order.
    binary_keys.push_back("bgn_A_eV");
    const Case cases[] = {
        {"binary, composition ignored", binary, 0.4, binary_keys},
        {"binary without composition", binary, std::nullopt, binary_keys},
        {"alloy",
         alloy,
         0.3,
         {"Eg_eV", "ND_cm3", "NA_cm3", "Ndd_cm3", "Nda_cm3", "bgn_N0_cm3", "bgn_A_eV",
          "bgn_dEg_max_eV"}},
        {"alloy without narrowing constants",
         bare_alloy,
         0.7,
         {"Eg_eV", "ND_cm3", "NA_cm3", "Ndd_cm3", "Nda_cm3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto listed = material_parameters(c.material, c.x);
        std::vector<std::string> keys;
        for (const auto& [key, value] : listed) {
            keys.push_back(key);
            EXPECT_EQ(value, c.material.get(key, c.x)) << key;
        }
        EXPECT_EQ(keys, c.keys);
    }
    // The listing asks for no single key, so this text ends without the "for 'eg'" part of the
    // lookup's message.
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

}  // namespace
}  // namespace laminode
