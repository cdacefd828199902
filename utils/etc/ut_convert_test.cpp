/*
 * Runs the conversions over tables of cases. The parser tables give the text and the expected
 * value, mostly with the expected offset of the end pointer, and the integer ones also the
 * expected errno. Several outputs are preset to markers such as 77, 9 or '#', so that a row also
 * shows whether a function stored something or left it alone. SCOPED_TRACE names the failing row,
 * because the rows of a table share the same assertions.
 */
#include "utils/etc/ut_convert.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Serves both the 32-bit and the 64-bit parser, hence the 64-bit value.
struct UnsignedCase {
    const char* text;
    int base;
    uint64_t value;
    int stop;       // offset of the end pointer
    int error;      // errno afterwards (0 = untouched)
};

// For 4294967296 the reader holds 429496729 when the final 6 would pass the limit, so the end
// stays on that digit at offset 9. A bad base is noticed before the sign is skipped, which is why
// "+12" in base -1 stops at 0.
TEST(UtStrtoul, ParsesAsTheTableSays)
{
    const UnsignedCase cases[] = {
        {"0x1F", 0, 31, 4, 0},
        {"0X1f", 0, 31, 4, 0},
        {"017", 0, 15, 3, 0},
        {"09", 0, 0, 1, 0},
        {"0", 0, 0, 1, 0},
        {"12", 0, 12, 2, 0},
        {"z", 36, 35, 1, 0},
        {"Zz", 36, 35 * 36 + 35, 2, 0},
        {"+42x", 10, 42, 3, 0},
        {" 42", 10, 0, 0, 0},
        {"", 10, 0, 0, 0},
        {"+", 10, 0, 1, 0},
        {"-1", 10, 0, 0, 0},
        {"4294967295", 10, 4294967295u, 10, 0},
        {"4294967296", 10, 4294967295u, 9, ERANGE},
        {"9999999999", 10, 4294967295u, 9, ERANGE},
        {"ffffffff1", 16, 4294967295u, 8, ERANGE},
        {"12", 1, 0, 0, EINVAL},
        {"12", 37, 0, 0, EINVAL},
        {"+12", -1, 0, 0, EINVAL},
    };
    for (const UnsignedCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
        // Success leaves errno as it was, so an error from the previous row would otherwise still
        // be there.
        errno = 0;
        const char* end = nullptr;
        EXPECT_EQ(ut_strtoul(c.text, &end, c.base), c.value);
        EXPECT_EQ(end - c.text, c.stop);
        EXPECT_EQ(errno, c.error);
    }
}

// In the overflowing hexadecimal row the prefix and 16 digits are used and the 17th is refused,
// hence offset 18.
TEST(UtStrtoull, OverflowsAtSixtyFourBits)
{
    const UnsignedCase cases[] = {
        {"18446744073709551615", 10, UINT64_MAX, 20, 0},
        {"18446744073709551616", 10, UINT64_MAX, 19, ERANGE},
        {"4294967296", 10, 4294967296ull, 10, 0},
        {"0xffffffffffffffff", 0, UINT64_MAX, 18, 0},
        {"0x1ffffffffffffffff", 0, UINT64_MAX, 18, ERANGE},
    };
    for (const UnsignedCase& c : cases) {
        SCOPED_TRACE(c.text);
        errno = 0;
        const char* end = nullptr;
        EXPECT_EQ(ut_strtoull(c.text, &end, c.base), c.value);
        EXPECT_EQ(end - c.text, c.stop);
        EXPECT_EQ(errno, c.error);
    }
}

// Has no base, because both signed tests parse in base 10.
struct SignedCase {
    const char* text;
    int64_t value;
    int stop;
    int error;
};

// Offsets include the sign. The magnitude of -2147483649 still fits 32 unsigned bits, so all 11
// characters are read before the value is clamped. -99999999999 breaks off at 10, where its
// magnitude would pass 4294967295.
TEST(UtStrtol, ClampsAtThirtyTwoBits)
{
    const SignedCase cases[] = {
        {"-2147483648", INT32_MIN, 11, 0},
        {"2147483647", INT32_MAX, 10, 0},
        {"2147483648", INT32_MAX, 10, ERANGE},
        {"-2147483649", INT32_MIN, 11, ERANGE},
        {"-99999999999", INT32_MIN, 10, ERANGE},
        {"+17", 17, 3, 0},
        {"-17", -17, 3, 0},
        {"-", 0, 1, 0},
        {"+-1", 0, 1, 0},
    };
    for (const SignedCase& c : cases) {
        SCOPED_TRACE(c.text);
        errno = 0;
        const char* end = nullptr;
        EXPECT_EQ(ut_strtol(c.text, &end, 10), c.value);
        EXPECT_EQ(end - c.text, c.stop);
        EXPECT_EQ(errno, c.error);
    }
}

