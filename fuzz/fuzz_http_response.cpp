// HTTP responses: the head and the body read from one memory block must
// match the same bytes delivered by a socket-like stream in pieces whose
// sizes come from the input, with the body read in pieces as well.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_streams.h"
#include "net/net_http.h"
#include "net/net_http_response.h"
#include "utils/ut_stream.h"

namespace {

struct Outcome {
    int code = -1;
    int status = 0;
    int chunked = 0;
    std::string headers;
    std::string body;
    int body_error = -1;

    bool operator==(const Outcome& o) const
    {
        return code == o.code && status == o.status && chunked == o.chunked && headers == o.headers &&
               body == o.body && body_error == o.body_error;
    }
};

// Reads one response the way the cloud client does: the head, then the
// body through ut_stream_read in reads of the given sizes times scale.
Outcome read_response(UTIStream* input, HTTPConnection* connection, FuzzPieces reads, uint32_t scale)
{
    HTTPResponse response(connection);
    Outcome out;
    out.code = response.read_head(input, nullptr);
    out.status = response.status;
    out.chunked = response.chunked;
    HTTPHeader_iter iter(&response.headers);
    while (HTTPHeader* header = iter.next()) {
        out.headers += header->name;
        out.headers += '\0';
        out.headers += header->value;
        out.headers += '\n';
    }
    if (out.code != HTTP_OK)
        return out;
    static char buffer[256 * 97];
    while (!response.closed) {
        uint32_t got = ut_stream_read(&response, buffer, reads.next() * scale);
        // An open body that delivers nothing would spin its reader.
        FUZZ_CHECK(got != 0 || response.closed);
        out.body.append(buffer, got);
    }
    out.body_error = response.error();
    return out;
}

}  // namespace

// Input: one byte of flags (bit 0: the request was HEAD; bits 1-3: the
// length of the piece seed), the piece seed, then the wire. The seed gives
// the segments the socket delivers and the sizes of the body reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const size_t seed_length = (flags >> 1) & 7;
    if (size < 1 + seed_length)
        return 0;
    const std::string seed(reinterpret_cast<const char*>(data) + 1, seed_length);
    const uint8_t* wire = data + 1 + seed_length;
    const size_t wire_size = size - 1 - seed_length;

    HTTPConnection connection;
    connection.last_method = (flags & 1) ? HTTP_HEAD : HTTP_GET;

    UTBufIStream whole(wire, uint32_t(wire_size));
    Outcome a = read_response(&whole, &connection, FuzzPieces("", 256), 97);

    FuzzPieceIStream split(wire, wire_size, FuzzPieces(seed, 256));
    // Body reads of 97 to about 24800 bytes: below, at and past a block's end.
    Outcome b = read_response(&split, &connection, FuzzPieces(seed, 256), 97);
    FUZZ_CHECK(a == b);
    return 0;
}
