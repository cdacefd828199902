// TLS connections: the handshake inside the first read or write, then the
// encrypted exchange through the host's callbacks.
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>

#include "crypto/cipherlink/cl_internal.h"
#include "net/zqci_support.h"
#include "utils/etc/ut_bounded.h"

namespace {

const char* const verify_host_names[] = {"verify_host", nullptr};

// What an OpenSSL failure means for the connection.
enum outcome { OUTCOME_WOULD_BLOCK, OUTCOME_CLOSED, OUTCOME_FATAL };

// The result decides what the caller does; the other three fields go no further than the
// would-block log line.
struct classification {
    outcome result;
    int want_read;
    int want_write;
    int progress;
};

// Turns the value of SSL_get_error into one of the three outcomes. It also prints the OpenSSL
// error queue for closed and fatal results, so callers need not do that themselves.
classification classify(ZQCIStreamConn* connection, int ssl_error)
{
    switch (ssl_error) {
    // No error without success is treated as a reason to call again, with progress reported as 1.
    case SSL_ERROR_NONE:
        return {OUTCOME_WOULD_BLOCK, 0, 0, 1};
    case SSL_ERROR_WANT_READ:
        return {OUTCOME_WOULD_BLOCK, 1, 0, 0};
    case SSL_ERROR_WANT_WRITE:
        return {OUTCOME_WOULD_BLOCK, 0, 1, 0};
    // The peer ended the TLS session with a close_notify.
    case SSL_ERROR_ZERO_RETURN:
        cl_conn_print_error_queue(connection, CL_LEVEL_ERROR);
        return {OUTCOME_CLOSED, 0, 0, 1};
    case SSL_ERROR_SYSCALL:
        // The host reported end of data and no errno, so the peer went away without a
        // close_notify. That counts as closed, while a nonzero saved_errno or a missing host_eof
        // makes the failure fatal.
        if (connection->saved_errno == 0 && connection->host_eof) {
            cl_conn_print_error_queue(connection, CL_LEVEL_ERROR);
            return {OUTCOME_CLOSED, 0, 0, 0};
        }
        if (connection->saved_errno != 0) {
            cl_conn_print(connection, CL_LEVEL_ERROR, "ERROR_SYSCALL returned, errno=%lu\n",
                          static_cast<unsigned long>(connection->saved_errno));
        }
        cl_conn_print_error_queue(connection, CL_LEVEL_ERROR);
        return {OUTCOME_FATAL, 0, 0, 0};
    default:
        cl_conn_print_error_queue(connection, CL_LEVEL_ERROR);
        return {OUTCOME_FATAL, 0, 0, 0};
    }
}

ZQCIEnvironment* environment_of(ZQCIStreamConn* connection)
{
    return connection->stream->environment;
}

// Stores the error and marks the connection failed, after which ZQCIStreamConn_Read and
// ZQCIStreamConn_Write return 1 at once. It returns 1 itself, so a caller can end with its result.
int fail(ZQCIStreamConn* connection, int32_t code, int32_t native_code)
{
    ZQCIError_Set(&connection->error, environment_of(connection), code, native_code, nullptr);
    connection->failed = 1;
    return 1;
}

// What a step's log lines call it.
struct step_names {
    const char* name;
    const char* separator;  // between "got WOULDBLOCK" and the wanted directions
};

const step_names handshake_step = {"Handshake", " ("};
const step_names read_step = {"Read", " ("};
const step_names write_step = {"Write", ", "};

// The answer to a call that neither succeeded nor failed fatally: 1 with the
// connection failed when the peer closed it, 2 to call again.
int closed_or_would_block(ZQCIStreamConn* connection, const classification& c,
                          const step_names& step)
{
    // A closed connection cannot recover, so it is marked failed like a fatal error but with its
    // own code and native code 0.
    if (c.result == OUTCOME_CLOSED) {
        cl_conn_print(connection, CL_LEVEL_ERROR, "%s: conn closed\n", step.name);
        return fail(connection, ZQCI_ERR_CLOSED, 0);
    }
    // A read that needs more input logs "Read got WOULDBLOCK (read=1, write=0, progress=0)".
    cl_conn_print(connection, CL_LEVEL_WOULD_BLOCK,
                  "%s got WOULDBLOCK%sread=%d, write=%d, progress=%d)\n", step.name,
                  step.separator, c.want_read, c.want_write, c.progress);
    return 2;
}

// The native code of a failed handshake: the host's errno, else the
// certificate verification result, else the OpenSSL error kind.
int32_t handshake_native_code(ZQCIStreamConn* connection, int ssl_error)
{
    if (ssl_error == SSL_ERROR_SYSCALL && connection->saved_errno != 0) {
        return connection->saved_errno;
    }
    // A rejected certificate reaches this point as a general TLS error, and the verification
    // result says more: an expired certificate gives 10, where ssl_error would be just 1.
    long verify = SSL_get_verify_result(connection->ssl);
    if (verify != X509_V_OK) {
        return static_cast<int32_t>(verify);
    }
    return ssl_error;
}

bool expects_peer_names(const ZQCIStreamConn* connection)
{
    return connection->expected_common_name != nullptr ||
           connection->expected_organization != nullptr || connection->expected_unit != nullptr;
}

// One attempt at the handshake: 0 when complete, 1 when the connection failed, 2 to call again.
// OpenSSL keeps the state in connection->ssl, so a later call continues where this one stopped.
int run_handshake(ZQCIStreamConn* connection)
{
    // The flag keeps the line from being logged again on each retry.
    if (!connection->handshake_started) {
        cl_conn_print(connection, CL_LEVEL_INFO, "Starting handshake\n");
        connection->handshake_started = 1;
    }
    errno = 0;
    // SSL_get_error looks at the thread's error queue, so an entry left by earlier work could make
    // a mere would-block look fatal.
    ERR_clear_error();
    bool server = connection->stream->role == CL_ROLE_SERVER;
    int result = server ? SSL_accept(connection->ssl) : SSL_connect(connection->ssl);
    if (result == 1) {
        cl_conn_print(connection, CL_LEVEL_INFO, "Handshake succeeded\n");
        // Expected names are a client option; a server, or a client that gave none, is finished
        // here.
        if (server || !expects_peer_names(connection)) {
            return 0;
        }
        // cl_check_peer_names has already stored the exact error, so just the flag is set; going
        // through fail would overwrite that code.
        if (cl_check_peer_names(connection) != 0) {
            connection->failed = 1;
            return 1;
        }
        return 0;
    }
    int ssl_error = SSL_get_error(connection->ssl, result);
    classification c = classify(connection, ssl_error);
    if (c.result == OUTCOME_FATAL) {
        // Taken before the log line and the stored error so that both show the same number.
        int32_t native_code = handshake_native_code(connection, ssl_error);
        char text[256];
        ERR_error_string_n(static_cast<unsigned long>(ssl_error), text, sizeof text);
        cl_conn_print(connection, CL_LEVEL_ERROR, "Handshake returned error %d/%d: %s\n", ssl_error,
                      native_code, text);
        return fail(connection, ZQCI_ERR_HANDSHAKE, native_code);
    }
    return closed_or_would_block(connection, c, handshake_step);
}

// Runs the handshake when the role may; 0 once it is done.
int ensure_handshake(ZQCIStreamConn* connection, int waiting_role)
{
    if (connection->handshake_done) {
        return 0;
    }
    // The side that waits does not start the handshake. Write passes CL_ROLE_SERVER and Read
    // passes CL_ROLE_CLIENT, so a server's first Write and a client's first Read get 2 until the
    // opposite call has completed the handshake.
    if (connection->stream->role == waiting_role) {
        return 2;
    }
    int result = run_handshake(connection);
    // Set on success alone, so after a 2 the next call runs the handshake again.
    if (result == 0) {
        connection->handshake_done = 1;
    }
    return result;
}

// One SSL_read_ex or SSL_write_ex (call) once the handshake is done: 0 when
// it moved bytes or length is 0, 1 when the connection failed, 2 to call
// again.
template <typename Call>
int exchange(ZQCIStreamConn* connection, int waiting_role, uint32_t length,
             const step_names& step, Call call)
{
    int result = ensure_handshake(connection, waiting_role);
    if (result != 0) {
        return result;
    }
    // The test comes after the handshake, so a client can complete the handshake with a Write of
    // length 0 and send no data.
    if (length == 0) {
        return 0;
    }
    // The queue must be empty before the call for SSL_get_error to judge this call and not an
    // earlier one.
    ERR_clear_error();
    int status = call();
    if (status == 1) {
        return 0;
    }
    int ssl_error = SSL_get_error(connection->ssl, status);
    classification c = classify(connection, ssl_error);
    if (c.result == OUTCOME_FATAL) {
        // After the handshake the native code is the OpenSSL error kind, without the errno and
        // verification lookup of handshake_native_code.
        return fail(connection, ZQCI_ERR_TLS_IO, ssl_error);
    }
    return closed_or_would_block(connection, c, step);
}

// An address literal, with brackets and a "%scope" removed, into buffer.
bool ip_literal(const char* host, char* buffer, size_t size)
{
    const char* start = host;
    size_t length = strlen(host);
    // "[fe80::1%eth0]" has 14 characters: dropping the brackets leaves 12, and cutting at the
    // percent sign leaves the 7 of "fe80::1".
    if (length >= 2 && host[0] == '[' && host[length - 1] == ']') {
        ++start;
        length -= 2;
    }
    const char* scope = static_cast<const char*>(memchr(start, '%', length));
    if (scope != nullptr) {
        length = static_cast<size_t>(scope - start);
    }
    // Any result but 1 means the value is not taken as an address, and set_verify_host then treats
    // it as a host name.
    if (ut_strncpy_bounded(buffer, size, start, length, nullptr, nullptr) != 1) {
        return false;
    }
    // Sized for an IPv6 address, which also holds the 4 bytes of an IPv4 one; the bytes are
    // dropped, as just the validity matters.
    unsigned char address[16];
    return inet_pton(AF_INET, buffer, address) == 1 || inet_pton(AF_INET6, buffer, address) == 1;
}

// The host-name check of a client: 0, or 1 when OpenSSL refuses the value.
int set_verify_host(ZQCIStreamConn* connection, ZQCIOption* options)
{
    const char* host = ZQCIOption_FindAny(options, verify_host_names);
    // With no name given no host check is set, but the certificate chain is still verified.
    if (host == nullptr || *host == '\0') {
        return 0;
    }
    char address[64];
    // An address is compared with the certificate's IP entries and is not sent as the server name,
    // since that TLS extension carries DNS names and no address literals.
    if (ip_literal(host, address, sizeof address)) {
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection->ssl), address) == 1 ? 0 : 1;
    }
    // The first call tells the server which name is wanted, the second makes verification demand
    // that name in the certificate; both are needed.
    if (SSL_set_tlsext_host_name(connection->ssl, host) != 1 || SSL_set1_host(connection->ssl, host) != 1) {
        return 1;
    }
    return 0;
}

