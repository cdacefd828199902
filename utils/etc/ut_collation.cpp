// The collation holder, the shared parts of every implementation, and
// character operations by the class table.
#include "utils/etc/ut_collation.h"

#include <cstring>
#include <new>

#include "utils/locale/ut_locale.h"

// ---- implementation base ----

UTCollationImplementationBase::UTCollationImplementationBase(UTLocale* locale_used,
                                                             const UTCollationInfo* row,
                                                             const UTCharsetInfo* texts_charset,
                                                             const uint8_t* classes,
                                                             const CollationTailoring& tailoring)
    : charset(texts_charset),
      info(row),
      locale(locale_used),
      multibyte(texts_charset->max_bytes > 1),
      case_option(tailoring.case_option),
      accent_option(tailoring.accent_option),
      punctuation_option(tailoring.punctuation_option),
      sort_type(tailoring.sort_type) {
    // The length comes from the member array, so `classes` must point to at least 256 bytes. The
    // copy means char_length never reads the caller's table again.
    std::memcpy(class_table, classes, sizeof class_table);
}

// Defined here and virtual, so that UTCollation::destroy_impl can end either implementation
// through a base pointer.
UTCollationImplementationBase::~UTCollationImplementationBase() = default;

// Walks forward from start, because a trail byte cannot be told from a lead byte when stepping
// backwards; the cost grows with the distance. start must be the beginning of a character. With
// characters of 2, 1 and 2 bytes and position at offset 3, p visits 0 and 2, and 2 is returned. A
// position inside a character gives the start of that character.
const char* UTCollationImplementationBase::prev_char(const char* start, const char* position) const {
    const char* last = start;
    for (const char* p = start; p < position; p += char_length(static_cast<uint8_t>(*p))) last = p;
    return last;
}

// With mode 1, key 41 42 00, size 10 and bound_length 8, the final zero is dropped and 41 42 FF FF
// 00 is written, which returns 5. With size 4 the same call writes 41 42 FF FF without a
// terminator and returns 4. Any mode other than 1 is a plain copy, cut to fit and terminated.
size_t UTCollationImplementationBase::copy_key_bytes(int mode, uint8_t* destination, size_t size,
                                                     const uint8_t* key, size_t key_length,
                                                     size_t bound_length) {
    if (key_length != 0 && key[key_length - 1] == 0) --key_length;
    if (size == 0) return 0;
    if (mode == 1) {
        // There is no room for the pair of 0xFF bytes, so a single one stands as the bound.
        if (size == 1) {
            destination[0] = 0xFF;
            return 1;
        }
        size_t n = bound_length < key_length ? bound_length : key_length;
        // size is at least 2 here, so the subtraction cannot wrap. The key gives way to the two
        // 0xFF bytes, which are always written.
        if (n > size - 2) n = size - 2;
        if (n != 0) std::memcpy(destination, key, n);
        destination[n++] = 0xFF;
        destination[n++] = 0xFF;
        if (n < size) destination[n++] = 0;
        return n;
    }
    // One byte is kept for the terminator: a 5-byte key with size 4 copies 3 bytes, adds the zero
    // and returns 4.
    size_t n = key_length < size - 1 ? key_length : size - 1;
    if (n != 0) std::memcpy(destination, key, n);
    destination[n] = 0;
    return n + 1;
}

// ---- holder ----

namespace {

// build_c dereferences the result at once, so the label "C" must always be found.
const UTCollationInfo* c_row() { return UTLocale::find_collation_by_label("C"); }

}  // namespace

static_assert(sizeof(LegacyCollation) <= UTCollation::STORAGE_SIZE &&
                  sizeof(ICUCollation) <= UTCollation::STORAGE_SIZE,
              "the holder's storage takes every implementation");
static_assert(alignof(LegacyCollation) <= UTCollation::STORAGE_ALIGN &&
                  alignof(ICUCollation) <= UTCollation::STORAGE_ALIGN,
              "the holder's storage is aligned for every implementation");

// The arguments are checked before the old implementation is destroyed, so a refused call leaves
// storage as it was. release_old must be 0 when storage holds no live object, since destroy_impl
// makes virtual calls on it.
int UTCollation::create(UTCollation* storage, int release_old, UTLocale* locale,
                        const UTCollationInfo* row, const UTCharsetInfo* charset,
                        const uint8_t* tables, const CollationTailoring& tailoring) {
    if (row == nullptr || charset == nullptr) return 0;
    if (row->type != 'L') {
        if (release_old) storage->destroy_impl();
        // Filled in by the constructor. The object exists whatever this says, unlike the legacy
        // path, where 0 means that nothing was built.
        int result = 0;
        new (storage->storage_) ICUCollation(locale, row, charset, tailoring, &result);
        return result;
    }
    // Compared by address, so the charset must be the very object the row points to.
    if (charset != row->charset) return 0;
    if (tables == nullptr && row->custom) tables = row->custom_table();
    if (tables == nullptr) tables = charset->legacy_table;
    if (tables == nullptr) return 0;
    if (release_old) storage->destroy_impl();
    new (storage->storage_) LegacyCollation(locale, row, charset, tables, tailoring);
    return 1;
}

