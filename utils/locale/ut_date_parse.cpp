// Readers of day names, schedules and date texts.
#include <strings.h>

#include <cstring>

#include "utils/etc/ut_collation.h"
#include "utils/locale/ut_date_format.h"

namespace {

constexpr uint32_t MINUTES_PER_DAY = 1440;
// The sparsest entry, day 31 of the month, recurs after at most 61 days, so a search of this
// length meets each kind of entry.
constexpr int SCHEDULE_SEARCH_DAYS = 400;
constexpr uint32_t UNSET = 0xFFFFFFFFu;  // a field not given yet

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The collation gets the whole rest of the text, since a letter may take several bytes. The end of
// the text is no letter, so a name there still counts as a whole word.
bool is_letter_at(const UTCollation* collation, const char* p) {
    if (*p == '\0') return false;
    if (collation != nullptr) return collation->is_alpha(p, std::strlen(p)) != 0;
    return (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
}

// Bytes of text that name matches (at most limit characters of name when
// limit is not 0); 0 when it does not start text.
size_t match_name(const char* name, const char* text, const UTCollation* collation, size_t limit) {
    if (name == nullptr || *name == '\0') return 0;
    size_t name_length = std::strlen(name);
    if (limit != 0) {
        // A lead byte at the end of a damaged name never steps past its end.
        const char* end = name + name_length;
        const char* p = name;
        for (size_t n = 0; n < limit && p < end; ++n) {
            // The lead byte tells how many bytes a character takes, so limit counts characters,
            // not bytes: with limit 3, "January" is cut to "Jan".
            size_t step = collation != nullptr ? collation->impl()->char_length(static_cast<uint8_t>(*p)) : 1;
            p += step < static_cast<size_t>(end - p) ? step : static_cast<size_t>(end - p);
        }
        name_length = static_cast<size_t>(p - name);
    }
    size_t text_length = std::strlen(text);
    if (collation == nullptr) {
        return text_length >= name_length && strncasecmp(name, text, name_length) == 0 ? name_length : 0;
    }
    const char* position = text;
    // The matched stretch of text need not be as long as the name, so its length is taken from
    // position and not from name_length.
    if (!collation->match_prefix(name, name + name_length, text, text + text_length, &position)) return 0;
    return static_cast<size_t>(position - text);
}

// The index within a group of the first name of any set that starts text
// as a whole word; -1 when none. consumed gets the bytes matched.
int match_group(const char* text, const UTCollation* collation, const a_date_names* names, int first,
                int count, size_t limit, bool whole_word, size_t* consumed) {
    // Null names give -1. The first hit in set order wins, not the longest one, and consumed is
    // written only on a hit.
    for (int s = 0; names != nullptr && s < names->count; ++s) {
        const a_langstrings* set = names->sets[s];
        if (set == nullptr) continue;
        for (int i = 0; i < count; ++i) {
            size_t n = match_name(set->text[first + i], text, collation, limit);
            // The look at the next character keeps a short name such as "Mar" from matching the
            // start of "March".
            if (n != 0 && (!whole_word || !is_letter_at(collation, text + n))) {
                *consumed = n;
                return i;
            }
        }
    }
    return -1;
}

// Each set is wrapped alone, so that its full and short names are both tried before the next set
// gets a turn. The index is later compared with a_datetime::weekday, so the names have to start
// with the same day, Sunday.
int match_day(const char* text, const UTCollation* collation, const a_date_names* names, size_t* consumed) {
    for (int s = 0; names != nullptr && s < names->count; ++s) {
        a_date_names one(collation);
        const a_langstrings* single[] = {names->sets[s]};
        one.set_sets(1, single);
        int day = match_group(text, collation, &one, JDT_DAY_NAMES, 7, 0, true, consumed);
        if (day < 0) day = match_group(text, collation, &one, JDT_SHORT_DAY_NAMES, 7, 0, true, consumed);
        if (day >= 0) return day;
    }
    return -1;
}

// Digits at p, at most max of them; false when there is none.
bool read_number(const char*& p, int max, uint32_t* value) {
    uint32_t v = 0;
    int n = 0;
    while (n < max && is_digit(*p)) {
        v = v * 10 + static_cast<uint32_t>(*p++ - '0');
        ++n;
    }
    *value = v;
    return n > 0;
}

bool starts_with_nocase(const char* text, const char* word) {
    return strncasecmp(text, word, std::strlen(word)) == 0;
}

// Morning (0) or afternoon (1) word of the sets, or 'a' / 'p' alone; -1.
int match_meridiem(const char*& p, const UTCollation* collation, const a_date_names* names) {
    size_t consumed = 0;
    int word = match_group(p, collation, names, JDT_LONG_AM, 4, 0, true, &consumed);
    if (word >= 0) {
        p += consumed;
        // The four names alternate between morning and afternoon, so an even index is AM and an
        // odd one PM.
        return word % 2;
    }
    if ((*p == 'a' || *p == 'A' || *p == 'p' || *p == 'P') && !is_letter_at(collation, p + 1)) {
        // The increment is complete before the second test runs, so p[-1] is the letter just read.
        return (*p++ == 'a' || p[-1] == 'A') ? 0 : 1;
    }
    return -1;
}

// 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15; with AM or PM given, hour 0 or 13 is
// refused. Without them the hour passes unchecked and its range is left to the caller.
bool apply_meridiem(uint32_t* hour, int meridiem) {
    if (meridiem < 0) return true;
    if (*hour < 1 || *hour > 12) return false;
    if (meridiem == 0 && *hour == 12) *hour = 0;
    if (meridiem == 1 && *hour < 12) *hour += 12;
    return true;
}

// "h:mm" with an optional AM or PM; minutes of the day.
bool read_schedule_time(const char*& p, uint32_t* minutes) {
    uint32_t hour, minute;
    if (!read_number(p, 2, &hour) || *p++ != ':') return false;
    const char* start = p;
    if (!read_number(p, 2, &minute) || p - start != 2 || minute >= 60) return false;
    int meridiem = -1;
    if (starts_with_nocase(p, "AM")) meridiem = 0;
    if (starts_with_nocase(p, "PM")) meridiem = 1;
    if (meridiem >= 0) {
        p += 2;
        if (!apply_meridiem(&hour, meridiem)) return false;
    } else if (hour > 24) {
        // Hour 24 passes, so that a window can end at midnight: "20:00-24:00" has the end 1440 and
        // lasts 240 minutes.
        return false;
    }
    *minutes = hour * 60 + minute;
    return true;
}

enum class DayKind { Every, Weekday, MonthDay, Named };

// value is used only by MonthDay and Named. start and end are minutes of the day; an end below
// start means that the window runs past midnight.
struct ScheduleEntry {
    DayKind kind;
    int value;  // day of the month (0 = last) or weekday
    uint32_t start, end;
};

bool read_entry(const char*& p, const a_date_names* names, const UTCollation* collation, ScheduleEntry* entry) {
    while (is_blank(*p)) ++p;
    uint32_t day;
    size_t consumed = 0;
    if (starts_with_nocase(p, "EVERYDAY")) {
        entry->kind = DayKind::Every;
        p += 8;
    } else if (starts_with_nocase(p, "WEEKDAY")) {
        entry->kind = DayKind::Weekday;
        p += 7;
    } else if (read_number(p, 2, &day)) {
        // At most two digits were read, so a third one fails the test for '@' below. 0 is let
        // through as the last day of the month.
        if (day > 31) return false;
        entry->kind = DayKind::MonthDay;
        entry->value = static_cast<int>(day);
    } else {
        entry->value = match_day(p, collation, names, &consumed);
        if (entry->value < 0) return false;
        entry->kind = DayKind::Named;
        p += consumed;
    }
    if (*p++ != '@' || !read_schedule_time(p, &entry->start)) return false;
    // An entry without a '-' part is a single moment, a window of length 0.
    entry->end = entry->start;
    if (*p == '-') {
        ++p;
        if (!read_schedule_time(p, &entry->end)) return false;
    }
    while (is_blank(*p)) ++p;
    // p stays on the comma or the end of the text, from which the caller tells whether another
    // entry follows.
    return *p == '\0' || *p == ',';
}

bool day_matches(const ScheduleEntry& entry, uint32_t day_number) {
    a_datetime dt;
    JDT_date_from_minutes(day_number * MINUTES_PER_DAY, &dt);
    switch (entry.kind) {
    case DayKind::Every: return true;
    case DayKind::Weekday: return dt.weekday >= 1 && dt.weekday <= 5;
    case DayKind::Named: return dt.weekday == entry.value;
    case DayKind::MonthDay: {
        if (entry.value != 0) return dt.day == entry.value;
        // The last day of a month is the one whose next day has another month: 28 February 2023
        // matches because 1 March follows.
        a_datetime next;
        JDT_date_from_minutes((day_number + 1) * MINUTES_PER_DAY, &next);
        return next.month != dt.month;
    }
    }
    return false;
}

// The next window of the entry that ends after now.
bool next_window(const ScheduleEntry& entry, uint32_t now, uint32_t* wait, uint32_t* window) {
    // "22:00-02:00" has start 1320 and end 120, so its length is 120 + 1440 - 1320 = 240 minutes.
    uint32_t length = entry.end >= entry.start ? entry.end - entry.start
                                               : entry.end + MINUTES_PER_DAY - entry.start;
    uint32_t today = now / MINUTES_PER_DAY;
    // The search starts with yesterday, whose window may run past midnight and still be open. Day
    // 0 has no day before it, and the unsigned subtraction would wrap.
    for (int i = -1; i < SCHEDULE_SEARCH_DAYS; ++i) {
        if (i < 0 && today == 0) continue;
        uint32_t day = today + static_cast<uint32_t>(i);
        if (!day_matches(entry, day)) continue;
        uint64_t open = uint64_t{day} * MINUTES_PER_DAY + entry.start;
        uint64_t close = open + length;
        // A window that closes exactly now is over. Both results count from now: at 9:00,
        // "10:00-12:00" gives wait 60 and window 180; at 11:00 it gives 0 and 60.
        if (close <= now) continue;
        *wait = open > now ? static_cast<uint32_t>(open - now) : 0;
        *window = static_cast<uint32_t>(close - now);
        return true;
    }
    return false;
}
}

int JDT_match_day_name(const char* text, const UTCollation* collation, const a_date_names* names) {
    if (text == nullptr) return -1;
    size_t consumed;
    return match_day(text, collation, names, &consumed);
}

// Tries "EVERY:h:mm", then "INFINITE", then a list of entries separated by commas. A bad entry
// late in a list gives 0 after the outputs were already written, so callers must test the result
// before they use them.
int JDT_parse_schedule(const a_date_names* names, const UTCollation* collation, const char* text,
                       uint32_t now, int* repeating, uint32_t* wait, uint32_t* window) {
    if (text == nullptr || *text == '\0' || repeating == nullptr || wait == nullptr || window == nullptr)
        return 0;
    // The colon keeps "EVERYDAY@..." out of this branch. "EVERY:1:30" sets wait and window to 90.
    if (starts_with_nocase(text, "EVERY:")) {
        const char* p = text + 6;
        uint32_t hours, minutes;
        if (!read_number(p, 4, &hours) || *p++ != ':' || !read_number(p, 2, &minutes) || *p != '\0')
            return 0;
        *repeating = 1;
        *wait = *window = hours * 60 + minutes;
        return 1;
    }
    if (strcasecmp(text, "INFINITE") == 0) {
        *repeating = 1;
        *wait = *window = JDT_NO_MINUTES;
        return 1;
    }
    *repeating = 0;
    *wait = *window = JDT_NO_MINUTES;
    // If no entry has a window within the search, JDT_NO_MINUTES stays in place and the result is
    // still 1, as the text was well formed.
    bool found = false;
    for (const char* p = text;;) {
        ScheduleEntry entry{};
        if (!read_entry(p, names, collation, &entry)) return 0;
        uint32_t entry_wait, entry_window;
        // The entry that opens first wins; on equal waits the one named earlier in the text is
        // kept.
        if (next_window(entry, now, &entry_wait, &entry_window) && (!found || entry_wait < *wait)) {
            *wait = entry_wait;
            *window = entry_window;
            found = true;
        }
        if (*p == '\0') break;
        ++p;
    }
    return 1;
}

namespace {

bool is_date_separator(char c) { return c == '-' || c == '.' || c == '/'; }

// Two-digit years below pivot_year fall in the 2000s, the others in the 1900s: with a pivot of 50,
// 49 becomes 2049 and 50 becomes 1950.
uint32_t pivot(uint32_t yy, int pivot_year) { return yy < static_cast<uint32_t>(pivot_year) ? 2000 + yy : 1900 + yy; }

struct TimeFields {
    uint32_t hour = 0, minute = 0, second = 0, microsecond = 0;
};

// hours[(':'|'.')minutes[(':'|'.')seconds[(':'|'.')fraction]]]
bool read_clock(const char*& p, TimeFields* time) {
    if (!read_number(p, 2, &time->hour)) return false;
    uint32_t* parts[] = {&time->minute, &time->second};
    for (uint32_t* part : parts) {
        // A separator with no digit after it ends the clock and stays unread, so an hour alone is
        // a complete time. Ranges are not checked here but in finish_date().
        if ((*p != ':' && *p != '.') || !is_digit(p[1])) return true;
        ++p;
        if (!read_number(p, 2, part)) return false;
    }
    if ((*p == ':' || *p == '.') && is_digit(p[1])) {
        ++p;
        const char* start = p;
        uint32_t fraction;
        read_number(p, 6, &fraction);
        // The fraction is scaled by its number of digits: ".25" reads as 25, and four
        // multiplications make it 250000 microseconds. A seventh digit stays unread.
        for (auto digits = p - start; digits < 6; ++digits) fraction *= 10;
        time->microsecond = fraction;
    }
    return true;
}

bool finish_date(a_datetime* dt, uint32_t year, uint32_t month, uint32_t day, const TimeFields& time) {
    a_datetime today;
    JDT_today(&today);
    dt->year = static_cast<uint16_t>(year != UNSET ? year : today.year);
    dt->month = static_cast<uint8_t>(month != UNSET ? month : today.month);
    dt->day = static_cast<uint8_t>(day != UNSET ? day : today.day);
    if (time.hour > 23 || time.minute > 59 || time.second > 59) return false;
    dt->hour = static_cast<uint8_t>(time.hour);
    dt->minute = static_cast<uint8_t>(time.minute);
    dt->second = static_cast<uint8_t>(time.second);
    dt->microsecond = time.microsecond;
    if (year > 9999 || month > 11 || day > 31) return false;
    return dt->is_valid();
}

// Setting bit 0x20 makes the count ignore case, so "Mm" is a run of 2.
size_t run_length(const char* p) {
    size_t n = 0;
    while (p[n] != '\0' && (p[n] | 0x20) == (p[0] | 0x20)) ++n;
    return n;
}
}

// The picture drives the loop: q steps through it while p steps through the text, and an element
// that does not find its share of the text ends the parse with 0.
int JDT_parse_date_picture(const char* text, a_datetime* datetime, const char* picture,
                           const UTCollation* collation, int pivot_year, const a_date_names* names) {
    if (text == nullptr || *text == '\0' || datetime == nullptr || picture == nullptr) return 0;
    *datetime = a_datetime{};
    uint32_t year = UNSET, month = UNSET, day = UNSET;
    TimeFields time;
    const char* p = text;
    for (const char* q = picture; *q != '\0';) {
        char letter = static_cast<char>(*q & ~0x20);
        size_t run = run_length(q);
        if (*q == ' ') {
            while (is_blank(*p)) ++p;
            ++q;
        } else if (is_date_separator(*q)) {
            // The number of separators must agree but not their kind, so the picture "DD/MM/YYYY"
            // also reads "31-12-2023".
            size_t n = 0;
            while (is_date_separator(q[n])) ++n;
            for (size_t i = 0; i < n; ++i)
                if (!is_date_separator(*p++)) return 0;
            q += n;
        } else if (letter == 'D' && run == 2) {
            if (!read_number(p, 2, &day)) return 0;
            q += run;
        } else if (letter == 'M' && run == 2) {
            if (!read_number(p, 2, &month) || month < 1 || month > 12) return 0;
            --month;
            q += run;
        } else if (letter == 'M' && run == 3) {
            size_t consumed = 0;
            // Only three characters of a name are compared and no word end is needed. Letters
            // after them stay in the text for the rest of the picture to match.
            int m = match_group(p, collation, names, JDT_MONTH_NAMES, 12, 3, false, &consumed);
            if (m < 0) m = match_group(p, collation, names, JDT_SHORT_MONTH_NAMES, 12, 3, false, &consumed);
            if (m < 0) return 0;
            month = static_cast<uint32_t>(m);
            p += consumed;
            q += run;
        } else if (letter == 'Y' && (run == 2 || run == 4)) {
            const char* start = p;
            // "YYYY" takes one to four digits as they stand, so "98" is the year 98; "YY" needs
            // exactly two and sends them through pivot().
            if (!read_number(p, run == 2 ? 2 : 4, &year)) return 0;
            if (run == 2) {
                if (p - start != 2) return 0;
                year = pivot(year, pivot_year);
            }
            q += run;
        } else if (letter == 'H' && run == 2) {
            // read_clock() takes minutes, seconds and fraction at once, so the picture's own marks
            // for them are skipped below. With "HH:NN:SS AA" the text "2:30 p" is enough.
            if (!read_clock(p, &time)) return 0;
            q += run;
            while (*q != '\0' && std::strchr("NnSsAa:. ", *q) != nullptr) ++q;
            while (is_blank(*p)) ++p;
            int meridiem = match_meridiem(p, collation, names);
            if (!apply_meridiem(&time.hour, meridiem)) return 0;
        } else {
            // Other characters must match exactly, case included. At the end of the text this
            // fails, since *q is not NUL, so p never runs on.
            if (*p++ != *q++) return 0;
        }
    }
    while (is_blank(*p)) ++p;
    if (*p != '\0') return 0;
    return finish_date(datetime, year, month, day, time) ? 1 : 0;
}

// Tells each token by its shape, without a picture; order only decides where numbers of one or two
// digits go, after the whole text is read. A second year, month name or time gives 0. zone
// receives the offset in minutes, but the time itself is not shifted by it.
int JDT_parse_date_text(const char* text, a_datetime* datetime, int order,
                        const UTCollation* collation, int pivot_year, const a_date_names* names,
                        int* zone) {
    if (zone != nullptr) *zone = -1;
    if (text == nullptr || *text == '\0' || datetime == nullptr) return 0;
    *datetime = a_datetime{};
    static const int SEQUENCES[3][3] = {{1, 2, 0}, {2, 1, 0}, {0, 1, 2}};  // 0 year, 1 month, 2 day
    const int* sequence = SEQUENCES[order >= 0 && order <= 2 ? order : 0];
    uint32_t fields[3] = {UNSET, UNSET, UNSET};
    uint32_t numbers[3];
    int number_count = 0;
    TimeFields time;
    bool time_seen = false, after_t = false;
    int meridiem = -1;
    for (const char* p = text; *p != '\0';) {
        // After the time a '-' may begin a zone offset, so date separators are no longer skipped.
        if (is_blank(*p) || *p == ',' || (!time_seen && is_date_separator(*p))) {
            ++p;
            continue;
        }
        const char* start = p;
        uint32_t value;
        if (is_digit(*p)) {
            while (is_digit(*p)) ++p;
            size_t digits = static_cast<size_t>(p - start);
            // The digits are counted first because what follows them tells an hour from a date
            // number. A dot is no sign of a time, as it also separates dates; after a 'T' the
            // digits are a time in either case.
            if (*p == ':' || after_t) {
                if (time_seen) return 0;
                p = start;
                if (after_t && digits == 4) {
                    read_number(p, 2, &time.hour);
                    read_number(p, 2, &time.minute);
                } else if (!read_clock(p, &time)) {
                    return 0;
                }
                time_seen = true;
                after_t = false;
                continue;
            }
            if (digits > 4) return 0;
            p = start;
            read_number(p, 4, &value);
            if (digits >= 3) {
                if (fields[0] != UNSET) return 0;
                fields[0] = value;
            } else {
                if (number_count == 3) return 0;
                numbers[number_count++] = value;
            }
            continue;
        }
        if (time_seen && (*p == '+' || *p == '-') && is_digit(p[1])) {
            int sign = *p++ == '-' ? -1 : 1;
            uint32_t hours, minutes = 0;
            const char* digits = p;
            read_number(p, 4, &hours);
            // "+0530" is read as 530 from four digits and split into 5 and 30. Three digits are
            // not split, so "+530" fails the hour limit.
            if (p - digits == 4) {
                minutes = hours % 100;
                hours /= 100;
            } else if (*p == ':') {
                ++p;
                if (!read_number(p, 2, &minutes)) return 0;
            }
            if (hours > 23 || minutes > 59) return 0;
            if (zone != nullptr) *zone = sign * static_cast<int>(hours * 60 + minutes);
            continue;
        }
        if ((*p == 'Z' || *p == 'z') && !is_letter_at(collation, p + 1)) {
            if (zone != nullptr) *zone = 0;
            ++p;
            continue;
        }
        if ((*p == 'T' || *p == 't') && is_digit(p[1])) {
            after_t = true;
            ++p;
            continue;
        }
        size_t consumed = 0;
        int month = match_group(p, collation, names, JDT_MONTH_NAMES, 12, 0, true, &consumed);
        if (month < 0) month = match_group(p, collation, names, JDT_SHORT_MONTH_NAMES, 12, 0, true, &consumed);
        if (month >= 0) {
            if (fields[1] != UNSET) return 0;
            fields[1] = static_cast<uint32_t>(month);
            p += consumed;
            continue;
        }
        // A day name is accepted and dropped, without a check against the date.
        if (match_day(p, collation, names, &consumed) >= 0) {
            p += consumed;
            continue;
        }
        int word = match_meridiem(p, collation, names);
        if (word >= 0) {
            // Only noted here, because the word may stand before the time it belongs to.
            meridiem = word;
            continue;
        }
        return 0;  // a week number or another word
    }
    // Numbers go to the fields no name or long number gave, in sequence.
    int next = 0;
    // With order 0, "5 March 99" already has its month, so that place is passed over: 5 becomes
    // the day and 99 goes through pivot() as the year.
    for (int i = 0; i < 3 && next < number_count; ++i) {
        int field = sequence[i];
        if (fields[field] != UNSET) continue;
        uint32_t value = numbers[next++];
        if (field == 0) value = pivot(value, pivot_year);
        if (field == 1) {
            if (value < 1 || value > 12) return 0;
            --value;
        }
        fields[field] = value;
    }
    if (next < number_count) return 0;
    // With AM or PM but no time the hour is still 0, which apply_meridiem() refuses.
    if (!apply_meridiem(&time.hour, meridiem)) return 0;
    return finish_date(datetime, fields[0], fields[1], fields[2], time) ? 1 : 0;
}
