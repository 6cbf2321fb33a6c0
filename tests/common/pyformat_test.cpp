/*
 * Holds number and text conversion to what Python prints and accepts. Doubles go out through
 * fixed-precision and shortest round-trip formatting; texts come in through a lenient float
 * parser, a strict decimal parser and an integer parser. Refusals are part of the contract: the
 * exception type is checked and, for malformed float and integer texts, the exact message, which
 * quotes the input through the repr function that a later test covers. The tests share nothing but
 * the NaN and infinity constants, so their order does not matter.
 */
#include "common/pyformat.h"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "common/errors.h"

namespace laminode {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfty = std::numeric_limits<double>::infinity();

TEST(PyFormat, FormatsLikeTheGAndEPresentations) {
    struct Case {
        double x;
        // Significant digits for the g form, digits after the point for the e form: at 4, 123456
        // gives 1.235e+05 in one and 1.2346e+05 in the other.
        int precision;
        const char* g;
        const char* e;
    };
    // The g form turns scientific once the exponent reaches the precision, so at 4 digits 1234
    // stays plain and 12345 does not. The latter is an exact tie between 1.234 and 1.235 and goes
    // to the even digit. A NaN prints without a sign even when its sign bit is set, while negative
    // zero keeps its minus.
    const Case cases[] = {
        {0.0, 4, "0", "0.0000e+00"},
        {1e17, 4, "1e+17", "1.0000e+17"},
        {123456.0, 4, "1.235e+05", "1.2346e+05"},
        {0.0001, 4, "0.0001", "1.0000e-04"},
        {0.00001234, 4, "1.234e-05", "1.2340e-05"},
        {-2.5, 4, "-2.5", "-2.5000e+00"},
        {1234.0, 4, "1234", "1.2340e+03"},
        {12345.0, 4, "1.234e+04", "1.2345e+04"},
        {0.5, 6, "0.5", "5.000000e-01"},
        {-0.0, 4, "-0", "-0.0000e+00"},
        {kNan, 4, "nan", "nan"},
        {-kNan, 4, "nan", "nan"},
        {kInfty, 4, "inf", "inf"},
        {-kInfty, 3, "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.g);
        EXPECT_EQ(format_g(c.x, c.precision), c.g);
        EXPECT_EQ(format_e(c.x, c.precision), c.e);
    }
    EXPECT_EQ(format_e(1e17, 3), "1.000e+17");
    EXPECT_EQ(format_e(3.14159e-19, 1), "3.1e-19");
    // Six digits round this up to 300.000, and the g form then drops the trailing zeros and the
    // point.
    EXPECT_EQ(format_g(299.99999, 6), "300");
    // 0.125 is exact in binary, so this is a true tie and the even digit 2 wins over 3.
    EXPECT_EQ(format_f(0.125, 2), "0.12");
}

TEST(PyFormat, ReprIsShortestRoundTripWithPythonLayout) {
    struct Case {
        double x;
        const char* text;
    };
    // Plain layout covers 0.0001 up to below 1e16, with ".0" added to whole numbers so that they
    // still read as floats; outside that range the exponent form takes over. Above 2^53 doubles
    // are spaced by 2 or more, so 12345678901234567 is stored as its even neighbour ending in 568,
    // and that is what comes back.
    const Case cases[] = {
        {0.0, "0.0"},        {-0.0, "-0.0"},        {1.0, "1.0"},
        {3.0, "3.0"},        {0.1, "0.1"},          {0.5, "0.5"},
        {-2.75, "-2.75"},    {1e16, "1e+16"},       {1e15, "1000000000000000.0"},
        {1.5e16, "1.5e+16"}, {0.0001, "0.0001"},    {0.00001, "1e-05"},
        {1.234e-05, "1.234e-05"}, {1e17, "1e+17"},  {1e22, "1e+22"},
        {123.456, "123.456"}, {0.1 + 0.2, "0.30000000000000004"},
        {1e-300, "1e-300"},  {5e-324, "5e-324"},    {1.7976931348623157e308, "1.7976931348623157e+308"},
        {kNan, "nan"},       {kInfty, "inf"},       {-kInfty, "-inf"},
        {12345678901234567.0, "1.2345678901234568e+16"},
    };
    for (const auto& c : cases) EXPECT_EQ(repr_double(c.x), c.text) << c.text;
}

TEST(PyFormat, ParseFloatAcceptsPythonSpellings) {
    struct Case {
        const char* text;
        double value;
    };
    // Blanks around the number, a bare point on one side and single underscores between digits are
    // accepted. Values out of range do not fail: too large becomes infinity with its sign, too
    // small becomes zero.
    const Case cases[] = {
        {"1e18", 1e18},     {"  0.5\n", 0.5},  {"+3", 3.0},      {"-.5", -0.5},
        {"5.", 5.0},        {"1_000.5", 1000.5}, {"1E-3", 1e-3}, {"inf", kInfty},
        {"-Infinity", -kInfty}, {"NaN", kNan}, {"1e999", kInfty}, {"-1e999", -kInfty},
        {"1e-999", 0.0},    {"0e999999999999", 0.0}, {"007", 7.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double v = parse_float(c.text);
        // NaN is unequal to itself, so EXPECT_EQ would fail even on the right answer.
        if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(v));
        else EXPECT_EQ(v, c.value);
    }
}

TEST(PyFormat, ParseFloatRefusesWithTheConversionMessage) {
    // An underscore needs a digit on both sides, and an exponent needs digits before and after the
    // e. Hexadecimal, a NaN payload and a decimal comma are refused as well.
    for (const char* bad : {"", "  ", "abc", "1e", "1.2.3", "0x10", "1__0", "_1", "1_", "1e5x",
                            "--1", "nan(1)", ".", "e5", "1,5"}) {
        SCOPED_TRACE(bad);
        try {
            parse_float(bad);
            // Records the failure without leaving the loop, so the remaining texts are still
            // tried.
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "could not convert string to float: " + repr_string(bad));
        }
    }
}

TEST(PyFormat, ParseDecimalTakesOnlyPlainDecimalNumbers) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Stricter than parse_float: NaN, infinity, underscores, surrounding blanks and non-ASCII
    // bytes give an empty optional instead of a value. Overflow is refused too, yet underflow is
    // still read as 0.0.
    const Case cases[] = {
        {"1e18", 1e18},    {"-0.25", -0.25}, {"2.5E-3", 2.5e-3}, {".5", 0.5},
        {"5.", 5.0},       {"+3", 3.0},      {"007", 7.0},       {"1e-999", 0.0},
        {"1e+2", 100.0},   {"nan", {}},      {"NaN", {}},        {"inf", {}},
        {"-Infinity", {}}, {"1_000", {}},    {"1,5", {}},        {"1e999", {}},
        {"-1e400", {}},    {" 1", {}},       {"1 ", {}},         {"", {}},
        {".", {}},         {"e5", {}},       {"1e", {}},         {"1e+", {}},
        {"--1", {}},       {"0x10", {}},     {"1.2.3", {}},      {"2 nm", {}},
        {"\xd9\xa3", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_decimal(c.text), c.value);
    }
}

