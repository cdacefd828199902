#include "utils/ut_crc32.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word-wise CRC loop assumes little-endian loads");

namespace {

constexpr uint32_t polynomial = 0xEDB88320u;

// table[0] is the byte table; table[k] advances a byte that lies k bytes
// before the end of an 8-byte step, so eight lookups process eight bytes.
struct crc_tables {
    uint32_t table[8][256];

    constexpr crc_tables() : table() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit) {
                value = (value & 1) ? (value >> 1) ^ polynomial : value >> 1;
            }
            table[0][i] = value;
        }
        for (int k = 1; k < 8; ++k) {
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t previous = table[k - 1][i];
                table[k][i] = (previous >> 8) ^ table[0][previous & 0xFF];
            }
        }
    }
};

constexpr crc_tables tables;

static_assert(tables.table[0][1] == 0x77073096u, "CRC table");

uint32_t load_le32(const uint8_t* p) {
    uint32_t value;
    memcpy(&value, p, sizeof value);
    return value;
}

}  // namespace

uint32_t ut_crc32_update(uint32_t crc, const uint8_t* data, int32_t length) {
    if (length <= 0) {
        return crc;
    }
    const auto& t = tables.table;
    uint32_t left = uint32_t(length);
    while (left >= 8) {
        uint32_t low = load_le32(data) ^ crc;
        uint32_t high = load_le32(data + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
              t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
        data += 8;
        left -= 8;
    }
    while (left-- != 0) {
        crc = (crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF];
    }
    return crc;
}
