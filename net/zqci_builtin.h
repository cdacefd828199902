/*
 * Declares the functions that make up the provider and the getters that place them in the
 * operation tables of zqci.h. A caller first makes an environment, then creates encrypters or
 * hashers from it, runs their operations and destroys them. The environment must outlive its
 * encrypters, because each keeps a pointer to it and gives its memory back through it. Failures
 * during creation go to the ZQCIError the caller passes, and later ones to the record inside the
 * object.
 */
#ifndef NET_ZQCI_BUILTIN_H
#define NET_ZQCI_BUILTIN_H
// The built-in crypto provider: AES-128 and AES-256 block encrypters in CBC
// mode, SHA-256, SHA-1, MD5 and CRC-32 block hashers and a SHA-256 password
// hasher, as plain functions exported by name. Environment destroy and
// error destroy are the support routines of net/zqci_support.h.
#include "net/zqci_support.h"
#include "utils/etc/ut_export.h"

extern "C" {

// Name lists (NULL-terminated, matched ignoring case).
UT_EXPORT extern const char* const AES_128_names[];
// A bare "AES" is in the 128-bit list, so AES-256 has to be asked for with its size, as in
// "AES256" or "aes-256".
UT_EXPORT extern const char* const AES_256_names[];
UT_EXPORT extern const char* const SHA256_names[];
UT_EXPORT extern const char* const SHA1_names[];
UT_EXPORT extern const char* const MD5_names[];
UT_EXPORT extern const char* const CRC32_names[];

// Returns NULL with ZQCI_ERR_NO_MEMORY in error when callbacks or its alloc entry is missing or
// the allocation fails. The options are read only during this call.
UT_EXPORT ZQCIEnvironment* ZQCIEnvironment_Create(const ZQCIHostCallbacks* callbacks,
                                                  void* host_user, ZQCIOption* options,
                                                  const char* application_value,
                                                  ZQCIError* error);
UT_EXPORT uint8_t ZQCI_IsBlockEncrypterAlgorithmSupported(ZQCIEnvironment* environment,
                                                          const char* name);
UT_EXPORT uint8_t ZQCI_IsBlockEncrypterAlgorithmIDSupported(ZQCIEnvironment* environment,
                                                            uint8_t id);
UT_EXPORT uint8_t ZQCI_IsBlockHasherAlgorithmSupported(ZQCIEnvironment* environment,
                                                       const char* name);
// Answers 1 for ids 5, 3 and 1, which are MD5, SHA-1 and SHA-256, and 0 for the FIPS ids 2 and 4.
UT_EXPORT uint8_t ZQCI_IsBlockHasherAlgorithmIDSupported(ZQCIEnvironment* environment,
                                                         uint8_t id);
UT_EXPORT uint8_t ZQCI_IsPasswordHasherAlgorithmSupported(ZQCIEnvironment* environment,
                                                          const char* name);
UT_EXPORT uint8_t ZQCI_IsPasswordHasherAlgorithmIDSupported(ZQCIEnvironment* environment,
                                                            uint8_t id);

// A null name means AES-128, and an unknown one fails with ZQCI_ERR_UNSUPPORTED_ALGORITHM. The key
// may have any length and is folded to the key size, unless the option "format" is "raw": then the
// bytes are taken as they are, up to 16 or 32 of them.
UT_EXPORT ZQCIBlockEncrypter* ZQCIBlockEncrypter_Create(ZQCIEnvironment* environment,
                                                        const char* name, const uint8_t* key,
                                                        uint32_t key_length, ZQCIOption* options,
                                                        ZQCIError* error);
UT_EXPORT ZQCIBlockEncrypter* ZQCIBlockEncrypter_CreateWithID(ZQCIEnvironment* environment,
                                                              uint8_t id, const uint8_t* key,
                                                              uint32_t key_length,
                                                              ZQCIOption* options,
                                                              ZQCIError* error);
UT_EXPORT uint8_t ZQCIBlockEncrypter_GetAlgorithmID(ZQCIBlockEncrypter* encrypter);
// Works in place on buffer. Each call starts afresh from its own iv_word, so data encrypted in two
// calls has to be decrypted in the same two pieces.
UT_EXPORT int32_t ZQCIBlockEncrypter_Encrypt(ZQCIBlockEncrypter* encrypter, uint8_t* buffer,
                                             uint32_t length, uint32_t iv_word);
UT_EXPORT int32_t ZQCIBlockEncrypter_Decrypt(ZQCIBlockEncrypter* encrypter, uint8_t* buffer,
                                             uint32_t length, uint32_t iv_word);
UT_EXPORT int32_t ZQCIBlockEncrypter_EncryptWithIV(ZQCIBlockEncrypter* encrypter,
                                                   uint8_t* buffer, uint32_t length,
                                                   const uint8_t* iv, uint32_t iv_length);
UT_EXPORT int32_t ZQCIBlockEncrypter_DecryptWithIV(ZQCIBlockEncrypter* encrypter,
                                                   uint8_t* buffer, uint32_t length,
                                                   const uint8_t* iv, uint32_t iv_length);
UT_EXPORT uint32_t ZQCIBlockEncrypter_GetBlockSize(ZQCIBlockEncrypter* encrypter);
UT_EXPORT ZQCIError* ZQCIBlockEncrypter_GetLastError(ZQCIBlockEncrypter* encrypter);
UT_EXPORT void ZQCIBlockEncrypter_Destroy(ZQCIBlockEncrypter* encrypter);

UT_EXPORT ZQCIBlockHasher* ZQCIBlockHasher_Create(ZQCIEnvironment* environment, const char* name,
                                                  ZQCIError* error);
UT_EXPORT ZQCIBlockHasher* ZQCIBlockHasher_CreateWithID(ZQCIEnvironment* environment, uint8_t id,
                                                        ZQCIError* error);
UT_EXPORT uint8_t ZQCIBlockHasher_GetAlgorithmID(ZQCIBlockHasher* hasher);
UT_EXPORT uint32_t ZQCIBlockHasher_GetMaxHashSize(ZQCIBlockHasher* hasher);
UT_EXPORT uint32_t ZQCIBlockHasher_GetBlockSize(ZQCIBlockHasher* hasher);
// Begin, add and end fill slots 5 to 7 of ZQCIBlockHasherIface, whose rule is 0 for done and 1 for
// failed, with the reason in the hasher's own record.
UT_EXPORT int32_t ZQCIBlockHasher_BeginHash(ZQCIBlockHasher* hasher);
UT_EXPORT int32_t ZQCIBlockHasher_AddData(ZQCIBlockHasher* hasher, const uint8_t* data,
                                          uint32_t length);
UT_EXPORT int32_t ZQCIBlockHasher_EndHash(ZQCIBlockHasher* hasher, uint8_t* out,
                                          uint32_t out_capacity);
UT_EXPORT ZQCIError* ZQCIBlockHasher_GetLastError(ZQCIBlockHasher* hasher);
UT_EXPORT void ZQCIBlockHasher_Destroy(ZQCIBlockHasher* hasher);

// Takes no algorithm name, unlike the Create of the block hasher; a caller that wants a particular
// algorithm passes its id to the next function.
UT_EXPORT ZQCIPasswordHasher* ZQCIPasswordHasher_Create(ZQCIEnvironment* environment,
                                                        ZQCIError* error);
UT_EXPORT ZQCIPasswordHasher* ZQCIPasswordHasher_CreateWithID(ZQCIEnvironment* environment,
                                                              uint8_t id, ZQCIError* error);
UT_EXPORT uint8_t ZQCIPasswordHasher_GetAlgorithmID(ZQCIPasswordHasher* hasher);
UT_EXPORT uint32_t ZQCIPasswordHasher_GetMaxHashSize(ZQCIPasswordHasher* hasher);
UT_EXPORT int32_t ZQCIPasswordHasher_Hash(ZQCIPasswordHasher* hasher, const uint8_t* data,
                                          uint32_t length, uint8_t* out, uint32_t out_capacity);
UT_EXPORT ZQCIError* ZQCIPasswordHasher_GetLastError(ZQCIPasswordHasher* hasher);
UT_EXPORT void ZQCIPasswordHasher_Destroy(ZQCIPasswordHasher* hasher);

}  // extern "C"

// Tables of the built-in provider, for a host's provider slot 0. Each
// answers 0. The environment table leaves both stream queries NULL.
int zqci_builtin_env_iface(ZQCIEnvIface* table);
// These getters have C++ linkage and no export mark, unlike the functions above, so they are meant
// to be called from C++ code directly and not looked up by plain name. The table must not be null,
// as it is written at once.
int zqci_builtin_error_iface(ZQCIErrorIface* table);
int zqci_builtin_password_hasher_iface(ZQCIPasswordHasherIface* table);
int zqci_builtin_block_hasher_iface(ZQCIBlockHasherIface* table);
int zqci_builtin_block_encrypter_iface(ZQCIBlockEncrypterIface* table);

#endif
