// The locale of the fuzz targets, made once: its ICU binding finds the build
// tree's library (VX_BUILD_DIR). Without it every ICU path would fall back
// to raw bytes and check nothing, so a missing library stops the run.
#ifndef VX_FUZZ_LOCALE_H
#define VX_FUZZ_LOCALE_H

#include <cstdlib>

#include "fuzz/fuzz_check.h"
#include "utils/locale/ut_locale.h"

inline UTLocale* fuzz_icu_locale()
{
    static UTLocale* locale = [] {
        setenv("ZQDIR", VX_BUILD_DIR, 1);
        UTLocale* made = new UTLocale;
        unsetenv("ZQDIR");
        FUZZ_CHECK(made->icu_available());
        return made;
    }();
    return locale;
}

#endif
