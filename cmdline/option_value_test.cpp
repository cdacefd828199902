/*
 * Checks a variant value type by its behaviour: which index each kind of content gets, what the
 * typed getters return or throw, what copies share, when two values are equal and how a value
 * prints. Two helpers turn brace lists into list and map values, which can be nested. The equality
 * and printing tests loop over a table and attach a label to each check, so one wrong row does not
 * hide the rest. No test relies on state left by another.
 */
#include "cmdline/option_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Hands the new list over as a raw pointer and never deletes it here. Empty braces give an empty
// list, which is not the same as a null value.
OptionValue list_of(std::initializer_list<OptionValue> values) {
    return OptionValue(new OptionValueList(values));
}

OptionValue map_of(std::initializer_list<OptionValueMap::value_type> entries) {
    return OptionValue(new OptionValueMap(entries));
}

// The numbers are positions in the variant, so inserting or reordering an alternative fails here
// even if the getters still work.
TEST(OptionValueTest, AlternativesFollowTheFixedOrder) {
    EXPECT_EQ(0, OptionValue().which());
    EXPECT_EQ(1, OptionValue(int32_t(3)).which());
    EXPECT_EQ(2, OptionValue(1.5).which());
    EXPECT_EQ(3, OptionValue(true).which());
    EXPECT_EQ(4, OptionValue(std::string("x")).which());
    EXPECT_EQ(5, OptionValue(new OptionError(5, "k", "t")).which());
    EXPECT_EQ(6, list_of({}).which());
    EXPECT_EQ(7, map_of({}).which());
    // A literal is a text, not a bool.
    EXPECT_TRUE(OptionValue("x").isString());
    // A pointer converts to bool by a standard conversion, which overload resolution prefers to a
    // user-defined one to std::string. With only those two constructors the literal would become
    // true.
    EXPECT_EQ("x", OptionValue("x").getString());
}

// The casts choose the constructor, since a bare nullptr would fit several pointer types. The
// getters return usable objects even for a null payload, so callers need no null check.
TEST(OptionValueTest, NullPayloadsBecomeEmptyOnes) {
    EXPECT_TRUE(OptionValue(static_cast<OptionValueList*>(nullptr)).getList().empty());
    EXPECT_TRUE(OptionValue(boost::shared_ptr<OptionValueMap>()).getMap().empty());
    EXPECT_EQ(0, OptionValue(static_cast<OptionError*>(nullptr)).getError().kind);
}

// Typed getters do not convert. The lenient getter does not either: the int 4 gives an empty text,
// not "4".
TEST(OptionValueTest, TypedAccessToAnotherAlternativeThrows) {
    OptionValue text("abc");
    EXPECT_THROW(text.getInt(), boost::bad_get);
    EXPECT_THROW(text.getList(), boost::bad_get);
    EXPECT_THROW(OptionValue().getString(), boost::bad_get);
    EXPECT_EQ("", OptionValue(int32_t(4)).getStringOrEmpty());
    EXPECT_EQ("abc", text.getStringOrEmpty());
}

TEST(OptionValueTest, CopiesSharePayloads) {
    OptionValue original = list_of({OptionValue("a")});
    OptionValue copy = original;
    copy.getList().push_back(OptionValue("b"));
    // Fatal on failure, because the next check indexes element 1.
    ASSERT_EQ(2u, original.getList().size());
    EXPECT_EQ("b", original.getList()[1].getString());

    OptionValue error(new OptionError(5, "k", "t"));
    OptionValue errorCopy = error;
    errorCopy.getError().text = "changed";
    EXPECT_EQ("changed", error.getError().text);

    // Values held by value are copied.
    OptionValue text("x");
    OptionValue textCopy = text;
    textCopy.getString() += "y";
    EXPECT_EQ("x", text.getString());
}

