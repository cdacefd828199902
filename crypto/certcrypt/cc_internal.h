#ifndef CC_INTERNAL_H
#define CC_INTERNAL_H
// Inner records and routines of the FIPS provider.
#include <openssl/evp.h>

#include <cstdint>

#include "net/zqci.h"

struct ZQCIBlockEncrypter {
    ZQCIEnvironment* environment;
    uint8_t algorithm_id;        // 3 or 5
    uint8_t* key_copy;           // host memory, cleansed before it is freed
    uint32_t key_length;
    uint8_t* derived_key;        // 32 bytes of host memory; the first 16 or 32 are the AES key
    ZQCIError error;
    EVP_CIPHER* cipher;
    EVP_CIPHER_CTX* context;
};

struct ZQCIBlockHasher {
    ZQCIEnvironment* environment;
    uint8_t algorithm_id;  // 4 or 2
    ZQCIError error;
    EVP_MD_CTX* context;
    EVP_MD* digest;
    uint8_t begun;
};

struct ZQCIPasswordHasher {
    ZQCIEnvironment* environment;
    ZQCIBlockHasher* inner;  // SHA-256
};

// Algorithm ids from names and alternative ids; 0 when not supported. The
// names without "_FIPS" and the alternative ids count only with the FIPS
// flag, and alternative ids become the FIPS ids.
uint8_t cc_encrypter_id_of_name(const ZQCIEnvironment* environment, const char* name);
uint8_t cc_encrypter_id(const ZQCIEnvironment* environment, uint8_t id);
uint8_t cc_hasher_id_of_name(const ZQCIEnvironment* environment, const char* name);
uint8_t cc_hasher_id(const ZQCIEnvironment* environment, uint8_t id);

// Takes OpenSSL's first queued error, empties the queue, prints one line
// through the host (when it prints) and records code 16 with that error as
// native code.
void FipsLogCryptoError(ZQCIError* error, ZQCIEnvironment* environment, const char* step);

// Turns OpenSSL's FIPS mode on for the whole process, or finds it on: 0.
// 1 when it cannot, with everything this call did undone.
int cc_fips_switch_on();

// Operations of the tables.
ZQCIEnvironment* FipsEnvironment_Create(const ZQCIHostCallbacks* callbacks, void* host_user,
                                        ZQCIOption* options, const char* application_value,
                                        ZQCIError* error);
uint8_t Fips_IsStreamTypeSupported(ZQCIEnvironment* environment, const char* name);
uint8_t Fips_IsStreamTypeIDSupported(ZQCIEnvironment* environment, uint8_t id);
uint8_t Fips_IsBlockEncrypterAlgorithmSupported(ZQCIEnvironment* environment, const char* name);
uint8_t Fips_IsBlockEncrypterAlgorithmIDSupported(ZQCIEnvironment* environment, uint8_t id);
uint8_t Fips_IsBlockHasherAlgorithmSupported(ZQCIEnvironment* environment, const char* name);
uint8_t Fips_IsBlockHasherAlgorithmIDSupported(ZQCIEnvironment* environment, uint8_t id);

ZQCIBlockEncrypter* FipsBlockEncrypter_Create(ZQCIEnvironment* environment, const char* name,
                                              const uint8_t* key, uint32_t key_length,
                                              ZQCIOption* options, ZQCIError* error);
ZQCIBlockEncrypter* FipsBlockEncrypter_CreateWithID(ZQCIEnvironment* environment, uint8_t id,
                                                    const uint8_t* key, uint32_t key_length,
                                                    ZQCIOption* options, ZQCIError* error);
uint8_t FipsBlockEncrypter_GetAlgorithmID(ZQCIBlockEncrypter* encrypter);
int32_t FipsBlockEncrypter_Encrypt(ZQCIBlockEncrypter* encrypter, uint8_t* buffer, uint32_t length,
                                   uint32_t iv_word);
int32_t FipsBlockEncrypter_Decrypt(ZQCIBlockEncrypter* encrypter, uint8_t* buffer, uint32_t length,
                                   uint32_t iv_word);
int32_t FipsBlockEncrypter_EncryptWithIV(ZQCIBlockEncrypter* encrypter, uint8_t* buffer,
                                         uint32_t length, const uint8_t* iv, uint32_t iv_length);
int32_t FipsBlockEncrypter_DecryptWithIV(ZQCIBlockEncrypter* encrypter, uint8_t* buffer,
                                         uint32_t length, const uint8_t* iv, uint32_t iv_length);
uint32_t FipsBlockEncrypter_GetBlockSize(ZQCIBlockEncrypter* encrypter);
ZQCIError* FipsBlockEncrypter_GetLastError(ZQCIBlockEncrypter* encrypter);
void FipsBlockEncrypter_Destroy(ZQCIBlockEncrypter* encrypter);

ZQCIBlockHasher* FipsBlockHasher_Create(ZQCIEnvironment* environment, const char* name,
                                        ZQCIError* error);
ZQCIBlockHasher* FipsBlockHasher_CreateWithID(ZQCIEnvironment* environment, uint8_t id,
                                              ZQCIError* error);
uint8_t FipsBlockHasher_GetAlgorithmID(ZQCIBlockHasher* hasher);
uint32_t FipsBlockHasher_GetMaxHashSize(ZQCIBlockHasher* hasher);
uint32_t FipsBlockHasher_GetBlockSize(ZQCIBlockHasher* hasher);
int32_t FipsBlockHasher_BeginHash(ZQCIBlockHasher* hasher);
int32_t FipsBlockHasher_AddData(ZQCIBlockHasher* hasher, const uint8_t* data, uint32_t length);
int32_t FipsBlockHasher_EndHash(ZQCIBlockHasher* hasher, uint8_t* out, uint32_t out_capacity);
ZQCIError* FipsBlockHasher_GetLastError(ZQCIBlockHasher* hasher);
void FipsBlockHasher_Destroy(ZQCIBlockHasher* hasher);

ZQCIPasswordHasher* FipsPasswordHasher_Create(ZQCIEnvironment* environment, ZQCIError* error);
ZQCIPasswordHasher* FipsPasswordHasher_CreateWithID(ZQCIEnvironment* environment, uint8_t id,
                                                    ZQCIError* error);
uint8_t FipsPasswordHasher_GetAlgorithmID(ZQCIPasswordHasher* hasher);
uint32_t FipsPasswordHasher_GetMaxHashSize(ZQCIPasswordHasher* hasher);
int32_t FipsPasswordHasher_Hash(ZQCIPasswordHasher* hasher, const uint8_t* data, uint32_t length,
                                uint8_t* out, uint32_t out_capacity);
ZQCIError* FipsPasswordHasher_GetLastError(ZQCIPasswordHasher* hasher);
void FipsPasswordHasher_Destroy(ZQCIPasswordHasher* hasher);

#endif
