// Built-in AES-128 and AES-256 block encrypters in CBC mode.
#include <strings.h>

#include <cstring>

#include "net/ut_aes.h"
#include "net/zqci_builtin.h"

// One block from the host's allocator that holds the AES key schedule made at creation. The
// environment is needed up to the last step of destruction, to free the error texts and then the
// block itself.
struct ZQCIBlockEncrypter {
    ZQCIEnvironment* environment;
    int32_t id;
    a_aes_context aes;
    ZQCIError error;
};

namespace {

const uint32_t max_key_size = 32;

// Relies on CreateWithID having let only the two AES ids through; any id but AES-256 yields 16.
uint32_t key_size_of(int32_t id) { return id == ZQCI_ENCRYPTER_AES_256 ? 32 : 16; }

// A compiler may drop a plain memset on memory that is not read again; explicit_bzero is kept.
void wipe(void* block, size_t size) { explicit_bzero(block, size); }

// Frees an encrypter whose key material has been zeroed.
void release(ZQCIBlockEncrypter* encrypter) {
    // Saved first because the wipe clears the field it is read from. The error's parameter texts
    // also have to be freed before the wipe, or the pointer to them would be lost.
    ZQCIEnvironment* environment = encrypter->environment;
    ZQCIError_Destroy(environment, &encrypter->error);
    wipe(encrypter, sizeof *encrypter);
    ZQCIEnvironment_Free(environment, encrypter);
}

// An absent option or any value other than "raw" selects the folded key.
bool wants_raw_key(ZQCIOption* options) {
    const char* format = ZQCIOption_Find(options, "format");
    return format != nullptr && strcasecmp(format, "raw") == 0;
}

// Folds a key text of any length into the size-byte key: each chunk,
// zero-padded, is XORed into the key, and every block of the key is then
// encrypted alone under the chunk as key. false when a schedule failed.
bool fold_key(uint8_t* key, uint32_t size, const uint8_t* text, uint32_t length) {
    bool ok = true;
    // With size 16, a text of 40 bytes makes three rounds, at offsets 0, 16 and 32, the last with
    // 8 text bytes and 8 zeros. A text shorter than one chunk still gets a full round.
    for (uint32_t at = 0; ok && at < length; at += size) {
        uint8_t chunk[max_key_size] = {};
        memcpy(chunk, text + at, length - at < size ? length - at : size);
        for (uint32_t i = 0; i < size; ++i) {
            key[i] ^= chunk[i];
        }
        a_aes_context schedule;
        ok = ut_aes_set_key(&schedule, chunk, static_cast<int>(size * 8)) == 1;
        for (uint32_t block = 0; ok && block < size; block += 16) {
            ut_aes_encrypt_block(&schedule, key + block, key + block);
        }
        // Reached after a failed schedule too, so the key bytes are cleared on that path as well.
        wipe(&schedule, sizeof schedule);
        wipe(chunk, sizeof chunk);
    }
    return ok;
}

// The working key K from the caller's key: ZQCI_OK, or the code of failure.
int32_t derive_key(ZQCIBlockEncrypter* encrypter, uint8_t* key, const uint8_t* text,
                   uint32_t length, ZQCIOption* options, ZQCIError* error) {
    const uint32_t size = key_size_of(encrypter->id);
    if (wants_raw_key(options)) {
        // A raw key may be short but not long. For AES-128, 20 bytes are refused with "16" as the
        // error text, while 10 bytes fill the front of key and leave its last 6 as the zeros the
        // caller put there.
        if (length > size) {
            ZQCIError_SetCode(error, encrypter->environment, ZQCI_ERR_RAW_KEY_TOO_LONG,
                              size == 32 ? "32" : "16");
            return ZQCI_ERR_RAW_KEY_TOO_LONG;
        }
        memcpy(key, text, length);
    } else if (!fold_key(key, size, text, length)) {
        ZQCIError_SetCode(error, encrypter->environment, ZQCI_ERR_KEY_SCHEDULE, nullptr);
        return ZQCI_ERR_KEY_SCHEDULE;
    }
    // The size is given in bits, 128 or 256. The schedule is expanded into the encrypter, so the
    // key bytes are not needed after this call.
    if (ut_aes_set_key(&encrypter->aes, key, static_cast<int>(size * 8)) != 1) {
        ZQCIError_SetCode(error, encrypter->environment, ZQCI_ERR_KEY_SCHEDULE, nullptr);
        return ZQCI_ERR_KEY_SCHEDULE;
    }
    return ZQCI_OK;
}

typedef int (*cbc_routine)(const a_aes_context*, const uint8_t*, uint8_t*, uint32_t);

// The routine passed in decides the direction; its 1 for success becomes the interface's 0. The
// schedule and the IV are const, so no chaining state carries over to the next call. Success
// leaves an earlier error in the record.
int32_t run_cbc(ZQCIBlockEncrypter* encrypter, cbc_routine routine, uint8_t* buffer,
                uint32_t length, const uint8_t* iv) {
    if (routine(&encrypter->aes, iv, buffer, length) != 1) {
        ZQCIError_SetCode(&encrypter->error, encrypter->environment, ZQCI_ERR_NO_OPERATION, nullptr);
        return 1;
    }
    return 0;
}

// The IV of the word forms: the word's bytes in machine order, four times.
void iv_from_word(uint8_t iv[16], uint32_t word) {
    // On a little-endian machine the word 0x01020304 gives the bytes 04 03 02 01 four times over,
    // so both ends need the same byte order to get the same IV.
    for (int i = 0; i < 4; ++i) {
        memcpy(iv + 4 * i, &word, sizeof word);
    }
}

}  // namespace

