// XML answers of the cloud service: the body read from one block and the
// same body arriving in pieces, as a response body delivers it, give the
// same value, under every content type; the value's JSON form is
// well formed and bounded by what was read. In a sanitizer tree each
// parse's heap is bounded by what was read too.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cloud/client/cloud_parse.h"
#include "cloud/client/tools/cloud_json.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_streams.h"
#include "utils/ut_stream.h"

// The sanitizer's allocation hooks; absent from a tree without a sanitizer,
// where the heap is not measured.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
}

namespace {

// Live heap bytes, their peak and all bytes allocated since the last reset.
std::atomic<size_t> heap_live;
std::atomic<size_t> heap_peak;
std::atomic<size_t> heap_total;

void on_malloc(const volatile void*, size_t size)
{
    const size_t live = heap_live.fetch_add(size, std::memory_order_relaxed) + size;
    heap_total.fetch_add(size, std::memory_order_relaxed);
    size_t peak = heap_peak.load(std::memory_order_relaxed);
    while (live > peak && !heap_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

// A block allocated before the last reset may take the count below zero.
void on_free(const volatile void* p)
{
    const size_t size = __sanitizer_get_allocated_size(p);
    size_t live = heap_live.load(std::memory_order_relaxed);
    while (!heap_live.compare_exchange_weak(live, live > size ? live - size : 0, std::memory_order_relaxed)) {
    }
}

// Starts measuring; false where the heap cannot be measured.
bool measure_heap()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_get_allocated_size != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    heap_live = 0;
    heap_peak = 0;
    heap_total = 0;
    return installed;
}

// The JSON of one parse. Where the heap is measured, the parse stays within
// bounds set by the characters it may deliver (the bytes read, and 10 times
// those plus 1 MiB from entities) beyond 16 MiB of set-up: 16 bytes of live
// heap each, and 256 bytes of all it allocates, which measures the work that
// expanding entities costs whatever is kept of them.
std::string parse_to_json(UTBufferedIStream* in, const std::string& type, size_t body_size)
{
    const bool measured = measure_heap();
    const std::string json = CloudValueToJSON(CloudParseBody(nullptr, in, type));
    if (measured) {
        const size_t allowed = 11 * body_size + (1u << 20);
        FUZZ_CHECK(heap_peak <= (16u << 20) + 16 * allowed);
        FUZZ_CHECK(heap_total <= (16u << 20) + 256 * allowed);
    }
    return json;
}

const char* const kContentTypes[] = {
    "application/xml",         "application/atom+xml",  "application/atomsvc+xml",
    "text/xml",                "application/xhtml+xml", "application/atom+xml;type=feed",
    "application/json",        "Text/XML",
};

// Strings hold no raw control byte; brackets balance outside strings; the
// text is one value.
void check_json(const std::string& json)
{
    std::vector<char> open;
    bool in_string = false;
    for (size_t i = 0; i < json.size(); i++) {
        unsigned char c = static_cast<unsigned char>(json[i]);
        if (in_string) {
            FUZZ_CHECK(c >= 0x20);
            if (c == '\\')
                i++;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            open.push_back(c == '{' ? '}' : ']');
        } else if (c == '}' || c == ']') {
            FUZZ_CHECK(!open.empty() && open.back() == char(c));
            open.pop_back();
            FUZZ_CHECK(!open.empty() || i + 1 == json.size());
        }
    }
    FUZZ_CHECK(!in_string && open.empty() && !json.empty());
}

}  // namespace

// Input: one byte (bits 0-2: the content type; bits 3-5: the length of the
// piece seed), the piece seed, then the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string type = kContentTypes[data[0] & 7];
    const size_t seed_length = (data[0] >> 3) & 7;
    if (size < 1 + seed_length)
        return 0;
    const std::string seed(reinterpret_cast<const char*>(data) + 1, seed_length);
    const uint8_t* body = data + 1 + seed_length;
    const size_t body_size = size - 1 - seed_length;

    UTBufIStream whole(body, uint32_t(body_size));
    const std::string a = parse_to_json(&whole, type, body_size);
    FuzzPieceIStream pieces(body, body_size, FuzzPieces(seed, 256));
    const std::string b = parse_to_json(&pieces, type, body_size);
    FUZZ_CHECK(a == b);
    check_json(a);
    // Entity expansion delivers at most 10 times the bytes read plus 1 MiB;
    // JSON writes a byte in at most 6 characters.
    FUZZ_CHECK(a.size() <= 6 * (10 * body_size + (1u << 20)) + 64);
    return 0;
}
