/*
 * Compares, tests and measures raw text without consulting the locale, so bytes above 0x7F are
 * never treated as letters.
 */
#include "utils/ut_syscall.h"

namespace {

// Turns 'A' to 'Z' into lower case and returns other bytes unchanged, which decides how letters
// sort against characters such as '['.
unsigned char fold_ascii_upper(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

int ut_memicmp(const void* a, const void* b, size_t n)
{
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        int diff = fold_ascii_upper(x[i]) - fold_ascii_upper(y[i]);
        if (diff != 0)
            return diff;
    }
    return 0;
}

bool ut_is_ascii(const void* buffer, size_t n)
{
    // A null buffer passes whatever n says, and is never read.
    if (buffer == nullptr)
        return true;
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] & 0x80)
            return false;
    }
    return true;
}

size_t ut_wcslen16(const char16_t* text)
{
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}
