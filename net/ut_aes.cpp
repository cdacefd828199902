// AES with 32-bit round tables, built at compile time from generated data.
#include "net/ut_aes.h"

#include <cstring>

namespace {

#include "net/ut_aes_tables.inc"

inline uint32_t load_be(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void store_be(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline uint32_t byte_of(uint32_t w, int n) { return (w >> (24 - 8 * n)) & 0xff; }

uint32_t sub_word(uint32_t w) {
    return (uint32_t{aes_sbox[byte_of(w, 0)]} << 24) | (uint32_t{aes_sbox[byte_of(w, 1)]} << 16) |
           (uint32_t{aes_sbox[byte_of(w, 2)]} << 8) | aes_sbox[byte_of(w, 3)];
}

// InvMixColumns of one word: the decryption tables undo the S-box first.
uint32_t inv_mix_column(uint32_t w) {
    return aes_td[0][aes_sbox[byte_of(w, 0)]] ^ aes_td[1][aes_sbox[byte_of(w, 1)]] ^
           aes_td[2][aes_sbox[byte_of(w, 2)]] ^ aes_td[3][aes_sbox[byte_of(w, 3)]];
}

void expand_key(a_aes_context* ctx, const uint8_t* key, int key_words) {
    uint32_t* w = ctx->encrypt_schedule;
    const int total = 4 * (ctx->rounds + 1);
    uint32_t rcon = 0x01000000;
    for (int i = 0; i < key_words; ++i) {
        w[i] = load_be(key + 4 * i);
    }
    for (int i = key_words; i < total; ++i) {
        uint32_t temp = w[i - 1];
        if (i % key_words == 0) {
            temp = sub_word((temp << 8) | (temp >> 24)) ^ rcon;
            rcon = ((rcon << 1) ^ ((rcon & 0x80000000u) ? 0x1b000000u : 0)) & 0xff000000u;
        } else if (key_words > 6 && i % key_words == 4) {
            temp = sub_word(temp);
        }
        w[i] = w[i - key_words] ^ temp;
    }
}

// Round keys of the equivalent inverse cipher: reversed, the middle ones
// passed through InvMixColumns.
void invert_schedule(a_aes_context* ctx) {
    const int rounds = ctx->rounds;
    const uint32_t* w = ctx->encrypt_schedule;
    uint32_t* d = ctx->decrypt_schedule;
    for (int r = 0; r <= rounds; ++r) {
        for (int j = 0; j < 4; ++j) {
            uint32_t k = w[4 * (rounds - r) + j];
            d[4 * r + j] = (r == 0 || r == rounds) ? k : inv_mix_column(k);
        }
    }
}

inline uint32_t enc_column(const uint32_t* s, int a, int b, int c, int d, uint32_t k) {
    return aes_te[0][s[a] >> 24] ^ aes_te[1][(s[b] >> 16) & 0xff] ^ aes_te[2][(s[c] >> 8) & 0xff] ^
           aes_te[3][s[d] & 0xff] ^ k;
}

inline uint32_t enc_last(const uint32_t* s, int a, int b, int c, int d, uint32_t k) {
    return ((uint32_t{aes_sbox[s[a] >> 24]} << 24) | (uint32_t{aes_sbox[(s[b] >> 16) & 0xff]} << 16) |
            (uint32_t{aes_sbox[(s[c] >> 8) & 0xff]} << 8) | aes_sbox[s[d] & 0xff]) ^
           k;
}

inline uint32_t dec_column(const uint32_t* s, int a, int b, int c, int d, uint32_t k) {
    return aes_td[0][s[a] >> 24] ^ aes_td[1][(s[b] >> 16) & 0xff] ^ aes_td[2][(s[c] >> 8) & 0xff] ^
           aes_td[3][s[d] & 0xff] ^ k;
}

inline uint32_t dec_last(const uint32_t* s, int a, int b, int c, int d, uint32_t k) {
    return ((uint32_t{aes_inverse_sbox[s[a] >> 24]} << 24) |
            (uint32_t{aes_inverse_sbox[(s[b] >> 16) & 0xff]} << 16) |
            (uint32_t{aes_inverse_sbox[(s[c] >> 8) & 0xff]} << 8) | aes_inverse_sbox[s[d] & 0xff]) ^
           k;
}

// The cipher on a state of four big-endian column words.
inline void encrypt_words(const a_aes_context* ctx, uint32_t s[4]) {
    const uint32_t* k = ctx->encrypt_schedule;
    uint32_t t[4];
    s[0] ^= k[0];
    s[1] ^= k[1];
    s[2] ^= k[2];
    s[3] ^= k[3];
    for (int r = 1; r < ctx->rounds; ++r) {
        k += 4;
        t[0] = enc_column(s, 0, 1, 2, 3, k[0]);
        t[1] = enc_column(s, 1, 2, 3, 0, k[1]);
        t[2] = enc_column(s, 2, 3, 0, 1, k[2]);
        t[3] = enc_column(s, 3, 0, 1, 2, k[3]);
        memcpy(s, t, sizeof t);
    }
    k += 4;
    t[0] = enc_last(s, 0, 1, 2, 3, k[0]);
    t[1] = enc_last(s, 1, 2, 3, 0, k[1]);
    t[2] = enc_last(s, 2, 3, 0, 1, k[2]);
    t[3] = enc_last(s, 3, 0, 1, 2, k[3]);
    memcpy(s, t, sizeof t);
}

inline void decrypt_words(const a_aes_context* ctx, uint32_t s[4]) {
    const uint32_t* k = ctx->decrypt_schedule;
    uint32_t t[4];
    s[0] ^= k[0];
    s[1] ^= k[1];
    s[2] ^= k[2];
    s[3] ^= k[3];
    for (int r = 1; r < ctx->rounds; ++r) {
        k += 4;
        t[0] = dec_column(s, 0, 3, 2, 1, k[0]);
        t[1] = dec_column(s, 1, 0, 3, 2, k[1]);
        t[2] = dec_column(s, 2, 1, 0, 3, k[2]);
        t[3] = dec_column(s, 3, 2, 1, 0, k[3]);
        memcpy(s, t, sizeof t);
    }
    k += 4;
    t[0] = dec_last(s, 0, 3, 2, 1, k[0]);
    t[1] = dec_last(s, 1, 0, 3, 2, k[1]);
    t[2] = dec_last(s, 2, 1, 0, 3, k[2]);
    t[3] = dec_last(s, 3, 2, 1, 0, k[3]);
    memcpy(s, t, sizeof t);
}

inline void load_block(uint32_t s[4], const uint8_t* p) {
    for (int i = 0; i < 4; ++i) {
        s[i] = load_be(p + 4 * i);
    }
}

inline void store_block(uint8_t* p, const uint32_t s[4]) {
    for (int i = 0; i < 4; ++i) {
        store_be(p + 4 * i, s[i]);
    }
}

}  // namespace

int ut_aes_set_key(a_aes_context* ctx, const uint8_t* key, int key_bits) {
    if (key_bits != 128 && key_bits != 192 && key_bits != 256) {
        return 0;
    }
    ctx->rounds = key_bits / 32 + 6;
    expand_key(ctx, key, key_bits / 32);
    invert_schedule(ctx);
    return 1;
}

int ut_aes_encrypt_block(const a_aes_context* ctx, const uint8_t in[16], uint8_t out[16]) {
    uint32_t s[4];
    load_block(s, in);
    encrypt_words(ctx, s);
    store_block(out, s);
    return 1;
}

int ut_aes_decrypt_block(const a_aes_context* ctx, const uint8_t in[16], uint8_t out[16]) {
    uint32_t s[4];
    load_block(s, in);
    decrypt_words(ctx, s);
    store_block(out, s);
    return 1;
}

int ut_aes_cbc_encrypt(const a_aes_context* ctx, const uint8_t iv[16], uint8_t* buffer,
                       uint32_t length) {
    if (length % 16 != 0) {
        return 0;
    }
    uint32_t chain[4];
    load_block(chain, iv);
    for (uint32_t at = 0; at < length; at += 16) {
        uint32_t s[4];
        load_block(s, buffer + at);
        for (int i = 0; i < 4; ++i) {
            s[i] ^= chain[i];
        }
        encrypt_words(ctx, s);
        store_block(buffer + at, s);
        memcpy(chain, s, sizeof chain);
    }
    return 1;
}

int ut_aes_cbc_decrypt(const a_aes_context* ctx, const uint8_t iv[16], uint8_t* buffer,
                       uint32_t length) {
    if (length % 16 != 0) {
        return 0;
    }
    uint32_t chain[4];
    load_block(chain, iv);
    for (uint32_t at = 0; at < length; at += 16) {
        uint32_t cipher[4];
        uint32_t s[4];
        load_block(cipher, buffer + at);
        memcpy(s, cipher, sizeof s);
        decrypt_words(ctx, s);
        for (int i = 0; i < 4; ++i) {
            s[i] ^= chain[i];
        }
        store_block(buffer + at, s);
        memcpy(chain, cipher, sizeof chain);
    }
    return 1;
}
