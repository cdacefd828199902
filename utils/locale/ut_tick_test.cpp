/*
 * Checks the tick, clock and current-time functions against readings the tests set by hand.
 * start_at loads the static readings of fake_clock, installs its functions as the clock source and
 * notes the timer rate; a test then moves the readings and compares the results. A fixture test
 * must call start_at before it reads a clock or calls advance. Where the result depends on the
 * time zone, a scoped_zone holds TZ for the length of the test or table row.
 */
#include "utils/locale/ut_tick.h"

#include "utils/locale/ut_clock_source.h"
#include "utils/locale/ut_time_test_util.h"

#include <gtest/gtest.h>

namespace {

// A clock that moves only when the test says so.
struct fake_clock {
    // Counted in process timer ticks, whereas tod_us is microseconds since the epoch and tick_ms
    // is milliseconds.
    static int64_t process_ticks;
    static int64_t tod_us;
    static uint64_t tick_ms;

    static clock_t times(struct tms *) { return static_cast<clock_t>(process_ticks); }
    static int gettimeofday(struct timeval *now, void *)
    {
        now->tv_sec = static_cast<time_t>(tod_us / 1000000);
        now->tv_usec = static_cast<suseconds_t>(tod_us % 1000000);
        return 0;
    }
    static uint64_t ms() { return tick_ms; }
};

int64_t fake_clock::process_ticks;
int64_t fake_clock::tod_us;
uint64_t fake_clock::tick_ms;

constexpr int64_t kSecond = 1000000;

class TickTest : public ::testing::Test {
protected:
    // Restarts the clocks on the fake, at the given process timer and time of day.
    void start_at(int64_t process_ticks, int64_t tod_us, uint64_t tick_ms = 3600000)
    {
        fake_clock::process_ticks = process_ticks;
        fake_clock::tod_us = tod_us;
        fake_clock::tick_ms = tick_ms;
        ut_clock_source_install({&fake_clock::times, &fake_clock::gettimeofday, &fake_clock::ms});
        rate = a_timer_tick::TicksPerSecond;
    }
    void advance(int64_t seconds, int64_t drift_us = 0)
    {
        // Needs start_at first: rate is 0 until then and the timer would stand still. Only the
        // time of day receives drift_us, which makes the two clocks disagree by a known amount.
        fake_clock::process_ticks += seconds * rate;
        fake_clock::tod_us += seconds * kSecond + drift_us;
    }
    // Runs after a failed expectation too, so the fake does not carry over into the next test.
    void TearDown() override { ut_clock_source_restore(); }

