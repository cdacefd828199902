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

// Pointers to the words' characters, then a null pointer, as main's argv.
inline std::vector<char*> fuzz_argv(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    return argv;
}

#endif
