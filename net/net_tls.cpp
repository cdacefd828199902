/*
 * Carries plain bytes through a TLS connection that calls back into the session for its encrypted
 * side. write and read run the connection under the session's lock; during those calls conn_read
 * takes encrypted input from the host's recv or the queue, and conn_write passes output to the
 * host's send. Connection results 0, 1 and 2 mean done, error and would block, and other values
 * close the session. closed, handshake_done and transport_ended steer which code an operation
 * returns, and that code is also kept in error. The stream classes turn these codes into byte
 * counts and closing.
 */
#include "net/net_tls.h"

#include <cstring>
#include <new>

#include "net/zqci_environment.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_syscall.h"

namespace {

const int kDefaultRetryLimitMs = 31000;
// Loop states of read and write besides the final codes.
const int kPending = -1;
const int kCopied = -2;  // the connection's error was copied
int g_retry_limit_ms = kDefaultRetryLimitMs;

// Milliseconds since start, a reading of ut_monotonic_ms().
int64_t elapsed_since(uint64_t start)
{
    return int64_t(ut_monotonic_ms() - start);
}

}  // namespace

void* tls_host_alloc(void*, size_t size)
{
    return ut_malloc_or_die(size);
}

void* tls_host_realloc(void*, void* block, size_t size)
{
    return ut_realloc_or_die(block, size);
}

void tls_host_free(void*, void* block)
{
    ut_free(block);
}

int tls_retry_limit_ms()
{
    return g_retry_limit_ms;
}

void tls_set_retry_limit_ms(int milliseconds)
{
    // Zero or a negative value brings the default back.
    g_retry_limit_ms = milliseconds > 0 ? milliseconds : kDefaultRetryLimitMs;
}

ZQCIStreamConnCallbacks ZQCI_ConnCallbacks = {TlsSession::conn_read, TlsSession::conn_write, TlsSession::conn_log,
                                              nullptr, nullptr};

TlsReadBuffer::TlsReadBuffer(uint8_t* copy, uint32_t size)
    : data(copy), read_ptr(copy), remaining(size), length(size)
{
}

TlsReadBuffer::~TlsReadBuffer()
{
    ut_free(data);
}

uint32_t TlsReadBuffer::take(uint8_t* out, uint32_t wanted)
{
    uint32_t n = wanted < remaining ? wanted : remaining;
    memcpy(out, read_ptr, n);
    read_ptr += n;
    remaining -= n;
    return n;
}

TlsSession::TlsSession(DBZQCIStream* tls_stream, DBZQCIEnvironment* environment,
                       const TlsSessionCallbacks* host_callbacks, void* host_user, int idle, DBZQCIError* err,
                       ZQCIOption* options)
    : user(host_user),
      error(environment),
      queued(0),
      handshake_done(0),
      callbacks(host_callbacks),
      idle_value(idle),
      lock(nullptr),
      closed(0),
      stream(tls_stream),
      connection(nullptr),
      created(0),
      has_input_stream(0),
      transport_ended(0)
{
    // The callbacks receive this as their user pointer and do not touch lock, which is still null
    // here.
    connection = stream->create_connection(&ZQCI_ConnCallbacks, options, this, err);
    if (connection == nullptr)
        return;
    // lock is made after the connection and doubles as the mark of a complete session: while it is
    // null, write, read and queue_received answer ZQCI_ERR_CLOSED.
    lock = new (std::nothrow) DBZQCIMutex(environment->host_callbacks(), environment->get_host_user());
    if (lock == nullptr) {
        err->set(ZQCI_ERR_NO_MEMORY, nullptr);
        return;
    }
    created = 1;
}

TlsSession::~TlsSession()
{
    delete connection;
    while (TlsReadBuffer* buffer = queue.take_first())
        delete buffer;
    delete lock;
}

uint8_t TlsSession::algorithm_id() const
{
    return stream->get_algorithm_id();
}

void TlsSession::message_text(UTMessageCatalog* catalog, char* buffer, size_t size)
{
    error.get_message(catalog, buffer, size, nullptr);
}

void TlsSession::mark_closed()
{
    closed = 1;
}

// Records a code the session sets itself.
int TlsSession::stored(int code)
{
    error.set(code, nullptr);
    return code;
}

