/*
 * Computes SHA-256 piece by piece: init loads the starting state, update feeds data in portions of
 * any size, and final sends the padding through the same update before it writes the digest.
 * Between calls the context carries the byte total, the partly filled block and the state. Blocks
 * are processed through compress, which holds the portable code and, where UT_CODEC_X86 is
 * defined, a version using the SHA instructions; both must produce the same state.
 */
#include "utils/ut_sha256.h"

#include <cstring>

#include "utils/ut_block_feed.h"
#include "utils/ut_codec_choice.h"

#ifdef UT_CODEC_X86
#include <immintrin.h>

#include "utils/ut_cpu.h"
#endif

namespace {

// Indexed by round number. The SHA instruction code loads four neighbours at a time, so order and
// contiguity matter.
constexpr uint32_t round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t initial_state[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// n must be 1 to 31; with 0 the left shift would be by 32, which is undefined.
inline uint32_t rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// memcpy permits any alignment of p. The swap presumes a little-endian host: bytes 01 02 03 04
// load as 0x04030201 and become 0x01020304.
inline uint32_t load_be32(const uint8_t* p) {
    uint32_t value;
    memcpy(&value, p, sizeof value);
    return __builtin_bswap32(value);
}

inline void store_be32(uint8_t* p, uint32_t value) {
    value = __builtin_bswap32(value);
    memcpy(p, &value, sizeof value);
}

inline uint32_t big_sigma0(uint32_t x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
inline uint32_t big_sigma1(uint32_t x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
inline uint32_t small_sigma0(uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
inline uint32_t small_sigma1(uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }
// Picks f where a bit of e is 1 (g ^ f ^ g = f) and g where it is 0.
inline uint32_t choose(uint32_t e, uint32_t f, uint32_t g) { return g ^ (e & (f ^ g)); }
inline uint32_t majority(uint32_t a, uint32_t b, uint32_t c) { return (a & b) | (c & (a | b)); }

// One round with the working variables renamed instead of moved.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i)                                  \
    do {                                                                         \
        uint32_t t1 = h + big_sigma1(e) + choose(e, f, g) + round_constants[i] + w[i]; \
        d += t1;                                                                 \
        h = t1 + big_sigma0(a) + majority(a, b, c);                              \
    } while (0)

void compress_portable(uint32_t state[8], const uint8_t* block) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        w[i] = load_be32(block + 4 * i);
    }
    // Each word needs earlier ones only, so ascending order suffices: w[16] comes from w[14],
    // w[9], w[1] and w[0].
    for (int i = 16; i < 64; ++i) {
        w[i] = small_sigma1(w[i - 2]) + w[i - 7] + small_sigma0(w[i - 15]) + w[i - 16];
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Each round shifts the argument names by one place. After eight rounds every name is back in
    // its first role, hence the step of 8.
    for (int i = 0; i < 64; i += 8) {
        SHA256_ROUND(a, b, c, d, e, f, g, h, i);
        SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1);
        SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2);
        SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3);
        SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4);
        SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5);
        SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6);
        SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7);
    }
    // Adding to the old state, not replacing it, chains this block to the ones before.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#ifdef UT_CODEC_X86
