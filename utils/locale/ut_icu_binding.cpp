// The ICU binding and the fall-backs that stand in for a missing library or
// entry point.
#include "utils/locale/ut_icu_binding.h"

#include "utils/etc/ut_bounded.h"
#include "utils/locale/ut_locale.h"
#include "utils/ut_dll.h"
#include "utils/ut_install_search.h"
#include "utils/ut_process.h"

namespace {

constexpr int SHARED_LIBRARY_KIND = 2;

// Every fall-back that reports through err comes here. The status is overwritten whatever it held
// before, and a null err is allowed.
void report_missing(UErrorCode* err) {
    if (err != nullptr) *err = U_MISSING_RESOURCE_ERROR;
}

}  // namespace

UConverter* fail_ucnv_open(const char*, UErrorCode* err) {
    report_missing(err);
    return nullptr;
}

void fail_ucnv_resetToUnicode(UConverter*) {}

void fail_ucnv_resetFromUnicode(UConverter*) {}

void fail_ucnv_close(UConverter*) {}

// The source and target pointers stay where they were. In the converters, answer_for turns this
// status into UT_CONV_ICU_FAILURE through its default case.
void fail_ucnv_toUnicode(UConverter*, UChar**, const UChar*, const char**, const char*, int32_t*,
                         UBool, UErrorCode* err) {
    report_missing(err);
}

void fail_ucnv_fromUnicode(UConverter*, char**, const char*, const UChar**, const UChar*,
                           int32_t*, UBool, UErrorCode* err) {
    report_missing(err);
}

void fail_ucnv_setFallback(UConverter*, UBool) {}

UCollator* fail_ucol_open(const char*, UErrorCode* err) {
    report_missing(err);
    return nullptr;
}

void fail_ucol_close(UCollator*) {}

void fail_ucol_setAttribute(UCollator*, UColAttribute, UColAttributeValue, UErrorCode* err) {
    report_missing(err);
}

void fail_ucol_setStrength(UCollator*, UColAttributeValue) {}

int32_t fail_ucol_getSortKeyPrefix(const UCollator*, const UChar*, int32_t, uint8_t*, uint32_t,
                                   UBool, UErrorCode* err) {
    report_missing(err);
    return 0;
}

int32_t fail_ucol_getSortKeyPrefixSBCS(const UCollator*, const char*, int32_t, uint8_t*, uint32_t,
                                       const UChar*, UBool, UErrorCode* err) {
    report_missing(err);
    return 0;
}

int32_t fail_ucol_getSortKeyPrefixUTF8(const UCollator*, const char*, int32_t, uint8_t*, uint32_t,
                                       UBool, UErrorCode* err) {
    report_missing(err);
    return 0;
}

UBool fail_u_isUAlphabetic(UChar32) { return 0; }

int32_t fail_u_getIntPropertyValue(UChar32, UProperty) { return 0; }

UBool fail_u_isWhitespace(UChar32) { return 0; }

void fail_uiter_setUTF8(UCharIterator*, const char*, int32_t) {}

// There is no status parameter to report through, so the result is UCOL_LESS even for two equal
// texts.
UCollationResult fail_ucol_strcoll(const UCollator*, const UChar*, int32_t, const UChar*,
                                   int32_t) {
    return UCOL_LESS;
}

int32_t fail_ucol_strcoll_sbcs(const UCollator*, const UChar*, const char*, uint32_t, const char*,
                               uint32_t) {
    return UCOL_LESS;
}

int32_t fail_ucol_strcollIter(const UCollator*, UCharIterator*, UCharIterator*, UErrorCode* err) {
    report_missing(err);
    return UCOL_LESS;
}

int32_t fail_Qva_strToUpper(IntlOutputFunction, void*, IntlInputFunction, void*, const char*,
                            UErrorCode* err) {
    report_missing(err);
    return 0;
}

int32_t fail_Qva_strToLower(IntlOutputFunction, void*, IntlInputFunction, void*, const char*,
                            UErrorCode* err) {
    report_missing(err);
    return 0;
}

