// AES with 32-bit round tables, built at compile time from generated data.
#include "net/ut_aes.h"

#include <cstring>

namespace {

#include "net/ut_aes_tables.inc"

inline uint32_t to_be(uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap32(v);
#else
    return v;
#endif
}

inline uint32_t load_be(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return to_be(v);
}

inline void store_be(uint8_t* p, uint32_t v) {
    v = to_be(v);
    memcpy(p, &v, sizeof v);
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

#define AES_TE(t, a, b, c, d)                                                                \
    (aes_te[0][(a) >> 24] ^ aes_te[1][((b) >> 16) & 0xff] ^ aes_te[2][((c) >> 8) & 0xff] ^ \
     aes_te[3][(d) & 0xff] ^ (t))
#define AES_TD(t, a, b, c, d)                                                                \
    (aes_td[0][(a) >> 24] ^ aes_td[1][((b) >> 16) & 0xff] ^ aes_td[2][((c) >> 8) & 0xff] ^ \
     aes_td[3][(d) & 0xff] ^ (t))
#define AES_LAST(box, t, a, b, c, d)                                                             \
    (((uint32_t{box[(a) >> 24]} << 24) | (uint32_t{box[((b) >> 16) & 0xff]} << 16) |            \
      (uint32_t{box[((c) >> 8) & 0xff]} << 8) | box[(d) & 0xff]) ^                               \
     (t))

// The cipher on a state of four big-endian column words, two rounds a turn.
inline void encrypt_words(const a_aes_context* ctx, uint32_t s[4]) {
    const uint32_t* k = ctx->encrypt_schedule;
    uint32_t s0 = s[0] ^ k[0], s1 = s[1] ^ k[1], s2 = s[2] ^ k[2], s3 = s[3] ^ k[3];
    uint32_t t0, t1, t2, t3;
    for (int pairs = ctx->rounds / 2;; k += 8) {
        t0 = AES_TE(k[4], s0, s1, s2, s3);
        t1 = AES_TE(k[5], s1, s2, s3, s0);
        t2 = AES_TE(k[6], s2, s3, s0, s1);
        t3 = AES_TE(k[7], s3, s0, s1, s2);
        if (--pairs == 0) {
            break;
        }
        s0 = AES_TE(k[8], t0, t1, t2, t3);
        s1 = AES_TE(k[9], t1, t2, t3, t0);
        s2 = AES_TE(k[10], t2, t3, t0, t1);
        s3 = AES_TE(k[11], t3, t0, t1, t2);
    }
    s[0] = AES_LAST(aes_sbox, k[8], t0, t1, t2, t3);
    s[1] = AES_LAST(aes_sbox, k[9], t1, t2, t3, t0);
    s[2] = AES_LAST(aes_sbox, k[10], t2, t3, t0, t1);
    s[3] = AES_LAST(aes_sbox, k[11], t3, t0, t1, t2);
}

inline void decrypt_words(const a_aes_context* ctx, uint32_t s[4]) {
    const uint32_t* k = ctx->decrypt_schedule;
    uint32_t s0 = s[0] ^ k[0], s1 = s[1] ^ k[1], s2 = s[2] ^ k[2], s3 = s[3] ^ k[3];
    uint32_t t0, t1, t2, t3;
    for (int pairs = ctx->rounds / 2;; k += 8) {
        t0 = AES_TD(k[4], s0, s3, s2, s1);
        t1 = AES_TD(k[5], s1, s0, s3, s2);
        t2 = AES_TD(k[6], s2, s1, s0, s3);
        t3 = AES_TD(k[7], s3, s2, s1, s0);
        if (--pairs == 0) {
            break;
        }
        s0 = AES_TD(k[8], t0, t3, t2, t1);
        s1 = AES_TD(k[9], t1, t0, t3, t2);
        s2 = AES_TD(k[10], t2, t1, t0, t3);
        s3 = AES_TD(k[11], t3, t2, t1, t0);
    }
    s[0] = AES_LAST(aes_inverse_sbox, k[8], t0, t3, t2, t1);
    s[1] = AES_LAST(aes_inverse_sbox, k[9], t1, t0, t3, t2);
    s[2] = AES_LAST(aes_inverse_sbox, k[10], t2, t1, t0, t3);
    s[3] = AES_LAST(aes_inverse_sbox, k[11], t3, t2, t1, t0);
}

#undef AES_LAST
#undef AES_TD
#undef AES_TE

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
