// HTTP request heads built from outside texts (URLs, query parameters,
// header names and values): whatever they hold, a line break never reaches
// the wire except as the CR LF that ends a line of the head, and the head
// ends at its one empty line.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_fields.h"
#include "net/net_http.h"
#include "utils/ut_stream.h"

namespace {

class CaptureStream : public UTOStream {
public:
    int32_t write(const void* data, uint32_t n) override
    {
        text.append(static_cast<const char*>(data), n);
        return int32_t(n);
    }
    std::string text;
};

// Every CR is followed by LF and every LF follows a CR; the head ends with
// its only empty line; each line after the first is "name: value".
void check_head(const std::string& head)
{
    size_t end = head.find("\r\n\r\n");
    FUZZ_CHECK(end != std::string::npos && end + 4 == head.size());
    for (size_t i = 0; i < head.size(); i++) {
        FUZZ_CHECK(head[i] != '\r' || (i + 1 < head.size() && head[i + 1] == '\n'));
        FUZZ_CHECK(head[i] != '\n' || (i > 0 && head[i - 1] == '\r'));
    }
    size_t line_start = head.find("\r\n") + 2;
    FUZZ_CHECK(line_start > 11 && head.compare(line_start - 11, 9, " HTTP/1.1") == 0);
    while (line_start < end + 2) {
        size_t line_end = head.find("\r\n", line_start);
        FUZZ_CHECK(head.find(": ", line_start) < line_end);
        line_start = line_end + 2;
    }
}

}  // namespace

// Input: one byte of choices (bits 0-2 the method, bits 3-4 the number of
// query parameters, bit 5 a separate host, bit 6 a body), then NUL-separated
// texts: the URL, the host when chosen, name and value of each parameter,
// then name and value of each header.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t choices = data[0];
    std::vector<std::string> fields = fuzz_fields(data + 1, size - 1, 1);
    size_t next = 0;
    auto take = [&]() -> const char* { return next < fields.size() ? fields[next++].c_str() : nullptr; };

    HTTPConnection connection;
    connection.set_url(take());
    if (choices & 0x20)
        connection.set_host(take());
    for (int i = 0; i < ((choices >> 3) & 3); i++) {
        const char* name = take();
        const char* value = take();
        connection.add_url_parameter(name, value);
    }
    HTTPHeader_list headers;
    while (next + 1 < fields.size()) {
        const char* name = take();
        const char* value = take();
        headers.append(new HTTPHeader(name, value));
    }

    CaptureStream wire;
    connection.connected = 1;
    connection.output = &wire;
    const char* body = (choices & 0x40) ? "body" : nullptr;
    int code = connection.send_request(choices & 7, &headers, body, 0);
    connection.output = nullptr;
    connection.connected = 0;
    DeleteHeaderList(&headers);

    if (code == HTTP_OK) {
        size_t head_end = wire.text.find("\r\n\r\n");
        FUZZ_CHECK(head_end != std::string::npos);
        check_head(wire.text.substr(0, head_end + 4));
        std::string tail = wire.text.substr(head_end + 4);
        FUZZ_CHECK(tail == (body == nullptr ? "" : connection.chunked ? "4\r\nbody\r\n" : "body"));
    } else {
        FUZZ_CHECK(wire.text.empty());  // a refused request sends nothing
    }
    return 0;
}
