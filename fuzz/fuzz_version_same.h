// Two version blocks holding the same entries and extension areas.
#ifndef VX_FUZZ_VERSION_SAME_H
#define VX_FUZZ_VERSION_SAME_H

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "utils/ut_version_block.h"

// Turns null into a printable word, because building a std::string from a null pointer is
// undefined and two absent texts should compare equal.
inline std::string fuzz_text_of(const char* s) { return s != nullptr ? s : "<none>"; }

inline void fuzz_check_same_blocks(const a_version_block& a, const a_version_block& b)
{
    // Equal counts come first: the loops below take their bounds from a and index b with them.
    FUZZ_CHECK(a.key_count == b.key_count && a.extension_count == b.extension_count);
    for (uint32_t i = 0; i < a.key_count; ++i) {
        FUZZ_CHECK(fuzz_text_of(a.entries[i].key) == fuzz_text_of(b.entries[i].key));
        FUZZ_CHECK(fuzz_text_of(a.entries[i].value) == fuzz_text_of(b.entries[i].value));
    }
    for (uint32_t i = 0; i < a.extension_count; ++i) {
        // The length must match before memcmp, which reads that many bytes from both areas.
        FUZZ_CHECK(a.extensions[i].length == b.extensions[i].length);
        FUZZ_CHECK(memcmp(a.extensions[i].area, b.extensions[i].area, a.extensions[i].length) == 0);
    }
}

#endif
