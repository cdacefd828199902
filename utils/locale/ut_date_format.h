#ifndef UT_DATE_FORMAT_H
#define UT_DATE_FORMAT_H
// Picture-driven date formatting, date names, and readers of schedules and
// date texts.
#include <cstddef>
#include <cstdint>

#include "utils/etc/ut_export.h"
#include "utils/locale/ut_datetime.h"

class UTCollation;
class UTMessageCatalog;

// Entries of a name set.
enum {
    JDT_DAY_NAMES = 0,          // 7, Sunday first
    JDT_SHORT_DAY_NAMES = 8,    // 7
    JDT_MONTH_NAMES = 16,       // 12, January first
    JDT_SHORT_MONTH_NAMES = 29, // 12
    JDT_LONG_AM = 42,
    JDT_LONG_PM = 43,
    JDT_SHORT_AM = 44,
    JDT_SHORT_PM = 45,
    JDT_NAME_COUNT = 46,
};

// A name set: day and month names and the morning and afternoon words;
// entries 7, 15, 28 and 41 are null.
struct a_langstrings {
    const char* text[JDT_NAME_COUNT];
};
UT_EXPORT_C const a_langstrings JDT_english_langstrings;
// The catalog message of each entry of a localised set (0 for the nulls).
extern const unsigned JDT_name_message_ids[JDT_NAME_COUNT];

// Up to three name sets, searched in order, for formatting and reading.
struct a_date_names {
    static constexpr int MAX_SETS = 3;

    // Sets {own (all null), English}.
    explicit a_date_names(const UTCollation* collation);
    ~a_date_names();
    a_date_names(const a_date_names&) = delete;
    a_date_names& operator=(const a_date_names&) = delete;

    // Fills the own set from the catalog (null where a message is missing).
    void load_localized(UTMessageCatalog* catalog);
    // Uses the given sets (at most three).
    void set_sets(int count, const a_langstrings* const* sets);
    // The byte length of the longest name of all sets.
    size_t longest_name();

    const UTCollation* collation;
    int settings[2];  // 1 and 50 initially; kept for callers
    size_t longest;
    int count;
    const a_langstrings* sets[MAX_SETS];
    a_langstrings own;
};

// Formats datetime by picture into out (no terminator); the bytes written.
// Letters, in either case, in runs: Y year, M month (minutes right after a
// ':'), D weekday/day, H hour, N minute, S seconds then fractions, J day of
// the year, I milliseconds, U microseconds, A/P morning and afternoon
// words (and a 12-hour clock), E/F nothing, '+' the zone sign (H and N
// then give the zone offset). Anything else is copied. collation may be
// null (single bytes, ASCII case).
size_t JDT_format(const a_datetime* datetime, char* out, size_t size, const char* picture,
                  const a_langstrings* names, const UTCollation* collation, int zone_minutes);
// Into size - 1 bytes with zone 0, terminated; the length.
size_t JDT_format_cstring(const a_datetime* datetime, char* out, size_t size, const char* picture,
                          const a_langstrings* names, const UTCollation* collation);
// Default pictures of the numbered styles; null for an unknown style.
const char* JDT_time_picture(int style);
const char* JDT_date_picture(int style);

// The day (0-6) whose long or short name in the first matching set starts
// text and is not followed by a letter; -1 when none.
int JDT_match_day_name(const char* text, const UTCollation* collation, const a_date_names* names);

// Minute counts that mean "none".
constexpr uint32_t JDT_NO_MINUTES = 0xFFFFFFFFu;

// "EVERY:h:mm", "INFINITE", or entries "DAY@TIME[-TIME]" separated by
// commas (DAY: EVERYDAY, WEEKDAY, 0-31 with 0 the last day of the month,
// or a day name). now is a minute count; wait and window are the minutes
// until the nearest window opens and closes. 1 valid, 0 not.
int JDT_parse_schedule(const a_date_names* names, const UTCollation* collation, const char* text,
                       uint32_t now, int* repeating, uint32_t* wait, uint32_t* window);
// Reads text by picture (DD, MM, MMM, YY, YYYY, HH[:NN[:SS[.SSS]]][AA],
// separators '-', '.', '/'); two-digit years below pivot_year are 20yy.
// Fields the picture lacks come from today. 1 valid, 0 not.
int JDT_parse_date_picture(const char* text, a_datetime* datetime, const char* picture,
                           const UTCollation* collation, int pivot_year,
                           const a_date_names* names);
// Reads a free-form date and time. Month and day names fill their fields;
// "hh:mm[:ss[.frac]]" (or hhmm after a 'T') the time; 'Z' or "+hh[:mm]" /
// "-hh[:mm]" after the time the zone (minutes; -1 when none). A number of
// three or four digits in the date part is always the year. The other
// numbers go, in order, to the fields no name gave, in the sequence that
// order names: 0 month, day, year; 1 day, month, year; 2 year, month, day;
// any other value counts as 0. Two-digit years follow pivot_year. 1 valid,
// 0 not.
int JDT_parse_date_text(const char* text, a_datetime* datetime, int order,
                        const UTCollation* collation, int pivot_year, const a_date_names* names,
                        int* zone);

#endif
