// Date formatting and date names.
#include "utils/locale/ut_date_format.h"

#include <cstring>

#include "utils/etc/ut_collation.h"
#include "utils/etc/ut_memory.h"
#include "utils/locale/ut_message_catalog.h"

// Turns a broken-down date into text under the control of a picture string, and keeps the day,
// month and am/pm words it needs. JDT_format walks the picture: read_run measures a run of one
// letter, format_field picks the value, and a number, name or fraction helper writes it through
// DateOutput. FormatState carries what earlier parts of the picture decided, so a field can depend
// on what stands before it. A table of numbered styles supplies ready-made pictures. a_date_names
// holds the name sets in use and owns the strings it loads from a message catalog.
const a_langstrings JDT_english_langstrings = {{
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", nullptr,
    "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", nullptr,
    "January", "February", "March", "April", "May", "June", "July", "August", "September",
    "October", "November", "December", nullptr,
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", nullptr,
    "am", "pm", "am", "pm",
}};

// Parallel to a_langstrings: the id at index i fills text[i] in load_localized. The zeros at 7,
// 15, 28 and 41 are not looked up, which keeps those entries null. Both tables must keep the same
// order.
const unsigned JDT_name_message_ids[JDT_NAME_COUNT] = {
    6638, 6628, 6642, 6644, 6640, 6616, 6634, 0,
    6637, 6627, 6641, 6643, 6639, 6615, 6633, 0,
    6618, 6614, 6624, 6608, 6626, 6622, 6620, 6610, 6636, 6632, 6630, 6612, 0,
    6617, 6613, 6623, 6607, 6625, 6621, 6619, 6609, 6635, 6631, 6629, 6611, 0,
    14865, 14866, 6605, 6606,
};

