/*
 * Converts between text and numbers: integers in bases 2 to 36, sizes with suffixes or
 * percentages, boolean words, and doubles in a limited width. The integer parsers share one digit
 * reader that is given the largest allowed magnitude, and the signed ones then clamp to their own
 * range. Integer output goes through one formatter. A double is first split into at most 18
 * decimal digits and an exponent; then the digits that fixed and exponent notation can show are
 * compared, and the better one is rounded and written. Only the integer parsers report errors
 * through errno.
 */
#include "utils/etc/ut_convert.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Value of c as a digit, or 99 when it is none.
int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

void store_end(const char** end, const char* at)
{
    if (end != nullptr)
        *end = at;
}

// False (errno EINVAL, end at the start) for a base other than 0 or 2..36.
bool base_usable(const char* text, const char** end, int base)
{
    if (text != nullptr && (base == 0 || (base >= 2 && base <= 36)))
        return true;
    // A null text lands here too, and the end pointer then receives null.
    errno = EINVAL;
    store_end(end, text);
    return false;
}

// Reads the digits at p in base (0 picks it from a prefix), up to max; stops
// at the digit that would exceed it, with errno ERANGE and the value max.
uint64_t read_magnitude(const char* p, const char** end, int base, uint64_t max)
{
    if (base == 0) {
        base = 10;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            base = 16;
            p += 2;
        } else if (p[0] == '0') {
            // The 0 is used up as the prefix, so "09" stops at the 9 and gives 0 with one
            // character read.
            base = 8;
            p += 1;
        }
    }
    uint64_t value = 0;
    for (;; ++p) {
        int digit = digit_value(*p);
        if (digit >= base)
            break;
        // Tests before multiplying, so value * base + digit cannot wrap. For max 4294967295 in
        // base 10, 429496729 followed by a 6 is refused, because (4294967295 - 6) / 10 is
        // 429496728; a 5 would pass.
        if (value > (max - digit) / base) {
            errno = ERANGE;
            value = max;
            break;
        }
        value = value * base + digit;
    }
    store_end(end, p);
    return value;
}

uint64_t parse_unsigned(const char* text, const char** end, int base, uint64_t max)
{
    if (!base_usable(text, end, base))
        return 0;
    return read_magnitude(text + (*text == '+'), end, base, max);
}

// Signed parse whose magnitude has the range of umax; clamps to smax.
int64_t parse_signed(const char* text, const char** end, int base, uint64_t umax, int64_t smax)
{
    if (!base_usable(text, end, base))
        return 0;
    bool negative = *text == '-';
    uint64_t magnitude = read_magnitude(text + (negative || *text == '+'), end, base, umax);
    uint64_t limit = static_cast<uint64_t>(smax);
    if (negative) {
        if (magnitude <= limit)
            return -static_cast<int64_t>(magnitude);
        // The negative side reaches one further than smax: a magnitude of 2147483648 gives
        // INT32_MIN without an error, and only a larger one sets ERANGE.
        if (magnitude > limit + 1)
            errno = ERANGE;
        return -smax - 1;
    }
    if (magnitude > limit) {
        errno = ERANGE;
        return smax;
    }
    return static_cast<int64_t>(magnitude);
}

char* format_integer(uint64_t magnitude, bool negative, char* buffer, int base)
{
    if (base < 2 || base > 36) {
        buffer[0] = '\0';
        return buffer;
    }
    // A 64-bit value needs up to 64 digits in base 2. They fill the array from the back, because
    // division yields the lowest digit first.
    char digits[65];
    size_t start = sizeof digits;
    do {
        digits[--start] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    char* out = buffer;
    if (negative)
        *out++ = '-';
    memcpy(out, digits + start, sizeof digits - start);
    out[sizeof digits - start] = '\0';
    return buffer;
}

}  // namespace

uint32_t ut_strtoul(const char* text, const char** end, int base)
{
    return static_cast<uint32_t>(parse_unsigned(text, end, base, UINT32_MAX));
}

