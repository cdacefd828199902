// XML answers of the cloud service: the body read from one block and the
// same body arriving in pieces through the program's 64 KB stream buffer
// give the same value, under every content type; the value's JSON form is
// well formed.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cloud/client/cloud_parse.h"
#include "cloud/client/tools/cloud_json.h"
#include "fuzz/fuzz_pieces.h"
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
            if (c < 0x20)
                abort();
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
            if (open.empty() || open.back() != char(c))
                abort();
            open.pop_back();
            if (open.empty() && i + 1 != json.size())
                abort();
        }
    }
    if (in_string || !open.empty() || json.empty())
        abort();
}

}  // namespace

// Input: one byte choosing the content type, the piece sizes
// (fuzz_take_pieces), then the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string type = kContentTypes[data[0] % (sizeof kContentTypes / sizeof kContentTypes[0])];
    data++;
    size--;
    std::vector<uint32_t> pieces;
    if (!fuzz_take_pieces(&data, &size, &pieces))
        return 0;

    UTBufIStream whole(data, uint32_t(size));
    const std::string a = CloudValueToJSON(CloudParseBody(nullptr, &whole, type));

    static uint8_t buffer[64 * 1024];
    FuzzPieceStream input(data, size, pieces);
    UTIStreamBuffer body(&input, buffer, sizeof buffer);
    const std::string b = CloudValueToJSON(CloudParseBody(nullptr, &body, type));

    if (a != b)
        abort();
    check_json(a);
    return 0;
}
