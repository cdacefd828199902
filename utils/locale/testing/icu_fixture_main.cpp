// Reports the ICU binding of two static locales built in two units: for
// each, the library loaded, the locale's answers, the entry points left at
// their fall-backs and the status of a converter open.
#include <cstdio>

#include "utils/locale/testing/icu_fixture.h"
#include "utils/locale/ut_icu_binding.h"

namespace {

UTLocale main_locale;

void report(const char* which, const UTLocale& locale) {
    const ICUBinding& b = *locale.icu;
    int fallbacks = 0;
    std::printf("%s library=%s available=%d missing=%d fallbacks=", which,
                b.path[0] != '\0' ? b.path : "none", locale.icu_available(),
                locale.icu_symbols_missing());
#define ICU_FIXTURE_CHECK(stem, symbol)                      \
    if (b.stem##_fn == &fail_##stem) {                       \
        std::printf("%s%s", fallbacks == 0 ? "" : ",", symbol); \
        ++fallbacks;                                         \
    }
    UT_ICU_ENTRY_POINTS(ICU_FIXTURE_CHECK)
#undef ICU_FIXTURE_CHECK
    UErrorCode err = U_ZERO_ERROR;
    UConverter* converter = b.ucnv_open_fn("ISO-8859-1", &err);
    b.ucnv_close_fn(converter);
    std::printf("%s count=%d ucnv=%d\n", fallbacks == 0 ? "none" : "", fallbacks, int(err));
}

}  // namespace

int main() {
    report("main", main_locale);
    report("unit", *icu_fixture_unit_locale());
    return 0;
}
