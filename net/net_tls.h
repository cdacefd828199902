#ifndef NET_TLS_H
#define NET_TLS_H

// A TLS session joins a crypto-interface TLS connection, which encrypts and
// decrypts but owns no transport, to a host that moves the encrypted bytes.
// Operations that would block are retried for at most 31000 ms; results are
// crypto-interface error codes. TlsIStream and TlsOStream present a session
// as byte streams. The handshake runs inside the first read or write.

#include <cstddef>
#include <cstdint>

#include "net/net_sockstream.h"
#include "net/zqci.h"
#include "net/zqci_client.h"
#include "utils/etc/ut_export.h"
#include "utils/etc/ut_list.h"
#include "utils/ut_stream.h"

class DBZQCIEnvironment;
class UTMessageCatalog;

// The host's side of a session. send answers the bytes sent or -1; recv
// answers non-zero with *got bytes (0 bytes: nothing yet) or 0 on failure
// or end, and may be NULL (the host then queues received bytes itself);
// idle may be NULL.
struct TlsSessionCallbacks {
    int (*send)(void* user, const void* data, uint32_t length);
    int (*recv)(void* user, void* buffer, uint32_t length, uint32_t* got);
    void (*log)(void* user, const char* text);
    void (*idle)(int idle_value);
};

// Received encrypted bytes waiting for the provider.
class TlsReadBuffer : public c_utils_link {
public:
    TlsReadBuffer(uint8_t* copy, uint32_t length);
    ~TlsReadBuffer() override;
    // Copies up to wanted bytes out and advances; returns the count.
    uint32_t take(uint8_t* out, uint32_t wanted);

    uint8_t* data;
    uint8_t* read_ptr;
    uint32_t remaining;
    uint32_t length;
};

class TlsReadBuffer_list : public c_utils_list<TlsReadBuffer> {};

// The table the session gives the provider: read, write, log.
UT_EXPORT_C ZQCIStreamConnCallbacks ZQCI_ConnCallbacks;

class TlsSession {
public:
    // Creates the provider connection; created stays 0 when that failed,
    // and err then holds the reason. The options are read during the call.
    TlsSession(DBZQCIStream* stream, DBZQCIEnvironment* environment, const TlsSessionCallbacks* callbacks,
               void* user, int idle_value, DBZQCIError* err, ZQCIOption* options);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    int write(const void* data, uint32_t length);
    // *length: capacity on entry, bytes delivered on return.
    int read(void* buffer, uint32_t* length);
    // For hosts without a recv callback: 0, 1 (out of memory) or 12.
    int queue_received(const void* data, uint32_t length);
    void mark_closed();

    bool is_handshake_done() const { return handshake_done != 0; }
    uint8_t algorithm_id() const;
    int code() const { return error.code(); }
    void message_text(UTMessageCatalog* catalog, char* buffer, size_t size);

    void* user;
    DBZQCIError error;
    TlsReadBuffer_list queue;
    uint32_t queued;
    int handshake_done;
    const TlsSessionCallbacks* callbacks;
    int idle_value;
    DBZQCIMutex* lock;
    int closed;
    DBZQCIStream* stream;
    DBZQCIStreamConn* connection;
    int created;
    int has_input_stream;
    // The host's recv failed or reached the end of its data: a would-block
    // from the provider then ends the operation instead of repeating it.
    int transport_ended;

    // Callbacks of the provider connection.
    static int32_t conn_read(void* session, void* buffer, uint32_t length, uint32_t* got);
    static int32_t conn_write(void* session, const void* data, uint32_t length);
    static void conn_log(void* session, uint32_t level, const char* text, uintptr_t a, uintptr_t b);

private:
    int take_queued(void* buffer, uint32_t length, uint32_t* got);
    int wait_once(uint64_t start);
    int stored(int code);
    int finished(int code);
};

// Reads through a session in single-pass mode: code 10 leaves the stream
// open and empty, any other failure closes it.
class TlsIStream : public UTPartialBufferedIStream {
public:
    TlsIStream(TlsSession* session, void* context = nullptr);
    ~TlsIStream() override;
    // Marks the session closed, then the stream.
    void close() override;
    void fill() override;

    TlsSession* session;
};

// Writes through a session: n on success, -1 on failure; never closes itself.
class TlsOStream : public UTOStream {
public:
    explicit TlsOStream(TlsSession* session);
    ~TlsOStream() override;
    int32_t write(const void* data, uint32_t n) override;

    TlsSession* session;
};

// Host memory callbacks of a crypto-interface environment on the library
// heap; a failed allocation ends the process.
void* tls_host_alloc(void* user, size_t size);
void* tls_host_realloc(void* user, void* block, size_t size);
void tls_host_free(void* user, void* block);

// Bound of the session's retry loops and of the HTTPS handshake wait, in
// milliseconds: 31000 unless a test shortens it.
int tls_retry_limit_ms();
void tls_set_retry_limit_ms(int milliseconds);

#endif