// The SHA extensions keep the state as the halves ABEF and CDGH; each
// sha256rnds2 runs two rounds, msg1 and msg2 extend the schedule four words
// at a time.
__attribute__((target("sha,ssse3,sse4.1"))) void compress_sha_ni(uint32_t state[8], const uint8_t* block) {
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // From the lowest lane up the shuffles give b,a,d,c and h,g,f,e. Joining f,e with b,a and h,g
    // with d,c then forms the two halves, with a and c in the top lanes.
    __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, dcba, 0xF0);
    const __m128i abef_start = abef, cdgh_start = cdgh;
    // A ring of the last sixteen schedule words. At i = 4, m[0] still holds w[0] to w[3] and is
    // overwritten with w[16] to w[19].
    __m128i m[4];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        __m128i& x = m[i & 3];
        if (i < 4) {
            x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), byte_swap);
        } else {
            const __m128i& back1 = m[(i - 1) & 3];
            // With t = 4 * i, msg1 adds small_sigma0 of w[t-15] to w[t-16], alignr supplies w[t-7]
            // onwards, and msg2 adds small_sigma1 of w[t-2] onwards. msg2 must come last, as its
            // upper two lanes depend on words finished in its lower two.
            x = _mm_sha256msg1_epu32(x, m[(i - 3) & 3]);
            x = _mm_add_epi32(x, _mm_alignr_epi8(back1, m[(i - 2) & 3], 4));
            x = _mm_sha256msg2_epu32(x, back1);
        }
        __m128i k = _mm_add_epi32(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(round_constants + 4 * i)));
        // sha256rnds2 reads the low two lanes of k, so 0x0E moves the upper two down for the
        // second pair of rounds. The old ABEF serves as the new CDGH, so the variables swap roles
        // and are back in place after both calls.
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(k, 0x0E));
    }
    // Reverses the lane order of the start: a,b,e,f and g,h,c,d are joined again into a to d and e
    // to h.
    abef = _mm_shuffle_epi32(_mm_add_epi32(abef, abef_start), 0x1B);
    cdgh = _mm_shuffle_epi32(_mm_add_epi32(cdgh, cdgh_start), 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(abef, cdgh, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(cdgh, abef, 8));
}

a_codec_choice<void (*)(uint32_t*, const uint8_t*)> compress(compress_portable, compress_sha_ni, ut_cpu_has_sha);
#else
a_codec_choice<void (*)(uint32_t*, const uint8_t*)> compress(compress_portable, nullptr, nullptr);
#endif

}  // namespace

int ut_sha256_select(int native) {
    return compress.select(native);
}

int ut_sha256_init(a_sha256_context* ctx) {
    memset(ctx, 0, sizeof *ctx);
    memcpy(ctx->state, initial_state, sizeof initial_state);
    return 1;
}

int ut_sha256_update(a_sha256_context* ctx, const uint8_t* data, uint32_t length) {
    // Taken before total grows, because it counts the bytes already waiting in the block.
    uint32_t held = uint32_t(ctx->total & 63);
    ctx->total += length;
    ut_feed_blocks(ctx->state, ctx->block, held, data, length, compress.get());
    return 1;
}

uint32_t ut_sha256_padding(const a_sha256_context* ctx, uint8_t tail[72]) {
    uint32_t held = uint32_t(ctx->total & 63);
    // The zeros leave exactly 8 bytes of a block for the bit count. With 55 bytes held none are
    // needed and the tail is 9 bytes; with 56 the count no longer fits, so 119 - 56 = 63 zeros run
    // into the next block and the tail is 72.
    uint32_t zeros = held < 56 ? 55 - held : 119 - held;
    tail[0] = 0x80;
    memset(tail + 1, 0, zeros);
    uint64_t bits = ctx->total << 3;
    uint8_t* field = tail + 1 + zeros;
    store_be32(field, uint32_t(bits >> 32));
    store_be32(field + 4, uint32_t(bits));
    return 1 + zeros + 8;
}

int ut_sha256_final(a_sha256_context* ctx, uint8_t digest[32]) {
    uint8_t tail[72];
    // Must precede the update, which adds the tail to total, while the bit count covers the
    // message alone. The tail ends on a block boundary, so no byte stays unprocessed.
    uint32_t tail_length = ut_sha256_padding(ctx, tail);
    ut_sha256_update(ctx, tail, tail_length);
    for (int i = 0; i < 8; ++i) {
        store_be32(digest + 4 * i, ctx->state[i]);
    }
    return 1;
}

int ut_sha256(uint8_t digest[32], const uint8_t* data, int32_t length) {
    a_sha256_context ctx;
    ut_sha256_init(&ctx);
    // A negative length would become a huge unsigned one. At zero or below data is not read.
    if (length > 0) {
        ut_sha256_update(&ctx, data, uint32_t(length));
    }
    return ut_sha256_final(&ctx, digest);
}
