// Selection of the converter for a pair, and whole-text conversion.
#include "utils/locale/ut_converter_select.h"

#include <cstring>

namespace {

bool is_single_byte(const UTCharsetInfo* charset) { return charset->max_bytes == 1; }

// Length of a text ended by a zero unit of width bytes.
size_t text_length(const char* text, size_t width) {
    // Wider texts are compared a whole unit at a time, so a zero byte inside a unit does not end
    // them: 41 00 00 00 at width 2 has length 2.
    if (width <= 1) return std::strlen(text);
    static const char zero_unit[4] = {};
    size_t length = 0;
    while (std::memcmp(text + length, zero_unit, width) != 0) length += width;
    return length;
}

}  // namespace

CharsetTextWriter::~CharsetTextWriter() = default;

CharsetConverter::CharsetConverter(UTLocale* locale_, const UTCharsetInfo* target,
                                   const UTCharsetInfo* source)
    : locale(locale_) {
    select(target, source);
}

// Candidates are tried from the most specific to the most general, and the last-resort converters
// come only after all others have failed. Those still convert, but the answer is 0 so that the
// caller can tell.
int CharsetConverter::select(const UTCharsetInfo* target, const UTCharsetInfo* source) {
    CharsetConverterBase* held = slot_.get();
    if (held != nullptr && held->valid) {
        // Keeping the converter for an unchanged pair also keeps its state, such as the bytes of a
        // character begun in an earlier call.
        if (held->target == target && held->source == source) return 1;
        held->close();
    }
    if (target == nullptr || source == nullptr) {
        // The placeholder gets US-ASCII on both sides, so the width accessors have rows to read
        // although the converter is marked not valid.
        slot_.build<IdentityCharsetConverter>(locale, locale->us_ascii, locale->us_ascii)->valid = 0;
        return 0;
    }
    if (target == source) {
        slot_.build<IdentityCharsetConverter>(locale, target, source);
        return 1;
    }
    // Without a usable byte map the pair falls through to the pivot, which goes by way of UTF-16.
    if (is_single_byte(target) && is_single_byte(source) &&
        slot_.build<BytemapCharsetConverter>(locale, target, source)->valid)
        return 1;
    if (target == locale->utf16le) {
        if (ut_build_to_utf16(slot_, locale, source, false) != nullptr) return 1;
    } else if (source == locale->utf16le) {
        if (ut_build_from_utf16(slot_, locale, target, false) != nullptr) return 1;
    }
    if (slot_.build<PivotCharsetConverter>(locale, target, source, 0)->valid) return 1;
    if (target == locale->utf16le)
        ut_build_to_utf16(slot_, locale, source, true);
    else if (source == locale->utf16le)
        ut_build_from_utf16(slot_, locale, target, true);
    else
        slot_.build<PivotCharsetConverter>(locale, target, source, 1);
    return 0;
}

void CharsetConverter::close() { held_converter()->close(); }

int CharsetConverter::convert(char* dst, size_t dst_size, size_t* written, const char* src,
                              size_t src_len) {
    CharsetConverterBase* held = held_converter();
    // Each call is a text of its own: state left by an earlier one is dropped, and the final 1
    // tells the converter that no more input follows.
    held->reset();
    PivotBuffer pivot;
    // The pivot buffer starts out empty; its data is not initialised, so the end must be set
    // before use.
    pivot.end = pivot.data;
    char* out = dst;
    const char* in = src;
    int answer = held->convert(&pivot, &out, dst + dst_size, &in, src + src_len, 1);
    if (written != nullptr) *written = static_cast<size_t>(out - dst);
    return answer;
}

size_t CharsetConverter::terminator_width() const {
    const UTCharsetInfo* target = held_converter()->target;
    return target != nullptr ? target->width : 1;
}

int CharsetConverter::convert_string(char* dst, size_t dst_size, size_t* written, const char* src,
                                     size_t src_len) {
    size_t width = terminator_width();
    if (written != nullptr) *written = 0;
    // This check also keeps the unsigned subtraction below from wrapping. With 5 bytes and width 2
    // the room is 2: one unit, then the terminator in bytes 2 and 3, and byte 4 stays untouched.
    if (dst_size < width) return UT_CONV_OUTPUT_FULL;
    // Whole code units only, so that the terminator stays aligned.
    size_t room = (dst_size - width) / width * width;
    size_t produced = 0;
    int answer = convert(dst, room, &produced, src, src_len);
    // The terminator follows what was really produced, so a conversion that stopped early still
    // leaves a terminated text.
    std::memset(dst + produced, 0, width);
    if (written != nullptr) *written = produced;
    return answer;
}

int CharsetConverter::convert_cstring(char* dst, size_t dst_size, size_t* written,
                                      const char* src) {
    return convert_string(dst, dst_size, written, src, text_length(src, source_width()));
}

unsigned CharsetConverter::source_width() const {
    const UTCharsetInfo* source = held_converter()->source;
    return source != nullptr ? source->width : 1;
}

unsigned CharsetConverter::target_max_bytes() const {
    const UTCharsetInfo* target = held_converter()->target;
    return target != nullptr ? target->max_bytes : 1;
}
