// AES with 32-bit round tables, built at compile time from generated data.
#include "net/ut_aes.h"

#include <cstring>

#include "utils/ut_codec_choice.h"

#ifdef UT_CODEC_X86
#include <immintrin.h>

#include "utils/ut_cpu.h"
#endif

namespace {

#include "net/ut_aes_tables.inc"

// Swapping twice gives the value back, so the same function serves loading and storing. On a
// little-endian machine the bytes 01 02 03 04 are read as 0x04030201 and become 0x01020304.
inline uint32_t to_be(uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap32(v);
#else
    return v;
#endif
}

// The memcpy lets p have any alignment; a cast to uint32_t* would not.
inline uint32_t load_be(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return to_be(v);
}

inline void store_be(uint8_t* p, uint32_t v) {
    v = to_be(v);
    memcpy(p, &v, sizeof v);
}

// Byte 0 is the most significant: byte_of(0x11223344, 1) shifts by 16 and leaves 0x22.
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

// Reads 4 * key_words bytes of key and needs ctx->rounds set beforehand, because that fixes the
// length of the schedule: 44, 52 or 60 words for 4, 6 or 8 key words. The last fills
// encrypt_schedule exactly.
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
            // The rotation moves the top byte to the bottom, 0x01020304 to 0x02030401, before the
            // S-box. For a 128-bit key, w[4] is therefore w[0] ^ sub_word(rotated w[3]) ^
            // 0x01000000.
            temp = sub_word((temp << 8) | (temp >> 24)) ^ rcon;
            // Doubles the top byte in the AES field. After 0x80 the shift drops the high bit and
            // 0x1b takes its place. Only 128-bit keys get that far: they use ten constants, of
            // which the ninth is 0x1b.
            rcon = ((rcon << 1) ^ ((rcon & 0x80000000u) ? 0x1b000000u : 0)) & 0xff000000u;
        } else if (key_words > 6 && i % key_words == 4) {
            // Only 256-bit keys come here, at words 12, 20, 28 and so on: one more substitution,
            // with neither rotation nor round constant. The test for more than 6 keeps 192-bit
            // keys out, whose remainder can also be 4.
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
            // With 10 rounds, d[0..3] is w[40..43], d[4..7] is the transformed w[36..39], and
            // d[40..43] is w[0..3]. The middle keys need the transform because this cipher adds
            // them after InvMixColumns instead of before; the operation is linear, so changing the
            // key makes up for the changed order. No column mixing adjoins the two outer keys in
            // this way, so they stay plain.
            d[4 * r + j] = (r == 0 || r == rounds) ? k : inv_mix_column(k);
        }
    }
}

// Byte n of output column j in a round comes from column j + n step: step 1
// encrypts, step 3 decrypts.
template <int Step>
inline uint32_t source_byte(const uint32_t in[4], int j, int n) {
    // Step 3 is one column back modulo 4. Output column 0 takes its bytes 0 to 3 from columns 0,
    // 1, 2, 3 when encrypting and from 0, 3, 2, 1 when decrypting.
    return byte_of(in[(j + n * Step) % 4], n);
}

template <int Step>
inline uint32_t round_column(const uint32_t (&table)[4][256], uint32_t key, const uint32_t in[4],
                             int j) {
    // Each lookup gives one byte's substituted share of the whole mixed column, so four lookups
    // and XORs do the substitution, row shift and column mixing together.
    return table[0][source_byte<Step>(in, j, 0)] ^ table[1][source_byte<Step>(in, j, 1)] ^
           table[2][source_byte<Step>(in, j, 2)] ^ table[3][source_byte<Step>(in, j, 3)] ^ key;
}

// in and out must be different arrays: each output column draws on all four input columns, so
// writing in place would spoil the later ones.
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
    // The state alternates between a and b, which saves copying it back after each round. The
    // rounds must be even and at least 2, and the last full round always ends in b.
    uint32_t a[4] = {s[0] ^ k[0], s[1] ^ k[1], s[2] ^ k[2], s[3] ^ k[3]};
    uint32_t b[4];
    // With 10 rounds, pairs starts at 5: five rounds go from a to b and four from b to a, nine in
    // all. By then k has moved on 32 words, so k[8..11] below are words 40 to 43, the final round
    // key.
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

// The step, schedule, round tables and last box must all belong to the same direction; this
// function and the next are where they are paired.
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
// and that step moves on. The length is a multiple of 16.
template <typename Step>
void cbc_in_place(const uint8_t iv[16], uint8_t* buffer, uint32_t length, Step step) {
    // The chain is a local copy, so the caller's IV stays unchanged. For a length that is a
    // multiple of 16, at lands exactly on it, even at 0xfffffff0, and cannot wrap. Length 0 skips
    // the loop.
    uint32_t chain[4];
    load_block(chain, iv);
    for (uint32_t at = 0; at < length; at += 16) {
        uint32_t s[4];
        load_block(s, buffer + at);
        step(s, chain);
        store_block(buffer + at, s);
    }
}

