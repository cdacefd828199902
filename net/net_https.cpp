/*
 * Carries an HTTP connection over TLS. pre_connect builds an environment, a stream and a session
 * in that order, and the input and output streams made afterwards read and write through that
 * session. The session moves its raw bytes through HttpsSend and HttpsRecv, which get the
 * connection back from the user pointer and use its socket. Until the handshake is done, both
 * share one time budget kept in the connection. Library error codes are mapped to HTTP codes, and
 * teardown frees the session before its stream and the environment last.
 */
#include "net/net_https.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "net/net_socket.h"
#include "net/zqci_environment.h"
#include "utils/etc/ut_convert.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_syscall.h"

namespace {

const char kApplicationValue[] = "HTTP lib";

// The pointer must have been passed as an HTTPSConnection*, as pre_connect does with `this`; the
// cast cannot check it.
HTTPSConnection* connection_of(void* user)
{
    return static_cast<HTTPSConnection*>(user);
}

// The output stream of the connection: a failed write leaves the session's
// result, mapped, for the connection's write rule.
class HttpsOStream : public TlsOStream {
public:
    HttpsOStream(TlsSession* tls_session, HTTPSConnection* owner) : TlsOStream(tls_session), connection(owner) {}

    int32_t write(const void* data, uint32_t n) override
    {
        int32_t written = TlsOStream::write(data, n);
        if (written == -1)
            connection->tls_result = MapCryptoErrorToHttp(session->code());
        return written;
    }

    HTTPSConnection* connection;
};

// A failure whose record holds no code still fails.
int failure_code(const DBZQCIError& err)
{
    int mapped = MapCryptoErrorToHttp(err.code());
    // For example, code 0 maps to HTTP_OK and is turned into HTTPS_OTHER, so pre_connect cannot
    // report success without a session.
    return mapped != HTTP_OK ? mapped : HTTPS_OTHER;
}

}  // namespace

const ZQCIHostCallbacks HttpsCallbacks = {tls_host_alloc, tls_host_realloc, tls_host_free, HttpsPrint, nullptr,
                                          nullptr,        nullptr,          nullptr,       nullptr,    nullptr};
ZQCIStreamCallbacks HttpsStreamCallbacks = {HttpsPrint};
const TlsSessionCallbacks HttpsTlsCallbacks = {HttpsSend, HttpsRecv, HttpsLog, nullptr};

// Only 0 becomes HTTP_OK. A number without a case, such as 10 or 21, falls to HTTPS_OTHER.
int MapCryptoErrorToHttp(int code)
{
    switch (code) {
    case 0: return HTTP_OK;
    case 1: return HTTP_NO_MEMORY;
    case 8:
    case 12: return HTTP_SOCKET_ERROR;
    case 2: case 3: case 4: case 5: case 6: case 18: case 19: case 20: case 29: case 30:
        return HTTPS_CERTIFICATE;
    case 7: case 11: case 16: case 24: case 25: case 26: case 27: case 31: case 32: case 33:
        return HTTPS_PROVIDER;
    case 9: case 13: case 14: case 15: case 17:
        return HTTPS_HANDSHAKE;
    default: return HTTPS_OTHER;
    }
}

void HttpsPrint(void* user, uint32_t, const char* text, uintptr_t, uintptr_t)
{
    UTOStream* log = connection_of(user)->log_stream;
    if (log != nullptr && text != nullptr)
        ut_stream_write(log, text, uint32_t(strlen(text)));
}

void HttpsLog(void*, const char*) {}

// Returns the socket's count, or -1 with errno set. When the budget is spent, begin_handshake_wait
// has set errno and left the socket's timeout alone, so there is nothing to restore.
int HttpsSend(void* user, const void* data, uint32_t length)
{
    HTTPSConnection* connection = connection_of(user);
    TimedSocket* socket = connection->socket;
    if (socket == nullptr) {
        errno = ENOTCONN;
        return -1;
    }
    int saved;
    if (!connection->begin_handshake_wait(&saved))
        return -1;
    int sent = socket->send(data, length);
    if (sent == -1 && socket->timed_out)
        connection->timed_out = 1;
    connection->end_handshake_wait(saved);
    return sent;
}

// Returns 1 with the count in *got, or 0 with the reason in errno. An orderly end of the stream
// gives 0 with errno 0, which is why a failure without a number of its own becomes EIO. errno is
// set last so that no call in between can change it.
int HttpsRecv(void* user, void* buffer, uint32_t length, uint32_t* got)
{
    HTTPSConnection* connection = connection_of(user);
    TimedSocket* socket = connection->socket;
    if (socket == nullptr) {
        errno = ENOTCONN;
        return 0;
    }
    int saved;
    if (!connection->begin_handshake_wait(&saved))
        return 0;
    int received = socket->recv(buffer, length);
    int failure = 0;
    if (received < 0) {
        if (socket->timed_out)
            connection->timed_out = 1;
        failure = socket->last_error().native;
        if (failure == 0)
            failure = EIO;
    }
    connection->end_handshake_wait(saved);
    if (received > 0) {
        *got = uint32_t(received);
        return 1;
    }
    errno = failure;
    return 0;
}

HTTPSConnection::HTTPSConnection()
{
    port = 443;
}

HTTPSConnection::HTTPSConnection(const char* url, uint16_t url_port) : HTTPConnection(url, url_port) {}

// The session and stream go before the environment they were created from. An environment kept in
// the field has been initialised, so fini() has its matching init().
HTTPSConnection::~HTTPSConnection()
{
    ut_free(certificate_data);
    ut_free(trusted_certificates);
    drop_tls();
    if (environment != nullptr) {
        environment->fini();
        delete environment;
    }
}

