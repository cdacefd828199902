#ifndef UT_CHARSET_TABLES_H
#define UT_CHARSET_TABLES_H
// Per-row tables of the character sets, generated at build time from ICU.
#include <cstdint>

#include "utils/locale/ut_locale.h"

constexpr int UT_HIGH_MAP_ROWS = 41;
constexpr int UT_LEGACY_TABLE_ROWS = 55;

// UTF-16 values of the bytes 0x80-0xFF of each single-byte row, in row order.
extern const uint16_t ut_charset_high_maps[UT_HIGH_MAP_ROWS][128];
// Legacy collation tables of every row but the UTF-16 ones, in row order.
extern const uint8_t ut_charset_legacy_tables[UT_LEGACY_TABLE_ROWS][UT_LEGACY_TABLE_SIZE];

#endif
