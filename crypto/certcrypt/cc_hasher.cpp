// SHA-1 and SHA-256 block hashers, and the password hasher: a plain SHA-256
// of the password.
#include <openssl/evp.h>

#include <cstring>

#include "crypto/certcrypt/cc_internal.h"
#include "crypto/cipherlink/cl_internal.h"
#include "net/zqci_support.h"

namespace {

// Computes SHA-1 and SHA-256 digests through OpenSSL and wraps the SHA-256 form as a password
// hasher. A block hasher is created by name or id, then run as BeginHash, any number of AddData
// calls and EndHash; its begun flag enforces that order. Operations return 0 on success and 1 on
// failure, with the cause kept in the hasher's own error record, while creation reports through
// the caller's error. The password hasher owns one block hasher and drives the whole sequence in a
// single call.
int32_t failed(ZQCIBlockHasher* hasher, int32_t code)
{
    ZQCIError_SetCode(&hasher->error, hasher->environment, code, nullptr);
    return 1;
}

}  // namespace

ZQCIBlockHasher* FipsBlockHasher_Create(ZQCIEnvironment* environment, const char* name, ZQCIError* error)
{
    // A null name selects SHA-1; a name that is given but not recognized yields 0 and is refused
    // below.
    uint8_t id = name == nullptr ? uint8_t(ZQCI_HASHER_SHA1_FIPS) : cc_hasher_id_of_name(environment, name);
    if (id == 0) {
        // This path returns before CreateWithID, which otherwise initializes the caller's error,
        // so it has to be done here.
        cl_error_init(error);
        cl_error_set(error, environment, ZQCI_ERR_UNSUPPORTED_HASHER, 0, nullptr);
        return nullptr;
    }
    return FipsBlockHasher_CreateWithID(environment, id, error);
}

ZQCIBlockHasher* FipsBlockHasher_CreateWithID(ZQCIEnvironment* environment, uint8_t id, ZQCIError* error)
{
    cl_error_init(error);
    if (environment == nullptr) {
        cl_error_set(error, nullptr, ZQCI_ERR_NO_MEMORY, 0, nullptr);
        return nullptr;
    }
    // Replaces an alternative id with its FIPS id. In a flagged environment 3 becomes 4 and 1
    // becomes 2, so later code compares against FIPS ids only.
    id = cc_hasher_id(environment, id);
    if (id == 0) {
        cl_error_set(error, environment, ZQCI_ERR_UNSUPPORTED_HASHER, 0, nullptr);
        return nullptr;
    }
    ZQCIBlockHasher* hasher =
        static_cast<ZQCIBlockHasher*>(ZQCIEnvironment_Alloc(environment, sizeof(ZQCIBlockHasher)));
    if (hasher == nullptr) {
        cl_error_set(error, environment, ZQCI_ERR_NO_MEMORY, 0, nullptr);
        return nullptr;
    }
    // Zeroing leaves begun at 0, so data is refused until BeginHash, and gives the pointers a
    // defined null value before OpenSSL fills them.
    memset(hasher, 0, sizeof *hasher);
    hasher->environment = environment;
    hasher->algorithm_id = id;
    ZQCIError_Init(&hasher->error);
    hasher->context = EVP_MD_CTX_new();
    hasher->digest = EVP_MD_fetch(nullptr, id == ZQCI_HASHER_SHA1_FIPS ? "SHA1" : "SHA2-256", nullptr);
    // Both results are tested together because Destroy copes with either being null: OpenSSL's
    // free functions ignore null pointers.
    if (hasher->context == nullptr || hasher->digest == nullptr) {
        FipsBlockHasher_Destroy(hasher);
        cl_error_set(error, environment, ZQCI_ERR_CRYPTO_LIBRARY, 0, nullptr);
        return nullptr;
    }
    return hasher;
}

uint8_t FipsBlockHasher_GetAlgorithmID(ZQCIBlockHasher* hasher)
{
    return hasher == nullptr ? 0 : hasher->algorithm_id;
}

uint32_t FipsBlockHasher_GetMaxHashSize(ZQCIBlockHasher* hasher)
{
    if (hasher == nullptr) {
        return 0;
    }
    // Digest sizes in bytes: 20 for SHA-1, 32 for SHA-256. EndHash uses this value as the smallest
    // output buffer it accepts.
    return hasher->algorithm_id == ZQCI_HASHER_SHA1_FIPS ? 20 : 32;
}

uint32_t FipsBlockHasher_GetBlockSize(ZQCIBlockHasher*)
{
    return 0;
}

int32_t FipsBlockHasher_BeginHash(ZQCIBlockHasher* hasher)
{
    if (hasher == nullptr) {
        return 1;
    }
    // Initializing again discards any data already added, so a caller may restart a hash that was
    // never ended.
    if (EVP_DigestInit_ex(hasher->context, hasher->digest, nullptr) != 1) {
        return failed(hasher, ZQCI_ERR_CRYPTO_LIBRARY);
    }
    // Set only once OpenSSL has accepted the digest, since AddData and EndHash rely on it to know
    // that the context is usable.
    hasher->begun = 1;
    ZQCIError_SetCode(&hasher->error, hasher->environment, ZQCI_OK, nullptr);
    return 0;
}

