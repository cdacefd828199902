// SHA-1 with a fully unrolled compression.
#include "net/ut_sha1.h"

#include <fcntl.h>

#include <cstring>

#include "utils/ut_codec_choice.h"
#include "utils/ut_syscall.h"

#ifdef UT_CODEC_X86
#include <immintrin.h>

#include "utils/ut_cpu.h"
#endif

namespace {

// The starting chaining values that the SHA-1 standard defines.
const uint32_t initial_state[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u,
                                   0xc3d2e1f0u};

// 6400 is 100 blocks of 64 bytes, so full reads leave nothing over and go to the compression
// without passing through the block buffer.
const uint32_t file_piece = 6400;

// n must be 1 to 31: at 0 the right shift would be by 32, which is undefined. The callers use 1, 5
// and 30.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// memcpy allows p to have any alignment. The bytes 61 62 63 80 give 0x61626380 on either byte
// order.
inline uint32_t load_be(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

// The block has two forms: update and final fill it as bytes through this view, while the
// compression reads it as words. block_to_words must run between the two.
uint8_t* block_bytes(a_sha1_context* ctx) { return reinterpret_cast<uint8_t*>(ctx->block); }

// Turns the first count words of bytes in the block into big-endian words.
void block_to_words(a_sha1_context* ctx, int count) {
    // Working in place is sound because word i is loaded from bytes 4i to 4i + 3 before the store
    // overwrites those same bytes.
    const uint8_t* bytes = block_bytes(ctx);
    for (int i = 0; i < count; ++i) {
        ctx->block[i] = load_be(bytes + 4 * i);
    }
}

// Joining the halves carries the low word into the high one: 0xffffffff plus 1 gives low 0 and
// high one more.
void count_blocks(a_sha1_context* ctx, uint32_t count) {
    const uint64_t blocks = ((uint64_t{ctx->blocks_high} << 32) | ctx->blocks_low) + count;
    ctx->blocks_high = static_cast<uint32_t>(blocks >> 32);
    ctx->blocks_low = static_cast<uint32_t>(blocks);
}

// Expects the block already converted to words. It is for message blocks; final compresses its
// padding without counting it.
void compress_counted(a_sha1_context* ctx) {
    ut_sha1_transform(ctx);
    count_blocks(ctx, 1);
}

// Compresses count whole blocks of bytes into the state and counts them.
void compress_blocks(a_sha1_context* ctx, const uint8_t* data, uint32_t count);

// explicit_bzero is not optimised away, as a memset of a variable about to go out of scope could
// be.
void wipe(void* block, size_t size) { explicit_bzero(block, size); }

// Hashes the file and then the tail as one message. digest is written only when the file was read
// to its end; on failure the answer is 1 and digest keeps its old contents.
int hash_file(const char* path, const uint8_t* tail, uint32_t tail_length, uint32_t digest[5]) {
    int fd = ut_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        return 1;
    }
    a_sha1_context ctx;
    ut_sha1_init(&ctx);
    uint8_t piece[file_piece];
    ssize_t got;
    // got outlives the loop because its last value tells end of file, 0, from a read error, below
    // 0. Short reads are fine, since update buffers incomplete blocks.
    while ((got = ut_read(fd, piece, sizeof piece)) > 0) {
        ut_sha1_update(&ctx, piece, static_cast<int32_t>(got));
    }
    ut_close(fd);
    int result = 1;
    if (got == 0) {
        ut_sha1_update(&ctx, tail, static_cast<int32_t>(tail_length));
        ut_sha1_final(&ctx);
        memcpy(digest, ctx.state, sizeof ctx.state);
        result = 0;
    }
    // Runs after success and read error alike, as the context holds message bytes and chaining
    // values.
    wipe(&ctx, sizeof ctx);
    return result;
}

}  // namespace

int ut_sha1_init(a_sha1_context* ctx) { return ut_sha1_init_state(ctx, initial_state); }

