// tls_peer: one TLS client or server connection through a crypto provider
// library, over a non-blocking TCP socket on the host side.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/zqci.h"

namespace {

enum { EXIT_OK = 0, EXIT_PROVIDER = 1, EXIT_USAGE = 2, EXIT_TIMEOUT = 3 };

const char usage_text[] =
    "usage: tls_peer --provider PATH --role client|server [--host ADDR] --port N [--port-file FILE]\n"
    "                [--type NAME] [--opt NAME=VALUE]... [--send TEXT | --send-file FILE] [--no-read]\n"
    "                [--timeout S]\n";

struct settings {
    const char* provider = nullptr;
    const char* role = nullptr;
    const char* host = "127.0.0.1";
    const char* port = nullptr;
    const char* port_file = nullptr;
    const char* type = "rsa";
    std::vector<std::string> option_texts;
    const char* send_text = nullptr;
    const char* send_file = nullptr;
    bool read = true;
    long timeout_seconds = 10;
};

struct provider_tables {
    ZQCIEnvIface environment;
    ZQCIErrorIface error;
    ZQCIStreamIface stream;
    ZQCIStreamConnIface connection;
};

// The host side of one connection: the socket and which direction last
// asked to wait.
struct transport {
    int fd = -1;
    short blocked_on = POLLIN;
    long long deadline_ms = 0;
};

long long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for the socket; false once the deadline has passed.
bool wait_socket(const transport& t, short events)
{
    long long left = t.deadline_ms - now_ms();
    if (left <= 0) {
        return false;
    }
    pollfd p = {t.fd, events, 0};
    int ready = poll(&p, 1, static_cast<int>(left > 1000 ? 1000 : left));
    return ready >= 0 || errno == EINTR;
}

void* host_alloc(void*, size_t size)
{
    return malloc(size);
}

void* host_realloc(void*, void* block, size_t size)
{
    return realloc(block, size);
}

void host_free(void*, void* block)
{
    free(block);
}

void host_print(void*, uint32_t level, const char* text, uintptr_t, uintptr_t)
{
    size_t length = strlen(text);
    fprintf(stderr, "[0x%08x] %s%s", static_cast<unsigned>(level), text,
            (length > 0 && text[length - 1] == '\n') ? "" : "\n");
}

int32_t host_read(void* user, void* buffer, uint32_t length, uint32_t* got)
{
    transport* t = static_cast<transport*>(user);
    *got = 0;
    ssize_t n;
    do {
        n = recv(t->fd, buffer, length, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        *got = static_cast<uint32_t>(n);
        return 0;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        t->blocked_on = POLLIN;
        return 2;
    }
    if (n == 0) {
        errno = 0;  // the peer closed
    }
    return 1;
}

// All or nothing: 2 when the socket takes nothing now; a partial send is
// finished here, waiting for the socket.
int32_t host_write(void* user, const void* data, uint32_t length)
{
    transport* t = static_cast<transport*>(user);
    const char* p = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < length) {
        ssize_t n = send(t->fd, p + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (sent == 0) {
                t->blocked_on = POLLOUT;
                return 2;
            }
            if (!wait_socket(*t, POLLOUT)) {
                errno = ETIMEDOUT;
                return 1;
            }
            continue;
        }
        return 1;
    }
    return 0;
}

bool parse_arguments(int argc, char** argv, settings* s)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--no-read") {
            s->read = false;
        } else if (!has_value) {
            return false;
        } else if (a == "--provider") {
            s->provider = argv[++i];
        } else if (a == "--role") {
            s->role = argv[++i];
        } else if (a == "--host") {
            s->host = argv[++i];
        } else if (a == "--port") {
            s->port = argv[++i];
        } else if (a == "--port-file") {
            s->port_file = argv[++i];
        } else if (a == "--type") {
            s->type = argv[++i];
        } else if (a == "--opt") {
            s->option_texts.push_back(argv[++i]);
            if (s->option_texts.back().find('=') == std::string::npos) {
                return false;
            }
        } else if (a == "--send") {
            s->send_text = argv[++i];
        } else if (a == "--send-file") {
            s->send_file = argv[++i];
        } else if (a == "--timeout") {
            char* end = nullptr;
            s->timeout_seconds = strtol(argv[++i], &end, 10);
            if (*end != '\0' || s->timeout_seconds <= 0) {
                return false;
            }
        } else {
            return false;
        }
    }
    bool role_ok = s->role != nullptr &&
                   (strcmp(s->role, "client") == 0 || strcmp(s->role, "server") == 0);
    return s->provider != nullptr && role_ok && s->port != nullptr &&
           !(s->send_text != nullptr && s->send_file != nullptr);
}

