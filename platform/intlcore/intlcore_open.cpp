// The data-set query, the collator open with a second status, and the
// release of ICU's caches at unload.
#include <string.h>
#include <strings.h>
#include <unicode/ucnv.h>
#include <unicode/uclean.h>
#include <unicode/ucol.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>

#include "utils/locale/ut_icu_entry_points.h"
#include "utils/locale/ut_icu_table_names.h"

namespace {

constexpr int32_t NAME_SIZE = 96;

int32_t probe_dataset() {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* root = ucol_open("", &status);
    ucol_close(root);
    if (U_FAILURE(status)) return 0;
    status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(intl_table_name("ibm-943_P15A-2003"), &status);
    ucnv_close(converter);
    return U_SUCCESS(status) ? 2 : 1;
}

bool is_fallback_warning(UErrorCode status) {
    return status == U_USING_FALLBACK_WARNING || status == U_USING_DEFAULT_WARNING;
}

// True when the collator's valid locale has the language asked for.
bool valid_locale_has_language(const UCollator* collator, const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    const char* valid = ucol_getLocaleByType(collator, ULOC_VALID_LOCALE, &status);
    if (U_FAILURE(status) || valid == nullptr) return false;
    char wanted[NAME_SIZE], found[NAME_SIZE];
    uloc_getLanguage(name, wanted, sizeof wanted, &status);
    uloc_getLanguage(valid, found, sizeof found, &status);
    if (status != U_ZERO_ERROR) return false;
    return wanted[0] != '\0' && strcasecmp(wanted, found) == 0;
}

// True when name asks for a collation type its locale does not offer.
bool collation_type_missing(const char* name) {
    char type[NAME_SIZE];
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uloc_getKeywordValue(name, "collation", type, sizeof type, &status);
    if (status == U_ZERO_ERROR && length == 0) return false;
    if (status != U_ZERO_ERROR) return true;
    UEnumeration* values = ucol_getKeywordValuesForLocale("collation", name, false, &status);
    bool offered = false;
    const char* value;
    while (!offered && U_SUCCESS(status) &&
           (value = uenum_next(values, nullptr, &status)) != nullptr)
        offered = strcasecmp(value, type) == 0;
    uenum_close(values);
    return !offered;
}

// ICU keeps its caches for the life of the process. This library is what
// brings ICU into the process, so it releases them when it is unloaded.
__attribute__((destructor)) void release_icu_caches() { u_cleanup(); }

}  // namespace

extern "C" INTLCORE_EXPORT int32_t QvaGetICUDataset(void) {
    static const int32_t dataset = probe_dataset();
    return dataset;
}

extern "C" INTLCORE_EXPORT UCollator* Qva_ucol_open(const char* name, UErrorCode* err,
                                                    UErrorCode* second) {
    if (err == nullptr || U_FAILURE(*err)) return nullptr;
    if (name == nullptr || second == nullptr) {
        *err = U_ILLEGAL_ARGUMENT_ERROR;
        return nullptr;
    }
    *second = U_ZERO_ERROR;
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(name, &status);
    if (U_FAILURE(status)) {
        *err = status;
        return collator;
    }
    if (is_fallback_warning(status) && valid_locale_has_language(collator, name))
        status = U_ZERO_ERROR;
    if (collation_type_missing(name)) *second = U_USING_DEFAULT_WARNING;
    *err = status;
    return collator;
}
