#ifndef UT_CLOCK_SOURCE_H
#define UT_CLOCK_SOURCE_H

// Internal: where the tick and calendar code reads the system clocks, and how it
// breaks a time down. Tests install their own source; programs never do.

#include <stdint.h>
#include <sys/time.h>
#include <sys/times.h>
#include <time.h>

struct ut_clock_source {
    clock_t (*times)(struct tms *buffer);
    int (*gettimeofday)(struct timeval *now, void *zone);
    uint64_t (*tick_ms)();
};

// The source in use; by default the real calls.
const ut_clock_source &ut_clock_source_current();

// Switches to `source` and restarts every process-wide clock from it, as at
// start-up (the millisecond clock forgets its first call).
void ut_clock_source_install(const ut_clock_source &source);

// Goes back to the real calls, restarting the clocks the same way.
void ut_clock_source_restore();

// Readings through the current source.
int64_t ut_clock_times();      // times(NULL), sign-extended
uint64_t ut_clock_tod_us();    // time of day in microseconds
struct timeval ut_clock_tod(); // time of day
uint64_t ut_clock_tick_ms();

// Breakdowns of a calendar time; the threaded build uses the reentrant calls.
void ut_clock_local_tm(time_t when, struct tm *result);
void ut_clock_utc_tm(time_t when, struct tm *result);

// Restarts the clock state kept by the tick code (defined there).
void ut_tick_clocks_restart();

#endif
