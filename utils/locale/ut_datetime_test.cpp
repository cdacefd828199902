/*
 * Pins the calendar encoding, date arithmetic, comparisons and local UTC offsets to literal
 * expected values. Most tests loop over a table of rows, build the input, call one JDT function
 * and compare either the raw fields or the text of the resulting timestamp. Many rows sit where
 * the encoding changes form, at the switch from timed values to JDT_DATE_ONLY values around the
 * start of 7911, or where a carry crosses a minute, month or year. The Calendar tests depend on no
 * time zone, while each LocalOffset test puts a scoped_zone in scope before it asks for an offset.
 * Part numbers in the tables are the JDT_PART values.
 */
#include "utils/locale/ut_datetime.h"
#include "utils/locale/ut_time_test_util.h"

#include <gtest/gtest.h>

#include <limits.h>

namespace {

// Months here run 1-12 as JDT_encode_date takes them, not 0-11 as a_datetime stores them. The last
// column is the day number less 693902, the number of 1 January 1900: for 1970 that is 719469 -
// 693902 = 25567.
struct calendar_row {
    int year, month, day;
    uint32_t day_number;
    int weekday;     // 0 = Sunday
    int day_of_year; // 0-based
    int since_1900;
};

// The rows straddle the leap rules and the change of encoding. 1900 is a common year, so 28
// February and 1 March have adjacent day numbers; 2000 does have a 29 February; the last two rows
// are adjacent days stored in different forms. The weekday is (day number + 2) % 7, so 693902
// gives 1, a Monday.
const calendar_row calendar_rows[] = {
    {1900, 1, 1, 693902, 1, 0, 0},
    {1900, 2, 28, 693960, 3, 58, 58},
    {1900, 3, 1, 693961, 4, 59, 59},
    {1970, 1, 1, 719469, 4, 0, 25567},
    {2000, 2, 29, 730485, 2, 59, 36583},
    {2100, 3, 1, 767010, 1, 59, 73108},
    {7910, 12, 31, 2889373, 6, 364, 2195471},
    {7911, 1, 1, 2889374, 0, 0, 2195472},
};

TEST(Calendar, DateToDayNumberAndBack)
{
    for (const calendar_row &row : calendar_rows) {
        SCOPED_TRACE(row.year * 10000 + row.month * 100 + row.day);
        const uint32_t minutes = JDT_encode_date(row.month, row.day, row.year);
        // The day number has to come out the same way from both forms: a timed value is divided by
        // 1440, a date-only value has JDT_DATE_ONLY taken off.
        EXPECT_EQ(JDT_day_number(minutes), row.day_number);
        EXPECT_EQ(JDT_days_since_1900(row.month, row.day, row.year), row.since_1900);
        a_datetime d;
        JDT_date_from_minutes(minutes, &d);
        EXPECT_EQ(d.year, row.year);
        // The encoder takes months from 1 but the breakdown stores them from 0, hence the + 1.
        EXPECT_EQ(d.month + 1, row.month);
        EXPECT_EQ(d.day, row.day);
        EXPECT_EQ(d.weekday, row.weekday);
        EXPECT_EQ(d.day_of_year, row.day_of_year);
        EXPECT_EQ(d.hour, 0);
        EXPECT_EQ(d.minute, 0);
    }
}

// The encoder switches form at the year, not at the last minute that would fit. Day 2889374 times
// 1440 is still below JDT_DATE_ONLY, yet 1 January 7911 must already come out as date-only.
TEST(Calendar, YearsFrom7911AreDateOnly)
{
    EXPECT_EQ(JDT_encode_date(12, 31, 7910), 2889373u * 1440u);
    EXPECT_EQ(JDT_encode_date(1, 1, 7911), JDT_DATE_ONLY + 2889374u);
    const uint32_t late = make_datetime(7911, 1, 1, 13, 45).minutes();
    EXPECT_EQ(late, JDT_DATE_ONLY + 2889374u) << "a date-only year drops the time";
    // Taking the remainder by 1440 without checking the form first would give 1342 here (22:22),
    // because the value is not a count of minutes.
    EXPECT_EQ(JDT_minute_of_day(late), 0u);
    EXPECT_EQ(JDT_date_only(late), late);
}

TEST(Calendar, DayNumbersZeroAndOne)
{
    a_datetime d;
    // Day 1 starts at minute 1440, not 0, which leaves the value 0 free to mean no date.
    JDT_date_from_minutes(1440, &d);
    EXPECT_EQ(d.year, 0);
    EXPECT_EQ(d.month, 2); // March
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.day_of_year, 60); // the year 0 is a leap year

