// The converters between UTF-16 and UTF-8, CESU-8, the other UTF-16 byte
// order, and the last resorts.
#include "utils/locale/ut_unicode_converters.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t REPLACEMENT = 0xFFFD;

// Cursors over the windows convert_chars is handed: bytes or UTF-16 units
// to read, bytes or UTF-16 units to write.
struct ByteSource {
    const uint8_t* p;
    const uint8_t* end;
};

struct UnitSink {
    uint8_t* p;
    uint8_t* end;
    bool room(size_t units) const { return static_cast<size_t>(end - p) >= 2 * units; }
    void put(uint16_t unit) {
        std::memcpy(p, &unit, 2);
        p += 2;
    }
};

struct UnitSource {
    const uint8_t* p;
    const uint8_t* end;
    bool has(size_t units) const { return static_cast<size_t>(end - p) >= 2 * units; }
    uint32_t at(size_t k) const {
        uint16_t unit;
        std::memcpy(&unit, p + 2 * k, 2);
        return unit;
    }
};

struct ByteSink {
    uint8_t* p;
    uint8_t* end;
    size_t room() const { return static_cast<size_t>(end - p); }
};

// Runs loop over the windows and hands back where each cursor stopped.
template <typename In, typename Out, typename Loop>
int over_windows(void** dst, void* dst_end, const void** src, const void* src_end, Loop loop) {
    In in{static_cast<const uint8_t*>(*src), static_cast<const uint8_t*>(src_end)};
    Out out{static_cast<uint8_t*>(*dst), static_cast<uint8_t*>(dst_end)};
    int answer = loop(in, out);
    *dst = out.p;
    *src = in.p;
    return answer;
}

bool is_high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool valid_pair(const UTCharsetInfo* source, uint8_t source_id, const UTCharsetInfo* target,
                uint8_t target_id) {
    return source != nullptr && source->id == source_id && target != nullptr &&
           target->id == target_id;
}

// One UTF-8 or CESU-8 sequence at the start of [p, end).
struct Sequence {
    enum Kind { SINGLE, COMPLETE, INCOMPLETE, INVALID } kind;
    size_t length;
    uint32_t value;
};

// Bytes below 0xC0 or above last_lead stand for themselves; C0 and C1, a
// trail byte outside 80-BF and the overlong starts E0 80-9F and F0 80-8F are
// invalid. Trail bytes already present are checked before a sequence counts
// as incomplete.
Sequence scan_sequence(const UTCharsetInfo* row, const uint8_t* p, const uint8_t* end,
                       uint8_t last_lead) {
    uint8_t lead = p[0];
    if (lead < 0xC0 || lead > last_lead) return {Sequence::SINGLE, 1, lead};
    if (lead < 0xC2) return {Sequence::INVALID, 1, 0};
    size_t trails = row->trail_count(lead);
    if (trails == 0) return {Sequence::SINGLE, 1, lead};
    size_t present = std::min(trails, static_cast<size_t>(end - p) - 1);
    for (size_t k = 1; k <= present; ++k)
        if ((p[k] & 0xC0) != 0x80) return {Sequence::INVALID, 1, 0};
    if (present >= 1 && ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xF0 && p[1] < 0x90)))
        return {Sequence::INVALID, 1, 0};
    if (present < trails) return {Sequence::INCOMPLETE, 0, 0};
    uint32_t value = lead & ((1u << (6 - trails)) - 1);
    for (size_t k = 1; k <= trails; ++k) value = (value << 6) | (p[k] & 0x3Fu);
    return {Sequence::COMPLETE, 1 + trails, value};
}

// Runs of ASCII are handled eight characters at a time: a block of eight
// bytes or units goes as it is when none of them has a bit above 0x7F. Each
// block is built in locals and stored at once, so that the compiler need not
// fear that a store changes what is read next.
constexpr uint64_t ASCII_BYTES_MASK = 0x8080808080808080ull;
constexpr uint64_t ASCII_UNITS_MASK = 0xFF80FF80FF80FF80ull;