// Equality needs the same alternative on both sides, so int 1 and real 1.0 differ. It is not
// reflexive: null and NaN are unequal to themselves, and a list holding a null inherits that.
TEST(OptionValueTest, Equality) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        OptionValue a, b;
        bool equal;
    } cases[] = {
        {"null against null", OptionValue(), OptionValue(), false},
        {"int against int", OptionValue(int32_t(1)), OptionValue(int32_t(1)), true},
        {"int against real", OptionValue(int32_t(1)), OptionValue(1.0), false},
        {"real against real", OptionValue(2.5), OptionValue(2.5), true},
        {"NaN against NaN", OptionValue(nan), OptionValue(nan), false},
        {"bools", OptionValue(true), OptionValue(false), false},
        {"texts", OptionValue("ab"), OptionValue("ab"), true},
        {"texts of other bytes", OptionValue("ab"), OptionValue("aB"), false},
        {"errors", OptionValue(new OptionError(5, "k", "t")), OptionValue(new OptionError(5, "k", "t")), true},
        {"errors of other names", OptionValue(new OptionError(5, "k", "t")), OptionValue(new OptionError(5, "j", "t")), false},
        {"lists", list_of({OptionValue("a"), OptionValue(int32_t(2))}), list_of({OptionValue("a"), OptionValue(int32_t(2))}), true},
        {"lists of other length", list_of({OptionValue("a")}), list_of({OptionValue("a"), OptionValue("a")}), false},
        {"lists holding a null", list_of({OptionValue()}), list_of({OptionValue()}), false},
        {"maps", map_of({{"x", OptionValue(int32_t(1))}, {"y", OptionValue(true)}}), map_of({{"x", OptionValue(int32_t(1))}, {"y", OptionValue(true)}}), true},
        {"map with an extra key", map_of({{"x", OptionValue(int32_t(1))}}), map_of({{"x", OptionValue(int32_t(1))}, {"y", OptionValue(true)}}), false},
        {"map with an extra key, reversed", map_of({{"x", OptionValue(int32_t(1))}, {"y", OptionValue(true)}}), map_of({{"x", OptionValue(int32_t(1))}}), false},
        {"maps with another key", map_of({{"x", OptionValue(int32_t(1))}}), map_of({{"z", OptionValue(int32_t(1))}}), false},
        {"maps with another value", map_of({{"x", OptionValue(int32_t(1))}}), map_of({{"x", OptionValue(int32_t(2))}}), false},
        {"list against map", list_of({}), map_of({}), false},
    };
    // The extra-key map cases run both ways round, since a comparison walking only one side's keys
    // would miss a key that only the other side has.
    for (const Case& c : cases) {
        EXPECT_EQ(c.equal, OptionValueEquals::equals(c.a, c.b)) << c.what;
    }
}

// Errors print as number, name and text, with empty parts dropped along with their space. Maps
// print in key order, so y before x in the braces still gives "x=1,y=1". Nested lists flatten: 1
// and the list p, q give "1,p,q", so the text cannot be parsed back into its structure.
TEST(OptionValueTest, Printing) {
    struct Case {
        OptionValue value;
        const char* listSeparator;
        const char* expected;
    } cases[] = {
        {OptionValue(), ",", ""},
        {OptionValue(new OptionError(5, "n", "")), ",", "5 n"},
        {OptionValue(new OptionError(3, "", "")), ",", "3"},
        {OptionValue(new OptionError(2, "", "bad bytes")), ",", "2 bad bytes"},
        {OptionValue(new OptionError(4, "k", "c")), ",", "4 k c"},
        {list_of({OptionValue("a"), OptionValue("b")}), ", ", "a, b"},
        {list_of({}), ", ", ""},
        {map_of({{"y", OptionValue(true)}, {"x", OptionValue(int32_t(1))}}), ",", "x=1,y=1"},
        {list_of({OptionValue(int32_t(1)), list_of({OptionValue("p"), OptionValue("q")})}), ",", "1,p,q"},
        {OptionValue(2.5), ",", "2.5"},
        {OptionValue(1e-7), ",", "1e-07"},
        {OptionValue(1e20), ",", "1e+20"},
        {OptionValue(true), ",", "1"},
        {OptionValue(false), ",", "0"},
        {OptionValue(int32_t(-42)), ",", "-42"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, option_value_text(c.value, c.listSeparator, "=")) << c.expected;
    }
}

}  // namespace
