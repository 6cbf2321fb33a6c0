/*
 * Checks the JSON writer by comparing its output with exact texts: one-line and indented layouts,
 * escaping, non-finite reals and the depth limit. The last test takes a ValueMap to Json and back,
 * and also covers the refusals of that conversion and the byte-order mark check.
 */
#include "common/json_io.h"

#include <limits>

#include <gtest/gtest.h>

#include "common/errors.h"

namespace laminode {
namespace {

TEST(JsonIo, OneLineLayoutWithDefaultSeparators) {
    Json j = Json::object();
    // Keys go in out of alphabetical order, so the first check shows that insertion order is kept
    // and the second that sort_keys reorders them.
    j["b"] = 1;
    j["a"] = Json::array({1.0, 0.5, 1e-05, "x"});
    j["c"] = nullptr;
    j["d"] = true;
    j["e"] = Json::object();
    j["f"] = Json::array();
    EXPECT_EQ(dump_json(j), R"({"b": 1, "a": [1.0, 0.5, 1e-05, "x"], "c": null, "d": true, "e": {}, "f": []})");
    EXPECT_EQ(dump_json(j, {.sort_keys = true}),
              R"({"a": [1.0, 0.5, 1e-05, "x"], "b": 1, "c": null, "d": true, "e": {}, "f": []})");
}

TEST(JsonIo, IndentedLayout) {
    Json j = Json::object();
    j["rows"] = Json::array({Json::array({"GaAs", "100"})});
    j["n"] = 2;
    EXPECT_EQ(dump_json(j, {.indent = 2}),
              "{\n  \"rows\": [\n    [\n      \"GaAs\",\n      \"100\"\n    ]\n  ],\n  \"n\": 2\n}");
}

TEST(JsonIo, EscapesTextsLikeEnsureAscii) {
    struct Case {
        std::string in;
        const char* ascii;
        const char* utf8;
    };
    // Control characters such as 0x01 are escaped in both modes, 0x7f and non-ASCII characters
    // only with ensure_ascii. Beyond U+FFFF the escape is a surrogate pair: U+1F600 less 0x10000
    // is 0xF600, whose upper and lower ten bits give d83d and de00.
    const Case cases[] = {
        {"plain", R"("plain")", R"("plain")"},
        {"q\"b\\", R"("q\"b\\")", R"("q\"b\\")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")", R"("\n\r\t\b\f")"},
        {std::string("\x01\x7f", 2), R"("\u0001\u007f")", "\"\\u0001\x7f\""},
        {"µm", R"("\u00b5m")", "\"µm\""},
        {"—", R"("\u2014")", "\"—\""},
        {"\xF0\x9F\x98\x80", R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ascii);
        EXPECT_EQ(dump_json(Json(c.in)), c.ascii);
        EXPECT_EQ(dump_json(Json(c.in), {.ensure_ascii = false}), c.utf8);
    }
}

TEST(JsonIo, NonFiniteRealsAndCustomSeparators) {
    Json j = Json::array({std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 3.0});
    EXPECT_EQ(dump_json(j), "[NaN, Infinity, -Infinity, 3.0]");
    EXPECT_EQ(dump_json(j, {.item_separator = ",", .key_separator = ":"}),
              "[NaN,Infinity,-Infinity,3.0]");
}

// Arrays and objects in turn, `levels` deep around a number.
Json nested_value(int levels) {
    Json j = 1;
    for (int i = 0; i < levels; ++i) {
        // Even steps wrap in an object and odd ones in an array, so two levels give [{"k": 1}].
        // Moving the inner value avoids copying the whole nest at each level.
        Json outer = i % 2 ? Json::array() : Json::object();
        if (outer.is_array()) outer.push_back(std::move(j));
        else outer["k"] = std::move(j);
        j = std::move(outer);
    }
    return j;
}

TEST(JsonIo, WritesNoDeeperThanTheReaderReads) {
    for (const bool indented : {false, true}) {
        SCOPED_TRACE(indented);
        const JsonLayout layout{.indent = indented ? std::optional<int>(2) : std::nullopt};
        // The limit itself is still accepted; one level more must throw, with either layout.
        EXPECT_NO_THROW(dump_json(nested_value(MAX_JSON_DEPTH), layout));
        EXPECT_THROW(dump_json(nested_value(MAX_JSON_DEPTH + 1), layout), ValueError);
        EXPECT_THROW(dump_json(nested_value(50000), layout), ValueError);
    }
}

TEST(JsonIo, ValueMapRoundTrip) {
    ValueMap m{{"v", 0.5}, {"n", 3}, {"s", "t"}, {"none", Value()}, {"arr", DoubleArray{1, 2}},
               {"names", StringList{"a"}}, {"inner", ValueMap{{"k", false}}}};
    Json j = to_json(m);
    // The array holds doubles, so its 1 and 2 come out as 1.0 and 2.0, while the integer 3 stays
    // bare.
    EXPECT_EQ(dump_json(j), R"({"v": 0.5, "n": 3, "s": "t", "none": null, "arr": [1.0, 2.0], "names": ["a"], "inner": {"k": false}})");
    EXPECT_EQ(map_from_json(j), m);
    // A list mixing a number and a text fits neither DoubleArray nor StringList.
    EXPECT_THROW(value_from_json(Json::parse(R"([1, "a"])")), TypeError);
    EXPECT_THROW(map_from_json(Json::array()), TypeError);
    EXPECT_TRUE(starts_with_utf8_bom("\xEF\xBB\xBF{}"));
    EXPECT_FALSE(starts_with_utf8_bom("{}"));
}

}  // namespace
}  // namespace laminode