    // No date breaks down to all-zero fields, including day 0, which no real date has. Callers can
    // tell it apart by that day.
    a_timestamp zero = {0, 0};
    JDT_to_datetime(&zero, &d);
    EXPECT_EQ(d.year, 0);
    EXPECT_EQ(d.month, 0);
    EXPECT_EQ(d.weekday, 0);
    EXPECT_EQ(d.day_of_year, 0);
    EXPECT_EQ(d.day, 0);
    EXPECT_EQ(d.hour, 0);
    EXPECT_EQ(d.second, 0);
    // Encoding and decoding are not inverse in the year 0: minute 1440 decodes to 1 March of that
    // year, but encoding any of its dates, like this one, is expected to give the no-date value.
    EXPECT_EQ(JDT_encode_date(5, 5, 0), 0u) << "the year 0 encodes as no date";
}

// The encoder does not reject or clamp a month or day just outside its range; it carries on. Month
// 13 of 2008 is January 2009, and day 0 of March is the last day of February.
TEST(Calendar, OutOfRangeFieldsFollowTheFormula)
{
    EXPECT_EQ(JDT_encode_date(13, 1, 2008), JDT_encode_date(1, 1, 2009));
    EXPECT_EQ(JDT_encode_date(3, 0, 2008), JDT_encode_date(2, 29, 2008));
    a_datetime d = make_datetime(2008, 1, 1);
    // Months are 0-based in the struct, so 12 is the thirteenth month and must roll into January
    // 2009.
    d.month = 12;
    EXPECT_EQ(d.minutes(), JDT_encode_date(1, 1, 2009));
}

TEST(Calendar, MinuteFieldsAndTimestampBreakdown)
{
    const a_timestamp t = make_stamp(2009, 5, 5, 12, 34, 56, 789012);
    EXPECT_EQ(JDT_minute_of_day(t.minutes), 12u * 60 + 34);
    EXPECT_EQ(JDT_date_only(t.minutes), JDT_encode_date(5, 5, 2009));
    // Seconds are folded into the microsecond field: 56 * 1,000,000 + 789,012.
    EXPECT_EQ(t.microseconds, 56789012u);
    EXPECT_EQ(stamp_text(t), "2009-05-05 12:34:56.789012");
    // The week number is a running count that steps on Sundays, not a week of the year. Saturday 3
    // January 2009 is day 733716 and gives 104816; the Sunday after gives 104817.
    EXPECT_EQ(JDT_week_number(t.minutes), (JDT_day_number(t.minutes) + 2) / 7);

    a_datetime time = make_datetime(1999, 1, 1, 23, 59, 58, 7);
    a_timestamp combined;
    // The date comes from the minutes and the time of day from the struct, whose own date (1999)
    // must be ignored.
    JDT_combine_date_time(t.minutes, &time, &combined);
    EXPECT_EQ(stamp_text(combined), "2009-05-05 23:59:58.000007");
}

// A count of 1-12 names a month of the given year, and anything else moves the year. For 2009, 0
// is December 2008, -1 November 2008, and 25 is two years and one month on, January 2011.
TEST(Calendar, RelativeMonthFoldsIntoYears)
{
    const struct {
        int count;
        const char *expected;
    } rows[] = {
        {0, "2008-12-15"}, {-1, "2008-11-15"}, {12, "2009-12-15"}, {13, "2010-01-15"}, {25, "2011-01-15"},
    };
    for (const auto &row : rows) {
        const a_timestamp t = {JDT_encode_relative_month(2009, row.count, 15), 0};
        EXPECT_EQ(stamp_text(t).substr(0, 10), row.expected) << "count " << row.count;
    }
}

// The expected text also tells the form of the result: a bare date such as "7911-02-06" means a
// date-only value, while a timed value shows its time even at midnight.
struct add_row {
    int part;
    int amount;
    a_timestamp input;
    const char *expected;
};

