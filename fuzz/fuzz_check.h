// Checks of the fuzz targets: two paths that must agree and do not end the
// run with an abort, which both libFuzzer and the replay report as a crash.
#ifndef VX_FUZZ_CHECK_H
#define VX_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                        \
    do {                                                                        \
        if (!(cond)) {                                                          \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                         #cond);                                                \
            std::abort();                                                       \
        }                                                                       \
    } while (0)

#endif
