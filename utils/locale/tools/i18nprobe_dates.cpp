// i18nprobe commands of the calendar code: datepart, dateadd, datediff, utcoffset, fmt.

#include "utils/locale/tools/i18nprobe.h"
#include "utils/etc/ut_collation.h"
#include "utils/locale/ut_date_format.h"
#include "utils/locale/ut_datetime.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_tick.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Reads a decimal integer in [low, high] and moves *text past it.
bool read_int(const char **text, long low, long high, long *value)
{
    const char *start = *text;
    // strtoll skips leading white space by itself, so the first character is checked here: " 5"
    // and an empty string are refused before it runs.
    if (*start != '-' && *start != '+' && (*start < '0' || *start > '9'))
        return false;
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    const long long parsed = strtoll(start, &end, 10);
    if (end == start || errno == ERANGE || parsed < low || parsed > high)
        return false;
    *value = static_cast<long>(parsed);
    *text = end;
    return true;
}

// Succeeds only when the number ends the string. The pointer is this function's own copy, so the
// caller's does not move. For "12x" the result is false although *value has already become 12.
bool read_whole_int(const char *text, long low, long high, long *value)
{
    return read_int(&text, low, high, value) && *text == '\0';
}

// On a mismatch the text stays where it was. The terminating NUL matches no separator, so the
// pointer cannot run past the end.
bool expect(const char **text, char c)
{
    if (**text != c)
        return false;
    ++*text;
    return true;
}

// Fraction digits after the seconds, as microseconds.
bool read_fraction(const char **text, uint32_t *microsecond)
{
    uint32_t value = 0;
    int digits = 0;
    for (; **text >= '0' && **text <= '9'; ++*text) {
        // A seventh digit fails the whole parse; nothing is rounded or cut off.
        if (++digits > 6)
            return false;
        value = value * 10 + static_cast<uint32_t>(**text - '0');
    }
    if (digits == 0)
        return false;
    // Scales short fractions up to six digits: ".5" gives value 5 after one digit, and five
    // multiplications make it 500000.
    for (; digits < 6; ++digits)
        value *= 10;
    *microsecond = value;
    return true;
}

// 'Y-M-D h:m:s[.us]' as a local datetime.
bool parse_datetime(const char *text, a_datetime *datetime)
{
    long year, month, day, hour, minute, second;
    uint32_t microsecond = 0;
    // Each reader moves text, so the order of the terms is the grammar and the first failure ends
    // the chain. The '-' must be taken by expect before the next number, or read_int would read it
    // as a sign and get -2 from "-2".
    if (!read_int(&text, 0, 65535, &year) || !expect(&text, '-') || !read_int(&text, 1, 12, &month) ||
        !expect(&text, '-') || !read_int(&text, 1, 31, &day) || !expect(&text, ' ') ||
        !read_int(&text, 0, 23, &hour) || !expect(&text, ':') || !read_int(&text, 0, 59, &minute) ||
        !expect(&text, ':') || !read_int(&text, 0, 59, &second))
        return false;
    // The dot is stepped over before the digits are read. A dot with no digit after it fails,
    // because read_fraction wants at least one.
    if (*text == '.' && !read_fraction(&++text, &microsecond))
        return false;
    if (*text != '\0')
        return false;
    *datetime = a_datetime{};
    datetime->year = static_cast<uint16_t>(year);
    // Months count from 0 in a_datetime, so March is read as 3 and stored as 2; print_timestamp
    // adds the 1 back. The ranges checked above make these narrowing casts lossless.
    datetime->month = static_cast<uint8_t>(month - 1);
    datetime->day = static_cast<uint8_t>(day);
    datetime->hour = static_cast<uint8_t>(hour);
    datetime->minute = static_cast<uint8_t>(minute);
    datetime->second = static_cast<uint8_t>(second);
    datetime->microsecond = microsecond;
    return true;
}

bool parse_timestamp(const char *text, a_timestamp *timestamp)
{
    a_datetime datetime;
    if (!parse_datetime(text, &datetime))
        return false;
    datetime.to_timestamp(timestamp);
    return true;
}

void print_timestamp(const a_timestamp &timestamp)
{
    a_datetime d;
    JDT_to_datetime(&timestamp, &d);
    // Minutes at or above JDT_DATE_ONLY mark a value without a time of day, so only its date is
    // printed.
    if (timestamp.minutes >= JDT_DATE_ONLY)
        printf("%04u-%02u-%02u\n", d.year, d.month + 1u, d.day);
    else
        printf("%04u-%02u-%02u %02u:%02u:%02u.%06u\n", d.year, d.month + 1u, d.day, d.hour, d.minute,
               d.second, d.microsecond);
}

bool parse_date_line(const char *line, long *year, long *month, long *day)
{
    const char *text = line;
    // The lambda holds text by reference, so it and read_int advance the same pointer. Blanks must
    // be skipped before each number because read_int refuses them.
    auto skip_blanks = [&text] {
        while (*text == ' ' || *text == '\t')
            ++text;
    };
    skip_blanks();
    // The int limits matter later: print_date_parts casts all three values to int.
    if (!read_int(&text, INT_MIN, INT_MAX, year))
        return false;
    skip_blanks();
    if (!read_int(&text, INT_MIN, INT_MAX, month))
        return false;
    skip_blanks();
    if (!read_int(&text, INT_MIN, INT_MAX, day))
        return false;
    skip_blanks();
    // Accepts LF and CRLF line ends, and a last line that has none.
    return *text == '\n' || *text == '\r' || *text == '\0';
}

