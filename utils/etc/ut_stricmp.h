#ifndef UT_STRICMP_H
#define UT_STRICMP_H
// Comparison ignoring ASCII case: only 'A' to 'Z' are folded (never through
// the C locale); bytes from 128 up compare unchanged. The result is the
// difference of the first differing folded bytes as unsigned values.
#include <cstddef>

// Unmangled names: plain C string helpers.
extern "C" {
int ut_stricmp(const char* a, const char* b);
// The same for at most n bytes; 0 at a common NUL or after n bytes.
int ut_strnicmp(const char* a, const char* b, size_t n);
}

#endif
