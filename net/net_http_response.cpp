#include "net/net_http_response.h"

#include <cctype>
#include <cstring>
#include <new>
#include <strings.h>

#include "net/net_http.h"
#include "net/net_socket.h"
#include "utils/etc/ut_convert.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_syscall.h"

namespace {

// Wait for a stream that is open but has no data yet, when no read time-out
// is set.
const uint64_t kDefaultEmptyReadLimitMs = 31000;
const unsigned kEmptyReadPauseMs = 10;
// Bounds on what a peer can make the head or the trailers hold.
const int kMaxHeaders = 1024;
const int kMaxTrailerLines = 64;

// Inside a body a malformed line is a malformed body.
int body_code(int code)
{
    return code == HTTP_BAD_HEADER ? HTTP_BAD_RESPONSE : code;
}

// A decimal count of at most 64 bits; false when it is not one.
bool parse_length(const char* text, uint64_t* value)
{
    if (*text == '\0')
        return false;
    uint64_t total = 0;
    for (; *text != '\0'; text++) {
        if (!isdigit(static_cast<unsigned char>(*text)))
            return false;
        unsigned digit = unsigned(*text - '0');
        if (total > (UINT64_MAX - digit) / 10)
            return false;
        total = total * 10 + digit;
    }
    *value = total;
    return true;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A chunk-size line: hexadecimal digits, optional blanks, then the end or an
// extension after ';'. False when it is none or the size needs over 64 bits.
bool parse_chunk_size(const char* line, uint64_t* size)
{
    uint64_t total = 0;
    const char* p = line;
    for (int digit; (digit = hex_value(*p)) >= 0; p++) {
        if (total > (UINT64_MAX >> 4))
            return false;
        total = (total << 4) | uint64_t(digit);
    }
    if (p == line)
        return false;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p != '\0' && *p != ';')
        return false;
    *size = total;
    return true;
}

}  // namespace

HTTPResponse::HTTPResponse(HTTPConnection* owner)
    : status(200),
      connection(owner),
      input(nullptr),
      chunked(0),
      body_block(nullptr),
      trace(nullptr),
      body_kind(BODY_TO_CLOSE),
      remaining(0),
      chunk_started(0),
      body_error(0),
      body_done(0)
{
}

HTTPResponse::~HTTPResponse()
{
    DeleteHeaderList(&headers);
    ut_free(body_block);
}

int HTTPResponse::end_code() const
{
    if (connection != nullptr) {
        if (connection->timed_out || (connection->socket != nullptr && connection->socket->timed_out))
            return HTTP_TIMED_OUT;
        if (connection->aborted)
            return HTTP_ABORTED;
    }
    return HTTP_BAD_RESPONSE;
}

// Up to n bytes, at least one. A stream that is open but delivers nothing is
// asked again after a short pause until the read time-out has passed.
int HTTPResponse::read_bytes(void* buffer, uint32_t n, uint32_t* got)
{
    uint64_t limit = kDefaultEmptyReadLimitMs;
    if (connection != nullptr && connection->socket != nullptr && connection->socket->timeout > 0)
        limit = uint64_t(connection->socket->timeout);
    bool empty_before = false;
    uint64_t first_empty = 0;
    for (;;) {
        *got = ut_stream_read(input, buffer, n);
        if (*got != 0)
            return HTTP_OK;
        if (input->closed)
            return end_code();
        uint64_t now = ut_monotonic_ms();
        if (!empty_before) {
            empty_before = true;
            first_empty = now;
        } else if (now - first_empty >= limit) {
            return HTTP_TIMED_OUT;
        }
        ut_sleep_ms(kEmptyReadPauseMs);
    }
}