TEST(Calendar, AddParts)
{
    const a_timestamp new_year_7911 = {JDT_encode_date(1, 1, 7911), 0};
    // Month, quarter and year steps keep the day but cut it to the length of the target month, so
    // 31 January 2008 plus one month is 29 February. Weekday and day of year add plain days.
    // Second steps keep the fraction, but millisecond steps first drop what is below a
    // millisecond: 59.999500 s plus 1 ms gives 12:01:00.000000, not .000500. Part numbers outside
    // the enum, 0 and 16, leave the timestamp as it was.
    const add_row rows[] = {
        {2, 1, make_stamp(2008, 1, 31), "2008-02-29 00:00:00.000000"},
        {2, 1, make_stamp(2009, 1, 31, 10, 20, 0, 5), "2009-02-28 10:20:00.000005"},
        {2, -1, make_stamp(2009, 3, 31), "2009-02-28 00:00:00.000000"},
        {2, 13, make_stamp(2008, 1, 15), "2009-02-15 00:00:00.000000"},
        {2, -14, make_stamp(2009, 3, 15), "2008-01-15 00:00:00.000000"},
        {1, 1, make_stamp(2008, 2, 29, 10), "2009-02-28 10:00:00.000000"},
        {1, 4, make_stamp(2008, 2, 29), "2012-02-29 00:00:00.000000"},
        {1, -1, make_stamp(2009, 6, 1, 8, 0, 1, 2), "2008-06-01 08:00:01.000002"},
        {8, 1, make_stamp(2008, 11, 30), "2009-02-28 00:00:00.000000"},
        {8, -4, make_stamp(2009, 5, 5), "2008-05-05 00:00:00.000000"},
        {9, -2, make_stamp(2009, 1, 5, 7), "2008-12-22 07:00:00.000000"},
        {3, 1, make_stamp(2009, 12, 31, 23, 59, 59, 500000), "2010-01-01 23:59:59.500000"},
        {7, -365, make_stamp(2009, 3, 1), "2008-03-01 00:00:00.000000"},
        {10, 2, make_stamp(2008, 2, 28), "2008-03-01 00:00:00.000000"},
        {4, -3, make_stamp(2009, 3, 1, 1, 30), "2009-02-28 22:30:00.000000"},
        {4, 25, make_stamp(2009, 2, 28, 23), "2009-03-02 00:00:00.000000"},
        {5, -20, make_stamp(2009, 3, 1, 0, 10), "2009-02-28 23:50:00.000000"},
        {5, 2881, make_stamp(2009, 3, 1, 0, 10), "2009-03-03 00:11:00.000000"},
        {6, 90, make_stamp(2009, 5, 5, 12, 0, 30), "2009-05-05 12:02:00.000000"},
        {6, -31, make_stamp(2009, 5, 5, 12, 0, 30, 9), "2009-05-05 11:59:59.000009"},
        {6, -86400, make_stamp(2009, 3, 1, 0, 0, 1), "2009-02-28 00:00:01.000000"},
        {11, 1, make_stamp(2009, 5, 5, 12, 0, 59, 999500), "2009-05-05 12:01:00.000000"},
        {11, -1, make_stamp(2009, 5, 5, 12, 0, 0, 700), "2009-05-05 11:59:59.999000"},
        {11, -61000, make_stamp(2009, 5, 5, 12, 0, 30, 500000), "2009-05-05 11:59:29.500000"},
        {11, 120001, make_stamp(2009, 5, 5, 23, 59), "2009-05-06 00:01:00.001000"},
        {12, 1, make_stamp(2009, 5, 5, 12, 0, 59, 999999), "2009-05-05 12:01:00.000000"},
        {12, -2, make_stamp(2009, 3, 1, 0, 0, 0, 1), "2009-02-28 23:59:59.999999"},
        {12, 120000001, make_stamp(2009, 5, 5, 12), "2009-05-05 12:02:00.000001"},
        // The last day that keeps a time of day is day 2889409 (5 February 7911),
        // up to 10:07, the last minute below the date-only range.
        {3, 36, make_stamp(7910, 12, 31, 10, 7), "7911-02-05 10:07:00.000000"},
        {3, 36, make_stamp(7910, 12, 31, 12), "7911-02-05"},
        {3, 37, make_stamp(7910, 12, 31, 1), "7911-02-06"},
        {4, 37 * 24, make_stamp(7910, 12, 31, 1), "7911-02-06"},
        {5, 1, a_timestamp{2889409u * 1440u + 607u, 0}, "7911-02-05"},
        {3, -1, new_year_7911, "7910-12-31 00:00:00.000000"},
        {16, 5, make_stamp(2009, 5, 5, 12), "2009-05-05 12:00:00.000000"},
        {0, 5, make_stamp(2009, 5, 5, 12), "2009-05-05 12:00:00.000000"},
    };
    for (const add_row &row : rows) {
        // JDT_add changes its argument in place, so it works on a copy and the row keeps its input
        // for the failure message.
        a_timestamp t = row.input;
        JDT_add(row.part, row.amount, &t);
        EXPECT_EQ(stamp_text(t), row.expected) << "part " << row.part << " amount " << row.amount << " on "
                                               << stamp_text(row.input);
    }
}

