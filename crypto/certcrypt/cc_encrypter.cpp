// The AES block encrypter: CBC without padding under a key folded from the
// caller's key text.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "crypto/certcrypt/cc_internal.h"
#include "crypto/cipherlink/cl_internal.h"
#include "net/zqci_support.h"

namespace {

// The AES block size, which is also the IV length that CBC needs.
const uint32_t kBlock = 16;
// Room for the longer key. An AES-128 encrypter folds into the first 16 bytes only, and the rest
// stay zero.
const uint32_t kDerivedSize = 32;

// The failure names of one direction.
struct direction {
    // Passed to EVP_CipherInit_ex, where 1 encrypts and 0 decrypts. The names beside it serve only
    // for logging.
    int encrypt;
    const char* init;
    const char* update;
    const char* final;
};
// These final names lack the _ex that fold_key passes for its own runs, so the logged name tells a
// failed data run from a failed key fold.
const direction encrypting = {1, "EVP_EncryptInit_ex", "EVP_EncryptUpdate", "EVP_EncryptFinal"};
const direction decrypting = {0, "EVP_DecryptInit_ex", "EVP_DecryptUpdate", "EVP_DecryptFinal"};

// Only the AES-256 id gives 32 bytes and any other gives 16, so algorithm_id must already be the
// id returned by cc_encrypter_id.
uint32_t key_size(const ZQCIBlockEncrypter* encrypter)
{
    return encrypter->algorithm_id == ZQCI_ENCRYPTER_AES_256_FIPS ? 32 : 16;
}

// OPENSSL_cleanse is used because a compiler may drop a plain memset just before a free. The size
// must be the one the block was allocated with.
void free_cleansed(ZQCIEnvironment* environment, uint8_t* block, size_t size)
{
    if (block != nullptr) {
        OPENSSL_cleanse(block, size);
        ZQCIEnvironment_Free(environment, block);
    }
}

// Also takes a half-built encrypter: creation zeroes the struct first, and the OpenSSL free calls
// accept null. The error is destroyed here too, so anything wanted from it must be copied out
// before.
void release(ZQCIBlockEncrypter* encrypter)
{
    ZQCIEnvironment* environment = encrypter->environment;
    EVP_CIPHER_CTX_free(encrypter->context);
    EVP_CIPHER_free(encrypter->cipher);
    // If the second allocation failed during creation, key_length is still 0 and nothing is wiped,
    // which is enough because no key byte has been copied yet.
    free_cleansed(environment, encrypter->key_copy, encrypter->key_length);
    free_cleansed(environment, encrypter->derived_key, kDerivedSize);
    ZQCIError_Destroy(environment, &encrypter->error);
    ZQCIEnvironment_Free(environment, encrypter);
}

// One init, update, final over length bytes in place; 0, or 1 with the
// failing step logged.
int run_steps(ZQCIBlockEncrypter* encrypter, const direction& d, const uint8_t* key, const uint8_t* iv,
              uint8_t* data, uint32_t length, const char* final_name)
{
    EVP_CIPHER_CTX* context = encrypter->context;
    int out = 0;
    // The context is reused, so each run sets cipher, key, IV and direction anew and no chaining
    // carries over between calls. Padding must be off before data goes in: with it on, 16 bytes
    // would encrypt to 32 and the final step would write past the buffer.
    if (EVP_CipherInit_ex(context, encrypter->cipher, nullptr, key, iv, d.encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
        FipsLogCryptoError(&encrypter->error, encrypter->environment, d.init);
        return 1;
    }
    // A zero length skips the update, which lets a null buffer through. Input and output may be
    // the same pointer, as OpenSSL allows exact overlap.
    if (length != 0 && EVP_CipherUpdate(context, data, &out, data, static_cast<int>(length)) != 1) {
        FipsLogCryptoError(&encrypter->error, encrypter->environment, d.update);
        return 1;
    }
    int tail = 0;
    // Without padding this step writes no bytes but fails on a leftover partial block. With 15
    // bytes the update writes nothing and the error comes from here.
    if (EVP_CipherFinal_ex(context, data + out, &tail) != 1) {
        FipsLogCryptoError(&encrypter->error, encrypter->environment, final_name);
        return 1;
    }
    return 0;
}

// K starts as zero bytes; each chunk of up to n key bytes is XORed into
// it, then each 16-byte block of K is encrypted under the chunk, zero-filled
// to n bytes, as one CBC block with a zero IV.
int fold_key(ZQCIBlockEncrypter* encrypter, const uint8_t* key, uint32_t length)
{
    // A 40-byte key with n = 32 folds as chunks of 32 and 8: the second changes the first 8 bytes
    // of K, then both blocks of K are encrypted under those 8 bytes and 24 zeros. With n = 16 the
    // chunks are 16, 16 and 8.
    const uint32_t n = key_size(encrypter);
    const uint8_t zero_iv[kBlock] = {};
    uint8_t chunk_key[32];
    int failed = 0;
    for (uint32_t done = 0; done < length && !failed; ) {
        // Comparing the remainder with n, rather than done + n with length, cannot wrap around.
        // The loop ends with done exactly at length.
        uint32_t chunk = length - done < n ? length - done : n;
        // Clears the bytes of the previous chunk, which a shorter last chunk would otherwise leave
        // in its key.
        memset(chunk_key, 0, sizeof chunk_key);
        memcpy(chunk_key, key + done, chunk);
        for (uint32_t i = 0; i < chunk; ++i) {
            encrypter->derived_key[i] ^= chunk_key[i];
        }
        // Each block is a separate run with the zero IV, so the halves of a 32-byte K are not
        // chained. One run over 32 bytes would give another second half and so another key.
        for (uint32_t block = 0; block < n && !failed; block += kBlock) {
            failed = run_steps(encrypter, encrypting, chunk_key, zero_iv, encrypter->derived_key + block, kBlock,
                               "EVP_EncryptFinal_ex");
        }
        done += chunk;
    }
    // Reached on failure as well, since the loops stop through the flag instead of returning; the
    // chunk holds raw key bytes.
    OPENSSL_cleanse(chunk_key, sizeof chunk_key);
    return failed;
}

// Encrypts or decrypts in place under K and the IV. A length that is not a
// whole number of blocks runs the same steps on a copy, so that OpenSSL
// itself reports the failure while the caller's buffer stays untouched.
int32_t cipher_run(ZQCIBlockEncrypter* encrypter, const direction& d, uint8_t* buffer, uint32_t length,
                   const uint8_t* iv)
{
    if (encrypter == nullptr) {
        return 1;
    }
    if (buffer == nullptr && length != 0) {
        ZQCIError_SetCode(&encrypter->error, encrypter->environment, ZQCI_ERR_CRYPTO_LIBRARY, nullptr);
        return 1;
    }
    // Clears the error of an earlier call, so after a success the last error reads ZQCI_OK.
    ZQCIError_SetCode(&encrypter->error, encrypter->environment, ZQCI_OK, nullptr);
    if (length % kBlock == 0) {
        return run_steps(encrypter, d, encrypter->derived_key, iv, buffer, length, d.final);
    }
    // In place, 20 bytes would have their first 16 overwritten before the final step fails. The
    // copy takes that damage and is wiped, as it may hold decrypted data.
    uint8_t* copy = static_cast<uint8_t*>(ZQCIEnvironment_Alloc(encrypter->environment, length));
    if (copy == nullptr) {
        ZQCIError_SetCode(&encrypter->error, encrypter->environment, ZQCI_ERR_NO_MEMORY, nullptr);
        return 1;
    }
    memcpy(copy, buffer, length);
    int32_t result = run_steps(encrypter, d, encrypter->derived_key, iv, copy, length, d.final);
    free_cleansed(encrypter->environment, copy, length);
    return result;
}

// Builds the IV from the word repeated four times in the machine's byte order. On a little-endian
// machine the word 1 gives 01 00 00 00 four times, so both ends must share a byte order.
int32_t run_with_word(ZQCIBlockEncrypter* encrypter, const direction& d, uint8_t* buffer, uint32_t length,
                      uint32_t iv_word)
{
    uint8_t iv[kBlock];
    for (uint32_t i = 0; i < kBlock; i += sizeof iv_word) {
        memcpy(iv + i, &iv_word, sizeof iv_word);
    }
    return cipher_run(encrypter, d, buffer, length, iv);
}

int32_t run_with_iv(ZQCIBlockEncrypter* encrypter, const direction& d, uint8_t* buffer, uint32_t length,
                    const uint8_t* iv, uint32_t iv_length)
{
    // A longer IV is accepted and only its first 16 bytes are used. A null encrypter has nowhere
    // to record an error, so it falls through to cipher_run, which returns 1.
    if (encrypter != nullptr && (iv == nullptr || iv_length < kBlock)) {
        ZQCIError_SetCode(&encrypter->error, encrypter->environment, ZQCI_ERR_CRYPTO_LIBRARY, nullptr);
        return 1;
    }
    return cipher_run(encrypter, d, buffer, length, iv);
}

}  // namespace

ZQCIBlockEncrypter* FipsBlockEncrypter_Create(ZQCIEnvironment* environment, const char* name,
                                              const uint8_t* key, uint32_t key_length, ZQCIOption* options,
                                              ZQCIError* error)
{
    // No name means AES-128; a name that is not known gives id 0 and is refused.
    uint8_t id = name == nullptr ? uint8_t(ZQCI_ENCRYPTER_AES_128_FIPS) : cc_encrypter_id_of_name(environment, name);
    if (id == 0) {
        cl_error_init(error);
        cl_error_set(error, environment, ZQCI_ERR_UNSUPPORTED_ALGORITHM, 0, nullptr);
        return nullptr;
    }
    return FipsBlockEncrypter_CreateWithID(environment, id, key, key_length, options, error);
}

ZQCIBlockEncrypter* FipsBlockEncrypter_CreateWithID(ZQCIEnvironment* environment, uint8_t id,
                                                    const uint8_t* key, uint32_t key_length, ZQCIOption*,
                                                    ZQCIError* error)
{
    // Comes before any check, so that the caller may pass an uninitialised error.
    cl_error_init(error);
    if (environment == nullptr) {
        cl_error_set(error, nullptr, ZQCI_ERR_NO_MEMORY, 0, nullptr);
        return nullptr;
    }
    id = cc_encrypter_id(environment, id);
    if (id == 0) {
        cl_error_set(error, environment, ZQCI_ERR_UNSUPPORTED_ALGORITHM, 0, nullptr);
        return nullptr;
    }
    if (key == nullptr) {
        cl_error_set(error, environment, ZQCI_ERR_NO_KEY, 0, nullptr);
        return nullptr;
    }
    ZQCIBlockEncrypter* encrypter =
        static_cast<ZQCIBlockEncrypter*>(ZQCIEnvironment_Alloc(environment, sizeof(ZQCIBlockEncrypter)));
    if (encrypter == nullptr) {
        cl_error_set(error, environment, ZQCI_ERR_NO_MEMORY, 0, nullptr);
        return nullptr;
    }
    memset(encrypter, 0, sizeof *encrypter);
    encrypter->environment = environment;
    encrypter->algorithm_id = id;
    ZQCIError_Init(&encrypter->error);
    // Asking for at least 1 byte keeps a null result meaning out of memory, whatever the allocator
    // does with a size of 0.
    encrypter->key_copy = static_cast<uint8_t*>(ZQCIEnvironment_Alloc(environment, key_length != 0 ? key_length : 1));
    encrypter->derived_key = static_cast<uint8_t*>(ZQCIEnvironment_Alloc(environment, kDerivedSize));
    if (encrypter->key_copy == nullptr || encrypter->derived_key == nullptr) {
        release(encrypter);
        cl_error_set(error, environment, ZQCI_ERR_NO_MEMORY, 0, nullptr);
        return nullptr;
    }
    encrypter->key_length = key_length != 0 ? key_length : 1;
    memset(encrypter->key_copy, 0, encrypter->key_length);
    memcpy(encrypter->key_copy, key, key_length);
    memset(encrypter->derived_key, 0, kDerivedSize);
    // The fetch follows the process's default properties, so it must come after the switch to FIPS
    // to get that provider's cipher.
    encrypter->cipher = EVP_CIPHER_fetch(nullptr, id == ZQCI_ENCRYPTER_AES_256_FIPS ? "AES-256-CBC" : "AES-128-CBC",
                                         nullptr);
    encrypter->context = EVP_CIPHER_CTX_new();
    // Tries the cipher and context without a key before folding starts. The checks short-circuit,
    // so the init never sees a null cipher or context.
    int failed = encrypter->cipher == nullptr || encrypter->context == nullptr ||
                 EVP_EncryptInit_ex(encrypter->context, encrypter->cipher, nullptr, nullptr, nullptr) != 1 ||
                 EVP_CIPHER_CTX_set_padding(encrypter->context, 0) != 1;
    if (failed) {
        FipsLogCryptoError(&encrypter->error, environment, "EVP_EncryptInit_ex");
    } else {
        failed = fold_key(encrypter, key, key_length);
    }
    if (failed) {
        if (error != nullptr) {
            // Must precede release, which destroys the encrypter's error.
            ZQCIError_Copy(environment, error, &encrypter->error);
        }
        release(encrypter);
        return nullptr;
    }
    return encrypter;
}

uint8_t FipsBlockEncrypter_GetAlgorithmID(ZQCIBlockEncrypter* encrypter)
{
    return encrypter == nullptr ? 0 : encrypter->algorithm_id;
}

int32_t FipsBlockEncrypter_Encrypt(ZQCIBlockEncrypter* encrypter, uint8_t* buffer, uint32_t length,
                                   uint32_t iv_word)
{
    return run_with_word(encrypter, encrypting, buffer, length, iv_word);
}

int32_t FipsBlockEncrypter_Decrypt(ZQCIBlockEncrypter* encrypter, uint8_t* buffer, uint32_t length,
                                   uint32_t iv_word)
{
    return run_with_word(encrypter, decrypting, buffer, length, iv_word);
}

int32_t FipsBlockEncrypter_EncryptWithIV(ZQCIBlockEncrypter* encrypter, uint8_t* buffer, uint32_t length,
                                         const uint8_t* iv, uint32_t iv_length)
{
    return run_with_iv(encrypter, encrypting, buffer, length, iv, iv_length);
}

int32_t FipsBlockEncrypter_DecryptWithIV(ZQCIBlockEncrypter* encrypter, uint8_t* buffer, uint32_t length,
                                         const uint8_t* iv, uint32_t iv_length)
{
    return run_with_iv(encrypter, decrypting, buffer, length, iv, iv_length);
}

uint32_t FipsBlockEncrypter_GetBlockSize(ZQCIBlockEncrypter*)
{
    return kBlock;
}

// The pointer leads into the encrypter: it is valid until Destroy, and the next run overwrites
// what it shows.
ZQCIError* FipsBlockEncrypter_GetLastError(ZQCIBlockEncrypter* encrypter)
{
    return encrypter == nullptr ? nullptr : &encrypter->error;
}

void FipsBlockEncrypter_Destroy(ZQCIBlockEncrypter* encrypter)
{
    if (encrypter != nullptr) {
        release(encrypter);
    }
}