uint64_t load_block(const uint8_t* p) {
    uint64_t block;
    std::memcpy(&block, p, sizeof block);
    return block;
}

// The ASCII bytes at the start of in, each as its unit, as far as both
// windows allow.
inline void widen_ascii_run(ByteSource& in, UnitSink& out) {
    while (in.end - in.p >= 8 && out.room(8)) {
        uint64_t block = load_block(in.p);
        if ((block & ASCII_BYTES_MASK) != 0) break;
        uint8_t bytes[8];
        uint16_t units[8];
        std::memcpy(bytes, &block, sizeof bytes);
        for (size_t k = 0; k < 8; ++k) units[k] = bytes[k];
        std::memcpy(out.p, units, sizeof units);
        out.p += sizeof units;
        in.p += 8;
    }
    while (in.p < in.end && in.p[0] < 0x80 && out.room(1)) out.put(*in.p++);
}

// The common well-formed two- and three-byte forms, decoded without the
// general scan (same values); false leaves everything else to scan_sequence.
inline bool decode_common_form(const UTCharsetInfo* row, ByteSource& in, UnitSink& out) {
    const uint8_t* p = in.p;
    size_t left = static_cast<size_t>(in.end - p);
    uint8_t lead = p[0];
    if (lead >= 0xC2 && lead <= 0xDF && left >= 2 && (p[1] & 0xC0) == 0x80 && row->trail_count(lead) == 1) {
        out.put(static_cast<uint16_t>(((lead & 0x1Fu) << 6) | (p[1] & 0x3Fu)));
        in.p += 2;
        return true;
    }
    if (lead >= 0xE1 && lead <= 0xEF && left >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
        row->trail_count(lead) == 2) {
        out.put(static_cast<uint16_t>(((lead & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu)));
        in.p += 3;
        return true;
    }
    return false;
}

// Invalid input of length bytes: status bit 1, then stop (consuming them) or
// write U+FFFD in their place.
int invalid_bytes(CharsetConverterBase& converter, ByteSource& in, UnitSink& out, size_t length) {
    converter.status |= UT_CONV_STATUS_INVALID;
    in.p += length;
    if (converter.stop_on & UT_CONV_STATUS_INVALID) return UT_CONV_INVALID;
    out.put(REPLACEMENT);
    return UT_CONV_OK;
}

// UTF-8 (leads up to F4) or CESU-8 (leads up to EF) into UTF-16: values above
// U+FFFF become surrogate pairs, values above U+10FFFF are invalid.
int decode_to_utf16(CharsetConverterBase& converter, const UTCharsetInfo* row, uint8_t last_lead,
                    void** dst, void* dst_end, const void** src, const void* src_end) {
    return over_windows<ByteSource, UnitSink>(
        dst, dst_end, src, src_end, [&](ByteSource& in, UnitSink& out) -> int {
            while (in.p < in.end && out.room(1)) {
                if (in.p[0] < 0x80) {
                    widen_ascii_run(in, out);
                    continue;
                }
                if (decode_common_form(row, in, out)) continue;
                Sequence seq = scan_sequence(row, in.p, in.end, last_lead);
                if (seq.kind == Sequence::INCOMPLETE) break;
                uint32_t value = seq.value;
                if (seq.kind == Sequence::INVALID || value >= 0x110000) {
                    int answer = invalid_bytes(converter, in, out, seq.length);
                    if (answer != UT_CONV_OK) return answer;
                    continue;
                }
                if (value > 0xFFFF) {
                    if (!out.room(2)) break;
                    out.put(static_cast<uint16_t>(0xD800 + ((value - 0x10000) >> 10)));
                    out.put(static_cast<uint16_t>(0xDC00 + (value & 0x3FF)));
                } else {
                    out.put(static_cast<uint16_t>(value));
                }
                in.p += seq.length;
            }
            return UT_CONV_OK;
        });
}

// One character at the start of a UTF-16 window: a unit or a surrogate pair.
// A high surrogate at the window's end is not yet a character (units 0); a
// surrogate without its partner is one unit, marked lone.
struct UnitCharacter {
    size_t units;
    uint32_t value;
    bool lone;
};

UnitCharacter scan_units(UnitSource in) {
    uint32_t u = in.at(0);
    if (is_high_surrogate(u)) {
        if (!in.has(2)) return {0, u, false};
        uint32_t next = in.at(1);
        if (!is_low_surrogate(next)) return {1, u, true};
        return {2, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00), false};
    }
    return {1, u, is_low_surrogate(u)};
}