// Unlike JDT_add, this function does not turn a late result into the date-only form. Forty days
// after noon on 31 December 7910 the minutes are above JDT_DATE_ONLY, and they must still be the
// plain sum.
TEST(Calendar, AddMicrosecondsKeepsTheTimedForm)
{
    const a_timestamp source = make_stamp(7910, 12, 31, 12);
    a_timestamp moved;
    JDT_add_microseconds(&moved, &source, 40LL * 86400 * 1000000);
    EXPECT_EQ(moved.minutes, source.minutes + 40u * 1440u);
    EXPECT_EQ(moved.microseconds, 0u);

    const a_timestamp early = make_stamp(2009, 5, 5, 12, 0, 0, 1);
    // 1 - 2 is negative, so a minute has to be borrowed to leave 59,999,999 in the unsigned field.
    JDT_add_microseconds(&moved, &early, -2);
    EXPECT_EQ(stamp_text(moved), "2009-05-05 11:59:59.999999");
    JDT_add_microseconds(&moved, &early, 60000000LL * 3 + 5);
    EXPECT_EQ(stamp_text(moved), "2009-05-05 12:03:00.000006");
    // With the most negative amount only the range of the microseconds is checked, since a
    // remainder of a negative number is itself negative in C++ and needs correcting.
    JDT_add_microseconds(&moved, &early, INT64_MIN);
    EXPECT_LT(moved.microseconds, 60000000u);
}

struct diff_row {
    int part;
    a_timestamp a;
    a_timestamp b;
    int64_t expected;
};

TEST(Calendar, DiffParts)
{
    // A date-only operand has no minute count to subtract, so the hour rows that use it check the
    // mixed case.
    const a_timestamp date_only_7911 = {JDT_encode_date(1, 1, 7911), 0};
    // Year, month, quarter and week count the boundaries crossed, so one day over New Year is a
    // full year, and weeks turn on Sunday. Hours and seconds between timed values are elapsed time
    // cut towards zero: 10:59 to 12:58 is 1. Beside a date-only value hours are clock hours
    // instead, so 22:30 to midnight is 2. Milliseconds are cut on each side before subtracting:
    // 1002 - 0, though only 1001.001 ms passed. Day of year subtracts the two positions in their
    // years, hence -365 from 31 December 2008 to the next day.
    const diff_row rows[] = {
        {1, make_stamp(2008, 12, 31), make_stamp(2009, 1, 1), 1},
        {1, make_stamp(2009, 6, 1), make_stamp(2008, 12, 31), -1},
        {2, make_stamp(2008, 12, 31), make_stamp(2009, 1, 1), 1},
        {2, make_stamp(2009, 3, 15), make_stamp(2008, 1, 20), -14},
        {3, make_stamp(2008, 12, 31, 23, 59), make_stamp(2009, 1, 1), 1},
        {3, make_stamp(2008, 2, 28), make_stamp(2008, 3, 1), 2},
        {4, make_stamp(2009, 5, 5, 10, 59), make_stamp(2009, 5, 5, 12, 58), 1},
        {4, make_stamp(2009, 5, 5, 12, 58), make_stamp(2009, 5, 5, 10, 59), -1},
        {4, date_only_7911, make_stamp(7910, 12, 31, 23, 30), -1},
        {4, make_stamp(7910, 12, 31, 22, 30), date_only_7911, 2},
        {5, make_stamp(2009, 3, 1, 0, 10), make_stamp(2009, 2, 28, 23, 50), -20},
        {6, make_stamp(2009, 5, 5, 12, 0, 30, 900000), make_stamp(2009, 5, 5, 12, 0, 31, 100000), 0},
        {6, make_stamp(2009, 5, 5, 12, 0, 30), make_stamp(2009, 5, 5, 12, 2, 0, 500000), 90},
        {6, make_stamp(2009, 5, 5, 12, 2, 0, 500000), make_stamp(2009, 5, 5, 12, 0, 30), -90},
        {7, make_stamp(2009, 5, 5), make_stamp(2009, 5, 9), 0},
        {8, make_stamp(2008, 12, 31), make_stamp(2009, 1, 1), 1},
        {8, make_stamp(2009, 1, 1), make_stamp(2009, 3, 31), 0},
        {9, make_stamp(2009, 1, 3), make_stamp(2009, 1, 4), 1},  // Saturday to Sunday
        {9, make_stamp(2009, 1, 4), make_stamp(2009, 1, 10), 0}, // Sunday to Saturday
        {9, make_stamp(2009, 1, 10), make_stamp(2009, 1, 3), -1},
        {10, make_stamp(2009, 1, 1), make_stamp(2009, 12, 31), 364},
        {10, make_stamp(2008, 12, 31), make_stamp(2009, 1, 1), -365},
        {11, make_stamp(2009, 5, 5, 12, 0, 0, 999), make_stamp(2009, 5, 5, 12, 0, 1, 2000), 1002},
        {12, make_stamp(2009, 5, 5, 12, 0, 0, 500000), make_stamp(2009, 5, 5, 12, 1, 0, 250000), 59750000},
        {12, make_stamp(1900, 1, 1), make_stamp(2000, 1, 1), 36524LL * 86400 * 1000000},
        {0, make_stamp(1900, 1, 1), make_stamp(2000, 1, 1), 0},
        {16, make_stamp(1900, 1, 1), make_stamp(2000, 1, 1), 0},
    };
    for (const diff_row &row : rows)
        EXPECT_EQ(JDT_diff(row.part, &row.a, &row.b), row.expected)
            << "part " << row.part << " from " << stamp_text(row.a) << " to " << stamp_text(row.b);
}

