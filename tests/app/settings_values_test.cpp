/*
 * Checks the conversions between settings and their stored text, without any settings store. Maps
 * go to one line of JSON and back, and the remaining functions turn a single stored Value or text
 * into a flag, a field text, a thread count or a window position. Input that does not fit is never
 * an error in these cases: it gives an empty map or text, a fallback number or no position.
 */
#include "app/settings_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/parallel_map.h"

namespace laminode {
namespace {

TEST(SettingsJsonText, OneSortedAsciiLine) {
    const ValueMap map{{"temperature", "300"}, {"boundary", "contact bias"},
                       {"cv_enabled", true},   {"mesh", 0.5},
                       {"count", 3},           {"note", "40 µm \"deep\"\n"},
                       {"absent", Value()},    {"nested", ValueMap{{"b", 1}, {"a", 2}}}};
    // Nested maps are sorted too, and the line feed in the note is escaped, so the result stays on
    // one line.
    EXPECT_EQ(settings_json_text(map),
              R"({"absent": null, "boundary": "contact bias", "count": 3, "cv_enabled": true, )"
              R"("mesh": 0.5, "nested": {"a": 2, "b": 1}, "note": "40 \u00b5m \"deep\"\n", )"
              R"("temperature": "300"})");
    EXPECT_EQ(settings_json_text({}), "{}");
}

TEST(SettingsJsonText, ReadBackGivesTheSameMap) {
    const ValueMap map{{"b", "Γ states"}, {"a", 1.25}, {"c", false}, {"d", Value()}};
    const ValueMap back = settings_json_object(settings_json_text(map));
    EXPECT_EQ(back.keys(), (StringList{"a", "b", "c", "d"}));
    for (const auto& [key, value] : map) {
        SCOPED_TRACE(key);
        EXPECT_EQ(back.at(key), value);
    }
}

TEST(SettingsJsonObject, AnythingButAnObjectReadsAsTheEmptyMap) {
    // A byte order mark and text after the closing brace are refused as well, and an unclosed
    // object does not yield the members read so far. Blanks around a complete object are accepted,
    // as the last check shows.
    for (const char* text : {"", "   ", "[1, 2]", "null", "3", "\"text\"", "{broken", "{\"a\": 1",
                             "\xef\xbb\xbf{}", "{} trailing"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(settings_json_object(text).empty());
    }
    EXPECT_EQ(settings_json_object(R"( {"a": 1} )").get_int("a"), 1);
}

TEST(SettingsJsonObject, AMemberWithoutAValueFormKeepsItsText) {
    const ValueMap map = settings_json_object(R"({"odd": [1, "x", null], "ok": "yes"})");
    // A mixed list has no Value form, so its JSON text is kept instead of the member being
    // dropped.
    EXPECT_EQ(map.get_string("odd"), R"([1, "x", null])");
    EXPECT_EQ(map.get_string("ok"), "yes");
}

TEST(TolerantBool, StoredFormsOfAFlag) {
    struct FlagCase {
        const char* name;
        Value value;
        bool expected;
    };
    // Each case runs with both defaults, which proves that any value present overrides the
    // default; only an empty Value lets it through. The rule is a short list of false forms, so an
    // empty list, NaN and the real 0.0 are all true.
    const std::vector<FlagCase> cases = {
        {"true", true, true},
        {"false", false, false},
        {"No", "No", false},
        {"off with blanks", "  off\t", false},
        {"FALSE", "FALSE", false},
        {"text 0", "0", false},
        {"empty text", "", false},
        {"blank text", "   ", false},
        {"integer 0", 0, false},
        {"integer 2", 2, true},
        {"real 0.0", 0.0, true},
        {"text 0.0", "0.0", true},
        {"yes", "yes", true},
        {"text 1", "1", true},
        {"any other word", "maybe", true},
        {"empty list", StringList{}, true},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), true},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tolerant_bool(c.value, false), c.expected);
        EXPECT_EQ(tolerant_bool(c.value, true), c.expected);
    }
    EXPECT_FALSE(tolerant_bool(Value(), false));
    EXPECT_TRUE(tolerant_bool(Value(), true));
}

TEST(SettingText, StoredMembersAsText) {
    EXPECT_EQ(setting_text("0.5 nm"), "0.5 nm");
    EXPECT_EQ(setting_text(300), "300");
    EXPECT_EQ(setting_text(77.5), "77.5");
    // A real number keeps its decimal point even when whole, so 300.0 and the integer 300 give
    // different texts.
    EXPECT_EQ(setting_text(300.0), "300.0");
    for (const Value& other : {Value(), Value(true), Value(StringList{"a"}),
                               Value(ValueMap{{"a", 1}}), Value(DoubleArray{1.0})}) {
        SCOPED_TRACE(std::string(other.kind_name()));
        EXPECT_EQ(setting_text(other), "");
    }
}

TEST(StoredThreadCount, AWholeNumberInRangeOrOnePerProcessor) {
    EXPECT_EQ(stored_thread_count(4), 4);
    EXPECT_EQ(stored_thread_count(" 12 "), 12);
    EXPECT_EQ(stored_thread_count(1024), 1024);
    // Accepted values end at 1024, and zero and negative counts are refused. The kind matters as
    // well: the text " 12 " is read, but the real 4.0 is refused although it is whole, and true is
    // not taken as 1. The twenty-digit text is too large for an integer and must fall back, not
    // wrap around.
    const std::vector<Value> others = {
        Value(),    Value(0),   Value(-2),     Value(1025), Value("99999999999999999999"),
        Value(2.5), Value(4.0), Value("many"), Value(true), Value(StringList{"4"})};
    for (std::size_t i = 0; i < others.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stored_thread_count(others[i]), machine_thread_count());
    }
}

TEST(WindowPositionText, WrittenAndReadBack) {
    EXPECT_EQ(window_position_text(120, 80), "120,80");
    EXPECT_EQ(window_position_text(-1600, 40), "-1600,40");

    struct PositionCase {
        const char* text;
        std::optional<std::pair<int, int>> expected;
    };
    // Exactly two decimal integers are needed, with optional signs and blanks. 3000000000 is above
    // the largest 32-bit int, 2147483647, so it gives no position instead of a wrapped one.
    const std::vector<PositionCase> cases = {
        {"120,80", std::pair{120, 80}},
        {" 120 , 80 ", std::pair{120, 80}},
        {"-1600,+40", std::pair{-1600, 40}},
        {"120", std::nullopt},
        {"120,80,5", std::nullopt},
        {"", std::nullopt},
        {",", std::nullopt},
        {"120,", std::nullopt},
        {"120.5,80", std::nullopt},
        {"x,y", std::nullopt},
        {"0x10,0", std::nullopt},
        {"3000000000,0", std::nullopt},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_window_position(c.text), c.expected);
    }
}

}  // namespace
}  // namespace laminode