// The block count restarts at zero even with the caller's chaining values, so the length that
// final appends covers just the bytes added after this call.
int ut_sha1_init_state(a_sha1_context* ctx, const uint32_t state[5]) {
    ctx->held = 0;
    ctx->blocks_high = 0;
    ctx->blocks_low = 0;
    memset(ctx->block, 0, sizeof ctx->block);
    memcpy(ctx->state, state, sizeof ctx->state);
    return 0;
}

// Works in three stages: fill up a partly filled block, compress whole blocks straight from the
// input, keep the rest. With 60 bytes held and 200 more, 4 complete the block, 192 go through as
// three blocks and 4 stay held.
int ut_sha1_update(a_sha1_context* ctx, const void* data, int32_t length) {
    if (length <= 0) {
        return 0;
    }
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint32_t left = static_cast<uint32_t>(length);
    if (ctx->held > 0) {
        uint32_t take = 64 - ctx->held;
        if (take > left) {
            take = left;
        }
        memcpy(block_bytes(ctx) + ctx->held, in, take);
        ctx->held += take;
        in += take;
        left -= take;
        // The input ran out before the block was full. Going on would reach the copy below, which
        // sets held to the remaining 0 bytes and so loses what was gathered.
        if (ctx->held < 64) {
            return 0;
        }
        block_to_words(ctx, 16);
        compress_counted(ctx);
        ctx->held = 0;
    }
    compress_blocks(ctx, in, left / 64);
    in += left / 64 * 64;
    left %= 64;
    // Nothing is held at this point, so the rest can go to the start of the buffer. It is 0 to 63
    // bytes, which keeps held below 64.
    memcpy(block_bytes(ctx), in, left);
    ctx->held = left;
    return 0;
}

int ut_sha1_final(a_sha1_context* ctx) {
    const uint64_t blocks = (uint64_t{ctx->blocks_high} << 32) | ctx->blocks_low;
    // Taken before the padding changes anything. One block and 10 held bytes give (64 + 10) * 8 =
    // 592 bits.
    const uint64_t bits = (blocks * 64 + ctx->held) * 8;
    uint8_t* bytes = block_bytes(ctx);
    // held is at most 63, so the marker byte has room.
    bytes[ctx->held] = 0x80;
    // The marker and the 8 length bytes must fit behind the data: 55 + 1 + 8 = 64 just does. From
    // 56 on, this block is closed with zeros and the length goes into a second one.
    if (ctx->held > 55) {
        memset(bytes + ctx->held + 1, 0, 63 - ctx->held);
        block_to_words(ctx, 16);
        ut_sha1_transform(ctx);
        // The buffer now holds compressed words, so the 56 bytes in front of the length are
        // cleared for the second block.
        memset(bytes, 0, 56);
    } else {
        memset(bytes + ctx->held + 1, 0, 55 - ctx->held);
    }
    // Just 14 words are converted, because words 14 and 15 are stored next as numbers in machine
    // order.
    block_to_words(ctx, 14);
    ctx->block[14] = static_cast<uint32_t>(bits >> 32);
    ctx->block[15] = static_cast<uint32_t>(bits);
    ut_sha1_transform(ctx);
    // The chaining values and block counts stay, so the context needs an init before it takes
    // another message.
    ctx->held = 0;
    return 0;
}

// One step: e gains the rotated a, the round function, the constant and the
// schedule word; b rotates by 30.
#define SHA1_STEP(a, b, c, d, e, f, k, x) \
    e += rol(a, 5) + (f) + (k) + (x);     \
    b = rol(b, 30);
