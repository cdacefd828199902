/*
 * Checks the generated character set tables through the rows of UTLocale, which refer to them by
 * pointer. Known bytes are compared with their UTF-16 values and trail byte counts. Rules that
 * hold for a whole legacy table are then tested over each row that has one, followed by single
 * values of rows 1 and 53. Rows are addressed by number, so a change of row order breaks these
 * expectations.
 */
#include <gtest/gtest.h>

#include "utils/locale/ut_charset_tables.h"
#include "utils/locale/ut_locale.h"

namespace {

const UTCharsetInfo& row(int n) { return UTLocale::_charset_info[n]; }

TEST(CharsetTables, HighMapsFollowTheCodePages) {
    // The map covers only the upper half, so byte 0xE6 is found at index 102.
    EXPECT_EQ(row(3).high_map[0xE6 - 0x80], 0x03BC);   // IBM437
    EXPECT_EQ(row(46).high_map[0x80 - 0x80], 0x20AC);  // windows-1252
    EXPECT_EQ(row(46).high_map[0x81 - 0x80], 0x0081);  // undefined: the byte itself
    EXPECT_EQ(row(39).high_map[0x81 - 0x80], 0x0081);  // windows-874-2000, undefined
    EXPECT_EQ(row(13).high_map[0xA1 - 0x80], 0xFFFD);  // ISO-8859-6, undefined
    EXPECT_EQ(row(0).high_map[0x80 - 0x80], 0xFFFD);   // US-ASCII
    EXPECT_EQ(row(1).high_map[0xE9 - 0x80], 0x00E9);
    EXPECT_EQ(row(20).high_map[0x81 - 0x80], 0x00B9);  // renamed ICU table: Mac Greek
}

TEST(CharsetTables, TrailCounts) {
    struct Case { int row; uint8_t byte; unsigned trails; };
    // In row 53, 0xC1 and 0xF5 get 0 because neither can start a well-formed UTF-8 character.
    const Case cases[] = {
        {53, 0xC1, 0}, {53, 0xC2, 1}, {53, 0xDF, 1}, {53, 0xE0, 2}, {53, 0xF4, 3}, {53, 0xF5, 0},
        {56, 0xE0, 2}, {56, 0xF0, 0}, {6, 0xFC, 1},  {6, 0xA0, 0},  {7, 0x81, 1},  {8, 0x8F, 2},
        {8, 0x8E, 1},  {10, 0x8E, 3}, {9, 0xA1, 1},  {25, 0x81, 1}, {40, 0xFE, 1}, {1, 0xE9, 0},
    };
    // The unary plus prints the byte as a number instead of a character.
    for (const Case& c : cases) EXPECT_EQ(row(c.row).trail_count(c.byte), c.trails) << c.row << " " << +c.byte;
}

TEST(CharsetTables, CaseFormsAndWeights) {
    for (int r = 0; r < UTLocale::CHARSET_COUNT; ++r) {
        const uint8_t* t = row(r).legacy_table;
        if (t == nullptr) continue;
        for (int b = 0; b < 256; ++b) {
            ASSERT_EQ(t[b], b);
            // The table holds blocks of 256: the byte itself, weight, lower case, upper case,
            // flags. Both case forms must share the byte's weight.
            ASSERT_EQ(t[256 + b], t[256 + t[512 + b]]) << r << " " << b;
            ASSERT_EQ(t[256 + b], t[256 + t[768 + b]]) << r << " " << b;
            ASSERT_LE(t[256 + b], b);
            if (t[1024 + b] & 3) {
                ASSERT_EQ(t[1024 + b] & 0xE0, 0) << r << " " << b;
            }
        }
    }
    const uint8_t* latin1 = row(1).legacy_table;
    EXPECT_EQ(latin1[512 + 'A'], 'a');
    EXPECT_EQ(latin1[768 + 0xE9], 0xC9);
    EXPECT_EQ(latin1[256 + 0xE9], 0xC9);
    EXPECT_EQ(latin1[256 + 'a'], 'A');
    EXPECT_EQ(latin1[1024 + 'a'], 0x20);
    EXPECT_EQ(latin1[1024 + '7'], 0x40);
    EXPECT_EQ(latin1[1024 + ' '], 0x80);
    EXPECT_EQ(latin1[768 + 0xFF], 0xFF);  // its capital lies outside the set
    const uint8_t* utf8 = row(53).legacy_table;
    EXPECT_EQ(utf8[1024 + 'z'], 0x20);
    EXPECT_EQ(utf8[1024 + 0x80], 0);
    // Bytes from 0x80 up are only parts of UTF-8 characters, so 0xC9 has no lower case here.
    EXPECT_EQ(utf8[512 + 0xC9], 0xC9);
}

}  // namespace
