#ifndef UT_SHA256_H
#define UT_SHA256_H

#include <cstdint>

// SHA-256 state. The block buffer holds total % 64 bytes.
struct a_sha256_context {
    uint64_t total;  // bytes hashed so far
    uint8_t block[64];
    uint32_t state[8];
};

static_assert(sizeof(a_sha256_context) == 104, "a_sha256_context is 104 bytes");

// Each returns 1; none can fail.
int ut_sha256_init(a_sha256_context* ctx);
int ut_sha256_update(a_sha256_context* ctx, const uint8_t* data, uint32_t length);
// Pads, writes the digest; the context must be initialised again for reuse.
int ut_sha256_final(a_sha256_context* ctx, uint8_t digest[32]);
// Hashes one message; a negative length hashes the empty message.
int ut_sha256(uint8_t digest[32], const uint8_t* data, int32_t length);

// Hashes with the processor's SHA instructions when native is nonzero and
// the processor has them, with the portable code otherwise; 1 when the
// instructions are in use. The first hash chooses by itself.
int ut_sha256_select(int native);

// Writes the padding that final appends for the context's byte count (0x80,
// zeros, the 64-bit big-endian bit count) and returns its length, 9 to 72.
uint32_t ut_sha256_padding(const a_sha256_context* ctx, uint8_t tail[72]);

#endif