bool load_provider(const char* path, provider_tables* tables)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        fprintf(stderr, "tls_peer: cannot load %s: %s\n", path, dlerror());
        return false;
    }
    auto env = reinterpret_cast<ZQCIGetEnvIfaceFn>(dlsym(library, ZQCI_GET_ENV_IFACE_NAME));
    auto err = reinterpret_cast<ZQCIGetErrorIfaceFn>(dlsym(library, ZQCI_GET_ERROR_IFACE_NAME));
    auto stream = reinterpret_cast<ZQCIGetStreamIfaceFn>(dlsym(library, ZQCI_GET_STREAM_IFACE_NAME));
    auto conn = reinterpret_cast<ZQCIGetStreamConnIfaceFn>(dlsym(library, ZQCI_GET_STREAM_CONN_IFACE_NAME));
    if (env == nullptr || err == nullptr || stream == nullptr || conn == nullptr ||
        env(&tables->environment) != 0 || err(&tables->error) != 0 ||
        stream(&tables->stream) != 0 || conn(&tables->connection) != 0) {
        fprintf(stderr, "tls_peer: %s is no TLS stream provider\n", path);
        return false;
    }
    return true;
}

// The option list, in command-line order.
std::vector<ZQCIOption> make_options(const settings& s, std::vector<std::string>* storage)
{
    storage->clear();
    for (const std::string& text : s.option_texts) {
        size_t eq = text.find('=');
        storage->push_back(text.substr(0, eq));
        storage->push_back(text.substr(eq + 1));
    }
    std::vector<ZQCIOption> options(s.option_texts.size());
    for (size_t i = 0; i < options.size(); ++i) {
        options[i].name = (*storage)[2 * i].c_str();
        options[i].value = (*storage)[2 * i + 1].c_str();
        options[i].used = 0;
        options[i].next = i + 1 < options.size() ? &options[i + 1] : nullptr;
    }
    return options;
}

int report_failure(const ZQCIError* error)
{
    if (error == nullptr) {
        fprintf(stderr, "code=41 native=0\n");
        return EXIT_PROVIDER;
    }
    fprintf(stderr, "code=%d native=%d\n", error->code, error->native_code);
    for (char** p = error->parameters; p != nullptr && *p != nullptr; ++p) {
        fprintf(stderr, "param=%s\n", *p);
    }
    return EXIT_PROVIDER;
}

