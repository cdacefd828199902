// Case mapping of a UTF-16LE byte stream between an input and an output
// callback. Text is mapped in pieces that end after white space, where no
// case-mapping context reaches across, so the result equals the mapping of
// the whole text.
#include <stdlib.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "utils/locale/ut_icu_entry_points.h"

namespace {

// Runs an ICU case mapping over a stream without holding the whole text. An exported entry point
// hands its ICU function to map_stream, which checks the arguments and lets a StreamCaseMapper do
// the work. In each round of its run loop, take joins the bytes read into units, flush picks a
// piece that is ready, map converts it and write sends it out. Units behind that piece stay for
// the next round. The fields carry this state between rounds, so a mapper serves one stream and
// one call of run.
typedef int32_t (*CaseMapping)(UChar* dest, int32_t capacity, const UChar* src, int32_t length,
                               const char* locale, UErrorCode* err);

// Units held before a piece is mapped without waiting for white space.
constexpr int32_t PIECE_UNITS = 4096;
constexpr uint32_t READ_BYTES = 2048;

bool is_piece_end(UChar unit) {
    return unit == 0x20 || unit == 0x09 || unit == 0x0A || unit == 0x0D;
}

class StreamCaseMapper {
public:
    StreamCaseMapper(CaseMapping mapping, IntlOutputFunction output, void* output_context,
                     const char* locale)
        : mapping_(mapping), output_(output), output_context_(output_context), locale_(locale) {}
    ~StreamCaseMapper() { free(mapped_); }
    // mapped_ is owned by raw pointer, so a copy would free the same block twice.
    StreamCaseMapper(const StreamCaseMapper&) = delete;
    StreamCaseMapper& operator=(const StreamCaseMapper&) = delete;

    // Reads everything; answers the bytes the output accepted.
    int32_t run(IntlInputFunction input, void* input_context, UErrorCode* err) {
        uint8_t bytes[READ_BYTES];
        for (;;) {
            // A unit takes two bytes, and a waiting odd byte is already half of one. With 4095
            // units held and an odd byte, room is 1 * 2 - 1 = 1, so take cannot write past units_.
            // flush leaves at least one unit free, so room stays above 0 and an answer of 0 bytes
            // means the end.
            uint32_t room = static_cast<uint32_t>(PIECE_UNITS - held_) * 2 - (odd_ ? 1 : 0);
            if (room > READ_BYTES) room = READ_BYTES;
            uint32_t got = input(bytes, room, input_context);
            // A larger answer from the callback would send take past the end of bytes and units_.
            if (got > room) got = room;
            take(bytes, got);
            // flush must still run after the empty read, because the tail may have no white space
            // to release it.
            if (!flush(got == 0, err) || got == 0) break;
        }
        return accepted_ > INT32_MAX ? INT32_MAX : static_cast<int32_t>(accepted_);
    }

private:
    void take(const uint8_t* bytes, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            if (!odd_) {
                odd_byte_ = bytes[i];
                odd_ = true;
                continue;
            }
            // The two bytes may come from different reads: 0x41 closing one and 0x00 opening the
            // next give 0x0041.
            units_[held_++] = static_cast<UChar>(odd_byte_ | (bytes[i] << 8));
            odd_ = false;
        }
    }

    // Length of the piece that can be mapped now.
    int32_t piece_length(bool at_end) const {
        if (at_end) return held_;
        // Searches from the back for the longest ready piece: "ab cd" gives 3, and "cd" waits for
        // more input.
        for (int32_t i = held_; i > 0; --i)
            if (is_piece_end(units_[i - 1])) return i;
        if (held_ < PIECE_UNITS) return 0;
        // A full buffer without white space has to be cut somewhere. A lead surrogate in last
        // place is held back so that its trail can join it.
        return U16_IS_LEAD(units_[held_ - 1]) ? held_ - 1 : held_;
    }

