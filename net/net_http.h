#ifndef NET_HTTP_H
#define NET_HTTP_H

// The HTTP/1.1 client: one object per server connection. Requests are
// written in absolute form (the request line carries scheme, host, path and
// query); responses are read through HTTPResponse. The virtual hooks let a
// TLS connection sit between the socket and the streams.
//
// Result codes: 0 success, 1 out of memory, 2 not connected, 3 invalid
// argument or state, 4 host not resolved, 5 socket error (last_errno holds
// errno), 6 invalid response, 7 malformed header, 8 not allowed while
// connected, 9 timed out, 10 aborted. A failed write gives 10 when aborted,
// else the TLS code 100-103 of tls_result, else 9 when timed out, else 5.

#include <atomic>
#include <cstdint>

#include "net/net_http_header.h"
#include "net/net_http_response.h"
#include "utils/etc/ut_export.h"
#include "utils/etc/ut_string.h"

class TimedSocket;
class UTIStream;
class UTOStream;

enum HTTPResult {
    HTTP_OK = 0,
    HTTP_NO_MEMORY = 1,
    HTTP_NOT_CONNECTED = 2,
    HTTP_INVALID = 3,
    HTTP_NOT_RESOLVED = 4,
    HTTP_SOCKET_ERROR = 5,
    HTTP_BAD_RESPONSE = 6,
    HTTP_BAD_HEADER = 7,
    HTTP_CONNECTED = 8,
    HTTP_TIMED_OUT = 9,
    HTTP_ABORTED = 10,
};

enum HTTPMethod {
    HTTP_GET = 0,
    HTTP_HEAD = 1,
    HTTP_POST = 2,
    HTTP_DELETE = 3,
    HTTP_PUT = 4,
    HTTP_OPTIONS = 5,
    HTTP_TRACE = 6,
    HTTP_CONNECT = 7,
};

class HTTPConnection {
public:
    // Port 80, no host, no path.
    HTTPConnection();
    // Stores the port, then set_url (its result is not reported).
    HTTPConnection(const char* url, uint16_t port);
    virtual ~HTTPConnection();
    HTTPConnection(const HTTPConnection&) = delete;
    HTTPConnection& operator=(const HTTPConnection&) = delete;

    virtual int connect();
    virtual int disconnect();
    virtual const char* scheme_prefix();
    virtual int create_input_stream();
    virtual int create_output_stream();
    virtual int pre_connect();
    virtual int post_connect();
    virtual int pre_disconnect();
    virtual int post_disconnect();

    // "http://host[:port]/path" or "https://..." (any case; IPv6 hosts in
    // brackets or parentheses), or "/path" alone to change only the path.
    int set_url(const char* url);
    int set_host(const char* host);
    int set_port(uint16_t port);
    int add_url_parameter(const char* name, const char* value);
    int add_url_parameter(const char* name, const char* value, uint32_t value_length);
    int add_url_parameter(const HTTPHeader* pair);
    int clear_url_parameters();
    // Method index 0-7 (HTTPMethod), else -1 and nothing is sent. A body
    // length of 0 means the body is a NUL-terminated text.
    int send_request(int method, HTTPHeader_list* headers, const char* body, uint32_t body_length);
    // One piece of the body; in chunked coding a length of 0 writes the last
    // chunk.
    int send_body(const char* data, uint32_t length);
    // A response the caller deletes, or NULL with *error set.
    HTTPResponse* get_response(int timeout_ms, int* error);
    // Marks the connection aborted and shuts its socket down; callable from
    // another thread. The blocked operation fails with 10.
    void abort();

    UT_EXPORT static const char* const CRLF;
    UT_EXPORT static const char* const HTTP_PREFIX;
    UT_EXPORT static const char* const HTTPS_PREFIX;

    int url_set;
    int connected;
    int host_header_given;
    int chunked;
    int timed_out;
    std::atomic<int> aborted;
    char* host;
    char* path;
    TimedSocket* socket;
    UTIStream* input;
    UTOStream* output;
    UTOStream* log_stream;
    uint16_t port;
    int last_errno;
    uint32_t content_length;
    HTTPURLParameter_list parameters;
    UTString request;

    int last_method;              // method of the last request head sent, -1 before
    std::atomic_flag socket_lock = ATOMIC_FLAG_INIT;  // guards the socket pointer against abort
    // Result of the transport under the streams when a write failed: a TLS
    // code 100-103 then stands for the failure; 0 for plain HTTP.
    int tls_result = 0;

protected:
    // Shuts down, closes and deletes the socket; the pointer is cleared first.
    void drop_socket();

private:
    int write_out(const void* data, uint32_t n);
    int write_failure();
    int build_head(int method, HTTPHeader_list* headers, const char* body, uint32_t* body_length);
    void append_request_line(int method);
    void empty_request();
    void reset();
};

#endif