// The code an operation returns, read under its lock.
int TlsSession::finished(int code)
{
    // Handing kCopied to stored would overwrite the copied error with -2.
    return code == kCopied ? error.code() : stored(code);
}

// Lets the host run between two tries, with the lock released; 0 to try
// again, else the time-out code.
int TlsSession::wait_once(uint64_t start)
{
    // queue_received takes the same lock, so during a retry loop the idle callback or another
    // thread can queue encrypted input only while it is released. closed may change here too,
    // which is why both loops look at it again.
    lock->unlock();
    if (callbacks->idle != nullptr)
        callbacks->idle(idle_value);
    lock->lock();
    if (elapsed_since(start) > tls_retry_limit_ms())
        return handshake_done ? ZQCI_ERR_TLS_IO : ZQCI_ERR_HANDSHAKE_TIMEOUT;
    return 0;
}

int TlsSession::write(const void* data, uint32_t length)
{
    if (lock == nullptr)
        return stored(ZQCI_ERR_CLOSED);
    DBZQCILockGuard guard(lock);
    int code = kPending;
    if (closed) {
        code = ZQCI_ERR_CLOSED;
    } else if (stream->role == 1 && !handshake_done) {
        // In role 1 a write cannot start the handshake; a successful read must come first.
        code = ZQCI_ERR_HANDSHAKE;
    }
    uint64_t start = ut_monotonic_ms();
    while (code == kPending) {
        int result = connection->write(data, length);
        // A session closed during the wait or by a callback answers closed even when this write
        // gave 0.
        if (closed || (result != 0 && result != 1 && result != 2)) {
            closed = 1;
            code = ZQCI_ERR_CLOSED;
        } else if (result == 0) {
            handshake_done = 1;
            code = ZQCI_OK;
        } else if (result == 1) {
            error.assign(connection->get_last_error());
            code = kCopied;
        } else if (transport_ended) {
            // With the transport gone, waiting is pointless. Before the handshake closed stays 0
            // and the handshake time-out is reported at once; afterwards the session closes.
            closed = handshake_done;
            code = handshake_done ? ZQCI_ERR_CLOSED : ZQCI_ERR_HANDSHAKE_TIMEOUT;
        } else {
            int late = wait_once(start);
            if (late != 0)
                code = late;
        }
    }
    return finished(code);
}

int TlsSession::read(void* buffer, uint32_t* length)
{
    if (lock == nullptr) {
        *length = 0;
        return stored(ZQCI_ERR_CLOSED);
    }
    DBZQCILockGuard guard(lock);
    uint32_t wanted = *length;
    *length = 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t start = ut_monotonic_ms();
    int code = closed ? ZQCI_ERR_CLOSED : kPending;
    while (code == kPending) {
        uint32_t got = 0;
        int result = connection->read(out, wanted, &got);
        if (result == 0) {
            handshake_done = 1;
            // An input stream is content with whatever one call gave, even 0 bytes; other callers
            // need the full count.
            if (has_input_stream || got >= wanted) {
                *length += got;
                code = ZQCI_OK;
                break;
            }
            // A partial read, for direct callers: wait for the rest.
            if (closed)
                break;
            int late = wait_once(start);
            *length += got;
            out += got;
            // For 100 wanted and 30 per call, 70, 40 and then 10 remain, and the fourth call ends
            // the loop. On a time-out *length keeps what has arrived.
            wanted -= got;
            if (wanted == 0 || closed)
                code = ZQCI_OK;
            else if (late != 0)
                code = ZQCI_ERR_TLS_IO;
        } else if (result == 2) {
            if (!transport_ended) {
                // Unlike write, read does not wait here; *length may already count bytes of
                // earlier passes.
                code = ZQCI_ERR_NO_DATA_YET;
            } else {
                closed = handshake_done;
                code = handshake_done ? ZQCI_ERR_CLOSED : ZQCI_ERR_HANDSHAKE_TIMEOUT;
            }
        } else if (result == 1) {
            error.assign(connection->get_last_error());
            code = kCopied;
        } else {
            closed = 1;
            code = ZQCI_ERR_CLOSED;
        }
    }
    // Closed outranks any code from the loop, a copied error included, and replaces the kPending
    // left by the break on a closed session.
    if (closed)
        code = ZQCI_ERR_CLOSED;
    return finished(code);
}

