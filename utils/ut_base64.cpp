/*
 * Turns bytes into base64 text and back, either between caller's buffers or from one stream to
 * another. Both encoders split the input into groups of 3 bytes and share the same two helpers,
 * one for full groups and one for the padded end. Both decoders first map characters to classes
 * through one constant table, drop line ends, and hand four classes at a time to a shared group
 * decoder. They part at padding: the buffer decoder carries on with the next group, while the
 * stream decoder stops there and leaves the rest of the input unread.
 */
#include "utils/ut_base64.h"

#include "utils/ut_stream.h"

namespace {

// The position of a character is its 6-bit value; the decoding table is built from this same
// string, so the two directions cannot disagree.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decoding table: 0-63 for alphabet characters, then the special classes.
constexpr uint8_t pad_class = 64;
// The classes 64, 65 and 0xFF all have bit 6 or higher set, so a single comparison with 64 tells
// them from real values, even after several classes are ORed together.
constexpr uint8_t line_end_class = 65;
constexpr uint8_t bad_class = 0xFF;

struct decode_table {
    uint8_t value[256];

    // Order matters: everything starts as bad, then the known characters overwrite their entries.
    constexpr decode_table() : value() {
        for (int i = 0; i < 256; ++i) {
            value[i] = bad_class;
        }
        for (int i = 0; i < 64; ++i) {
            value[uint8_t(alphabet[i])] = uint8_t(i);
        }
        value[uint8_t('=')] = pad_class;
        value[uint8_t('\r')] = line_end_class;
        value[uint8_t('\n')] = line_end_class;
    }
};

constexpr decode_table decoding;

// Encodes n full 3-byte groups; returns the end of the output.
char* encode_groups(char* out, const uint8_t* in, uint32_t n) {
    for (; n != 0; --n, in += 3, out += 4) {
        // "foo" is 0x666F6F, which splits into 25, 38, 61 and 47, giving "Zm9v".
        uint32_t v = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
        out[0] = alphabet[v >> 18];
        out[1] = alphabet[(v >> 12) & 63];
        out[2] = alphabet[(v >> 6) & 63];
        out[3] = alphabet[v & 63];
    }
    return out;
}

// Encodes the last 1 or 2 bytes as one padded group.
void encode_tail(char* out, const uint8_t* in, uint32_t n) {
    // in[1] is read only when n is 2, since with one byte left it would lie past the input. "f"
    // gives 0x660000, hence 25 and 32, and the text "Zg==".
    uint32_t v = uint32_t(in[0]) << 16 | (n == 2 ? uint32_t(in[1]) << 8 : 0);
    out[0] = alphabet[v >> 18];
    out[1] = alphabet[(v >> 12) & 63];
    out[2] = n == 2 ? alphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
}

// Decodes one group of four character classes; returns its byte count
// (fewer than 3 for a padded group) or -1 for bad input.
int decode_group(const uint8_t g[4], uint8_t out[3]) {
    // One byte needs 8 bits and one character carries 6, so the first two places must hold
    // alphabet characters.
    if (g[0] >= 64 || g[1] >= 64) {
        return -1;
    }
    out[0] = uint8_t(g[0] << 2 | g[1] >> 4);
    // Padding in the third place is valid only with padding in the fourth: "Zg==" passes and
    // "Zm=v" fails.
    if (g[2] == pad_class) {
        return g[3] == pad_class ? 1 : -1;
    }
    if (g[2] >= 64) {
        return -1;
    }
    out[1] = uint8_t(g[1] << 4 | g[2] >> 2);
    if (g[3] == pad_class) {
        return 2;
    }
    if (g[3] >= 64) {
        return -1;
    }
    out[2] = uint8_t(g[2] << 6 | g[3]);
    return 3;
}

}  // namespace

int ut_base64_encode(char* out, const void* data, uint32_t length, int line_length) {
    if (line_length < 0 || line_length % 4 != 0) {
        return -1;
    }
    uint32_t full_groups = length / 3;
    uint32_t tail = length % 3;
    // Counted in 64 bits, because four characters for each group can exceed 32 bits when length is
    // near its maximum.
    uint64_t groups = uint64_t(full_groups) + (tail != 0);
    uint32_t groups_per_line = uint32_t(line_length) / 4;
    uint64_t lines = groups_per_line != 0 ? groups / groups_per_line : 0;
    // Checked before the first write, so a refusal leaves out untouched. For 100 bytes at line
    // length 8 there are 34 groups and 17 lines, so 136 + 34 = 170 characters.
    if (groups * 4 + lines * 2 > uint64_t(INT32_MAX)) {
        return -1;
    }

    const uint8_t* in = static_cast<const uint8_t*>(data);
    char* o = out;
    if (groups_per_line == 0) {
        o = encode_groups(o, in, full_groups);
        in += uint64_t(full_groups) * 3;
    } else {
        while (full_groups >= groups_per_line) {
            o = encode_groups(o, in, groups_per_line);
            in += groups_per_line * 3;
            full_groups -= groups_per_line;
            *o++ = '\r';
            *o++ = '\n';
        }
        o = encode_groups(o, in, full_groups);
        in += uint64_t(full_groups) * 3;
    }
    if (tail != 0) {
        encode_tail(o, in, tail);
        o += 4;
        // The padded group is not part of full_groups, so the loop above could not see that it
        // fills a line. With 4 bytes at line length 8 it is the second of two groups, and the
        // break is added here.
        if (groups_per_line != 0 && groups % groups_per_line == 0) {
            *o++ = '\r';
            *o++ = '\n';
        }
    }
    return int(o - out);
}

