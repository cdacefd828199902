/*
 * Checks the plain transform's conversions by value type and its name matching, which ignores
 * case.
 */
#include "cmdline/option_transform.h"

#include <gtest/gtest.h>

#include "cmdline/option_conversion_cases.h"

namespace {

TEST(OptionTransformTest, ConvertsByValueType) {
    OptionTransform transform;
    expect_conversions(transform);
}

TEST(OptionTransformTest, NamesMatchWithoutAsciiCase) {
    OptionTransform transform;
    EXPECT_TRUE(transform.matchName("-HELP", "-help"));
    EXPECT_TRUE(transform.matchName("-help", "-help"));
    EXPECT_FALSE(transform.matchName("-help", "-hel"));
    // The last bytes differ and lie beyond ASCII, so they are not folded.
    EXPECT_FALSE(transform.matchName("-h\xc3\x89", "-h\xc3\xa9"));
    EXPECT_EQ("caf\xe9", transform.convertText("caf\xe9"));
}

}  // namespace
