/*
 * Builds calendar values, turns timestamps into text that tests can compare, and switches the time
 * zone of the process. Callers pass months as 1 to 12, while a_datetime and struct tm hold 0 to
 * 11, so the helpers shift them on the way in and out.
 */
#ifndef UT_TIME_TEST_UTIL_H
#define UT_TIME_TEST_UTIL_H

// Helpers of the tick and calendar tests.

#include "utils/locale/ut_datetime.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <time.h>

// Sets TZ for this process while in scope.
class scoped_zone {
public:
    explicit scoped_zone(const char *zone)
    {
        // The text is copied before setenv, which may overwrite or free what getenv returned. had_
        // keeps an unset TZ apart from an empty one.
        const char *old = getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ at once; localtime_r, for one, need not look at
        // it again.
        tzset();
    }
    ~scoped_zone()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore TZ a second time, possibly in the middle of another scope.
    scoped_zone(const scoped_zone &) = delete;
    scoped_zone &operator=(const scoped_zone &) = delete;

private:
    bool had_ = false;
    std::string old_;
};

inline a_datetime make_datetime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                uint32_t microsecond = 0)
{
    // Zeroes the fields that are not set below.
    a_datetime d{};
    d.year = static_cast<uint16_t>(year);
    d.month = static_cast<uint8_t>(month - 1);
    d.day = static_cast<uint8_t>(day);
    d.hour = static_cast<uint8_t>(hour);
    d.minute = static_cast<uint8_t>(minute);
    d.second = static_cast<uint8_t>(second);
    d.microsecond = microsecond;
    return d;
}

inline a_timestamp make_stamp(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                              uint32_t microsecond = 0)
{
    a_timestamp t;
    make_datetime(year, month, day, hour, minute, second, microsecond).to_timestamp(&t);
    return t;
}

// "YYYY-MM-DD hh:mm:ss.uuuuuu", or "YYYY-MM-DD" for a date-only value.
inline std::string stamp_text(const a_timestamp &t)
{
    a_datetime d;
    JDT_to_datetime(&t, &d);
    char text[64];
    if (t.minutes >= JDT_DATE_ONLY)
        snprintf(text, sizeof text, "%04u-%02u-%02u", d.year, d.month + 1u, d.day);
    else
        snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%06u", d.year, d.month + 1u, d.day, d.hour,
                 d.minute, d.second, d.microsecond);
    return text;
}

// Seconds since the epoch of a UTC date and time.
inline time_t utc_seconds(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Reads the fields as UTC whatever TZ says, unlike mktime, so the result does not depend on a
    // scoped_zone.
    return timegm(&t);
}

#endif
