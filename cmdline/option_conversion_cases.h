/*
 * Holds a table of texts, value types and expected values, and a function that runs a transform
 * through it. A test passes its transform to expect_conversions, so different transforms are held
 * to the same results.
 */
#ifndef CMDLINE_OPTION_CONVERSION_CASES_H
#define CMDLINE_OPTION_CONVERSION_CASES_H
// The conversions every transform gives for texts it passes on unchanged.
#include <gtest/gtest.h>

#include "cmdline/option_transform.h"

namespace {

// In the table, types 1 and 3 give integers, 2 a boolean and 5 a double, while 0, 4 and 9 keep the
// text. Integers out of the 32-bit range clamp to its nearest end: "3000000000" gives 2147483647.
// Empty text is zero for the number types but an error for a boolean.
struct ConversionCase {
    const char* text;
    int valueType;
    OptionValue expected;  // an error value: kind 5 with key and text
};

// The results the plain transform and any transform that converts through
// the identity must give alike.
inline const ConversionCase CONVERSION_CASES[] = {
    {"42", 1, OptionValue(int32_t(42))},
    {"-7", 3, OptionValue(int32_t(-7))},
    {" 8", 1, OptionValue(int32_t(8))},
    {"+5", 3, OptionValue(int32_t(5))},
    {"", 1, OptionValue(int32_t(0))},
    {"0x10", 1, OptionValue(new OptionError(5, "key", "0x10"))},
    {"12x", 3, OptionValue(new OptionError(5, "key", "12x"))},
    {"3000000000", 1, OptionValue(int32_t(2147483647))},
    {"-2147483649", 1, OptionValue(int32_t(-2147483647 - 1))},
    {"4294967296", 1, OptionValue(int32_t(2147483647))},
    {"1", 2, OptionValue(true)},
    {"YES", 2, OptionValue(true)},
    {"T", 2, OptionValue(true)},
    {"true", 2, OptionValue(true)},
    {"No", 2, OptionValue(false)},
    {"0", 2, OptionValue(false)},
    {"FALSE", 2, OptionValue(false)},
    {"on", 2, OptionValue(new OptionError(5, "key", "on"))},
    {"2", 2, OptionValue(new OptionError(5, "key", "2"))},
    {"", 2, OptionValue(new OptionError(5, "key", ""))},
    {"2.5", 5, OptionValue(2.5)},
    {"1e3", 5, OptionValue(1000.0)},
    {"", 5, OptionValue(0.0)},
    {"2,5", 5, OptionValue(new OptionError(5, "key", "2,5"))},
    {"12x", 0, OptionValue("12x")},
    {"on", 4, OptionValue("on")},
    {"", 9, OptionValue("")},
};

// The key must stay "key", as the error rows in the table carry that name. EXPECT_TRUE lets the
// loop go on after a mismatch, so one run reports all failing rows.
inline void expect_conversions(OptionTransform& transform) {
    for (const ConversionCase& c : CONVERSION_CASES) {
        OptionValue value = transform.convertValue("key", c.text, c.valueType);
        EXPECT_TRUE(OptionValueEquals::equals(c.expected, value))
            << "'" << c.text << "' as type " << c.valueType << " gave "
            << option_value_text(value, ",", "=");
    }
}

}  // namespace

#endif