bool make_address(const char* host, const char* port_text, sockaddr_storage* address, socklen_t* length)
{
    char* end = nullptr;
    long port = strtol(port_text, &end, 10);
    if (*end != '\0' || port < 0 || port > 65535) {
        return false;
    }
    memset(address, 0, sizeof *address);
    auto* v4 = reinterpret_cast<sockaddr_in*>(address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(address);
    if (inet_pton(AF_INET, host, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        *length = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, host, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        *length = sizeof *v6;
        return true;
    }
    return false;
}

bool set_nonblocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// 0 connected, EXIT_USAGE on socket errors, EXIT_TIMEOUT.
int connect_client(const settings& s, transport* t)
{
    sockaddr_storage address;
    socklen_t length = 0;
    if (!make_address(s.host, s.port, &address, &length)) {
        fprintf(stderr, "tls_peer: bad address %s port %s\n", s.host, s.port);
        return EXIT_USAGE;
    }
    t->fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (t->fd < 0 || !set_nonblocking(t->fd)) {
        perror("tls_peer: socket");
        return EXIT_USAGE;
    }
    if (connect(t->fd, reinterpret_cast<sockaddr*>(&address), length) != 0 && errno != EINPROGRESS) {
        perror("tls_peer: connect");
        return EXIT_USAGE;
    }
    for (;;) {
        pollfd p = {t->fd, POLLOUT, 0};
        if (poll(&p, 1, 0) == 1) {
            break;
        }
        if (!wait_socket(*t, POLLOUT)) {
            return EXIT_TIMEOUT;
        }
    }
    int problem = 0;
    socklen_t size = sizeof problem;
    if (getsockopt(t->fd, SOL_SOCKET, SO_ERROR, &problem, &size) != 0 || problem != 0) {
        fprintf(stderr, "tls_peer: connect: %s\n", strerror(problem));
        return EXIT_USAGE;
    }
    return 0;
}

int accept_server(const settings& s, transport* t)
{
    sockaddr_storage address;
    socklen_t length = 0;
    if (!make_address(s.host, s.port, &address, &length)) {
        fprintf(stderr, "tls_peer: bad address %s port %s\n", s.host, s.port);
        return EXIT_USAGE;
    }
    int listener = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    if (listener < 0 || setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 1) != 0 || !set_nonblocking(listener)) {
        perror("tls_peer: listen");
        return EXIT_USAGE;
    }
    sockaddr_storage bound;
    socklen_t bound_length = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &bound_length);
    int port = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                                : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    fprintf(stderr, "listening on %s:%d\n", s.host, port);
    if (s.port_file != nullptr) {
        std::string temporary = std::string(s.port_file) + ".tmp";
        FILE* f = fopen(temporary.c_str(), "w");
        if (f == nullptr || fprintf(f, "%d\n", port) < 0 || fclose(f) != 0 ||
            rename(temporary.c_str(), s.port_file) != 0) {
            perror("tls_peer: port file");
            return EXIT_USAGE;
        }
    }
    transport waiting = *t;
    waiting.fd = listener;
    for (;;) {
        t->fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (t->fd >= 0) {
            break;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            perror("tls_peer: accept");
            return EXIT_USAGE;
        }
        if (!wait_socket(waiting, POLLIN)) {
            return EXIT_TIMEOUT;
        }
    }
    close(listener);
    return 0;
}

struct session {
    const provider_tables* tables;
    ZQCIStreamConn* connection;
    transport* t;
};

// Waits where the host last blocked; EXIT_TIMEOUT at the deadline.
int wait_for_progress(const session& s)
{
    return wait_socket(*s.t, s.t->blocked_on) ? 0 : EXIT_TIMEOUT;
}

int fail_with_connection_error(const session& s)
{
    return report_failure(s.tables->connection.get_last_error(s.connection));
}

int write_all(const session& s, const char* data, size_t length)
{
    const size_t chunk = 64 * 1024;
    size_t done = 0;
    while (done < length) {
        uint32_t piece = static_cast<uint32_t>(length - done < chunk ? length - done : chunk);
        int32_t r = s.tables->connection.write(s.connection, data + done, piece);
        if (r == 0) {
            done += piece;
        } else if (r == 2) {
            if (int w = wait_for_progress(s)) {
                return w;
            }
        } else {
            return fail_with_connection_error(s);
        }
    }
    return 0;
}

int send_file(const session& s, const char* path)
{
    FILE* f = fopen(path, "rb");
    if (f == nullptr) {
        perror("tls_peer: send file");
        return EXIT_USAGE;
    }
    std::vector<char> buffer(256 * 1024);
    int result = 0;
    size_t n;
    while (result == 0 && (n = fread(buffer.data(), 1, buffer.size(), f)) > 0) {
        result = write_all(s, buffer.data(), n);
    }
    fclose(f);
    return result;
}

int send_payload(const session& s, const settings& options)
{
    if (options.send_file != nullptr) {
        return send_file(s, options.send_file);
    }
    if (options.send_text != nullptr) {
        return write_all(s, options.send_text, strlen(options.send_text));
    }
    return 0;
}