TEST(Calendar, PartsOfOneTimestamp)
{
    const a_timestamp t = make_stamp(2008, 12, 29, 13, 45, 30, 123456);
    // Indexed by part number, with 0 expected for the two numbers outside the enum. Weekday counts
    // from Sunday as 1, so this Monday is 2, while its ISO weekday is 1. Day of year is 1-based
    // here, unlike a_datetime. Milliseconds and microseconds are each the whole fraction of the
    // second, 123 and 123456.
    const int expected[] = {0, 2008, 12, 29, 13, 45, 30, 2, 4, 53, 364, 123, 123456, 1, 2009, 1, 0};
    for (int part = 0; part <= 16; ++part)
        EXPECT_EQ(JDT_part(part, &t), expected[part]) << "part " << part;
}

// An ISO week runs from Monday and belongs to the year that holds its Thursday. Monday 29 December
// 2008 shares a week with Thursday 1 January 2009, so it is week 1 of 2009, and the ISO year must
// change along with the week.
TEST(Calendar, IsoWeeksAtYearEnds)
{
    const struct {
        int year, month, day, week, iso_year;
    } rows[] = {
        {2008, 12, 29, 1, 2009},  {2010, 1, 1, 53, 2009},  {2016, 1, 1, 53, 2015}, // Friday
        {2016, 1, 4, 1, 2016},    {2022, 1, 1, 52, 2021},  {2022, 1, 3, 1, 2022},  // Saturday
        {2005, 1, 1, 53, 2004},   {2017, 1, 1, 52, 2016},  {2017, 1, 2, 1, 2017},  // Sunday
        {2026, 1, 1, 1, 2026},    {2020, 12, 31, 53, 2020}, {2019, 12, 30, 1, 2020},
        {2024, 12, 31, 1, 2025},  {2008, 12, 28, 52, 2008},
    };
    for (const auto &row : rows) {
        const a_timestamp t = make_stamp(row.year, row.month, row.day);
        EXPECT_EQ(JDT_part(JDT_PART_ISO_WEEK, &t), row.week) << stamp_text(t);
        EXPECT_EQ(JDT_part(JDT_PART_ISO_YEAR, &t), row.iso_year) << stamp_text(t);
    }
}

