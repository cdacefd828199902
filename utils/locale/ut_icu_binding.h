/*
 * Declares a table of ICU function pointers and the class that fills it at run time.
 * UT_ICU_ENTRY_POINTS is the single list from which the class's members and the constructor's
 * lookups are expanded, and each fail_ declaration also supplies its member's type through
 * decltype. Once constructed, a binding has no null function pointer, so callers call through the
 * members without testing them and look at the status or result instead. The handle and missing
 * fields tell three outcomes apart: no library, a library lacking a symbol, and a complete one. A
 * new entry point needs a declared and defined fall-back, a table row and a higher count.
 */
#ifndef UT_ICU_BINDING_H
#define UT_ICU_BINDING_H
// The ICU library, found among the installed files and bound at run time.
// Every entry point has a fall-back compiled in that reports failure, so the
// library is optional; ICU's headers give types and constants only and no
// ICU function is ever called directly.
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>

#include <cstddef>
#include <cstdint>

#include "utils/locale/ut_icu_entry_points.h"
#include "utils/etc/ut_export.h"

// The fall-backs, exported under "fail_" + the entry point's name.
UT_EXPORT_C UConverter* fail_ucnv_open(const char* name, UErrorCode* err);
// Like the other fall-backs without a status parameter, it never looks at its arguments, so null
// is accepted and the caller gets no sign of failure.
UT_EXPORT_C void fail_ucnv_resetToUnicode(UConverter* converter);
UT_EXPORT_C void fail_ucnv_resetFromUnicode(UConverter* converter);
UT_EXPORT_C void fail_ucnv_close(UConverter* converter);
// Neither *target nor *source is moved, so a caller that measures progress by them sees nothing
// consumed and nothing produced beside the failure status.
UT_EXPORT_C void fail_ucnv_toUnicode(UConverter* converter, UChar** target,
                                     const UChar* target_limit, const char** source,
                                     const char* source_limit, int32_t* offsets, UBool flush,
                                     UErrorCode* err);
UT_EXPORT_C void fail_ucnv_fromUnicode(UConverter* converter, char** target,
                                       const char* target_limit, const UChar** source,
                                       const UChar* source_limit, int32_t* offsets, UBool flush,
                                       UErrorCode* err);
UT_EXPORT_C void fail_ucnv_setFallback(UConverter* converter, UBool use_fallback);
// The null result and the status agree, so testing either one detects the failure.
UT_EXPORT_C UCollator* fail_ucol_open(const char* locale, UErrorCode* err);
UT_EXPORT_C void fail_ucol_close(UCollator* collator);
UT_EXPORT_C void fail_ucol_setAttribute(UCollator* collator, UColAttribute attribute,
                                        UColAttributeValue value, UErrorCode* err);
UT_EXPORT_C void fail_ucol_setStrength(UCollator* collator, UColAttributeValue strength);
// The result is 0 and key is not written, so the buffer still holds whatever it held before the
// call.
UT_EXPORT_C int32_t fail_ucol_getSortKeyPrefix(const UCollator* collator, const UChar* text,
                                               int32_t length, uint8_t* key, uint32_t key_size,
                                               UBool full_key, UErrorCode* err);
// The table looks this symbol up without the _3_4 suffix that most of the rows carry. The lookup
// takes the string as written, so the suffix has to be right row by row.
UT_EXPORT_C int32_t fail_ucol_getSortKeyPrefixSBCS(const UCollator* collator, const char* text,
                                                   int32_t length, uint8_t* key,
                                                   uint32_t key_size, const UChar* byte_map,
                                                   UBool full_key, UErrorCode* err);
UT_EXPORT_C int32_t fail_ucol_getSortKeyPrefixUTF8(const UCollator* collator, const char* text,
                                                   int32_t length, uint8_t* key,
                                                   uint32_t key_size, UBool full_key,
                                                   UErrorCode* err);
