// The ICU entry points under the names of the older ICU the library binds
// to; each forwards to this ICU's function of the same name.
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include "utils/locale/ut_icu_entry_points.h"
#include "utils/locale/ut_icu_table_names.h"

// Gives callers that bind to names ending in _3_4 a way into the ICU this is built against. Each
// wrapper makes one ICU call and keeps no state, so converters, collators and iterators are this
// ICU's own objects, and errors come back through the caller's err. Arguments pass through
// unchanged except for the converter name in ucnv_open_3_4, and ucol_strcollIter_3_4 differs in
// its result type. C linkage keeps the exported names free of C++ mangling, so a caller can find
// them by their exact spelling.
#define INTL_FORWARD extern "C" INTLCORE_EXPORT

INTL_FORWARD UConverter* ucnv_open_3_4(const char* name, UErrorCode* err) {
    // The name goes through intl_table_name before ICU sees it. Null skips that step, because to
    // ucnv_open it means the default converter.
    return ucnv_open(name != nullptr ? intl_table_name(name) : nullptr, err);
}

// Clears only the state for decoding to Unicode; the other direction has its own reset below.
INTL_FORWARD void ucnv_resetToUnicode_3_4(UConverter* converter) {
    ucnv_resetToUnicode(converter);
}

INTL_FORWARD void ucnv_resetFromUnicode_3_4(UConverter* converter) {
    ucnv_resetFromUnicode(converter);
}

// Takes converters that came from ucnv_open_3_4; the handle is dead afterwards.
INTL_FORWARD void ucnv_close_3_4(UConverter* converter) { ucnv_close(converter); }

// ICU moves *target and *source forward as it converts, so both must reach it as the caller's own
// pointers. After an overflow the caller can then go on from where they stand.
INTL_FORWARD void ucnv_toUnicode_3_4(UConverter* converter, UChar** target,
                                     const UChar* target_limit, const char** source,
                                     const char* source_limit, int32_t* offsets, UBool flush,
                                     UErrorCode* err) {
    ucnv_toUnicode(converter, target, target_limit, source, source_limit, offsets, flush, err);
}

// The same contract in the other direction, with units as the source and bytes as the target.
INTL_FORWARD void ucnv_fromUnicode_3_4(UConverter* converter, char** target,
                                       const char* target_limit, const UChar** source,
                                       const UChar* source_limit, int32_t* offsets, UBool flush,
                                       UErrorCode* err) {
    ucnv_fromUnicode(converter, target, target_limit, source, source_limit, offsets, flush, err);
}

INTL_FORWARD void ucnv_setFallback_3_4(UConverter* converter, UBool use_fallback) {
    ucnv_setFallback(converter, use_fallback);
}

INTL_FORWARD UCollator* ucol_open_3_4(const char* locale, UErrorCode* err) {
    return ucol_open(locale, err);
}

// Ends the life of a collator from ucol_open_3_4. Comparisons that use it must be finished.
INTL_FORWARD void ucol_close_3_4(UCollator* collator) { ucol_close(collator); }

// Changes the collator itself, so every later comparison with that handle is affected.
INTL_FORWARD void ucol_setAttribute_3_4(UCollator* collator, UColAttribute attribute,
                                        UColAttributeValue value, UErrorCode* err) {
    ucol_setAttribute(collator, attribute, value, err);
}

INTL_FORWARD void ucol_setStrength_3_4(UCollator* collator, UCollationStrength strength) {
    ucol_setStrength(collator, strength);
}

INTL_FORWARD UBool u_isUAlphabetic_3_4(UChar32 c) { return u_isUAlphabetic(c); }

INTL_FORWARD int32_t u_getIntPropertyValue_3_4(UChar32 c, UProperty which) {
    return u_getIntPropertyValue(c, which);
}

INTL_FORWARD UBool u_isWhitespace_3_4(UChar32 c) { return u_isWhitespace(c); }

// The iterator refers to text without copying it, so the bytes must outlive its use.
INTL_FORWARD void uiter_setUTF8_3_4(UCharIterator* iter, const char* text, int32_t length) {
    uiter_setUTF8(iter, text, length);
}

INTL_FORWARD UCollationResult ucol_strcoll_3_4(const UCollator* collator, const UChar* left,
                                               int32_t left_length, const UChar* right,
                                               int32_t right_length) {
    return ucol_strcoll(collator, left, left_length, right, right_length);
}

// The product's library answers an int32 here, not ICU's enumeration.
INTL_FORWARD int32_t ucol_strcollIter_3_4(const UCollator* collator, UCharIterator* left,
                                          UCharIterator* right, UErrorCode* err) {
    // The enumeration converts to int32_t by itself, giving -1, 0 or 1 for less, equal or greater.
    return ucol_strcollIter(collator, left, right, err);
}

// A result longer than capacity is reported through err while the return value gives the full
// length, so callers can measure first and map afterwards.
INTL_FORWARD int32_t u_strToLower_3_4(UChar* dest, int32_t capacity, const UChar* src,
                                      int32_t length, const char* locale, UErrorCode* err) {
    return u_strToLower(dest, capacity, src, length, locale, err);
}

INTL_FORWARD int32_t u_strToUpper_3_4(UChar* dest, int32_t capacity, const UChar* src,
                                      int32_t length, const char* locale, UErrorCode* err) {
    return u_strToUpper(dest, capacity, src, length, locale, err);
}

INTL_FORWARD int32_t uloc_canonicalize_3_4(const char* locale, char* name, int32_t capacity,
                                           UErrorCode* err) {
    return uloc_canonicalize(locale, name, capacity, err);
}

// old_action and old_context receive the handler being replaced, so that a caller can put it back
// later. context must stay valid while the new handler is installed.
INTL_FORWARD void ucnv_setFromUCallBack_3_4(UConverter* converter, UConverterFromUCallback action,
                                            const void* context,
                                            UConverterFromUCallback* old_action,
                                            const void** old_context, UErrorCode* err) {
    ucnv_setFromUCallBack(converter, action, context, old_action, old_context, err);
}

INTL_FORWARD void ucnv_setToUCallBack_3_4(UConverter* converter, UConverterToUCallback action,
                                          const void* context, UConverterToUCallback* old_action,
                                          const void** old_context, UErrorCode* err) {
    ucnv_setToUCallBack(converter, action, context, old_action, old_context, err);
}

INTL_FORWARD UBool u_isUWhiteSpace_3_4(UChar32 c) { return u_isUWhiteSpace(c); }
