/*
 * Checks OptionCharsetConverter against real converters and a catalog read from a resource file.
 * The fixture opens that file before a test runs, and the tests then build a converter for one
 * pair of character sets, target first, and wrap it in a transform. They cover the identity
 * shortcut, a conversion that lengthens the text, a target with zero bytes, and the two outcomes
 * of a rejected text.
 */
#include "cmdline/option_charset.h"

#include <gtest/gtest.h>

#include "cmdline/option_conversion_cases.h"
#include "utils/locale/ut_converter_select.h"
#include "utils/locale/ut_message_catalog.h"
#include "utils/locale/ut_resfile.h"

namespace {

const UTCharsetInfo* row(const char* name) { return UTLocale::find_charset(name, 0xFFFFFFFFu); }

class OptionCharsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, file.open(VX_BUILD_DIR "/res/lgrsen12.res"));
        UTResFile* files[] = {&file};
        catalog.set_files(files, 1);
    }

    // Declared before catalog, which takes its address on construction; members are destroyed in
    // reverse, so locale also outlives it.
    UTLocale locale;
    UTZQResFile file;
    UTMessageCatalog catalog{&locale};
};

TEST_F(OptionCharsetTest, IdentityConvertsAsThePlainTransform) {
    CharsetConverter identity(&locale, row("UTF-8"), row("UTF-8"));
    ASSERT_TRUE(identity.is_identity());
    OptionCharsetConverter transform(&catalog, &identity);
    expect_conversions(transform);
    // A lone \xe9 is not valid UTF-8, so getting it back shows that no conversion was tried.
    EXPECT_EQ("caf\xe9", transform.convertText("caf\xe9"));
    EXPECT_TRUE(transform.matchName("-HELP", "-help"));
}

TEST_F(OptionCharsetTest, Latin1ToUtf8) {
    CharsetConverter converter(&locale, row("UTF-8"), row("ISO-8859-1"));
    OptionCharsetConverter transform(&catalog, &converter);
    EXPECT_EQ("caf\xc3\xa9", transform.convertText("caf\xe9"));
    EXPECT_EQ("caf\xc3\xa9", transform.convertValue("k", "caf\xe9", OPTION_TYPE_TEXT).getStringOrEmpty());
    OptionValue number = transform.convertValue("n", "42", OPTION_TYPE_INT);
    ASSERT_TRUE(number.isInt());
    EXPECT_EQ(42, number.getInt());
    // The text becomes "4\xc3\xa9" first, and the bytes after the digit make it no integer.
    EXPECT_TRUE(transform.convertValue("n", "4\xe9", OPTION_TYPE_INT).isError());
}

TEST_F(OptionCharsetTest, Utf16TargetKeepsItsZeroBytesAndTerminatorRoom) {
    CharsetConverter converter(&locale, locale.utf16le, row("UTF-8"));
    OptionCharsetConverter transform(&catalog, &converter);
    // The explicit length 6 is needed, since a plain literal would end at its first zero byte.
    EXPECT_EQ(std::string("a\0b\0c\0", 6), transform.convertText("abc"));
}

TEST_F(OptionCharsetTest, RejectedTextStaysRawOrGivesKind2) {
    CharsetConverter converter(&locale, locale.utf16le, row("UTF-8"));
    converter.held()->stop_on = UT_CONV_STATUS_INVALID;
    OptionCharsetConverter transform(&catalog, &converter);
    EXPECT_EQ("a\xc0z", transform.convertText("a\xc0z"));
    OptionValue value = transform.convertValue("key", "a\xc0z", OPTION_TYPE_INT);
    ASSERT_TRUE(value.isError());
    const OptionError& error = value.getError();
    EXPECT_EQ(OPTION_ERROR_CHARSET, error.kind);
    EXPECT_EQ("", error.name);
    char expected[256];
    catalog.format_conversion_error(UT_CONV_INVALID, expected, sizeof expected);
    // Without this, two empty messages would compare equal below and prove nothing.
    EXPECT_NE('\0', expected[0]);
    EXPECT_EQ(expected, error.text);
}

}  // namespace