TEST(Calendar, Compare)
{
    const a_timestamp noon = make_stamp(2009, 5, 5, 12);
    const a_timestamp later_minute = make_stamp(2009, 5, 5, 12, 1);
    const a_timestamp later_micro = make_stamp(2009, 5, 5, 12, 0, 0, 1);
    EXPECT_EQ(JDT_compare(&noon, &noon), 0);
    // Minutes decide before microseconds: 12:01 is later although its microsecond field, 0, is
    // smaller than the other's 1.
    EXPECT_EQ(JDT_compare(&later_minute, &later_micro), 1);
    EXPECT_EQ(JDT_compare(&noon, &later_micro), 2);
}

// When the minutes differ by one, the gap must be taken across the minute: 59.9 s against 0.1 s of
// the next minute is 200,000 microseconds apart, so it lies within 500,000 and gives 4.
TEST(Calendar, CompareWithinTolerance)
{
    const struct {
        a_timestamp a, b;
        uint32_t tolerance;
        int expected;
    } rows[] = {
        {make_stamp(2009, 5, 5, 12, 0, 1), make_stamp(2009, 5, 5, 12, 0, 1), 0, 0},
        {make_stamp(2009, 5, 5, 12, 0, 2), make_stamp(2009, 5, 5, 12, 0, 1), 500000, 1},
        {make_stamp(2009, 5, 5, 12, 0, 0, 300000), make_stamp(2009, 5, 5, 12, 0, 0, 100000), 500000, 3},
        {make_stamp(2009, 5, 5, 12, 0, 0), make_stamp(2009, 5, 5, 12, 0, 1), 500000, 2},
        {make_stamp(2009, 5, 5, 12, 0, 59, 900000), make_stamp(2009, 5, 5, 12, 1, 0, 100000), 500000, 4},
        {make_stamp(2009, 5, 5, 12, 1, 0, 900000), make_stamp(2009, 5, 5, 12, 0, 59, 100000), 500000, 1},
        {make_stamp(2009, 5, 5, 12, 1, 0, 100000), make_stamp(2009, 5, 5, 12, 0, 59, 900000), 500000, 3},
        // Minutes two apart decide at once, whatever the tolerance.
        {make_stamp(2009, 5, 5, 12, 2, 0), make_stamp(2009, 5, 5, 12, 0, 59, 999999), 200000000, 1},
        {make_stamp(2009, 5, 5, 12, 0, 59, 999999), make_stamp(2009, 5, 5, 12, 2, 0), 200000000, 2},
    };
    for (const auto &row : rows)
        EXPECT_EQ(JDT_compare_within(&row.a, &row.b, row.tolerance), row.expected)
            << stamp_text(row.a) << " against " << stamp_text(row.b);
}

TEST(Calendar, Encoding1600RoundTrips)
{
    // The second encoding has its zero at 29 February 1600, day 584388 in this one, so timed
    // values differ by 584388 * 1440 = 841,518,720 minutes.
    EXPECT_EQ(JDT_to_1600_minutes(JDT_encode_date(2, 29, 1600)), 0u);
    const uint32_t values[] = {
        make_stamp(2009, 5, 5, 12, 34).minutes,
        make_stamp(7910, 12, 31, 23, 59).minutes,
        0xF7FFFFFFu,                 // the largest timed value
        JDT_DATE_ONLY + 1u,          // the smallest date-only value
        JDT_encode_date(1, 1, 7911), // date-only
        0xFFFFFFFFu,                 // the largest date-only value
    };
    for (uint32_t value : values) {
        const uint32_t encoded = JDT_to_1600_minutes(value);
        EXPECT_EQ(JDT_from_1600_minutes(encoded), value) << std::hex << value;
    }
    // The timed test of the second encoding sits exactly at our date-only boundary.
    EXPECT_EQ(JDT_to_1600_minutes(0xF7FFFFFFu) + 975736448u, 0xFFFFFFFFu);
    // The sum wraps in 32 bits to 0, right after the 0xFFFFFFFF of the largest timed value. The
    // two ranges therefore meet without a gap, and one unsigned comparison can tell the forms
    // apart when decoding.
    EXPECT_EQ(JDT_to_1600_minutes(JDT_DATE_ONLY + 1u) + 975736448u, 0u);
    EXPECT_EQ(JDT_to_1600_minutes(JDT_encode_date(1, 1, 7911)), 2889374u - 975736449u);
}