int32_t fail_u_strToLower(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode* err) {
    report_missing(err);
    return 0;
}

int32_t fail_u_strToUpper(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode* err) {
    report_missing(err);
    return 0;
}

int32_t fail_uloc_canonicalize(const char*, char*, int32_t, UErrorCode* err) {
    report_missing(err);
    return 0;
}

// This 0 is what makes icu_available() false when no library was loaded: missing stays 0 in that
// case, and 0 > 1 fails.
int32_t fail_QvaGetICUDataset() { return 0; }

void fail_ucnv_setFromUCallBack(UConverter*, UConverterFromUCallback, const void*,
                                UConverterFromUCallback*, const void**, UErrorCode*) {}

void fail_ucnv_setToUCallBack(UConverter*, UConverterToUCallback, const void*,
                              UConverterToUCallback*, const void**, UErrorCode*) {}

UBool fail_u_isUWhiteSpace(UChar32) { return 0; }

// Of the two status pointers only the first is written.
UCollator* fail_Qva_ucol_open(const char*, UErrorCode* err, UErrorCode*) {
    report_missing(err);
    return nullptr;
}

void fail_uiter_setFragmentedSBCS(UCharIterator*, const uint8_t*, uint32_t, uint32_t,
                                  IntlFillFunction, void*, const UChar*) {}

void fail_uiter_setFragmentedUTF8Simple(UCharIterator*, const uint8_t*, uint32_t, uint32_t,
                                        IntlFillFunction, void*) {}

const char* ICUBinding::library_name() {
    return ut_is_threaded_process() ? "libintlcore_r.so" : "libintlcore.so";
}

// handle, missing and path get their empty values first, because resolve() reads handle and may
// set missing. The function pointers hold nothing usable until the table is expanded at the end of
// the body.
ICUBinding::ICUBinding() : missing(0), handle(nullptr), path() {
    char found[UT_ICU_PATH_SIZE];
    if (ut_find_installed_file(SHARED_LIBRARY_KIND, library_name(), found, sizeof found,
                               defaultQualifyCB, 0) > 0 &&
        found[0] != '\0') {
        handle = ut_dlopen(found);
        // The path is recorded after a successful load, so a file that was found but could not be
        // loaded leaves path empty.
        if (handle != nullptr) ut_strcpy_bounded(path, sizeof path, found, nullptr, nullptr);
    }
// For the row ucnv_open this sets ucnv_open_fn to the symbol ucnv_open_3_4, or to fail_ucnv_open.
// The cast takes its type from the member, so a library function whose signature differs from its
// fall-back would go unnoticed.
#define UT_ICU_RESOLVE(stem, symbol) \
    stem##_fn = reinterpret_cast<decltype(stem##_fn)>(resolve(symbol, reinterpret_cast<void*>(&fail_##stem)));
    UT_ICU_ENTRY_POINTS(UT_ICU_RESOLVE)
#undef UT_ICU_RESOLVE
}

// Unloading leaves the resolved pointers dangling, so whatever calls through this binding must be
// finished by then.
ICUBinding::~ICUBinding() {
    if (handle != nullptr) ut_dlclose(handle);
}

void* ICUBinding::resolve(const char* name, void* fallback) {
    // Without a library this returns before missing is touched, so missing means "loaded but
    // incomplete", not "absent".
    if (handle == nullptr) return fallback;
    void* symbol = ut_dlsym(handle, name);
    if (symbol != nullptr) return symbol;
    missing = 1;
    return fallback;
}

// One unresolved entry point is enough to answer 0. The dataset call comes last, so it is reached
// only with a binding in which nothing is missing.
int UTLocale::icu_available() const {
    return icu != nullptr && !icu->missing && icu->QvaGetICUDataset_fn() > 1;
}

// Answers 0 for a locale without a binding and also when no library was loaded, so 0 does not mean
// that ICU can be used.
int UTLocale::icu_symbols_missing() const { return icu != nullptr ? icu->missing : 0; }
