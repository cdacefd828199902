/*
 * Provides sleeping and two millisecond counters, one on the wall clock and one on the monotonic
 * clock. The wall-clock tick also feeds the replacement clock(), so both share the origin fixed by
 * the first call.
 */
#include "utils/ut_syscall.h"

#include "utils/etc/ut_export.h"

#include <cerrno>
#include <ctime>
#include <sys/time.h>

namespace {

bool shorter(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

int64_t microseconds(const timeval& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec;
}

int64_t tick_origin_us()
{
    timeval now;
    gettimeofday(&now, nullptr);
    return microseconds(now) - static_cast<int64_t>(3600) * 1000000;
}

}  // namespace

void ut_sleep_ms(unsigned ms)
{
    timespec want = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec left;
    while (nanosleep(&want, &left) != 0) {
        // Only an interruption that left less time than was asked for repeats the sleep, so each
        // round shrinks and the loop ends.
        if (errno != EINTR || !shorter(left, want))
            return;
        want = left;
    }
}

uint64_t ut_tick_ms()
{
    // Set once, an hour before the first call, so the first result is about 3600000.
    static const int64_t origin = tick_origin_us();
    timeval now;
    gettimeofday(&now, nullptr);
    int64_t elapsed = microseconds(now) - origin;
    // The wall clock can be set back past the origin; 0 is returned instead of a huge unsigned
    // number.
    return elapsed < 0 ? 0 : static_cast<uint64_t>(elapsed / 1000);
}

uint64_t ut_monotonic_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// Replaces the C library's clock: the tick in microseconds, cut to the width
// of clock_t (on i386 it wraps about every 71.6 minutes).
UT_EXPORT_C clock_t clock() noexcept
{
    return static_cast<clock_t>(static_cast<unsigned long>(ut_tick_ms() * 1000));
}
