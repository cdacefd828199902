#ifndef ICU_FIXTURE_H
#define ICU_FIXTURE_H
#include "utils/locale/ut_locale.h"

// The static locale of the fixture's second unit.
UTLocale* icu_fixture_unit_locale();

#endif