size_t utf8_length(uint32_t c) {
    if (c < 0x80) return 1;
    if (c < 0x800) return 2;
    if (c < 0x10000) return 3;
    if (c <= 0x10FFFF) return 4;
    return 0;
}

// Encodes c (at most U+10FFFF) into out, which has room for its sequence.
inline void put_utf8(uint8_t* out, uint32_t c, size_t length) {
    auto trail = [c](unsigned shift) { return static_cast<uint8_t>(0x80 | (c >> shift & 0x3F)); };
    switch (length) {
    case 1: out[0] = static_cast<uint8_t>(c); return;
    case 2:
        out[0] = static_cast<uint8_t>(0xC0 | c >> 6);
        out[1] = trail(0);
        return;
    case 3:
        out[0] = static_cast<uint8_t>(0xE0 | c >> 12);
        out[1] = trail(6);
        out[2] = trail(0);
        return;
    default:
        out[0] = static_cast<uint8_t>(0xF0 | c >> 18);
        out[1] = trail(12);
        out[2] = trail(6);
        out[3] = trail(0);
    }
}

// The ASCII units at the start of in, each as its byte, as far as both
// windows allow.
inline void narrow_ascii_run(UnitSource& in, ByteSink& out) {
    while (in.has(8) && out.room() >= 8) {
        uint64_t first = load_block(in.p), second = load_block(in.p + 8);
        if (((first | second) & ASCII_UNITS_MASK) != 0) break;
        uint16_t units[8];
        std::memcpy(units, &first, sizeof first);
        std::memcpy(units + 4, &second, sizeof second);
        uint8_t bytes[8];
        for (size_t k = 0; k < 8; ++k) bytes[k] = static_cast<uint8_t>(units[k]);
        std::memcpy(out.p, bytes, sizeof bytes);
        out.p += sizeof bytes;
        in.p += sizeof units;
    }
    while (in.has(1) && in.at(0) < 0x80 && out.room() > 0) {
        *out.p++ = static_cast<uint8_t>(in.at(0));
        in.p += 2;
    }
}

// Units from U+0080 up that are no surrogates, each as its two- or
// three-byte sequence (the bytes the general path writes), as far as both
// windows allow; false when it took none, leaving the unit to the general
// path.
inline bool encode_common_run(UnitSource& in, ByteSink& out) {
    const uint8_t* const start = in.p;
    while (in.has(1)) {
        uint32_t u = in.at(0);
        size_t length = u < 0x800 ? 2 : 3;
        if (u < 0x80 || (u >= 0xD800 && u <= 0xDFFF) || out.room() < length) break;
        put_utf8(out.p, u, length);
        out.p += length;
        in.p += 2;
    }
    return in.p != start;
}

// Writes c (at most U+10FFFF) as its UTF-8 sequence; false when it does not
// fit.
bool put_utf8_sequence(ByteSink& out, uint32_t c) {
    size_t length = utf8_length(c);
    if (out.room() < length) return false;
    put_utf8(out.p, c, length);
    out.p += length;
    return true;
}

}  // namespace

// ---- UTF-8 to UTF-16 ----

