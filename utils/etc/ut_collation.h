#ifndef UT_COLLATION_H
#define UT_COLLATION_H
// UTCollation holds one collation implementation in place, so that it can be
// used by value (static objects, members). The implementation sits at offset
// 0: the holder's first word is its virtual-table pointer.
#include <cstddef>
#include <cstdint>

#include "utils/etc/ut_collation_base.h"
#include "utils/etc/ut_icu_collation.h"
#include "utils/etc/ut_legacy_collation.h"

class UTCollation {
public:
    // Room and alignment for the largest implementation.
    static constexpr size_t STORAGE_SIZE =
        sizeof(LegacyCollation) > sizeof(ICUCollation) ? sizeof(LegacyCollation) : sizeof(ICUCollation);
    static constexpr size_t STORAGE_ALIGN =
        alignof(LegacyCollation) > alignof(ICUCollation) ? alignof(LegacyCollation) : alignof(ICUCollation);

    // With a locale: the default collation of the environment's character set
    // and language, on the row's character set (or the locale's plain one
    // when the row names none). Without: "C" on US-ASCII.
    explicit UTCollation(UTLocale* locale);
    ~UTCollation();
    UTCollation(const UTCollation&) = delete;
    UTCollation& operator=(const UTCollation&) = delete;

    // Builds the collation of row on charset into storage; 1 when built.
    // A legacy row needs its own character set (else 0, nothing changed);
    // its tables are the given ones, else the custom row's, else the
    // character set's. Other rows are built as ICU collations on charset;
    // those answer 0 when the tailoring's options had to be adjusted, and
    // are usable all the same. release_old releases what storage held first.
    static int create(UTCollation* storage, int release_old, UTLocale* locale,
                      const UTCollationInfo* row, const UTCharsetInfo* charset,
                      const uint8_t* tables, const CollationTailoring& tailoring);

    // Rebuild as "C" or as the default collation. The one-argument forms
    // respect accents exactly when they respect case; punctuation primary.
    void reset_to_c_tailored(const CollationTailoring& tailoring);
    void reset_to_c(int32_t case_option);
    void reset_to_c_case_accent(int32_t case_option, int32_t accent_option);
    void reset_to_default_tailored(const CollationTailoring& tailoring);
    void reset_to_default(int32_t case_option);
    void reset_to_default_case_accent(int32_t case_option, int32_t accent_option);

    UTCollationImplementationBase* impl() {
        return reinterpret_cast<UTCollationImplementationBase*>(storage_);
    }
    const UTCollationImplementationBase* impl() const {
        return reinterpret_cast<const UTCollationImplementationBase*>(storage_);
    }

