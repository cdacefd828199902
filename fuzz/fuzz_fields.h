// Fuzz input as NUL-separated texts.
#ifndef VX_FUZZ_FIELDS_H
#define VX_FUZZ_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The texts between NULs, at least min_count of them (missing ones empty);
// the last of max_count keeps any further NULs.
inline std::vector<std::string> fuzz_fields(const uint8_t* data, size_t size, size_t min_count,
                                            size_t max_count = SIZE_MAX)
{
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\0' && fields.size() < max_count)
            fields.emplace_back();
        else
            fields.back() += char(data[i]);
    }
    if (fields.size() < min_count)
        fields.resize(min_count);
    return fields;
}

#endif
