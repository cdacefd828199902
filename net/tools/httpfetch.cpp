// Fetches one URL with the HTTP client: the body goes to standard output or
// a file, the status and headers to standard error with -i. https:// URLs
// go over TLS, trusting the certificates of --ca or --ca-data. Exit 0 when
// the whole response was read, the result code of the failure otherwise
// (100-103 for TLS failures), 64 for a wrong command line.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>

#include "net/net_http.h"
#include "net/net_https.h"
#include "net/net_interface.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_syscall.h"

namespace {

// Also returned when a body or certificate file cannot be read, not only for a bad command line.
const int kUsageExit = 64;
// Returned when the output file cannot be opened, or when writing or closing the output fails.
const int kOutputExit = 74;

const char kUsage[] =
    "usage: httpfetch [-X METHOD] [-H 'Name: value']... [-P name=value]... [-d TEXT | -D FILE]\n"
    "                 [--chunked] [-t MS] [-i] [-o FILE] [--ca FILE | --ca-data FILE]\n"
    "                 [--log] [--no-verify-host] URL\n";

// The position of a name is the method number handed to send_request, the same field that defaults
// to HTTP_GET. The order must therefore match the HTTP_ constants: a new method goes in at the
// index of its constant.
const char* const kMethodNames[] = {"GET", "HEAD", "POST", "DELETE", "PUT", "OPTIONS", "TRACE", "CONNECT"};

// The char pointers refer to argv and are not owned. The two lists own their nodes, which the
// destructor frees, so the struct must outlive the request that uses them.
struct Options {
    int method = HTTP_GET;
    HTTPHeader_list headers;
    a_string_item_list parameters;  // "name=value" as given
    const char* body_text = nullptr;
    const char* body_file = nullptr;
    bool chunked = false;
    // Limit in milliseconds passed to get_response, 30 seconds unless -t changes it.
    int timeout_ms = 30000;
    bool show_head = false;
    const char* output_path = nullptr;
    const char* url = nullptr;
    const char* ca_file = nullptr;
    const char* ca_data_file = nullptr;
    bool log = false;
    bool verify_host = true;

