// The converter framework: the base, the identity converter and the loop of
// the converters into and out of UTF-16.
#include "utils/locale/ut_charset_converter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t INPUT_WINDOW = 512;
constexpr size_t OUTPUT_BUFFER = 1024;
// With less free space than this, output goes through the local buffer, so that a whole character
// can be converted even if only part of it fits.
constexpr size_t DIRECT_OUTPUT_MIN = 8;

bool is_odd(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 1u) != 0; }

}  // namespace

// A converter starts out invalid and a derived constructor has to set valid. With stop_on at 0 no
// condition is asked to stop the conversion.
CharsetConverterBase::CharsetConverterBase(UTLocale* locale_, const UTCharsetInfo* target_,
                                           const UTCharsetInfo* source_)
    : locale(locale_), source(source_), target(target_), valid(0), status(0), stop_on(0) {}

CharsetConverterBase::~CharsetConverterBase() = default;

int CharsetConverterBase::is_identity() const { return 0; }

void CharsetConverterBase::close() { valid = 0; }

IdentityCharsetConverter::IdentityCharsetConverter(UTLocale* locale_, const UTCharsetInfo* target_,
                                                   const UTCharsetInfo* source_)
    : CharsetConverterBase(locale_, target_, source_) {
    // Compares row addresses: the copy is valid only between a character set and itself.
    valid = target_ == source_;
}

void IdentityCharsetConverter::reset() {}

// Copies as many bytes as both sides allow and keeps no state, so a multibyte character may be
// split between calls. With 10 bytes of input and room for 4, it copies 4 and answers output full;
// the next call goes on with the other 6.
int IdentityCharsetConverter::convert(PivotBuffer*, char** dst, char* dst_end, const char** src,
                                      const char* src_end, int) {
    size_t space = static_cast<size_t>(dst_end - *dst);
    size_t input = static_cast<size_t>(src_end - *src);
    size_t n = std::min(space, input);
    std::memcpy(*dst, *src, n);
    *dst += n;
    *src += n;
    return n < input ? UT_CONV_OUTPUT_FULL : UT_CONV_OK;
}

int IdentityCharsetConverter::may_substitute() const { return 0; }

int IdentityCharsetConverter::is_identity() const { return 1; }

UTF16HubConverterBase::UTF16HubConverterBase(UTLocale* locale_, const UTCharsetInfo* target_,
                                             const UTCharsetInfo* source_, Direction direction)
    : CharsetConverterBase(locale_, target_, source_), carry_count(0), pending_count(0), carry(),
      pending(), direction_(direction) {}

ToUTF16CharsetConverterBase::ToUTF16CharsetConverterBase(UTLocale* locale_,
                                                         const UTCharsetInfo* target_,
                                                         const UTCharsetInfo* source_)
    : UTF16HubConverterBase(locale_, target_, source_, Direction::ToUTF16) {}

FromUTF16CharsetConverterBase::FromUTF16CharsetConverterBase(UTLocale* locale_,
                                                             const UTCharsetInfo* target_,
                                                             const UTCharsetInfo* source_)
    : UTF16HubConverterBase(locale_, target_, source_, Direction::FromUTF16) {}

// Leaves stop_on alone, since that is the owner's setting and not state of the text.
void UTF16HubConverterBase::reset() {
    status = 0;
    carry_count = 0;
    pending_count = 0;
    chars_full_ = false;
}

void UTF16HubConverterBase::deliver_pending(char*& dst, char* dst_end) {
    size_t n = std::min<size_t>(pending_count, static_cast<size_t>(dst_end - dst));
    std::memcpy(dst, pending, n);
    // Closes the gap; memmove is needed because the ranges can overlap. With 6 bytes pending and
    // room for 4, the last 2 move to the front.
    std::memmove(pending, pending + n, pending_count - n);
    pending_count -= static_cast<uint32_t>(n);
    dst += n;
}

