#ifndef NET_HTTP_RESPONSE_H
#define NET_HTTP_RESPONSE_H

// An HTTP response: read_head parses the status line and the headers; the
// body is then read through the response itself, a buffered input stream
// whose fill decodes chunked coding, counts a Content-Length or runs to the
// end of the connection.

#include <cstdint>

#include "net/net_http_header.h"
#include "utils/etc/ut_string.h"
#include "utils/ut_stream.h"

class HTTPConnection;
class UTOStream;

class HTTPResponse : public UTBufferedIStream {
public:
    // Bytes of a body block; a chunk is read through it piece by piece.
    static const uint32_t BLOCK_SIZE = 8192;
    // Bytes a status, header or chunk-size line may hold.
    static const uint32_t MAX_LINE = 255;

    explicit HTTPResponse(HTTPConnection* connection);
    ~HTTPResponse() override;
    HTTPResponse(const HTTPResponse&) = delete;
    HTTPResponse& operator=(const HTTPResponse&) = delete;

    // 0, or the result code 1, 6, 7, 9 or 10 of the connection.
    int read_head(UTIStream* input, UTOStream* trace);
    // 0 while the body is complete so far; once it ended early or was
    // malformed: 9 timed out, 10 aborted, else 6.
    int error() override;
    void fill() override;
    // Past an empty window, a request of BLOCK_SIZE or more reads the next
    // piece of the body straight into buf.
    uint32_t read_some(void* buf, uint32_t n) override;

    int status;
    HTTPHeader_list headers;
    HTTPConnection* connection;
    UTIStream* input;
    UTStringContext context;
    int chunked;
    uint8_t* body_block;

    // How the body is delimited.
    enum BodyKind { BODY_TO_CLOSE, BODY_LENGTH, BODY_CHUNKED, BODY_NONE };

    UTOStream* trace;
    BodyKind body_kind;
    uint64_t remaining;   // bytes left of the declared length or the current chunk
    int chunk_started;    // a chunk's data was read and its CR LF is still due
    int body_error;
    int body_done;        // nothing more to read; the next fill closes

private:
    int read_bytes(void* buffer, uint32_t n, uint32_t* got);
    uint32_t read_block(uint8_t* block, uint32_t want);
    uint32_t next_piece(uint8_t* block, uint32_t room);
    int read_line(char* line, uint32_t* length);
    int end_code() const;
    int parse_status(const char* line, uint32_t length);
    int parse_header(char* line, uint32_t length, HTTPHeader** added);
    int choose_body(uint64_t declared_length, int has_length);
    int next_chunk();
    int skip_trailers();
    void finish(int code);
};

#endif