// Also serves a partly built connection, since SSL_free and SSL_CTX_free accept null and the
// struct starts zeroed. The environment is fetched first because the connection that leads to it
// is freed last.
void release(ZQCIStreamConn* connection)
{
    ZQCIEnvironment* environment = environment_of(connection);
    SSL_free(connection->ssl);
    // A server connection borrows its context from the stream, and freeing it here would break the
    // stream's other connections.
    if (connection->owns_context) {
        SSL_CTX_free(connection->context);
    }
    ZQCIEnvironment_Free(environment, connection->expected_organization);
    ZQCIEnvironment_Free(environment, connection->expected_unit);
    ZQCIEnvironment_Free(environment, connection->expected_common_name);
    ZQCIEnvironment_Free(environment, connection->trusted_roots_path);
    ZQCIError_Destroy(environment, &connection->error);
    ZQCIEnvironment_Free(environment, connection);
}

// Hands the connection's error to the caller and frees the connection.
ZQCIStreamConn* refuse(ZQCIStreamConn* connection, ZQCIError* error)
{
    if (error != nullptr) {
        // The copy must come before release, which destroys the connection's own error.
        ZQCIError_Copy(environment_of(connection), error, &connection->error);
    }
    ERR_clear_error();
    release(connection);
    return nullptr;
}