UTF8ToUTF16CharsetConverter::UTF8ToUTF16CharsetConverter(UTLocale* locale_,
                                                         const UTCharsetInfo* target_,
                                                         const UTCharsetInfo* source_)
    : ToUTF16CharsetConverterBase(locale_, target_, source_), utf8_row(locale_->utf8) {
    valid = valid_pair(source_, UT_CHARSET_ID_UTF8, target_, UT_CHARSET_ID_UTF16LE);
}

int UTF8ToUTF16CharsetConverter::may_substitute() const { return 1; }

int UTF8ToUTF16CharsetConverter::convert_chars(void** dst, void* dst_end, const void** src,
                                               const void* src_end, int) {
    return decode_to_utf16(*this, utf8_row, 0xF4, dst, dst_end, src, src_end);
}

// ---- CESU-8 to UTF-16 ----

CESU8ToUTF16CharsetConverter::CESU8ToUTF16CharsetConverter(UTLocale* locale_,
                                                           const UTCharsetInfo* target_,
                                                           const UTCharsetInfo* source_)
    : ToUTF16CharsetConverterBase(locale_, target_, source_), cesu8_row(locale_->cesu8) {
    valid = valid_pair(source_, UT_CHARSET_ID_CESU8, target_, UT_CHARSET_ID_UTF16LE);
}

int CESU8ToUTF16CharsetConverter::may_substitute() const { return 1; }

int CESU8ToUTF16CharsetConverter::convert_chars(void** dst, void* dst_end, const void** src,
                                                const void* src_end, int) {
    return decode_to_utf16(*this, cesu8_row, 0xEF, dst, dst_end, src, src_end);
}

// ---- UTF-16 to UTF-8 ----

UTF16ToUTF8CharsetConverter::UTF16ToUTF8CharsetConverter(UTLocale* locale_,
                                                         const UTCharsetInfo* target_,
                                                         const UTCharsetInfo* source_)
    : FromUTF16CharsetConverterBase(locale_, target_, source_), utf8_row(locale_->utf8) {
    valid = valid_pair(source_, UT_CHARSET_ID_UTF16LE, target_, UT_CHARSET_ID_UTF8);
}

int UTF16ToUTF8CharsetConverter::may_substitute() const { return 1; }

// A lone surrogate is invalid: stop before it, or write U+FFFD.
int UTF16ToUTF8CharsetConverter::convert_chars(void** dst, void* dst_end, const void** src,
                                               const void* src_end, int) {
    return over_windows<UnitSource, ByteSink>(
        dst, dst_end, src, src_end, [&](UnitSource& in, ByteSink& out) -> int {
            while (in.has(1) && out.room() > 0) {
                if (in.at(0) < 0x80) {
                    narrow_ascii_run(in, out);
                    continue;
                }
                if (encode_common_run(in, out)) continue;
                UnitCharacter c = scan_units(in);
                if (c.units == 0) break;
                if (c.lone) {
                    if (stop_on & UT_CONV_STATUS_INVALID) {
                        status |= UT_CONV_STATUS_INVALID;
                        return UT_CONV_INVALID;
                    }
                    if (!put_utf8_sequence(out, REPLACEMENT)) break;
                    status |= UT_CONV_STATUS_INVALID;
                } else if (!put_utf8_sequence(out, c.value)) {
                    break;
                }
                in.p += 2 * c.units;
            }
            return UT_CONV_OK;
        });
}

// ---- UTF-16 to CESU-8 ----

UTF16ToCESU8CharsetConverter::UTF16ToCESU8CharsetConverter(UTLocale* locale_,
                                                           const UTCharsetInfo* target_,
                                                           const UTCharsetInfo* source_)
    : FromUTF16CharsetConverterBase(locale_, target_, source_), cesu8_row(locale_->cesu8) {
    valid = valid_pair(source_, UT_CHARSET_ID_UTF16LE, target_, UT_CHARSET_ID_CESU8);
}

