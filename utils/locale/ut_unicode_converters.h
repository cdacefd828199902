#ifndef UT_UNICODE_CONVERTERS_H
#define UT_UNICODE_CONVERTERS_H
// Converters that need no tables and no ICU: UTF-8 and CESU-8 to and from
// UTF-16, the UTF-16 byte-order swap, and the last resorts that keep ASCII
// and substitute everything else.
#include <cstddef>
#include <cstdint>

#include "utils/locale/ut_charset_converter.h"

class UTF8ToUTF16CharsetConverter : public ToUTF16CharsetConverterBase {
public:
    UTF8ToUTF16CharsetConverter(UTLocale* locale, const UTCharsetInfo* target,
                                const UTCharsetInfo* source);
    int may_substitute() const override;
    int convert_chars(void** dst, void* dst_end, const void** src, const void* src_end,
                      int end_of_input) override;
    const UTCharsetInfo* utf8_row;
};

class CESU8ToUTF16CharsetConverter : public ToUTF16CharsetConverterBase {
public:
    CESU8ToUTF16CharsetConverter(UTLocale* locale, const UTCharsetInfo* target,
                                 const UTCharsetInfo* source);
    int may_substitute() const override;
    int convert_chars(void** dst, void* dst_end, const void** src, const void* src_end,
                      int end_of_input) override;
    const UTCharsetInfo* cesu8_row;
};

class UTF16ToUTF8CharsetConverter : public FromUTF16CharsetConverterBase {
public:
    UTF16ToUTF8CharsetConverter(UTLocale* locale, const UTCharsetInfo* target,
                                const UTCharsetInfo* source);
    int may_substitute() const override;
    int convert_chars(void** dst, void* dst_end, const void** src, const void* src_end,
                      int end_of_input) override;
    const UTCharsetInfo* utf8_row;
};

class UTF16ToCESU8CharsetConverter : public FromUTF16CharsetConverterBase {
public:
    UTF16ToCESU8CharsetConverter(UTLocale* locale, const UTCharsetInfo* target,
                                 const UTCharsetInfo* source);
    int may_substitute() const override;
    int convert_chars(void** dst, void* dst_end, const void** src, const void* src_end,
                      int end_of_input) override;
    const UTCharsetInfo* cesu8_row;
};

// Always valid: ASCII passes, every other character of the source becomes
// U+FFFD (status bit 2).
class ToUTF16LastResortCharsetConverter : public ToUTF16CharsetConverterBase {
public:
    ToUTF16LastResortCharsetConverter(UTLocale* locale, const UTCharsetInfo* target,
                                      const UTCharsetInfo* source);
    int may_substitute() const override;
    void close() override;
    int convert_chars(void** dst, void* dst_end, const void** src, const void* src_end,
                      int end_of_input) override;
};

// Always valid: ASCII passes, every other character becomes the target's
// substitution bytes (status bit 2).
class FromUTF16LastResortCharsetConverter : public FromUTF16CharsetConverterBase {
public:
    FromUTF16LastResortCharsetConverter(UTLocale* locale, const UTCharsetInfo* target,
                                        const UTCharsetInfo* source);
    int may_substitute() const override;
    void close() override;
    int convert_chars(void** dst, void* dst_end, const void** src, const void* src_end,
                      int end_of_input) override;
};

// Between UTF-16LE and UTF-16BE, either way.
class UTF16SwapEndianCharsetConverter : public CharsetConverterBase {
public:
    UTF16SwapEndianCharsetConverter(UTLocale* locale, const UTCharsetInfo* target,
                                    const UTCharsetInfo* source);
    void reset() override;
    int convert(PivotBuffer* pivot, char** dst, char* dst_end, const char** src,
                const char* src_end, int end_of_input) override;
    int may_substitute() const override;

    int held;  // 1 when the first byte of a unit is held
    uint8_t held_byte;
    uint32_t pending_count;
    uint8_t pending[4];
};

// UTF-8 helpers under the converters' rules.
size_t ut_utf8_length(uint32_t code_point);
// Writes the leading bytes of code_point's sequence that fit in size and
// answers the sequence's full length (0 above U+10FFFF, nothing written).
size_t ut_utf8_encode(char* out, size_t size, uint32_t code_point);
// Decodes one character from in; answers the bytes used (length for an
// incomplete sequence, with code point 0; 1 with U+FFFD for an invalid one).
size_t ut_utf8_decode(const UTCharsetInfo* utf8_row, const char* in, size_t length,
                      uint32_t* code_point);

#endif
