/*
 * Checks exact result values, not only their signs, for the comparison and its bounded form.
 */
#include "utils/etc/ut_stricmp.h"

#include <gtest/gtest.h>

namespace {

struct CompareCase {
    const char* a;
    const char* b;
    int expected;
};

TEST(StricmpTest, FoldsOnlyAsciiLetters)
{
    const CompareCase cases[] = {
        {"abc", "ABC", 0},
        {"_", "a", '_' - 'a'},       // folding to lower case, not upper
        {"\xC9", "\xE9", 0xC9 - 0xE9},  // bytes above 127 stay as they are
        {"abc", "ab", 'c'},
        {"", "", 0},
        {"Zeta", "zETA", 0},
        {"\xFF", "a", 0xFF - 'a'},   // unsigned difference
        {"[", "{", '[' - '{'},
    };
    for (const CompareCase& c : cases) {
        EXPECT_EQ(ut_stricmp(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
    // The same results as plain numbers: '_' is 95 and 'a' is 97, hence -2.
    EXPECT_EQ(ut_stricmp("_", "a"), -2);
    EXPECT_EQ(ut_stricmp("\xC9", "\xE9"), -32);
    EXPECT_EQ(ut_stricmp("abc", "ab"), 99);
}

TEST(StricmpTest, BoundedFormStopsAtLimitOrCommonEnd)
{
    EXPECT_EQ(ut_strnicmp("abc", "xyz", 0), 0);
    // The bytes after the common NUL differ, but index 2 already ends the comparison.
    EXPECT_EQ(ut_strnicmp("ab\0x", "AB\0y", 4), 0);
    EXPECT_EQ(ut_strnicmp("abcd", "ABCE", 3), 0);
    EXPECT_EQ(ut_strnicmp("abcd", "ABCE", 4), 'd' - 'e');
    EXPECT_EQ(ut_strnicmp("local", "localhost", 5), 0);
    // At index 5 the terminator of "local" meets 'h': 0 - 104.
    EXPECT_EQ(ut_strnicmp("local", "localhost", 6), -'h');
}

}  // namespace