    ~Options()
    {
        DeleteHeaderList(&headers);
        // take_first unlinks the node before it is deleted, so the list never holds a freed one.
        while (a_string_item* parameter = parameters.take_first())
            delete parameter;
    }
};

// Case-sensitive lookup: "PUT" gives 4, "put" gives -1, which the caller turns into a usage error.
int method_index(const char* name)
{
    for (int i = 0; i < int(sizeof(kMethodNames) / sizeof(kMethodNames[0])); i++) {
        if (strcmp(name, kMethodNames[i]) == 0)
            return i;
    }
    return -1;
}

// "Name: value" split at the first colon.
bool add_header(Options* options, const char* text)
{
    const char* colon = strchr(text, ':');
    // A missing colon or an empty name is refused. An empty value is fine: "X-Test:" gives the
    // name "X-Test" and the value "". Later colons stay in the value.
    if (colon == nullptr || colon == text)
        return false;
    char* name = ut_strndup(text, size_t(colon - text));
    options->headers.append(new HTTPHeader(name, colon + 1));
    ut_free(name);
    return true;
}

// Refuses text without '=' or with nothing before it. queue_parameter depends on this check, as it
// searches for the '=' again without testing the result.
bool add_parameter(Options* options, const char* text)
{
    const char* equals = strchr(text, '=');
    if (equals == nullptr || equals == text)
        return false;
    options->parameters.append(new a_string_item(text));
    return true;
}

// Queues "name=value" on the connection, which encodes it.
int queue_parameter(HTTPConnection* connection, const char* text)
{
    // Splits at the first '=', so "q=a=b" gives the name "q" and the value "a=b". The text must
    // have passed add_parameter.
    size_t name_length = size_t(strchr(text, '=') - text);
    char* name = ut_strndup(text, name_length);
    int code = connection->add_url_parameter(name, text + name_length + 1);
    ut_free(name);
    return code;
}

// Accepts 0 to 86400000 ms, which is one day. *value is written only on success, so a refused text
// leaves the default in place.
bool parse_timeout(const char* text, int* value)
{
    char* end = nullptr;
    errno = 0;
    long parsed = strtol(text, &end, 10);
    // The tests catch, in order: overflow of long, no digits at all, trailing characters as in
    // "5s", and values out of range.
    if (errno != 0 || end == text || *end != '\0' || parsed < 0 || parsed > 86400000)
        return false;
    *value = int(parsed);
    return true;
}

// Walks argv once; false means the caller prints the usage text. A repeated -X, -t or -o replaces
// the earlier value, -H and -P accumulate, and a second body, trust source or URL is refused.
bool parse_arguments(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool takes_value = strcmp(arg, "-X") == 0 || strcmp(arg, "-H") == 0 || strcmp(arg, "-P") == 0 ||
                           strcmp(arg, "-d") == 0 || strcmp(arg, "-D") == 0 || strcmp(arg, "-t") == 0 ||
                           strcmp(arg, "-o") == 0 || strcmp(arg, "--ca") == 0 || strcmp(arg, "--ca-data") == 0;
        // The value is consumed here, before the option is handled. For "-t 500 URL", i moves from
        // 1 to 2 and the loop goes on with 3, so "500" is never taken for the URL. A value may
        // itself begin with a dash.
        if (takes_value) {
            if (value == nullptr)
                return false;
            i++;
        }
        if (strcmp(arg, "-X") == 0) {
            options->method = method_index(value);
            if (options->method < 0)
                return false;
        } else if (strcmp(arg, "-H") == 0) {
            if (!add_header(options, value))
                return false;
        } else if (strcmp(arg, "-P") == 0) {
            if (!add_parameter(options, value))
                return false;
        } else if (strcmp(arg, "-d") == 0 || strcmp(arg, "-D") == 0) {
            // Only one body source is allowed, so main can pick whichever pointer is set. The
            // second letter of the option tells text from file.
            if (options->body_text != nullptr || options->body_file != nullptr)
                return false;
            (arg[1] == 'd' ? options->body_text : options->body_file) = value;
        } else if (strcmp(arg, "-t") == 0) {
            if (!parse_timeout(value, &options->timeout_ms))
                return false;
        } else if (strcmp(arg, "-o") == 0) {
            options->output_path = value;
        } else if (strcmp(arg, "--ca") == 0 || strcmp(arg, "--ca-data") == 0) {
            // The two trust options exclude each other. "--ca" ends at index 4, where "--ca-data"
            // has a dash, and that character selects the field.
            if (options->ca_file != nullptr || options->ca_data_file != nullptr)
                return false;
            (arg[4] == '\0' ? options->ca_file : options->ca_data_file) = value;
        } else if (strcmp(arg, "--log") == 0) {
            options->log = true;
        } else if (strcmp(arg, "--no-verify-host") == 0) {
            options->verify_host = false;
        } else if (strcmp(arg, "--chunked") == 0) {
            options->chunked = true;
        } else if (strcmp(arg, "-i") == 0) {
            // An unknown option, a lone "-" and a second URL all end up in the next branch and are
            // refused.
            options->show_head = true;
        } else if (arg[0] == '-' || options->url != nullptr) {
            return false;
        } else {
            options->url = arg;
        }
    }
    return options->url != nullptr;
}

