#ifndef UT_SBCS_CONVERTERS_H
#define UT_SBCS_CONVERTERS_H
// Converters of single-byte character sets through the locale's cached
// maps: into UTF-16, and into another single-byte character set.
#include <cstdint>

#include "utils/locale/ut_charset_converter.h"

// A single-byte source into UTF-16 (width-2 target) through the source's
// 256-entry UTF-16 map. Units are written in the target's byte order; an
// odd output byte left over holds the second byte of a unit for the next
// call.
class SBCSToUTF16MapCharsetConverter : public CharsetConverterBase {
public:
    SBCSToUTF16MapCharsetConverter(UTLocale* locale, const UTCharsetInfo* target,
                                   const UTCharsetInfo* source);
    void reset() override;
    // A closed converter answers UT_CONV_ICU_FAILURE and consumes nothing.
    int convert(PivotBuffer* pivot, char** dst, char* dst_end, const char** src,
                const char* src_end, int end_of_input) override;
    int may_substitute() const override;
    void close() override;

    const uint16_t* map;  // owned by the locale
    uint32_t reserved;
    int pending;  // 1 when the second byte of a unit waits
    uint8_t pending_byte;

private:
    bool big_endian_;
    bool ascii_kept_;  // the map gives every ASCII byte its own value
};

// One single-byte character set into another through the pair's cached
// 256-byte map.
class BytemapCharsetConverter : public CharsetConverterBase {
public:
    BytemapCharsetConverter(UTLocale* locale, const UTCharsetInfo* target,
                            const UTCharsetInfo* source);
    void reset() override;
    // A closed converter answers UT_CONV_ICU_FAILURE and consumes nothing.
    int convert(PivotBuffer* pivot, char** dst, char* dst_end, const char** src,
                const char* src_end, int end_of_input) override;
    int may_substitute() const override;
    void close() override;

    const uint8_t* map;  // owned by the locale's cache
};

#endif
