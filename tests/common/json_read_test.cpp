/*
 * Checks the JSON reader on accepted values, on the place named in its refusals, and on nesting at
 * and beyond MAX_JSON_DEPTH. Most refusal cases pass through value_error_of, which turns the
 * expected ValueError into its message so that a test can search it for a line, column or byte
 * position. The last two tests cover the plain text form of a value and the UTF-8 check.
 */
#include "common/json_read.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/errors.h"

namespace laminode {
namespace {

// The message of the ValueError that `action` throws; a failure when it throws none.
template <class Action>
std::string value_error_of(Action action) {
    // Only ValueError is caught; an exception of another type leaves the helper and fails the
    // test.
    try {
        action();
    } catch (const ValueError& e) {
        return e.what();
    }
    // This failure does not end the test, so the caller goes on with an empty message and the
    // remaining cases still run.
    ADD_FAILURE() << "accepted";
    return {};
}

TEST(ParseJson, NonFiniteWordsAreNumbersOnlyOutsideTexts) {
    const Json j = parse_json(
        R"({"a": NaN, "b": [Infinity, -Infinity, "NaN", "x"], "NaN": "Infinity", "c": "N"})");
    EXPECT_TRUE(std::isnan(j["a"].get<double>()));
    EXPECT_EQ(j["b"][0].get<double>(), HUGE_VAL);
    EXPECT_EQ(j["b"][1].get<double>(), -HUGE_VAL);
    EXPECT_EQ(j["b"][2], "NaN");
    EXPECT_EQ(j["b"][3], "x");
    EXPECT_EQ(j["NaN"], "Infinity");
    // A text equal to a stand-in of the reader stays a text.
    EXPECT_EQ(j["c"], "N");
    EXPECT_TRUE(std::isnan(parse_json("NaN").get<double>()));
}

TEST(ParseJson, KeepsFileOrderAndTheLastValueOfARepeatedKey) {
    const Json j = parse_json(R"({"z": 1, "a": {"k": [1, 2.5, null, true]}, "z": 3})");
    ASSERT_EQ(j.size(), 2u);
    // A repeated key keeps its first position but takes its last value: z stays ahead of a and
    // holds 3.
    EXPECT_EQ(j.begin().key(), "z");
    EXPECT_EQ(j["z"], 3);
    EXPECT_TRUE(j["a"]["k"][0].is_number_integer());
    EXPECT_TRUE(j["a"]["k"][1].is_number_float());
    EXPECT_TRUE(j["a"]["k"][2].is_null());
}

TEST(ParseJson, RefusesMalformedTextNamingThePlace) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"truncated", R"({"a": [1, 2)"},
        {"bare word as key", "{NaN: 1}"},
        {"signed NaN", "[-NaN]"},
        {"glued word", "[NaNa]"},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"trailing text", "{} x"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = value_error_of([&] { parse_json(c.text); });
        EXPECT_NE(message.find("line 1"), std::string::npos) << message;
    }
}