    // Maps and writes what can be written; false to stop.
    bool flush(bool at_end, UErrorCode* err) {
        int32_t n = piece_length(at_end);
        if (n == 0) return true;
        int32_t length = map(n, err);
        if (length < 0) return false;
        // Moves the rest to the front only after map has read the piece from there.
        for (int32_t i = n; i < held_; ++i) units_[i - n] = units_[i];
        held_ -= n;
        return write(length);
    }

    // Maps the first n held units into mapped_; -1 on failure.
    int32_t map(int32_t n, UErrorCode* err) {
        for (;;) {
            UErrorCode status = U_ZERO_ERROR;
            // The first call has no buffer and capacity 0, so ICU reports an overflow along with
            // the length it needs. An exact fit gives only a warning about the missing terminator,
            // which U_FAILURE does not count.
            int32_t length = mapping_(mapped_, mapped_capacity_, units_, n, locale_, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                // Without this check, an overflow that asks for no more room would repeat forever.
                if (length <= mapped_capacity_) {
                    *err = U_INTERNAL_PROGRAM_ERROR;
                    return -1;
                }
                if (!grow(length)) {
                    *err = U_MEMORY_ALLOCATION_ERROR;
                    return -1;
                }
                continue;
            }
            if (U_FAILURE(status)) {
                *err = status;
                return -1;
            }
            return length;
        }
    }

    bool grow(int32_t capacity) {
        // When realloc fails, the old block stays in mapped_ and the destructor frees it.
        UChar* larger = static_cast<UChar*>(realloc(mapped_, sizeof(UChar) * size_t(capacity)));
        if (larger == nullptr) return false;
        mapped_ = larger;
        mapped_capacity_ = capacity;
        return true;
    }

    bool write(int32_t length) {
        uint8_t bytes[READ_BYTES];
        for (int32_t i = 0; i < length;) {
            uint32_t n = 0;
            for (; i < length && n + 2 <= sizeof bytes; ++i) {
                bytes[n++] = static_cast<uint8_t>(mapped_[i] & 0xFF);
                bytes[n++] = static_cast<uint8_t>(mapped_[i] >> 8);
            }
            uint32_t taken = output_(bytes, n, output_context_);
            // A short answer still counts for the bytes it took, then ends the run with err
            // unchanged.
            accepted_ += taken < n ? taken : n;
            if (taken < n) return false;
        }
        return true;
    }

    CaseMapping mapping_;
    IntlOutputFunction output_;
    void* output_context_;
    const char* locale_;
    UChar units_[PIECE_UNITS];
    int32_t held_ = 0;
    bool odd_ = false;
    uint8_t odd_byte_ = 0;
    UChar* mapped_ = nullptr;
    int32_t mapped_capacity_ = 0;
    uint64_t accepted_ = 0;
};

int32_t map_stream(CaseMapping mapping, IntlOutputFunction output, void* output_context,
                   IntlInputFunction input, void* input_context, const char* locale,
                   UErrorCode* err) {
    // A failure already in err is left as it is and no callback runs.
    if (err == nullptr || U_FAILURE(*err)) return 0;
    if (output == nullptr || input == nullptr || locale == nullptr) {
        *err = U_ILLEGAL_ARGUMENT_ERROR;
        return 0;
    }
    StreamCaseMapper mapper(mapping, output, output_context, locale);
    return mapper.run(input, input_context, err);
}

}  // namespace

extern "C" INTLCORE_EXPORT int32_t Qva_strToUpper(IntlOutputFunction output, void* output_context,
                                                  IntlInputFunction input, void* input_context,
                                                  const char* locale, UErrorCode* err) {
    return map_stream(u_strToUpper, output, output_context, input, input_context, locale, err);
}

extern "C" INTLCORE_EXPORT int32_t Qva_strToLower(IntlOutputFunction output, void* output_context,
                                                  IntlInputFunction input, void* input_context,
                                                  const char* locale, UErrorCode* err) {
    return map_stream(u_strToLower, output, output_context, input, input_context, locale, err);
}
