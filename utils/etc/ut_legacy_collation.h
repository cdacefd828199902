/*
 * Orders, hashes, classifies and case-converts text through byte-indexed tables that the
 * constructor picks and the const methods then only read. Stream comparison, multibyte comparison
 * and key building pass their bytes through element(), which tells lead from trail bytes by a
 * counter the caller holds, so no call leaves state in the object. Case conversion of whole texts
 * follows the same trail counts from the class table. Plain sort keys hold the elements that
 * comparison uses, in the same order.
 */
#ifndef UT_LEGACY_COLLATION_H
#define UT_LEGACY_COLLATION_H
// Table-driven collation: one weight per lead byte, trail bytes compared as
// they are. The 1280-byte tables hold, at these offsets, the case-sensitive
// weights, the case-insensitive weights, the lower-case and upper-case forms
// of each byte, and the class table.
#include "utils/etc/ut_collation_base.h"

// Five tables of 256 bytes each, back to back: the last starts at 1024 and ends at 1280. The
// constructor reads at these offsets, so they must match the order of the table data.
enum : size_t {
    UT_LEGACY_WEIGHTS_CASE = 0,
    UT_LEGACY_WEIGHTS_NOCASE = 256,
    UT_LEGACY_LOWER = 512,
    UT_LEGACY_UPPER = 768,
    UT_LEGACY_CLASSES = 1024,
};

class LegacyCollation : public UTCollationImplementationBase {
public:
    // tables: 1280 bytes; case option 'n' picks the case-insensitive weights.
    LegacyCollation(UTLocale* locale, const UTCollationInfo* info, const UTCharsetInfo* charset,
                    const uint8_t* tables, const CollationTailoring& tailoring);
    ~LegacyCollation() override;

    void release() override;
    int is_alpha(const char* text, size_t length) const override;
    int is_digit(const char* text, size_t length) const override;
    int is_alnum(const char* text, size_t length) const override;
    int is_space(const char* text, size_t length) const override;
    int compare(const char* a, const char* b) const override;
    int compare_streams(UTBufferedIStream* a, UTBufferedIStream* b) const override;
    // The lengths are not used: both streams are read to their ends.
    int compare_streams_n(UTBufferedIStream* a, size_t length_a, UTBufferedIStream* b,
                          size_t length_b) const override;
    int compare_len(const char* a, size_t length_a, const char* b, size_t length_b) const override;
    int compare_n(const char* a, const char* b, size_t n) const override;
    size_t to_lower_char(char* destination, size_t size, const char* text, size_t length) const override;
    size_t to_upper_char(char* destination, size_t size, const char* text, size_t length) const override;
    size_t to_lower(char* destination, size_t size, const char* text, size_t length) const override;
    size_t to_upper(char* destination, size_t size, const char* text, size_t length) const override;
    size_t to_lower_stream(UTOStream* out, UTIStream* in) const override;
    size_t to_upper_stream(UTOStream* out, UTIStream* in) const override;
    // next_a and next_b are set on every path, also when a side is empty, and do not pass the end
    // pointers of a valid range.
    int compare_char(const char* a, const char* end_a, const char** next_a, const char* b,
                     const char* end_b, const char** next_b) const override;
    int match_prefix(const char* a, const char* end_a, const char* b, const char* end_b,
                     const char** position) const override;
    int weights_ignore_case() const override;
    double sort_value(const char* text, size_t length, int ignored, int n) const override;
    int sort_value_to_key(double value, char* destination, int ignored, int ignored_too,
                          int n) const override;
    uint32_t hash(const char* text, size_t length) const override;
    size_t key_size_bound(size_t n) const override;
    size_t sort_key(uint8_t* destination, size_t size, const char* text, size_t length) const override;
    size_t sort_key_stream(uint8_t* destination, size_t size, UTIStream* in) const override;
    size_t sort_key_prefix_stream(uint8_t* destination, size_t size, UTIStream* in,
                                  int64_t limit) const override;
    size_t sort_key_stream_compat(uint8_t* destination, size_t size, UTIStream* in) const override;
    size_t sort_key_prefix_stream_compat(uint8_t* destination, size_t size, UTIStream* in,
                                         int64_t limit) const override;
    size_t copy_key(int mode, uint8_t* destination, size_t size, const uint8_t* key,
                    size_t key_length) const override;
    int used_fallback() const override;

    // The object's own copies, with 256 entries so that any byte value is a valid index.
    uint8_t upper[256];
    uint8_t lower[256];
    // One of the two weight tables. Smaller weights sort first, and lead bytes of equal weight
    // count as equal.
    uint8_t weights[256];
    // 1 when every byte weighs the same as its lower and upper forms, else 0. It is worked out
    // once, so it stays right only while the tables are left unchanged.
    int32_t weights_ignore_case_flag;

private:
    // Key element of byte b: the weight of a lead byte, a trail byte as it is.
    // pending counts the trail bytes still due.
    unsigned element(uint8_t b, unsigned* pending) const {
        // For the SJIS2 pair 83 61, the first byte returns its weight and sets the counter to 1;
        // the second returns 0x61 as it is and brings it back to 0. A caller starts at 0 and keeps
        // the counter across chunks.
        if (*pending != 0) {
            --*pending;
            return b;
        }
        *pending = class_table[b] & UT_CLASS_TRAIL_MASK;
        return weights[b];
    }
    int compare_bytes(const uint8_t* a, size_t length_a, const uint8_t* b, size_t length_b) const;
    size_t convert_case(const uint8_t* map, char* destination, size_t size, const char* text,
                        size_t length) const;
    size_t convert_case_char(const uint8_t* map, char* destination, size_t size, const char* text,
                             size_t length) const;
    size_t convert_case_stream(const uint8_t* map, UTOStream* out, UTIStream* in) const;
    size_t build_key(uint8_t* destination, size_t size, UTIStream* in, int64_t limit, bool compat) const;
    void check_tables();
};

#endif