// One implementation of the block and CBC operations.
struct a_aes_impl {
    // The CBC entries expect a length already checked to be a multiple of 16. The block entries
    // read all of in before writing out, so the two may be the same block.
    void (*encrypt_block)(const a_aes_context* ctx, const uint8_t in[16], uint8_t out[16]);
    void (*decrypt_block)(const a_aes_context* ctx, const uint8_t in[16], uint8_t out[16]);
    void (*cbc_encrypt)(const a_aes_context* ctx, const uint8_t iv[16], uint8_t* buffer, uint32_t length);
    void (*cbc_decrypt)(const a_aes_context* ctx, const uint8_t iv[16], uint8_t* buffer, uint32_t length);
};

// The entries follow the member order of a_aes_impl. The outer lambdas capture nothing, which is
// what lets them convert to plain function pointers.
constexpr a_aes_impl portable = {
    [](const a_aes_context* ctx, const uint8_t in[16], uint8_t out[16]) {
        uint32_t s[4];
        load_block(s, in);
        encrypt_words(ctx, s);
        store_block(out, s);
    },
    [](const a_aes_context* ctx, const uint8_t in[16], uint8_t out[16]) {
        uint32_t s[4];
        load_block(s, in);
        decrypt_words(ctx, s);
        store_block(out, s);
    },
    [](const a_aes_context* ctx, const uint8_t iv[16], uint8_t* buffer, uint32_t length) {
        cbc_in_place(iv, buffer, length, [ctx](uint32_t s[4], uint32_t chain[4]) {
            // The plaintext is mixed with the previous ciphertext before the cipher runs, and the
            // result becomes the chain for the next block.
            xor_block(s, chain);
            encrypt_words(ctx, s);
            memcpy(chain, s, 4 * sizeof chain[0]);
        });
    },
    [](const a_aes_context* ctx, const uint8_t iv[16], uint8_t* buffer, uint32_t length) {
        cbc_in_place(iv, buffer, length, [ctx](uint32_t s[4], uint32_t chain[4]) {
            uint32_t cipher[4];
            // decrypt_words overwrites s, so the ciphertext is kept aside first. The XOR needs the
            // old chain, so the chain moves on only afterwards.
            memcpy(cipher, s, sizeof cipher);
            decrypt_words(ctx, s);
            xor_block(s, chain);
            memcpy(chain, cipher, sizeof cipher);
        });
    },
};

#ifdef UT_CODEC_X86
// Lets the compiler use these instructions in the marked functions alone, while the rest of the
// file builds for the base processor. Such a function may run only where the processor has them.
#define UT_AES_TARGET __attribute__((target("aes,ssse3,sse4.1")))

// The round keys of one direction as AES-NI takes them: the schedule's
// big-endian words in memory order.
struct a_aesni_keys {
    // Room for the 15 keys of 14 rounds. With fewer rounds the entries past key[rounds] are left
    // unset and must not be read.
    __m128i key[15];
    int rounds;
};

UT_AES_TARGET inline a_aesni_keys load_keys(const uint32_t* schedule, int rounds) {
    // The arguments run from the highest byte down, so result byte 0 takes source byte 3: the
    // bytes reverse within each word. The word 0x01020304, held in memory as 04 03 02 01, becomes
    // 01 02 03 04.
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    a_aesni_keys keys;
    keys.rounds = rounds;
    for (int r = 0; r <= rounds; ++r) {
        keys.key[r] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(schedule + 4 * r)), swap);
    }
    return keys;
}

UT_AES_TARGET inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
UT_AES_TARGET inline void store16(uint8_t* p, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }

// k must come from encrypt_schedule. The last round has its own instruction because it leaves out
// the column mixing.
UT_AES_TARGET inline __m128i encrypt_aesni(const a_aesni_keys& k, __m128i x) {
    x = _mm_xor_si128(x, k.key[0]);
    for (int r = 1; r < k.rounds; ++r) {
        x = _mm_aesenc_si128(x, k.key[r]);
    }
    return _mm_aesenclast_si128(x, k.key[k.rounds]);
}

