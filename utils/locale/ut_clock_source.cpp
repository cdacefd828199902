/*
 * Clock readings go through one replaceable table of three function pointers, which starts out as
 * the real system calls. Installing a table copies it into the shared current_source and then
 * restarts the tick clocks, so the copy has to come first; restoring is an install of the real
 * table. Calendar breakdowns bypass the table and call the C library directly.
 */
#include "utils/locale/ut_clock_source.h"

#include "utils/ut_syscall.h"

namespace {

int real_gettimeofday(struct timeval *now, void *)
{
    return gettimeofday(now, nullptr);
}

constexpr ut_clock_source real_source = {&times, &real_gettimeofday, &ut_tick_ms};

ut_clock_source current_source = real_source;

} // namespace

const ut_clock_source &ut_clock_source_current()
{
    return current_source;
}

void ut_clock_source_install(const ut_clock_source &source)
{
    current_source = source;
    ut_tick_clocks_restart();
}

void ut_clock_source_restore()
{
    ut_clock_source_install(real_source);
}

int64_t ut_clock_times()
{
    return static_cast<int64_t>(current_source.times(nullptr));
}

struct timeval ut_clock_tod()
{
    struct timeval now = {0, 0};
    current_source.gettimeofday(&now, nullptr);
    return now;
}

uint64_t ut_clock_tod_us()
{
    const struct timeval now = ut_clock_tod();
    // The seconds are widened before the multiplication, so a 32-bit time_t cannot overflow; 2 s
    // and 5 us give 2000005.
    return static_cast<uint64_t>(static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec);
}

uint64_t ut_clock_tick_ms()
{
    return current_source.tick_ms();
}

void ut_clock_local_tm(time_t when, struct tm *result)
{
    *result = tm{};
#if UT_THREADED
    localtime_r(&when, result);
#else
    if (const struct tm *broken = localtime(&when))
        *result = *broken;
#endif
}

void ut_clock_utc_tm(time_t when, struct tm *result)
{
    *result = tm{};
#if UT_THREADED
    gmtime_r(&when, result);
#else
    if (const struct tm *broken = gmtime(&when))
        *result = *broken;
#endif
}
