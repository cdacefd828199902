/*
 * Computes MD5 digests piece by piece in a context that the caller owns. Initialising sets the
 * chaining values, each update adds its bytes to a 64-bit message length and feeds them to the
 * compression function in 64-byte blocks, and finishing pads the message through that same update
 * path before writing out the chaining values. The running length also tells how many bytes of an
 * unfinished block wait in the buffer, so length and buffer must always change together. The calls
 * must come in the order init, updates, final.
 */
#include "utils/ut_md5.h"

#include <cstring>

#include "utils/ut_block_feed.h"

// load_le32 copies bytes straight into a native integer, so a big-endian machine would compute
// different digests. store_le32 does not depend on this.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "MD5 words are loaded little-endian");

namespace {

inline uint32_t rotl(uint32_t x, int n) {
    // n must stay within 1 to 31, because a shift by 32 is undefined. The steps below use 4 to 23.
    return (x << n) | (x >> (32 - n));
}

inline uint32_t load_le32(const uint8_t* p) {
    uint32_t value;
    memcpy(&value, p, sizeof value);
    return value;
}

// Expands to two statements, so it cannot be the unbraced body of an if or a loop. The calls
// rotate the roles of a, b, c and d, so each step updates the next variable and no values need to
// be moved.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
    a += f(b, c, d) + (x) + (t);         \
    a = rotl(a, s) + b

// Takes the bit of y where x is 1 and the bit of z where x is 0.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same choice with z as the selector: x where z is 1, y where it is 0.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Compresses one 64-byte block; words are loaded bytewise-safe at any address.
void compress(uint32_t state[4], const uint8_t* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = load_le32(block + 4 * i);
    }
    uint32_t a = state[0];
    uint32_t b = state[1];
    uint32_t c = state[2];
    uint32_t d = state[3];

    // The first round takes the words in order.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    // The second round takes word (1 + 5i) mod 16: 1, 6, 11, 0 and so on.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    // The third round takes word (5 + 3i) mod 16: 5, 8, 11, 14, 1 and so on.
    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    // The fourth round takes word 7i mod 16: 0, 7, 14, 5 and so on.
    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

    // Adding the old state chains this block to the ones before it; without it the steps could be
    // run backwards.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void store_le32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

}  // namespace

// The buffer needs no clearing, since a length of zero means that none of its bytes are held.
void ut_md5_init(a_md5_context* ctx) {
    ctx->bits_low = 0;
    ctx->bits_high = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void ut_md5_update(a_md5_context* ctx, const uint8_t* data, int32_t length) {
    // Also keeps a negative length from turning into a huge unsigned count.
    if (length <= 0) {
        return;
    }
    uint32_t n = uint32_t(length);
    // Must be read before the length grows. After 100 bytes bits_low is 800, and 100 & 63 gives 36
    // bytes held.
    uint32_t held = (ctx->bits_low >> 3) & 63;
    uint32_t bits_before = ctx->bits_low;
    ctx->bits_low += n << 3;
    // An unsigned sum smaller than before has wrapped, so one is carried.
    if (ctx->bits_low < bits_before) {
        ++ctx->bits_high;
    }
    // These are the three bits that n << 3 pushed out: 0x20000000 bytes add 0 to the low word and
    // 1 to the high word.
    ctx->bits_high += n >> 29;

    ut_feed_blocks(ctx->state, ctx->buffer, held, data, n, compress);
}

void ut_md5_final(a_md5_context* ctx, uint8_t digest[16]) {
    uint8_t length_field[8];
    // The length is saved first, because the padding updates below count their own bytes too.
    store_le32(length_field, ctx->bits_low);
    store_le32(length_field + 4, ctx->bits_high);

    static const uint8_t padding[64] = {0x80};
    uint32_t held = (ctx->bits_low >> 3) & 63;
    // Pads to 56 bytes modulo 64, leaving room for the length. The result is 1 to 64, which fits
    // the padding array: 55 held gives 1, while 56 held gives 64 and spills into another block.
    uint32_t pad = held < 56 ? 56 - held : 120 - held;
    ut_md5_update(ctx, padding, int32_t(pad));
    // These eight bytes complete the last block, so the state is final afterwards.
    ut_md5_update(ctx, length_field, 8);

    for (int i = 0; i < 4; ++i) {
        store_le32(digest + 4 * i, ctx->state[i]);
    }
}