const char* HTTPSConnection::scheme_prefix()
{
    return HTTPS_PREFIX;
}

// Needs the session from pre_connect. The new stream borrows it, so it must not be used after
// drop_tls.
int HTTPSConnection::create_input_stream()
{
    if (session == nullptr)
        return HTTP_NOT_CONNECTED;
    input = new (std::nothrow) TlsIStream(session);
    return input != nullptr ? HTTP_OK : HTTP_NO_MEMORY;
}

int HTTPSConnection::create_output_stream()
{
    if (session == nullptr)
        return HTTP_NOT_CONNECTED;
    output = new (std::nothrow) HttpsOStream(session, this);
    return output != nullptr ? HTTP_OK : HTTP_NO_MEMORY;
}

void HTTPSConnection::drop_tls()
{
    delete session;
    session = nullptr;
    delete tls_stream;
    tls_stream = nullptr;
    handshake_start = 0;
}

// The environment stays, so a reconnect builds only a new stream and session.
int HTTPSConnection::post_disconnect()
{
    drop_tls();
    return HTTP_OK;
}

// Copying first means a failure leaves the old setting intact. A file name and certificate data
// exclude each other, so setting one clears the other. The choice takes effect when pre_connect
// next creates a session.
int HTTPSConnection::set_trusted_certificates(const char* file_name)
{
    char* copy = file_name != nullptr ? ut_strdup(file_name) : nullptr;
    if (copy == nullptr)
        return 1;
    ut_free(certificate_data);
    certificate_data = nullptr;
    certificate_length = 0;
    ut_free(trusted_certificates);
    trusted_certificates = copy;
    return 0;
}

int HTTPSConnection::set_certificate_data(const void* data, uint32_t length)
{
    if (data == nullptr || length == 0)
        return 1;
    // One byte more keeps the copy a terminated text.
    uint8_t* copy = static_cast<uint8_t*>(ut_malloc(size_t(length) + 1));
    if (copy == nullptr)
        return 1;
    memcpy(copy, data, length);
    copy[length] = 0;
    ut_free(trusted_certificates);
    trusted_certificates = nullptr;
    ut_free(certificate_data);
    certificate_data = copy;
    certificate_length = length;
    return 0;
}

// Caps the next socket wait by what is left of the whole handshake's budget, so many short waits
// cannot add up past it. With a limit of 10000 and 7000 elapsed, a timeout of 5000 becomes 3000
// while one of 1000 stays. A handshake_start of 0 means the clock has not started.
bool HTTPSConnection::begin_handshake_wait(int* saved)
{
    *saved = socket->timeout;
    if (session == nullptr || session->is_handshake_done())
        return true;
    uint64_t now = ut_monotonic_ms();
    if (handshake_start == 0)
        handshake_start = now;
    int64_t left = tls_retry_limit_ms() - int64_t(now - handshake_start);
    if (left <= 0) {
        socket->timed_out = 1;
        timed_out = 1;
        errno = ETIMEDOUT;
        return false;
    }
    if (socket->timeout <= 0 || socket->timeout > left)
        socket->timeout = int(left);
    return true;
}

void HTTPSConnection::end_handshake_wait(int saved)
{
    socket->timeout = saved;
}

// Each stage is skipped if it already exists and removes its own object on failure, so a later
// call can try again from there.
int HTTPSConnection::pre_connect()
{
    DBZQCIError err;
    if (environment == nullptr) {
        environment = new (std::nothrow) DBZQCIEnvironment(&HttpsCallbacks, this);
        if (environment == nullptr)
            return HTTP_NO_MEMORY;
        if (environment->init(0, kApplicationValue, nullptr, &err) != 0) {
            delete environment;
            environment = nullptr;
            return failure_code(err);
        }
    }
    if (tls_stream == nullptr) {
        tls_stream = environment->create_stream_with_id(&HttpsStreamCallbacks, this, ZQCI_STREAM_RSA_TLS, &err);
        if (tls_stream == nullptr)
            return failure_code(err);
        if (tls_stream->init(0, nullptr) != 0) {
            // The error belongs to the stream, so it must be read before the stream is deleted.
            int code = failure_code(*tls_stream->get_last_error());
            delete tls_stream;
            tls_stream = nullptr;
            return code;
        }
    }
    if (session != nullptr)
        return HTTP_OK;

    // The options and length_text live on this stack frame, so they are valid only while the
    // session's constructor runs.
    ZQCIOption nodes[4] = {};
    char length_text[16];
    int count = 0;
    if (trusted_certificates != nullptr) {
        nodes[count++] = {"trusted_certificates", trusted_certificates, 0, nullptr};
    } else {
        ut_ultoa(certificate_length, length_text, 10);
        nodes[count++] = {"certificate_data", reinterpret_cast<const char*>(certificate_data), 0, nullptr};
        nodes[count++] = {"certificate_len", length_text, 0, nullptr};
    }
    if (verify_host)
        nodes[count++] = {"verify_host", host, 0, nullptr};
    // Links the used nodes: with three, 0 points to 1 and 1 to 2, and the last keeps its null
    // next.
    for (int i = 0; i + 1 < count; i++)
        nodes[i].next = &nodes[i + 1];

    session = new (std::nothrow) TlsSession(tls_stream, environment, &HttpsTlsCallbacks, this, 0, &err, nodes);
    if (session != nullptr && session->created) {
        handshake_start = 0;
        return HTTP_OK;
    }
    // Noted before drop_tls clears the pointer; it tells a failed session from a failed
    // allocation.
    bool made = session != nullptr;
    drop_tls();
    return made ? failure_code(err) : HTTP_NO_MEMORY;
}
