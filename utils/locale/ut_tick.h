#ifndef UT_TICK_H
#define UT_TICK_H

// Process timer, time of day and the millisecond clock.

#include "utils/etc/ut_export.h"
#include "utils/locale/ut_datetime.h"

#include <stdint.h>
#include <time.h>

class a_tick {
public:
    virtual int32_t ticks_per_second() const = 0;

    uint64_t microseconds() const;
    uint64_t milliseconds() const;
    uint64_t seconds() const;
    uint64_t minutes() const;
    uint64_t hours() const;
    // The local calendar time of a time-of-day reading; 0 ticks give the zero timestamp.
    void local_timestamp(a_timestamp *timestamp) const;

    uint64_t ticks = 0;

protected:
    a_tick() = default;
    a_tick(const a_tick &) = default;
    a_tick &operator=(const a_tick &) = default;
    ~a_tick() = default;
};

// The process timer, widened to 64 bits; it never jumps with the wall clock.
class a_timer_tick : public a_tick {
public:
    UT_EXPORT static int32_t TicksPerSecond;

    int32_t ticks_per_second() const override;
    void set_now();

    int32_t offset = 0; // microseconds from timer time to the time of day
};

// Microseconds since the epoch.
class a_tod_tick : public a_tick {
public:
    UT_EXPORT static int32_t TicksPerSecond;

    a_tod_tick() = default;
    explicit a_tod_tick(const a_timer_tick &timer);

    int32_t ticks_per_second() const override;
    void set_now();
};

// Accumulates wall-clock spans in nanoseconds.
class a_stopwatch {
public:
    void start();
    // Nanoseconds since start, also added to the total; start stays.
    uint64_t stop();
    // Total plus the nanoseconds since start; changes nothing.
    uint64_t total_ns() const;
    double total_seconds() const;
    double accumulated_seconds() const;
    void reset();

private:
    int64_t since_start_ns() const;

    uint64_t total_ = 0;
    int32_t start_seconds_ = 0;
    int32_t start_microseconds_ = 0;
};

// Samples the clock origins; runs once during static initialisation. Answers 1.
int ut_tick_clocks_init();

// Seconds east of UTC now.
int ut_local_utc_offset();

// which 0: local time now, 1: UTC now; anything else leaves tm unchanged.
void ut_current_tm(struct tm *tm, int which);

// The 64-bit millisecond clock, also stored in *value when given.
uint64_t ut_ms_clock_now(uint64_t *value);
uint64_t ut_ms_clock_value();
int64_t ut_ms_clock_diff(uint64_t a, uint64_t b);
int64_t ut_ms_clock_elapsed_us(uint64_t a, uint64_t b);
void ut_ms_clock_to_timestamp(uint64_t value, a_timestamp *timestamp);
void ut_ms_clock_to_datetime(uint64_t value, a_datetime *datetime);

#endif
