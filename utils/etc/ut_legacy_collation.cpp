// Table-driven collation.
#include "utils/etc/ut_legacy_collation.h"

#include <cmath>
#include <cstring>

#include "utils/etc/ut_collation.h"
#include "utils/locale/ut_locale.h"
#include "utils/ut_stream.h"

// The object has to fit into the fixed storage of a UTCollation holder, so a field or table added
// to the class that exceeds STORAGE_SIZE stops the build here.
static_assert(sizeof(LegacyCollation) <= UTCollation::STORAGE_SIZE, "legacy collation fits the holder");
static_assert(alignof(LegacyCollation) <= UTCollation::STORAGE_ALIGN, "legacy collation alignment");

namespace {

constexpr uint32_t CHUNK_SIZE = 256;

// Reads a stream in chunks of at most 256 bytes, up to an optional limit.
class ChunkReader {
public:
    ChunkReader(UTIStream* in, int64_t limit) : in_(in), remaining_(limit) {}

    // The next chunk's length (0 at the end); the bytes are in data().
    uint32_t next() {
        uint32_t want = CHUNK_SIZE;
        // The last chunk is cut to what the limit still allows: with full reads, a limit of 300
        // asks for 256 bytes, then 44, then 0.
        if (remaining_ >= 0 && remaining_ < static_cast<int64_t>(want)) want = static_cast<uint32_t>(remaining_);
        if (want == 0 || in_->closed) return 0;
        uint32_t got = ut_stream_read(in_, buffer_, want);
        // The bytes got are subtracted, not the bytes asked for, so a short read does not use up
        // the limit. An unlimited reader keeps its negative value.
        if (remaining_ >= 0) remaining_ -= got;
        return got;
    }
    // Valid until the next call of next(), which overwrites the buffer.
    const uint8_t* data() const { return buffer_; }

private:
    UTIStream* in_;
    int64_t remaining_;  // -1: no limit
    uint8_t buffer_[CHUNK_SIZE];
};

// The key elements of a stream, one at a time.
class ElementReader {
public:
    explicit ElementReader(UTIStream* in) : reader_(in, -1) {}

    // The next byte, or -1 at the end.
    int next_byte() {
        if (pos_ == count_) {
            count_ = reader_.next();
            pos_ = 0;
            if (count_ == 0) return -1;
        }
        return reader_.data()[pos_++];
    }

private:
    ChunkReader reader_;
    uint32_t pos_ = 0;
    uint32_t count_ = 0;
};

// Writes key bytes, cut at the destination size.
struct KeyWriter {
    uint8_t* destination;
    size_t size;
    size_t length = 0;

