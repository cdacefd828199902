// Date pictures, date texts and schedules. Formatting into a short buffer
// gives a prefix of the same formatting into a roomy one; numeric pictures
// read back what they wrote; every text a reader accepts is a valid date.
// Names may come from a damaged catalog (any bytes, a lead byte last),
// read under a double-byte collation. The UTC offset of a local date from
// 1970 on is the one the C library gives its instant in the zone.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_fields.h"
#include "utils/etc/ut_collation.h"
#include "utils/etc/ut_collation_tailoring.h"
#include "utils/locale/ut_date_format.h"
#include "utils/locale/ut_datetime.h"
#include "utils/locale/ut_locale.h"

namespace {

UTLocale* fuzz_locale()
{
    static UTLocale* locale = new UTLocale;
    return locale;
}

// The double-byte collation of the readers, made once.
const UTCollation* double_byte_collation()
{
    static UTCollation* collation = [] {
        UTCollation* made = new UTCollation(fuzz_locale());
        const UTCollationInfo* row = UTLocale::find_collation_by_label("SJIS2");
        CollationTailoring tailoring;
        FUZZ_CHECK(row != nullptr && UTCollation::create(made, 1, fuzz_locale(), row, row->charset, nullptr, tailoring));
        return made;
    }();
    return collation;
}

a_datetime datetime_from(const uint8_t* b)
{
    a_datetime dt{};
    dt.year = uint16_t(1000 + (b[0] | b[1] << 8) % 9000);
    dt.month = uint8_t(b[2] % 12);
    dt.day = uint8_t(1 + b[3] % 28);
    dt.hour = uint8_t(b[4] % 24);
    dt.minute = uint8_t(b[5] % 60);
    dt.second = uint8_t(b[6] % 60);
    dt.microsecond = uint32_t(b[7]) * 3907;
    a_timestamp t;
    dt.to_timestamp(&t);
    JDT_to_datetime(&t, &dt);  // weekday and day of the year
    return dt;
}

// A cut output is a prefix of the whole one and stays within its buffer.
void check_cut(const a_datetime& dt, const char* picture, const a_langstrings* names, const UTCollation* collation,
               int zone, size_t cut)
{
    std::vector<char> whole(16 * strlen(picture) + 256);
    size_t n = JDT_format(&dt, whole.data(), whole.size(), picture, names, collation, zone);
    FUZZ_CHECK(n <= whole.size());
    if (cut > n)
        cut = n;
    std::vector<char> part(cut);  // exact size: a write past it is caught
    size_t m = JDT_format(&dt, part.data(), cut, picture, names, collation, zone);
    FUZZ_CHECK(m <= cut);
    FUZZ_CHECK(m == 0 || memcmp(part.data(), whole.data(), m) == 0);
}

void check_round_trip(const a_datetime& dt, const UTCollation* collation, const a_date_names* names)
{
    static const char* const pictures[] = {"YYYY-MM-DD", "DD.MM.YYYY HH:NN:SS", "YYYY/MM/DD HH:NN"};
    for (const char* picture : pictures) {
        char text[64];
        size_t n = JDT_format_cstring(&dt, text, sizeof text, picture, &JDT_english_langstrings, collation);
        FUZZ_CHECK(n < sizeof text);
        a_datetime back{};
        FUZZ_CHECK(JDT_parse_date_picture(text, &back, picture, collation, 50, names) == 1);
        FUZZ_CHECK(back.year == dt.year && back.month == dt.month && back.day == dt.day);
        if (strchr(picture, 'H') != nullptr)
            FUZZ_CHECK(back.hour == dt.hour && back.minute == dt.minute);
        if (strchr(picture, 'S') != nullptr)
            FUZZ_CHECK(back.second == dt.second);
    }
}

// The zones an input may pick by the first byte of its fourth text; without
// one the dates are in UTC. Where time_t is 32 bits, years past 2038 take
// the rules of a year from 2010 on, so only zones whose rules have held
// since then are listed.
const char* const kZones[] = {"Europe/Berlin", "Asia/Kolkata", "Australia/Lord_Howe", "Europe/Dublin",
                              "America/New_York"};

void use_zone(const std::string& choice)
{
    const size_t count = sizeof kZones / sizeof kZones[0];
    setenv("TZ", choice.empty() ? "UTC" : kZones[uint8_t(choice[0]) % count], 1);
    tzset();
}

long offset_at(time_t when)
{
    struct tm local;
    return localtime_r(&when, &local) != nullptr ? local.tm_gmtoff : 0;
}

// The offset the C library gives the instant of dt's wall time, where that
// is one offset: not within a day of a change, which may skip or repeat the
// wall time, and within time_t's range.
bool library_offset(const a_datetime& dt, long* offset)
{
    struct tm wall_tm{};
    wall_tm.tm_year = dt.year - 1900;
    wall_tm.tm_mon = dt.month;
    wall_tm.tm_mday = dt.day;
    wall_tm.tm_hour = dt.hour;
    wall_tm.tm_min = dt.minute;
    wall_tm.tm_sec = dt.second;
    const time_t wall = timegm(&wall_tm);  // the wall time read as UTC
    if (wall == time_t(-1))
        return false;
    const long before = offset_at(wall - 86400);
    *offset = offset_at(wall);
    return before == *offset && offset_at(wall + 86400) == *offset && offset_at(wall - *offset) == *offset;
}

void check_utc_offset(const a_datetime& dt)
{
    long offset = 0;
    if (dt.year >= 1970 && library_offset(dt, &offset))
        FUZZ_CHECK(dt.local_utc_offset() == offset);
}

// A heap copy of exactly the text and its terminator.
std::vector<char> exact_copy(const std::string& text)
{
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

}  // namespace

// Input: a byte of choices (bit 0 the double-byte collation, bits 1-2 the
// order of free text, bits 3-6 which month name is replaced), a byte for the
// cut, eight bytes of a date and time, then NUL-separated texts: a picture,
// a text to read, a replacement month name, the zone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 10 || size > 4096)
        return 0;
    const uint8_t choices = data[0];
    const size_t cut = data[1];
    const a_datetime dt = datetime_from(data + 2);
    const std::vector<std::string> fields = fuzz_fields(data + 10, size - 10, 4, 4);
    const std::vector<char> picture = exact_copy(fields[0]);
    const std::vector<char> text = exact_copy(fields[1]);
    const std::vector<char> name = exact_copy(fields[2]);