// storage_ holds nothing yet, so both builders call create with release_old 0.
UTCollation::UTCollation(UTLocale* locale) {
    CollationTailoring tailoring;
    if (locale == nullptr) build_c(nullptr, tailoring);
    else build_default(locale, locale->plain_charset, tailoring);
}

UTCollation::~UTCollation() { destroy_impl(); }

// Afterwards storage_ holds no object, and impl() must not be used until create has built a new
// one. release() comes first because it needs the live object.
void UTCollation::destroy_impl() {
    impl()->release();
    impl()->~UTCollationImplementationBase();
}

// Builds "C" into storage that holds nothing.
void UTCollation::build_c(UTLocale* locale, const CollationTailoring& tailoring) {
    const UTCollationInfo* row = c_row();
    create(this, 0, locale, row, row->charset, nullptr, tailoring);
}

// Builds the default collation into storage that holds nothing; "C" when
// the default row cannot be built.
void UTCollation::build_default(UTLocale* locale, const UTCharsetInfo* charset_without_row,
                                const CollationTailoring& tailoring) {
    const UTCollationInfo* row = UTLocale::default_collation();
    // charset_without_row matters only when the default row names no character set.
    const UTCharsetInfo* charset = row->charset != nullptr ? row->charset : charset_without_row;
    if (!create(this, 0, locale, row, charset, nullptr, tailoring)) build_c(locale, tailoring);
}

void UTCollation::reset_to_c_tailored(const CollationTailoring& tailoring) {
    // The locale is kept only inside the implementation, so it must be read before destroy_impl.
    UTLocale* locale = impl()->locale;
    destroy_impl();
    build_c(locale, tailoring);
}

void UTCollation::reset_to_c(int32_t case_option) {
    CollationTailoring tailoring(case_option);
    reset_to_c_tailored(tailoring);
}

void UTCollation::reset_to_c_case_accent(int32_t case_option, int32_t accent_option) {
    CollationTailoring tailoring(case_option, accent_option, UT_PUNCT_PRIMARY);
    reset_to_c_tailored(tailoring);
}

void UTCollation::reset_to_default_tailored(const CollationTailoring& tailoring) {
    UTLocale* locale = impl()->locale;
    destroy_impl();
    // The constructor falls back on the locale's plain character set; here the environment
    // supplies it, so the stored locale may be null.
    build_default(locale, UTLocale::charset_from_environment(1), tailoring);
}

void UTCollation::reset_to_default(int32_t case_option) {
    CollationTailoring tailoring(case_option);
    reset_to_default_tailored(tailoring);
}

void UTCollation::reset_to_default_case_accent(int32_t case_option, int32_t accent_option) {
    CollationTailoring tailoring(case_option, accent_option, UT_PUNCT_PRIMARY);
    reset_to_default_tailored(tailoring);
}

// ---- character operations ----

size_t collation_char_count(const UTCollation* collation, const char* text, size_t length) {
    const UTCollationImplementationBase* impl = collation->impl();
    size_t count = 0;
    // The last step may pass the end: 3 bytes holding two 2-byte lead bytes give i = 0, 2, 4 and a
    // count of 2.
    for (size_t i = 0; i < length; i += impl->char_length(static_cast<uint8_t>(text[i]))) ++count;
    return count;
}

size_t collation_copy_char(const UTCollation* collation, char* destination, size_t size,
                           const char* text, const char* end) {
    if (text >= end) return 0;
    size_t n = collation->impl()->char_length(static_cast<uint8_t>(*text));
    // The check above makes end - text positive, so the cast keeps its value. A character cut here
    // or by size is copied in part.
    if (n > static_cast<size_t>(end - text)) n = static_cast<size_t>(end - text);
    if (n > size) n = size;
    std::memcpy(destination, text, n);
    return n;
}

uint8_t case_folding_cursor::to_lower() {
    // The converted text may be longer than the 4-byte buffer, so it is made in scratch first and
    // replace takes only its first character.
    char scratch[8];
    return replace(collation->to_lower_char(scratch, sizeof scratch, buffer, length), scratch);
}

uint8_t case_folding_cursor::to_upper() {
    char scratch[8];
    return replace(collation->to_upper_char(scratch, sizeof scratch, buffer, length), scratch);
}

// Copies one whole character of the converted form back into the buffer.
uint8_t case_folding_cursor::replace(size_t written, const char* scratch) {
    // A character has at most 1 + 3 bytes, so a whole one fits the 4-byte buffer. Nothing written
    // gives length 0.
    length = static_cast<uint8_t>(collation_copy_char(collation, buffer, 4, scratch, scratch + written));
    flag1 = 0;
    flag2 = 0;
    return length;
}