int32_t FipsBlockHasher_AddData(ZQCIBlockHasher* hasher, const uint8_t* data, uint32_t length)
{
    if (hasher == nullptr) {
        return 1;
    }
    // The flag is tested first, so OpenSSL never sees a context that was not begun. Null data is
    // accepted with length 0 and adds nothing.
    if (!hasher->begun || (data == nullptr && length != 0) ||
        EVP_DigestUpdate(hasher->context, data, length) != 1) {
        return failed(hasher, ZQCI_ERR_CRYPTO_LIBRARY);
    }
    return 0;
}

int32_t FipsBlockHasher_EndHash(ZQCIBlockHasher* hasher, uint8_t* out, uint32_t out_capacity)
{
    if (hasher == nullptr) {
        return 1;
    }
    if (!hasher->begun) {
        return failed(hasher, ZQCI_ERR_CRYPTO_LIBRARY);
    }
    // A buffer too small leaves the hash running.
    if (out == nullptr || out_capacity < FipsBlockHasher_GetMaxHashSize(hasher)) {
        return failed(hasher, ZQCI_ERR_UNSUPPORTED_HASHER);
    }
    int result = EVP_DigestFinal_ex(hasher->context, out, nullptr);
    // The reset drops the finished state whether or not finalizing worked, so the next hash has to
    // start with BeginHash.
    EVP_MD_CTX_reset(hasher->context);
    hasher->begun = 0;
    return result == 1 ? 0 : failed(hasher, ZQCI_ERR_CRYPTO_LIBRARY);
}

ZQCIError* FipsBlockHasher_GetLastError(ZQCIBlockHasher* hasher)
{
    // The pointer refers into the hasher itself and is valid only until Destroy.
    return hasher == nullptr ? nullptr : &hasher->error;
}

void FipsBlockHasher_Destroy(ZQCIBlockHasher* hasher)
{
    if (hasher == nullptr) {
        return;
    }
    EVP_MD_CTX_free(hasher->context);
    EVP_MD_free(hasher->digest);
    // The error and the record are released through the environment stored in the record, so the
    // record must go last.
    ZQCIError_Destroy(hasher->environment, &hasher->error);
    ZQCIEnvironment_Free(hasher->environment, hasher);
}

ZQCIPasswordHasher* FipsPasswordHasher_Create(ZQCIEnvironment* environment, ZQCIError* error)
{
    return FipsPasswordHasher_CreateWithID(environment, ZQCI_HASHER_SHA256_FIPS, error);
}

ZQCIPasswordHasher* FipsPasswordHasher_CreateWithID(ZQCIEnvironment* environment, uint8_t id, ZQCIError* error)
{
    cl_error_init(error);
    if (environment == nullptr) {
        cl_error_set(error, nullptr, ZQCI_ERR_NO_MEMORY, 0, nullptr);
        return nullptr;
    }
    // SHA-1's id 4 is refused here, while alternative id 1 passes in a flagged environment because
    // it maps to 2.
    if (cc_hasher_id(environment, id) != ZQCI_HASHER_SHA256_FIPS) {
        cl_error_set(error, environment, ZQCI_ERR_UNSUPPORTED_HASHER, 0, nullptr);
        return nullptr;
    }
    ZQCIPasswordHasher* hasher =
        static_cast<ZQCIPasswordHasher*>(ZQCIEnvironment_Alloc(environment, sizeof(ZQCIPasswordHasher)));
    if (hasher == nullptr) {
        cl_error_set(error, environment, ZQCI_ERR_NO_MEMORY, 0, nullptr);
        return nullptr;
    }
    hasher->environment = environment;
    // The inner creation fills in the caller's error, so on failure only the outer record is left
    // to release.
    hasher->inner = FipsBlockHasher_CreateWithID(environment, ZQCI_HASHER_SHA256_FIPS, error);
    if (hasher->inner == nullptr) {
        ZQCIEnvironment_Free(environment, hasher);
        return nullptr;
    }
    return hasher;
}

uint8_t FipsPasswordHasher_GetAlgorithmID(ZQCIPasswordHasher* hasher)
{
    return hasher == nullptr ? 0 : FipsBlockHasher_GetAlgorithmID(hasher->inner);
}

uint32_t FipsPasswordHasher_GetMaxHashSize(ZQCIPasswordHasher*)
{
    return 32;
}

int32_t FipsPasswordHasher_Hash(ZQCIPasswordHasher* hasher, const uint8_t* data, uint32_t length, uint8_t* out,
                                uint32_t out_capacity)
{
    if (hasher == nullptr) {
        return 1;
    }
    // Every call starts afresh, so a previous call that failed on a short buffer leaves nothing
    // behind in the next digest.
    int32_t result = FipsBlockHasher_BeginHash(hasher->inner);
    if (result == 0) {
        result = FipsBlockHasher_AddData(hasher->inner, data, length);
    }
    if (result == 0) {
        result = FipsBlockHasher_EndHash(hasher->inner, out, out_capacity);
    }
    return result;
}

ZQCIError* FipsPasswordHasher_GetLastError(ZQCIPasswordHasher* hasher)
{
    return hasher == nullptr ? nullptr : FipsBlockHasher_GetLastError(hasher->inner);
}

void FipsPasswordHasher_Destroy(ZQCIPasswordHasher* hasher)
{
    if (hasher == nullptr) {
        return;
    }
    FipsBlockHasher_Destroy(hasher->inner);
    ZQCIEnvironment_Free(hasher->environment, hasher);
}
