#ifndef UT_CONVERT_H
#define UT_CONVERT_H

#include <cstdint>

// Text to integer. No white space is skipped; one leading '+' is allowed, and
// '-' for the signed forms. Base 0 picks 16 for "0x"/"0X", 8 for a leading
// '0', else 10. `end` (optional) receives the first character not used: the
// text's start for a bad base (errno EINVAL), the start of the digits when
// there are none, the overflowing digit on overflow (errno ERANGE; the value
// is clamped to the type's range).
uint32_t ut_strtoul(const char* text, const char** end, int base);
int32_t ut_strtol(const char* text, const char** end, int base);
uint64_t ut_strtoull(const char* text, const char** end, int base);
int64_t ut_strtoll(const char* text, const char** end, int base);

// Integer to text in base 2..36 (lower-case letters); another base gives the
// empty text. The signed forms write '-' only in base 10. The buffer must
// hold 33 (32-bit) or 65 (64-bit) bytes, one more for '-'. Return buffer.
char* ut_ultoa(uint32_t value, char* buffer, int base);
char* ut_itoa(int32_t value, char* buffer, int base);
char* ut_ulltoa(uint64_t value, char* buffer, int base);
char* ut_lltoa(int64_t value, char* buffer, int base);

// Parses a size: decimal or "0x" hexadecimal digits after optional white
// space, with allow_suffix a final k, m or g (binary units), with a non-zero
// total a final p or % (share of total, at most 100). Stray text after the
// digits ends the number, and fails with strict. A NULL text is 0 and valid.
// Returns 1 for a valid text, else 0 (also when the value exceeds 64 bits),
// and *value is then 0.
int ut_parse_size(const char* text, uint64_t* value, uint64_t total,
                  int allow_suffix, int strict, const char** end);

// Boolean words: yes on 1 true y t / no off 0 false n f, any case. With exact
// the whole text must be a word, else the text must begin with one. Returns 1
// and sets *value for a word; 0 (value untouched) otherwise.
int ut_parse_boolean(const char* text, int* value, int exact);

// Writes value in at most n characters, in fixed or exponent notation
// (".5", "100", "1.5E-40"), whichever shows more digits. No terminator.
// Returns the characters written, or 0 when the value does not fit, is
// infinite or is not a number.
int ut_double_to_text(double value, char* dst, int n);

#endif
