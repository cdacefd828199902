/*
 * Implements the client side of an HTTP/1.1 connection: it splits URLs, opens the socket, sends
 * requests and starts reading responses. A caller sets a URL, connects, calls send_request and
 * then get_response; send_request builds the whole head in one buffer, writes it, wipes it and
 * then sends the body. The socket pointer is shared with abort(), which may run while another call
 * is blocked, so it changes hands only under socket_lock. Failures come back as HTTP_ codes, with
 * the system error kept in last_errno.
 */
#include "net/net_http.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <strings.h>
#include <sys/socket.h>

#include "net/net_address.h"
#include "net/net_socket.h"
#include "net/net_sockstream.h"
#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_convert.h"
#include "utils/etc/ut_memory.h"

const char* const HTTPConnection::CRLF = "\r\n";
const char* const HTTPConnection::HTTP_PREFIX = "http://";
const char* const HTTPConnection::HTTPS_PREFIX = "https://";

namespace {

// Indexed by the method number given to send_request, so the order is part of the interface. The
// trailing space separates the method from the URL in the request line.
const char* const kMethods[] = {"GET ", "HEAD ", "POST ", "DELETE ", "PUT ", "OPTIONS ", "TRACE ", "CONNECT "};
const int kMethodCount = int(sizeof(kMethods) / sizeof(kMethods[0]));
// Largest piece handed to the output stream at once.
const uint32_t kMaxWrite = 1u << 30;

// Holds the connection's socket lock for one scope. It is only held for a
// pointer exchange or a shutdown, so waiting spins.
class SocketLockGuard {
public:
    explicit SocketLockGuard(std::atomic_flag& flag) : m_flag(flag)
    {
        // Acquire pairs with the release in the destructor, so the new holder sees the socket
        // pointer the last one stored.
        while (m_flag.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SocketLockGuard() { m_flag.clear(std::memory_order_release); }
    // A copy would clear the flag a second time and could release a lock that someone else holds
    // by then.
    SocketLockGuard(const SocketLockGuard&) = delete;
    SocketLockGuard& operator=(const SocketLockGuard&) = delete;

private:
    std::atomic_flag& m_flag;
};

// CR or LF would end a line of the request head early.
bool breaks_line(const char* text)
{
    return text != nullptr && strpbrk(text, "\r\n") != nullptr;
}

size_t text_length(const char* text)
{
    return text != nullptr ? strlen(text) : 0;
}

// The host as a request writes it: an IPv6 address in brackets.
void append_host(UTString* request, const char* host)
{
    // split_url took the brackets off, so they are put back here for the request line and the Host
    // line.
    bool brackets = IsIPv6Text(host, 0);
    if (brackets)
        request->append('[');
    request->append(host);
    if (brackets)
        request->append(']');
}

// The parts of "scheme://host[:port]/path"; port 0 when none was written.
struct URLParts {
    // Points into the URL and is not terminated, so host_length must bound every use. Brackets are
    // left out.
    const char* host;
    size_t host_length;
    uint32_t port;
    const char* path;
};

// Returns the text behind the scheme, compared without regard to case, or null when it is neither
// of the two.
const char* skip_scheme(const char* url)
{
    if (strncasecmp(url, HTTPConnection::HTTP_PREFIX, strlen(HTTPConnection::HTTP_PREFIX)) == 0)
        return url + strlen(HTTPConnection::HTTP_PREFIX);
    if (strncasecmp(url, HTTPConnection::HTTPS_PREFIX, strlen(HTTPConnection::HTTPS_PREFIX)) == 0)
        return url + strlen(HTTPConnection::HTTPS_PREFIX);
    return nullptr;
}

// A port of 1 to 65535 in decimal digits followed by '/'.
bool parse_port(const char** cursor, uint32_t* port)
{
    const char* p = *cursor;
    size_t digits = strspn(p, "0123456789");
    // Five digits at most keep the value below 100000, so the conversion cannot overflow; 70000
    // gets through here and fails the range check below. On failure neither output is touched.
    if (digits == 0 || digits > 5 || p[digits] != '/')
        return false;
    uint32_t value = ut_strtoul(p, nullptr, 10);
    if (value == 0 || value > 65535)
        return false;
    *port = value;
    *cursor = p + digits;
    return true;
}

bool split_url(const char* url, URLParts* parts)
{
    const char* p = skip_scheme(url);
    if (p == nullptr)
        return false;
    char closing = *p == '[' ? ']' : *p == '(' ? ')' : '\0';
    if (closing != '\0') {
        const char* close = strchr(p + 1, closing);
        if (close == nullptr)
            return false;
        parts->host = p + 1;
        parts->host_length = size_t(close - p - 1);
        p = close + 1;
        if (*p != '/' && *p != ':')
            return false;
    } else {
        parts->host = p;
        parts->host_length = strcspn(p, ":/");
        p += parts->host_length;
    }
    // The search for a closing bracket may run past a slash, so a host like "[a/b]" has to be
    // caught here.
    if (parts->host_length == 0 || memchr(parts->host, '/', parts->host_length) != nullptr)
        return false;
    parts->port = 0;
    if (*p == ':') {
        p++;
        if (!parse_port(&p, &parts->port))
            return false;
    }
    if (*p != '/')
        return false;
    parts->path = p;
    return true;
}

}  // namespace

HTTPConnection::HTTPConnection()
    : url_set(0),
      connected(0),
      host_header_given(0),
      chunked(0),
      timed_out(0),
      aborted(0),
      host(nullptr),
      path(nullptr),
      socket(nullptr),
      input(nullptr),
      output(nullptr),
      log_stream(nullptr),
      port(80),
      last_errno(0),
      content_length(0),
      last_method(-1)
{
}

HTTPConnection::HTTPConnection(const char* url, uint16_t url_port) : HTTPConnection()
{
    port = url_port;
    set_url(url);
}

HTTPConnection::~HTTPConnection()
{
    // On a connection that is not open this leaves the streams alone, so they are deleted again
    // below; after a full reset those pointers are null and the deletes do nothing.
    disconnect();
    clear_url_parameters();
    ut_free(host);
    ut_free(path);
    drop_socket();
    delete input;
    delete output;
    empty_request();
}

const char* HTTPConnection::scheme_prefix()
{
    return HTTP_PREFIX;
}

int HTTPConnection::create_input_stream()
{
    input = new (std::nothrow) SockIStream(socket);
    return input != nullptr ? HTTP_OK : HTTP_NO_MEMORY;
}

int HTTPConnection::create_output_stream()
{
    output = new (std::nothrow) SockOStream(socket);
    return output != nullptr ? HTTP_OK : HTTP_NO_MEMORY;
}

// This hook and the three after it do nothing here. A code other than HTTP_OK from pre_connect or
// post_connect makes connect() drop the socket and return that code.
int HTTPConnection::pre_connect()
{
    return HTTP_OK;
}

int HTTPConnection::post_connect()
{
    return HTTP_OK;
}

int HTTPConnection::pre_disconnect()
{
    return HTTP_OK;
}

int HTTPConnection::post_disconnect()
{
    return HTTP_OK;
}

// Takes the pointer away under the lock and deletes the socket outside it. abort() holds the same
// lock while it uses the socket, so it either finishes first or finds null, and never meets a
// deleted object.
void HTTPConnection::drop_socket()
{
    TimedSocket* dropped;
    {
        SocketLockGuard guard(socket_lock);
        dropped = socket;
        socket = nullptr;
    }
    if (dropped == nullptr)
        return;
    if (!dropped->closed) {
        dropped->shutdown(2);
        dropped->close();
    }
    delete dropped;
}

// Does nothing when already connected. Each later failure drops the new socket again, so a failed
// call leaves no half-open connection and can be repeated.
int HTTPConnection::connect()
{
    if (connected)
        return HTTP_OK;
    if (host == nullptr || path == nullptr)
        return HTTP_INVALID;
    IPAddress address(host);
    if (!address.valid)
        return HTTP_NOT_RESOLVED;
    address.set_port(port);
    aborted = 0;
    drop_socket();
    TcpSocket plain(address.family(), SOCK_STREAM, 6);
    if (plain.fd < 0) {
        last_errno = errno;
        return HTTP_SOCKET_ERROR;
    }
    plain.set_blocking(false);
    TimedSocket* fresh = new (std::nothrow) TimedSocket(plain);
    if (fresh == nullptr) {
        // No TimedSocket took over the descriptor, so it is closed here.
        plain.close();
        return HTTP_NO_MEMORY;
    }
    {
        // The socket is published before the connect, so that abort() can find it and shut it down
        // while the connect is still waiting.
        SocketLockGuard guard(socket_lock);
        socket = fresh;
    }
    int code = pre_connect();
    if (code != HTTP_OK) {
        drop_socket();
        return code;
    }
    last_errno = 0;
    if (socket->connect(address) != 0) {
        // Must be read before drop_socket(), which deletes the socket that holds the error.
        last_errno = socket->last_error().native;
        drop_socket();
        return aborted ? HTTP_ABORTED : HTTP_SOCKET_ERROR;
    }
    code = post_connect();
    if (code != HTTP_OK) {
        drop_socket();
        return code;
    }
    connected = 1;
    code = create_output_stream();
    if (code != HTTP_OK) {
        drop_socket();
        connected = 0;
        return code;
    }
    // A stream left from an earlier connection refers to the old socket. get_response() makes a
    // new one when it first needs it.
    delete input;
    input = nullptr;
    return HTTP_OK;
}

int HTTPConnection::disconnect()
{
    if (!connected) {
        drop_socket();
        return HTTP_OK;
    }
    // A failing code here skips post_disconnect() but not the cleanup: the socket is dropped, the
    // state is reset, and the code is returned at the end.
    int code = pre_disconnect();
    drop_socket();
    if (code == HTTP_OK)
        code = post_disconnect();
    reset();
    return code;
}

// Clears what belongs to one connection. Host, port, path and waiting URL parameters stay, so
// connect() can be called again.
void HTTPConnection::reset()
{
    delete input;
    input = nullptr;
    delete output;
    output = nullptr;
    connected = 0;
    last_errno = 0;
    host_header_given = 0;
    chunked = 0;
    content_length = 0;
    aborted = 0;
}

void HTTPConnection::abort()
{
    // Set before the shutdown, so that the call woken by it already sees the flag and reports
    // HTTP_ABORTED instead of a socket error. The socket is only shut down here; closing and
    // deleting it is left to drop_socket().
    aborted = 1;
    SocketLockGuard guard(socket_lock);
    if (socket != nullptr && !socket->closed)
        socket->shutdown(2);
}

// Accepts a full URL or a bare path such as "/x", which keeps the present host and port. Text that
// cannot be used clears the path, so connect() and send_request() then refuse with HTTP_INVALID.
// When memory runs out the old host and path stay, but url_set is 0.
int HTTPConnection::set_url(const char* url)
{
    url_set = 0;
    char* new_host = nullptr;
    char* new_path = nullptr;
    URLParts parts = {};
    if (url != nullptr && !breaks_line(url)) {
        if (url[0] == '/') {
            new_path = ut_strdup(url);
            if (new_path == nullptr)
                return HTTP_NO_MEMORY;
        } else if (split_url(url, &parts)) {
            // The host inside the URL has no terminator, so it is copied by length.
            new_host = copy_bytes(parts.host, parts.host_length);
            new_path = ut_strdup(parts.path);
            if (new_host == nullptr || new_path == nullptr) {
                ut_free(new_host);
                ut_free(new_path);
                return HTTP_NO_MEMORY;
            }
        }
    }
    ut_free(path);
    path = new_path;
    if (path == nullptr)
        return HTTP_INVALID;
    if (new_host != nullptr) {
        ut_free(host);
        host = new_host;
    }
    // Zero means that no port was written, and the one set before stays.
    if (parts.port != 0)
        port = uint16_t(parts.port);
    url_set = 1;
    return HTTP_OK;
}

int HTTPConnection::set_host(const char* new_host)
{
    if (connected)
        return HTTP_CONNECTED;
    if (breaks_line(new_host))
        return HTTP_INVALID;
    char* copy = new_host != nullptr ? ut_strdup(new_host) : nullptr;
    if (copy == nullptr)
        return HTTP_NO_MEMORY;
    ut_free(host);
    host = copy;
    return HTTP_OK;
}

int HTTPConnection::set_port(uint16_t new_port)
{
    if (connected)
        return HTTP_CONNECTED;
    port = new_port;
    return HTTP_OK;
}

int HTTPConnection::add_url_parameter(const char* name, const char* value)
{
    return add_url_parameter(name, value, 0);
}

// The list owns the parameter from here on, until the next request line uses it up or
// clear_url_parameters() deletes it.
int HTTPConnection::add_url_parameter(const char* name, const char* value, uint32_t value_length)
{
    HTTPURLParameter* parameter = new (std::nothrow) HTTPURLParameter(name, value, value_length);
    if (parameter == nullptr)
        return HTTP_NO_MEMORY;
    parameters.append(parameter);
    return HTTP_OK;
}

int HTTPConnection::add_url_parameter(const HTTPHeader* pair)
{
    if (pair == nullptr)
        return HTTP_INVALID;
    return add_url_parameter(pair->name, pair->value, 0);
}

int HTTPConnection::clear_url_parameters()
{
    while (HTTPURLParameter* parameter = parameters.take_first())
        delete parameter;
    return HTTP_OK;
}

// Zeroes the request buffer (it may hold credentials) and frees it.
void HTTPConnection::empty_request()
{
    if (request.text() != nullptr)
        explicit_bzero(const_cast<char*>(request.text()), request.capacity());
    request.clear();
}

void HTTPConnection::append_request_line(int method)
{
    static const char digits[] = "0123456789abcdef";
    request.append(kMethods[method]);
    request.append(scheme_prefix());
    append_host(&request, host);
    // The bytes must be unsigned: as negative values those from 0x80 up would pass the test for
    // control characters and index digits out of range.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p != '\0'; p++) {
        // A space becomes "%20". A percent sign is passed on as it is, so a path that is already
        // escaped is not escaped twice.
        if (*p <= ' ' || *p == 0x7f) {
            const char escape[3] = {'%', digits[*p >> 4], digits[*p & 15]};
            request.append(escape, 3);
        } else {
            request.append(char(*p));
        }
    }
    char separator = '?';
    while (HTTPURLParameter* parameter = parameters.take_first()) {
        request.append(separator);
        request.append(parameter->name);
        request.append('=');
        request.append(parameter->value);
        separator = '&';
        delete parameter;
    }
    request.append(" HTTP/1.1");
    request.append(CRLF);
}

// Assembles the request head; *body_length becomes the body's real length.
int HTTPConnection::build_head(int method, HTTPHeader_list* headers, const char* body, uint32_t* body_length)
{
    if (host == nullptr || path == nullptr || breaks_line(host) || breaks_line(path))
        return HTTP_INVALID;
    // One block for the whole head, so that growing never leaves a copy of
    // a credential behind in freed memory.
    size_t need = 192 + 2 * strlen(host) + 3 * strlen(path);
    HTTPURLParameter_iter parameter_iter(&parameters);
    while (HTTPURLParameter* parameter = parameter_iter.next())
        need += text_length(parameter->name) + text_length(parameter->value) + 2;
    if (headers != nullptr) {
        HTTPHeader_iter header_iter(headers);
        while (HTTPHeader* header = header_iter.next()) {
            // Headers are checked in this first pass, before anything is built, so a refused
            // request leaves the URL parameters on the list.
            if (header->name == nullptr || breaks_line(header->name) || breaks_line(header->value))
                return HTTP_INVALID;
            need += strlen(header->name) + text_length(header->value) + 4;
        }
    }
    empty_request();
    if (!request.reserve(need))
        return HTTP_NO_MEMORY;
    append_request_line(method);
    if (headers != nullptr) {
        HTTPHeader_iter header_iter(headers);
        while (HTTPHeader* header = header_iter.next()) {
            request.append(header->name);
            request.append(": ");
            request.append(header->value);
            request.append(CRLF);
            if (strcasecmp(header->name, "Host") == 0)
                host_header_given = 1;
            if (strcasecmp(header->name, "Content-encoding") == 0 && header->value != nullptr &&
                strcasecmp(header->value, "chunked") == 0)
                chunked = 1;
        }
    }
    if (body != nullptr) {
        // Zero means text that ends at its terminator, so a body with zero bytes inside needs its
        // length given. The result goes back to send_request(), which sends that many bytes.
        if (*body_length == 0)
            *body_length = uint32_t(strlen(body));
        // Depends on the header loop above, which decides chunked. A chunked body states its size
        // in each piece, so content_length stays 0 and no Content-length line is written.
        if (!chunked)
            content_length = *body_length;
    }
    if (!host_header_given) {
        request.append("Host: ");
        append_host(&request, host);
        request.append(CRLF);
    }
    if (chunked) {
        request.append("Transfer-encoding: chunked");
        request.append(CRLF);
    }
    if (content_length != 0) {
        request.append("Content-length: ");
        request.append(content_length);
        request.append(CRLF);
    }
    // The empty line that ends the head.
    request.append(CRLF);
    return HTTP_OK;
}

int HTTPConnection::send_request(int method, HTTPHeader_list* headers, const char* body, uint32_t body_length)
{
    if (method < 0 || method >= kMethodCount)
        return -1;
    // build_head() only ever sets these, so values from the previous request would otherwise carry
    // over into this one.
    host_header_given = 0;
    chunked = 0;
    content_length = 0;
    if (!connected) {
        // A connection that was never opened is the caller's mistake. After an abort() the request
        // opens a new one itself.
        if (!aborted)
            return HTTP_NOT_CONNECTED;
        aborted = 0;
        drop_socket();
        int code = connect();
        if (code != HTTP_OK)
            return code;
    }
    uint32_t length = body_length;
    int code = build_head(method, headers, body, &length);
    if (code != HTTP_OK) {
        empty_request();
        return code;
    }
    last_method = method;
    last_errno = 0;
    // Cleared so that write_failure() cannot report a result left by an earlier request.
    tls_result = 0;
    code = write_out(request.text(), request.length());
    // Wiped as soon as the head is written, whether or not the write worked.
    empty_request();
    if (code == HTTP_OK && body != nullptr)
        code = send_body(body, length);
    return code;
}

// Sends the whole body or, in chunked mode, one chunk per call. 26 bytes go out as "1a", CRLF, the
// data and CRLF. A chunk of length 0 with data that is not null writes the "0" line and an empty
// line, which ends the body; null data sends nothing.
int HTTPConnection::send_body(const char* data, uint32_t length)
{
    if (data == nullptr)
        return HTTP_OK;
    if (!connected || output == nullptr)
        return HTTP_NOT_CONNECTED;
    int code = HTTP_OK;
    if (chunked) {
        char size_line[64];
        int n = ut_snprintf(size_line, sizeof size_line, "%x%s", length, CRLF);
        code = write_out(size_line, uint32_t(n));
    } else if (content_length == 0) {
        return HTTP_INVALID;
    }
    if (code == HTTP_OK && length != 0)
        code = write_out(data, length);
    if (code == HTTP_OK && chunked)
        code = write_out(CRLF, 2);
    return code;
}

// Sends in pieces of at most 1 GiB, so 2.5 GiB takes two full pieces and a half one. It stops at
// the first failure, when earlier pieces may already be on their way.
int HTTPConnection::write_out(const void* data, uint32_t n)
{
    const char* bytes = static_cast<const char*>(data);
    while (n != 0) {
        uint32_t piece = n < kMaxWrite ? n : kMaxWrite;
        if (ut_stream_write(output, bytes, piece) == -1)
            return write_failure();
        bytes += piece;
        n -= piece;
    }
    return HTTP_OK;
}

// Turns a failed write into one code, and the order matters: the shutdown done by abort() also
// shows up as a socket error, so aborted is asked first. Values from 100 to 103 in tls_result are
// returned unchanged as the code, and a plain socket error is what remains.
int HTTPConnection::write_failure()
{
    last_errno = socket != nullptr ? socket->last_error().native : errno;
    if (aborted)
        return HTTP_ABORTED;
    if (tls_result >= 100 && tls_result <= 103)
        return tls_result;
    if (timed_out || (socket != nullptr && socket->timed_out))
        return HTTP_TIMED_OUT;
    return HTTP_SOCKET_ERROR;
}

// Reads the head of the next response and passes the new object to the caller. On failure it
// returns null with the reason in *error; error itself may be null.
HTTPResponse* HTTPConnection::get_response(int timeout_ms, int* error)
{
    int ignored = 0;
    if (error == nullptr)
        error = &ignored;
    *error = HTTP_OK;
    if (!connected) {
        *error = HTTP_NOT_CONNECTED;
        return nullptr;
    }
    if (aborted) {
        *error = HTTP_ABORTED;
        return nullptr;
    }
    // Made once and kept for later responses on this connection, until connect() or reset()
    // deletes it.
    if (input == nullptr) {
        int code = create_input_stream();
        if (code != HTTP_OK) {
            *error = code;
            return nullptr;
        }
    }
    // The timeout stays on the socket after this call, until the next get_response() replaces it.
    if (socket != nullptr)
        socket->timeout = timeout_ms;
    HTTPResponse* response = new (std::nothrow) HTTPResponse(this);
    if (response == nullptr) {
        *error = HTTP_NO_MEMORY;
        return nullptr;
    }
    int code = response->read_head(input, log_stream);
    if (code != HTTP_OK) {
        delete response;
        *error = code;
        return nullptr;
    }
    return response;
}
