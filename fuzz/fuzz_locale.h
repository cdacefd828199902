// The locale of the fuzz targets, made once: its ICU binding finds the build
// tree's library (VX_BUILD_DIR).
#ifndef VX_FUZZ_LOCALE_H
#define VX_FUZZ_LOCALE_H

#include <cstdlib>

#include "utils/locale/ut_locale.h"

inline UTLocale* fuzz_icu_locale()
{
    static UTLocale* locale = [] {
        setenv("ZQDIR", VX_BUILD_DIR, 1);
        UTLocale* made = new UTLocale;
        unsetenv("ZQDIR");
        return made;
    }();
    return locale;
}

#endif
