/*
 * Turns raw clock readings into tick counts, calendar times and elapsed spans. One shared state
 * holds the origins of the timer and of the time of day, sampled during static initialisation, and
 * later timer readings are widened and converted against them. The timer also carries a correction
 * towards the time of day, refreshed as it is sampled. The millisecond clock keeps its own fields:
 * its first reading is paired with a timestamp, so ut_ms_clock_now must run before values are
 * converted to dates. The stopwatch uses none of this state and reads the time of day directly.
 */
#include "utils/locale/ut_tick.h"

#include "utils/locale/ut_clock_source.h"

#include <time.h>
#include <unistd.h>

int32_t a_timer_tick::TicksPerSecond = 100;
int32_t a_tod_tick::TicksPerSecond = 1000000;

namespace {

constexpr uint64_t kLow31 = 0x7FFFFFFFull;
constexpr uint64_t kBit63 = 1ull << 63;
constexpr int kResyncSeconds = 5;
// Runs the clock start-up before ordinary static constructors.
constexpr int kClockInitPriority = 110;

// Process-wide clock state; the programs sample the clocks from one thread.
struct clock_state {
    uint64_t timer_origin;
    uint64_t tod_origin;
    uint64_t timer_last;
    // Timer count at which offset was last computed.
    uint64_t timer_resync;
    int32_t offset;
    uint64_t ms_last;
    uint64_t ms_first;
    // Timestamp taken together with ms_first; later millisecond values are dated by their distance
    // from that pair.
    a_timestamp ms_first_stamp;
    bool ms_started;
};

clock_state state;

// Widens a 31-bit counter reading against the last 64-bit value.
uint64_t widen31(uint64_t last, uint64_t reading)
{
    // Joins the upper bits of last to the low 31 bits of the reading. A result more than 2^30
    // below last means the counter has wrapped, so 2^31 is added: last 0x7FFFFFFF and reading 5
    // give 5, then 0x80000005. Only one wrap between two samples can be noticed.
    uint64_t value = ((last & ~kLow31) | (reading & kLow31)) & ~kBit63;
    if (value + (1ull << 30) < last)
        value += 1ull << 31;
    return value;
}

uint64_t timer_to_us(uint64_t timer_ticks)
{
    // Multiplying first keeps fractions of a second: 150 ticks at 100 per second give 1500000.
    return timer_ticks * 1000000u / static_cast<uint64_t>(a_timer_tick::TicksPerSecond);
}

uint64_t scale(uint64_t ticks, uint64_t factor, int32_t rate)
{
    // Besides saving work, this avoids an overflow: an epoch time in microseconds is above 10^15,
    // and a million times that does not fit in 64 bits.
    if (static_cast<uint64_t>(rate) == factor)
        return ticks;
    return ticks * factor / static_cast<uint64_t>(rate);
}

struct clock_start_up {
    clock_start_up() { ut_tick_clocks_init(); }
};

__attribute__((init_priority(kClockInitPriority))) clock_start_up start_up;

} // namespace

uint64_t a_tick::microseconds() const
{
    return scale(ticks, 1000000, ticks_per_second());
}

uint64_t a_tick::milliseconds() const
{
    return scale(ticks, 1000, ticks_per_second());
}

uint64_t a_tick::seconds() const
{
    return ticks / static_cast<uint64_t>(ticks_per_second());
}

uint64_t a_tick::minutes() const
{
    return seconds() / 60;
}

uint64_t a_tick::hours() const
{
    return minutes() / 60;
}

void a_tick::local_timestamp(a_timestamp *timestamp) const
{
    if (ticks == 0) {
        *timestamp = a_timestamp{0, 0};
        return;
    }
    const uint64_t micros = microseconds();
    struct tm local;
    ut_clock_local_tm(static_cast<time_t>(micros / 1000000), &local);
    a_datetime datetime{};
    datetime.year = static_cast<uint16_t>(local.tm_year + 1900);
    datetime.month = static_cast<uint8_t>(local.tm_mon);
    datetime.day = static_cast<uint8_t>(local.tm_mday);
    datetime.hour = static_cast<uint8_t>(local.tm_hour);
    datetime.minute = static_cast<uint8_t>(local.tm_min);
    datetime.second = static_cast<uint8_t>(local.tm_sec);
    datetime.microsecond = static_cast<uint32_t>(micros % 1000000);
    datetime.to_timestamp(timestamp);
}

int32_t a_timer_tick::ticks_per_second() const
{
    return TicksPerSecond;
}

void a_timer_tick::set_now()
{
    const uint64_t now = widen31(state.timer_last, static_cast<uint64_t>(ut_clock_times()));
    state.timer_last = now;
    const uint64_t resync_after = static_cast<uint64_t>(kResyncSeconds) * static_cast<uint64_t>(TicksPerSecond);
    // With 100 ticks per second this holds after more than 500 ticks; until then the previous
    // offset is reused. The offset is how much further the time of day has moved than the timer
    // since their origins: 6000200 against 6000000 microseconds gives 200.
    if (now > state.timer_resync + resync_after) {
        const int64_t tod_elapsed = static_cast<int64_t>(ut_clock_tod_us() - state.tod_origin);
        const int64_t timer_elapsed = static_cast<int64_t>(timer_to_us(now - state.timer_origin));
        state.offset = static_cast<int32_t>(static_cast<uint32_t>(tod_elapsed - timer_elapsed));
        state.timer_resync = now;
    }
    ticks = now;
    offset = state.offset;
}

