/*
 * Converts between calendar dates and the 32-bit minutes of a timestamp, and adds, compares and
 * takes apart such values. Minutes below JDT_DATE_ONLY count from day number 0; from there up, the
 * low bits hold a day number alone, without a time of day. day_number_of() and break_down_day()
 * are the two directions of the calendar calculation and must stay inverse to each other. Seconds
 * are kept apart, inside a microseconds field below 60000000. In a_datetime, months and days of
 * the year count from 0, and weekdays from 0 for Sunday.
 */
#include "utils/locale/ut_datetime.h"

#include "utils/locale/ut_clock_source.h"

#include <time.h>

namespace {

constexpr int64_t kMinutesPerDay = 1440;
constexpr int64_t kMicrosPerMinute = 60000000;
constexpr int64_t kMillisPerMinute = 60000;
constexpr uint32_t kDayNumberMask = 0x07FFFFFFu;
// The last day number that still holds a time of day.
constexpr int64_t kLastTimedDay = 2889409;
// The first year held date-only.
constexpr int kFirstDateOnlyYear = 7911;
constexpr int64_t kDayNumber1900 = 693902; // 1 January 1900
// 841518720 is 584388 days of 1440 minutes, so this shift leaves the time of day unchanged.
constexpr uint32_t k1600MinutesShift = 841518720u;
constexpr uint32_t k1600DayShift = 975736449u;

// Rounds down where C++ division truncates: floor_div(-5, 1440) is -1 and floor_mod(-5, 1440) is
// 1435, so a step back across midnight lands on the day before with a valid minute.
int64_t floor_div(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t floor_mod(int64_t a, int64_t b)
{
    const int64_t r = a % b;
    return (r != 0 && (r < 0) != (b < 0)) ? r + b : r;
}

bool is_leap_year(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool is_date_only(uint32_t minutes)
{
    return minutes >= JDT_DATE_ONLY;
}

// January and February count as months 13 and 14 of the year before, which puts the leap day last
// and spares the month formula a leap case. 146097 days make 400 years and 1461 make 4. For 1
// January 1900 the sum is 1 + 306 + 657436 + 36159 = 693902.
int64_t day_number_of(int64_t year, int64_t month, int64_t day)
{
    if (month < 3) {
        month += 12;
        year -= 1;
    }
    return day + floor_div(153 * month - 457, 5) + floor_div(floor_div(year, 100) * 146097, 4) +
           floor_div(floor_mod(year, 100) * 1461, 4);
}

// The result is 0 for Sunday: 1 January 1900 gives (693902 + 2) % 7 = 1, a Monday.
int weekday_of(int64_t day_number)
{
    return static_cast<int>(floor_mod(day_number + 2, 7));
}

// Minutes for a day number and minute of the day. Late days lose the time,
// and so does a time of the last timed day that would reach the date-only range.
uint32_t minutes_of_day_number(int64_t day_number, int64_t minute_of_day)
{
    const int64_t timed = day_number * kMinutesPerDay + minute_of_day;
    if (day_number > kLastTimedDay || timed >= static_cast<int64_t>(JDT_DATE_ONLY))
        return JDT_DATE_ONLY + static_cast<uint32_t>(day_number);
    return static_cast<uint32_t>(timed);
}

// Date fields of a day number: year, 0-based month, day and day of year.
void break_down_day(int64_t n, a_datetime *datetime)
{
    // encode() turns year 0 into 0, which comes back here as a date with all fields zero.
    if (n <= 0) {
        datetime->weekday = 0;
        datetime->year = 0;
        datetime->month = 0;
        datetime->day = 0;
        datetime->day_of_year = 0;
        return;
    }
    datetime->weekday = static_cast<uint8_t>(weekday_of(n));
    // c counts whole centuries. Setting the two low bits gives the rest the form 4 * d + 3 for day
    // d of the century, so that dividing by 1461 finds the right year. For 693902: c = 18, r =
    // 145863, since_march = 306 and m = 10, hence year 1900, month 0, day 1.
    const int64_t c = floor_div(4 * n - 1, 146097);
    const int64_t r = floor_mod(4 * n - 1, 146097) | 3;
    const int64_t since_march = (r % 1461) / 4;
    int64_t year = 100 * c + r / 1461;
    const int64_t m = (5 * since_march + 2) / 153;
    const int64_t day = (5 * since_march + 2) % 153 / 5 + 1;
    int64_t month;
    int64_t day_of_year;
    // m counts from March, so 10 and 11 are January and February of the next calendar year, and
    // 306 is the number of days from March to December.
    if (m > 9) {
        month = m - 10;
        year += 1;
        day_of_year = since_march - 306;
    } else {
        month = m + 2;
        day_of_year = since_march + 59 + (is_leap_year(year) ? 1 : 0);
    }
    datetime->year = static_cast<uint16_t>(year);
    datetime->month = static_cast<uint8_t>(month);
    datetime->day = static_cast<uint8_t>(day);
    datetime->day_of_year = static_cast<uint16_t>(day_of_year);
}

// month counts from 1 here, unlike in a_datetime. The day is not checked and runs on into the next
// month: 29 February 2025 comes out as 1 March. add_years() and add_months() rely on this.
uint32_t encode(int64_t month, int64_t day, int64_t year)
{
    if (year == 0)
        return 0;
    const int64_t day_number = day_number_of(year, month, day);
    if (year >= kFirstDateOnlyYear)
        return JDT_DATE_ONLY + static_cast<uint32_t>(day_number);
    return static_cast<uint32_t>(day_number * kMinutesPerDay);
}

// Minutes of a date plus a time of day, which years held date-only drop.
uint32_t encode_with_time(int64_t month, int64_t day, int64_t year, int hour, int minute)
{
    const uint32_t date = encode(month, day, year);
    if (year >= kFirstDateOnlyYear)
        return date;
    return date + static_cast<uint32_t>(hour * 60 + minute);
}

// One day is 1 in a date-only value but 1440 in a timed one.
uint32_t step_back_days(uint32_t minutes, int64_t days)
{
    if (is_date_only(minutes))
        return minutes - static_cast<uint32_t>(days);
    return minutes - static_cast<uint32_t>(days * kMinutesPerDay);
}

void add_minutes(a_timestamp *timestamp, int64_t amount)
{
    const int64_t total = JDT_minute_of_day(timestamp->minutes) + amount;
    const int64_t day = JDT_day_number(timestamp->minutes) + floor_div(total, kMinutesPerDay);
    timestamp->minutes = minutes_of_day_number(day, floor_mod(total, kMinutesPerDay));
}

void add_days(a_timestamp *timestamp, int64_t amount)
{
    const int64_t day = JDT_day_number(timestamp->minutes) + amount;
    timestamp->minutes = minutes_of_day_number(day, JDT_minute_of_day(timestamp->minutes));
}

// Adds microseconds, carrying whole minutes into the date.
void add_micros(a_timestamp *timestamp, int64_t amount)
{
    const int64_t total = static_cast<int64_t>(timestamp->microseconds) + amount;
    timestamp->microseconds = static_cast<uint32_t>(floor_mod(total, kMicrosPerMinute));
    add_minutes(timestamp, floor_div(total, kMicrosPerMinute));
}

void add_years(a_timestamp *timestamp, int64_t amount)
{
    a_datetime date;
    JDT_date_from_minutes(timestamp->minutes, &date);
    const uint32_t moved =
        encode_with_time(date.month + 1, date.day, date.year + amount, date.hour, date.minute);
    // 29 February is the only day that another year can lack. It runs over to 1 March there, so
    // one day back gives 28 February.
    a_datetime landed;
    JDT_date_from_minutes(moved, &landed);
    timestamp->minutes = landed.day != date.day ? step_back_days(moved, 1) : moved;
}

void add_months(a_timestamp *timestamp, int64_t amount)
{
    a_datetime date;
    JDT_date_from_minutes(timestamp->minutes, &date);
    const int64_t month = date.month + amount;
    const uint32_t moved = encode_with_time(floor_mod(month, 12) + 1, date.day,
                                            date.year + floor_div(month, 12), date.hour, date.minute);
    // 31 January plus one month encodes 31 February, which in 2023 lands on 3 March. The landed
    // day is exactly the overrun, so going back 3 days gives 28 February.
    a_datetime landed;
    JDT_date_from_minutes(moved, &landed);
    timestamp->minutes = landed.day != date.day ? step_back_days(moved, landed.day) : moved;
}

int64_t total_millis(const a_timestamp *t)
{
    return static_cast<int64_t>(t->minutes) * kMillisPerMinute + t->microseconds / 1000;
}

int64_t total_micros(const a_timestamp *t)
{
    return static_cast<int64_t>(t->minutes) * kMicrosPerMinute + t->microseconds;
}

// Both encodings are brought to hours since day number 0, so that a date-only value and a timed
// one can be subtracted.
int64_t hour_number(uint32_t minutes)
{
    if (is_date_only(minutes))
        return static_cast<int64_t>(JDT_day_number(minutes)) * 24;
    return minutes / 60;
}

// Week numbering of ISO 8601 for one broken-down date.
struct iso_week {
    int week;
    int year;
};

// Offset of the first week and days before it, for a year whose 1 January
// falls on weekday `w`.
void first_week_shape(int w, int *offset, int *lead)
{
    // offset plus day_of_year, divided by 7, counts the weeks after the first. lead is the number
    // of January days that belong to the old year's last week. A Friday gives offset -3 and lead
    // 3, so week 1 starts on 4 January.
    if (w == 0) {
        *offset = -1;
        *lead = 1;
    } else if (w == 5 || w == 6) {
        *offset = w - 8;
        *lead = 8 - w;
    } else {
        *offset = w - 1;
        *lead = 0;
    }
}

int weekday_of_new_year(int64_t year)
{
    return weekday_of(day_number_of(year, 1, 1));
}

iso_week iso_week_of(const a_datetime &date)
{
    const int wd = date.weekday;
    // A week belongs to the year of its Thursday. The last test asks whether that Thursday falls
    // in January: Wednesday 31 December passes with 3 - 31 = -28, Tuesday 29 December fails with
    // -27.
    if (date.month == 11 && date.day > 28 && wd >= 1 && wd <= 3 && wd - date.day <= -28)
        return {1, date.year + 1};
    int offset;
    int lead;
    first_week_shape(weekday_of_new_year(date.year), &offset, &lead);
    if (lead < date.day_of_year + 1)
        return {(offset + date.day_of_year) / 7 + 1, date.year};
    // 1 January 2021, a Friday, belongs to 2020, whose offset is 2 and whose last day is 365: 367
    // / 7 + 1 is week 53.
    const int previous = date.year - 1;
    first_week_shape(weekday_of_new_year(previous), &offset, &lead);
    const int last_day_of_year = is_leap_year(previous) ? 365 : 364;
    return {(offset + last_day_of_year) / 7 + 1, previous};
}

// Substitute for a year the system time functions do not handle, with the
// same leap status and weekday of 1 January: for a year before 1970 the
// first such year from 1970 on; for a later one (past a 32-bit time_t) the
// latest up to 2037, so that the rules then in force apply.
int substitute_year(int year)
{
    const bool leap = is_leap_year(year);
    const int new_year = weekday_of_new_year(year);
    const bool early = year < 1970;
    // From 1970 to 2037 every fourth year is a leap year, so all 14 pairs of weekday and leap
    // status occur within 28 years and the loop finds a match.
    for (int i = 0; i < 2038 - 1970; ++i) {
        const int candidate = early ? 1970 + i : 2037 - i;
        if (is_leap_year(candidate) == leap && weekday_of_new_year(candidate) == new_year)
            return candidate;
    }
    return 1970;
}

bool make_local_time(const a_datetime &date, int year, struct tm *local, time_t *when)
{
    *local = tm{};
    local->tm_year = year - 1900;
    local->tm_mon = date.month;
    local->tm_mday = date.day;
    local->tm_hour = date.hour;
    local->tm_min = date.minute;
    local->tm_sec = date.second;
    // A negative value leaves it to mktime to find out whether daylight saving time applies.
    local->tm_isdst = -1;
    // -1 is also the time of 1969-12-31 23:59:59 UTC: only a weekday left
    // unset tells a failure.
    local->tm_wday = -1;
    *when = mktime(local);
    return *when != static_cast<time_t>(-1) || local->tm_wday != -1;
}

int seconds_of_day(const struct tm &t)
{
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

// -1, 0 or 1 as the calendar date of a is before, equal to or after that of b.
int compare_dates(const struct tm &a, const struct tm &b)
{
    if (a.tm_year != b.tm_year)
        return a.tm_year < b.tm_year ? -1 : 1;
    if (a.tm_yday != b.tm_yday)
        return a.tm_yday < b.tm_yday ? -1 : 1;
    return 0;
}

void fill_from_tm(const struct tm &t, uint32_t microsecond, a_datetime *datetime)
{
    datetime->year = static_cast<uint16_t>(t.tm_year + 1900);
    datetime->month = static_cast<uint8_t>(t.tm_mon);
    datetime->weekday = static_cast<uint8_t>(t.tm_wday);
    datetime->day_of_year = static_cast<uint16_t>(t.tm_yday);
    datetime->day = static_cast<uint8_t>(t.tm_mday);
    datetime->hour = static_cast<uint8_t>(t.tm_hour);
    datetime->minute = static_cast<uint8_t>(t.tm_min);
    datetime->second = static_cast<uint8_t>(t.tm_sec);
    datetime->microsecond = microsecond;
}

} // namespace

uint32_t a_datetime::minutes() const
{
    return encode_with_time(month + 1, day, year, hour, minute);
}

void a_datetime::to_timestamp(a_timestamp *timestamp) const
{
    timestamp->minutes = minutes();
    // 59 seconds and 999999 microseconds give 59999999, so the field stays below one minute.
    timestamp->microseconds = static_cast<uint32_t>(second) * 1000000u + microsecond;
}

int a_datetime::local_utc_offset() const
{
    struct tm local;
    time_t when;
    // Later years go to mktime as they are: where time_t is 64 bits the
    // zone's own rules apply; only where mktime fails is a substitute used.
    if (year < 1970 || !make_local_time(*this, year, &local, &when)) {
        if (!make_local_time(*this, substitute_year(year), &local, &when))
            return 0;
    }
    struct tm utc;
    ut_clock_utc_tm(when, &utc);
    // Local and UTC time may fall on neighbouring dates. Local 01:00 against UTC 23:00 of the day
    // before is 3600 - 82800 + 86400 = 7200 seconds.
    return seconds_of_day(local) - seconds_of_day(utc) + 86400 * compare_dates(local, utc);
}

uint32_t JDT_encode_date(int month, int day, int year)
{
    return encode(month, day, year);
}

int32_t JDT_days_since_1900(int month, int day, int year)
{
    return static_cast<int32_t>(day_number_of(year, month, day) - kDayNumber1900);
}

void JDT_date_from_minutes(uint32_t minutes, a_datetime *datetime)
{
    break_down_day(JDT_day_number(minutes), datetime);
    const uint32_t minute_of_day = JDT_minute_of_day(minutes);
    datetime->hour = static_cast<uint8_t>(minute_of_day / 60);
    datetime->minute = static_cast<uint8_t>(minute_of_day % 60);
    datetime->second = 0;
    datetime->microsecond = 0;
}

void JDT_to_datetime(const a_timestamp *timestamp, a_datetime *datetime)
{
    // Has to come first, because it clears second and microsecond.
    JDT_date_from_minutes(timestamp->minutes, datetime);
    datetime->second = static_cast<uint8_t>(timestamp->microseconds / 1000000);
    datetime->microsecond = timestamp->microseconds % 1000000;
}

uint32_t JDT_day_number(uint32_t minutes)
{
    return is_date_only(minutes) ? (minutes & kDayNumberMask) : minutes / kMinutesPerDay;
}

uint32_t JDT_minute_of_day(uint32_t minutes)
{
    return is_date_only(minutes) ? 0 : minutes % kMinutesPerDay;
}

uint32_t JDT_date_only(uint32_t minutes)
{
    return minutes - JDT_minute_of_day(minutes);
}

uint32_t JDT_week_number(uint32_t minutes)
{
    // The weekday is the remainder of this same division, so the number goes up on each Sunday.
    return (JDT_day_number(minutes) + 2) / 7;
}

void JDT_local_now(a_datetime *datetime)
{
    // A single clock reading supplies seconds and microseconds, so that both belong to the same
    // instant.
    const struct timeval now = ut_clock_tod();
    struct tm local;
    ut_clock_local_tm(now.tv_sec, &local);
    fill_from_tm(local, static_cast<uint32_t>(now.tv_usec), datetime);
}

void JDT_now(a_timestamp *timestamp)
{
    a_datetime now;
    JDT_local_now(&now);
    now.to_timestamp(timestamp);
}

void JDT_now_seconds(a_timestamp *timestamp)
{
    a_datetime now;
    JDT_local_now(&now);
    now.microsecond = 0;
    now.to_timestamp(timestamp);
}

void JDT_today(a_datetime *datetime)
{
    JDT_local_now(datetime);
    datetime->hour = 0;
    datetime->minute = 0;
    datetime->second = 0;
    datetime->microsecond = 0;
}

uint32_t JDT_today_minutes()
{
    a_datetime today;
    JDT_today(&today);
    return today.minutes();
}

uint32_t JDT_now_minutes()
{
    a_datetime now;
    JDT_local_now(&now);
    return now.minutes();
}

void JDT_combine_date_time(uint32_t minutes, const a_datetime *time, a_timestamp *timestamp)
{
    a_datetime combined;
    JDT_date_from_minutes(minutes, &combined);
    combined.hour = time->hour;
    combined.minute = time->minute;
    combined.second = time->second;
    combined.microsecond = time->microsecond;
    combined.to_timestamp(timestamp);
}

uint32_t JDT_encode_relative_month(int year, int month_count, int day)
{
    // month_count 1 is January of year, and other counts carry over: 13 is January of the next
    // year, 0 is December of the one before.
    const int64_t month = static_cast<int64_t>(month_count) - 1;
    return encode(floor_mod(month, 12) + 1, day, year + floor_div(month, 12));
}

// destination may be source itself, since the microseconds are read before anything is stored. An
// amount of -1 on 0 microseconds becomes 59999999 and one minute less.
void JDT_add_microseconds(a_timestamp *destination, const a_timestamp *source, int64_t amount)
{
    // Split the amount first so that the sum cannot overflow.
    const int64_t micros = static_cast<int64_t>(source->microseconds) + floor_mod(amount, kMicrosPerMinute);
    const int64_t minutes = floor_div(amount, kMicrosPerMinute) + floor_div(micros, kMicrosPerMinute);
    destination->minutes = source->minutes + static_cast<uint32_t>(minutes);
    destination->microseconds = static_cast<uint32_t>(floor_mod(micros, kMicrosPerMinute));
}

uint32_t JDT_from_1600_minutes(uint32_t value)
{
    // These unsigned sums wrap. A value whose shifted form fits the day number bits becomes
    // date-only; others are moved as minutes. JDT_to_1600_minutes() uses the same two shifts the
    // other way, so both functions must change together.
    const uint32_t day_number = value + (k1600DayShift - 1);
    if (day_number > kDayNumberMask)
        return value + k1600MinutesShift;
    return JDT_DATE_ONLY + value + k1600DayShift;
}

uint32_t JDT_to_1600_minutes(uint32_t minutes)
{
    if (is_date_only(minutes))
        return JDT_day_number(minutes) - k1600DayShift;
    return minutes - k1600MinutesShift;
}

// The result is not a sign as with strcmp: 1 means that a is later, 2 that b is later, and 0 that
// they are equal.
int JDT_compare(const a_timestamp *a, const a_timestamp *b)
{
    if (a->minutes != b->minutes)
        return a->minutes > b->minutes ? 1 : 2;
    if (a->microseconds != b->microseconds)
        return a->microseconds > b->microseconds ? 1 : 2;
    return 0;
}

// 1 and 2 mean that a or b is later by more than tolerance microseconds, 3 and 4 that it is later
// but within tolerance.
int JDT_compare_within(const a_timestamp *a, const a_timestamp *b, uint32_t tolerance)
{
    int64_t a_micros = a->microseconds;
    int64_t b_micros = b->microseconds;
    if (a->minutes > b->minutes) {
        // Minutes that differ by two or more are over 60 seconds apart and are decided without
        // tolerance. For neighbouring minutes the later side gains 60000000: 10:01:00.1 against
        // 10:00:59.9 compares 60100000 with 59900000.
        if (a->minutes - b->minutes > 1)
            return 1;
        a_micros += kMicrosPerMinute;
    } else if (b->minutes > a->minutes) {
        if (b->minutes - a->minutes > 1)
            return 2;
        b_micros += kMicrosPerMinute;
    }
    const int64_t later_by = a_micros - b_micros;
    if (later_by == 0)
        return 0;
    if (later_by > 0)
        return later_by > tolerance ? 1 : 3;
    return -later_by > tolerance ? 2 : 4;
}

void JDT_add(int part, int amount, a_timestamp *timestamp)
{
    // Widened so that products such as 1000000 * n cannot overflow.
    const int64_t n = amount;
    switch (part) {
    case JDT_PART_YEAR:
        add_years(timestamp, n);
        break;
    case JDT_PART_MONTH:
        add_months(timestamp, n);
        break;
    case JDT_PART_QUARTER:
        add_months(timestamp, 3 * n);
        break;
    case JDT_PART_DAY:
    case JDT_PART_WEEKDAY:
    case JDT_PART_DAY_OF_YEAR:
        add_days(timestamp, n);
        break;
    case JDT_PART_WEEK:
        add_days(timestamp, 7 * n);
        break;
    case JDT_PART_HOUR:
        add_minutes(timestamp, 60 * n);
        break;
    case JDT_PART_MINUTE:
        add_minutes(timestamp, n);
        break;
    case JDT_PART_SECOND:
        add_micros(timestamp, 1000000 * n);
        break;
    case JDT_PART_MILLISECOND:
        // Drops what is below a millisecond before adding: 1234567 plus one millisecond gives
        // 1235000.
        timestamp->microseconds -= timestamp->microseconds % 1000;
        add_micros(timestamp, 1000 * n);
        break;
    case JDT_PART_MICROSECOND:
        add_micros(timestamp, n);
        break;
    default:
        break;
    }
}

int64_t JDT_diff(int part, const a_timestamp *a, const a_timestamp *b)
{
    a_datetime da;
    a_datetime db;
    JDT_to_datetime(a, &da);
    JDT_to_datetime(b, &db);
    // Results are b minus a. Years, months and quarters compare calendar fields and ignore smaller
    // ones, so 31 December 2023 to 1 January 2024 is one year.
    const int64_t years = static_cast<int64_t>(db.year) - da.year;
    switch (part) {
    case JDT_PART_YEAR:
        return years;
    case JDT_PART_MONTH:
        return 12 * years + (static_cast<int64_t>(db.month) - da.month);
    case JDT_PART_DAY:
        return static_cast<int64_t>(JDT_day_number(b->minutes)) - JDT_day_number(a->minutes);
    case JDT_PART_HOUR:
        // Counts elapsed hours, not changes of the hour: 10:59 to 11:01 gives 0.
        if (!is_date_only(a->minutes) && !is_date_only(b->minutes))
            return (static_cast<int64_t>(b->minutes) - a->minutes) / 60;
        return hour_number(b->minutes) - hour_number(a->minutes);
    case JDT_PART_MINUTE:
        return static_cast<int64_t>(b->minutes) - a->minutes;
    case JDT_PART_SECOND:
        return (total_millis(b) - total_millis(a)) / 1000;
    case JDT_PART_QUARTER:
        return (db.month / 3 + 4 * static_cast<int64_t>(db.year)) - (da.month / 3 + 4 * static_cast<int64_t>(da.year));
    case JDT_PART_WEEK: {
        // Going back by the weekday gives the Sunday that starts each week, so the result counts
        // week starts crossed: from a Saturday to the next day it is 1.
        const int64_t sunday_a = static_cast<int64_t>(JDT_day_number(a->minutes)) - da.weekday;
        const int64_t sunday_b = static_cast<int64_t>(JDT_day_number(b->minutes)) - db.weekday;
        return (sunday_b - sunday_a) / 7;
    }
    case JDT_PART_DAY_OF_YEAR:
        return static_cast<int64_t>(db.day_of_year) - da.day_of_year;
    case JDT_PART_MILLISECOND:
        return total_millis(b) - total_millis(a);
    case JDT_PART_MICROSECOND:
        return total_micros(b) - total_micros(a);
    default:
        return 0;
    }
}

int JDT_part(int part, const a_timestamp *timestamp)
{
    if (part == JDT_PART_SECOND)
        return static_cast<int>(timestamp->microseconds / 1000000);
    if (part == JDT_PART_MILLISECOND)
        return static_cast<int>(timestamp->microseconds % 1000000 / 1000);
    a_datetime date;
    JDT_date_from_minutes(timestamp->minutes, &date);
    switch (part) {
    case JDT_PART_YEAR:
        return date.year;
    case JDT_PART_MONTH:
        return date.month + 1;
    case JDT_PART_DAY:
        return date.day;
    case JDT_PART_HOUR:
        return date.hour;
    case JDT_PART_MINUTE:
        return date.minute;
    case JDT_PART_WEEKDAY:
        return date.weekday + 1;
    case JDT_PART_QUARTER:
        return date.month / 3 + 1;
    case JDT_PART_WEEK:
        // Weeks start on Sunday and week 1 holds 1 January, however short it is. If that day is a
        // Saturday, 2 January gives (1 + 6) / 7 + 1 = 2.
        return (date.day_of_year + weekday_of_new_year(date.year)) / 7 + 1;
    case JDT_PART_DAY_OF_YEAR:
        return date.day_of_year + 1;
    case JDT_PART_MICROSECOND:
        return static_cast<int>(timestamp->microseconds % 1000000);
    case JDT_PART_ISO_WEEK:
        return iso_week_of(date).week;
    case JDT_PART_ISO_YEAR:
        return iso_week_of(date).year;
    case JDT_PART_ISO_WEEKDAY:
        return date.weekday == 0 ? 7 : date.weekday;
    default:
        return 0;
    }
}