// The whole file in a NUL-terminated heap block (free with ut_free); NULL
// when unreadable or too large for one request.
char* read_file(const char* path, uint32_t* length)
{
    int fd = ut_open(path, O_RDONLY, 0);
    if (fd < 0)
        return nullptr;
    size_t size = 0;
    // Room for data only; each allocation is one byte larger, so the terminating NUL fits even
    // when the data fills the room.
    size_t room = 65536;
    char* data = static_cast<char*>(ut_malloc_or_die(room + 1));
    for (;;) {
        // A full buffer doubles from 65536 up to 2^31 bytes. Once that is full too, the next
        // doubling would not fit in 32 bits and the file is refused, so the largest accepted size
        // is 2^31 - 1 bytes and the cast to uint32_t below loses nothing.
        if (size == room) {
            if (room > UINT32_MAX / 2) {
                ut_free(data);
                ut_close(fd);
                return nullptr;
            }
            room *= 2;
            data = static_cast<char*>(ut_realloc_or_die(data, room + 1));
        }
        ssize_t got = ut_read(fd, data + size, room - size);
        // Every failure path gives back both the block and the descriptor, so the caller has
        // nothing to clean up after NULL.
        if (got < 0) {
            ut_free(data);
            ut_close(fd);
            return nullptr;
        }
        // A read of 0 bytes is the end of the file. An empty file yields a valid block with length
        // 0, which differs from the NULL of a failure.
        if (got == 0)
            break;
        size += size_t(got);
    }
    ut_close(fd);
    data[size] = '\0';
    *length = uint32_t(size);
    return data;
}

void show_head(HTTPResponse* response)
{
    fprintf(stderr, "HTTP %d\n", response->status);
    HTTPHeader_iter iter(&response->headers);
    while (HTTPHeader* header = iter.next())
        fprintf(stderr, "%s: %s\n", header->name, header->value);
    fputc('\n', stderr);
}

// The connection's log: provider lines on standard error.
class StderrOStream : public UTOStream {
public:
    int32_t write(const void* data, uint32_t n) override
    {
        return int32_t(fwrite(data, 1, n, stderr));
    }
};

// Reports the code and hands it back, so that callers can write "return fail(code)" and the same
// number becomes the exit status.
int fail(int code)
{
    fprintf(stderr, "httpfetch: error %d\n", code);
    return code;
}

// Sends the request; the body as one piece, or as one chunk and the last
// chunk with --chunked.
int send(HTTPConnection* connection, Options* options, const char* body, uint32_t body_length)
{
    if (options->chunked)
        options->headers.append(new HTTPHeader("Content-encoding", "chunked"));
    int code = connection->send_request(options->method, &options->headers, body, body_length);
    // The closing empty piece is sent only after the request went out; otherwise the code of the
    // first failure is returned unchanged.
    if (code == HTTP_OK && options->chunked)
        code = connection->send_body("", 0);
    return code;
}

// Copies the body through a large buffer, so that the output sees few
// writes; false when the output failed.
bool copy_body(HTTPResponse* response, int fd)
{
    // 256 KiB, static to keep it off the stack; two copies must therefore not run at the same
    // time.
    static uint8_t buffer[1 << 18];
    size_t used = 0;
    for (;;) {
        // The unread bytes lie between cur and end. Advancing cur is what marks them as consumed.
        size_t available = size_t(response->end - response->cur);
        if (available != 0) {
            // Takes no more than still fits. With 200000 bytes held and 100000 available, 62144
            // are copied, the buffer is written out, and the next round takes the other 37856 if
            // the response is still open.
            size_t n = available < sizeof buffer - used ? available : sizeof buffer - used;
            memcpy(buffer + used, response->cur, n);
            used += n;
            response->cur += n;
        }
        // Writes when the buffer is full, or at the end when something is held; an empty body
        // causes no write at all. A count other than the full one is treated as failure.
        if (used == sizeof buffer || (response->closed && used != 0)) {
            if (ut_write(fd, buffer, used) != ssize_t(used))
                return false;
            used = 0;
        }
        if (response->closed)
            return true;
        // Asks for more only when the present bytes are used up. The loop ends through closed or a
        // failed write, so it relies on fill() to set closed when the response ends or breaks.
        if (response->cur == response->end)
            response->fill();
    }
}

