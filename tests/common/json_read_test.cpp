#include "common/json_read.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/errors.h"

namespace laminode {
namespace {

// The message of the ValueError that `action` throws; a failure when it throws none.
template <class Action>
std::string value_error_of(Action action) {
    try {
        action();
    } catch (const ValueError& e) {
        return e.what();
    }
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

TEST(JsonValueText, PythonStrOfEachKind) {
    const Json j = parse_json(
        R"(["t", -7, 18446744073709551615, 2.5, 100.0, 1e17, NaN, -Infinity, true, null,
            [1, "\u00b5"], {"k": 2}])");
    const char* expected[] = {
        "t",    "-7",   "18446744073709551615", "2.5",       "100.0", "1e+17", "nan", "-inf",
        "True", "None", "[1, \"\xc2\xb5\"]",    "{\"k\": 2}"};
    ASSERT_EQ(j.size(), std::size(expected));
    for (std::size_t i = 0; i < j.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(json_value_text(j[i]), expected[i]);
    }
}

TEST(CheckUtf8, RefusesTheFirstBadByte) {
    EXPECT_NO_THROW(check_utf8("plain \xc2\xb5 \xe2\x86\x92 \xf0\x9f\x98\x80"));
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
