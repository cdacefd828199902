#include "utils/ut_crc32.h"

#include <cstring>

#include "utils/ut_codec_choice.h"

#ifdef UT_CODEC_X86
#include <immintrin.h>

#include "utils/ut_cpu.h"
#endif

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

uint32_t update_portable(uint32_t crc, const uint8_t* data, uint32_t left) {
    const auto& t = tables.table;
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

#ifdef UT_CODEC_X86
#define UT_CRC_TARGET __attribute__((target("pclmul,ssse3,sse4.1")))

// Multiplies both halves of x by the constants in k (x^(n) mod P for the two
// fold distances) and adds the next 16 bytes.
UT_CRC_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

UT_CRC_TARGET inline __m128i load(const uint8_t* data, int lane) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data) + lane);
}

// Carry-less multiplication folding: four 16-byte lanes 64 bytes apart, then
// one lane, then a Barrett reduction of the last 64 bits. Bytes after the last
// whole 16 go through the tables.
UT_CRC_TARGET uint32_t update_pclmul(uint32_t crc, const uint8_t* data, uint32_t left) {
    if (left < 64) {
        return update_portable(crc, data, left);
    }
    const __m128i by_four = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i by_one = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    __m128i x[4] = {_mm_xor_si128(load(data, 0), _mm_cvtsi32_si128(int(crc))), load(data, 1), load(data, 2), load(data, 3)};
    data += 64;
    left -= 64;
    for (; left >= 64; data += 64, left -= 64) {
#pragma GCC unroll 4
        for (int lane = 0; lane < 4; ++lane) {
            x[lane] = fold(x[lane], by_four, load(data, lane));
        }
    }
    __m128i acc = fold(fold(fold(x[0], by_one, x[1]), by_one, x[2]), by_one, x[3]);
    for (; left >= 16; data += 16, left -= 16) {
        acc = fold(acc, by_one, load(data, 0));
    }
    // 128 bits to 64, then to 32 by Barrett reduction.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    acc = _mm_xor_si128(_mm_srli_si128(acc, 8), _mm_clmulepi64_si128(acc, by_one, 0x10));
    acc = _mm_xor_si128(_mm_srli_si128(acc, 4),
                        _mm_clmulepi64_si128(_mm_and_si128(acc, low32), _mm_set_epi64x(0, 0x0163cd6124), 0x00));
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i quotient = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(acc, low32), barrett, 0x10), low32);
    acc = _mm_xor_si128(acc, _mm_clmulepi64_si128(quotient, barrett, 0x00));
    return update_portable(uint32_t(_mm_extract_epi32(acc, 1)), data, left);
}

a_codec_choice<uint32_t (*)(uint32_t, const uint8_t*, uint32_t)> update(update_portable, update_pclmul,
                                                                        ut_cpu_has_pclmul);
#else
a_codec_choice<uint32_t (*)(uint32_t, const uint8_t*, uint32_t)> update(update_portable, nullptr, nullptr);
#endif

}  // namespace

int ut_crc32_select(int native) {
    return update.select(native);
}

uint32_t ut_crc32_update(uint32_t crc, const uint8_t* data, int32_t length) {
    return length <= 0 ? crc : update.get()(crc, data, uint32_t(length));
}
