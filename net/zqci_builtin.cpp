// Built-in provider: environment, algorithm queries, name lists and tables.
#include <strings.h>

#include "net/zqci_builtin.h"

extern "C" {

// Each list has to end in nullptr, since no length travels with it. ZQCIBlockEncrypter_Create
// reads the same AES lists as the query below, so a spelling added here is both announced and
// accepted. A const array is private to its file in C++ unless declared extern first, so including
// zqci_builtin.h is what lets other files see these.
const char* const AES_128_names[] = {"AES", "AES128", "AES-128", "AES_128", nullptr};
const char* const AES_256_names[] = {"AES256", "AES-256", "AES_256", nullptr};
const char* const SHA256_names[] = {"SHA256", "SHA-256", "SHA_256", nullptr};
const char* const SHA1_names[] = {"SHA1", "SHA-1", "SHA_1", nullptr};
const char* const MD5_names[] = {"MD5", nullptr};
const char* const CRC32_names[] = {"CRC32", "CRC", nullptr};

ZQCIEnvironment* ZQCIEnvironment_Create(const ZQCIHostCallbacks* callbacks, void* host_user,
                                        ZQCIOption* options, const char* application_value,
                                        ZQCIError* error) {
    // Cleared first so that the caller's record holds no stale code when creation succeeds.
    ZQCIError_Init(error);
    ZQCIEnvironment* environment = nullptr;
    // No environment exists yet, so the memory comes straight from the host's callback. A missing
    // callback record, a missing alloc entry and a failed allocation all end in the one branch
    // below.
    if (callbacks != nullptr && callbacks->alloc != nullptr) {
        environment = static_cast<ZQCIEnvironment*>(callbacks->alloc(host_user, sizeof *environment));
    }
    if (environment == nullptr) {
        ZQCIError_SetCode(error, nullptr, ZQCI_ERR_NO_MEMORY, nullptr);
        return nullptr;
    }
    // The host's record is kept by pointer, not copied, so it has to stay valid as long as the
    // environment is in use. The assignments from here on set every field, so the block needs no
    // zeroing.
    environment->host_callbacks = callbacks;
    environment->host_user = host_user;
    environment->application_value = application_value;
    const char* fips = ZQCIOption_Find(options, "FIPS");
    // Only the word YES, in any letter case, sets the flag: "yes" gives 1, while "TRUE", "1" or an
    // absent option gives 0.
    environment->fips = (fips != nullptr && strcasecmp(fips, "YES") == 0) ? 1 : 0;
    return environment;
}

uint8_t ZQCI_IsBlockEncrypterAlgorithmSupported(ZQCIEnvironment*, const char* name) {
    return ZQCI_IsNameInList(name, AES_128_names) || ZQCI_IsNameInList(name, AES_256_names);
}

uint8_t ZQCI_IsBlockEncrypterAlgorithmIDSupported(ZQCIEnvironment*, uint8_t id) {
    // The FIPS variants, ids 3 and 5, get 0 here, and ZQCIBlockEncrypter_CreateWithID refuses them
    // too; the two tests have to change together.
    return id == ZQCI_ENCRYPTER_AES_128 || id == ZQCI_ENCRYPTER_AES_256;
}

uint8_t ZQCI_IsBlockHasherAlgorithmSupported(ZQCIEnvironment*, const char* name) {
    return ZQCI_IsNameInList(name, MD5_names) || ZQCI_IsNameInList(name, CRC32_names) ||
           ZQCI_IsNameInList(name, SHA1_names) || ZQCI_IsNameInList(name, SHA256_names);
}

// CRC-32 is made on request but not announced by id.
uint8_t ZQCI_IsBlockHasherAlgorithmIDSupported(ZQCIEnvironment*, uint8_t id) {
    return id == ZQCI_HASHER_MD5 || id == ZQCI_HASHER_SHA1 || id == ZQCI_HASHER_SHA256;
}

uint8_t ZQCI_IsPasswordHasherAlgorithmSupported(ZQCIEnvironment* environment, const char* name) {
    // Hands the question on, so a name added to the block hasher query is announced here as well.
    return ZQCI_IsBlockHasherAlgorithmSupported(environment, name);
}

uint8_t ZQCI_IsPasswordHasherAlgorithmIDSupported(ZQCIEnvironment* environment, uint8_t id) {
    return ZQCI_IsBlockHasherAlgorithmIDSupported(environment, id);
}

}  // extern "C"

// The initialiser is positional and must follow the field order of ZQCIEnvIface. The name queries
// share one type and the id queries another, so two swapped entries of a kind would still compile.
// A host has to test slots 2 and 3 for null before calling them.
int zqci_builtin_env_iface(ZQCIEnvIface* table) {
    *table = ZQCIEnvIface{ZQCIEnvironment_Create,
                          ZQCIEnvironment_Destroy,
                          nullptr,
                          nullptr,
                          ZQCI_IsBlockEncrypterAlgorithmSupported,
                          ZQCI_IsBlockEncrypterAlgorithmIDSupported,
                          ZQCI_IsBlockHasherAlgorithmSupported,
                          ZQCI_IsBlockHasherAlgorithmIDSupported,
                          ZQCI_IsPasswordHasherAlgorithmSupported,
                          ZQCI_IsPasswordHasherAlgorithmIDSupported};
    return 0;
}

int zqci_builtin_error_iface(ZQCIErrorIface* table) {
    table->destroy = ZQCIError_Destroy;
    return 0;
}

int zqci_builtin_password_hasher_iface(ZQCIPasswordHasherIface* table) {
    *table = ZQCIPasswordHasherIface{ZQCIPasswordHasher_Create,
                                     ZQCIPasswordHasher_CreateWithID,
                                     ZQCIPasswordHasher_GetAlgorithmID,
                                     ZQCIPasswordHasher_GetMaxHashSize,
                                     ZQCIPasswordHasher_Hash,
                                     ZQCIPasswordHasher_GetLastError,
                                     ZQCIPasswordHasher_Destroy};
    return 0;
}

int zqci_builtin_block_hasher_iface(ZQCIBlockHasherIface* table) {
    *table = ZQCIBlockHasherIface{ZQCIBlockHasher_Create,        ZQCIBlockHasher_CreateWithID,
                                  ZQCIBlockHasher_GetAlgorithmID, ZQCIBlockHasher_GetMaxHashSize,
                                  ZQCIBlockHasher_GetBlockSize,   ZQCIBlockHasher_BeginHash,
                                  ZQCIBlockHasher_AddData,        ZQCIBlockHasher_EndHash,
                                  ZQCIBlockHasher_GetLastError,   ZQCIBlockHasher_Destroy};
    return 0;
}

// Encrypt and Decrypt have the same signature, as do the two WithIV forms, so the compiler would
// not notice a swap; keep to slots 0 to 9 of ZQCIBlockEncrypterIface.
int zqci_builtin_block_encrypter_iface(ZQCIBlockEncrypterIface* table) {
    *table = ZQCIBlockEncrypterIface{ZQCIBlockEncrypter_Create,
                                     ZQCIBlockEncrypter_CreateWithID,
                                     ZQCIBlockEncrypter_GetAlgorithmID,
                                     ZQCIBlockEncrypter_Encrypt,
                                     ZQCIBlockEncrypter_Decrypt,
                                     ZQCIBlockEncrypter_EncryptWithIV,
                                     ZQCIBlockEncrypter_DecryptWithIV,
                                     ZQCIBlockEncrypter_GetBlockSize,
                                     ZQCIBlockEncrypter_GetLastError,
                                     ZQCIBlockEncrypter_Destroy};
    return 0;
}
