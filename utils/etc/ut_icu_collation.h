#ifndef UT_ICU_COLLATION_H
#define UT_ICU_COLLATION_H
// Collation on an ICU collator, reached through the locale's ICU binding.
// Single-byte texts reach ICU through the character set's map to UTF-16,
// all others as UTF-8. ICU sees at most the first 1024 bytes of a text;
// longer texts are ordered beyond that by their raw bytes.
//
// Without a collator (no ICU library, or an open that gave no handle) the
// collation still works: comparisons compare raw bytes, keys are byte-safe
// copies of the texts, classifications answer 0 and case conversion
// produces nothing.
#include <cstddef>
#include <cstdint>

#include "utils/etc/ut_collation_base.h"
#include "utils/etc/ut_export.h"
#include "utils/locale/ut_icu_binding.h"

class ICUCollation;

constexpr uint32_t UT_ICU_PREFIX_BYTES = 1024;  // the most of a text ICU sees
constexpr uint32_t UT_ICU_OWN_BUFFER = 1025;    // a fragmented string's own buffer
constexpr uint32_t UT_ICU_MIN_REFILL = 32;      // bytes read at least per refill
constexpr uint32_t UT_ICU_FIRST_READ = 8;       // bytes read before the first fragment
constexpr uint32_t UT_ICU_HASH_KEY = 128;       // key bytes behind hash
constexpr uint32_t UT_ICU_SORT_VALUE_KEY = 8;   // key bytes behind sort_value

// Callbacks of ICU's streamed case mapping: read from an input stream and
// write to an output stream (each the context argument).
UT_EXPORT_C uint32_t stream_input_function(uint8_t* destination, uint32_t length, void* stream);
UT_EXPORT_C uint32_t stream_output_function(const uint8_t* source, uint32_t length, void* stream);

// Raw bytes of a text from its start: a head held in memory, then the rest
// of a stream (remaining bytes, or -1 for all).
struct ICURawText {
    const uint8_t* head;
    uint32_t head_length;
    UTBufferedIStream* stream;
    int64_t remaining;

    // Delivers up to n bytes, fewer only at the end of the text.
    uint32_t read(uint8_t* destination, uint32_t n);
};

// The text source of one fragmented ICU iterator over a buffered stream.
// Fill answers always describe the text from its first byte, and the
// length they report never shrinks: the usable prefix is settled before a
// byte that the cut could remove is handed out.
class ICUFragmentedString {
public:
    typedef const uint8_t* (*FillOperation)(ICUFragmentedString* string, uint32_t wanted,
                                            uint32_t* held);

    // limit: the text's length, or -1 for the whole stream.
    ICUFragmentedString(const ICUCollation* owner, UTBufferedIStream* stream, int64_t limit);
    ICUFragmentedString(const ICUFragmentedString&) = delete;
    ICUFragmentedString& operator=(const ICUFragmentedString&) = delete;

    // Sets the iterator up over this string; the iterator lives in iterator_record.
    UCharIterator* iterator();

    // The iterator's fill callback: calls the current fill operation.
    UT_EXPORT static const uint8_t* fill(void* string, uint32_t wanted, uint32_t* held);
    // Hands out the stream's buffer; once more is asked than it holds, moves
    // the bytes into the own buffer and goes on with unbuffered_fill.
    UT_EXPORT static const uint8_t* buffered_fill(ICUFragmentedString* string, uint32_t wanted,
                                                  uint32_t* held);
    // Reads on into the own buffer, at least 32 bytes at a time.
    UT_EXPORT static const uint8_t* unbuffered_fill(ICUFragmentedString* string,
                                                    uint32_t wanted, uint32_t* held);

    // 1 when the text has more than 1024 bytes (reads on to find out).
    int longer_than_prefix();
    // The whole text from its first byte, for the raw comparison.
    ICURawText raw_text();

    const uint8_t* data;  // the text's first `held` bytes
    const ICUCollation* owner;
    uint32_t usable;  // bytes handed to ICU
    uint32_t held;
    int64_t limit;
    int32_t ended;  // usable is final
    FillOperation fill_operation;
    uint32_t fragments;  // fill answers given
    UTBufferedIStream* stream;
    uint8_t own[UT_ICU_OWN_BUFFER];
    IntlFragmentedIterator iterator_record;

private:
    // Holds the text's first target bytes in the own buffer (fewer when the
    // text ends first).
    void hold(uint32_t target);
    void move_window_to_own();
    // Fixes usable once the prefix is known, else keeps it to what no cut
    // can remove.
    void settle_usable();

    uint32_t consumed_;  // bytes taken out of the stream
    int32_t text_done_;  // the text ends within held
};

class ICUCollation : public UTCollationImplementationBase {
public:
    // Opens the collator for the tailoring's ICU locale text and applies
    // the tailoring; *result is 0 when options had to be adjusted.
    ICUCollation(UTLocale* locale, const UTCollationInfo* info, const UTCharsetInfo* charset,
                 const CollationTailoring& tailoring, int* result);
    ~ICUCollation() override;

    void release() override;
    int is_alpha(const char* text, size_t length) const override;
    int is_digit(const char* text, size_t length) const override;
    int is_alnum(const char* text, size_t length) const override;
    int is_space(const char* text, size_t length) const override;
    int compare(const char* a, const char* b) const override;
    int compare_streams(UTBufferedIStream* a, UTBufferedIStream* b) const override;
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

    // Bytes of a text of length bytes that ICU sees.
    size_t usable_prefix(const uint8_t* text, size_t length) const;
    // Bytes of a longer text that no cut of the prefix can remove.
    uint32_t uncut_length() const { return multibyte ? UT_ICU_PREFIX_BYTES - 3 : UT_ICU_PREFIX_BYTES; }

    ICUBinding* binding;
    UCollator* collator;  // null when none is held
    const UChar* single_byte_map;  // 256 units; null for multibyte character sets
    int32_t fallback;  // opened with fall-back or default data

private:
    int apply_tailoring();
    int decode_first(const char* text, size_t length, UChar32* c) const;
    // Key of the usable prefix; *cut when the key did not fit. Texts over
    // 1024 bytes get the byte 1 and the byte-safe copy after an uncut key.
    size_t prefix_key(uint8_t* destination, size_t size, const uint8_t* text, size_t length,
                      int full_key, int* cut) const;
    // Key of at most limit bytes of a stream (-1: all), terminated when
    // room is left.
    size_t key_of_stream(uint8_t* destination, size_t size, UTIStream* in, int64_t limit) const;
    size_t key_in(uint8_t* destination, size_t size, const char* text, size_t length,
                  int full_key) const;
    int compare_iterators(UTBufferedIStream* a, int64_t limit_a, UTBufferedIStream* b,
                          int64_t limit_b) const;
    int tie_break(ICUFragmentedString* a, ICUFragmentedString* b) const;
    int compare_sbcs_in_memory(UTBufferedIStream* a, size_t length_a, UTBufferedIStream* b,
                               size_t length_b) const;
    size_t convert_case_stream(UTOStream* out, UTIStream* in, int upper) const;
    size_t convert_case(char* destination, size_t size, const char* text, size_t length,
                        int upper) const;
    size_t convert_case_char(char* destination, size_t size, const char* text, size_t length,
                             int upper) const;
};

#endif
