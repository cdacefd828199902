#ifndef TIC_CAST128_H
#define TIC_CAST128_H
// CAST-128 block cipher (RFC 2144) on 8-byte blocks of two big-endian halves.
#include <cstddef>
#include <cstdint>

struct a_cast_schedule {
    uint32_t rounds;   // 12 for keys of up to 10 bytes, else 16
    uint32_t km[16];   // masking subkeys
    uint32_t kr[16];   // rotation subkeys, 0 to 31
};

// S1 to S8.
extern const uint32_t cast_sbox[8][256];

// Uses the first 16 key bytes, zero-padded to 16.
void cast_set_key(a_cast_schedule* schedule, const uint8_t* key, size_t length);
void cast_encrypt_block(const a_cast_schedule* schedule, uint8_t block[8]);
void cast_decrypt_block(const a_cast_schedule* schedule, uint8_t block[8]);
// Enciphers length / 8 blocks in place, each first XORed with the previous
// enciphered block with its halves exchanged (the first with zeros).
void cast_cbc_chain(const a_cast_schedule* schedule, uint8_t* blocks, size_t length);

// Helpers shared with the CBC layer.
inline uint32_t cast_load_be(const uint8_t* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

inline void cast_store_be(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// The halves in place: encrypt or decrypt one block given as two words.
void cast_encrypt_words(const a_cast_schedule* schedule, uint32_t* left, uint32_t* right);
void cast_decrypt_words(const a_cast_schedule* schedule, uint32_t* left, uint32_t* right);

#endif
