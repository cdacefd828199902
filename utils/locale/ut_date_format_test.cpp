// Date formatting, names, validity and the readers.
#include "utils/locale/ut_date_format.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "utils/etc/ut_collation.h"
#include "utils/locale/ut_locale.h"

namespace {

// Checks the formatter, the style pictures, the name sets and the readers of schedules and dates
// against fixed expected texts. make builds a date from ordinary one-based months and passes it
// through a timestamp and back, which fills in the weekday and day of the year. Small helpers such
// as fmt, picture_read and text_read reduce each call to a string, so most tests are tables of
// input and expected output. Most run with a null collation, meaning single bytes and ASCII case;
// two build a real multi-byte collation to test characters cut short.
a_datetime make(int year, int month, int day, int hour, int minute, int second, uint32_t us) {
    a_timestamp ts;
    a_datetime dt{};
    dt.year = static_cast<uint16_t>(year);
    dt.month = static_cast<uint8_t>(month - 1);
    dt.day = static_cast<uint8_t>(day);
    dt.hour = static_cast<uint8_t>(hour);
    dt.minute = static_cast<uint8_t>(minute);
    dt.second = static_cast<uint8_t>(second);
    dt.microsecond = us;
    dt.to_timestamp(&ts);
    JDT_to_datetime(&ts, &dt);
    return dt;
}

// Builds the string from the returned length because JDT_format writes no terminator. size may
// shrink the usable buffer but must not exceed the 128 bytes of out.
std::string fmt(const a_datetime& dt, const char* picture, int zone = 0,
                const a_langstrings* names = &JDT_english_langstrings, size_t size = 128) {
    char out[128];
    size_t n = JDT_format(&dt, out, size, picture, names, nullptr, zone);
    return std::string(out, n);
}

// The values show formatting choices: an afternoon hour, one-digit minute and second that need
// padding, and a fraction with trailing zeros.
const a_datetime MARCH = make(2009, 3, 1, 14, 5, 9, 120000);  // a Sunday

TEST(DateFormat, Examples) {
    // MM means the month after '-' but minutes after ':'. The second S run is the fraction, cut to
    // three digits.
    EXPECT_EQ(fmt(MARCH, "YYYY-MM-DDTHH:MM:SS.SSS"), "2009-03-01T14:05:09.120");
    EXPECT_EQ(fmt(MARCH, "Mmm dd, yyyy hh:nnAA"), "Mar 01, 2009 02:05PM");
    EXPECT_EQ(fmt(MARCH, "hh:nnaa"), "02:05pm");
    a_datetime wednesday = make(2009, 3, 4, 9, 0, 0, 0);
    // Four letters match no English short name, so the long name is cut to Wedn; the other two
    // runs take the short name in upper and lower case.
    EXPECT_EQ(fmt(wednesday, "Dddd DDD ddd"), "Wedn WED wed");
    EXPECT_EQ(fmt(make(12345, 1, 1, 0, 0, 0, 0), "YY"), "45");
    a_datetime hours = MARCH;
    // An impossible hour set by hand, bypassing make: three digits cannot fit a run of two, so two
    // stars appear.
    hours.hour = 123;
    EXPECT_EQ(fmt(hours, "HH"), "**");
    // The offset is -330 minutes: '+' prints the minus sign, then H gives 330 / 60 = 5 and N gives
    // 330 % 60 = 30.
    EXPECT_EQ(fmt(MARCH, "+HH:NN", -330), "-05:30");
    EXPECT_EQ(fmt(MARCH, "+HH:NN", 60), "+01:00");
    EXPECT_EQ(fmt(MARCH, "HH"), "14");
    // All entries are null, which prints 0 in place of a name.
    a_langstrings empty{};
    EXPECT_EQ(fmt(MARCH, "Mmm", 0, &empty), "0");
}

TEST(DateFormat, LettersAndRuns) {
    // Midnight with one-digit minute and second and 5000 microseconds, so leading zeros of the
    // fraction (005000) are covered as well.
    a_datetime early = make(2009, 3, 1, 0, 7, 5, 5000);
    struct Case {
        const a_datetime* dt;
        const char* picture;
        const char* out;
    } cases[] = {
        {&MARCH, "Y", "9"},          {&MARCH, "yyy", "***"},     {&MARCH, "yyyyy", "02009"},
        {&MARCH, "M", "3"},          {&MARCH, "MMM", "MAR"},      {&MARCH, "mmmm", "marc"},
        {&MARCH, "Mmmmmmmmm", "March"}, {&MARCH, "D", "1"},       {&MARCH, "dd", "01"},
        {&MARCH, "Dddddd", "Sunday"}, {&MARCH, "Hh", "14"},       {&early, "Hh", "0"},
        {&early, "hh", "00"},        {&early, "nn", "07"},        {&early, "Nn", "7"},
        {&early, "ss", "05"},        {&early, "ss Ssss", "05 005"}, {&early, "ss SSSS", "05 0050"},
        {&early, "ss sssssssss", "05 005000"}, {&MARCH, "ss Ss", "09 12"},
        {&MARCH, "JJJ", "060"},      {&MARCH, "III", "120"},      {&MARCH, "UUUUUU", "120000"},
        {&MARCH, "EF+", "+"},        {&MARCH, "hh:mm", "14:05"},  {&MARCH, "x-T", "x-T"},
    };
    // The picture is added to the message because a failing row in a loop is otherwise hard to
    // identify.
    for (const Case& c : cases) EXPECT_EQ(fmt(*c.dt, c.picture), c.out) << c.picture;
    a_datetime bad = MARCH;
    // Months run from 0 to 11 and weekdays from 0 to 6, so both values are one past the end of
    // their group.
    bad.month = 12;
    bad.weekday = 7;
    EXPECT_EQ(fmt(bad, "Mmm Ddd"), "ERR ERR");
}

// The lengths surround the 24-byte digit buffer in put_number and go far beyond it, showing that
// padding does not pass through that buffer.
TEST(DateFormat, LongNumberRunsPadToTheirLength) {
    struct Case {
        char letter;
        const char* digits;
    } cases[] = {
        {'Y', "2009"}, {'H', "14"}, {'N', "5"}, {'S', "9"}, {'J', "60"}, {'I', "120"}, {'U', "120000"},
    };
    for (const Case& c : cases) {
        for (size_t length : {23u, 24u, 25u, 100u, 300u}) {
            std::string picture(length, c.letter);
            // Zeros up to the run length, then the digits: a run of 23 Y expects 19 zeros and
            // 2009.
            std::string expected = std::string(length - std::strlen(c.digits), '0') + c.digits;
            std::string out(512, '\0');
            size_t n = JDT_format(&MARCH, &out[0], out.size(), picture.c_str(), &JDT_english_langstrings,
                                  nullptr, 0);
            EXPECT_EQ(out.substr(0, n), expected) << c.letter << " x" << length;
            // The caller's buffer is the only limit.
            n = JDT_format(&MARCH, &out[0], 30, picture.c_str(), &JDT_english_langstrings, nullptr, 0);
            // For runs shorter than 30 substr returns the whole text, so the same check covers
            // both the cut and the uncut case.
            EXPECT_EQ(out.substr(0, n), expected.substr(0, 30)) << c.letter << " x" << length;
        }
    }
}

// Any A or P in the picture switches H to twelve hours: 0 and 12 both print 12, and 13 prints 01.
// At hour 9 "hhp" prints only 09, as P is silent before noon. Without either letter, hour 0 stays
// 00.
TEST(DateFormat, TwelveHourClockAndWords) {
    struct Case {
        int hour;
        const char* picture;
        const char* out;
    } cases[] = {
        {0, "hh AA", "12 AM"}, {11, "hh a", "11 a"}, {12, "hh AA", "12 PM"}, {13, "hh aaa", "01 pm"},
        {23, "hh P", "11 P"},  {9, "hhp", "09"},     {12, "HH", "12"},       {0, "HH", "00"},
    };
    for (const Case& c : cases) EXPECT_EQ(fmt(make(2009, 3, 1, c.hour, 0, 0, 0), c.picture), c.out) << c.picture;
}

TEST(DateFormat, OutputStopsWhenFull) {
    // Six bytes hold the year, the dash and the first digit of the month; the cut may fall inside
    // a number.
    EXPECT_EQ(fmt(MARCH, "YYYY-MM-DD", 0, &JDT_english_langstrings, 6), "2009-0");
    char out[8] = "xxxxxxx";
    // Size 5 leaves four bytes for text and one for the terminator. With size 0 the buffer is not
    // touched, as there is no room even for the terminator.
    EXPECT_EQ(JDT_format_cstring(&MARCH, out, 5, "YYYY-MM", &JDT_english_langstrings, nullptr), 4u);
    EXPECT_STREQ(out, "2009");
    EXPECT_EQ(JDT_format_cstring(&MARCH, out, 0, "YYYY", &JDT_english_langstrings, nullptr), 0u);
    // A two-byte name character that does not fit is not split.
    UTLocale locale;
    UTCollation collation(&locale);
    const UTCollationInfo* row = UTLocale::find_collation_by_label("UTF8BIN");
    CollationTailoring tailoring;
    ASSERT_EQ(UTCollation::create(&collation, 1, &locale, row, locale.utf8, nullptr, tailoring), 1);
    a_langstrings names = JDT_english_langstrings;
    // Index 2 is March, the month being formatted. The copied set leaves the shared English one
    // unchanged.
    names.text[JDT_SHORT_MONTH_NAMES + 2] = "M\xc3\xa4r";
    char buffer[2];
    // M uses one of the two bytes and the next character needs two, so the output ends at length
    // 1.
    EXPECT_EQ(JDT_format(&MARCH, buffer, 2, "Mmm", &names, &collation, 0), 1u);
    EXPECT_EQ(JDT_format(&MARCH, buffer, 2, "D", &names, &collation, 0), 1u);
}

// Unknown numbers such as 15 and -1 give null, whereas a known style without a time gives an empty
// picture.
TEST(DateFormat, StylePictures) {
    EXPECT_STREQ(JDT_date_picture(0), "Mmm dd yyyy hh:nnAA");
    EXPECT_STREQ(JDT_time_picture(100), "hh:nnAA");
    EXPECT_STREQ(JDT_time_picture(1), "");
    EXPECT_STREQ(JDT_date_picture(112), "yyyymmdd");
    EXPECT_STREQ(JDT_date_picture(121), "yyyy-mm-dd hh:nn:ss.sss");
    EXPECT_EQ(JDT_date_picture(15), nullptr);
    EXPECT_EQ(JDT_time_picture(-1), nullptr);
    EXPECT_EQ(fmt(MARCH, JDT_date_picture(109)), "Mar 01 2009 02:05:09:120PM");
}

// 1900 divides by 100 but not by 400, so it has no 29 February; 2000 divides by 400 and has one. A
// day name matches in any case and may be followed by a space, but not by another letter.
TEST(DateNames, ValidityAndDayNames) {
    a_datetime dt{};
    dt.year = 1900;
    dt.month = 1;
    dt.day = 29;
    EXPECT_FALSE(dt.is_valid());
    dt.year = 2000;
    EXPECT_TRUE(dt.is_valid());
    dt.hour = 24;
    EXPECT_FALSE(dt.is_valid());
    a_date_names names(nullptr);
    EXPECT_EQ(names.count, 2);
    EXPECT_EQ(names.longest, 9u);  // September, Wednesday
    EXPECT_EQ(JDT_match_day_name("monday 5", nullptr, &names), 1);
    EXPECT_EQ(JDT_match_day_name("Sat", nullptr, &names), 6);
    EXPECT_EQ(JDT_match_day_name("Sunx", nullptr, &names), -1);
    EXPECT_EQ(JDT_match_day_name("", nullptr, &names), -1);
}

uint32_t minutes_of(int y, int m, int d, int h, int n) { return make(y, m, d, h, n, 0, 0).minutes(); }

TEST(DateReaders, Schedules) {
    a_date_names names(nullptr);
    // The waits below count from this moment. EVERYDAY@9:00 has passed for today, so it waits 23
    // hours, 1380 minutes; WEEKDAY@12:00AM waits 14 hours until Thursday begins, 840 minutes.
    uint32_t now = minutes_of(2009, 3, 4, 10, 0);  // Wednesday 10:00
    // wait and window are both measured from now. 11:00PM-1:00AM crosses midnight: it opens after
    // 13 hours (780) and closes after 15 (900). An open window, such as 9:00-11:00, has wait 0. Of
    // several entries the nearest one counts.
    struct Case {
        const char* text;
        int answer, repeating;
        uint32_t wait, window;
    } cases[] = {
        {"EVERY:1:30", 1, 1, 90, 90},
        {"every:12:05", 1, 1, 725, 725},
        {"EVERY:1:30PM", 0, 0, 0, 0},
        {"INFINITE", 1, 1, JDT_NO_MINUTES, JDT_NO_MINUTES},
        {"EVERYDAY@11:00", 1, 0, 60, 60},
        {"EVERYDAY@9:00-11:00", 1, 0, 0, 60},
        {"EVERYDAY@9:00", 1, 0, 1380, 1380},
        {"EVERYDAY@11:00PM-1:00AM", 1, 0, 780, 900},
        {"WEEKDAY@12:00AM", 1, 0, 840, 840},
        {"Saturday@10:00", 1, 0, 3 * 1440, 3 * 1440},
        {"sun@10:00, EVERYDAY@10:30", 1, 0, 30, 30},
        {"4@10:00-10:30", 1, 0, 0, 30},
        {"0@10:00", 1, 0, 27 * 1440, 27 * 1440},
        {"31@10:00", 1, 0, 27 * 1440, 27 * 1440},
        {"EVERYDAY@25:00", 0, 0, 0, 0},
        {"EVERYDAY@13:00PM", 0, 0, 0, 0},
        {"EVERYDAY@10:60", 0, 0, 0, 0},
        {"32@10:00", 0, 0, 0, 0},
        {"Someday@10:00", 0, 0, 0, 0},
        {"EVERYDAY@10:00,", 0, 0, 0, 0},
        {"", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int repeating = -1;
        uint32_t wait = 0, window = 0;
        ASSERT_EQ(JDT_parse_schedule(&names, nullptr, c.text, now, &repeating, &wait, &window), c.answer) << c.text;
        // For a rejected text only the answer is checked, not the output values.
        if (c.answer == 0) continue;
        EXPECT_EQ(repeating, c.repeating) << c.text;
        EXPECT_EQ(wait, c.wait) << c.text;
        EXPECT_EQ(window, c.window) << c.text;
    }
    // Day 31 skips April (30 days): from 1 April the next is 31 May.
    int repeating;
    uint32_t wait, window;
    ASSERT_EQ(JDT_parse_schedule(&names, nullptr, "31@0:00", minutes_of(2009, 4, 1, 0, 0), &repeating, &wait, &window), 1);
    // From 1 April to 31 May is 60 days, so the expected wait is 86400 minutes.
    EXPECT_EQ(wait, minutes_of(2009, 5, 31, 0, 0) - minutes_of(2009, 4, 1, 0, 0));
}

// Reduces a read to one comparable string, with the month shown one-based again. The pivot is 50,
// so year 49 becomes 2049 and 50 becomes 1950.
std::string picture_read(const char* text, const char* picture) {
    a_date_names names(nullptr);
    a_datetime dt;
    if (!JDT_parse_date_picture(text, &dt, picture, nullptr, 50, &names)) return "invalid";
    char out[64];
    snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d.%06u", dt.year, dt.month + 1, dt.day, dt.hour,
             dt.minute, dt.second, dt.microsecond);
    return out;
}

// Separators are interchangeable: "01/03/09" is accepted under "DD.MM.YY". A trailing space is
// allowed but a trailing x is not. With AA, 12:00am is hour 0 and hour 13 is refused.
TEST(DateReaders, Pictures) {
    struct Case {
        const char* text;
        const char* picture;
        const char* out;
    } cases[] = {
        {"2009-03-01", "YYYY-MM-DD", "2009-03-01 00:00:00.000000"},
        {"01/03/09", "DD.MM.YY", "2009-03-01 00:00:00.000000"},
        {"01.03.49 ", "DD.MM.YY", "2049-03-01 00:00:00.000000"},
        {"01.03.50", "DD.MM.YY", "1950-03-01 00:00:00.000000"},
        {"Mar 1 2009", "MMM DD YYYY", "2009-03-01 00:00:00.000000"},
        {"march 1 2009", "MMMch DD YYYY", "2009-03-01 00:00:00.000000"},
        {"2009-03-01 2:05:09.12 pm", "YYYY-MM-DD HH:NN:SS.SSS AA", "2009-03-01 14:05:09.120000"},
        {"2009-03-01 12:00am", "YYYY-MM-DD HH:NNAA", "2009-03-01 00:00:00.000000"},
        {"2009-03-01 14.05", "YYYY-MM-DD HH.NN", "2009-03-01 14:05:00.000000"},
        {"2009-02-29", "YYYY-MM-DD", "invalid"},
        {"2009-13-01", "YYYY-MM-DD", "invalid"},
        {"2009-03-01 24:00", "YYYY-MM-DD HH:NN", "invalid"},
        {"2009-03-01 13:00pm", "YYYY-MM-DD HH:NNAA", "invalid"},
        {"2009-03-01x", "YYYY-MM-DD", "invalid"},
        {"2009/03-01", "YYYY-MM-DD", "2009-03-01 00:00:00.000000"},
        {"", "YYYY", "invalid"},
    };
    for (const Case& c : cases) EXPECT_EQ(picture_read(c.text, c.picture), c.out) << c.text;
}

// Texts placed at the very end of a readable page followed by an
// inaccessible one: a read past a text's terminator faults.
class GuardedTexts {
public:
    // Maps two adjacent pages and removes access to the second. base_ stays null when the mapping
    // fails, which ready() reports.
    GuardedTexts() {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* map = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = map == MAP_FAILED ? nullptr : static_cast<char*>(map);
        if (base_ != nullptr) mprotect(base_ + page_, page_, PROT_NONE);
    }
    ~GuardedTexts() {
        if (base_ != nullptr) munmap(base_, 2 * page_);
    }
    GuardedTexts(const GuardedTexts&) = delete;
    GuardedTexts& operator=(const GuardedTexts&) = delete;
    // Puts the terminator on the last readable byte. Requires ready() and a text shorter than a
    // page. Each call writes to the same end of the page, so the text placed before is
    // overwritten.
    const char* place(const std::string& text) {
        char* at = base_ + page_ - text.size() - 1;
        std::memcpy(at, text.c_str(), text.size() + 1);
        return at;
    }
    bool ready() const { return base_ != nullptr; }

private:
    size_t page_ = 0;
    char* base_ = nullptr;
};

TEST(DateReaders, DamagedMonthNameEndingInALeadByte) {
    UTLocale locale;
    UTCollation collation(&locale);
    const UTCollationInfo* row = UTLocale::find_collation_by_label("SJIS2");
    CollationTailoring tailoring;
    ASSERT_EQ(UTCollation::create(&collation, 1, &locale, row, row->charset, nullptr, tailoring), 1);
    GuardedTexts guarded;
    ASSERT_TRUE(guarded.ready());
    // 0x81 starts a two-byte character, but here the terminator follows it. Trusting the length of
    // two would step over the terminator into the inaccessible page. The names place this byte
    // first, after one or two single bytes, and after a complete two-byte character.
    for (const char* name : {"\x81", "A\x81", "AB\x81", "\x82\xa0\x81"}) {
        a_langstrings damaged{};
        // Only January is filled, with the same damaged text as long and short name. The reader
        // must get past it and find Feb in the English set, giving month 1.
        damaged.text[JDT_MONTH_NAMES] = guarded.place(name);
        damaged.text[JDT_SHORT_MONTH_NAMES] = damaged.text[JDT_MONTH_NAMES];
        a_date_names names(&collation);
        const a_langstrings* sets[] = {&damaged, &JDT_english_langstrings};
        names.set_sets(2, sets);
        a_datetime dt;
        ASSERT_EQ(JDT_parse_date_picture("Feb 01 2009", &dt, "MMM DD YYYY", &collation, 50, &names), 1)
            << name;
        EXPECT_EQ(dt.month, 1) << name;
    }
}

// zone may be left out; the reader then gets a local variable to write to, and its value is
// dropped.
std::string text_read(const char* text, int order, int* zone = nullptr) {
    a_date_names names(nullptr);
    a_datetime dt;
    int ignored;
    if (!JDT_parse_date_text(text, &dt, order, nullptr, 50, &names, zone ? zone : &ignored)) return "invalid";
    char out[64];
    snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", dt.year, dt.month + 1, dt.day, dt.hour,
             dt.minute, dt.second);
    return out;
}

