// XML answers of the cloud service: the body read from one block and the
// same body arriving in pieces, as a response body delivers it, give the
// same value, under every content type; the value's JSON form is
// well formed and bounded by what was read.

#include <cstdint>
#include <string>
#include <vector>

#include "cloud/client/cloud_parse.h"
#include "cloud/client/tools/cloud_json.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_streams.h"
#include "utils/ut_stream.h"

namespace {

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
    const std::string a = CloudValueToJSON(CloudParseBody(nullptr, &whole, type));
    FuzzPieceIStream pieces(body, body_size, FuzzPieces(seed, 256));
    const std::string b = CloudValueToJSON(CloudParseBody(nullptr, &pieces, type));
    FUZZ_CHECK(a == b);
    check_json(a);
    // Entity expansion delivers at most 10 times the bytes read plus 1 MiB;
    // JSON writes a byte in at most 6 characters.
    FUZZ_CHECK(a.size() <= 6 * (10 * body_size + (1u << 20)) + 64);
    return 0;
}