// Picks the bit of c where b is 1 and that of d where b is 0: with b = 1 it reduces to c ^ d ^ d =
// c.
#define SHA1_F0(b, c, d) (((c ^ d) & b) ^ d)
#define SHA1_F1(b, c, d) (b ^ c ^ d)
// The majority of the three bits. The two terms never share a set bit, so adding them equals OR
// and carries nothing.
#define SHA1_F2(b, c, d) ((b & c) + (d & (b ^ c)))
// Schedule word i, expanded in place over the 16-word window.
#define SHA1_W(i) (w[(i) & 15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
// Five steps rotate the names of the variables instead of moving values. After the fifth each name
// is back in its first role, so uses of this macro can follow one another directly.
#define SHA1_FIVE(F, k, x0, x1, x2, x3, x4)     \
    SHA1_STEP(a, b, c, d, e, F(b, c, d), k, x0) \
    SHA1_STEP(e, a, b, c, d, F(a, b, c), k, x1) \
    SHA1_STEP(d, e, a, b, c, F(e, a, b), k, x2) \
    SHA1_STEP(c, d, e, a, b, F(d, e, a), k, x3) \
    SHA1_STEP(b, c, d, e, a, F(c, d, e), k, x4)

namespace {

void transform_portable(uint32_t state[5], const uint32_t block[16]) {
    // The schedule is expanded in a copy because the caller's block is const.
    uint32_t w[16];
    memcpy(w, block, sizeof w);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    const uint32_t k0 = 0x5a827999u, k1 = 0x6ed9eba1u, k2 = 0x8f1bbcdcu, k3 = 0xca62c1d6u;
    // SHA1_W also stores into the window, so the step macro must use its word exactly once and the
    // words must come in rising order. Word 16 reads slots 13, 8, 2 and 0, then replaces slot 0.
    SHA1_FIVE(SHA1_F0, k0, w[0], w[1], w[2], w[3], w[4])
    SHA1_FIVE(SHA1_F0, k0, w[5], w[6], w[7], w[8], w[9])
    SHA1_FIVE(SHA1_F0, k0, w[10], w[11], w[12], w[13], w[14])
    SHA1_FIVE(SHA1_F0, k0, w[15], SHA1_W(16), SHA1_W(17), SHA1_W(18), SHA1_W(19))
    SHA1_FIVE(SHA1_F1, k1, SHA1_W(20), SHA1_W(21), SHA1_W(22), SHA1_W(23), SHA1_W(24))
    SHA1_FIVE(SHA1_F1, k1, SHA1_W(25), SHA1_W(26), SHA1_W(27), SHA1_W(28), SHA1_W(29))
    SHA1_FIVE(SHA1_F1, k1, SHA1_W(30), SHA1_W(31), SHA1_W(32), SHA1_W(33), SHA1_W(34))
    SHA1_FIVE(SHA1_F1, k1, SHA1_W(35), SHA1_W(36), SHA1_W(37), SHA1_W(38), SHA1_W(39))
    SHA1_FIVE(SHA1_F2, k2, SHA1_W(40), SHA1_W(41), SHA1_W(42), SHA1_W(43), SHA1_W(44))
    SHA1_FIVE(SHA1_F2, k2, SHA1_W(45), SHA1_W(46), SHA1_W(47), SHA1_W(48), SHA1_W(49))
    SHA1_FIVE(SHA1_F2, k2, SHA1_W(50), SHA1_W(51), SHA1_W(52), SHA1_W(53), SHA1_W(54))
    SHA1_FIVE(SHA1_F2, k2, SHA1_W(55), SHA1_W(56), SHA1_W(57), SHA1_W(58), SHA1_W(59))
    SHA1_FIVE(SHA1_F1, k3, SHA1_W(60), SHA1_W(61), SHA1_W(62), SHA1_W(63), SHA1_W(64))
    SHA1_FIVE(SHA1_F1, k3, SHA1_W(65), SHA1_W(66), SHA1_W(67), SHA1_W(68), SHA1_W(69))
    SHA1_FIVE(SHA1_F1, k3, SHA1_W(70), SHA1_W(71), SHA1_W(72), SHA1_W(73), SHA1_W(74))
    SHA1_FIVE(SHA1_F1, k3, SHA1_W(75), SHA1_W(76), SHA1_W(77), SHA1_W(78), SHA1_W(79))
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

#undef SHA1_FIVE
#undef SHA1_W
#undef SHA1_F2
#undef SHA1_F1
#undef SHA1_F0
#undef SHA1_STEP

// One compression of a block of words in machine order, and of count blocks
// of bytes.
struct a_sha1_impl {
    void (*words)(uint32_t state[5], const uint32_t block[16]);
    void (*blocks)(uint32_t state[5], const uint8_t* data, uint32_t count);
};

const a_sha1_impl portable = {
    transform_portable,
    [](uint32_t state[5], const uint8_t* data, uint32_t count) {
        // A count of 0 leaves the state alone, which update relies on when less than a block is
        // left.
        for (; count != 0; --count, data += 64) {
            uint32_t w[16];
            for (int i = 0; i < 16; ++i) {
                w[i] = load_be(data + 4 * i);
            }
            transform_portable(state, w);
        }
    },
};

#ifdef UT_CODEC_X86
// Allows the SHA and SSE intrinsics in the marked functions without raising the requirements of
// the whole file. Such a function may run only where the processor has these instructions.
#define UT_SHA1_TARGET __attribute__((target("sha,ssse3,sse4.1")))

// Five groups of four rounds with round function F. m holds the last four
// schedule groups; group g replaces group g - 4 from g = 4 on. previous is
// abcd before the last group, whose rotated a becomes the next e.
template <int F>
UT_SHA1_TARGET inline __attribute__((always_inline)) void sha1_groups(int first, __m128i& abcd, __m128i& previous,
                                                                     __m128i& e, __m128i m[4]) {
#pragma GCC unroll 5
    // The four calls start at 0, 5, 10 and 15, giving 20 groups or 80 rounds. F is a template
    // argument because sha1rnds4 needs it as a constant.
    for (int g = first; g < first + 5; ++g) {
        __m128i& x = m[g & 3];
        if (g >= 4) {
            // The slots after x hold groups g - 3, g - 2 and g - 1. msg1 combines the words 16 and
            // 14 back, the XOR adds those 8 back, and msg2 adds those 3 back and rotates by 1.
            x = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(x, m[(g + 1) & 3]), m[(g + 2) & 3]),
                                   m[(g + 3) & 3]);
        }
        // Group 0 has no group before it, so the starting E is added as it stands instead of being
        // derived from a rotated a.
        e = g == 0 ? _mm_add_epi32(e, x) : _mm_sha1nexte_epu32(previous, x);
        // Must be saved before the rounds replace abcd, since the next group takes its e from
        // here.
        previous = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e, F);
    }
}