// Answers 0 for letters too, so "not alphabetic" and "no ICU" look the same here; icu_available()
// tells them apart.
UT_EXPORT_C UBool fail_u_isUAlphabetic(UChar32 c);
// For UCHAR_NUMERIC_TYPE the fixed 0 equals U_NT_NONE, so even the digit '1' reads as not numeric.
UT_EXPORT_C int32_t fail_u_getIntPropertyValue(UChar32 c, UProperty which);
UT_EXPORT_C UBool fail_u_isWhitespace(UChar32 c);
// The iterator is not filled in. One that was uninitialised before the call still is, and its
// function pointers must not be used.
UT_EXPORT_C void fail_uiter_setUTF8(UCharIterator* iter, const char* text, int32_t length);
// The answer is the same with the arguments swapped: (a, b) and (b, a) both give "less". That is
// no consistent order, so a sort must not rely on it.
UT_EXPORT_C UCollationResult fail_ucol_strcoll(const UCollator* collator, const UChar* left,
                                               int32_t left_length, const UChar* right,
                                               int32_t right_length);
// The result type is int32_t rather than UCollationResult, so UCOL_LESS arrives as -1.
UT_EXPORT_C int32_t fail_ucol_strcoll_sbcs(const UCollator* collator, const UChar* byte_map,
                                           const char* left, uint32_t left_length,
                                           const char* right, uint32_t right_length);
// UCOL_LESS is also a valid comparison result, so err has to be checked before the answer is used.
UT_EXPORT_C int32_t fail_ucol_strcollIter(const UCollator* collator, UCharIterator* left,
                                          UCharIterator* right, UErrorCode* err);
// Neither callback is called: no input is drawn, no output is emitted, and the result is 0.
UT_EXPORT_C int32_t fail_Qva_strToUpper(IntlOutputFunction output, void* output_context,
                                        IntlInputFunction input, void* input_context,
                                        const char* locale, UErrorCode* err);
UT_EXPORT_C int32_t fail_Qva_strToLower(IntlOutputFunction output, void* output_context,
                                        IntlInputFunction input, void* input_context,
                                        const char* locale, UErrorCode* err);
// dest is left alone, without even a terminating zero, so it must not be read as a string after a
// failure.
UT_EXPORT_C int32_t fail_u_strToLower(UChar* dest, int32_t capacity, const UChar* src,
                                      int32_t length, const char* locale, UErrorCode* err);
UT_EXPORT_C int32_t fail_u_strToUpper(UChar* dest, int32_t capacity, const UChar* src,
                                      int32_t length, const char* locale, UErrorCode* err);
// name is not written or terminated; the 0 returned comes with a failure status.
UT_EXPORT_C int32_t fail_uloc_canonicalize(const char* locale, char* name, int32_t capacity,
                                           UErrorCode* err);
UT_EXPORT_C int32_t fail_QvaGetICUDataset();
// The two callback setters differ from the other fall-backs that take err: they leave it
// unchanged. They do not write old_action or old_context either, so the caller must initialise
// both before the call.
UT_EXPORT_C void fail_ucnv_setFromUCallBack(UConverter* converter,
                                            UConverterFromUCallback action, const void* context,
                                            UConverterFromUCallback* old_action,
                                            const void** old_context, UErrorCode* err);
UT_EXPORT_C void fail_ucnv_setToUCallBack(UConverter* converter, UConverterToUCallback action,
                                          const void* context, UConverterToUCallback* old_action,
                                          const void** old_context, UErrorCode* err);
UT_EXPORT_C UBool fail_u_isUWhiteSpace(UChar32 c);
// second is never written, so a caller that reads it must have set it beforehand.
UT_EXPORT_C UCollator* fail_Qva_ucol_open(const char* name, UErrorCode* err, UErrorCode* second);
// fill is never called and iter stays as it was, as with fail_uiter_setUTF8.
UT_EXPORT_C void fail_uiter_setFragmentedSBCS(UCharIterator* iter, const uint8_t* first,
                                              uint32_t first_length, uint32_t total_length,
                                              IntlFillFunction fill, void* context,
                                              const UChar* byte_map);
UT_EXPORT_C void fail_uiter_setFragmentedUTF8Simple(UCharIterator* iter, const uint8_t* first,
                                                    uint32_t first_length, uint32_t total_length,
                                                    IntlFillFunction fill, void* context);