// Gives ZQCI_ERR_NO_MEMORY for any failed setup step that has no error of its own, after logging
// the line if there is one. Steps that have already stored an error use refuse directly.
ZQCIStreamConn* refuse_with(ZQCIStreamConn* connection, ZQCIError* error, const char* line)
{
    if (line != nullptr) {
        cl_conn_print(connection, CL_LEVEL_ERROR, "%s", line);
    }
    ZQCIError_SetCode(&connection->error, environment_of(connection), ZQCI_ERR_NO_MEMORY, nullptr);
    return refuse(connection, error);
}

}  // namespace

// Builds a connection without running the handshake, which waits for the first Read or Write.
// Until the struct is allocated, errors go straight to the caller's error; afterwards they are
// stored in the connection and handed over by refuse, which also frees what was built. The
// connection keeps a pointer to the stream, so the stream must outlive it.
ZQCIStreamConn* ZQCIStreamConn_Create(ZQCIStream* stream, ZQCIStreamConnCallbacks* callbacks,
                                      void* user, ZQCIOption* options, ZQCIError* error)
{
    cl_error_init(error);
    if (stream == nullptr) {
        cl_error_set(error, nullptr, ZQCI_ERR_NO_MEMORY, 0, nullptr);
        return nullptr;
    }
    ZQCIEnvironment* environment = stream->environment;
    bool server = stream->role == CL_ROLE_SERVER;
    if (callbacks == nullptr || callbacks->read == nullptr || callbacks->write == nullptr ||
        (server && stream->server_context == nullptr)) {
        cl_error_set(error, environment, ZQCI_ERR_NO_MEMORY, 0, nullptr);
        return nullptr;
    }
    // A client without a source of trusted certificates is refused before anything is allocated.
    if (!server && !cl_client_has_trust_source(options)) {
        cl_error_set(error, environment, ZQCI_ERR_NO_TRUSTED_CERTIFICATES, 0, nullptr);
        return nullptr;
    }
    ZQCIStreamConn* connection =
        static_cast<ZQCIStreamConn*>(ZQCIEnvironment_Alloc(environment, sizeof(ZQCIStreamConn)));
    if (connection == nullptr) {
        cl_error_set(error, environment, ZQCI_ERR_NO_MEMORY, 0, nullptr);
        return nullptr;
    }
    // Zeroed pointers and flags are what allow release to run after any later step fails.
    memset(connection, 0, sizeof *connection);
    connection->stream = stream;
    connection->user = user;
    // The struct is copied, so the caller's own need not outlive this call; the pointer in user is
    // kept as it is.
    connection->callbacks = *callbacks;
    ZQCIError_Init(&connection->error);

    if (server) {
        // Borrowed, so owns_context stays 0.
        connection->context = stream->server_context;
    } else {
        connection->context = SSL_CTX_new(TLS_client_method());
        if (connection->context == nullptr) {
            return refuse_with(connection, error, "Can't create global context\n");
        }
        // Set before the next step that can fail, so that refuse also frees the context.
        connection->owns_context = 1;
        if (cl_configure_context(connection->context, stream) != 0) {
            return refuse_with(connection, error, "Can't create global context\n");
        }
        // For a client this makes the handshake fail when the server's certificate does not
        // verify.
        SSL_CTX_set_verify(connection->context, SSL_VERIFY_PEER, nullptr);
        if (cl_load_client_credentials(connection, options) != 0) {
            // The loader has already stored a precise error, which refuse_with would replace.
            return refuse(connection, error);
        }
    }
    // The SSL object takes over the context's settings at this point, so verification and
    // credentials must be set before it.
    connection->ssl = SSL_new(connection->context);
    if (connection->ssl == nullptr) {
        return refuse_with(connection, error, "Can't create conn context\n");
    }
    BIO* channel = cl_channel_new(connection);
    if (channel == nullptr) {
        return refuse_with(connection, error, "Can't create conn read_mem\n");
    }
    // The same BIO serves both directions. The SSL object now owns it, and SSL_free releases it.
    SSL_set_bio(connection->ssl, channel, channel);
    if (server) {
        SSL_set_accept_state(connection->ssl);
    } else {
        if (set_verify_host(connection, options) != 0) {
            return refuse_with(connection, error, nullptr);
        }
        SSL_set_connect_state(connection->ssl);
    }
    return connection;
}