// INT64_MIN comes back without an error although its magnitude is one above INT64_MAX; one step
// further sets ERANGE.
TEST(UtStrtoll, ClampsAtSixtyFourBits)
{
    const SignedCase cases[] = {
        {"-9223372036854775808", INT64_MIN, 20, 0},
        {"9223372036854775807", INT64_MAX, 19, 0},
        {"9223372036854775808", INT64_MAX, 19, ERANGE},
        {"-9223372036854775809", INT64_MIN, 20, ERANGE},
        {"-4294967296", -4294967296ll, 11, 0},
    };
    for (const SignedCase& c : cases) {
        SCOPED_TRACE(c.text);
        errno = 0;
        const char* end = nullptr;
        EXPECT_EQ(ut_strtoll(c.text, &end, 10), c.value);
        EXPECT_EQ(end - c.text, c.stop);
        EXPECT_EQ(errno, c.error);
    }
}

TEST(UtIntegerToText, WritesEveryBaseAndRejectsBadOnes)
{
    // Has room for 64 binary digits, a sign and the terminator.
    char buffer[70];
    EXPECT_STREQ(ut_ultoa(255, buffer, 16), "ff");
    EXPECT_STREQ(ut_ultoa(0, buffer, 2), "0");
    EXPECT_STREQ(ut_ultoa(UINT32_MAX, buffer, 2), std::string(32, '1').c_str());
    EXPECT_STREQ(ut_ultoa(35, buffer, 36), "z");
    EXPECT_STREQ(ut_itoa(-1, buffer, 16), "ffffffff");
    EXPECT_STREQ(ut_itoa(-1, buffer, 10), "-1");
    EXPECT_STREQ(ut_itoa(INT32_MIN, buffer, 10), "-2147483648");
    EXPECT_STREQ(ut_ulltoa(UINT64_MAX, buffer, 2), std::string(64, '1').c_str());
    EXPECT_STREQ(ut_ulltoa(UINT64_MAX, buffer, 10), "18446744073709551615");
    EXPECT_STREQ(ut_lltoa(INT64_MIN, buffer, 10), "-9223372036854775808");
    EXPECT_STREQ(ut_lltoa(-2, buffer, 16), "fffffffffffffffe");
    for (int base : {-1, 0, 1, 37}) {
        // The marker shows that a bad base really writes an empty text instead of leaving the
        // buffer alone.
        buffer[0] = 'x';
        EXPECT_STREQ(ut_ultoa(7, buffer, base), "");
        buffer[0] = 'x';
        EXPECT_STREQ(ut_lltoa(-7, buffer, base), "");
    }
}

struct SizeCase {
    const char* text;
    uint64_t total;
    int allow_suffix;
    int strict;
    int result;
    uint64_t value;
    int stop;   // -1: not checked
};

// A suffix has to end the text even without strict, so "64k " fails while "12ab" gives 12. Without
// allow_suffix the k is ordinary stray text, and without a total so is the percent sign.
// 17179869183g is the largest g value that fits, because 17179869184 * 2^30 is 2^64.
TEST(UtParseSize, FollowsSuffixPercentHexAndStrictRules)
{
    const SizeCase cases[] = {
        {"64k", 0, 1, 0, 1, 65536, 3},
        {"64K", 0, 1, 1, 1, 65536, 3},
        {"3m", 0, 1, 0, 1, 3u << 20, 2},
        {"1G", 0, 1, 0, 1, 1073741824, 2},
        {"64k ", 0, 1, 0, 0, 0, 3},
        {"64k", 0, 0, 0, 1, 64, 2},
        {"64k", 0, 0, 1, 0, 0, 2},
        {"  0x10", 0, 1, 0, 1, 16, 6},
        {"0xfF", 0, 0, 0, 1, 255, 4},
        {"0x", 0, 0, 0, 0, 0, -1},
        {"0xg", 0, 0, 0, 0, 0, -1},
        {"0X10", 0, 0, 0, 1, 0, 1},
        {"50%", 1000, 0, 0, 1, 500, 3},
        {"50p", 1000, 0, 0, 1, 500, 3},
        {"100P", 1000, 0, 0, 1, 1000, 4},
        {"150%", 1000, 0, 0, 0, 0, -1},
        {"50%", 0, 0, 0, 1, 50, 2},
        {"50%x", 1000, 0, 0, 0, 0, 3},
        {"12ab", 0, 1, 0, 1, 12, 2},
        {"12ab", 0, 1, 1, 0, 0, 2},
        {"   ", 0, 1, 0, 0, 0, 3},
        {"", 0, 1, 0, 0, 0, 0},
        {"k", 0, 1, 0, 0, 0, -1},
        {"-5", 0, 1, 0, 0, 0, -1},
        {"18446744073709551615", 0, 0, 0, 1, UINT64_MAX, 20},
        {"18446744073709551616", 0, 0, 0, 0, 0, -1},
        {"0x10000000000000000", 0, 0, 0, 0, 0, -1},
        {"17179869184g", 0, 1, 0, 0, 0, -1},
        {"17179869183g", 0, 1, 0, 1, 17179869183ull << 30, 12},
        {"100%", UINT64_MAX, 0, 0, 0, 0, -1},
        {"1%", UINT64_MAX, 0, 0, 1, UINT64_MAX / 100, 2},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' total " + std::to_string(c.total));
        // Starts at 77 so that the failing rows show that 0 was stored.
        uint64_t value = 77;
        const char* end = nullptr;
        EXPECT_EQ(ut_parse_size(c.text, &value, c.total, c.allow_suffix, c.strict, &end), c.result);
        EXPECT_EQ(value, c.value);
        if (c.stop >= 0) {
            EXPECT_EQ(end - c.text, c.stop);
        }
    }
}

