#ifndef UT_COLLATION_RECORD_H
#define UT_COLLATION_RECORD_H
// The 1828-byte collation definition record (UTCollationDefinition): a
// collation's names, options and tables, stored in files and tokens. Its
// integers are little-endian, so a record has the same bytes everywhere.
// Text fields need not be terminated: read them with strnlen(field, size).
#include <cstddef>
#include <cstdint>

#include "utils/locale/ut_locale.h"

class CollationTailoring;

constexpr size_t UT_COLLATION_RECORD_SIZE = sizeof(UTCollationDefinition);
// Length of collation_record_to_hex's text: "0x", then 2 + 1828 bytes in hex.
constexpr size_t UT_COLLATION_RECORD_HEX_LENGTH = 2 + 2 * (2 + UT_COLLATION_RECORD_SIZE);

// The integer fields, read and written in little-endian order.
int32_t collation_record_get_int(const int32_t* field);
void collation_record_set_int(int32_t* field, int32_t value);

// All zero, then case 'n', accent 'n', punctuation 'p'.
void collation_record_clear(UTCollationDefinition* record);
// A table-driven custom collation; texts are cut to their fields.
void collation_record_make_custom(UTCollationDefinition* record, const char* label, const char* description,
                                  const uint8_t* tables, const char* charset_name);
// The record of a row with its tables and tailoring.
void collation_record_from_info(UTCollationDefinition* record, const UTCollationInfo* row,
                                const char* charset_name, const uint8_t* tables,
                                const CollationTailoring& tailoring);
// 1 when all 1828 bytes were read; otherwise 0 and the record is unchanged.
int collation_record_read(const char* path, UTCollationDefinition* record);
// 1 when all 1828 bytes were written and the file closed. The file is
// replaced only when the write succeeded.
int collation_record_write(const char* path, const UTCollationDefinition* record);
// A token is a header byte h, a 0 byte, then the record at offset h; it is
// accepted (1, copied) only when length is h + 1828 and the second byte is 0.
int collation_record_accept(const uint8_t* token, size_t length, UTCollationDefinition* record);
// "0x" and the token form (header byte 2) in lower-case hex: a new text of
// UT_COLLATION_RECORD_HEX_LENGTH characters, freed with ut_free; null when
// memory runs out.
char* collation_record_to_hex(const UTCollationDefinition* record);

#endif