// Reads until the peer closes (code 12); a server sends its payload after
// the first data.
int read_until_closed(const session& s, const settings& options, bool reply_after_first_data)
{
    std::vector<char> buffer(64 * 1024);
    bool replied = !reply_after_first_data;
    for (;;) {
        uint32_t got = 0;
        int32_t r = s.tables->connection.read(s.connection, buffer.data(),
                                                static_cast<uint32_t>(buffer.size()), &got);
        if (r == 0) {
            fwrite(buffer.data(), 1, got, stdout);
            fflush(stdout);
            if (!replied && got > 0) {
                replied = true;
                if (int w = send_payload(s, options)) {
                    return w;
                }
            }
        } else if (r == 2) {
            if (int w = wait_for_progress(s)) {
                return w;
            }
        } else {
            const ZQCIError* error = s.tables->connection.get_last_error(s.connection);
            if (error != nullptr && error->code == ZQCI_ERR_CLOSED) {
                return 0;
            }
            return fail_with_connection_error(s);
        }
    }
}

// A client that read nothing may hold unread bytes (session tickets): a
// plain close would then reset the connection and the peer could lose data
// it has not read yet. Ends the sending side instead and drains the socket
// until the peer closes or the deadline passes.
void close_after_draining(const transport& t)
{
    shutdown(t.fd, SHUT_WR);
    char sink[16384];
    while (wait_socket(t, POLLIN)) {
        ssize_t got = recv(t.fd, sink, sizeof sink, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            break;
        }
    }
}

int run(const settings& options, const provider_tables& tables)
{
    static const ZQCIHostCallbacks host = {host_alloc, host_realloc, host_free, host_print,
                                           nullptr,    nullptr,      nullptr,   nullptr,
                                           nullptr,    nullptr};
    ZQCIStreamCallbacks stream_callbacks = {host_print};
    std::vector<std::string> storage;
    std::vector<ZQCIOption> list = make_options(options, &storage);
    ZQCIOption* option_list = list.empty() ? nullptr : list.data();
    bool server = strcmp(options.role, "server") == 0;

    ZQCIError error = {0, 0, nullptr};
    ZQCIEnvironment* environment = tables.environment.create(&host, nullptr, nullptr, "tls_peer", &error);
    if (environment == nullptr) {
        return report_failure(&error);
    }
    ZQCIStream* stream = tables.stream.create(environment, &stream_callbacks, nullptr, options.type, &error);
    if (stream == nullptr) {
        int status = report_failure(&error);
        tables.error.destroy(environment, &error);
        tables.environment.destroy(environment);
        return status;
    }
    transport t;
    t.deadline_ms = now_ms() + options.timeout_seconds * 1000;
    ZQCIStreamConnCallbacks callbacks = {host_read, host_write, host_print, nullptr, nullptr};
    ZQCIStreamConn* connection = nullptr;
    int status = 0;
    if (tables.stream.init(stream, server ? 1 : 0, option_list) != 0) {
        status = report_failure(tables.stream.get_last_error(stream));
    } else {
        status = server ? accept_server(options, &t) : connect_client(options, &t);
    }
    if (status == 0) {
        connection = tables.connection.create(stream, &callbacks, &t, option_list, &error);
        if (connection == nullptr) {
            status = report_failure(&error);
            tables.error.destroy(environment, &error);
        }
    }
    if (connection != nullptr) {
        session s = {&tables, connection, &t};
        if (server) {
            status = read_until_closed(s, options, true);
        } else {
            status = send_payload(s, options);
            if (status == 0 && options.read) {
                status = read_until_closed(s, options, false);
            }
        }
        tables.connection.destroy(connection);
        if (!server && !options.read && status == 0) {
            close_after_draining(t);
        }
    }
    if (t.fd >= 0) {
        close(t.fd);
    }
    tables.stream.destroy(stream);
    tables.environment.destroy(environment);
    if (status == EXIT_TIMEOUT) {
        fprintf(stderr, "tls_peer: timed out\n");
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    settings options;
    if (!parse_arguments(argc, argv, &options)) {
        fputs(usage_text, stderr);
        return EXIT_USAGE;
    }
    provider_tables tables;
    if (!load_provider(options.provider, &tables)) {
        return EXIT_USAGE;
    }
    return run(options, tables);
}