// One line up to CR LF into line (MAX_LINE + 1 bytes), terminated. 7 for a
// line that is too long, holds a NUL or a bare LF, or has CR without LF.
int HTTPResponse::read_line(char* line, uint32_t* length)
{
    uint32_t n = 0;
    for (;;) {
        uint8_t c;
        uint32_t got;
        int code = read_bytes(&c, 1, &got);
        if (code != HTTP_OK)
            return code;
        if (c == '\r') {
            code = read_bytes(&c, 1, &got);
            if (code != HTTP_OK)
                return code;
            if (c != '\n')
                return HTTP_BAD_HEADER;
            line[n] = '\0';
            *length = n;
            return HTTP_OK;
        }
        if (c == '\n' || c == '\0' || n == MAX_LINE)
            return HTTP_BAD_HEADER;
        line[n++] = char(c);
    }
}

// "HTTP/1." and a digit, a blank, the status digits up to a blank or the end.
int HTTPResponse::parse_status(const char* line, uint32_t length)
{
    if (length < 10 || memcmp(line, "HTTP/1.", 7) != 0 || !isdigit(static_cast<unsigned char>(line[7])) ||
        line[8] != ' ')
        return HTTP_BAD_RESPONSE;
    const char* digits = line + 9;
    size_t count = strcspn(digits, " ");
    if (count == 0 || count > 9)
        return HTTP_BAD_RESPONSE;
    for (size_t i = 0; i < count; i++) {
        if (!isdigit(static_cast<unsigned char>(digits[i])))
            return HTTP_BAD_RESPONSE;
    }
    status = int(ut_strtoul(digits, nullptr, 10));
    return HTTP_OK;
}

// "Name: value"; the name is at least one byte, printable and without '"'.
int HTTPResponse::parse_header(char* line, uint32_t length, HTTPHeader** added)
{
    char* colon = static_cast<char*>(memchr(line, ':', length));
    if (colon == nullptr)
        return HTTP_BAD_HEADER;
    for (const char* p = line; p < colon; p++) {
        if (!isprint(static_cast<unsigned char>(*p)) || *p == '"')
            return HTTP_BAD_HEADER;
    }
    *colon = '\0';
    HTTPHeader* header = new (std::nothrow) HTTPHeader(&context, line, colon + 1);
    if (header == nullptr)
        return HTTP_NO_MEMORY;
    if (header->name == nullptr || header->value == nullptr) {
        delete header;
        return HTTP_NO_MEMORY;
    }
    if (header->name[0] == '\0') {
        delete header;
        return HTTP_BAD_HEADER;
    }
    headers.append(header);
    *added = header;
    if (strcasecmp(header->name, "Transfer-encoding") == 0 && strcasecmp(header->value, "chunked") == 0)
        chunked = 1;
    return HTTP_OK;
}

int HTTPResponse::read_head(UTIStream* in, UTOStream* trace_stream)
{
    input = in;
    trace = trace_stream;
    char line[MAX_LINE + 1];
    uint32_t length = 0;
    int code = read_line(line, &length);
    if (code == HTTP_OK)
        code = parse_status(line, length);
    uint64_t declared = 0;
    int has_length = 0;
    for (int count = 0; code == HTTP_OK; count++) {
        code = read_line(line, &length);
        if (code != HTTP_OK)
            break;
        if (length == 0)
            return choose_body(declared, has_length);
        if (count == kMaxHeaders)
            return HTTP_BAD_HEADER;
        HTTPHeader* header = nullptr;
        code = parse_header(line, length, &header);
        if (code == HTTP_OK && strcasecmp(header->name, "Content-Length") == 0) {
            uint64_t value = 0;
            if (!parse_length(header->value, &value) || (has_length && value != declared))
                return HTTP_BAD_HEADER;
            declared = value;
            has_length = 1;
        }
    }
    return code;
}

