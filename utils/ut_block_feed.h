#ifndef UT_BLOCK_FEED_H
#define UT_BLOCK_FEED_H
// Feeding bytes to a hash that works on whole 64-byte blocks.
#include <cstdint>
#include <cstring>

// Adds length bytes of data to block, which already holds held bytes
// (below 64), calling compress(state, block) for each block that completes;
// the remainder stays in block.
template <typename State>
void ut_feed_blocks(State* state, uint8_t block[64], uint32_t held, const uint8_t* data, uint32_t length,
                    void (*compress)(State*, const uint8_t*)) {
    if (held != 0) {
        uint32_t room = 64 - held;
        if (length < room) {
            if (length != 0) memcpy(block + held, data, length);
            return;
        }
        memcpy(block + held, data, room);
        compress(state, block);
        data += room;
        length -= room;
    }
    for (; length >= 64; data += 64, length -= 64) compress(state, data);
    if (length != 0) memcpy(block, data, length);
}

#endif