// The SHA extensions: sha1rnds4 runs four rounds, msg1 and msg2 extend the
// schedule four words at a time. e holds E in its top lane.
UT_SHA1_TARGET inline __attribute__((always_inline)) void block_sha_ni(__m128i& abcd, __m128i& e, __m128i m[4]) {
    const __m128i abcd_start = abcd, e_start = e;
    __m128i previous = abcd;
    sha1_groups<0>(0, abcd, previous, e, m);
    sha1_groups<1>(5, abcd, previous, e, m);
    sha1_groups<2>(10, abcd, previous, e, m);
    sha1_groups<3>(15, abcd, previous, e, m);
    // Does two jobs at once: it rotates the last saved a into the final e and adds the starting e.
    // The lower lanes come from e_start and so stay zero, as group 0 of the next block needs.
    e = _mm_sha1nexte_epu32(previous, e_start);
    abcd = _mm_add_epi32(abcd, abcd_start);
}

// Compresses count blocks of 16 bytes each put in schedule order by order.
UT_SHA1_TARGET inline __attribute__((always_inline)) void run_sha_ni(uint32_t state[5], const uint8_t* data,
                                                                    uint32_t count, __m128i order) {
    // 0x1B reverses the four lanes, putting a in the top lane where the SHA instructions expect
    // it. The state stays in registers across the blocks and is stored once after the loop.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; count != 0; --count, data += 64) {
        __m128i m[4];
        for (int i = 0; i < 4; ++i) {
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data) + i), order);
        }
        block_sha_ni(abcd, e, m);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = uint32_t(_mm_extract_epi32(e, 3));
}

