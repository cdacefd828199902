// TLS streams: one per configured endpoint, holding a server's context.
#include <openssl/crypto.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>

#include <cstring>

#include "crypto/cipherlink/cl_internal.h"
#include "net/zqci_support.h"

namespace {

// Null-terminated list of option names, handed to ZQCIOption_FindAny by ZQCIStream_Init.
const char* const tls_type_option[] = {"tls_type", nullptr};

// Walks the profile's id table up to its terminating 0, so id 0 never matches. That leaves 0 free
// for ZQCIStream_GetAlgorithmID to return for a null stream.
bool takes_stream_id(uint8_t id)
{
    for (const uint8_t* p = cl_provider_profile.stream_ids; *p != 0; ++p) {
        if (*p == id) {
            return true;
        }
    }
    return false;
}

bool is_stream_name(const char* name)
{
    return ZQCI_IsNameInList(name, cl_provider_profile.stream_type_names) != 0;
}

// Hands OpenSSL the stream's identity password; 0 without one, so that
// OpenSSL never prompts.
int password_callback(char* buffer, int size, int, void* data)
{
    const ZQCIStream* stream = static_cast<const ZQCIStream*>(data);
    if (stream == nullptr || stream->identity_password == nullptr || size <= 0) {
        return 0;
    }
    size_t length = strlen(stream->identity_password);
    if (length > static_cast<size_t>(size)) {
        length = static_cast<size_t>(size);
    }
    // No terminating null is copied, since OpenSSL takes the password's length from the return
    // value.
    memcpy(buffer, stream->identity_password, length);
    return static_cast<int>(length);
}

}  // namespace

// The error argument of the create calls is optional, so this and cl_error_set do nothing on null.
void cl_error_init(ZQCIError* error)
{
    if (error != nullptr) {
        ZQCIError_Init(error);
    }
}

void cl_error_set(ZQCIError* error, ZQCIEnvironment* environment, int32_t code,
                  int32_t native_code, const char* text)
{
    if (error != nullptr) {
        ZQCIError_Set(error, environment, code, native_code, text);
    }
}

// Returns 0 on success and 1 on failure, the reverse of OpenSSL's own result. The context keeps
// the raw stream pointer for password_callback, so the stream must still exist whenever a key is
// loaded through this context. The cipher list covers TLS 1.2 and below; OpenSSL configures TLS
// 1.3 suites separately.
int cl_configure_context(SSL_CTX* context, ZQCIStream* stream)
{
    SSL_CTX_set_options(context, SSL_OP_ALL | SSL_OP_NO_SSLv2 | SSL_OP_NO_SSLv3);
    // Lets a write that had to wait be repeated from a different buffer address with the same
    // bytes; otherwise OpenSSL rejects the repeat as a bad write retry.
    SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_default_passwd_cb(context, password_callback);
    SSL_CTX_set_default_passwd_cb_userdata(context, stream);
    return SSL_CTX_set_cipher_list(context, cl_provider_profile.cipher_list) == 1 ? 0 : 1;
}

ZQCIStream* ZQCIStream_CreateWithID(ZQCIEnvironment* environment, ZQCIStreamCallbacks* callbacks,
                                    void* user, uint8_t type_id, ZQCIError* error)
{
    cl_error_init(error);
    if (environment == nullptr) {
        cl_error_set(error, nullptr, ZQCI_ERR_NO_MEMORY, 0, nullptr);
        return nullptr;
    }
    // The environment's FIPS setting must equal the profile's, and the id must be in its table;
    // either mismatch gives the same error code.
    if (environment->fips != cl_provider_profile.fips || !takes_stream_id(type_id)) {
        cl_error_set(error, environment, ZQCI_ERR_UNSUPPORTED_ALGORITHM, 0, nullptr);
        return nullptr;
    }
    ZQCIStream* stream = static_cast<ZQCIStream*>(ZQCIEnvironment_Alloc(environment, sizeof(ZQCIStream)));
    if (stream == nullptr) {
        cl_error_set(error, environment, ZQCI_ERR_NO_MEMORY, 0, nullptr);
        return nullptr;
    }
    // Zeroing makes server_context and identity_password null, which ZQCIStream_Init and
    // ZQCIStream_Destroy rely on to tell whether they were set.
    memset(stream, 0, sizeof *stream);
    stream->environment = environment;
    stream->user = user;
    if (callbacks != nullptr) {
        // The table is copied, so the caller's struct need not outlive this call. With null
        // callbacks the stream's entries stay zero.
        stream->callbacks = *callbacks;
    }
    stream->type_id = type_id;
    ZQCIError_Init(&stream->error);
    // Runs before any SSL_CTX is made for this stream; once the first caller has finished the
    // set-up, later calls return at once.
    cl_run_openssl_setup();
    cl_stream_print(stream, CL_LEVEL_INFO, "Using OpenSSL version %s\n", OPENSSL_VERSION_TEXT);
    return stream;
}