TEST(LocalOffset, OfALocalDateAndTime)
{
    // Offsets are seconds east of UTC, so New York is negative. The two 1970 rows matter because
    // -1 is also the error result of mktime, and a real answer must not be taken for a failure.
    const struct {
        const char *zone;
        a_datetime when;
        int expected;
    } rows[] = {
        {"Europe/Berlin", make_datetime(2025, 1, 15, 12), 3600},
        {"Europe/Berlin", make_datetime(2025, 7, 15, 12), 7200},
        {"Europe/Berlin", make_datetime(2025, 7, 15, 1), 7200},           // UTC is the day before
        {"America/New_York", make_datetime(2025, 1, 15, 22), -18000},     // UTC is the day after
        {"Europe/Dublin", make_datetime(2025, 1, 15, 12), 0},
        {"Europe/Dublin", make_datetime(2025, 7, 15, 12), 3600},
        {"Europe/Berlin", make_datetime(2038, 12, 1, 12), 3600},          // beyond a 32-bit time_t
        // mktime answers -1 for the second before 1970 UTC.
        {"Europe/Berlin", make_datetime(1970, 1, 1, 0, 59, 59), 3600},
        {"Asia/Kolkata", make_datetime(1970, 1, 1, 5, 29, 59), 19800},
        // Beyond the system's range the rules now in force apply.
        {"Europe/Berlin", make_datetime(2038, 7, 15, 12), 7200},
        {"Europe/Dublin", make_datetime(2038, 7, 15, 12), 3600},
        {"America/New_York", make_datetime(2038, 3, 20, 12), -14400},
        {"Australia/Lord_Howe", make_datetime(2079, 10, 12, 12), 39600},
        {"America/New_York", make_datetime(2045, 11, 2, 12), -14400},
        {"Europe/Berlin", make_datetime(2100, 7, 15, 12), 7200},
    };
    for (const auto &row : rows) {
        // a_datetime carries no zone, so the row's zone has to be in scope before the offset is
        // asked for.
        scoped_zone zone(row.zone);
        EXPECT_EQ(row.when.local_utc_offset(), row.expected) << row.zone << " " << row.when.year;
    }
}

TEST(LocalOffset, LaterYearsFollowTheZoneRulesWhereTimeIs64Bits)
{
    // Brazil dropped summer time in 2019; 2012, the latest year before 2038
    // with 2040's calendar, still had it in February.
    scoped_zone zone("America/Sao_Paulo");
    // A 64-bit time_t reaches 2040 itself and gives standard time, -3 hours. A 32-bit one ends in
    // January 2038, so 2012 stands in and brings its summer time, -2 hours.
    const int expected = sizeof(time_t) >= 8 ? -10800 : -7200;
    EXPECT_EQ(make_datetime(2040, 2, 1, 12).local_utc_offset(), expected);
    // Confirms that 2012 really had summer time on that date, without which the two outcomes above
    // would not differ.
    EXPECT_EQ(make_datetime(2012, 2, 1, 12).local_utc_offset(), -7200);
}

// The substitute year must match in both length and first weekday, because zone rules name
// weekdays. In 2027 Berlin changes on Sunday 28 March, so the 29th is summer time; in 2030 the
// change is on the 31st and the same date would give 3600.
TEST(LocalOffset, YearsOutsideTheSystemRangeUseASubstitute)
{
    scoped_zone zone("Europe/Berlin");
    // 2100 is a common year starting on a Friday, like 2027 (the latest such
    // year before 2038, used where time_t is 32 bits); 1960 a leap year starting on a Friday, like 1988
    // (the first such year from 1970 on). 2038 starts on a Friday like 2010.
    EXPECT_EQ(make_datetime(2100, 3, 29, 12).local_utc_offset(), make_datetime(2027, 3, 29, 12).local_utc_offset());
    EXPECT_EQ(make_datetime(2100, 3, 29, 12).local_utc_offset(), 7200);
    EXPECT_EQ(make_datetime(1960, 7, 15, 12).local_utc_offset(), make_datetime(1988, 7, 15, 12).local_utc_offset());
    // Germany kept no summer time in 1960, so 7200 for that July shows that the rules of 1988 are
    // applied to it rather than the historical ones.
    EXPECT_EQ(make_datetime(1988, 7, 15, 12).local_utc_offset(), 7200);
}

} // namespace
