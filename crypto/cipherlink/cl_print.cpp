// Print lines of the provider, routed to the host's print callbacks.
#include <openssl/err.h>

#include <cstdarg>

#include "crypto/cipherlink/cl_internal.h"
#include "net/zqci_support.h"
#include "utils/etc/ut_bounded.h"

namespace {

struct print_route {
    ZQCIPrintFn print;
    void* user;
};

print_route stream_route(ZQCIStream* stream)
{
    return {stream->callbacks.print, stream->user};
}

// The callback and its user pointer are chosen as a pair, so a stream's print never receives a
// connection's user.
print_route conn_route(ZQCIStreamConn* connection)
{
    if (connection->callbacks.log != nullptr) {
        return {connection->callbacks.log, connection->user};
    }
    return stream_route(connection->stream);
}

// Level 0 goes out unchanged; with the error bit, level 1 becomes 0x80000001.
uint32_t wire_level(uint32_t level)
{
    return level == 0 ? 0 : (level | ZQCI_LEVEL_ERROR);
}

void vprint(print_route route, uint32_t level, const char* format, va_list args)
{
    if (route.print == nullptr) {
        return;
    }
    char text[ZQCI_PRINTF_BUFFER_SIZE];
    ut_vsnprintf(text, sizeof text, format, args);  // cut at 4096 characters
    route.print(route.user, wire_level(level), text, 0, 0);
}

struct queue_print {
    print_route route;
    uint32_t level;
};

// Returning 1 keeps ERR_print_errors_cb going; a result of 0 or less would stop it with entries
// still queued.
int print_queue_line(const char* line, size_t, void* data)
{
    const queue_print* target = static_cast<const queue_print*>(data);
    target->route.print(target->route.user, wire_level(target->level), line, 0, 0);
    return 1;
}

}  // namespace

void cl_stream_print(ZQCIStream* stream, uint32_t level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(stream_route(stream), level, format, args);
    va_end(args);
}

void cl_conn_print(ZQCIStreamConn* connection, uint32_t level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(conn_route(connection), level, format, args);
    va_end(args);
}

void cl_conn_print_error_queue(ZQCIStreamConn* connection, uint32_t level)
{
    print_route route = conn_route(connection);
    // Peeking leaves the queue intact for the printing below. When nothing is to be printed the
    // queue is still cleared, since a stale entry can make a later SSL_get_error report a failure
    // that did not happen.
    if (route.print == nullptr || ERR_peek_error() == 0) {
        ERR_clear_error();
        return;
    }
    cl_conn_print(connection, level, "OSSL error\n");
    queue_print target = {route, level};
    // Takes each entry off the queue as it prints it, which leaves the queue empty here too.
    ERR_print_errors_cb(print_queue_line, &target);
    cl_conn_print(connection, level, "End OSSL error\n");
}