// The trust source of an HTTPS connection; false when a file is unreadable.
bool set_trust(HTTPSConnection* connection, const Options* options)
{
    // With --ca only the path is handed over and no error is noticed here; with --ca-data the file
    // is read first, so an unreadable one stops the fetch before any connection is made.
    if (options->ca_file != nullptr)
        connection->set_trusted_certificates(options->ca_file);
    if (options->ca_data_file != nullptr) {
        uint32_t length = 0;
        char* data = read_file(options->ca_data_file, &length);
        if (data == nullptr) {
            fprintf(stderr, "httpfetch: cannot read %s\n", options->ca_data_file);
            return false;
        }
        connection->set_certificate_data(data, length);
        ut_free(data);
    }
    connection->set_verify_host(options->verify_host);
    return true;
}

// Runs the whole exchange: trust, URL, parameters, connect, send, response, copy. Each step up to
// sending runs only while code is HTTP_OK, so the first failure is the one reported. TcpUtil must
// have been initialised.
int fetch(Options* options, const char* body, uint32_t body_length)
{
    bool https =
        strncasecmp(options->url, HTTPConnection::HTTPS_PREFIX, strlen(HTTPConnection::HTTPS_PREFIX)) == 0;
    // Declared before the connections, so it is destroyed after them and log_stream never points
    // to a dead object.
    StderrOStream log;
    HTTPConnection plain;
    HTTPSConnection secure;
    // Both objects exist but only one is used. The reference binds to the chosen one itself, not
    // to a copy, so the trust set on secure is in effect for connect().
    HTTPConnection& connection = https ? secure : plain;
    if (https && !set_trust(&secure, options))
        return kUsageExit;
    if (options->log)
        connection.log_stream = &log;
    int code = connection.set_url(options->url);
    a_string_item_iter parameters(&options->parameters);
    // Yields NULL as soon as queuing fails, which ends the loop with the failing code kept.
    while (a_string_item* parameter = code == HTTP_OK ? parameters.next() : nullptr)
        code = queue_parameter(&connection, parameter->text());
    if (code == HTTP_OK)
        code = connection.connect();
    if (code == HTTP_OK)
        code = send(&connection, options, body, body_length);
    if (code != HTTP_OK)
        return fail(code);
    HTTPResponse* response = connection.get_response(options->timeout_ms, &code);
    if (response == nullptr)
        return fail(code);
    if (options->show_head)
        show_head(response);
    int fd = 1;
    // The file is opened only once a response has arrived, so a failed connection or request does
    // not truncate an existing file.
    if (options->output_path != nullptr) {
        fd = ut_open(options->output_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            fprintf(stderr, "httpfetch: cannot write %s\n", options->output_path);
            delete response;
            return kOutputExit;
        }
    }
    bool copied = copy_body(response, fd);
    // Read before the response is deleted. It tells whether the body ended properly, which
    // copy_body does not report.
    code = response->error();
    delete response;
    // The close comes first in the condition, so the file is closed even when copying failed;
    // standard output is left open. An output failure takes precedence over an error of the
    // response.
    if ((fd != 1 && ut_close(fd) != 0) || !copied) {
        fprintf(stderr, "httpfetch: cannot write the body\n");
        return kOutputExit;
    }
    return code != HTTP_OK ? fail(code) : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse_arguments(argc, argv, &options)) {
        fputs(kUsage, stderr);
        return kUsageExit;
    }
    uint32_t body_length = 0;
    char* file_body = nullptr;
    if (options.body_file != nullptr) {
        file_body = read_file(options.body_file, &body_length);
        if (file_body == nullptr) {
            fprintf(stderr, "httpfetch: cannot read %s\n", options.body_file);
            return kUsageExit;
        }
    }
    // At most one of the two is set; with neither, body is NULL and the request has none.
    const char* body = file_body != nullptr ? file_body : options.body_text;
    if (!TcpUtil::init()) {
        ut_free(file_body);
        return fail(HTTP_SOCKET_ERROR);
    }
    // body may point into file_body, so that block is freed only after the fetch has returned.
    int result = fetch(&options, body, body_length);
    TcpUtil::fini();
    ut_free(file_body);
    return result;
}
