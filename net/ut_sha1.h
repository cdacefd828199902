#ifndef NET_UT_SHA1_H
#define NET_UT_SHA1_H
// SHA-1 digest: context with init, update and final, and one-shot forms.
#include <cstdint>

struct a_sha1_context {
    uint32_t held;         // bytes of the current block in the buffer, 0..63
    uint32_t blocks_high;  // count of 64-byte blocks compressed, high word
    uint32_t blocks_low;   // and low word
    uint32_t block[16];    // block buffer; a whole block as big-endian words
    uint32_t state[5];     // chaining values; the digest after final
};

// Each answers 0 unless said otherwise.
int ut_sha1_init(a_sha1_context* ctx);
// As init, with the caller's chaining values.
int ut_sha1_init_state(a_sha1_context* ctx, const uint32_t state[5]);
// A length of 0 or below adds nothing.
int ut_sha1_update(a_sha1_context* ctx, const void* data, int32_t length);
// Pads and adds the length; the state then holds the digest words.
int ut_sha1_final(a_sha1_context* ctx);
// Compresses the block buffer (big-endian words) into the state.
void ut_sha1_transform(a_sha1_context* ctx);
// Compresses with the processor's SHA instructions when native is nonzero
// and the processor has them, with the portable code otherwise; 1 when the
// instructions are in use. The first block chooses by itself.
int ut_sha1_select(int native);
// Zeroes block words first_free..14 (at 15: zeroes word 15, compresses and
// zeroes words 0..14), stores value as word 15 and compresses. -1 without
// any change when first_free is outside 0..15.
int ut_sha1_finish_word(a_sha1_context* ctx, int32_t first_free, uint32_t value);
// Reverses the byte order of bytes / 4 words in place; answers that count.
uint32_t ut_swap_words(uint32_t* words, uint32_t bytes);

// One-shot digests as five words in machine order (write each word most
// significant byte first for the 20 digest bytes).
int ut_sha1_buffer(const void* data, int32_t length, uint32_t digest[5]);
int ut_sha1_text(const char* text, uint32_t digest[5]);
// 1 when the file cannot be opened or read.
int ut_sha1_file(const char* path, uint32_t digest[5]);
// The file's bytes followed by value's four bytes, most significant first.
int ut_sha1_file_with_value(const char* path, uint32_t value, uint32_t digest[5]);

#endif