int ut_base64_decode(char* out, const char* text, int length) {
    if (length < 0) {
        return -1;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* const end = p + length;
    uint8_t* o = reinterpret_cast<uint8_t*>(out);
    const uint8_t* value = decoding.value;
    // Each round runs the fast loop as far as it can, then takes one group the slow way, so a line
    // end costs one slow group before the fast loop resumes.
    for (;;) {
        // Plain groups of four alphabet characters.
        while (end - p >= 4) {
            uint32_t a = value[p[0]];
            uint32_t b = value[p[1]];
            uint32_t c = value[p[2]];
            uint32_t d = value[p[3]];
            if ((a | b | c | d) >= 64) {
                break;
            }
            uint32_t v = a << 18 | b << 12 | c << 6 | d;
            o[0] = uint8_t(v >> 16);
            o[1] = uint8_t(v >> 8);
            o[2] = uint8_t(v);
            o += 3;
            p += 4;
        }
        // A group with line ends inside, padding or bad input.
        uint8_t g[4];
        int k = 0;
        // Stops at the fourth class that is not a line end; bad characters are collected too and
        // refused by decode_group.
        while (k < 4 && p < end) {
            uint8_t v = value[*p++];
            if (v != line_end_class) {
                g[k++] = v;
            }
        }
        // Nothing but line ends was left, which is a proper end of the text.
        if (k == 0) {
            break;
        }
        if (k < 4) {
            return -1;
        }
        int n = decode_group(g, o);
        if (n < 0) {
            return -1;
        }
        o += n;
    }
    return int(o - reinterpret_cast<uint8_t*>(out));
}

int ut_base64_encode_stream(UTBufferedOStream* out, UTBufferedIStream* in, int line_length, int line_breaks) {
    if (line_length < 0 || line_length % 4 != 0) {
        return 0;
    }
    // Applied even without line_breaks, where the length has no further effect.
    if (line_length == 0 || line_length > 76) {
        line_length = 76;
    }
    const uint32_t groups_per_line = line_breaks ? uint32_t(line_length) / 4 : 0;
    uint32_t groups_in_line = 0;
    for (;;) {
        uint8_t bytes[3];
        uint32_t got = ut_stream_read(in, bytes, 3);
        if (got == 0) {
            return 1;
        }
        // Room for one group and its "\r\n", which go out in a single write.
        char chars[6];
        uint32_t n = 4;
        if (got == 3) {
            encode_groups(chars, bytes, 1);
        } else {
            encode_tail(chars, bytes, got);
        }
        if (groups_per_line != 0 && ++groups_in_line == groups_per_line) {
            chars[n++] = '\r';
            chars[n++] = '\n';
            groups_in_line = 0;
        }
        if (ut_stream_write(out, chars, n) != int32_t(n)) {
            return 0;
        }
        // A short read is taken as the end of the input, since a padded group must be the last
        // one.
        if (got < 3) {
            return 1;
        }
    }
}

int ut_base64_decode_stream(UTBufferedOStream* out, UTBufferedIStream* in, int* count) {
    int written = 0;
    int result;
    for (;;) {
        uint8_t g[4];
        int k = 0;
        uint8_t c;
        // Reading byte by byte stops right after the fourth significant character, so whatever
        // follows a padded group stays in the input.
        while (k < 4 && ut_stream_read_byte(in, &c) != 0) {
            uint8_t v = decoding.value[c];
            if (v != line_end_class) {
                g[k++] = v;
            }
        }
        if (k == 0) {
            result = 1;
            break;
        }
        uint8_t bytes[3];
        int n = k < 4 ? -1 : decode_group(g, bytes);
        if (n < 0) {
            result = 0;
            break;
        }
        int32_t accepted = ut_stream_write(out, bytes, uint32_t(n));
        // A partly accepted group still counts, so *count matches what the output took even when
        // the result is 0.
        if (accepted > 0) {
            written += accepted;
        }
        if (accepted != n) {
            result = 0;
            break;
        }
        if (n < 3) {
            result = 1;
            break;
        }
    }
    if (count != nullptr) {
        *count = written;
    }
    return result;
}