// The caller must have room in out for the whole substitute: two bytes of U+FFFD towards UTF-16,
// otherwise the target's own substitution bytes.
size_t UTF16HubConverterBase::incomplete_substitute(uint8_t* out) const {
    if (direction_ == Direction::ToUTF16) {
        const uint16_t replacement = 0xFFFD;
        std::memcpy(out, &replacement, sizeof replacement);
        return sizeof replacement;
    }
    std::memcpy(out, target->substitution, target->substitution_length);
    return target->substitution_length;
}

int UTF16HubConverterBase::convert(PivotBuffer*, char** dst_ptr, char* dst_end,
                                   const char** src_ptr, const char* src_end, int end_of_input) {
    const bool to_utf16 = direction_ == Direction::ToUTF16;
    char* dst = *dst_ptr;
    const char* src = *src_ptr;
    alignas(4) uint8_t window[INPUT_WINDOW];
    alignas(4) uint8_t buffer[OUTPUT_BUFFER];
    // A negative answer means that the loop ended without a verdict; the code after it then
    // chooses one.
    int answer = -1;
    // Set once slot 7 has been told of the end of the text and answered
    // all of it: only then does nothing stay held inside it (ICU keeps
    // bytes of an incomplete character itself).
    bool flushed = false;

    // Output left from the last call must go out before anything new, or the text would come out
    // in the wrong order.
    deliver_pending(dst, dst_end);
    // Runs without input too: at the end of the text to flush convert_chars, and after a full
    // answer to fetch output it may still hold.
    while (src < src_end || end_of_input || chars_full_) {
        // A full output ends the call, unless all that is left is the flush
        // of slot 7: what that gives waits as pending output.
        bool flush_left = end_of_input && src == src_end && carry_count == 0 && pending_count == 0;
        if (dst == dst_end && (flushed || !flush_left)) break;

        // Input window: the carry and what follows it, or the caller's input.
        const uint8_t* in_begin;
        const uint8_t* in_end;
        int pass_end = end_of_input;
        // Carried bytes must be joined with the input that follows them. UTF-16 input at an odd
        // address is copied as well, since convert_chars is given aligned units.
        bool windowed = carry_count > 0 || (!to_utf16 && is_odd(src));
        if (windowed) {
            size_t take = std::min<size_t>(static_cast<size_t>(src_end - src),
                                           INPUT_WINDOW - carry_count);
            std::memcpy(window, carry, carry_count);
            std::memcpy(window + carry_count, src, take);
            in_begin = window;
            in_end = window + carry_count + take;
            // The window stops short of the caller's input, so this pass must not be told that the
            // text ends.
            if (src + take != src_end) pass_end = 0;
        } else {
            in_begin = reinterpret_cast<const uint8_t*>(src);
            in_end = reinterpret_cast<const uint8_t*>(src_end);
        }
        const uint8_t* in_limit = in_end;
        // Cuts off half a unit: 7 bytes give a limit of 6. in_end still counts the odd byte, so a
        // text that ends there is noticed as truncated.
        if (!to_utf16) in_limit = in_begin + ((in_end - in_begin) & ~static_cast<ptrdiff_t>(1));

        // Output window: the caller's buffer when it is roomy (and aligned),
        // else a local buffer whose overflow becomes pending output.
        size_t space = static_cast<size_t>(dst_end - dst);
        bool local_output = space < DIRECT_OUTPUT_MIN || (to_utf16 && is_odd(dst));
        uint8_t* out_begin;
        uint8_t* out_end;
        if (local_output) {
            // The extra 16 bytes match the size of pending. With space 5 out of UTF-16 the window
            // is 21 bytes, so at most 16 are left over; into UTF-16 it is 4 + 16 = 20, leaving at
            // most 15.
            size_t size = to_utf16 ? (space & ~static_cast<size_t>(1)) + 16 : space + 16;
            out_begin = buffer;
            out_end = buffer + std::min(OUTPUT_BUFFER, size);
        } else {
            out_begin = reinterpret_cast<uint8_t*>(dst);
            out_end = out_begin + (to_utf16 ? (space & ~static_cast<size_t>(1)) : space);
        }

        void* out = out_begin;
        const void* in = in_begin;
        int result = convert_chars(&out, out_end, &in, in_limit, pass_end);
        chars_full_ = result == UT_CONV_OUTPUT_FULL;
        size_t consumed = static_cast<size_t>(static_cast<const uint8_t*>(in) - in_begin);
        size_t produced = static_cast<size_t>(static_cast<uint8_t*>(out) - out_begin);

        // A stop (ICU's own flush may answer one with nothing left to
        // consume) is answered below, before any exit for lack of progress.
        if (consumed == 0 && produced == 0 && result < UT_CONV_INVALID) {
            // No progress before the end of the text means that more input is needed, and with an
            // empty window there is nothing left to do. Both leave the loop.
            if (!pass_end || in_begin == in_end) {
                flushed = pass_end && result == UT_CONV_OK;
                break;
            }
            // The text ends inside a character.
            status |= UT_CONV_STATUS_TRUNCATED;
            // When asked to stop here, the incomplete bytes are left unconsumed.
            if (stop_on & UT_CONV_STATUS_TRUNCATED) {
                answer = UT_CONV_TRUNCATED;
                break;
            }
            // The substitute replaces all remaining bytes at once, including a half unit beyond
            // in_limit. It fits, as the output window has at least 8 bytes.
            produced = incomplete_substitute(out_begin);
            consumed = static_cast<size_t>(in_end - in_begin);
        }
        flushed = pass_end && result == UT_CONV_OK && consumed == static_cast<size_t>(in_end - in_begin);

        if (windowed) {
            // Carried bytes were already counted as consumed in an earlier call, so src moves only
            // by the rest. With 2 bytes in the carry and 5 consumed, src advances by 3.
            size_t from_carry = std::min<size_t>(consumed, carry_count);
            std::memmove(carry, carry + from_carry, carry_count - from_carry);
            carry_count -= static_cast<uint32_t>(from_carry);
            src += consumed - from_carry;
        } else {
            src += consumed;
        }

        if (local_output) {
            size_t n = std::min(produced, space);
            std::memcpy(dst, out_begin, n);
            // Pending is empty at this point: it fills only when dst becomes full, and the loop
            // ends on a full dst with pending output.
            std::memcpy(pending + pending_count, out_begin + n, produced - n);
            pending_count += static_cast<uint32_t>(produced - n);
            dst += n;
        } else {
            dst += produced;
        }

        // Checked only after the progress is booked, so the caller's pointers and the output
        // include what was converted before the stop.
        if (result >= UT_CONV_INVALID) {
            answer = result;
            break;
        }
        bool more = src < src_end || !pass_end || carry_count > 0;
        if (more) {
            if (result == UT_CONV_OUTPUT_FULL && dst == dst_end) {
                answer = UT_CONV_OUTPUT_FULL;
                break;
            }
        } else if (static_cast<size_t>(out_end - static_cast<uint8_t*>(out)) > 4) {
            // All input is taken and more than 4 bytes of the output window stayed free, so no
            // further output is expected. With less room another pass asks again.
            break;
        }
    }

    if (answer < 0) {
        // Room is left but the input did not move, so these bytes wait in the carry. They count as
        // consumed and the caller must not pass them again.
        if (src < src_end && dst < dst_end) {
            // The rest is an incomplete character: keep it for the next call.
            size_t n = std::min<size_t>(static_cast<size_t>(src_end - src), sizeof carry - carry_count);
            std::memcpy(carry + carry_count, src, n);
            carry_count += static_cast<uint32_t>(n);
            src += n;
            answer = UT_CONV_OK;
        } else {
            bool left = src < src_end || carry_count > 0 || pending_count > 0;
            // A full output is reported only if something is left to deliver or convert; text that
            // exactly fills the buffer answers OK.
            answer = dst == dst_end && left ? UT_CONV_OUTPUT_FULL : UT_CONV_OK;
        }
    }
    *dst_ptr = dst;
    *src_ptr = src;
    return answer;
}