    // Forwarding members; see UTCollationImplementationBase.
    int is_alpha(const char* t, size_t n) const { return impl()->is_alpha(t, n); }
    int is_digit(const char* t, size_t n) const { return impl()->is_digit(t, n); }
    int is_alnum(const char* t, size_t n) const { return impl()->is_alnum(t, n); }
    int is_space(const char* t, size_t n) const { return impl()->is_space(t, n); }
    const char* prev_char(const char* start, const char* position) const {
        return impl()->prev_char(start, position);
    }
    int compare(const char* a, const char* b) const { return impl()->compare(a, b); }
    int compare_streams(UTBufferedIStream* a, UTBufferedIStream* b) const {
        return impl()->compare_streams(a, b);
    }
    int compare_streams_n(UTBufferedIStream* a, size_t na, UTBufferedIStream* b, size_t nb) const {
        return impl()->compare_streams_n(a, na, b, nb);
    }
    int compare_len(const char* a, size_t na, const char* b, size_t nb) const {
        return impl()->compare_len(a, na, b, nb);
    }
    int compare_n(const char* a, const char* b, size_t n) const { return impl()->compare_n(a, b, n); }
    size_t to_lower_char(char* d, size_t size, const char* t, size_t n) const {
        return impl()->to_lower_char(d, size, t, n);
    }
    size_t to_upper_char(char* d, size_t size, const char* t, size_t n) const {
        return impl()->to_upper_char(d, size, t, n);
    }
    size_t to_lower(char* d, size_t size, const char* t, size_t n) const {
        return impl()->to_lower(d, size, t, n);
    }
    size_t to_upper(char* d, size_t size, const char* t, size_t n) const {
        return impl()->to_upper(d, size, t, n);
    }
    size_t to_lower_stream(UTOStream* out, UTIStream* in) const { return impl()->to_lower_stream(out, in); }
    size_t to_upper_stream(UTOStream* out, UTIStream* in) const { return impl()->to_upper_stream(out, in); }
    int compare_char(const char* a, const char* ea, const char** na, const char* b, const char* eb,
                     const char** nb) const {
        return impl()->compare_char(a, ea, na, b, eb, nb);
    }
    int match_prefix(const char* a, const char* ea, const char* b, const char* eb,
                     const char** position) const {
        return impl()->match_prefix(a, ea, b, eb, position);
    }
    int weights_ignore_case() const { return impl()->weights_ignore_case(); }
    double sort_value(const char* t, size_t n, int ignored, int bytes) const {
        return impl()->sort_value(t, n, ignored, bytes);
    }
    int sort_value_to_key(double value, char* d, int i1, int i2, int n) const {
        return impl()->sort_value_to_key(value, d, i1, i2, n);
    }
    uint32_t hash(const char* t, size_t n) const { return impl()->hash(t, n); }
    size_t key_size_bound(size_t n) const { return impl()->key_size_bound(n); }
    size_t sort_key(uint8_t* d, size_t size, const char* t, size_t n) const {
        return impl()->sort_key(d, size, t, n);
    }
    size_t sort_key_stream(uint8_t* d, size_t size, UTIStream* in) const {
        return impl()->sort_key_stream(d, size, in);
    }
    size_t sort_key_prefix_stream(uint8_t* d, size_t size, UTIStream* in, int64_t limit) const {
        return impl()->sort_key_prefix_stream(d, size, in, limit);
    }
    size_t sort_key_stream_compat(uint8_t* d, size_t size, UTIStream* in) const {
        return impl()->sort_key_stream_compat(d, size, in);
    }
    size_t sort_key_prefix_stream_compat(uint8_t* d, size_t size, UTIStream* in, int64_t limit) const {
        return impl()->sort_key_prefix_stream_compat(d, size, in, limit);
    }
    size_t copy_key(int mode, uint8_t* d, size_t size, const uint8_t* key, size_t n) const {
        return impl()->copy_key(mode, d, size, key, n);
    }
    int used_fallback() const { return impl()->used_fallback(); }

private:
    void destroy_impl();
    void build_c(UTLocale* locale, const CollationTailoring& tailoring);
    void build_default(UTLocale* locale, const UTCharsetInfo* charset_without_row,
                       const CollationTailoring& tailoring);

    alignas(STORAGE_ALIGN) unsigned char storage_[STORAGE_SIZE];
};

// Characters of text by the class table (a cut last character counts).
size_t collation_char_count(const UTCollation* collation, const char* text, size_t length);
// Copies the character at text (cut at end and to size); the bytes copied,
// 0 at the end of the text.
size_t collation_copy_char(const UTCollation* collation, char* destination, size_t size,
                           const char* text, const char* end);

// One character in a 4-byte buffer, changed in place to its lower-case or
// upper-case form.
struct case_folding_cursor {
    const UTCollation* collation;
    char* buffer;  // 4 bytes
    uint8_t length;
    uint8_t flag1;
    uint8_t flag2;

    // Each stores the new length, clears both flags and returns the length.
    uint8_t to_lower();
    uint8_t to_upper();

private:
    uint8_t replace(size_t written, const char* scratch);
};

#endif
