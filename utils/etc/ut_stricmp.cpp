/*
 * Compares folded bytes one by one until a difference, a common NUL or the limit.
 */
#include "utils/etc/ut_stricmp.h"

namespace {

inline unsigned fold_ascii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

}  // namespace

int ut_strnicmp(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned ca = fold_ascii(static_cast<unsigned char>(a[i]));
        unsigned cb = fold_ascii(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return static_cast<int>(ca) - static_cast<int>(cb);
        }
        // Both bytes are equal here, so testing one finds the end of both strings.
        if (ca == 0) {
            return 0;
        }
    }
    return 0;
}

int ut_stricmp(const char* a, const char* b)
{
    return ut_strnicmp(a, b, static_cast<size_t>(-1));
}
