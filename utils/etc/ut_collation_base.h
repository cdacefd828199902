#ifndef UT_COLLATION_BASE_H
#define UT_COLLATION_BASE_H
// The interface of a collation implementation. Texts are byte ranges in the
// collation's character set; a character is a lead byte and as many trail
// bytes as the class table gives.
#include <cstddef>
#include <cstdint>

#include "utils/etc/ut_collation_tailoring.h"

struct UTCharsetInfo;
struct UTCollationInfo;
class UTLocale;
class UTIStream;
class UTOStream;
class UTBufferedIStream;

// Bits of a class-table entry.
enum : uint8_t {
    UT_CLASS_TRAIL_MASK = 0x03,  // trail bytes after this lead byte
    UT_CLASS_LETTER = 0x20,
    UT_CLASS_DIGIT = 0x40,
    UT_CLASS_SPACE = 0x80,
};

class UTCollationImplementationBase {
public:
    UTCollationImplementationBase(UTLocale* locale, const UTCollationInfo* info,
                                  const UTCharsetInfo* charset, const uint8_t* class_table,
                                  const CollationTailoring& tailoring);
    virtual ~UTCollationImplementationBase();
    UTCollationImplementationBase(const UTCollationImplementationBase&) = delete;
    UTCollationImplementationBase& operator=(const UTCollationImplementationBase&) = delete;

    // Frees what the implementation holds, before its storage is reused.
    virtual void release() = 0;

    // Classification of the first character; 0 for length 0.
    virtual int is_alpha(const char* text, size_t length) const = 0;
    virtual int is_digit(const char* text, size_t length) const = 0;
    virtual int is_alnum(const char* text, size_t length) const = 0;
    virtual int is_space(const char* text, size_t length) const = 0;

    // Start of the character before position; start itself at the start.
    virtual const char* prev_char(const char* start, const char* position) const;

    // Comparisons: below 0, 0 or above 0.
    virtual int compare(const char* a, const char* b) const = 0;
    virtual int compare_streams(UTBufferedIStream* a, UTBufferedIStream* b) const = 0;
    virtual int compare_streams_n(UTBufferedIStream* a, size_t length_a, UTBufferedIStream* b,
                                  size_t length_b) const = 0;
    virtual int compare_len(const char* a, size_t length_a, const char* b, size_t length_b) const = 0;
    // At most n bytes of each; a terminator ends a text earlier.
    virtual int compare_n(const char* a, const char* b, size_t n) const = 0;

    // Case conversion; each returns the bytes written (terminator not counted).
    virtual size_t to_lower_char(char* destination, size_t size, const char* text, size_t length) const = 0;
    virtual size_t to_upper_char(char* destination, size_t size, const char* text, size_t length) const = 0;
    virtual size_t to_lower(char* destination, size_t size, const char* text, size_t length) const = 0;
    virtual size_t to_upper(char* destination, size_t size, const char* text, size_t length) const = 0;
    virtual size_t to_lower_stream(UTOStream* out, UTIStream* in) const = 0;
    virtual size_t to_upper_stream(UTOStream* out, UTIStream* in) const = 0;

    // Compares the first character of each text; both next positions written.
    virtual int compare_char(const char* a, const char* end_a, const char** next_a, const char* b,
                             const char* end_b, const char** next_b) const = 0;
    // 1 when all of a matches the start of b; *position is where the match
    // ended, or where the mismatch began.
    virtual int match_prefix(const char* a, const char* end_a, const char* b, const char* end_b,
                             const char** position) const = 0;
    // 1 when comparison never depends on case.
    virtual int weights_ignore_case() const = 0;

    // The first n key bytes read as a base-256 number, and the inverse.
    virtual double sort_value(const char* text, size_t length, int ignored, int n) const = 0;
    virtual int sort_value_to_key(double value, char* destination, int ignored, int ignored_too,
                                  int n) const = 0;
    // Equal for texts that compare equal.
    virtual uint32_t hash(const char* text, size_t length) const = 0;

    // Sort keys; each returns the key length, terminator included when it fits.
    virtual size_t key_size_bound(size_t n) const = 0;
    virtual size_t sort_key(uint8_t* destination, size_t size, const char* text, size_t length) const = 0;
    virtual size_t sort_key_stream(uint8_t* destination, size_t size, UTIStream* in) const = 0;
    // At most limit bytes of the stream; -1 for all.
    virtual size_t sort_key_prefix_stream(uint8_t* destination, size_t size, UTIStream* in,
                                          int64_t limit) const = 0;
    virtual size_t sort_key_stream_compat(uint8_t* destination, size_t size, UTIStream* in) const = 0;
    virtual size_t sort_key_prefix_stream_compat(uint8_t* destination, size_t size, UTIStream* in,
                                                 int64_t limit) const = 0;
    // Copies a key; mode 1 makes it the upper bound of a prefix range.
    // Returns the bytes written.
    virtual size_t copy_key(int mode, uint8_t* destination, size_t size, const uint8_t* key,
                            size_t key_length) const = 0;
    // 1 when the collation was opened with other data than asked for.
    virtual int used_fallback() const = 0;

    // Bytes of the character that begins with byte b.
    size_t char_length(uint8_t b) const { return 1u + (class_table[b] & UT_CLASS_TRAIL_MASK); }

    // The copy behind copy_key: the key's final terminator is dropped; mode 1
    // keeps at most its first bound_length bytes and appends 0xFF 0xFF.
    static size_t copy_key_bytes(int mode, uint8_t* destination, size_t size, const uint8_t* key,
                                 size_t key_length, size_t bound_length);

    const UTCharsetInfo* charset;
    const UTCollationInfo* info;
    UTLocale* locale;  // may be null for the "C" collation
    int32_t multibyte;
    uint8_t class_table[256];
    int32_t case_option;
    int32_t accent_option;
    int32_t punctuation_option;
    int32_t sort_type;
};

#endif