    const UTCollation* collation = (choices & 1) ? double_byte_collation() : nullptr;
    a_langstrings damaged = JDT_english_langstrings;
    const int month = ((choices >> 3) & 15) % 12;
    damaged.text[JDT_MONTH_NAMES + month] = name.data();
    damaged.text[JDT_SHORT_MONTH_NAMES + month] = name.data();
    a_date_names names(collation);
    const a_langstrings* sets[] = {&damaged, &JDT_english_langstrings};
    names.set_sets(2, sets);

    use_zone(fields[3]);
    check_utc_offset(dt);
    check_cut(dt, picture.data(), &damaged, collation, int(int8_t(data[9])) * 15, cut);
    check_round_trip(dt, collation, &names);

    a_datetime read{};
    if (JDT_parse_date_picture(text.data(), &read, picture.data(), collation, 50, &names) == 1)
        FUZZ_CHECK(read.is_valid());
    int zone = 0;
    if (JDT_parse_date_text(text.data(), &read, (choices >> 1) & 3, collation, 50, &names, &zone) == 1)
        FUZZ_CHECK(read.is_valid());
    int repeating = 0;
    uint32_t wait = 0;
    uint32_t window = 0;
    JDT_parse_schedule(&names, collation, text.data(), dt.minutes(), &repeating, &wait, &window);
    FUZZ_CHECK(JDT_match_day_name(text.data(), collation, &names) < 7);
    return 0;
}