int UTF16ToCESU8CharsetConverter::may_substitute() const { return 1; }

// Each unit on its own, surrogates included.
int UTF16ToCESU8CharsetConverter::convert_chars(void** dst, void* dst_end, const void** src,
                                                const void* src_end, int) {
    return over_windows<UnitSource, ByteSink>(
        dst, dst_end, src, src_end, [](UnitSource& in, ByteSink& out) -> int {
            while (in.has(1) && put_utf8_sequence(out, in.at(0))) in.p += 2;
            return UT_CONV_OK;
        });
}

// ---- last resorts ----

ToUTF16LastResortCharsetConverter::ToUTF16LastResortCharsetConverter(UTLocale* locale_,
                                                                     const UTCharsetInfo* target_,
                                                                     const UTCharsetInfo* source_)
    : ToUTF16CharsetConverterBase(locale_, target_, source_) {
    valid = 1;
}

int ToUTF16LastResortCharsetConverter::may_substitute() const { return 1; }

void ToUTF16LastResortCharsetConverter::close() {}

int ToUTF16LastResortCharsetConverter::convert_chars(void** dst, void* dst_end, const void** src,
                                                     const void* src_end, int) {
    return over_windows<ByteSource, UnitSink>(
        dst, dst_end, src, src_end, [&](ByteSource& in, UnitSink& out) -> int {
            while (in.p < in.end && out.room(1)) {
                uint8_t b = *in.p;
                if (b < 0x80) {
                    out.put(b);
                    ++in.p;
                    continue;
                }
                size_t length = 1 + (source != nullptr ? source->trail_count(b) : 0);
                if (static_cast<size_t>(in.end - in.p) < length) break;
                status |= UT_CONV_STATUS_SUBSTITUTED;
                in.p += length;
                if (stop_on & UT_CONV_STATUS_SUBSTITUTED) return UT_CONV_UNMAPPABLE;
                out.put(REPLACEMENT);
            }
            return UT_CONV_OK;
        });
}

FromUTF16LastResortCharsetConverter::FromUTF16LastResortCharsetConverter(
    UTLocale* locale_, const UTCharsetInfo* target_, const UTCharsetInfo* source_)
    : FromUTF16CharsetConverterBase(locale_, target_, source_) {
    valid = 1;
}

int FromUTF16LastResortCharsetConverter::may_substitute() const { return 1; }

void FromUTF16LastResortCharsetConverter::close() {}

// A high surrogate without its partner also sets status bit 1.
int FromUTF16LastResortCharsetConverter::convert_chars(void** dst, void* dst_end,
                                                       const void** src, const void* src_end,
                                                       int) {
    return over_windows<UnitSource, ByteSink>(
        dst, dst_end, src, src_end, [&](UnitSource& in, ByteSink& out) -> int {
            while (in.has(1) && out.room() > 0) {
                UnitCharacter c = scan_units(in);
                if (c.units == 0) break;
                if (c.value < 0x80) {
                    *out.p++ = static_cast<uint8_t>(c.value);
                    in.p += 2;
                    continue;
                }
                if (c.lone && is_high_surrogate(c.value)) {
                    status |= UT_CONV_STATUS_INVALID;
                    if (stop_on & UT_CONV_STATUS_INVALID) return UT_CONV_INVALID;
                }
                size_t length = target->substitution_length;
                if (out.room() < length) break;
                status |= UT_CONV_STATUS_SUBSTITUTED;
                in.p += 2 * c.units;
                if (stop_on & UT_CONV_STATUS_SUBSTITUTED) return UT_CONV_UNMAPPABLE;
                std::memcpy(out.p, target->substitution, length);
                out.p += length;
            }
            return UT_CONV_OK;
        });
}

// ---- UTF-16 byte-order swap ----

