#ifndef NET_HTTPS_H
#define NET_HTTPS_H

// HTTP over TLS: an HTTPConnection whose streams run through a TlsSession
// over the connection's socket. The first connect makes a crypto-interface
// environment that lives as long as the object; every connect makes a
// client TLS stream and a session, every disconnect drops them. The
// handshake runs inside the first write of a request.
//
// Result codes besides those of HTTPConnection: 100 certificate, identity or
// key problem; 101 crypto library or provider failure; 102 TLS handshake
// failed, timed out, or the peer's certificate did not match; 103
// unsupported or other.

#include <cstdint>

#include "net/net_http.h"
#include "net/net_tls.h"
#include "net/zqci.h"
#include "utils/etc/ut_export.h"

class DBZQCIEnvironment;
class DBZQCIStream;

enum HTTPSResult {
    HTTPS_CERTIFICATE = 100,
    HTTPS_PROVIDER = 101,
    HTTPS_HANDSHAKE = 102,
    HTTPS_OTHER = 103,
};

class HTTPSConnection : public HTTPConnection {
public:
    // Port 443, no TLS objects, no trust source.
    HTTPSConnection();
    HTTPSConnection(const char* url, uint16_t port);
    ~HTTPSConnection() override;

    const char* scheme_prefix() override;
    int create_input_stream() override;
    int create_output_stream() override;
    int pre_connect() override;
    int post_disconnect() override;

    // Each replaces the trust source and drops the other one; 1 (nothing
    // changed) for a NULL name, no data or a failed copy.
    int set_trusted_certificates(const char* file_name);
    int set_certificate_data(const void* data, uint32_t length);
    // On by default: the server's certificate must name the host connected to.
    void set_verify_host(bool on) { verify_host = on ? 1 : 0; }

    TlsSession* session = nullptr;
    DBZQCIStream* tls_stream = nullptr;
    char* trusted_certificates = nullptr;
    uint8_t* certificate_data = nullptr;
    uint32_t certificate_length = 0;
    DBZQCIEnvironment* environment = nullptr;
    int verify_host = 1;
    // Start of the running handshake on the monotonic clock, 0 before it.
    uint64_t handshake_start = 0;

    // Bounds a host callback's socket wait during the handshake by what is
    // left of the handshake's deadline (or by the socket's own time-out when
    // that is shorter), keeping the socket's time-out in *saved. False when
    // the deadline has passed: the connection is marked timed out and the
    // callback must not touch the socket.
    bool begin_handshake_wait(int* saved);
    void end_handshake_wait(int saved);

private:
    void drop_tls();
};

// The HTTP result of a crypto-interface error code.
int MapCryptoErrorToHttp(int code);

// Host callbacks of the connection's environment, its stream print table and
// its session transport; the user pointer of each is the HTTPSConnection.
UT_EXPORT_C const ZQCIHostCallbacks HttpsCallbacks;
UT_EXPORT_C ZQCIStreamCallbacks HttpsStreamCallbacks;
UT_EXPORT_C const TlsSessionCallbacks HttpsTlsCallbacks;

// Writes the text to the connection's log stream, when it has one.
UT_EXPORT_C void HttpsPrint(void* user, uint32_t level, const char* text, uintptr_t a, uintptr_t b);
// The socket's send; -1 on failure (timed_out set on a time-out).
UT_EXPORT_C int HttpsSend(void* user, const void* data, uint32_t length);
// The socket's recv: 1 with *got bytes, or 0 with errno 0 when the peer
// closed and the socket's error when it failed.
UT_EXPORT_C int HttpsRecv(void* user, void* buffer, uint32_t length, uint32_t* got);
UT_EXPORT_C void HttpsLog(void* user, const char* text);

#endif