// Returns 0 when the data was written, 1 when the connection failed, 2 to call again. After a 2
// the caller repeats the call with the same data and length, as OpenSSL requires of a retried
// write.
int32_t ZQCIStreamConn_Write(ZQCIStreamConn* connection, const void* data, uint32_t length)
{
    if (connection == nullptr || connection->failed) {
        return 1;
    }
    size_t written = 0;
    return exchange(connection, CL_ROLE_SERVER, length, write_step,
                    [&] { return SSL_write_ex(connection->ssl, data, length, &written); });
}

// Follows the result codes of Write and puts the number of bytes read in got. A close by the peer
// is a 1 with ZQCI_ERR_CLOSED in the connection's error, not a 0 with no bytes.
int32_t ZQCIStreamConn_Read(ZQCIStreamConn* connection, void* buffer, uint32_t size,
                            uint32_t* got)
{
    // Cleared before the other checks, so a failed or would-block call leaves 0 there.
    if (got != nullptr) {
        *got = 0;
    }
    if (connection == nullptr || got == nullptr || connection->failed) {
        return 1;
    }
    size_t count = 0;
    int result = exchange(connection, CL_ROLE_CLIENT, size, read_step,
                          [&] { return SSL_read_ex(connection->ssl, buffer, size, &count); });
    if (result == 0) {
        *got = static_cast<uint32_t>(count);
    }
    return result;
}

// The pointer leads into the connection and is valid until ZQCIStreamConn_Destroy.
ZQCIError* ZQCIStreamConn_GetLastError(ZQCIStreamConn* connection)
{
    return connection == nullptr ? nullptr : &connection->error;
}

// Accepts null. The stream must still exist, because release reaches the environment through it.
void ZQCIStreamConn_Destroy(ZQCIStreamConn* connection)
{
    if (connection != nullptr) {
        release(connection);
    }
}