// Decrypts N blocks side by side, so that their rounds overlap.
template <int N>
UT_AES_TARGET inline void decrypt_aesni(const a_aesni_keys& k, __m128i x[N]) {
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        x[i] = _mm_xor_si128(x[i], k.key[0]);
    }
    for (int r = 1; r < k.rounds; ++r) {
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            // aesdec works as the equivalent inverse cipher, so k must come from decrypt_schedule,
            // whose middle keys are already transformed.
            x[i] = _mm_aesdec_si128(x[i], k.key[r]);
        }
    }
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        x[i] = _mm_aesdeclast_si128(x[i], k.key[k.rounds]);
    }
}

// CBC decryption of N blocks at p; chain is the ciphertext before them.
template <int N>
UT_AES_TARGET inline void cbc_decrypt_run(const a_aesni_keys& k, uint8_t* p, __m128i& chain) {
    __m128i cipher[N], x[N];
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        // The ciphertext is kept twice: x is decrypted in place, and the stores below overwrite
        // the buffer while later blocks still need their predecessor.
        cipher[i] = x[i] = load16(p + 16 * i);
    }
    decrypt_aesni<N>(k, x);
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        store16(p + 16 * i, _mm_xor_si128(x[i], i == 0 ? chain : cipher[i - 1]));
    }
    chain = cipher[N - 1];
}

// Asks for the Bytes a kilobyte ahead: without it the pipelined loops wait
// on memory for buffers that are not in the cache. The address is only a
// hint and may lie past the buffer.
template <int Bytes>
inline void prefetch_ahead(const uint8_t* p) {
    // Worked out as an integer, because forming a pointer beyond the buffer would be undefined
    // even if it were never read.
    const uintptr_t ahead = reinterpret_cast<uintptr_t>(p) + 1024;
    // One request for each 64 bytes: two for 128 bytes, four for 256.
    for (uintptr_t line = 0; line < Bytes; line += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(ahead + line), _MM_HINT_T0);
    }
}

constexpr a_aes_impl aesni = {
    [](const a_aes_context* ctx, const uint8_t in[16], uint8_t out[16]) UT_AES_TARGET {
        store16(out, encrypt_aesni(load_keys(ctx->encrypt_schedule, ctx->rounds), load16(in)));
    },
    [](const a_aes_context* ctx, const uint8_t in[16], uint8_t out[16]) UT_AES_TARGET {
        __m128i x[1] = {load16(in)};
        decrypt_aesni<1>(load_keys(ctx->decrypt_schedule, ctx->rounds), x);
        store16(out, x[0]);
    },
    [](const a_aes_context* ctx, const uint8_t iv[16], uint8_t* buffer, uint32_t length) UT_AES_TARGET {
        const a_aesni_keys k = load_keys(ctx->encrypt_schedule, ctx->rounds);
        __m128i chain = load16(iv);
        for (uint32_t at = 0; at < length; at += 16) {
            // Each block needs the ciphertext of the one before, so encryption cannot run blocks
            // side by side as decryption does.
            chain = encrypt_aesni(k, _mm_xor_si128(load16(buffer + at), chain));
            store16(buffer + at, chain);
        }
    },
    [](const a_aes_context* ctx, const uint8_t iv[16], uint8_t* buffer, uint32_t length) UT_AES_TARGET {
        const a_aesni_keys k = load_keys(ctx->decrypt_schedule, ctx->rounds);
        __m128i chain = load16(iv);
        uint32_t at = 0;
        // Subtracting is exact because at never passes length, whereas at + 128 could wrap near
        // the top of the 32-bit range. A buffer of 304 bytes takes two runs of eight blocks and
        // then three single ones.
        for (; length - at >= 128; at += 128) {
            prefetch_ahead<128>(buffer + at);
            cbc_decrypt_run<8>(k, buffer + at, chain);
        }
        for (; at < length; at += 16) {
            cbc_decrypt_run<1>(k, buffer + at, chain);
        }
    },
};

#define UT_VAES_TARGET __attribute__((target("aes,ssse3,sse4.1,avx2,vaes")))

UT_VAES_TARGET inline __m256i load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// CBC decryption of 2N blocks at p, two to a vector; chain is the
// ciphertext before them. Every block is loaded before any is stored.
template <int N>
UT_VAES_TARGET inline void cbc_decrypt_pairs(const __m256i* keys, int rounds, uint8_t* p, __m128i& chain) {
    __m256i x[N], prev[N];
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        x[i] = load32(p + 32 * i);
        // Vector i holds blocks 2i and 2i + 1, so it needs blocks 2i - 1 and 2i, which lie 16
        // bytes earlier. For i = 0 that would reach before p, so the pair is built from chain and
        // block 0.
        prev[i] = i == 0 ? _mm256_inserti128_si256(_mm256_castsi128_si256(chain), load16(p), 1)
                         : load32(p + 32 * i - 16);
    }
    // This has to come after prev[0] has taken the old chain and before the stores replace the
    // last ciphertext block.
    chain = load16(p + 32 * N - 16);
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        x[i] = _mm256_xor_si256(x[i], keys[0]);
    }
    for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            x[i] = _mm256_aesdec_epi128(x[i], keys[r]);
        }
    }
    // The XOR with the chain folds into the last round key.
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        // aesdeclast ends by XORing its key, so a key already combined with prev gives the same
        // result as a separate XOR afterwards.
        x[i] = _mm256_aesdeclast_epi128(x[i], _mm256_xor_si256(keys[rounds], prev[i]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32 * i), x[i]);
    }
}