namespace {

constexpr size_t NAME_MESSAGE_SIZE = 256;
// A microsecond count below one million has at most six digits.
constexpr int FRACTION_DIGITS = 6;

bool is_leap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month counts from 0, so 1 is February. It must be at most 11, since it indexes LENGTHS
// unchecked.
unsigned month_length(unsigned month, unsigned year) {
    static const uint8_t LENGTHS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 1 && is_leap(year) ? 29 : LENGTHS[month];
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// The length comes from the first byte alone, so callers clamp it to the bytes left: a text may
// end in the middle of a character.
size_t char_length(const UTCollation* collation, const char* p) {
    return collation != nullptr ? collation->impl()->char_length(static_cast<uint8_t>(*p)) : 1;
}

enum class Case { Stored, Lower, Upper };

// Bounded sink for the formatted text. used_ never passes size_, so size_ - used_ cannot wrap.
class DateOutput {
public:
    DateOutput(char* out, size_t size, const UTCollation* collation)
        : out_(out), size_(size), collation_(collation) {}

    // Writes one character whole, or stops the output.
    void put_char(const char* bytes, size_t n) {
        // Fullness is permanent: after one character fails to fit, a shorter one later is refused
        // too, so the output is always an unbroken prefix of the full result.
        if (full_ || n > size_ - used_) {
            full_ = true;
            return;
        }
        std::memcpy(out_ + used_, bytes, n);
        used_ += n;
    }
    void put_ascii(const char* text) {
        for (; *text != '\0'; ++text) put_char(text, 1);
    }
    // A name cut to limit characters, in the run's case.
    void put_name(const char* name, size_t limit, Case mode) {
        size_t length = std::strlen(name);
        const char* end = name + length;
        for (const char* p = name; p < end && limit > 0; --limit) {
            size_t n = char_length(collation_, p);
            // A name cut inside a multi-byte character would otherwise be read past its
            // terminator.
            if (n > static_cast<size_t>(end - p)) n = static_cast<size_t>(end - p);
            char converted[8];
            size_t m = convert_case(converted, p, n, mode);
            put_char(converted, m);
            p += n;
        }
    }
    bool full() const { return full_; }
    size_t used() const { return used_; }

private:
    size_t convert_case(char* converted, const char* p, size_t n, Case mode) const {
        if (mode != Case::Stored && collation_ != nullptr) {
            size_t m = mode == Case::Lower ? collation_->to_lower_char(converted, 8, p, n)
                                           : collation_->to_upper_char(converted, 8, p, n);
            // A result of 0 means no conversion; the stored bytes are then copied unchanged below.
            if (m != 0) return m;
        }
        std::memcpy(converted, p, n);
        if (collation_ == nullptr && n == 1) {
            if (mode == Case::Lower && is_upper(*p)) converted[0] = static_cast<char>(*p + 32);
            if (mode == Case::Upper && is_lower(*p)) converted[0] = static_cast<char>(*p - 32);
        }
        return n;
    }

    char* out_;
    size_t size_;
    size_t used_ = 0;
    bool full_ = false;
    const UTCollation* collation_;
};

// One run of a picture letter.
struct Run {
    char letter;      // upper case
    size_t length;
    bool padded;      // first two letters identical, or a single letter
    Case mode;
};

// Letters group regardless of case, so "Mmm" is one run of three. The terminator matches no letter
// and ends the scan. p must point at a letter, which makes the length at least 1.
Run read_run(const char* p) {
    Run run{ascii_upper(*p), 0, true, Case::Stored};
    bool all_lower = true, all_upper = true;
    while (ascii_upper(p[run.length]) == run.letter) {
        char c = p[run.length];
        all_lower = all_lower && is_lower(c);
        all_upper = all_upper && is_upper(c);
        ++run.length;
    }
    // The case of the second letter decides padding: for minute 7, "nn" gives 07 and "Nn" gives 7.
    run.padded = run.length == 1 || p[0] == p[1];
    // For March, "MMM" gives MAR, "mmm" gives mar, and the mixed "Mmm" keeps the stored Mar.
    run.mode = all_lower ? Case::Lower : all_upper ? Case::Upper : Case::Stored;
    return run;
}

// Writes straight to the output, so a run of any length is cut only by the
// caller's buffer.
void put_number(DateOutput& out, uint64_t value, const Run& run) {
    // Holds only the digits, at most 20 for 64 bits; padding goes directly to the output and needs
    // no room here.
    char reversed[24];
    size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    const char star = '*', zero = '0';
    // A value too wide for its run becomes stars rather than losing digits: 2009 under "yyy"
    // prints ***.
    if (n > run.length) {
        for (size_t i = 0; i < run.length && !out.full(); ++i) out.put_char(&star, 1);
        return;
    }
    if (run.padded)
        for (size_t i = n; i < run.length && !out.full(); ++i) out.put_char(&zero, 1);
    while (n > 0) out.put_char(&reversed[--n], 1);
}

// A name entry; null prints 0, an index outside the group ERR.
void put_name_entry(DateOutput& out, const a_langstrings* names, int first, int count,
                    unsigned index, size_t limit, Case mode) {
    // The unsigned comparison guards the table lookup, so a weekday of 7 or a month of 12 prints
    // ERR instead of reading a neighbouring group.
    if (index >= static_cast<unsigned>(count)) {
        out.put_ascii("ERR");
        return;
    }
    const char* name = names != nullptr ? names->text[first + index] : nullptr;
    if (name == nullptr) {
        out.put_ascii("0");
        return;
    }
    out.put_name(name, limit, mode);
}

// Fills six digits from the right, then keeps the leading ones, so the fraction is truncated, not
// rounded. 5000 microseconds become 005000: "SSSS" prints 0050, while the unpadded "Ssss" drops
// trailing zeros and prints 005. At least one digit remains.
void put_fraction(DateOutput& out, uint32_t microsecond, const Run& run) {
    char digits[FRACTION_DIGITS + 1];
    uint32_t value = microsecond % 1000000u;
    for (int i = FRACTION_DIGITS - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
    size_t n = run.length < FRACTION_DIGITS ? run.length : FRACTION_DIGITS;
    if (!run.padded)
        while (n > 1 && digits[n - 1] == '0') --n;
    digits[n] = '\0';
    out.put_ascii(digits);
}

// What one picture's earlier parts mean for its later fields. twelve_hour has no default and must
// be set before the first field; zone_mode and seconds_done, once true, stay so to the end of the
// picture.
struct FormatState {
    bool twelve_hour;
    bool zone_mode = false;
    bool seconds_done = false;
    char last_literal = '\0';
};

void format_field(DateOutput& out, const a_datetime& dt, const Run& run,
                  const a_langstrings* names, int zone_minutes, FormatState& state) {
    // The magnitude only; the sign was already written when '+' was met. -330 gives hour 5 and
    // minute 30.
    unsigned zone = static_cast<unsigned>(zone_minutes < 0 ? -zone_minutes : zone_minutes);
    bool afternoon = dt.hour >= 12;
    char letter = run.letter;
    // last_literal is cleared after each field, so only an M directly behind the colon means
    // minutes: "hh:mm" does, "mm/dd" does not.
    if (letter == 'M' && state.last_literal == ':') letter = 'N';
    switch (letter) {
    case 'Y':
        // One or two letters select the year within its century: 2009 under "Y" gives 9, under
        // "YY" 09.
        put_number(out, run.length <= 2 ? dt.year % 100u : dt.year, run);
        break;
    case 'M':
        if (run.length <= 2)
            put_number(out, dt.month + 1u, run);
        else
            put_name_entry(out, names, run.length == 3 ? JDT_SHORT_MONTH_NAMES : JDT_MONTH_NAMES,
                           12, dt.month, run.length, run.mode);
        break;
    case 'D':
        if (run.length == 1) {
            put_number(out, dt.weekday + 1u, run);
        } else if (run.length == 2) {
            put_number(out, dt.day, run);
        } else {
            int group = JDT_SHORT_DAY_NAMES;
            if (run.length > 3) {
                const char* short_name =
                    names != nullptr && dt.weekday < 7 ? names->text[JDT_SHORT_DAY_NAMES + dt.weekday] : nullptr;
                // A run exactly as long as the short name takes that name, which matters for sets
                // whose short names exceed three bytes. With English names "Dddd" finds no such
                // match and prints the first four letters of the long name.
                bool same = short_name != nullptr && std::strlen(short_name) == run.length;
                group = same ? JDT_SHORT_DAY_NAMES : JDT_DAY_NAMES;
            }
            put_name_entry(out, names, group, 7, dt.weekday, run.length, run.mode);
        }
        break;
    case 'H': {
        unsigned hour = dt.hour;
        if (state.zone_mode) {
            hour = zone / 60;
        } else if (state.twelve_hour) {
            // Midnight and noon both show as 12, and 13 becomes 1.
            if (hour == 0) hour = 12;
            else if (hour > 12) hour -= 12;
        }
        put_number(out, hour, run);
        break;
    }
    case 'N':
        put_number(out, state.zone_mode ? zone % 60 : dt.minute, run);
        break;
    case 'S':
        // The first S run gives the seconds and each later one the fraction, so "ss.sss" prints
        // 09.120 for 9.12 seconds.
        if (!state.seconds_done) {
            put_number(out, dt.second, run);
            state.seconds_done = true;
        } else {
            put_fraction(out, dt.microsecond, run);
        }
        break;
    case 'J':
        put_number(out, dt.day_of_year + 1u, run);
        break;
    case 'I':
        put_number(out, dt.microsecond / 1000u, run);
        break;
    case 'U':
        put_number(out, dt.microsecond, run);
        break;
    case 'A': {
        // The entry is already the final one, hence the group of one with index 0 below. The run
        // length still cuts it: "a" prints just the first letter.
        int entry = run.length <= 2 ? (afternoon ? JDT_SHORT_PM : JDT_SHORT_AM)
                                    : (afternoon ? JDT_LONG_PM : JDT_LONG_AM);
        put_name_entry(out, names, entry, 1, 0, run.length, run.mode);
        break;
    }
    case 'P':
        // Prints nothing in the morning, though the letter still selects the 12-hour clock.
        if (afternoon) put_name_entry(out, names, JDT_SHORT_PM, 1, 0, run.length, run.mode);
        break;
    default:  // E, F
        break;
    }
}

// strchr also finds the terminator of its string, so a null character has to be excluded first.
bool is_field_letter(char upper) { return upper != '\0' && std::strchr("YMDHNSJIUAPEF", upper) != nullptr; }
}

// The order of tests matters: month is bounded before month_length uses it as an index. weekday,
// day_of_year and microsecond are not looked at.
bool a_datetime::is_valid() const {
    return year >= 1 && year <= 9999 && month <= 11 && day >= 1 &&
           day <= month_length(month, year) && hour <= 23 && minute <= 59 && second <= 59;
}

size_t JDT_format(const a_datetime* datetime, char* out, size_t size, const char* picture,
                  const a_langstrings* names, const UTCollation* collation, int zone_minutes) {
    if (datetime == nullptr || out == nullptr || picture == nullptr) return 0;
    DateOutput output(out, size, collation);
    FormatState state;
    // The whole picture is searched before any output because the A or P usually stands behind the
    // hour it affects, as in "hh:nnAA".
    state.twelve_hour = std::strpbrk(picture, "APap") != nullptr;
    const char* end = picture + std::strlen(picture);
    for (const char* p = picture; p < end && !output.full();) {
        char upper = ascii_upper(*p);
        if (is_field_letter(upper)) {
            Run run = read_run(p);
            format_field(output, *datetime, run, names, zone_minutes, state);
            state.last_literal = '\0';
            p += run.length;
        } else if (*p == '+') {
            output.put_ascii(zone_minutes < 0 ? "-" : "+");
            state.zone_mode = true;
            state.last_literal = '\0';
            ++p;
        } else {
            // Copying a whole character keeps a trail byte that equals an ASCII letter from being
            // taken for a field.
            size_t n = char_length(collation, p);
            if (n > static_cast<size_t>(end - p)) n = static_cast<size_t>(end - p);
            output.put_char(p, n);
            state.last_literal = *p;
            p += n;
        }
    }
    return output.used();
}

size_t JDT_format_cstring(const a_datetime* datetime, char* out, size_t size, const char* picture,
                          const a_langstrings* names, const UTCollation* collation) {
    if (out == nullptr || size == 0) return 0;
    // One byte is held back for the terminator. A null datetime or picture gives length 0 and so
    // an empty string.
    size_t length = JDT_format(datetime, out, size - 1, picture, names, collation, 0);
    out[length] = '\0';
    return length;
}

namespace {
struct StylePictures {
    int style;
    const char* time;
    const char* date;
};

// Styles 1-7 and 10-12 print two-digit years and their counterparts 100 higher four-digit ones;
// the other pairs share the same pictures. Minutes are written nn, so they do not rely on the
// colon rule for M.
const StylePictures STYLES[] = {
    {0, "hh:nnAA", "Mmm dd yyyy hh:nnAA"},      {100, "hh:nnAA", "Mmm dd yyyy hh:nnAA"},
    {1, "", "mm/dd/yy"},                        {2, "", "yy.mm.dd"},
    {3, "", "dd/mm/yy"},                        {4, "", "dd.mm.yy"},
    {5, "", "dd-mm-yy"},                        {6, "", "dd Mmm yy"},
    {7, "", "Mmm dd, yy"},                      {8, "hh:nn:ss", "hh:nn:ss"},
    {108, "hh:nn:ss", "hh:nn:ss"},              {9, "hh:nn:ss:sssAA", "Mmm dd yyyy hh:nn:ss:sssAA"},
    {109, "hh:nn:ss:sssAA", "Mmm dd yyyy hh:nn:ss:sssAA"},
    {10, "", "mm-dd-yy"},                       {11, "", "yy/mm/dd"},
    {12, "", "yymmdd"},                         {13, "hh:nn:ss:sss", "dd Mmm yyyy hh:nn:ss:sss"},
    {113, "hh:nn:ss:sss", "dd Mmm yyyy hh:nn:ss:sss"},
    {14, "hh:nn:ss:sss", "hh:nn:ss:sss"},       {114, "hh:nn:ss:sss", "hh:nn:ss:sss"},
    {20, "hh:nn:ss", "yyyy-mm-dd hh:nn:ss"},    {120, "hh:nn:ss", "yyyy-mm-dd hh:nn:ss"},
    {21, "hh:nn:ss.sss", "yyyy-mm-dd hh:nn:ss.sss"},
    {121, "hh:nn:ss.sss", "yyyy-mm-dd hh:nn:ss.sss"},
    {101, "", "mm/dd/yyyy"},                    {102, "", "yyyy.mm.dd"},
    {103, "", "dd/mm/yyyy"},                    {104, "", "dd.mm.yyyy"},
    {105, "", "dd-mm-yyyy"},                    {106, "", "dd Mmm yyyy"},
    {107, "", "Mmm dd, yyyy"},                  {110, "", "mm-dd-yyyy"},
    {111, "", "yyyy/mm/dd"},                    {112, "", "yyyymmdd"},
};

const StylePictures* find_style(int style) {
    for (const StylePictures& row : STYLES)
        if (row.style == style) return &row;
    return nullptr;
}

// set must not be null, but its entries may be, as in a partly loaded set. The groups step over
// the null separators; the last covers all four am/pm words.
size_t longest_in(const a_langstrings* set) {
    static const struct { int first, count; } GROUPS[] = {
        {JDT_MONTH_NAMES, 12}, {JDT_SHORT_MONTH_NAMES, 12}, {JDT_DAY_NAMES, 7},
        {JDT_SHORT_DAY_NAMES, 7}, {JDT_LONG_AM, 4}};
    size_t longest = 0;
    for (const auto& group : GROUPS)
        for (int i = group.first; i < group.first + group.count; ++i)
            if (set->text[i] != nullptr && std::strlen(set->text[i]) > longest)
                longest = std::strlen(set->text[i]);
    return longest;
}
}

const char* JDT_time_picture(int style) {
    const StylePictures* row = find_style(style);
    return row != nullptr ? row->time : nullptr;
}

const char* JDT_date_picture(int style) {
    const StylePictures* row = find_style(style);
    return row != nullptr ? row->date : nullptr;
}

// sets[0] points into this object's own member, so a copy would refer to the original's names.
// own() sets every entry to null before longest_name reads them.
a_date_names::a_date_names(const UTCollation* c)
    : collation(c), settings{1, 50}, longest(0), count(2), sets{&own, &JDT_english_langstrings, nullptr},
      own() {
    longest_name();
}

// Only own's strings are released; sets passed to set_sets stay with the caller.
a_date_names::~a_date_names() {
    for (const char*& text : own.text) {
        ut_free(const_cast<char*>(text));
        text = nullptr;
    }
}

// May be called again: each old string is freed and its entry nulled before the lookup, so a
// missing message or null catalog leaves null. Pointers taken from own earlier become invalid.
void a_date_names::load_localized(UTMessageCatalog* catalog) {
    for (int i = 0; i < JDT_NAME_COUNT; ++i) {
        ut_free(const_cast<char*>(own.text[i]));
        own.text[i] = nullptr;
        char text[NAME_MESSAGE_SIZE];
        if (JDT_name_message_ids[i] != 0 && catalog != nullptr &&
            catalog->get_message(JDT_name_message_ids[i], text, sizeof text) != 0)
            own.text[i] = ut_strdup(text);
    }
    longest_name();
}

// Keeps the pointers, not copies, so the given sets must outlive their use here. A negative count
// or null array leaves no sets, and longest becomes 0.
void a_date_names::set_sets(int n, const a_langstrings* const* given) {
    if (n > MAX_SETS) n = MAX_SETS;
    if (n < 0 || given == nullptr) n = 0;
    for (int i = 0; i < MAX_SETS; ++i) sets[i] = i < n ? given[i] : nullptr;
    count = n;
    longest_name();
}

// Must run again after own or sets change, because longest is a stored result; load_localized and
// set_sets do so themselves.
size_t a_date_names::longest_name() {
    longest = 0;
    for (int i = 0; i < count; ++i)
        if (sets[i] != nullptr && longest_in(sets[i]) > longest) longest = longest_in(sets[i]);
    return longest;
}
