#ifndef NET_UT_AES_H
#define NET_UT_AES_H
// AES block cipher (128-, 192- and 256-bit keys) and CBC over a buffer in place.
#include <cstdint>

struct a_aes_context {
    int32_t rounds;                 // 10, 12 or 14
    uint32_t encrypt_schedule[60];  // round keys 0..rounds, four words each
    uint32_t decrypt_schedule[60];  // for the equivalent inverse cipher
};

// 1 for key_bits 128, 192 or 256; any other value answers 0 and leaves the
// context as it was.
int ut_aes_set_key(a_aes_context* ctx, const uint8_t* key, int key_bits);
// One block; in and out may be the same. Both answer 1.
int ut_aes_encrypt_block(const a_aes_context* ctx, const uint8_t in[16], uint8_t out[16]);
int ut_aes_decrypt_block(const a_aes_context* ctx, const uint8_t in[16], uint8_t out[16]);
// Runs on the best code the processor has up to level: 0 lookup tables, 1 the
// AES instructions, 2 also their 256-bit form (VAES with AVX2) for CBC
// decryption. Answers the level in use. The first operation chooses the
// highest by itself.
int ut_aes_select(int level);
// CBC in place; the IV is only read. 1 for a multiple of 16 (0 does nothing);
// any other length answers 0 and leaves the buffer as it was.
int ut_aes_cbc_encrypt(const a_aes_context* ctx, const uint8_t iv[16], uint8_t* buffer,
                       uint32_t length);
int ut_aes_cbc_decrypt(const a_aes_context* ctx, const uint8_t iv[16], uint8_t* buffer,
                       uint32_t length);

#endif
