/*
 * Checks how the character table is filled for several character sets, when it is refilled, and
 * how the step back treats two-byte characters. The environment cases fill a local, zeroed
 * LSCharTable inside run_in_env, so the shared LSCharFunctions is not involved. Each callback
 * packs its results into one string, which the test compares afterwards.
 */
#include "utils/locale/ls_char_functions.h"

#include <gtest/gtest.h>

#include <string>

#include "utils/locale/ut_test_env.h"

namespace {

// Length of 0xFC, the multibyte flag and the lead ranges' first bytes under
// ZQCHARSET=charset.
std::string table_under(const char* charset) {
    return run_in_env({{"ZQCHARSET", charset}}, [] {
        LSCharTable table{};
        LSInitCharFunctions(&table);
        return std::to_string(ls_char_length(&table, 0xFC)) + std::to_string(table.multibyte) +
               std::to_string(ls_char_length(&table, 0x81)) + std::to_string(ls_char_length(&table, 'a'));
    });
}

TEST(CharFunctions, LeadBytesByCharset) {
    // Reads as length 2 for 0xFC, multibyte 1, length 2 for 0x81, length 1 for 'a'. Shift-JIS
    // differs in the first digit because its lead range ends at 0xEF.
    EXPECT_EQ(table_under("Windows-31J"), "2121");
    EXPECT_EQ(table_under("Shift-JIS"), "1121");
    EXPECT_EQ(table_under("GBK"), "2121");
    EXPECT_EQ(table_under("UTF-8"), "1011");
    EXPECT_EQ(table_under("ISO-8859-1"), "1011");
}

TEST(CharFunctions, CasePartnersAndBuiltFlag) {
    std::string text = run_in_env({{"ZQCHARSET", "Windows-31J"}}, [] {
        LSCharTable table{};
        table.entries['x'].flags = 0x40;  // bits above the length stay
        LSInitCharFunctions(&table);
        std::string result;
        result += static_cast<char>(table.entries['a'].upper);
        result += static_cast<char>(table.entries['Q'].lower);
        result += std::to_string(table.entries['1'].upper) + std::to_string(table.entries['x'].flags);
        setenv("ZQCHARSET", "UTF-8", 1);
        // The table is already built, so the change to UTF-8 has no effect and multibyte stays 1
        // until the reset.
        LSInitCharFunctions(&table);
        result += std::to_string(table.multibyte);
        ls_reset_char_functions(&table);
        LSInitCharFunctions(&table);
        result += std::to_string(table.multibyte) + std::to_string(table.built);
        return result;
    });
    // In order: 'A', 'q', 0 for the non-letter '1', 65 for 0x40 with length 1, multibyte 1 before
    // the reset and 0 after it, built 1.
    EXPECT_EQ(text, "Aq06510" "1");
}

TEST(CharFunctions, PrevChar) {
    std::string text = run_in_env({{"ZQCHARSET", "Shift_JIS"}}, [] {
        LSCharTable table{};
        LSInitCharFunctions(&table);
        // The trail byte 0x41 is also 'A', so only a scan from the start finds that the last
        // character begins at offset 1.
        const char sample[] = "A\x83\x41";
        const char* end = sample + 3;
        return std::to_string(ls_prev_char(&table, sample, end) - sample) +
               std::to_string(ls_prev_char(&table, sample, sample + 1) - sample) +
               std::to_string(ls_prev_char(&table, sample, sample) - sample);
    });
    EXPECT_EQ(text, "100");
    LSCharTable single{};
    // With multibyte 0 the entries are not read, so they can stay empty.
    single.built = 1;
    const char plain[] = "ab";
    EXPECT_EQ(ls_prev_char(&single, plain, plain + 2), plain + 1);
    LSExitHook(&single);
    LSExitHook();
}

}  // namespace
