// The single-byte map converters.
#include "utils/locale/ut_sbcs_converters.h"

#include <algorithm>
#include <cstring>

namespace {

// The unit's two bytes in output order.
inline void unit_bytes(uint16_t unit, bool big_endian, uint8_t* first, uint8_t* second) {
    *first = static_cast<uint8_t>(big_endian ? unit >> 8 : unit);
    *second = static_cast<uint8_t>(big_endian ? unit : unit >> 8);
}

// True when table gives every ASCII byte its own value.
bool keeps_ascii(const uint16_t* table) {
    // Bytes from 0x80 up are not checked, since map_units skips the lookup only for blocks in
    // which no byte has its top bit set.
    for (uint16_t b = 0; b < 0x80; ++b)
        if (table[b] != b) return false;
    return true;
}

// Maps [in, stop) through table into units at out; the byte order is a
// template argument so that the loops hold no test of it. Eight units at a
// time are built in a local block and stored at once, so that no store can
// change what the next lookup reads; when the table keeps ASCII, a block of
// eight ASCII bytes needs no lookup.
template <bool BigEndian>
void map_units(const uint16_t* table, bool ascii_kept, const uint8_t* in, const uint8_t* stop,
               uint8_t* out) {
    constexpr size_t BLOCK = 8;
    // The remaining length is compared as a count, so in is never moved past stop. 19 bytes give
    // two blocks and leave three bytes to the last loop.
    for (; static_cast<size_t>(stop - in) >= BLOCK; in += BLOCK, out += 2 * BLOCK) {
        uint64_t bytes;
        // The copy lets in have any alignment. The byte order of the loaded value does not matter,
        // as the mask below is the same for each byte.
        std::memcpy(&bytes, in, sizeof bytes);
        uint8_t block[2 * BLOCK];
        // One test covers the top bits of all eight bytes. A single byte such as 0x80 sends the
        // whole block through the table.
        if (ascii_kept && (bytes & 0x8080808080808080ull) == 0) {
            for (size_t k = 0; k < BLOCK; ++k)
                unit_bytes(in[k], BigEndian, &block[2 * k], &block[2 * k + 1]);
        } else {
            for (size_t k = 0; k < BLOCK; ++k)
                unit_bytes(table[in[k]], BigEndian, &block[2 * k], &block[2 * k + 1]);
        }
        std::memcpy(out, block, sizeof block);
    }
    for (; in < stop; ++in, out += 2) unit_bytes(table[*in], BigEndian, out, out + 1);
}

}  // namespace

SBCSToUTF16MapCharsetConverter::SBCSToUTF16MapCharsetConverter(UTLocale* locale_,
                                                               const UTCharsetInfo* target_,
                                                               const UTCharsetInfo* source_)
    : CharsetConverterBase(locale_, target_, source_), map(nullptr), reserved(0), pending(0),
      pending_byte(0), big_endian_(target_ != nullptr && target_->id == UT_CHARSET_ID_UTF16BE),
      ascii_kept_(false) {
    // Any other pair leaves map null, which makes the converter invalid and convert fail at its
    // first line.
    if (source_ != nullptr && source_->max_bytes == 1 && target_ != nullptr && target_->width == 2)
        map = locale_->sbcs_to_utf16_map(source_);
    valid = map != nullptr;
    // valid is tested first because keeps_ascii would read through a null map.
    ascii_kept_ = valid && keeps_ascii(map);
}

// Drops a held second byte, so the next convert starts on a unit boundary; the map stays in use.
void SBCSToUTF16MapCharsetConverter::reset() {
    status = 0;
    pending = 0;
}

int SBCSToUTF16MapCharsetConverter::convert(PivotBuffer*, char** dst, char* dst_end,
                                            const char** src, const char* src_end, int) {
    if (map == nullptr) return UT_CONV_ICU_FAILURE;
    uint8_t* out = reinterpret_cast<uint8_t*>(*dst);
    uint8_t* const out_end = reinterpret_cast<uint8_t*>(dst_end);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(*src);
    const uint8_t* const in_end = reinterpret_cast<const uint8_t*>(src_end);
    // The held byte goes out first, since its other half ended the previous output. With no room
    // at all it stays held and the block below is skipped, so no later unit can overtake it.
    if (pending && out < out_end) {
        *out++ = pending_byte;
        pending = 0;
    }
    if (!pending) {
        // Only whole units are counted here: 4 input bytes and 5 free output bytes give min(4, 2)
        // = 2 units and leave one byte free.
        size_t units = std::min<size_t>(static_cast<size_t>(in_end - in),
                                        static_cast<size_t>(out_end - out) / 2);
        (big_endian_ ? map_units<true> : map_units<false>)(map, ascii_kept_, in, in + units, out);
        in += units;
        out += 2 * units;
        // That last free byte takes the first half of one more unit. The input byte then counts as
        // consumed, although its second half is only stored in pending_byte.
        if (in < in_end && out_end - out == 1) {
            unit_bytes(map[*in++], big_endian_, out++, &pending_byte);
            pending = 1;
        }
    }
    *dst = reinterpret_cast<char*>(out);
    *src = reinterpret_cast<const char*>(in);
    // A held byte reports full output even when the input is used up, so that the caller comes
    // back with more room.
    return (in < in_end || pending) ? UT_CONV_OUTPUT_FULL : UT_CONV_OK;
}

int SBCSToUTF16MapCharsetConverter::may_substitute() const { return 0; }

void SBCSToUTF16MapCharsetConverter::close() {
    map = nullptr;
    valid = 0;
}

BytemapCharsetConverter::BytemapCharsetConverter(UTLocale* locale_, const UTCharsetInfo* target_,
                                                 const UTCharsetInfo* source_)
    : CharsetConverterBase(locale_, target_, source_), map(nullptr) {
    const UTBytemapEntry* entry = locale_->find_bytemap(target_, source_, 1);
    if (entry != nullptr) map = entry->map;
    valid = map != nullptr;
}

// Nothing passes from one call to the next, as each input byte gives its one output byte within
// the same call.
void BytemapCharsetConverter::reset() {}

int BytemapCharsetConverter::convert(PivotBuffer*, char** dst, char* dst_end, const char** src,
                                     const char* src_end, int) {
    if (map == nullptr) return UT_CONV_ICU_FAILURE;
    size_t input = static_cast<size_t>(src_end - *src);
    size_t n = std::min(input, static_cast<size_t>(dst_end - *dst));
    const uint8_t* in = reinterpret_cast<const uint8_t*>(*src);
    uint8_t* out = reinterpret_cast<uint8_t*>(*dst);
    for (size_t i = 0; i < n; ++i) out[i] = map[in[i]];
    *dst += n;
    *src += n;
    // Input that exactly fills the room is UT_CONV_OK; full output is reported only when input is
    // left over.
    return n < input ? UT_CONV_OUTPUT_FULL : UT_CONV_OK;
}

int BytemapCharsetConverter::may_substitute() const { return 0; }

void BytemapCharsetConverter::close() {
    map = nullptr;
    valid = 0;
}