extern "C" {

ZQCIBlockEncrypter* ZQCIBlockEncrypter_Create(ZQCIEnvironment* environment, const char* name,
                                              const uint8_t* key, uint32_t key_length,
                                              ZQCIOption* options, ZQCIError* error) {
    // Needed here as well as in CreateWithID, because an unknown name returns without reaching it.
    ZQCIError_Init(error);
    uint8_t id;
    if (name == nullptr || ZQCI_IsNameInList(name, AES_128_names)) {
        id = ZQCI_ENCRYPTER_AES_128;
    } else if (ZQCI_IsNameInList(name, AES_256_names)) {
        id = ZQCI_ENCRYPTER_AES_256;
    } else {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_UNSUPPORTED_ALGORITHM, nullptr);
        return nullptr;
    }
    return ZQCIBlockEncrypter_CreateWithID(environment, id, key, key_length, options, error);
}

ZQCIBlockEncrypter* ZQCIBlockEncrypter_CreateWithID(ZQCIEnvironment* environment, uint8_t id,
                                                    const uint8_t* key, uint32_t key_length,
                                                    ZQCIOption* options, ZQCIError* error) {
    ZQCIError_Init(error);
    if (id != ZQCI_ENCRYPTER_AES_128 && id != ZQCI_ENCRYPTER_AES_256) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_UNSUPPORTED_ALGORITHM, nullptr);
        return nullptr;
    }
    if (key == nullptr) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_NO_KEY, nullptr);
        return nullptr;
    }
    ZQCIBlockEncrypter* encrypter =
        static_cast<ZQCIBlockEncrypter*>(ZQCIEnvironment_Alloc(environment, sizeof(ZQCIBlockEncrypter)));
    if (encrypter == nullptr) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_NO_MEMORY, nullptr);
        return nullptr;
    }
    // Zeroing the block and setting environment before derive_key runs is what lets release take
    // an encrypter whose key was refused.
    memset(encrypter, 0, sizeof *encrypter);
    ZQCIError_Init(&encrypter->error);
    encrypter->environment = environment;
    encrypter->id = id;
    // Has to start as zeros: a short raw key depends on them for its tail, and folding XORs into
    // them.
    uint8_t working_key[max_key_size] = {};
    int32_t code = derive_key(encrypter, working_key, key, key_length, options, error);
    // Comes before the test of code so that success and failure both clear the key.
    wipe(working_key, sizeof working_key);
    if (code != ZQCI_OK) {
        release(encrypter);
        return nullptr;
    }
    return encrypter;
}

uint8_t ZQCIBlockEncrypter_GetAlgorithmID(ZQCIBlockEncrypter* encrypter) {
    return static_cast<uint8_t>(encrypter->id);
}

int32_t ZQCIBlockEncrypter_Encrypt(ZQCIBlockEncrypter* encrypter, uint8_t* buffer,
                                   uint32_t length, uint32_t iv_word) {
    uint8_t iv[16];
    iv_from_word(iv, iv_word);
    return run_cbc(encrypter, ut_aes_cbc_encrypt, buffer, length, iv);
}

int32_t ZQCIBlockEncrypter_Decrypt(ZQCIBlockEncrypter* encrypter, uint8_t* buffer,
                                   uint32_t length, uint32_t iv_word) {
    uint8_t iv[16];
    iv_from_word(iv, iv_word);
    return run_cbc(encrypter, ut_aes_cbc_decrypt, buffer, length, iv);
}

int32_t ZQCIBlockEncrypter_EncryptWithIV(ZQCIBlockEncrypter* encrypter, uint8_t* buffer,
                                         uint32_t length, const uint8_t* iv, uint32_t) {
    // The IV goes to the CBC routine as it is, so it has to be a full AES block of 16 bytes.
    return run_cbc(encrypter, ut_aes_cbc_encrypt, buffer, length, iv);
}

int32_t ZQCIBlockEncrypter_DecryptWithIV(ZQCIBlockEncrypter* encrypter, uint8_t* buffer,
                                         uint32_t length, const uint8_t* iv, uint32_t) {
    return run_cbc(encrypter, ut_aes_cbc_decrypt, buffer, length, iv);
}

uint32_t ZQCIBlockEncrypter_GetBlockSize(ZQCIBlockEncrypter*) { return 16; }

ZQCIError* ZQCIBlockEncrypter_GetLastError(ZQCIBlockEncrypter* encrypter) {
    // The record lives inside the encrypter, so the pointer is good only until Destroy.
    return &encrypter->error;
}

void ZQCIBlockEncrypter_Destroy(ZQCIBlockEncrypter* encrypter) {
    if (encrypter != nullptr) {
        release(encrypter);
    }
}

}  // extern "C"