int32_t ut_strtol(const char* text, const char** end, int base)
{
    return static_cast<int32_t>(parse_signed(text, end, base, UINT32_MAX, INT32_MAX));
}

uint64_t ut_strtoull(const char* text, const char** end, int base)
{
    return parse_unsigned(text, end, base, UINT64_MAX);
}

int64_t ut_strtoll(const char* text, const char** end, int base)
{
    return parse_signed(text, end, base, UINT64_MAX, INT64_MAX);
}

char* ut_ultoa(uint32_t value, char* buffer, int base)
{
    return format_integer(value, false, buffer, base);
}

char* ut_itoa(int32_t value, char* buffer, int base)
{
    // Unsigned negation gives the magnitude even of INT32_MIN, which has no positive int32_t: 0 -
    // 0x80000000 is 2147483648. In other bases the bits are printed as they are, so -1 in base 16
    // is ffffffff.
    uint32_t bits = static_cast<uint32_t>(value);
    if (base == 10 && value < 0)
        return format_integer(0u - bits, true, buffer, base);
    return format_integer(bits, false, buffer, base);
}

char* ut_ulltoa(uint64_t value, char* buffer, int base)
{
    return format_integer(value, false, buffer, base);
}

char* ut_lltoa(int64_t value, char* buffer, int base)
{
    uint64_t bits = static_cast<uint64_t>(value);
    if (base == 10 && value < 0)
        return format_integer(0u - bits, true, buffer, base);
    return format_integer(bits, false, buffer, base);
}

namespace {

int size_suffix_shift(char c)
{
    switch (c) {
    case 'k': case 'K': return 10;
    case 'm': case 'M': return 20;
    case 'g': case 'G': return 30;
    default: return 0;
    }
}

// Ends a size parse: *value gets the value only when the text is valid.
int size_result(const char* at, uint64_t v, int valid, uint64_t* value, const char** end)
{
    store_end(end, at);
    *value = valid ? v : 0;
    return valid;
}

}  // namespace

int ut_parse_size(const char* text, uint64_t* value, uint64_t total,
                  int allow_suffix, int strict, const char** end)
{
    *value = 0;
    if (text == nullptr)
        return 1;
    const char* p = text;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (!isdigit(static_cast<unsigned char>(*p)))
        return size_result(p, 0, 0, value, end);
    uint64_t base = 10;
    // Only a lower-case x starts a hexadecimal number; "0X10" is read as 0 followed by stray text.
    if (p[0] == '0' && p[1] == 'x') {
        if (!isxdigit(static_cast<unsigned char>(p[2])))
            return size_result(p, 0, 0, value, end);
        base = 16;
        p += 2;
    }
    uint64_t v = 0;
    for (;; ++p) {
        char c = *p;
        if (c == '\0')
            return size_result(p, v, 1, value, end);
        int shift = allow_suffix ? size_suffix_shift(c) : 0;
        if (shift != 0) {
            // A suffix must be the last character. For g the largest v is UINT64_MAX >> 30 =
            // 17179869183; one more would need a 65th bit.
            bool fits = v <= (UINT64_MAX >> shift);
            return size_result(p + 1, v << shift, fits && p[1] == '\0', value, end);
        }
        if (total != 0 && (c == 'p' || c == 'P' || c == '%')) {
            // Refuses shares above 100 and products beyond 64 bits; the test for 0 comes first to
            // avoid dividing by zero. 50 percent of 1000 is 1000 * 50 / 100 = 500.
            bool fits = v <= 100 && (v == 0 || total <= UINT64_MAX / v);
            return size_result(p + 1, fits ? total * v / 100 : 0, fits && p[1] == '\0', value, end);
        }
        int digit = digit_value(c);
        if (digit >= static_cast<int>(base))
            return size_result(p, v, !strict, value, end);
        if (v > (UINT64_MAX - digit) / base)
            return size_result(p, 0, 0, value, end);
        v = v * base + digit;
    }
}