TEST(PyFormat, ParseIntAndTruncation) {
    EXPECT_EQ(parse_int(" 42 "), 42);
    EXPECT_EQ(parse_int("-7"), -7);
    EXPECT_EQ(parse_int("1_000"), 1000);
    // Text with a fraction or exponent is refused, not truncated: "2.9" throws here although
    // trunc_to_int(2.9) gives 2.
    for (const char* bad : {"2.9", "abc", "", "1e3", "0x1"}) {
        SCOPED_TRACE(bad);
        try {
            parse_int(bad);
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "invalid literal for int() with base 10: " + repr_string(bad));
        }
    }
    // Well-formed digits, but about 1e20 is more than 64 bits can hold, hence OverflowError and
    // not ValueError.
    EXPECT_THROW(parse_int("99999999999999999999"), OverflowError);
    EXPECT_EQ(trunc_to_int(2.9), 2);
    EXPECT_EQ(trunc_to_int(-2.9), -2);
    // As with Python's int(), NaN is a bad value while infinity counts as too large.
    EXPECT_THROW(trunc_to_int(kNan), ValueError);
    EXPECT_THROW(trunc_to_int(kInfty), OverflowError);
    EXPECT_THROW(trunc_to_int(1e30), OverflowError);
}

// Which characters float() and int() take as the blanks around a number, and which
// str.strip() removes: the two differ on the separators U+001C-U+001F.
TEST(PyFormat, WhiteSpaceAroundNumbersAndTextsIsPythons) {
    struct Case {
        const char* name;
        // A std::string and not a C string, because the NUL case must keep its single byte.
        std::string space;  // UTF-8
        bool around_numbers;
        bool stripped;
    };
    const Case cases[] = {
        {"blank", " ", true, true},
        {"tab", "\t", true, true},
        {"vertical tab", "\v", true, true},
        {"form feed", "\f", true, true},
        {"file separator", "\x1c", false, true},
        {"unit separator", "\x1f", false, true},
        {"next line", "\xC2\x85", true, true},
        {"no-break space", "\xC2\xA0", true, true},
        {"ogham space", "\xE1\x9A\x80", true, true},
        {"en quad", "\xE2\x80\x80", true, true},
        {"hair space", "\xE2\x80\x8A", true, true},
        {"line separator", "\xE2\x80\xA8", true, true},
        {"narrow no-break space", "\xE2\x80\xAF", true, true},
        {"ideographic space", "\xE3\x80\x80", true, true},
        {"zero-width space", "\xE2\x80\x8B", false, false},
        {"micro sign", "\xC2\xB5", false, false},
        {"NUL", std::string(1, '\0'), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One blank in front and two behind, so a parser or strip that removes just one per side
        // fails.
        const std::string padded = c.space + "12" + c.space + c.space;
        if (c.around_numbers) {
            EXPECT_EQ(parse_float(padded), 12.0);
            EXPECT_EQ(parse_int(padded), 12);
        } else {
            EXPECT_THROW(parse_float(padded), ValueError);
            EXPECT_THROW(parse_int(padded), ValueError);
        }
        EXPECT_EQ(strip(padded), c.stripped ? "12" : padded);
        // The second argument is a byte offset and the result a byte count: 3 for the en quad, 0
        // where no space starts.
        EXPECT_EQ(space_length("1" + c.space + "2", 1), c.stripped ? c.space.size() : 0u);
        // Never inside a number.
        EXPECT_THROW(parse_float("1" + c.space + "2"), ValueError);
    }
}

TEST(PyFormat, RoundsHalfToEven) {
    // Just exact halves go to the even neighbour: 2.5 falls to 2, while 2.51 rises to 3.
    const double cases[][2] = {{0.5, 0.0}, {1.5, 2.0}, {2.5, 2.0}, {-0.5, -0.0},
                               {-1.5, -2.0}, {2.51, 3.0}, {2000.5, 2000.0}};
    for (const auto& c : cases) EXPECT_EQ(round_half_even(c[0]), c[1]) << c[0];
}

TEST(PyFormat, ReprOfTexts) {
    // Single quotes are the default. Double quotes are used when the text holds a single quote but
    // no double one; with both present, single quotes return and the inner one is escaped.
    EXPECT_EQ(repr_string("mu_e"), "'mu_e'");
    EXPECT_EQ(repr_string("it's"), "\"it's\"");
    EXPECT_EQ(repr_string("a'b\"c"), "'a\\'b\"c'");
    EXPECT_EQ(repr_string("tab\there\n"), "'tab\\there\\n'");
    EXPECT_EQ(repr_string("back\\slash"), "'back\\\\slash'");
    EXPECT_EQ(repr_string(std::string("\x01", 1)), "'\\x01'");
    EXPECT_EQ(repr_strings({"mu_e", "mu_h"}), "['mu_e', 'mu_h']");
    EXPECT_EQ(repr_strings({}), "[]");
    EXPECT_EQ(strip(" \t LN \n"), "LN");
    EXPECT_EQ(space_length("x\xE2\x80", 1), 0u);  // a cut-off sequence is no space
    EXPECT_EQ(space_length("x", 1), 0u);
    EXPECT_EQ(lower("LiN"), "lin");
}

}  // namespace
}  // namespace laminode
