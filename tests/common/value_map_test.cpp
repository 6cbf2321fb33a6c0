/*
 * Checks an insertion-ordered map, the tagged values it holds and their conversion to numbers and
 * text, all following Python's dict, float, int and str. The map tests cover key order, typed
 * access and sharing between copies; the value tests cover kinds and truthiness; the last test
 * turns values into other types. Mismatches must surface as the matching exception type, in places
 * with the exact message.
 */
#include "common/value_map.h"

#include <gtest/gtest.h>

#include "common/value_convert.h"

namespace laminode {
namespace {

TEST(ValueMap, KeepsInsertionOrderAndPlaceOnReset) {
    ValueMap m;
    m.set("b", 1);
    m.set("a", 2.5);
    m.set("c", "x");
    // Setting an existing key replaces the value, here even its kind, but keeps its place; erasing
    // a key and setting it again moves it to the end.
    m.set("a", "replaced");
    EXPECT_EQ(m.keys(), (StringList{"b", "a", "c"}));
    EXPECT_EQ(m.get_string("a"), "replaced");
    EXPECT_TRUE(m.erase("b"));
    EXPECT_FALSE(m.erase("b"));
    m.set("b", true);
    EXPECT_EQ(m.keys(), (StringList{"a", "c", "b"}));
}

TEST(ValueMap, TypedGettersNameTheProblem) {
    ValueMap m{{"n", 3}, {"x", 0.5}, {"s", "text"}, {"arr", DoubleArray{1.0, 2.0}}};
    EXPECT_EQ(m.get_int("n"), 3);
    EXPECT_EQ(m.get_double("n"), 3.0);  // ints read as reals
    EXPECT_EQ(m.get_array("arr").size(), 2u);
    try {
        m.at("missing");
        FAIL();
    } catch (const KeyError& e) {
        // The message is the key in quotes, as Python's KeyError prints it.
        EXPECT_STREQ(e.what(), "'missing'");
    }
    // Widening goes one way: an int reads as a real, but a real does not read as an int, nor an
    // int as a bool.
    EXPECT_THROW(m.get_int("x"), TypeError);
    EXPECT_THROW(m.get_double("s"), TypeError);
    EXPECT_THROW(m.get_bool("n"), TypeError);
    // Unlike at, get does not throw on a missing key: it gives None or the default passed in.
    EXPECT_TRUE(m.get("missing").is_none());
    EXPECT_EQ(m.get("missing", 7).as_int(), 7);
}

TEST(ValueMap, CopiesShareArraysButCompareByContent) {
    ValueMap a{{"phi", DoubleArray{0.1, 0.2}}};
    ValueMap b = a;
    // Equal pointers show that copying the map did not copy the array's numbers.
    EXPECT_EQ(a.at("phi").array_ptr(), b.at("phi").array_ptr());
    EXPECT_EQ(a, b);
    // Gives b an array of its own and leaves a alone, so the equality below rests on content, not
    // on a shared pointer.
    b.set("phi", DoubleArray{0.1, 0.2});
    EXPECT_EQ(a, b);
    b.set("phi", DoubleArray{0.1, 0.3});
    EXPECT_NE(a, b);
    ValueMap nested{{"inner", a}, {"rows", MapList{a, b}}};
    EXPECT_EQ(nested.get_map("inner"), a);
    EXPECT_EQ(nested.at("rows").as_maps().size(), 2u);
}

TEST(Value, KindsAndTruthiness) {
    struct Case {
        Value v;
        bool truthy;
        const char* kind;
    };
    // Zero, empty and None are false. Any non-empty text is true, even "false", and so is a number
    // as tiny as 1e-300.
    const Case cases[] = {
        {Value(), false, "NoneType"},      {Value(false), false, "bool"},
        {Value(true), true, "bool"},        {Value(0), false, "int"},
        {Value(-1), true, "int"},           {Value(0.0), false, "float"},
        {Value(1e-300), true, "float"},     {Value(""), false, "str"},
        {Value("false"), true, "str"},      {Value(DoubleArray{}), false, "ndarray"},
        {Value(StringList{"a"}), true, "list"}, {Value(ValueMap{}), false, "dict"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.v.truthy(), c.truthy);
        EXPECT_EQ(c.v.kind_name(), c.kind);
    }
    EXPECT_NE(Value(1), Value(1.0));  // kinds differ
    EXPECT_TRUE(Value(std::size_t{3}).is_int());
}

TEST(ValueConvert, RealIntegerAndTextConversions) {
    EXPECT_EQ(to_real(Value("1e18")), 1e18);
    EXPECT_EQ(to_real(Value(2)), 2.0);
    EXPECT_EQ(to_real(Value(true)), 1.0);
    EXPECT_THROW(to_real(Value("abc")), ValueError);
    try {
        to_real(Value());
        FAIL();
    } catch (const TypeError& e) {
        EXPECT_STREQ(e.what(), "float() argument must be a string or a real number, not 'NoneType'");
    }
    EXPECT_EQ(to_integer(Value(2.9)), 2);
    EXPECT_EQ(to_integer(Value(-2.9)), -2);
    EXPECT_EQ(to_integer(Value("12")), 12);
    // A real is truncated toward zero, but a text must already spell a whole number.
    EXPECT_THROW(to_integer(Value("2.9")), ValueError);
    EXPECT_THROW(to_integer(Value(StringList{})), TypeError);
    EXPECT_EQ(to_text(Value(0.5)), "0.5");
    EXPECT_EQ(to_text(Value(3.0)), "3.0");
    EXPECT_EQ(to_text(Value(12)), "12");
    EXPECT_EQ(to_text(Value(true)), "True");
    EXPECT_EQ(to_text(Value()), "None");
    EXPECT_EQ(to_text(Value(StringList{"a", "b"})), "['a', 'b']");
    // Texts inside a container are quoted, whereas a text value on its own line of output is not
    // what this checks; entries follow insertion order.
    EXPECT_EQ(to_text(Value(ValueMap{{"k", "v"}, {"n", 1}})), "{'k': 'v', 'n': 1}");
}

}  // namespace
}  // namespace laminode