int ut_parse_boolean(const char* text, int* value, int exact)
{
    static const char* const words[2][6] = {
        {"no", "off", "0", "false", "n", "f"},
        {"yes", "on", "1", "true", "y", "t"},
    };
    if (text == nullptr)
        return 0;
    for (int truth = 1; truth >= 0; --truth) {
        for (const char* word : words[truth]) {
            // In prefix mode the one-letter words match as well, so a text starting with y or t
            // counts as true. No word of one row begins a word of the other, so the order of the
            // rows does not affect the result.
            bool match = exact ? strcasecmp(text, word) == 0
                               : strncasecmp(text, word, strlen(word)) == 0;
            if (match) {
                *value = truth;
                return 1;
            }
        }
    }
    return 0;
}

namespace {

// Forces a result to double precision (the x87 keeps more otherwise).
double to_double(double x)
{
    volatile double stored = x;
    return stored;
}

// A positive value as 0.D x 10^exponent with count significant digits.
struct DecimalDigits {
    char digit[18];
    int count;
    int exponent;
};

void put_nine_digits(char* out, uint32_t v)
{
    for (int i = 8; i >= 0; --i) {
        out[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
}

DecimalDigits decompose(double v)
{
    DecimalDigits d;
    // Starts at 9 because the scaled value has nine digits before the point. 2.5 is multiplied by
    // ten eight times to 250000000, which leaves exponent 1, that is 0.25 x 10^1.
    d.exponent = 9;
    while (v < 1) {
        v = to_double(v * 1e9);
        d.exponent -= 9;
    }
    while (v > 1e17) {
        v = to_double(v / 1e9);
        d.exponent += 9;
    }
    while (v >= 1e9) {
        v = to_double(v / 10);
        d.exponent += 1;
    }
    while (v < 1e8) {
        v = to_double(v * 10);
        d.exponent -= 1;
    }
    uint32_t whole = static_cast<uint32_t>(v);
    double fraction = to_double(v - whole);
    uint32_t fraction_digits = static_cast<uint32_t>(to_double(to_double(fraction * 1e9) + 0.5));
    // Rounding the fraction can carry into the whole part. If that reaches ten digits, it goes
    // back to 100000000 and the exponent takes up the factor of ten.
    if (fraction_digits >= 1000000000u) {
        fraction_digits = 0;
        if (++whole == 1000000000u) {
            whole = 100000000u;
            d.exponent += 1;
        }
    }
    put_nine_digits(d.digit, whole);
    put_nine_digits(d.digit + 9, fraction_digits);
    d.count = 18;
    // Stops at the first digit at the latest, which is not 0 because whole is at least 100000000.
    while (d.digit[d.count - 1] == '0')
        --d.count;
    return d;
}

// Rounds to at most keep (>= 1) digits, half up; a carry out of the first
// digit leaves "1" and raises the exponent.
void round_digits(DecimalDigits& d, int keep)
{
    if (keep >= d.count)
        return;
    bool up = d.digit[keep] >= '5';
    d.count = keep;
    // Nines that are rounded up become zeros, and trailing zeros are not kept, so either run is
    // dropped before the last digit is raised.
    char dropped = up ? '9' : '0';
    while (d.count > 0 && d.digit[d.count - 1] == dropped)
        --d.count;
    if (!up)
        return;
    if (d.count == 0) {
        d.digit[0] = '1';
        d.count = 1;
        d.exponent += 1;
    } else {
        d.digit[d.count - 1] += 1;
    }
}

int decimal_width(int v)
{
    v = std::abs(v);
    return v < 10 ? 1 : v < 100 ? 2 : 3;
}

// Digits fixed notation can show in n characters.
int fixed_capacity(const DecimalDigits& d, int n)
{
    int q = d.exponent;
    int f;
    // The integer part needs q characters. With a negative q the point and -q zeros come first:
    // .001 has q -2 and spends three characters before its digit. Otherwise one character goes to
    // the point, unless the integer part fills the width.
    if (n < q)
        f = 0;
    else if (q < 0)
        f = n + q - 1 > 0 ? n + q - 1 : 0;
    else
        f = n == q ? n : n - 1;
    return f < d.count ? f : d.count;
}

// Significant digits exponent notation can show in n characters.
int exponent_capacity(const DecimalDigits& d, int n)
{
    int x = d.exponent - 1;
    // The point, the E, the exponent's digits and its minus are taken off the width. 1234567 in 6
    // characters has exponent 6, so 6 - 2 - 1 = 3 digits fit: 1.23E6.
    int e = n - 2 - decimal_width(x) - (x < 0 ? 1 : 0);
    if (e > d.count)
        e = d.count;
    if (e < 1)
        return 0;
    bool up = e < d.count && d.digit[e] >= '5';
    char dropped = up ? '9' : '0';
    while (e > 0 && d.digit[e - 1] == dropped)
        --e;
    // Nines that round away still leave the digit 1.
    return e > 0 ? e : 1;
}

int write_fixed(DecimalDigits d, int keep, char* dst, int n)
{
    round_digits(d, keep);
    int q = d.exponent;
    // Checked after rounding, which may have lengthened the number: 99.99 in 2 characters becomes
    // 100 and no longer fits.
    if (n < q)
        return 0;
    int len = 0;
    if (q < 0) {
        dst[len++] = '.';
        for (int i = 0; i < -q; ++i)
            dst[len++] = '0';
        for (int i = 0; i < d.count; ++i)
            dst[len++] = d.digit[i];
        return len;
    }
    for (int i = 0; i < q; ++i)
        dst[len++] = i < d.count ? d.digit[i] : '0';
    if (d.count > q) {
        dst[len++] = '.';
        for (int i = q; i < d.count; ++i)
            dst[len++] = d.digit[i];
    }
    return len;
}

int write_exponent(DecimalDigits d, char* dst, int n)
{
    char exponent[16];
    int exponent_len;
    // Rounding may raise the exponent and widen its text, so the room is measured again. 9.99e9 in
    // 5 characters has room for 2 digits, rounds to a single 1 with exponent 10, and then just
    // fits as 1.E10.
    for (;;) {
        exponent_len = static_cast<int>(strlen(ut_itoa(d.exponent - 1, exponent, 10)));
        int room = n - 2 - exponent_len;
        if (room < 1)
            return 0;
        if (d.count <= room)
            break;
        round_digits(d, room);
    }
    int len = 0;
    dst[len++] = d.digit[0];
    dst[len++] = '.';
    for (int i = 1; i < d.count; ++i)
        dst[len++] = d.digit[i];
    dst[len++] = 'E';
    memcpy(dst + len, exponent, exponent_len);
    return len + exponent_len;
}

int write_magnitude(double v, char* dst, int n)
{
    // Only infinity stays the same when divided, since the caller has already dealt with zero.
    if (n <= 0 || to_double(v / 1e9) == v)
        return 0;
    DecimalDigits d = decompose(v);
    int f = fixed_capacity(d, n);
    // Fixed notation wins a tie, so 100 is not written as 1.E2.
    if (exponent_capacity(d, n) > f)
        return write_exponent(d, dst, n);
    return f == 0 ? 0 : write_fixed(d, f, dst, n);
}

}  // namespace

int ut_double_to_text(double value, char* dst, int n)
{
    if (n <= 0 || value != value)
        return 0;
    if (value == 0) {
        dst[0] = '0';
        return 1;
    }
    if (value > 0)
        return write_magnitude(value, dst, n);
    // The minus takes one character of the width. It is already in dst when the magnitude does not
    // fit, so only the returned length tells what is valid.
    dst[0] = '-';
    int len = write_magnitude(-value, dst + 1, n - 1);
    return len == 0 ? 0 : len + 1;
}
