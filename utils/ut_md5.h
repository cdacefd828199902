#ifndef UT_MD5_H
#define UT_MD5_H

#include <cstdint>

// MD5 state: message length in bits, chaining values, current block.
struct a_md5_context {
    uint32_t bits_low;
    uint32_t bits_high;
    uint32_t state[4];
    uint8_t buffer[64];
};

static_assert(sizeof(a_md5_context) == 88, "a_md5_context is 88 bytes");

void ut_md5_init(a_md5_context* ctx);
// Adds data; a length of 0 or below adds nothing. Any alignment is fine.
void ut_md5_update(a_md5_context* ctx, const uint8_t* data, int32_t length);
// Pads, writes the digest; the context must be initialised again for reuse.
void ut_md5_final(a_md5_context* ctx, uint8_t digest[16]);

#endif