// Sets how the body ends; a body known to be empty is closed at once.
int HTTPResponse::choose_body(uint64_t declared_length, int has_length)
{
    bool head_request = connection != nullptr && connection->last_method == HTTP_HEAD;
    if (head_request || status / 100 == 1 || status == 204 || status == 304) {
        body_kind = BODY_NONE;
    } else if (chunked) {
        body_kind = BODY_CHUNKED;
    } else if (has_length) {
        body_kind = BODY_LENGTH;
        remaining = declared_length;
    } else {
        body_kind = BODY_TO_CLOSE;
    }
    if (body_kind == BODY_NONE || (body_kind == BODY_LENGTH && remaining == 0)) {
        finish(HTTP_OK);
        close();
    }
    return HTTP_OK;
}

void HTTPResponse::finish(int code)
{
    body_error = code;
    body_done = 1;
}

// Ends the data of the previous chunk and reads the next size line; the last
// chunk and its trailers finish the body.
int HTTPResponse::next_chunk()
{
    char line[MAX_LINE + 1];
    uint32_t length = 0;
    if (chunk_started) {
        int code = read_line(line, &length);
        if (code != HTTP_OK || length != 0)
            return code != HTTP_OK ? body_code(code) : HTTP_BAD_RESPONSE;
        chunk_started = 0;
    }
    int code = read_line(line, &length);
    if (code != HTTP_OK)
        return body_code(code);
    uint64_t size = 0;
    if (!parse_chunk_size(line, &size))
        return HTTP_BAD_RESPONSE;
    if (size == 0)
        return skip_trailers();
    remaining = size;
    chunk_started = 1;
    return HTTP_OK;
}

// Drops the trailer lines up to the empty line.
int HTTPResponse::skip_trailers()
{
    char line[MAX_LINE + 1];
    for (int count = 0; count <= kMaxTrailerLines; count++) {
        uint32_t length = 0;
        int code = read_line(line, &length);
        if (code != HTTP_OK)
            return body_code(code);
        if (length == 0) {
            finish(HTTP_OK);
            return HTTP_OK;
        }
    }
    return HTTP_BAD_RESPONSE;
}

// Reads up to want bytes into block; an end of the input finishes the body,
// complete only when it runs to the close.
uint32_t HTTPResponse::read_block(uint8_t* block, uint32_t want)
{
    uint32_t filled = 0;
    while (filled < want) {
        uint32_t got = 0;
        int code = read_bytes(block + filled, want - filled, &got);
        if (code != HTTP_OK) {
            finish(body_kind == BODY_TO_CLOSE && code == HTTP_BAD_RESPONSE ? HTTP_OK : code);
            break;
        }
        filled += got;
    }
    return filled;
}

// Reads the next piece of the body, up to room bytes, into block; 0 once
// the body has ended, the stream then closed.
uint32_t HTTPResponse::next_piece(uint8_t* block, uint32_t room)
{
    if (!body_done && body_kind == BODY_CHUNKED && remaining == 0) {
        int code = next_chunk();
        if (code != HTTP_OK)
            finish(code);
    }
    if (body_done) {
        close();
        return 0;
    }
    uint32_t want = room;
    if (body_kind != BODY_TO_CLOSE && remaining < want)
        want = uint32_t(remaining);
    uint32_t got = read_block(block, want);
    if (got == 0) {
        close();
        return 0;
    }
    if (body_kind == BODY_TO_CLOSE)
        return got;
    remaining -= got;
    if (body_kind == BODY_LENGTH && remaining == 0)
        finish(HTTP_OK);
    return got;
}

void HTTPResponse::fill()
{
    if (body_block == nullptr)
        body_block = static_cast<uint8_t*>(ut_malloc_or_die(BLOCK_SIZE));
    uint32_t got = next_piece(body_block, BLOCK_SIZE);
    if (got != 0) {
        cur = body_block;
        end = body_block + got;
    }
}

uint32_t HTTPResponse::read_some(void* buf, uint32_t n)
{
    if (cur == end && !closed && n >= BLOCK_SIZE)
        return next_piece(static_cast<uint8_t*>(buf), n);
    return UTBufferedIStream::read_some(buf, n);
}

int HTTPResponse::error()
{
    return body_error;
}
