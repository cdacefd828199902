#ifndef UT_CVF_FILE_H
#define UT_CVF_FILE_H
// The character-set conversion file: byte-to-byte maps between pairs of
// single-byte character sets, found among the installed resource files.
//
// Layout (integers little-endian):
//   u32 matrix offset | u8 L | L bytes of header text | u32 N |
//   N names (u8 length, text) | ... | N*N u32 entries at the matrix offset |
//   128-byte tables anywhere.
// The entry of (source name i, target name j) is the (i*N + j)-th of the
// matrix. An entry with bit 31 or bit 30 set holds in its low 30 bits the
// file offset of the pair's table: the target bytes of source 0x80-0xFF.
#include <cstddef>
#include <cstdint>

#include "utils/locale/ut_locale.h"

constexpr const char UT_CVF_FILE_NAME[] = "veltrix.cvf";
constexpr const char UT_CVF_VERSION_TAG[] = "version=2;";
constexpr size_t UT_CVF_TABLE_SIZE = 128;
constexpr uint32_t UT_CVF_ENTRY_PRESENT = 0xC0000000u;  // either bit marks a table
constexpr uint32_t UT_CVF_ENTRY_PRESENT_BIT = 0x80000000u;  // the bit the generator sets
constexpr uint32_t UT_CVF_OFFSET_MASK = 0x3FFFFFFFu;

// Reads the pair's table into destination (UT_CVF_TABLE_SIZE bytes). 1 on
// success; 0 when the file is missing or malformed or has no table for the
// pair, destination then untouched.
int ut_read_cvf_map(uint8_t* destination, const UTCharsetInfo* target, const UTCharsetInfo* source);

#endif