std::string repeated(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Arrays or objects nested `depth` deep; with `siblings`, every object also holds a member
// after the nested one, the shape that made each level copy everything below it.
std::string nested(std::size_t depth, bool objects, bool siblings = false) {
    if (!objects) return repeated("[", depth) + repeated("]", depth);
    // With depth 2 and siblings this gives {"a": {"a": 1, "b": 2}, "b": 2}.
    return repeated(R"({"a": )", depth) + "1" + repeated(siblings ? R"(, "b": 2})" : "}", depth);
}

TEST(ParseJson, NestingIsReadToTheLimitAndRefusedBeyondIt) {
    const struct {
        const char* name;
        std::string text;
        const char* place;  // nullptr: read
    } cases[] = {
        {"arrays at the limit", nested(MAX_JSON_DEPTH, false), nullptr},
        {"objects at the limit", nested(MAX_JSON_DEPTH, true, true), nullptr},
        {"arrays one beyond", nested(MAX_JSON_DEPTH + 1, false), "line 1, column 1001:"},
        {"objects one beyond", nested(MAX_JSON_DEPTH + 1, true), "line 1, column 6001:"},
        {"arrays far beyond", nested(100000, false), "line 1, column 1001:"},
        {"a member after one far too deep", R"({"a": )" + nested(200000, true) + R"(, "b": 2})",
         "line 1, column 6001:"},
        {"objects with siblings far beyond", nested(40000, true, true), "line 1, column 6001:"},
        {"beyond on a later line", "\n [" + nested(MAX_JSON_DEPTH, false) + "]",
         "line 2, column 1002:"},
        {"brackets in texts do not count", "[\"" + repeated("[{", 3000) + "\"]", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.place == nullptr) {
            EXPECT_NO_THROW(parse_json(c.text));
            continue;
        }
        const std::string message = value_error_of([&] { parse_json(c.text); });
        EXPECT_NE(message.find(c.place), std::string::npos) << message;
        EXPECT_NE(message.find("nested deeper than 1000 levels"), std::string::npos) << message;
    }
    // An earlier fault is reported first.
    const std::string message =
        value_error_of([&] { parse_json("[1 2, " + nested(5000, false) + "]"); });
    // The 2 at column 4, where a comma or closing bracket was due, is reported rather than the
    // deep nesting behind it.
    EXPECT_NE(message.find("column 4"), std::string::npos) << message;
}

TEST(ParseJson, NumbersBeyondRangeAndLoneSurrogatesAreReadAsPythonDoes) {
    // Magnitudes above about 1.8e308 do not fit a double and become infinities, and 1e-400 becomes
    // zero. The long value is a 1 with 400 zeros, so an integer too large for a double ends as
    // infinity too.
    const Json j = parse_json(
        R"({"big": [4e320, -4e320, 1E+400, 1e-400, 1.5e308, -0.0],)"
        R"( "long": 1)" + std::string(400, '0') + R"(,)"
        R"( "lone": ["\ud800", "\udc00x\ud800\ud800\udc00", "\\ud800", "\ud83d\ude00"],)"
        R"( "\udfff key": 1})");
    const Json& big = j["big"];
    EXPECT_EQ(big[0].get<double>(), HUGE_VAL);
    EXPECT_EQ(big[1].get<double>(), -HUGE_VAL);
    EXPECT_EQ(big[2].get<double>(), HUGE_VAL);
    EXPECT_EQ(big[3].get<double>(), 0.0);
    EXPECT_EQ(big[4].get<double>(), 1.5e308);
    // The sign bit is tested because -0.0 compares equal to 0.0.
    EXPECT_TRUE(std::signbit(big[5].get<double>()));
    EXPECT_EQ(j["long"].get<double>(), HUGE_VAL);
    const Json& lone = j["lone"];
    // A lone surrogate is kept as the three bytes its code would take in UTF-8: U+D800 becomes ED
    // A0 80.
    EXPECT_EQ(lone[0], "\xED\xA0\x80");
    // Of the two high surrogates after the x, the first stays alone and the second joins the low
    // one behind it to form U+10000, the bytes F0 90 80 80.
    EXPECT_EQ(lone[1], "\xED\xB0\x80x\xED\xA0\x80\xF0\x90\x80\x80");
    // The doubled backslash is an escaped backslash, so the ud800 after it is ordinary text.
    EXPECT_EQ(lone[2], "\\ud800");
    EXPECT_EQ(lone[3], "\xF0\x9F\x98\x80");
    EXPECT_TRUE(j.contains("\xED\xBF\xBF key"));
    // Written back, a lone surrogate is its escape again.
    EXPECT_EQ(dump_json(lone),
              R"(["\ud800", "\udc00x\ud800\ud800\udc00", "\\ud800", "\ud83d\ude00"])");
    // A number is still no key, and a malformed escape is still refused.
    for (const char* bad : {"{4e320: 1}", R"(["\ud80"])", R"(["\ud800)"}) {
        SCOPED_TRACE(bad);
        // The message is dropped; the helper itself fails the test if the text is accepted.
        value_error_of([&] { parse_json(bad); });
    }
}

TEST(JsonValueText, PythonStrOfEachKind) {
    // A text at the top level comes out bare, but inside a list or object it keeps its JSON
    // quotes, and the micro sign there is written as UTF-8 rather than escaped. The long integer
    // is 2^64 - 1, the largest unsigned 64-bit value, and must keep all its digits.
    const Json j = parse_json(
        R"(["t", -7, 18446744073709551615, 2.5, 100.0, 1e17, NaN, -Infinity, true, null,
            [1, "\u00b5"], {"k": 2}])");
    const char* expected[] = {
        "t",    "-7",   "18446744073709551615", "2.5",       "100.0", "1e+17", "nan", "-inf",
        "True", "None", "[1, \"\xc2\xb5\"]",    "{\"k\": 2}"};
    // A fatal check, because the loop indexes expected by the size of j.
    ASSERT_EQ(j.size(), std::size(expected));
    for (std::size_t i = 0; i < j.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(json_value_text(j[i]), expected[i]);
    }
}

TEST(CheckUtf8, RefusesTheFirstBadByte) {
    EXPECT_NO_THROW(check_utf8("plain \xc2\xb5 \xe2\x86\x92 \xf0\x9f\x98\x80"));
    // Positions count bytes from 0 and name the start of the bad sequence: the truncated one is
    // reported at its lead byte e2. The bytes c0 af would decode to a slash, which has a one-byte
    // form, and e9 opens a three-byte sequence that the exclamation mark cannot continue.
    // Surrogate bytes are refused here, although parse_json produces them from escapes.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"lone continuation", "ab\x80", "byte 0x80 in position 2"},
        {"truncated sequence", "\xe2\x86", "byte 0xe2 in position 0"},
        {"overlong slash", "\xc0\xaf", "byte 0xc0 in position 0"},
        {"surrogate", "x\xed\xa0\x80", "byte 0xed in position 1"},
        {"latin-1 text", "caf\xe9!", "byte 0xe9 in position 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = value_error_of([&] { check_utf8(c.bytes); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace laminode