int TlsSession::queue_received(const void* data, uint32_t length)
{
    if (lock == nullptr)
        return stored(ZQCI_ERR_CLOSED);
    DBZQCILockGuard guard(lock);
    if (closed)
        return stored(ZQCI_ERR_CLOSED);
    uint8_t* copy = static_cast<uint8_t*>(ut_malloc(size_t(length) + 1));
    TlsReadBuffer* buffer = copy != nullptr ? new (std::nothrow) TlsReadBuffer(copy, length) : nullptr;
    if (buffer == nullptr) {
        // Only a constructed TlsReadBuffer owns copy, so this path frees it.
        ut_free(copy);
        return stored(ZQCI_ERR_NO_MEMORY);
    }
    if (length != 0)
        memcpy(copy, data, length);
    copy[length] = 0;
    queue.append(buffer);
    queued += length;
    return stored(ZQCI_OK);
}

// Serves a provider read from the queue, only when it holds the whole
// request; runs under the lock of the operation that called the provider.
int TlsSession::take_queued(void* buffer, uint32_t length, uint32_t* got)
{
    if (closed)
        return ZQCI_ERR_CLOSED;
    // queued is the sum of remaining over the queue, so once it covers length the loop cannot run
    // out of buffers. With 60 queued, a request for 100 takes nothing.
    if (queued == 0 || queued < length)
        return ZQCI_ERR_NO_DATA_YET;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t copied = 0;
    while (copied < length) {
        TlsReadBuffer* head = queue.first();
        copied += head->take(out + copied, length - copied);
        // The deletion must also unlink the head, since the next pass asks queue.first() for the
        // buffer after it.
        if (head->remaining == 0)
            delete head;
    }
    queued -= copied;
    *got = copied;
    return ZQCI_OK;
}

int32_t TlsSession::conn_read(void* user_pointer, void* buffer, uint32_t length, uint32_t* got)
{
    TlsSession* session = static_cast<TlsSession*>(user_pointer);
    *got = 0;
    if (session->callbacks->recv == nullptr) {
        int code = session->take_queued(buffer, length, got);
        return code == ZQCI_OK ? 0 : code == ZQCI_ERR_NO_DATA_YET ? 2 : 1;
    }
    if (session->callbacks->recv(session->user, buffer, length, got) == 0) {
        *got = 0;
        // Remembered because the 1 returned here reaches the connection only, while write and read
        // must later know not to wait for more input.
        session->transport_ended = 1;
        return 1;
    }
    return *got == 0 ? 2 : 0;
}

int32_t TlsSession::conn_write(void* user_pointer, const void* data, uint32_t length)
{
    TlsSession* session = static_cast<TlsSession*>(user_pointer);
    int sent = session->callbacks->send(session->user, data, length);
    // A partial send is a failure because the rest is not sent again here. A count of 0 fails too,
    // even for length 0.
    return sent != 0 && sent != -1 && uint32_t(sent) == length ? 0 : 1;
}

void TlsSession::conn_log(void* user_pointer, uint32_t level, const char* text, uintptr_t, uintptr_t)
{
    TlsSession* session = static_cast<TlsSession*>(user_pointer);
    if (int32_t(level) < 0 || text == nullptr || session->callbacks->log == nullptr)
        return;
    session->callbacks->log(session->user, text);
}

TlsIStream::TlsIStream(TlsSession* tls_session, void* context_pointer)
    : UTPartialBufferedIStream(context_pointer), session(tls_session)
{
    // The flag is not cleared with the stream, so later direct reads of the session accept partial
    // data as well.
    session->has_input_stream = 1;
}

TlsIStream::~TlsIStream() = default;

void TlsIStream::close()
{
    session->mark_closed();
    UTIStream::close();
}

void TlsIStream::fill()
{
    uint32_t n = _data_size;
    int code = session->read(buffer, &n);
    if (code == ZQCI_OK) {
        read_ptr = buffer;
        // n can be 0 on ZQCI_OK; the window is then empty but the stream stays open.
        end = buffer + n;
        return;
    }
    if (code != ZQCI_ERR_NO_DATA_YET)
        close();
}

TlsOStream::TlsOStream(TlsSession* tls_session) : session(tls_session) {}

TlsOStream::~TlsOStream() = default;

int32_t TlsOStream::write(const void* data, uint32_t n)
{
    return session->write(data, n) == ZQCI_OK ? int32_t(n) : -1;
}