    bool full() const { return length >= size; }
    void put(uint8_t b) {
        if (length < size) destination[length++] = b;
    }
    // The terminator when room is left; the key length.
    size_t finish() {
        // The terminator counts in the length: a two-byte key gives 3 with room to spare, but 2 in
        // a two-byte destination.
        put(0);
        return length;
    }
};

// The sizes are compared rather than subtracted, since an unsigned difference would wrap and could
// lose its sign when cut to int.
int sign_of_length_difference(size_t a, size_t b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

// Copies the chosen weights and both case tables into the object, so these do not depend on the
// caller's memory afterwards; the class table is handed to the base as a pointer into tables.
LegacyCollation::LegacyCollation(UTLocale* locale_used, const UTCollationInfo* row,
                                 const UTCharsetInfo* texts_charset, const uint8_t* tables,
                                 const CollationTailoring& tailoring)
    : UTCollationImplementationBase(locale_used, row, texts_charset, tables + UT_LEGACY_CLASSES,
                                    tailoring),
      weights_ignore_case_flag(0) {
    std::memcpy(upper, tables + UT_LEGACY_UPPER, sizeof upper);
    std::memcpy(lower, tables + UT_LEGACY_LOWER, sizeof lower);
    size_t weights_offset = case_option == UT_CASE_IGNORE ? UT_LEGACY_WEIGHTS_NOCASE : UT_LEGACY_WEIGHTS_CASE;
    std::memcpy(weights, tables + weights_offset, sizeof weights);
    // Comes last, since it reads the three copied tables and the charset set by the base.
    check_tables();
}

LegacyCollation::~LegacyCollation() = default;

void LegacyCollation::check_tables() {
    multibyte = charset->max_bytes > 1;
    // Assumed until one byte weighs differently from its lower or upper form. With weights equal
    // to the byte values, 'A' (0x41) against 'a' (0x61) clears it.
    weights_ignore_case_flag = 1;
    for (int b = 0; b < 256; ++b) {
        if (weights[b] != weights[lower[b]] || weights[b] != weights[upper[b]]) {
            weights_ignore_case_flag = 0;
            return;
        }
    }
}

void LegacyCollation::release() {}

// ---- classification ----

int LegacyCollation::is_alpha(const char* text, size_t length) const {
    // Looks at the first byte only, so a multibyte character is classed by its lead byte. The cast
    // keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    return length != 0 && (class_table[static_cast<uint8_t>(*text)] & UT_CLASS_LETTER) != 0;
}

int LegacyCollation::is_digit(const char* text, size_t length) const {
    return length != 0 && (class_table[static_cast<uint8_t>(*text)] & UT_CLASS_DIGIT) != 0;
}

int LegacyCollation::is_alnum(const char* text, size_t length) const {
    return length != 0 && (class_table[static_cast<uint8_t>(*text)] & (UT_CLASS_LETTER | UT_CLASS_DIGIT)) != 0;
}

int LegacyCollation::is_space(const char* text, size_t length) const {
    return length != 0 && (class_table[static_cast<uint8_t>(*text)] & UT_CLASS_SPACE) != 0;
}

// ---- comparison ----

// Lead bytes compare by weight, trail bytes as they are; a text that ends
// first sorts first.
int LegacyCollation::compare_bytes(const uint8_t* a, size_t length_a, const uint8_t* b,
                                   size_t length_b) const {
    size_t n = length_a < length_b ? length_a : length_b;
    if (!multibyte) {
        for (size_t i = 0; i < n; ++i) {
            // The result is the weight difference itself, so callers may rely on its sign, not on
            // getting -1 or 1.
            int d = weights[a[i]] - weights[b[i]];
            if (d != 0) return d;
        }
    } else {
        // Each text has its own counter, as characters of different lengths can put a lead byte
        // opposite a trail byte.
        unsigned pending_a = 0, pending_b = 0;
        for (size_t i = 0; i < n; ++i) {
            int d = static_cast<int>(element(a[i], &pending_a)) - static_cast<int>(element(b[i], &pending_b));
            if (d != 0) return d;
        }
    }
    return sign_of_length_difference(length_a, length_b);
}

int LegacyCollation::compare(const char* a, const char* b) const {
    return compare_len(a, std::strlen(a), b, std::strlen(b));
}

int LegacyCollation::compare_len(const char* a, size_t length_a, const char* b, size_t length_b) const {
    return compare_bytes(reinterpret_cast<const uint8_t*>(a), length_a, reinterpret_cast<const uint8_t*>(b),
                         length_b);
}

int LegacyCollation::compare_n(const char* a, const char* b, size_t n) const {
    return compare_len(a, strnlen(a, n), b, strnlen(b, n));
}

int LegacyCollation::compare_streams(UTBufferedIStream* a, UTBufferedIStream* b) const {
    ElementReader reader_a(a), reader_b(b);
    unsigned pending_a = 0, pending_b = 0;
    for (;;) {
        // Both streams are read before the end test, and in chunks, so after the return they may
        // stand well past the deciding byte.
        int byte_a = reader_a.next_byte();
        int byte_b = reader_b.next_byte();
        if (byte_a < 0 || byte_b < 0) return byte_a < 0 ? (byte_b < 0 ? 0 : -1) : 1;
        int d = static_cast<int>(element(static_cast<uint8_t>(byte_a), &pending_a)) -
                static_cast<int>(element(static_cast<uint8_t>(byte_b), &pending_b));
        if (d != 0) return d;
    }
}

int LegacyCollation::compare_streams_n(UTBufferedIStream* a, size_t, UTBufferedIStream* b, size_t) const {
    return compare_streams(a, b);
}

int LegacyCollation::compare_char(const char* a, const char* end_a, const char** next_a, const char* b,
                                  const char* end_b, const char** next_b) const {
    size_t length_a = a < end_a ? char_length(static_cast<uint8_t>(*a)) : 0;
    size_t length_b = b < end_b ? char_length(static_cast<uint8_t>(*b)) : 0;
    // A character cut by its end pointer counts with the bytes it has, which keeps next_a and the
    // trail loop inside the range.
    if (length_a > static_cast<size_t>(end_a - a)) length_a = static_cast<size_t>(end_a - a);
    if (length_b > static_cast<size_t>(end_b - b)) length_b = static_cast<size_t>(end_b - b);
    *next_a = a + length_a;
    *next_b = b + length_b;
    // At least one side is empty here: two empty sides give 0, otherwise the empty one sorts
    // first. The next positions are already set, as on every path.
    if (length_a == 0 || length_b == 0) return static_cast<int>(length_a) - static_cast<int>(length_b);
    int d = weights[static_cast<uint8_t>(*a)] - weights[static_cast<uint8_t>(*b)];
    if (d != 0) return d;
    size_t common = length_a < length_b ? length_a : length_b;
    for (size_t i = 1; i < common; ++i) {
        d = static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]);
        if (d != 0) return d;
    }
    return static_cast<int>(length_a) - static_cast<int>(length_b);
}