// The same text gives different dates by order: 3/4/09 is 4 March for order 0 and 3 April for
// order 1, and the unknown order 7 acts as 0. Four plain numbers are one too many for three fields
// and make the text invalid.
TEST(DateReaders, FreeText) {
    EXPECT_EQ(text_read("3/4/09", 0), "2009-03-04 00:00:00");
    EXPECT_EQ(text_read("3/4/09", 1), "2009-04-03 00:00:00");
    EXPECT_EQ(text_read("09-03-04", 2), "2009-03-04 00:00:00");
    EXPECT_EQ(text_read("3/4/09", 7), "2009-03-04 00:00:00");
    EXPECT_EQ(text_read("4 2009 3", 1), "2009-03-04 00:00:00");  // the year by its length
    EXPECT_EQ(text_read("Wednesday, March 4, 2009 2:05 pm", 1), "2009-03-04 14:05:00");
    int zone = 0;
    EXPECT_EQ(text_read("2009-03-04T1405+0530", 2, &zone), "2009-03-04 14:05:00");
    // +0530 is 5 * 60 + 30 = 330 minutes. The time keeps its written value of 14:05 and is not
    // shifted by the zone.
    EXPECT_EQ(zone, 330);
    EXPECT_EQ(text_read("2009-03-04T14:05:09Z", 2, &zone), "2009-03-04 14:05:09");
    EXPECT_EQ(zone, 0);
    EXPECT_EQ(text_read("2009-03-04 10:00", 2, &zone), "2009-03-04 10:00:00");
    // -1 marks a text without a zone, distinct from the 0 that Z gives.
    EXPECT_EQ(zone, -1);
    EXPECT_EQ(text_read("2009-02-30", 2), "invalid");
    EXPECT_EQ(text_read("1 2 3 4", 0), "invalid");
    EXPECT_EQ(text_read("2009 W12", 0), "invalid");
    EXPECT_EQ(text_read("soon", 0), "invalid");
    EXPECT_EQ(text_read("", 0), "invalid");
}

}  // namespace