// Only CBC decryption has a wide form; the other three entries are the 128-bit ones.
constexpr a_aes_impl aesni_wide = {
    aesni.encrypt_block,
    aesni.decrypt_block,
    aesni.cbc_encrypt,
    [](const a_aes_context* ctx, const uint8_t iv[16], uint8_t* buffer, uint32_t length) UT_VAES_TARGET {
        const a_aesni_keys k = load_keys(ctx->decrypt_schedule, ctx->rounds);
        __m256i keys[15];
        for (int r = 0; r <= k.rounds; ++r) {
            // The wide instructions treat the two halves of a vector as separate blocks, so both
            // halves need the same round key.
            keys[r] = _mm256_broadcastsi128_si256(k.key[r]);
        }
        __m128i chain = load16(iv);
        uint32_t at = 0;
        for (; length - at >= 256; at += 256) {
            prefetch_ahead<256>(buffer + at);
            cbc_decrypt_pairs<8>(keys, k.rounds, buffer + at, chain);
        }
        // Fewer than 256 bytes remain here, so this runs at most once, and the loop after it at
        // most three times. A buffer of 432 bytes splits into 256, 128, 32 and 16.
        if (length - at >= 128) {
            cbc_decrypt_pairs<4>(keys, k.rounds, buffer + at, chain);
            at += 128;
        }
        for (; length - at >= 32; at += 32) {
            cbc_decrypt_pairs<1>(keys, k.rounds, buffer + at, chain);
        }
        // What is left can only be a single block, which takes the 128-bit code and the keys in k.
        if (at < length) {
            cbc_decrypt_run<1>(k, buffer + at, chain);
        }
    },
};

// One choice serves all contexts. The implementations are listed in the order of the levels, each
// accelerated one followed by its processor test.
a_codec_choice<const a_aes_impl*> impl(&portable, &aesni, ut_cpu_has_aes, &aesni_wide, ut_cpu_has_vaes);
#else
a_codec_choice<const a_aes_impl*> impl(&portable, nullptr, nullptr);
#endif

}  // namespace

// Contexts stay valid across a change of level: they hold only schedule words, which every
// implementation reads in the same form.
int ut_aes_select(int level) { return impl.select(level); }

int ut_aes_set_key(a_aes_context* ctx, const uint8_t* key, int key_bits) {
    if (key_bits != 128 && key_bits != 192 && key_bits != 256) {
        return 0;
    }
    // Gives 10, 12 or 14. It must be stored first, since both steps below read it, and
    // invert_schedule in turn needs the finished encryption schedule.
    ctx->rounds = key_bits / 32 + 6;
    expand_key(ctx, key, key_bits / 32);
    invert_schedule(ctx);
    return 1;
}

int ut_aes_encrypt_block(const a_aes_context* ctx, const uint8_t in[16], uint8_t out[16]) {
    impl.get()->encrypt_block(ctx, in, out);
    return 1;
}

int ut_aes_decrypt_block(const a_aes_context* ctx, const uint8_t in[16], uint8_t out[16]) {
    impl.get()->decrypt_block(ctx, in, out);
    return 1;
}

int ut_aes_cbc_encrypt(const a_aes_context* ctx, const uint8_t iv[16], uint8_t* buffer,
                       uint32_t length) {
    // The loops advance by whole blocks, so a partial last block would be read and written past
    // the end of the buffer. No padding is added here; that is up to the caller.
    if (length % 16 != 0) {
        return 0;
    }
    impl.get()->cbc_encrypt(ctx, iv, buffer, length);
    return 1;
}

int ut_aes_cbc_decrypt(const a_aes_context* ctx, const uint8_t iv[16], uint8_t* buffer,
                       uint32_t length) {
    // Any padding stays in the decrypted buffer, and the result of 1 says only that the length was
    // acceptable, not that the key or the data were right.
    if (length % 16 != 0) {
        return 0;
    }
    impl.get()->cbc_decrypt(ctx, iv, buffer, length);
    return 1;
}