int LegacyCollation::match_prefix(const char* a, const char* end_a, const char* b, const char* end_b,
                                  const char** position) const {
    while (a < end_a) {
        const char* next_a;
        const char* next_b;
        // Running out of b while a has characters left is a mismatch. b has not moved past the
        // failing character, so position marks its start: with case ignored, "AX" against "abcd"
        // stops at offset 1.
        if (b >= end_b || LegacyCollation::compare_char(a, end_a, &next_a, b, end_b, &next_b) != 0) {
            *position = b;
            return 0;
        }
        a = next_a;
        b = next_b;
    }
    *position = b;
    return 1;
}

int LegacyCollation::weights_ignore_case() const { return weights_ignore_case_flag; }

// ---- case conversion ----

size_t LegacyCollation::convert_case_char(const uint8_t* map, char* destination, size_t size,
                                          const char* text, size_t length) const {
    if (size == 0 || length == 0) return 0;
    size_t n = char_length(static_cast<uint8_t>(*text));
    if (n == 1) {
        destination[0] = static_cast<char>(map[static_cast<uint8_t>(*text)]);
        return 1;
    }
    // A multibyte character is copied unchanged, cut to the bytes present and then to the room, so
    // the result may be part of a character.
    if (n > length) n = length;
    if (n > size) n = size;
    std::memcpy(destination, text, n);
    return n;
}

size_t LegacyCollation::to_lower_char(char* destination, size_t size, const char* text, size_t length) const {
    return convert_case_char(lower, destination, size, text, length);
}

size_t LegacyCollation::to_upper_char(char* destination, size_t size, const char* text, size_t length) const {
    return convert_case_char(upper, destination, size, text, length);
}

size_t LegacyCollation::convert_case(const uint8_t* map, char* destination, size_t size, const char* text,
                                     size_t length) const {
    size_t written;
    if (!multibyte) {
        written = length < size ? length : size;
        for (size_t i = 0; i < written; ++i) destination[i] = static_cast<char>(map[static_cast<uint8_t>(text[i])]);
    } else {
        UTBufIStream in(text, static_cast<uint32_t>(length));
        UTBufOStream out(destination, static_cast<uint32_t>(size));
        convert_case_stream(map, &out, &in);
        written = out.length();
    }
    // The terminator is not in the returned count, unlike in sort keys: upper-casing "abcd" into
    // two bytes writes "AB", returns 2 and leaves no terminator.
    if (written < size) destination[written] = '\0';
    return written;
}

size_t LegacyCollation::to_lower(char* destination, size_t size, const char* text, size_t length) const {
    return convert_case(lower, destination, size, text, length);
}

size_t LegacyCollation::to_upper(char* destination, size_t size, const char* text, size_t length) const {
    return convert_case(upper, destination, size, text, length);
}

// Single-byte characters are mapped, multibyte ones copied as they are,
// also when they straddle two chunks.
size_t LegacyCollation::convert_case_stream(const uint8_t* map, UTOStream* out, UTIStream* in) const {
    ChunkReader reader(in, -1);
    uint8_t converted[CHUNK_SIZE];
    // Declared outside the chunk loop, so a lead byte ending one chunk still protects the trail
    // byte that opens the next.
    unsigned pending = 0;
    size_t total = 0;
    while (!out->closed) {
        uint32_t n = reader.next();
        if (n == 0) break;
        const uint8_t* data = reader.data();
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t b = data[i];
            if (pending != 0) {
                --pending;
                converted[i] = b;
            } else {
                pending = class_table[b] & UT_CLASS_TRAIL_MASK;
                // A lead byte with trail bytes due is kept too; mapping it could turn the pair
                // into another character.
                converted[i] = pending != 0 ? b : map[b];
            }
        }
        int32_t accepted = ut_stream_write(out, converted, n);
        if (accepted <= 0) break;
        total += static_cast<size_t>(accepted);
    }
    return total;
}

size_t LegacyCollation::to_lower_stream(UTOStream* out, UTIStream* in) const {
    return convert_case_stream(lower, out, in);
}

size_t LegacyCollation::to_upper_stream(UTOStream* out, UTIStream* in) const {
    return convert_case_stream(upper, out, in);
}

// ---- sort values and hashes ----