// Turns an accepted name into the profile's one named_stream_id and lets ZQCIStream_CreateWithID
// do the rest, including preparing the error. The lines below the branch serve only refused input,
// where a null environment is told apart from an unsupported name or FIPS setting.
ZQCIStream* ZQCIStream_Create(ZQCIEnvironment* environment, ZQCIStreamCallbacks* callbacks,
                              void* user, const char* type_name, ZQCIError* error)
{
    if (environment != nullptr && environment->fips == cl_provider_profile.fips && is_stream_name(type_name)) {
        return ZQCIStream_CreateWithID(environment, callbacks, user, cl_provider_profile.named_stream_id,
                                       error);
    }
    cl_error_init(error);
    cl_error_set(error, environment,
                 environment == nullptr ? ZQCI_ERR_NO_MEMORY : ZQCI_ERR_UNSUPPORTED_ALGORITHM, 0,
                 nullptr);
    return nullptr;
}

// Returns 0 on success and 1 on failure. Details go to stream->error, read through
// ZQCIStream_GetLastError, except for a null stream, which has nowhere to keep them.
int32_t ZQCIStream_Init(ZQCIStream* stream, int32_t role, ZQCIOption* options)
{
    if (stream == nullptr) {
        return 1;
    }
    ZQCIEnvironment* environment = stream->environment;
    if (role != CL_ROLE_CLIENT && role != CL_ROLE_SERVER) {
        ZQCIError_SetCode(&stream->error, environment, ZQCI_ERR_UNSUPPORTED_ALGORITHM, nullptr);
        return 1;
    }
    stream->role = role;
    const char* tls_type = ZQCIOption_FindAny(options, tls_type_option);
    // A missing tls_type is accepted; only a name outside the profile's list is refused.
    if (tls_type != nullptr && !is_stream_name(tls_type)) {
        ZQCIError_SetCode(&stream->error, environment, ZQCI_ERR_UNSUPPORTED_ALGORITHM, nullptr);
        return 1;
    }
    if (role == CL_ROLE_CLIENT) {
        return 0;  // a client loads its credentials per connection
    }
    if (stream->server_context == nullptr) {
        stream->server_context = SSL_CTX_new(TLS_server_method());
        if (stream->server_context == nullptr ||
            cl_configure_context(stream->server_context, stream) != 0) {
            ZQCIError_SetCode(&stream->error, environment, ZQCI_ERR_NO_MEMORY, nullptr);
            return 1;
        }
        // On a server, SSL_VERIFY_NONE means that no certificate is requested from the client.
        SSL_CTX_set_verify(stream->server_context, SSL_VERIFY_NONE, nullptr);
    }
    return cl_load_server_credentials(stream, options);
}

uint8_t ZQCIStream_GetAlgorithmID(ZQCIStream* stream)
{
    return stream == nullptr ? 0 : stream->type_id;
}

// The result points into the stream, so it is valid only until ZQCIStream_Destroy.
ZQCIError* ZQCIStream_GetLastError(ZQCIStream* stream)
{
    return stream == nullptr ? nullptr : &stream->error;
}

void ZQCIStream_Destroy(ZQCIStream* stream)
{
    if (stream == nullptr) {
        return;
    }
    // Copied out first because the environment is still needed for the frees below, the last of
    // which releases the stream itself.
    ZQCIEnvironment* environment = stream->environment;
    // Null for a client stream, which SSL_CTX_free accepts.
    SSL_CTX_free(stream->server_context);
    ZQCIError_Destroy(environment, &stream->error);
    if (stream->identity_password != nullptr) {
        // The password is wiped before its block goes back to the host. OPENSSL_cleanse is used
        // because a compiler may drop a plain memset of memory that is about to be freed.
        OPENSSL_cleanse(stream->identity_password, strlen(stream->identity_password));
        ZQCIEnvironment_Free(environment, stream->identity_password);
    }
    ZQCIEnvironment_Free(environment, stream);
}
