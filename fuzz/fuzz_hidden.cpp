// Hidden buffers and the text scrambler: any input unwrapped as a buffer
// the readers get from a file; the input wrapped, then unwrapped to itself;
// the input as text scrambled, then unscrambled to itself.
#include "fuzz/fuzz_check.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_hidden.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void unwrap_any(const std::string& bytes) {
    const uint32_t size = uint32_t(bytes.size());
    std::string out(bytes.size() + 1, '\0');
    uint32_t out_size = uint32_t(out.size());
    int status = 0;
    FUZZ_CHECK(ut_unwrap_hidden_buffer(bytes.data(), size, &out[0], &out_size, &status) == 1);
    const int kind = ut_hidden_buffer_kind(bytes.data(), size);
    if (status == 1) {
        FUZZ_CHECK(kind == 2 && out_size < size && out[out_size] == '\0');
    } else {
        FUZZ_CHECK(status == 2 && out_size == size && out.compare(0, size, bytes) == 0);
    }
    // In place, as the ini reader does.
    std::string in_place = bytes;
    in_place.push_back('\0');
    uint32_t in_place_size = uint32_t(in_place.size());
    int in_place_status = 0;
    FUZZ_CHECK(ut_unwrap_hidden_buffer(&in_place[0], size, &in_place[0], &in_place_size, &in_place_status) == 1);
    FUZZ_CHECK(in_place_status == status && in_place_size == out_size);
    FUZZ_CHECK(in_place.compare(0, out_size, out, 0, out_size) == 0);
}

void wrap_and_back(const std::string& payload) {
    uint32_t size = 0;
    FUZZ_CHECK(ut_wrap_hidden_buffer(payload.data(), uint32_t(payload.size()), nullptr, &size, UT_HIDDEN_WRAP) == 0);
    if (size == 0) {
        FUZZ_CHECK(payload.size() + 7 > UT_HIDDEN_MAX_SIZE);
        return;
    }
    FUZZ_CHECK(size == payload.size() + 7);
    std::string wrapped(size, '\0');
    FUZZ_CHECK(ut_wrap_hidden_buffer(payload.data(), uint32_t(payload.size()), &wrapped[0], &size, UT_HIDDEN_WRAP) == 1);
    FUZZ_CHECK(ut_hidden_buffer_kind(wrapped.data(), size) == 2);
    std::string out(size, '\0');
    uint32_t out_size = size;
    int status = 0;
    FUZZ_CHECK(ut_unwrap_hidden_buffer(wrapped.data(), size, &out[0], &out_size, &status) == 1 && status == 1);
    // The payload and its NUL.
    FUZZ_CHECK(out_size == payload.size() + 1 && out.compare(0, payload.size(), payload) == 0);
    FUZZ_CHECK(out[payload.size()] == '\0');
}

void scramble_and_back(const std::string& bytes) {
    const std::string text(bytes.c_str());
    char* hex = ut_scramble_text(text.c_str());
    FUZZ_CHECK(hex != nullptr && strlen(hex) == 2 * (text.size() + 1));
    char* back = ut_unscramble_text(hex);
    FUZZ_CHECK(back != nullptr && text == back);
    ut_free(hex);
    ut_free(back);
    // Any text as hex: NULL, or a text the scrambler gives back as that hex.
    char* any = ut_unscramble_text(text.c_str());
    ut_free(any);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    unwrap_any(bytes);
    wrap_and_back(bytes);
    scramble_and_back(bytes);
    return 0;
}