void print_date_parts(long year, long month, long day)
{
    const int y = static_cast<int>(year), m = static_cast<int>(month), d = static_cast<int>(day);
    // JDT_encode_date takes month, day, year, in that order. The date is printed from the encoded
    // value rather than from the input, so the output shows what the encoding made of the three
    // numbers.
    const a_timestamp t = {JDT_encode_date(m, d, y), 0};
    printf("%04d-%02d-%02d dn=%u doy=%d wd=%d iso=%d-W%d-%d since1900=%d\n", JDT_part(JDT_PART_YEAR, &t),
           JDT_part(JDT_PART_MONTH, &t), JDT_part(JDT_PART_DAY, &t), JDT_day_number(t.minutes),
           JDT_part(JDT_PART_DAY_OF_YEAR, &t), JDT_part(JDT_PART_WEEKDAY, &t), JDT_part(JDT_PART_ISO_YEAR, &t),
           JDT_part(JDT_PART_ISO_WEEK, &t), JDT_part(JDT_PART_ISO_WEEKDAY, &t), JDT_days_since_1900(m, d, y));
}

int run_datepart()
{
    char line[256];
    int status = 0;
    for (long number = 1; fgets(line, sizeof line, stdin); ++number) {
        long year, month, day;
        // With no newline in the buffer, the line is complete only if the input has ended.
        // Otherwise it was longer than the buffer, and it is refused even if its start would
        // parse.
        const bool whole = strchr(line, '\n') != nullptr || feof(stdin);
        if (whole && parse_date_line(line, &year, &month, &day)) {
            print_date_parts(year, month, day);
            continue;
        }
        fprintf(stderr, "i18nprobe: line %ld: expected 'Y M D'\n", number);
        // A bad line makes the final status 1, but the lines after it are still handled.
        status = 1;
        // Skip the rest of an overlong line.
        for (int c = whole ? '\n' : getchar(); c != '\n' && c != EOF; c = getchar()) {
        }
    }
    return status;
}

int run_dateadd(const char *part_text, const char *amount_text, const char *when)
{
    long part, amount;
    a_timestamp timestamp;
    if (!read_whole_int(part_text, INT_MIN, INT_MAX, &part) ||
        !read_whole_int(amount_text, INT_MIN, INT_MAX, &amount) || !parse_timestamp(when, &timestamp))
        return probe_usage();
    // Changes timestamp in place, so the value printed next is the sum.
    JDT_add(static_cast<int>(part), static_cast<int>(amount), &timestamp);
    print_timestamp(timestamp);
    return 0;
}

int run_datediff(const char *part_text, const char *a_text, const char *b_text)
{
    long part;
    a_timestamp a, b;
    if (!read_whole_int(part_text, INT_MIN, INT_MAX, &part) || !parse_timestamp(a_text, &a) ||
        !parse_timestamp(b_text, &b))
        return probe_usage();
    printf("%lld\n", static_cast<long long>(JDT_diff(static_cast<int>(part), &a, &b)));
    return 0;
}

int run_utcoffset(const char *when)
{
    // Without a time the offset comes from ut_local_utc_offset; with one it is worked out for that
    // local datetime.
    if (!when) {
        printf("%d\n", ut_local_utc_offset());
        return 0;
    }
    a_datetime datetime;
    if (!parse_datetime(when, &datetime))
        return probe_usage();
    printf("%d\n", datetime.local_utc_offset());
    return 0;
}

// JDT_format of a datetime with the English names and the default
// collation.
int run_fmt(const char *picture, const char *when, const char *zone_text)
{
    a_timestamp timestamp;
    long zone = 0;
    // The zone is optional and stays 0 when its argument is absent.
    if (!parse_timestamp(when, &timestamp) ||
        (zone_text != nullptr && !read_whole_int(zone_text, -1440, 1440, &zone)))
        return probe_usage();
    a_datetime datetime;
    JDT_to_datetime(&timestamp, &datetime);
    UTLocale locale;
    // The collation is given the locale's address, so the locale is declared first and destroyed
    // last.
    UTCollation collation(&locale);
    char out[512];
    size_t length = JDT_format(&datetime, out, sizeof out, picture, &JDT_english_langstrings,
                               &collation, static_cast<int>(zone));
    // Writes exactly the length JDT_format returned, without relying on a terminator.
    fwrite(out, 1, length, stdout);
    putchar('\n');
    return 0;
}

} // namespace

// Needs argc of at least 2, since argv[1] is read unchecked. The counts include the program and
// command names, so dateadd with three arguments has argc 5. A known command with a wrong count
// ends in kProbeNotMine, just like an unknown name.
int probe_date_command(int argc, char **argv)
{
    const char *command = argv[1];
    if (strcmp(command, "datepart") == 0 && argc == 2)
        return run_datepart();
    if (strcmp(command, "dateadd") == 0 && argc == 5)
        return run_dateadd(argv[2], argv[3], argv[4]);
    if (strcmp(command, "datediff") == 0 && argc == 5)
        return run_datediff(argv[2], argv[3], argv[4]);
    if (strcmp(command, "utcoffset") == 0 && argc <= 3)
        return run_utcoffset(argc == 3 ? argv[2] : nullptr);
    if (strcmp(command, "fmt") == 0 && (argc == 4 || argc == 5))
        return run_fmt(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    return kProbeNotMine;
}
