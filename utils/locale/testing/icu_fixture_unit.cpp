// Second compilation unit of the ICU fixture, with a static locale of its own.
#include "utils/locale/testing/icu_fixture.h"

namespace {

UTLocale unit_locale;

}  // namespace

UTLocale* icu_fixture_unit_locale() { return &unit_locale; }