a_tod_tick::a_tod_tick(const a_timer_tick &timer)
{
    // The offset comes from the timer reading, not from the current state, so a later refresh does
    // not change the result. Widening it through int64_t keeps a negative offset negative in the
    // unsigned sum.
    ticks = timer_to_us(timer.ticks - state.timer_origin) + state.tod_origin + static_cast<uint64_t>(static_cast<int64_t>(timer.offset));
}

int32_t a_tod_tick::ticks_per_second() const
{
    return TicksPerSecond;
}

void a_tod_tick::set_now()
{
    ticks = ut_clock_tod_us();
}

int64_t a_stopwatch::since_start_ns() const
{
    const struct timeval now = ut_clock_tod();
    const int64_t seconds = static_cast<int64_t>(static_cast<int32_t>(now.tv_sec)) - start_seconds_;
    // The microsecond difference may be negative and is balanced by the seconds: from 1.9 s to 3.1
    // s it is 2 * 1000000 - 800000, or 1.2 s.
    return (seconds * 1000000 + (now.tv_usec - start_microseconds_)) * 1000;
}

void a_stopwatch::start()
{
    const struct timeval now = ut_clock_tod();
    start_seconds_ = static_cast<int32_t>(now.tv_sec);
    start_microseconds_ = static_cast<int32_t>(now.tv_usec);
}

uint64_t a_stopwatch::stop()
{
    const uint64_t elapsed = static_cast<uint64_t>(since_start_ns());
    // As the start is kept, a second stop without a new start adds the time from that same start
    // again.
    total_ += elapsed;
    return elapsed;
}

uint64_t a_stopwatch::total_ns() const
{
    return total_ + static_cast<uint64_t>(since_start_ns());
}

double a_stopwatch::total_seconds() const
{
    return static_cast<double>(total_ns()) / 1e9;
}

double a_stopwatch::accumulated_seconds() const
{
    return static_cast<double>(total_) / 1e9;
}

// The start becomes 0 as well, so start must be called before the next measurement; otherwise the
// span counts from the epoch.
void a_stopwatch::reset()
{
    total_ = 0;
    start_seconds_ = 0;
    start_microseconds_ = 0;
}

int ut_tick_clocks_init()
{
    const long rate = sysconf(_SC_CLK_TCK);
    // sysconf answers -1 on failure; the rate then keeps its initial value of 100.
    if (rate > 0)
        a_timer_tick::TicksPerSecond = static_cast<int32_t>(rate);
    // The 64-bit count starts from the 31 bits the widening keeps.
    const uint64_t timer = widen31(0, static_cast<uint64_t>(ut_clock_times()));
    state.timer_origin = timer;
    state.timer_last = timer;
    state.timer_resync = timer;
    // Read right after the timer, because the conversions treat both origins as the same moment.
    state.tod_origin = ut_clock_tod_us();
    return 1;
}

void ut_tick_clocks_restart()
{
    // Clears the millisecond clock too, so its next reading becomes a new first one with a new
    // timestamp.
    state = clock_state{};
    ut_tick_clocks_init();
}

int ut_local_utc_offset()
{
    // Reads TZ again, so a changed time zone setting takes effect.
    tzset();
    struct tm local;
    ut_clock_local_tm(ut_clock_tod().tv_sec, &local);
    return static_cast<int>(local.tm_gmtoff);
}

void ut_current_tm(struct tm *tm, int which)
{
    if (which == 0)
        ut_clock_local_tm(ut_clock_tod().tv_sec, tm);
    else if (which == 1)
        ut_clock_utc_tm(ut_clock_tod().tv_sec, tm);
}

uint64_t ut_ms_clock_now(uint64_t *value)
{
    const uint64_t now = widen31(state.ms_last, ut_clock_tick_ms());
    state.ms_last = now;
    if (!state.ms_started) {
        state.ms_started = true;
        state.ms_first = now;
        JDT_now(&state.ms_first_stamp);
    }
    if (value)
        *value = now;
    return now;
}

uint64_t ut_ms_clock_value()
{
    return ut_ms_clock_now(nullptr);
}

int64_t ut_ms_clock_diff(uint64_t a, uint64_t b)
{
    // The unsigned difference wraps and the cast gives it back its sign: 5 and 8 give -3.
    return static_cast<int64_t>(a - b);
}

int64_t ut_ms_clock_elapsed_us(uint64_t a, uint64_t b)
{
    return static_cast<int64_t>((a - b) * 1000u);
}

void ut_ms_clock_to_timestamp(uint64_t value, a_timestamp *timestamp)
{
    if (value == 0) {
        *timestamp = a_timestamp{0, 0};
        return;
    }
    // With a first reading of 1000, the value 1500 lies 500000 microseconds after the first
    // timestamp; a value below the first reading gives an earlier time.
    JDT_add_microseconds(timestamp, &state.ms_first_stamp, ut_ms_clock_elapsed_us(value, state.ms_first));
}

void ut_ms_clock_to_datetime(uint64_t value, a_datetime *datetime)
{
    a_timestamp timestamp;
    ut_ms_clock_to_timestamp(value, &timestamp);
    JDT_to_datetime(&timestamp, datetime);
}