// The entry points in table order: the binding's member stem and the symbol
// looked up. Member <stem>_fn has the type of fall-back fail_<stem>.
#define UT_ICU_ENTRY_POINTS(X)                                        \
    X(ucnv_open, "ucnv_open_3_4")                                     \
    X(ucnv_resetToUnicode, "ucnv_resetToUnicode_3_4")                 \
    X(ucnv_resetFromUnicode, "ucnv_resetFromUnicode_3_4")             \
    X(ucnv_close, "ucnv_close_3_4")                                   \
    X(ucnv_toUnicode, "ucnv_toUnicode_3_4")                           \
    X(ucnv_fromUnicode, "ucnv_fromUnicode_3_4")                       \
    X(ucnv_setFallback, "ucnv_setFallback_3_4")                       \
    X(ucol_open, "ucol_open_3_4")                                     \
    X(ucol_close, "ucol_close_3_4")                                   \
    X(ucol_setAttribute, "ucol_setAttribute_3_4")                     \
    X(ucol_setStrength, "ucol_setStrength_3_4")                       \
    X(ucol_getSortKeyPrefix, "ucol_getSortKeyPrefix")                 \
    X(ucol_getSortKeyPrefixSBCS, "ucol_getSortKeyPrefixSBCS")         \
    X(ucol_getSortKeyPrefixUTF8, "ucol_getSortKeyPrefixUTF8")         \
    X(u_isUAlphabetic, "u_isUAlphabetic_3_4")                         \
    X(u_getIntPropertyValue, "u_getIntPropertyValue_3_4")             \
    X(u_isWhitespace, "u_isWhitespace_3_4")                           \
    X(uiter_setUTF8, "uiter_setUTF8_3_4")                             \
    X(ucol_strcoll, "ucol_strcoll_3_4")                               \
    X(ucol_strcoll_sbcs, "ucol_strcoll_sbcs")                         \
    X(ucol_strcollIter, "ucol_strcollIter_3_4")                       \
    X(Qva_strToUpper, "Qva_strToUpper")                               \
    X(Qva_strToLower, "Qva_strToLower")                               \
    X(u_strToLower, "u_strToLower_3_4")                               \
    X(u_strToUpper, "u_strToUpper_3_4")                               \
    X(uloc_canonicalize, "uloc_canonicalize_3_4")                     \
    X(QvaGetICUDataset, "QvaGetICUDataset")                           \
    X(ucnv_setFromUCallBack, "ucnv_setFromUCallBack_3_4")             \
    X(ucnv_setToUCallBack, "ucnv_setToUCallBack_3_4")                 \
    X(u_isUWhiteSpace, "u_isUWhiteSpace_3_4")                         \
    X(Qva_ucol_open, "Qva_ucol_open")                                 \
    X(uiter_setFragmentedSBCS, "uiter_setFragmentedSBCS")             \
    X(uiter_setFragmentedUTF8Simple, "uiter_setFragmentedUTF8Simple")

// Kept by hand to match the rows of UT_ICU_ENTRY_POINTS. The test's expected "count=33" has to
// change along with it.
constexpr size_t UT_ICU_ENTRY_POINT_COUNT = 33;
// Room for 4096 characters and the terminating zero. The constructor's search buffer and path
// share this size, so a name that fits the first also fits the second.
constexpr size_t UT_ICU_PATH_SIZE = 4097;

// Owns one load of the library for as long as it lives. The ICU converters keep a plain pointer to
// their binding and call ucnv_close_fn when destroyed, so they must be gone before the binding is.
class ICUBinding {
public:
    // Finds and loads the ICU library (the threaded variant in threaded
    // processes) and resolves every entry point.
    ICUBinding();
    // Unloads the library.
    ~ICUBinding();
    // A copy would hold the same handle, and both destructors would then close it.
    ICUBinding(const ICUBinding&) = delete;
    ICUBinding& operator=(const ICUBinding&) = delete;

// The row X(ucnv_open, ...) becomes the member ucnv_open_fn with the type
// decltype(&fail_ucnv_open). Changing a fall-back's signature therefore changes the member and all
// calls through it.
#define UT_ICU_MEMBER(stem, symbol) decltype(&fail_##stem) stem##_fn;
    UT_ICU_ENTRY_POINTS(UT_ICU_MEMBER)
#undef UT_ICU_MEMBER

    int missing;  // 1 when the library lacks at least one entry point
    // When this is null, all the function pointers are fall-backs and missing is 0.
    void* handle;  // null when no library was loaded
    char path[UT_ICU_PATH_SIZE];  // the library loaded; empty when none

    // The library's file name for this process.
    static const char* library_name();

private:
    // The symbol from the library, else the fall-back.
    void* resolve(const char* name, void* fallback);
};

#endif
