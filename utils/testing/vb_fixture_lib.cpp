// A shared library built like a product, for the version-block tests.
#include "utils/etc/ut_export.h"

UT_EXPORT_C int vb_fixture_answer() { return 42; }