UTF16SwapEndianCharsetConverter::UTF16SwapEndianCharsetConverter(UTLocale* locale_,
                                                                 const UTCharsetInfo* target_,
                                                                 const UTCharsetInfo* source_)
    : CharsetConverterBase(locale_, target_, source_), held(0), held_byte(0), pending_count(0),
      pending() {
    valid = valid_pair(source_, UT_CHARSET_ID_UTF16LE, target_, UT_CHARSET_ID_UTF16BE) ||
            valid_pair(source_, UT_CHARSET_ID_UTF16BE, target_, UT_CHARSET_ID_UTF16LE);
}

void UTF16SwapEndianCharsetConverter::reset() {
    status = 0;
    held = 0;
    pending_count = 0;
}

int UTF16SwapEndianCharsetConverter::may_substitute() const { return 0; }

int UTF16SwapEndianCharsetConverter::convert(PivotBuffer*, char** dst_ptr, char* dst_end,
                                             const char** src_ptr, const char* src_end,
                                             int end_of_input) {
    uint8_t* out = reinterpret_cast<uint8_t*>(*dst_ptr);
    uint8_t* out_end = reinterpret_cast<uint8_t*>(dst_end);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(*src_ptr);
    const uint8_t* in_end = reinterpret_cast<const uint8_t*>(src_end);
    auto put = [&](uint8_t b) {
        if (out < out_end) *out++ = b;
        else pending[pending_count++] = b;
    };
    auto finish = [&](int answer) {
        *dst_ptr = reinterpret_cast<char*>(out);
        *src_ptr = reinterpret_cast<const char*>(in);
        return answer;
    };

    size_t n = std::min<size_t>(pending_count, static_cast<size_t>(out_end - out));
    std::memcpy(out, pending, n);
    std::memmove(pending, pending + n, pending_count - n);
    pending_count -= static_cast<uint32_t>(n);
    out += n;

    if (held && in < in_end && out < out_end) {
        *out++ = *in++;
        put(held_byte);
        held = 0;
    }
    while (in_end - in >= 2 && out_end - out >= 2) {
        out[0] = in[1];
        out[1] = in[0];
        out += 2;
        in += 2;
    }
    if (in < in_end && !held && pending_count == 0) {
        if (out_end - out == 1 && in_end - in >= 2) {
            *out++ = in[1];
            pending[pending_count++] = in[0];
            in += 2;
            return finish(UT_CONV_OUTPUT_FULL);
        }
        held_byte = *in++;
        held = 1;
    }
    if (end_of_input) {
        if (in < in_end) return finish(UT_CONV_OUTPUT_FULL);
        if (held && pending_count == 0) {
            status |= UT_CONV_STATUS_TRUNCATED;
            if (stop_on & UT_CONV_STATUS_TRUNCATED) return finish(UT_CONV_TRUNCATED);
            for (size_t k = 0; k < target->substitution_length; ++k) put(target->substitution[k]);
            held = 0;
        }
    }
    return finish(in < in_end || pending_count > 0 ? UT_CONV_OUTPUT_FULL : UT_CONV_OK);
}

// ---- UTF-8 helpers ----

size_t ut_utf8_length(uint32_t code_point) { return utf8_length(code_point); }

size_t ut_utf8_encode(char* out, size_t size, uint32_t code_point) {
    size_t length = utf8_length(code_point);
    if (length == 0) return 0;
    uint8_t bytes[4];
    put_utf8(bytes, code_point, length);
    std::memcpy(out, bytes, std::min(size, length));
    return length;
}

size_t ut_utf8_decode(const UTCharsetInfo* utf8_row, const char* in, size_t length,
                      uint32_t* code_point) {
    *code_point = 0;
    if (length == 0) return 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(in);
    Sequence seq = scan_sequence(utf8_row, p, p + length, 0xF4);
    switch (seq.kind) {
    case Sequence::INCOMPLETE: return length;
    case Sequence::INVALID: *code_point = REPLACEMENT; return 1;
    default: *code_point = seq.value; return seq.length;
    }
}