const a_sha1_impl sha_ni = {
    // Words in machine order: only their order reverses.
    [](uint32_t state[5], const uint32_t block[16]) UT_SHA1_TARGET {
        // Word 0, bytes 0 to 3, moves to bytes 12 to 15 with its own byte order kept.
        run_sha_ni(state, reinterpret_cast<const uint8_t*>(block), 1,
                   _mm_set_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    },
    // Bytes: every byte of the 16 reverses.
    [](uint32_t state[5], const uint8_t* data, uint32_t count) UT_SHA1_TARGET {
        // Byte 0 of the data becomes the top byte of the top lane, so one shuffle does both the
        // big-endian load and the reversal of the words.
        run_sha_ni(state, data, count, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    },
};

// One choice for all contexts. A digest may change paths between blocks, because both tables work
// on the same state layout.
a_codec_choice<const a_sha1_impl*> transform(&portable, &sha_ni, ut_cpu_has_sha);
#else
a_codec_choice<const a_sha1_impl*> transform(&portable, nullptr, nullptr);
#endif

// Reads data directly and bypasses the block buffer, so held must be 0 or the bytes would be
// compressed out of order.
void compress_blocks(a_sha1_context* ctx, const uint8_t* data, uint32_t count) {
    transform.get()->blocks(ctx->state, data, count);
    count_blocks(ctx, count);
}

}  // namespace

int ut_sha1_select(int native) { return transform.select(native); }

// Touches neither held nor the block counts; callers that need counting do it themselves.
void ut_sha1_transform(a_sha1_context* ctx) { transform.get()->words(ctx->state, ctx->block); }

int ut_sha1_finish_word(a_sha1_context* ctx, int32_t first_free, uint32_t value) {
    if (first_free < 0 || first_free > 15) {
        return -1;
    }
    // At 14 just word 14 is cleared, and at 15 the loop does nothing because the branch below
    // handles that case.
    for (int i = first_free; i < 15; ++i) {
        ctx->block[i] = 0;
    }
    if (first_free == 15) {
        ctx->block[15] = 0;
        ut_sha1_transform(ctx);
        // Word 15 is left out because value overwrites it next.
        memset(ctx->block, 0, 15 * sizeof ctx->block[0]);
    }
    ctx->block[15] = value;
    ut_sha1_transform(ctx);
    return 0;
}

// Bytes past the last whole word stay as they are: 11 bytes swap two words and leave three bytes
// alone.
uint32_t ut_swap_words(uint32_t* words, uint32_t bytes) {
    const uint32_t count = bytes / 4;
    for (uint32_t i = 0; i < count; ++i) {
        words[i] = __builtin_bswap32(words[i]);
    }
    return count;
}

// A length of 0 or below gives the digest of the empty message, because update then adds nothing.
int ut_sha1_buffer(const void* data, int32_t length, uint32_t digest[5]) {
    a_sha1_context ctx;
    ut_sha1_init(&ctx);
    ut_sha1_update(&ctx, data, length);
    ut_sha1_final(&ctx);
    memcpy(digest, ctx.state, sizeof ctx.state);
    wipe(&ctx, sizeof ctx);
    return 0;
}

// The terminating zero is not hashed. text must not be null, and its length must fit in an
// int32_t.
int ut_sha1_text(const char* text, uint32_t digest[5]) {
    return ut_sha1_buffer(text, static_cast<int32_t>(strlen(text)), digest);
}

// The null tail is not read, since update returns on length 0 before using the pointer.
int ut_sha1_file(const char* path, uint32_t digest[5]) { return hash_file(path, nullptr, 0, digest); }

int ut_sha1_file_with_value(const char* path, uint32_t value, uint32_t digest[5]) {
    // Shifts fix the byte order whatever the machine's: 0x12345678 becomes 12 34 56 78.
    const uint8_t tail[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                             static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return hash_file(path, tail, sizeof tail, digest);
}
