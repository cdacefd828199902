// Calls clock() from a shared library, the way loaded code sees it.
#include "utils/etc/ut_export.h"

#include <ctime>

UT_EXPORT_C clock_t ut_test_clock_probe()
{
    return clock();
}
