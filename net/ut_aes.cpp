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

// Byte n of output column j in a round comes from column j + n step: step 1
// encrypts, step 3 decrypts.
template <int Step>
inline uint32_t source_byte(const uint32_t in[4], int j, int n) {
    return byte_of(in[(j + n * Step) % 4], n);
}

template <int Step>
inline uint32_t round_column(const uint32_t (&table)[4][256], uint32_t key, const uint32_t in[4],
                             int j) {
    return table[0][source_byte<Step>(in, j, 0)] ^ table[1][source_byte<Step>(in, j, 1)] ^
           table[2][source_byte<Step>(in, j, 2)] ^ table[3][source_byte<Step>(in, j, 3)] ^ key;
}

template <int Step>
inline void full_round(const uint32_t (&table)[4][256], const uint32_t* k, const uint32_t in[4],
                       uint32_t out[4]) {
    out[0] = round_column<Step>(table, k[0], in, 0);
    out[1] = round_column<Step>(table, k[1], in, 1);
    out[2] = round_column<Step>(table, k[2], in, 2);
    out[3] = round_column<Step>(table, k[3], in, 3);
}

// The last round: the S-box alone, no column mixing.
template <int Step>
inline uint32_t last_column(const uint8_t (&box)[256], uint32_t key, const uint32_t in[4], int j) {
    return ((uint32_t{box[source_byte<Step>(in, j, 0)]} << 24) |
            (uint32_t{box[source_byte<Step>(in, j, 1)]} << 16) |
            (uint32_t{box[source_byte<Step>(in, j, 2)]} << 8) | box[source_byte<Step>(in, j, 3)]) ^
           key;
}

// The cipher on a state of four big-endian column words, two rounds a turn,
// with the schedule, round tables and last S-box of one direction.
template <int Step>
inline void cipher_words(const uint32_t* k, int rounds, const uint32_t (&table)[4][256],
                         const uint8_t (&box)[256], uint32_t s[4]) {
    uint32_t a[4] = {s[0] ^ k[0], s[1] ^ k[1], s[2] ^ k[2], s[3] ^ k[3]};
    uint32_t b[4];
    for (int pairs = rounds / 2;; k += 8) {
        full_round<Step>(table, k + 4, a, b);
        if (--pairs == 0) {
            break;
        }
        full_round<Step>(table, k + 8, b, a);
    }
    s[0] = last_column<Step>(box, k[8], b, 0);
    s[1] = last_column<Step>(box, k[9], b, 1);
    s[2] = last_column<Step>(box, k[10], b, 2);
    s[3] = last_column<Step>(box, k[11], b, 3);
}

inline void encrypt_words(const a_aes_context* ctx, uint32_t s[4]) {
    cipher_words<1>(ctx->encrypt_schedule, ctx->rounds, aes_te, aes_sbox, s);
}

inline void decrypt_words(const a_aes_context* ctx, uint32_t s[4]) {
    cipher_words<3>(ctx->decrypt_schedule, ctx->rounds, aes_td, aes_inverse_sbox, s);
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

inline void xor_block(uint32_t s[4], const uint32_t with[4]) {
    for (int i = 0; i < 4; ++i) {
        s[i] ^= with[i];
    }
}

// CBC in place: step turns each block, with the chain that starts as the IV
// and that step moves on. 0 for a length that is not a multiple of 16.
template <typename Step>
int cbc_in_place(const uint8_t iv[16], uint8_t* buffer, uint32_t length, Step step) {
    if (length % 16 != 0) {
        return 0;
    }
    uint32_t chain[4];
    load_block(chain, iv);
    for (uint32_t at = 0; at < length; at += 16) {
        uint32_t s[4];
        load_block(s, buffer + at);
        step(s, chain);
        store_block(buffer + at, s);
    }
    return 1;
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
    return cbc_in_place(iv, buffer, length, [ctx](uint32_t s[4], uint32_t chain[4]) {
        xor_block(s, chain);
        encrypt_words(ctx, s);
        memcpy(chain, s, 4 * sizeof chain[0]);
    });
}

int ut_aes_cbc_decrypt(const a_aes_context* ctx, const uint8_t iv[16], uint8_t* buffer,
                       uint32_t length) {
    return cbc_in_place(iv, buffer, length, [ctx](uint32_t s[4], uint32_t chain[4]) {
        uint32_t cipher[4];
        memcpy(cipher, s, sizeof cipher);
        decrypt_words(ctx, s);
        xor_block(s, chain);
        memcpy(chain, cipher, sizeof cipher);
    });
}
