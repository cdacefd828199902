#ifndef CL_INTERNAL_H
#define CL_INTERNAL_H
// Inner records and routines of the TLS stream provider.
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>

#include "net/zqci.h"

enum { CL_ROLE_CLIENT = 0, CL_ROLE_SERVER = 1 };

// Print levels; the provider sends levels 1 to 3 with the error bit set.
enum {
    CL_LEVEL_INFO = 1,
    CL_LEVEL_ERROR = 2,
    CL_LEVEL_WOULD_BLOCK = 3,
};

struct ZQCIStream {
    ZQCIEnvironment* environment;
    void* user;
    ZQCIStreamCallbacks callbacks;  // a copy; print may be NULL
    int32_t role;
    uint8_t type_id;
    ZQCIError error;
    char* identity_password;  // server only; cleansed before it is freed
    SSL_CTX* server_context;  // server only
};

struct ZQCIStreamConn {
    ZQCIStream* stream;
    void* user;
    uint8_t handshake_done;
    uint8_t failed;
    uint8_t handshake_started;
    ZQCIStreamConnCallbacks callbacks;  // a copy
    ZQCIError error;
    int saved_errno;   // of the last failing host callback, 0 when none
    uint8_t host_eof;  // the host's read answered 1 with errno 0
    char* expected_organization;  // client only; NULL when not given
    char* expected_unit;
    char* expected_common_name;
    char* trusted_roots_path;
    SSL_CTX* context;  // the stream's for a server, its own for a client
    uint8_t owns_context;
    SSL* ssl;
};

// One-time OpenSSL set-up of the process; safe to call from many threads.
void cl_run_openssl_setup();
// A channel that moves bytes through the connection's host callbacks.
BIO* cl_channel_new(ZQCIStreamConn* connection);

// Printing: a connection prints through its own callback, else the
// stream's; a stream through its own. Levels 1 to 3 get the error bit.
void cl_stream_print(ZQCIStream* stream, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void cl_conn_print(ZQCIStreamConn* connection, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// "OSSL error", the queued OpenSSL errors, "End OSSL error" (when any is
// queued and a print route exists). The queue is emptied either way.
void cl_conn_print_error_queue(ZQCIStreamConn* connection, uint32_t level);

// Context settings shared by both roles: protocol options, cipher list,
// modes and the password callback (with the stream as its data).
int cl_configure_context(SSL_CTX* context, ZQCIStream* stream);

// Credentials: a server's identity into the stream's context, a client's
// trusted roots and expected names into its connection.
int cl_load_server_credentials(ZQCIStream* stream, ZQCIOption* options);
int cl_load_client_credentials(ZQCIStreamConn* connection, ZQCIOption* options);
// Whether a client's options name a trusted-roots file or certificate data.
bool cl_client_has_trust_source(ZQCIOption* options);

// The next PEM certificate block of text[0, length). 1 when a block was
// found: *der (host memory, NULL when its base64 does not decode) and
// *der_length, and *next / *remaining describe the text after the block's
// end marker line. 0 when no further block is found.
int ExtractPemCertificate(ZQCIEnvironment* environment, const char* text, size_t length,
                          unsigned char** der, size_t* der_length, const char** next,
                          size_t* remaining);

// Checks of the peer certificate's subject after a client's handshake: 0,
// or 1 with the connection's error set.
int cl_check_peer_names(ZQCIStreamConn* connection);

// What tells one provider built on this TLS module from another.
struct cl_profile {
    const char* cipher_list;
    const char* const* stream_type_names;  // Create and Init take these, ignoring case
    uint8_t named_stream_id;               // the id Create gives a named stream
    const uint8_t* stream_ids;             // the ids CreateWithID takes, 0-terminated
    int32_t fips;                          // the FIPS flag of the provider's environments
};

// Defined by each provider library.
extern const cl_profile cl_provider_profile;

// Slot 0 of the environment table, up to the FIPS flag: allocates through
// the host, clears the error and checks the run-time OpenSSL (code 27).
ZQCIEnvironment* cl_environment_new(const ZQCIHostCallbacks* callbacks, void* host_user,
                                    const char* application_value, ZQCIError* error);

// Error helpers that tolerate a NULL record.
void cl_error_init(ZQCIError* error);
void cl_error_set(ZQCIError* error, ZQCIEnvironment* environment, int32_t code,
                  int32_t native_code, const char* text);

#endif
