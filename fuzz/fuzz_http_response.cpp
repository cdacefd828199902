// HTTP responses: the head and the body read from one memory block must
// match the same bytes delivered by a socket-like stream in pieces whose
// sizes come from the input, with the body read in pieces as well.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_pieces.h"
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
// body through ut_stream_read in reads of the given sizes.
Outcome read_response(UTIStream* input, HTTPConnection* connection, const std::vector<uint32_t>& reads)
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
    char buffer[3 * HTTPResponse::BLOCK_SIZE];
    for (size_t i = 0; !response.closed; i++) {
        uint32_t want = reads[i % reads.size()];
        uint32_t got = ut_stream_read(&response, buffer, want);
        if (got == 0 && !response.closed)
            abort();  // an open stream that delivers nothing would spin its caller
        out.body.append(buffer, got);
    }
    out.body_error = response.error();
    return out;
}

}  // namespace

// Input: one byte of flags (bit 0: the request was HEAD), the piece sizes
// of the wire (fuzz_take_pieces), those of the body reads, then the wire.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t flags = data[0];
    data++;
    size--;
    std::vector<uint32_t> pieces;
    std::vector<uint32_t> reads;
    if (!fuzz_take_pieces(&data, &size, &pieces) || !fuzz_take_pieces(&data, &size, &reads))
        return 0;
    for (uint32_t& n : reads)
        n = n * 7 - 6;  // reads of up to about 10000 bytes: past a body block

    HTTPConnection connection;
    connection.last_method = (flags & 1) ? HTTP_HEAD : HTTP_GET;

    UTBufIStream whole(data, uint32_t(size));
    const std::vector<uint32_t> one_read = {3 * HTTPResponse::BLOCK_SIZE};
    Outcome a = read_response(&whole, &connection, one_read);

    FuzzPieceStream split(data, size, pieces);
    Outcome b = read_response(&split, &connection, reads);
    if (!(a == b))
        abort();
    return 0;
}