double LegacyCollation::sort_value(const char* text, size_t length, int, int n) const {
    if (n <= 0) return 0;
    size_t k = length < static_cast<size_t>(n) ? length : static_cast<size_t>(n);
    double value = 0;
    // Builds a base-256 number with the first weight as its highest digit, so numeric order
    // follows weight order. Up to six bytes (48 bits) fit a double exactly; longer values may be
    // rounded.
    for (size_t i = 0; i < k; ++i) value = value * 256 + weights[static_cast<uint8_t>(text[i])];
    // Missing positions count as zero digits, which keeps short and long texts on one scale: "AB"
    // with n = 4 becomes 0x41420000 when weights equal the bytes.
    for (size_t i = k; i < static_cast<size_t>(n); ++i) value *= 256;
    return value;
}

int LegacyCollation::sort_value_to_key(double value, char* destination, int, int, int n) const {
    if (n < 0) n = 0;
    for (int i = n - 1; i >= 0; --i) {
        // The remainder is the lowest digit, so the text is filled from its last position back.
        int weight = static_cast<int>(std::fmod(value, 256.0));
        char byte = '?';
        if (weight == 0) {
            byte = '\0';
        } else {
            // The lowest byte with this weight wins, so bytes that share a weight all come back as
            // that one; '?' stays where no byte has it.
            for (int b = 1; b < 256; ++b) {
                if (weights[b] == weight) {
                    byte = static_cast<char>(b);
                    break;
                }
            }
        }
        destination[i] = byte;
        value = std::floor(value / 256);
    }
    // Written at index n, so destination needs n + 1 bytes; a negative n leaves just this
    // terminator.
    destination[n] = '\0';
    return n;
}

uint32_t LegacyCollation::hash(const char* text, size_t length) const {
    uint32_t h = 5381;
    // In a single-byte charset, texts that compare equal run through the same weights and so hash
    // equal. Overflow wraps, as the type is unsigned.
    for (size_t i = 0; i < length; ++i) h = h * 33 + weights[static_cast<uint8_t>(text[i])];
    return h;
}

// ---- sort keys ----

size_t LegacyCollation::key_size_bound(size_t n) const { return n; }

// The key of at most limit bytes (-1: all) of the stream: each lead byte's
// weight (compat: its byte-safe form), trail bytes as they are.
size_t LegacyCollation::build_key(uint8_t* destination, size_t size, UTIStream* in, int64_t limit,
                                  bool compat) const {
    KeyWriter key{destination, size};
    ChunkReader reader(in, limit);
    unsigned pending = 0;
    while (!key.full()) {
        uint32_t n = reader.next();
        if (n == 0) break;
        const uint8_t* data = reader.data();
        for (uint32_t i = 0; i < n && !key.full(); ++i) {
            // Must be taken before element(), which changes pending.
            bool lead = pending == 0;
            unsigned value = element(data[i], &pending);
            if (!compat || !lead) {
                key.put(static_cast<uint8_t>(value));
            } else if (value <= 253) {
                // Weights 0 to 253 become 1 to 254, so the form of a lead byte never starts with
                // 0.
                key.put(static_cast<uint8_t>(value + 1));
            } else {
                key.put(0xFF);
                // The cast wraps 256 and 257 to 0 and 1: weight 254 becomes FF 00 and 255 becomes
                // FF 01, both above the one-byte forms and in order.
                key.put(static_cast<uint8_t>(value + 2));
            }
        }
    }
    return key.finish();
}

size_t LegacyCollation::sort_key(uint8_t* destination, size_t size, const char* text, size_t length) const {
    UTBufIStream in(text, static_cast<uint32_t>(length));
    return build_key(destination, size, &in, static_cast<int64_t>(length), false);
}

size_t LegacyCollation::sort_key_stream(uint8_t* destination, size_t size, UTIStream* in) const {
    return build_key(destination, size, in, -1, false);
}

size_t LegacyCollation::sort_key_prefix_stream(uint8_t* destination, size_t size, UTIStream* in,
                                               int64_t limit) const {
    return build_key(destination, size, in, limit < 0 ? -1 : limit, false);
}

size_t LegacyCollation::sort_key_stream_compat(uint8_t* destination, size_t size, UTIStream* in) const {
    return build_key(destination, size, in, -1, true);
}

size_t LegacyCollation::sort_key_prefix_stream_compat(uint8_t* destination, size_t size, UTIStream* in,
                                                      int64_t) const {
    return build_key(destination, size, in, -1, true);
}

size_t LegacyCollation::copy_key(int mode, uint8_t* destination, size_t size, const uint8_t* key,
                                 size_t key_length) const {
    return copy_key_bytes(mode, destination, size, key, key_length, key_length);
}

int LegacyCollation::used_fallback() const { return 0; }