// Strict is on and a null text still passes; no end pointer is needed either.
TEST(UtParseSize, NullTextIsZeroAndValid)
{
    uint64_t value = 77;
    EXPECT_EQ(ut_parse_size(nullptr, &value, 0, 1, 1, nullptr), 1);
    EXPECT_EQ(value, 0u);
}

// "online" is no word in exact mode but begins with "on" in prefix mode. The empty text matches in
// neither, since each word has at least one character.
TEST(UtParseBoolean, MatchesWordsExactlyOrAsPrefix)
{
    struct Case {
        const char* text;
        int exact;
        int result;
        int value;  // 9: left untouched
    } const cases[] = {
        {"TRUE", 1, 1, 1}, {"OFF", 1, 1, 0},  {"maybe", 1, 0, 9}, {"Yes", 1, 1, 1},
        {"t", 1, 1, 1},    {"F", 1, 1, 0},    {"0", 1, 1, 0},     {"1", 1, 1, 1},
        {"online", 1, 0, 9}, {"online", 0, 1, 1}, {"nothing", 0, 1, 0}, {"yesterday", 0, 1, 1},
        {"offset", 0, 1, 0}, {"", 0, 0, 9},     {"", 1, 0, 9},     {"maybe", 0, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.exact ? " exact" : " prefix"));
        int value = 9;
        EXPECT_EQ(ut_parse_boolean(c.text, &value, c.exact), c.result);
        EXPECT_EQ(value, c.value);
    }
    int value = 9;
    EXPECT_EQ(ut_parse_boolean(nullptr, &value, 1), 0);
    EXPECT_EQ(value, 9);
}

// Fills the buffer with '#' and checks the character right after the width, so a write there is
// caught. n must stay below 64, because buffer[n] is read.
std::string double_text(double value, int n)
{
    char buffer[64];
    std::fill(buffer, buffer + sizeof buffer, '#');
    int len = ut_double_to_text(value, buffer, n);
    EXPECT_LE(len, n);
    EXPECT_EQ(buffer[n], '#') << "wrote past n characters";
    return std::string(buffer, len);
}

TEST(UtDoubleToText, ShowsTheShorterNotationWithinTheWidth)
{
    struct Case {
        double value;
        int n;
        const char* text;  // "" for the result 0
    } const cases[] = {
        {0.0, 39, "0"},
        {-0.0, 39, "0"},
        {2.5, 39, "2.5"},
        {-2.5, 39, "-2.5"},
        {0.5, 39, ".5"},
        {100, 39, "100"},
        {0.001, 39, ".001"},
        {1e40, 39, "1.E40"},
        {1.5e-40, 39, "1.5E-40"},
        {123456789012345678.0, 39, "123456789012345687"},
        {1.0 / 3, 39, ".333333333333333313"},
        {1.0 / 3, 5, ".3333"},
        {2.0 / 3, 5, ".6667"},
        {0.0999999, 3, ".1"},
        {9.99, 2, "10"},
        {99.99, 2, ""},
        {123456, 3, ""},
        {123456, 5, "1.2E5"},
        {123456, 6, "123456"},
        {-123456, 6, "-1.2E5"},
        {1234567, 6, "1.23E6"},
        {9999999, 5, "1.E7"},
        {9.99e9, 5, "1.E10"},
        {9.99e9, 4, ""},
        {1.5e-40, 5, ""},
        {1.5e-40, 6, "2.E-40"},
        {0.25, 2, ".3"},
        {5, 1, "5"},
        {-5, 1, ""},
        {0, 1, "0"},
        {1.0, 0, ""},
        {0.0, 0, ""},
        {std::numeric_limits<double>::infinity(), 39, ""},
        {-std::numeric_limits<double>::infinity(), 39, ""},
        {std::nan(""), 39, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.n));
        EXPECT_EQ(double_text(c.value, c.n), c.text);
    }
}

TEST(UtDoubleToText, ReachesTheEndsOfTheRange)
{
    // Scaling by powers of ten blurs the last of the 18 digits.
    std::string smallest = double_text(std::numeric_limits<double>::denorm_min(), 39);
    EXPECT_EQ(smallest.substr(0, 15), "4.9406564584124");
    EXPECT_EQ(smallest.substr(smallest.size() - 5), "E-324");
    std::string largest = double_text(std::numeric_limits<double>::max(), 39);
    EXPECT_EQ(largest.substr(0, 15), "1.7976931348623");
    EXPECT_EQ(largest.substr(largest.size() - 4), "E308");
    EXPECT_EQ(double_text(1e300, 10), "1.E300");
    // Eight characters are exactly enough for the minus, the digit, the point, the E and -300.
    EXPECT_EQ(double_text(-1e-300, 8), "-1.E-300");
}

}  // namespace
