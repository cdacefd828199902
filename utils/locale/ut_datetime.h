#ifndef UT_DATETIME_H
#define UT_DATETIME_H

// Calendar timestamps: minutes from the proleptic Gregorian origin (day 1 is
// 1 March of the year 0) plus microseconds within the minute.

#include <stdint.h>

// Values from this one on hold a day number only (no time of day).
constexpr uint32_t JDT_DATE_ONLY = 0xF8000000u;

// Date parts taken by JDT_add, JDT_diff and JDT_part.
enum {
    JDT_PART_YEAR = 1,
    JDT_PART_MONTH = 2,
    JDT_PART_DAY = 3,
    JDT_PART_HOUR = 4,
    JDT_PART_MINUTE = 5,
    JDT_PART_SECOND = 6,
    JDT_PART_WEEKDAY = 7,
    JDT_PART_QUARTER = 8,
    JDT_PART_WEEK = 9,
    JDT_PART_DAY_OF_YEAR = 10,
    JDT_PART_MILLISECOND = 11,
    JDT_PART_MICROSECOND = 12,
    JDT_PART_ISO_WEEK = 13,
    JDT_PART_ISO_YEAR = 14,
    JDT_PART_ISO_WEEKDAY = 15,
};

struct a_timestamp {
    uint32_t minutes;      // 0 = no date
    uint32_t microseconds; // within the minute, 0..59,999,999
};

struct a_datetime {
    uint16_t year;
    uint8_t month;        // 0-11
    uint8_t weekday;      // 0-6, 0 = Sunday
    uint16_t day_of_year; // 0-365
    uint8_t day;          // 1-31
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint32_t microsecond; // 0-999,999

    // Year 1-9999, month 0-11, a day of the month, hour 0-23, minute and
    // second 0-59.
    bool is_valid() const;
    uint32_t minutes() const;
    void to_timestamp(a_timestamp *timestamp) const;
    // Seconds east of UTC in effect at this local date and time.
    int local_utc_offset() const;
};

uint32_t JDT_encode_date(int month, int day, int year);
int32_t JDT_days_since_1900(int month, int day, int year);
void JDT_date_from_minutes(uint32_t minutes, a_datetime *datetime);
void JDT_to_datetime(const a_timestamp *timestamp, a_datetime *datetime);

uint32_t JDT_day_number(uint32_t minutes);
uint32_t JDT_minute_of_day(uint32_t minutes);
uint32_t JDT_date_only(uint32_t minutes);
uint32_t JDT_week_number(uint32_t minutes);

void JDT_local_now(a_datetime *datetime);
void JDT_now(a_timestamp *timestamp);
void JDT_now_seconds(a_timestamp *timestamp);
void JDT_today(a_datetime *datetime);
uint32_t JDT_today_minutes();
uint32_t JDT_now_minutes();

void JDT_combine_date_time(uint32_t minutes, const a_datetime *time, a_timestamp *timestamp);
uint32_t JDT_encode_relative_month(int year, int month_count, int day);
void JDT_add_microseconds(a_timestamp *destination, const a_timestamp *source, int64_t amount);

uint32_t JDT_from_1600_minutes(uint32_t value);
uint32_t JDT_to_1600_minutes(uint32_t minutes);

// 0 equal, 1 a later, 2 a earlier.
int JDT_compare(const a_timestamp *a, const a_timestamp *b);
// 0 equal, 1 a later by more than tolerance microseconds, 3 a later within it,
// 2 a earlier by more than it, 4 a earlier within it.
int JDT_compare_within(const a_timestamp *a, const a_timestamp *b, uint32_t tolerance);

void JDT_add(int part, int amount, a_timestamp *timestamp);
int64_t JDT_diff(int part, const a_timestamp *a, const a_timestamp *b); // b minus a
int JDT_part(int part, const a_timestamp *timestamp);

#endif