    int64_t rate = 0;
};

// Noon UTC in winter and in summer: Berlin reads 13:00 on this day and 14:00 on the July one.
const int64_t kJan2025 = static_cast<int64_t>(utc_seconds(2025, 1, 15, 12, 0, 0)) * kSecond;
const int64_t kJul2025 = static_cast<int64_t>(utc_seconds(2025, 7, 15, 12, 0, 0)) * kSecond;

TEST_F(TickTest, StartUpTakesTheSystemRate)
{
    start_at(1000, kJan2025);
    // The fake replaces the timer's readings but not its rate, so the tests count in multiples of
    // rate instead of fixed tick numbers.
    EXPECT_EQ(rate, sysconf(_SC_CLK_TCK));
    EXPECT_EQ(a_tod_tick::TicksPerSecond, 1000000);
    EXPECT_EQ(ut_tick_clocks_init(), 1);
}

TEST_F(TickTest, TimerFollowsTheProcessClockAndResynchronisesEveryFiveSeconds)
{
    start_at(5000, kJan2025);
    a_timer_tick first;
    first.set_now();
    advance(2, 300000); // the wall clock runs ahead
    a_timer_tick second;
    second.set_now();
    EXPECT_EQ(second.ticks - first.ticks, static_cast<uint64_t>(2 * rate));
    EXPECT_EQ(second.offset, 0) << "no resynchronisation within 5 seconds";

    advance(4, 200000); // 6 seconds since start-up
    a_timer_tick third;
    third.set_now();
    // Both drifts together, 300000 + 200000: the time of day has moved 6.5 seconds and the timer
    // 6.
    EXPECT_EQ(third.offset, 500000);
    EXPECT_EQ(a_tod_tick(third).ticks, static_cast<uint64_t>(fake_clock::tod_us));

    advance(2, 100000);
    a_timer_tick fourth;
    fourth.set_now();
    EXPECT_EQ(fourth.offset, 500000) << "2 seconds after the last resynchronisation";
    // The time of day is now 600000 ahead of the timer but the offset still says 500000, so the
    // conversion falls 100000 short.
    EXPECT_EQ(a_tod_tick(fourth).ticks, static_cast<uint64_t>(fake_clock::tod_us - 100000));
}

TEST_F(TickTest, TimerWidensThe31BitCounter)
{
    start_at(0x7FFFFFF0, kJan2025);
    a_timer_tick before;
    before.set_now();
    fake_clock::process_ticks = 0x80000005; // low 31 bits fall from 0x7FFFFFF0 to 5
    a_timer_tick after;
    after.set_now();
    // 16 ticks lead from 0x7FFFFFF0 to 2^31, and 5 more follow.
    EXPECT_EQ(after.ticks - before.ticks, 21u);

    fake_clock::process_ticks = 0x80000004; // a small step back is not a wrap
    a_timer_tick back;
    back.set_now();
    EXPECT_EQ(back.ticks, after.ticks - 1);
}

TEST_F(TickTest, NegativeProcessClockCountsOn)
{
    // A 32-bit clock_t past 2^31 reads negative; the count still moves forward.
    start_at(-5, kJan2025);
    a_timer_tick before;
    before.set_now();
    fake_clock::process_ticks = 5;
    a_timer_tick after;
    after.set_now();
    EXPECT_EQ(after.ticks - before.ticks, 10u);
    // Plain sign extension of -5 would set the top bit and give a huge count.
    EXPECT_LT(after.ticks, 1ull << 63);
    fake_clock::process_ticks += 6 * rate;
    fake_clock::tod_us += 6 * kSecond;
    a_timer_tick later;
    later.set_now();
    // The jump from -5 to 5 added 10 ticks with no time of day to match, so the offset is
    // negative: at 100 ticks a second, 6000000 - 610 * 10000 = -100000.
    EXPECT_EQ(later.offset, 6 * kSecond - (10 + 6 * rate) * kSecond / rate);
    EXPECT_EQ(a_tod_tick(later).ticks, static_cast<uint64_t>(fake_clock::tod_us));
}

struct fixed_rate_tick : a_tick {
    // ticks belongs to the base class, so it is assigned in the body and not in the initialiser
    // list.
    explicit fixed_rate_tick(int32_t rate, uint64_t value) : rate(rate) { ticks = value; }
    int32_t ticks_per_second() const override { return rate; }
    int32_t rate;
};

TEST(Tick, UnitsAtSeveralRates)
{
    const struct {
        int32_t rate;
        uint64_t ticks, microseconds, milliseconds, seconds;
    } rows[] = {
        {100, 12345, 123450000, 123450, 123},
        {1000, 7261001, 7261001000, 7261001, 7261},
        {1000000, 7261001234, 7261001234, 7261001, 7261},
    };
    // Units are cut, not rounded: 12345 ticks at 100 a second are 123.45 seconds, giving 123
    // seconds and 2 minutes. 7261 seconds give 121 minutes and 2 hours.
    for (const auto &row : rows) {
        const fixed_rate_tick t(row.rate, row.ticks);
        EXPECT_EQ(t.microseconds(), row.microseconds) << row.rate;
        EXPECT_EQ(t.milliseconds(), row.milliseconds) << row.rate;
        EXPECT_EQ(t.seconds(), row.seconds) << row.rate;
        EXPECT_EQ(t.minutes(), row.seconds / 60) << row.rate;
        EXPECT_EQ(t.hours(), row.seconds / 3600) << row.rate;
    }
}

TEST_F(TickTest, TimeOfDayAndItsLocalTimestamp)
{
    scoped_zone zone("Europe/Berlin");
    start_at(1000, kJul2025 + 250000);
    a_tod_tick now;
    now.set_now();
    EXPECT_EQ(now.ticks, static_cast<uint64_t>(kJul2025 + 250000));
    a_timestamp stamp;
    now.local_timestamp(&stamp);
    EXPECT_EQ(stamp_text(stamp), "2025-07-15 14:00:00.250000");

    a_tod_tick none;
    // A tick that was never set gives a zero stamp with no zone shift. stamp still holds the July
    // value here, so the zeros show that it was written.
    none.local_timestamp(&stamp);
    EXPECT_EQ(stamp.minutes, 0u);
    EXPECT_EQ(stamp.microseconds, 0u);
}

TEST_F(TickTest, MillisecondClock)
{
    scoped_zone zone("UTC");
    start_at(1000, kJan2025 + 250000, 3600000);
    uint64_t first = 0;
    EXPECT_EQ(ut_ms_clock_now(&first), 3600000u);
    EXPECT_EQ(first, 3600000u);

    fake_clock::tod_us += 60 * kSecond; // the first call fixed the calendar time
    a_timestamp stamp;
    // 0.25 + 1.5 seconds after noon; the minute added above must not show.
    ut_ms_clock_to_timestamp(first + 1500, &stamp);
    EXPECT_EQ(stamp_text(stamp), "2025-01-15 12:00:01.750000");
    a_datetime when;
    ut_ms_clock_to_datetime(first - 250, &when);
    EXPECT_EQ(when.hour, 12);
    EXPECT_EQ(when.second, 0);
    EXPECT_EQ(when.microsecond, 0u);
    // Counter value 0 means no time. Taken as an ordinary reading it would lie an hour before
    // first, at 11:00:00.25.
    ut_ms_clock_to_timestamp(0, &stamp);
    EXPECT_EQ(stamp.minutes, 0u);
    EXPECT_EQ(stamp.microseconds, 0u);

    // The counter passes 2^31 and the clock follows it.
    fake_clock::tick_ms = (1ull << 31) - 100;
    EXPECT_EQ(ut_ms_clock_value(), (1ull << 31) - 100);
    fake_clock::tick_ms = (1ull << 31) + 50;
    EXPECT_EQ(ut_ms_clock_value(), (1ull << 31) + 50);

    // The result is the first argument minus the second, in milliseconds here and in microseconds
    // below, and may be negative.
    EXPECT_EQ(ut_ms_clock_diff(first, first + 1500), -1500);
    EXPECT_EQ(ut_ms_clock_elapsed_us(first + 1500, first), 1500000);
    EXPECT_EQ(ut_ms_clock_elapsed_us(first, first + 2), -2000);
}

TEST_F(TickTest, Stopwatch)
{
    start_at(1000, kJan2025);
    a_stopwatch watch;
    watch.start();
    fake_clock::tod_us += 1500000;
    EXPECT_EQ(watch.stop(), 1500000000u);
    EXPECT_DOUBLE_EQ(watch.accumulated_seconds(), 1.5);

    fake_clock::tod_us += 500000; // start stays where it was
    // Adds the 2 seconds since start to the 1.5 already accumulated. Reading it stores nothing, so
    // the second call gives the same total.
    EXPECT_EQ(watch.total_ns(), 3500000000u);
    EXPECT_EQ(watch.total_ns(), 3500000000u);
    EXPECT_DOUBLE_EQ(watch.total_seconds(), 3.5);
    EXPECT_DOUBLE_EQ(watch.accumulated_seconds(), 1.5);

    // Measures from the original start again, so the first 1.5 seconds are counted twice in the
    // accumulated 3.5.
    EXPECT_EQ(watch.stop(), 2000000000u);
    EXPECT_DOUBLE_EQ(watch.accumulated_seconds(), 3.5);

    watch.reset();
    EXPECT_DOUBLE_EQ(watch.accumulated_seconds(), 0.0);
}

TEST_F(TickTest, LocalUtcOffsetNow)
{
    const struct {
        const char *zone;
        int64_t now;
        int expected;
    } rows[] = {
        {"Europe/Berlin", kJan2025, 3600},
        {"Europe/Berlin", kJul2025, 7200},
        {"Europe/Dublin", kJan2025, 0},
        {"Europe/Dublin", kJul2025, 3600},
    };
    // The time zone database can mark Dublin's winter, not its summer, as the daylight saving
    // period, so adding an hour whenever tm_isdst is set could fail these rows.
    for (const auto &row : rows) {
        scoped_zone zone(row.zone);
        start_at(1000, row.now);
        EXPECT_EQ(ut_local_utc_offset(), row.expected) << row.zone;
    }
}

TEST_F(TickTest, CurrentTm)
{
    scoped_zone zone("Europe/Berlin");
    start_at(1000, kJul2025);
    struct tm t = {};
    ut_current_tm(&t, 0);
    EXPECT_EQ(t.tm_hour, 14);
    ut_current_tm(&t, 1);
    EXPECT_EQ(t.tm_hour, 12);
    EXPECT_EQ(t.tm_mon, 6);
    // An impossible hour as a marker: a selector other than 0 (local) or 1 (UTC) must leave it
    // alone.
    t.tm_hour = 99;
    ut_current_tm(&t, 2);
    EXPECT_EQ(t.tm_hour, 99);
}

TEST_F(TickTest, NowReadsTheLocalTime)
{
    scoped_zone zone("Europe/Berlin");
    start_at(1000, kJan2025 + 123456);
    a_timestamp now;
    JDT_now(&now);
    EXPECT_EQ(stamp_text(now), "2025-01-15 13:00:00.123456");
    JDT_now_seconds(&now);
    EXPECT_EQ(stamp_text(now), "2025-01-15 13:00:00.000000");
    a_datetime today;
    JDT_today(&today);
    // Wednesday, counted from Sunday as 0; day_of_year also starts at 0, so 15 January is 14.
    EXPECT_EQ(today.weekday, 3);
    EXPECT_EQ(today.day_of_year, 14);
    EXPECT_EQ(today.hour, 0);
    EXPECT_EQ(JDT_today_minutes(), JDT_encode_date(1, 15, 2025));
    // Dates and times share one count of minutes, so 13:00 is midnight plus 780.
    EXPECT_EQ(JDT_now_minutes(), JDT_encode_date(1, 15, 2025) + 13 * 60);
}

} // namespace
