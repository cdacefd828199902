#include "unixdist/setupkit/tic/tic_key.h"

#include <cstring>

#include "builtin_keys.h"

namespace {

constexpr uint8_t kKey[] = {TIC_KEY_BYTES};
constexpr size_t kStart = TIC_KEY_WALK_START;

constexpr size_t table_size()
{
    size_t size = kStart + 1;
    for (uint8_t byte : kKey)
        size += byte;
    return size;
}

struct KeyTable {
    uint8_t bytes[table_size()];
};

// Byte k(i) at p(i), p(i+1) = p(i) + k(i), a 0 after the last; the rest is
// non-zero filler from a fixed linear congruential sequence.
constexpr KeyTable build_table()
{
    KeyTable table{};
    uint32_t state = 0x2545f491u;
    for (size_t i = 0; i < sizeof table.bytes; i++) {
        state = state * 1664525u + 1013904223u;
        table.bytes[i] = (uint8_t)((state >> 24) % 255 + 1);
    }
    size_t at = kStart;
    for (uint8_t byte : kKey) {
        table.bytes[at] = byte;
        at += byte;
    }
    table.bytes[at] = 0;
    return table;
}

constexpr KeyTable kTable = build_table();

}  // namespace

size_t tic_build_key(uint8_t buf[TIC_KEY_BUFFER])
{
    memset(buf, 0, TIC_KEY_BUFFER);
    // Read through volatile, so that the walk runs over the table and the
    // key itself never appears as constants in the code.
    const volatile uint8_t* table = kTable.bytes;
    size_t length = 0;
    size_t at = kStart;
    while (at < sizeof kTable.bytes && length < 64) {
        uint8_t byte = table[at];
        if (byte == 0)
            break;
        buf[length++] = byte;
        at += byte;
    }
    return length;
}
