// The entry points every provider of the TLS module shares, and its
// environment up to the FIPS flag.
#include <openssl/crypto.h>
#include <openssl/opensslv.h>

#include "crypto/cipherlink/cl_internal.h"
#include "crypto/cipherlink/cl_version.h"
#include "net/zqci_support.h"
#include "utils/etc/ut_export.h"

// Operations behind the table slots.
ZQCIStream* ZQCIStream_Create(ZQCIEnvironment* environment, ZQCIStreamCallbacks* callbacks,
                              void* user, const char* type_name, ZQCIError* error);
ZQCIStream* ZQCIStream_CreateWithID(ZQCIEnvironment* environment, ZQCIStreamCallbacks* callbacks,
                                    void* user, uint8_t type_id, ZQCIError* error);
int32_t ZQCIStream_Init(ZQCIStream* stream, int32_t role, ZQCIOption* options);
uint8_t ZQCIStream_GetAlgorithmID(ZQCIStream* stream);
ZQCIError* ZQCIStream_GetLastError(ZQCIStream* stream);
void ZQCIStream_Destroy(ZQCIStream* stream);
ZQCIStreamConn* ZQCIStreamConn_Create(ZQCIStream* stream, ZQCIStreamConnCallbacks* callbacks,
                                      void* user, ZQCIOption* options, ZQCIError* error);
int32_t ZQCIStreamConn_Read(ZQCIStreamConn* connection, void* buffer, uint32_t size,
                            uint32_t* got);
int32_t ZQCIStreamConn_Write(ZQCIStreamConn* connection, const void* data, uint32_t length);
ZQCIError* ZQCIStreamConn_GetLastError(ZQCIStreamConn* connection);
void ZQCIStreamConn_Destroy(ZQCIStreamConn* connection);

// The record keeps the callbacks and host_user pointers as given, so both must stay valid for as
// long as the environment lives. On every failure the result is NULL and nothing stays allocated.
ZQCIEnvironment* cl_environment_new(const ZQCIHostCallbacks* callbacks, void* host_user,
                                    const char* application_value, ZQCIError* error)
{
    cl_error_init(error);
    // Both functions are required up front, because the version check below has to give the record
    // back through free.
    if (callbacks == nullptr || callbacks->alloc == nullptr || callbacks->free == nullptr) {
        cl_error_set(error, nullptr, ZQCI_ERR_NO_MEMORY, 0, nullptr);
        return nullptr;
    }
    ZQCIEnvironment* environment =
        static_cast<ZQCIEnvironment*>(callbacks->alloc(host_user, sizeof(ZQCIEnvironment)));
    if (environment == nullptr) {
        cl_error_set(error, nullptr, ZQCI_ERR_NO_MEMORY, 0, nullptr);
        return nullptr;
    }
    // The host's alloc hands over raw memory and no constructor runs, so these fields hold nothing
    // usable until they are assigned.
    environment->host_callbacks = callbacks;
    environment->host_user = host_user;
    environment->application_value = application_value;
    environment->fips = 0;
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    // Compares the version text compiled in from the headers with that of the library loaded at
    // run time. On a mismatch the record is freed before the error is set, so the caller has
    // nothing to release.
    if (!cl_openssl_version_compatible(OPENSSL_VERSION_TEXT, OpenSSL_version(OPENSSL_VERSION))) {
        callbacks->free(host_user, environment);
        cl_error_set(error, nullptr, ZQCI_ERR_VERSION_MISMATCH, 0, nullptr);
        return nullptr;
    }
    return environment;
}

namespace {

// Fills a table slot so that a host may call it; the stream is ignored.
void stream_reserved(ZQCIStream*) {}

// Answers 0 for any pointer, NULL included, since the connection is never looked at.
int32_t conn_reserved(ZQCIStreamConn*)
{
    return 0;
}

}  // namespace

UT_EXPORT_C ZQCIVersion ZQCIGetVersion(void)
{
    ZQCIVersion version = {ZQCI_VERSION_MAJOR, ZQCI_VERSION_MINOR, ZQCI_VERSION_REVISION,
                           ZQCI_VERSION_BUILD};
    return version;
}

// A NULL table is the only failing case: it gives 1 and nothing is written. The two getters below
// follow the same rule.
UT_EXPORT_C int32_t ZQCIGetErrorIface(ZQCIErrorIface* table)
{
    if (table == nullptr) {
        return 1;
    }
    table->destroy = ZQCIError_Destroy;
    return 0;
}

// The initialisers go into the table by position, so their order must match the slots of
// ZQCIStreamIface. The last slot is left NULL.
UT_EXPORT_C int32_t ZQCIGetStreamIface(ZQCIStreamIface* table)
{
    if (table == nullptr) {
        return 1;
    }
    *table = ZQCIStreamIface{ZQCIStream_Create, ZQCIStream_CreateWithID, ZQCIStream_Init,
                             ZQCIStream_GetAlgorithmID, stream_reserved, ZQCIStream_GetLastError,
                             ZQCIStream_Destroy, nullptr};
    return 0;
}

UT_EXPORT_C int32_t ZQCIGetStreamConnIface(ZQCIStreamConnIface* table)
{
    if (table == nullptr) {
        return 1;
    }
    *table = ZQCIStreamConnIface{ZQCIStreamConn_Create, ZQCIStreamConn_Read, ZQCIStreamConn_Write,
                                 conn_reserved, ZQCIStreamConn_GetLastError,
                                 ZQCIStreamConn_Destroy};
    return 0;
}
