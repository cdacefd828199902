// The ICU collation: comparisons through fragmented iterators or the
// single-byte comparison, sort keys from ICU's key prefixes, and case
// conversion through converting streams.
#include "utils/etc/ut_icu_collation.h"

#include <cstring>

#include "utils/etc/ut_assert.h"
#include "utils/locale/ut_converter_select.h"
#include "utils/locale/ut_csconv_stream.h"
#include "utils/locale/ut_locale.h"
#include "utils/ut_stream.h"

namespace {

const char SOURCE_NAME[] = "utils/etc/icu_collation";
const uint8_t NO_CLASSES[256] = {};

// A charset without a legacy table gets the shared zero table, so the base class is handed a real
// array either way.
const uint8_t* class_table_of(const UTCharsetInfo* charset) {
    return charset->legacy_table != nullptr ? charset->legacy_table + UT_LEGACY_CLASS_OFFSET
                                            : NO_CLASSES;
}

// Counts the bytes that are in the stream's buffer and not yet read. 0 means that there is nothing
// to use in place, not that the text has ended.
uint32_t window_of(const UTBufferedIStream* stream) {
    if (stream->closed || stream->cur == nullptr) return 0;
    return static_cast<uint32_t>(stream->end - stream->cur);
}

// Reads n bytes unless the stream ends first.
uint32_t read_fully(UTIStream* in, uint8_t* destination, uint32_t n) {
    uint32_t got = 0;
    // One read may hand out less than was asked, so the loop goes on until n bytes are there.
    // Callers can therefore take a short count as the end of the stream.
    while (got < n && !in->closed) {
        uint32_t k = ut_stream_read(in, destination + got, n - got);
        if (k == 0) break;
        got += k;
    }
    return got;
}

uint32_t min_u32(uint64_t a, uint64_t b) { return static_cast<uint32_t>(a < b ? a : b); }

// Bytes of a text that may still be read: limit - consumed, or all.
uint32_t room_to_limit(int64_t limit, uint64_t consumed, uint32_t n) {
    // A negative limit stands for no limit. With limit 10, consumed 8 and n 5 the result is 2;
    // once consumed reaches the limit it is 0.
    if (limit < 0) return n;
    uint64_t left = static_cast<uint64_t>(limit) > consumed ? static_cast<uint64_t>(limit) - consumed : 0;
    return min_u32(left, n);
}

// Appends the byte-safe copy of bytes at *position: a byte up to 252 as
// byte + 2, a larger one as 0xFF and the byte. Stops when the key is full;
// false then.
bool append_byte_safe(uint8_t* key, size_t size, size_t* position, const uint8_t* bytes, size_t n) {
    size_t at = *position;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        // Adding 2 keeps 0 and 1 out of the copy, since 0 ends a key and 1 separates ICU's part
        // from the copy. The byte order survives: 252 becomes 254, and 253 becomes 0xFF 0xFD.
        if (b <= 252) {
            if (at >= size) break;
            key[at++] = static_cast<uint8_t>(b + 2);
        } else {
            // The two halves of the pair are checked separately, so a full key can end with a lone
            // 0xFF.
            if (at >= size) break;
            key[at++] = 0xFF;
            if (at >= size) break;
            key[at++] = b;
        }
        if (i + 1 == n) {
            *position = at;
            return true;
        }
    }
    *position = at;
    // Reached with success only for empty input; otherwise the loop broke off because the key was
    // full.
    return n == 0;
}

// Adds the closing 0 only when there is room. A key that fills its buffer exactly has no
// terminator and is delimited by the returned length alone.
size_t terminate_key(uint8_t* key, size_t size, size_t length) {
    if (length < size) key[length++] = 0;
    return length;
}

// Raw comparison in chunks of 1024 bytes: the first differing byte
// decides (unsigned); when one text ends first, the chunk lengths do.
int compare_raw(ICURawText* a, ICURawText* b) {
    uint8_t chunk_a[UT_ICU_PREFIX_BYTES];
    uint8_t chunk_b[UT_ICU_PREFIX_BYTES];
    for (;;) {
        uint32_t na = a->read(chunk_a, sizeof chunk_a);
        uint32_t nb = b->read(chunk_b, sizeof chunk_b);
        int r = std::memcmp(chunk_a, chunk_b, na < nb ? na : nb);
        if (r != 0) return r;
        // The bytes up to the shorter chunk are equal here, and a short chunk means that its text
        // has ended, so the shorter text sorts first.
        if (na != nb) return na < nb ? -1 : 1;
        // Two full equal chunks say nothing about the rest. Equal texts of exactly 1024 bytes go
        // round once more and end on two empty chunks.
        if (na < sizeof chunk_a) return 0;
    }
}

int sign_of(int32_t r) { return (r > 0) - (r < 0); }

}  // namespace

// ---- callbacks of the streamed case mapping ----

uint32_t stream_input_function(uint8_t* destination, uint32_t length, void* stream) {
    return ut_stream_read(static_cast<UTIStream*>(stream), destination, length);
}

uint32_t stream_output_function(const uint8_t* source, uint32_t length, void* stream) {
    int32_t written = ut_stream_write(static_cast<UTOStream*>(stream), source, length);
    // A negative result becomes 0, since it would otherwise turn into a huge unsigned count.
    return written > 0 ? static_cast<uint32_t>(written) : 0;
}

// ---- raw text ----

uint32_t ICURawText::read(uint8_t* destination, uint32_t n) {
    // Serves the bytes held in memory first and the stream after them, so a partly read text can
    // be compared again from its first byte.
    uint32_t got = min_u32(head_length, n);
    if (got != 0) std::memcpy(destination, head, got);
    head += got;
    head_length -= got;
    if (got < n && stream != nullptr) {
        // remaining itself shrinks with each read, so the consumed count passed here is 0.
        uint32_t want = room_to_limit(remaining, 0, n - got);
        uint32_t k = read_fully(stream, destination + got, want);
        if (remaining >= 0) remaining -= k;
        got += k;
    }
    return got;
}

// ---- fragmented string ----

ICUFragmentedString::ICUFragmentedString(const ICUCollation* collation, UTBufferedIStream* in,
                                         int64_t text_limit)
    : data(own),
      owner(collation),
      usable(0),
      held(0),
      limit(text_limit),
      ended(0),
      fill_operation(buffered_fill),
      fragments(0),
      stream(in),
      consumed_(0),
      text_done_(0) {
    // Bytes waiting in the stream's buffer are used in place, without advancing the stream.
    // Otherwise a first piece is read into own. Both ways end in settle_usable, which decides how
    // much ICU may see.
    uint32_t window = window_of(in);
    if (window != 0) {
        // The first fragment is the stream's buffer.
        data = in->cur;
        // The window covers the whole limited text, so the text counts as complete and no refill
        // will be needed.
        if (limit >= 0 && window >= limit) {
            held = static_cast<uint32_t>(limit);
            text_done_ = 1;
        } else {
            held = window;
        }
        settle_usable();
        return;
    }
    fill_operation = unbuffered_fill;
    hold(UT_ICU_FIRST_READ);
    settle_usable();
}

// Fixes how many of the held bytes may go to ICU. When the text is complete or as much as own can
// take is held, the cut can be worked out and is final. Until then only bytes that no cut could
// take away are released, because the place of the cut depends on bytes not yet read.
void ICUFragmentedString::settle_usable() {
    if (text_done_ || held >= UT_ICU_OWN_BUFFER) {
        usable = static_cast<uint32_t>(owner->usable_prefix(data, held));
        ended = 1;
        return;
    }
    // A text limited to 1024 bytes or fewer is not cut at all, so its held bytes can all be
    // released.
    uint32_t uncut = limit >= 0 && limit <= UT_ICU_PREFIX_BYTES ? static_cast<uint32_t>(limit)
                                                                : owner->uncut_length();
    usable = held < uncut ? held : uncut;
}

// Switches from the stream's buffer to own. The bytes are copied before further reading can refill
// that buffer. Moving cur by the same count makes the stream continue right behind them, and
// consumed_ records how much of the limit they used.
void ICUFragmentedString::move_window_to_own() {
    uint32_t n = min_u32(held, UT_ICU_OWN_BUFFER);
    std::memcpy(own, data, n);
    stream->cur += n;
    consumed_ = n;
    held = n;
    data = own;
}

// Reads until own holds target bytes, counted from the start of the text, or the text ends. A
// short read or a reached limit sets text_done_, which keeps later calls away from the stream.
void ICUFragmentedString::hold(uint32_t target) {
    if (target > UT_ICU_OWN_BUFFER) target = UT_ICU_OWN_BUFFER;
    if (data != own) move_window_to_own();
    while (held < target && !text_done_) {
        uint32_t want = room_to_limit(limit, consumed_, target - held);
        uint32_t k = want != 0 ? read_fully(stream, own + held, want) : 0;
        held += k;
        consumed_ += k;
        if (k < want || (limit >= 0 && consumed_ >= static_cast<uint64_t>(limit))) text_done_ = 1;
    }
}

// Builds the iterator over the bytes usable so far. The length is given as unknown until ended is
// set, so that ICU asks fill for more instead of stopping there. The iterator keeps pointers to
// this object and its data, so the object must outlive it and must not move.
UCharIterator* ICUFragmentedString::iterator() {
    const ICUBinding* binding = owner->binding;
    uint32_t total = ended ? usable : INTL_UNKNOWN_LENGTH;
    if (owner->single_byte_map != nullptr)
        binding->uiter_setFragmentedSBCS_fn(&iterator_record.iter, data, usable, total, fill, this,
                                            owner->single_byte_map);
    else
        binding->uiter_setFragmentedUTF8Simple_fn(&iterator_record.iter, data, usable, total, fill,
                                                  this);
    return &iterator_record.iter;
}

// Plain function for the binding: it gets the object back from the untyped pointer and calls
// whichever fill is current.
const uint8_t* ICUFragmentedString::fill(void* string, uint32_t wanted, uint32_t* held_out) {
    ICUFragmentedString* self = static_cast<ICUFragmentedString*>(string);
    return self->fill_operation(self, wanted, held_out);
}

// Answers from the stream's buffer while wanted, counted from the start of the text, lies within
// usable. The first larger request copies the window to own and switches to unbuffered_fill for
// good. The data then has a new address, so the returned pointer replaces the earlier one.
const uint8_t* ICUFragmentedString::buffered_fill(ICUFragmentedString* self, uint32_t wanted,
                                                  uint32_t* held_out) {
    if (self->ended || wanted <= self->usable) {
        ++self->fragments;
        *held_out = self->usable;
        return self->data;
    }
    self->move_window_to_own();
    self->fill_operation = unbuffered_fill;
    return unbuffered_fill(self, wanted, held_out);
}

// Grows the held part by at least UT_ICU_MIN_REFILL bytes to avoid many tiny reads. Once the
// target passes uncut_length it becomes the full buffer, after which settle_usable sets ended and
// reading stops. A request beyond the end just gets the final count.
const uint8_t* ICUFragmentedString::unbuffered_fill(ICUFragmentedString* self, uint32_t wanted,
                                                    uint32_t* held_out) {
    if (!self->ended && wanted > self->usable) {
        uint32_t target = wanted > self->held + UT_ICU_MIN_REFILL ? wanted : self->held + UT_ICU_MIN_REFILL;
        // Past what no cut can remove, read on until the prefix is known.
        if (target > self->owner->uncut_length()) target = UT_ICU_OWN_BUFFER;
        self->hold(target);
        self->settle_usable();
    }
    ++self->fragments;
    *held_out = self->usable;
    return self->data;
}

// With a limit, the limit alone decides. Without one, more of the stream may have to be read to
// find out, so held, consumed_ and data can change here.
int ICUFragmentedString::longer_than_prefix() {
    if (limit >= 0) return limit > UT_ICU_PREFIX_BYTES;
    if (!text_done_ && held < UT_ICU_OWN_BUFFER) hold(UT_ICU_OWN_BUFFER);
    return held > UT_ICU_PREFIX_BYTES;
}

// Gives the text from its first byte again. If own is in use, its bytes come first and the stream
// follows. If the window is still in use, the stream has not been advanced and supplies
// everything. The result points into own, so it must not outlive this object.
ICURawText ICUFragmentedString::raw_text() {
    ICURawText text;
    bool own_data = data == own;
    text.head = own_data ? own : nullptr;
    text.head_length = own_data ? held : 0;
    text.stream = stream;
    text.remaining = limit < 0 ? -1 : limit - static_cast<int64_t>(consumed_);
    return text;
}

// ---- construction ----

ICUCollation::ICUCollation(UTLocale* locale_used, const UTCollationInfo* row,
                           const UTCharsetInfo* texts_charset, const CollationTailoring& tailoring,
                           int* result)
    : UTCollationImplementationBase(locale_used, row, texts_charset, class_table_of(texts_charset),
                                    tailoring),
      binding(locale_used != nullptr ? locale_used->icu : nullptr),
      collator(nullptr),
      single_byte_map(nullptr),
      fallback(0) {
    // Without a binding the collator stays null, and comparisons and keys then work on raw bytes.
    if (binding != nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        UErrorCode second = U_ZERO_ERROR;
        collator = binding->Qva_ucol_open_fn(tailoring.icu_locale_text(), &status, &second);
        // ICU reports a missing locale as a warning, not as a failure. A collator opened from
        // fallback or default rules is therefore kept, and only noted here.
        fallback = status == U_USING_FALLBACK_WARNING || status == U_USING_DEFAULT_WARNING ||
                   second == U_USING_DEFAULT_WARNING;
        // Set to null so that the later tests for a missing collator also cover a failed open.
        if (U_FAILURE(status) && collator != nullptr) {
            binding->ucol_close_fn(collator);
            collator = nullptr;
        }
    }
    *result = apply_tailoring();
    if (!multibyte && locale_used != nullptr) {
        const uint16_t* map = locale_used->sbcs_to_utf16_map(texts_charset);
        if (map != UT_SBCS_MAP_FAILED) single_byte_map = reinterpret_cast<const UChar*>(map);
    }
}

ICUCollation::~ICUCollation() = default;

// Strength and attributes from the options; 0 when quaternary punctuation
// forced case or accent options.
int ICUCollation::apply_tailoring() {
    int result = 1;
    UColAttributeValue alternate = UCOL_NON_IGNORABLE;
    if (punctuation_option != UT_PUNCT_PRIMARY) alternate = UCOL_SHIFTED;
    // Quaternary strength includes the accent and case levels, so neither can be ignored with it.
    // The options are overridden, and the result 0 reports that.
    if (punctuation_option == UT_PUNCT_QUATERNARY) {
        if (case_option == UT_CASE_IGNORE) {
            case_option = UT_CASE_UPPER_FIRST;
            result = 0;
        }
        if (accent_option == UT_ACCENT_IGNORE) {
            accent_option = UT_ACCENT_RESPECT;
            result = 0;
        }
    }
    if (collator == nullptr) return result;
    UErrorCode status = U_ZERO_ERROR;
    binding->ucol_setAttribute_fn(collator, UCOL_ALTERNATE_HANDLING, alternate, &status);
    // Primary strength drops accents and case together. The separate case level brings case back
    // without the accents, which no strength can do alone.
    if (accent_option == UT_ACCENT_IGNORE) {
        binding->ucol_setStrength_fn(collator, UCOL_PRIMARY);
        if (case_option != UT_CASE_IGNORE) {
            // ICU calls do nothing when status already holds a failure, so it is reset to keep one
            // refused attribute from blocking the next.
            status = U_ZERO_ERROR;
            binding->ucol_setAttribute_fn(collator, UCOL_CASE_LEVEL, UCOL_ON, &status);
        }
    } else {
        // Picks the deepest level that still counts: quaternary for punctuation, secondary when
        // case is ignored, tertiary otherwise.
        UColAttributeValue strength = punctuation_option == UT_PUNCT_QUATERNARY ? UCOL_QUATERNARY
                                      : case_option == UT_CASE_IGNORE          ? UCOL_SECONDARY
                                                                               : UCOL_TERTIARY;
        binding->ucol_setStrength_fn(collator, strength);
        if (accent_option == UT_ACCENT_FRENCH) {
            status = U_ZERO_ERROR;
            binding->ucol_setAttribute_fn(collator, UCOL_FRENCH_COLLATION, UCOL_ON, &status);
        }
    }
    if (case_option == UT_CASE_UPPER_FIRST || case_option == UT_CASE_LOWER_FIRST) {
        status = U_ZERO_ERROR;
        binding->ucol_setAttribute_fn(collator, UCOL_CASE_FIRST,
                                      case_option == UT_CASE_UPPER_FIRST ? UCOL_UPPER_FIRST
                                                                         : UCOL_LOWER_FIRST,
                                      &status);
    }
    return result;
}

// Closes the collator, which the destructor does not do. The null makes a second call harmless,
// and later comparisons use raw bytes.
void ICUCollation::release() {
    if (collator != nullptr) binding->ucol_close_fn(collator);
    collator = nullptr;
}

int ICUCollation::used_fallback() const { return fallback; }

int ICUCollation::weights_ignore_case() const { return 0; }

size_t ICUCollation::key_size_bound(size_t n) const { return 2 * n; }

// ---- classification ----

// The first character as a code point; 0 when it cannot be decoded.
int ICUCollation::decode_first(const char* text, size_t length, UChar32* c) const {
    if (length == 0) return 0;
    uint8_t lead = static_cast<uint8_t>(text[0]);
    if (lead < 0x80) {
        *c = lead;
        return 1;
    }
    if (single_byte_map != nullptr) {
        *c = single_byte_map[lead];
        return 1;
    }
    size_t n;
    UChar32 value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        n = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (length < n) return 0;
    // Each further byte adds six bits: 0xC3 0xA9 gives 3 << 6 | 0x29 = 0xE9.
    for (size_t i = 1; i < n; ++i) value = value << 6 | (static_cast<uint8_t>(text[i]) & 0x3F);
    *c = value;
    return 1;
}

// Looks at the first character only. Without a collator, or when the character cannot be decoded,
// the answer is 0.
int ICUCollation::is_alpha(const char* text, size_t length) const {
    UChar32 c;
    return collator != nullptr && decode_first(text, length, &c) && binding->u_isUAlphabetic_fn(c);
}

// Only decimal digits count; a superscript or a fraction has another numeric type.
int ICUCollation::is_digit(const char* text, size_t length) const {
    UChar32 c;
    return collator != nullptr && decode_first(text, length, &c) &&
           binding->u_getIntPropertyValue_fn(c, UCHAR_NUMERIC_TYPE) == U_NT_DECIMAL;
}

int ICUCollation::is_alnum(const char* text, size_t length) const {
    return is_alpha(text, length) || is_digit(text, length);
}

int ICUCollation::is_space(const char* text, size_t length) const {
    UChar32 c;
    return collator != nullptr && decode_first(text, length, &c) && binding->u_isUWhiteSpace_fn(c);
}

// ---- the usable prefix ----

size_t ICUCollation::usable_prefix(const uint8_t* text, size_t length) const {
    if (length <= UT_ICU_PREFIX_BYTES) return length;
    size_t cut = UT_ICU_PREFIX_BYTES;
    if (!multibyte) return cut;
    if (locale != nullptr && charset == locale->utf8) {
        // Back to the lead byte of a character that byte 1024 continues.
        while (cut > UT_ICU_PREFIX_BYTES - 3 && (text[cut] & 0xC0) == 0x80) --cut;
        // Four continuation bytes in a row cannot come from valid UTF-8, so the plain cut at 1024
        // is used then. In a valid text, a three-byte character at 1022 to 1024 moves the cut to
        // 1022.
        return (text[cut] & 0xC0) == 0x80 ? size_t{UT_ICU_PREFIX_BYTES} : cut;
    }
    // In other multibyte charsets a byte alone need not show whether it continues a character, so
    // the walk starts at the beginning and stops before the character that would pass 1024.
    size_t start = 0;
    while (start + char_length(text[start]) <= UT_ICU_PREFIX_BYTES) start += char_length(text[start]);
    return start;
}

// ---- comparisons ----

int ICUCollation::compare(const char* a, const char* b) const {
    return compare_len(a, std::strlen(a), b, std::strlen(b));
}

int ICUCollation::compare_n(const char* a, const char* b, size_t n) const {
    return compare_len(a, strnlen(a, n), b, strnlen(b, n));
}

// Wraps both texts in streams, so that texts in memory and streamed texts share one comparison.
int ICUCollation::compare_len(const char* a, size_t length_a, const char* b, size_t length_b) const {
    UTBufIStream stream_a(a, static_cast<uint32_t>(length_a));
    UTBufIStream stream_b(b, static_cast<uint32_t>(length_b));
    return compare_streams_n(&stream_a, length_a, &stream_b, length_b);
}

int ICUCollation::compare_streams_n(UTBufferedIStream* a, size_t length_a, UTBufferedIStream* b,
                                    size_t length_b) const {
    if (collator == nullptr) {
        ICURawText raw_a = {nullptr, 0, a, static_cast<int64_t>(length_a)};
        ICURawText raw_b = {nullptr, 0, b, static_cast<int64_t>(length_b)};
        return compare_raw(&raw_a, &raw_b);
    }
    // The direct call needs each text in one piece, so both buffers must hold at least the full
    // length.
    if (single_byte_map != nullptr && window_of(a) >= length_a && window_of(b) >= length_b)
        return compare_sbcs_in_memory(a, length_a, b, length_b);
    return compare_iterators(a, static_cast<int64_t>(length_a), b, static_cast<int64_t>(length_b));
}

int ICUCollation::compare_streams(UTBufferedIStream* a, UTBufferedIStream* b) const {
    if (collator == nullptr) {
        ICURawText raw_a = {nullptr, 0, a, -1};
        ICURawText raw_b = {nullptr, 0, b, -1};
        return compare_raw(&raw_a, &raw_b);
    }
    return compare_iterators(a, -1, b, -1);
}

// Lets ICU compare at most 1024 bytes of each text. If these are equal, a text longer than that
// sorts after one that is not, and two long ones are compared as raw bytes from the start. Sort
// keys follow the same scheme, so the two must be changed together.
int ICUCollation::compare_sbcs_in_memory(UTBufferedIStream* a, size_t length_a, UTBufferedIStream* b,
                                         size_t length_b) const {
    const char* text_a = reinterpret_cast<const char*>(a->cur);
    const char* text_b = reinterpret_cast<const char*>(b->cur);
    int32_t r = binding->ucol_strcoll_sbcs_fn(
        collator, single_byte_map, text_a, static_cast<uint32_t>(usable_prefix(a->cur, length_a)),
        text_b, static_cast<uint32_t>(usable_prefix(b->cur, length_b)));
    if (r != 0) return sign_of(r);
    bool long_a = length_a > UT_ICU_PREFIX_BYTES;
    bool long_b = length_b > UT_ICU_PREFIX_BYTES;
    if (!long_a) return long_b ? -1 : 0;
    if (!long_b) return 1;
    ICURawText raw_a = {a->cur, static_cast<uint32_t>(length_a), nullptr, 0};
    ICURawText raw_b = {b->cur, static_cast<uint32_t>(length_b), nullptr, 0};
    return compare_raw(&raw_a, &raw_b);
}

// Feeds both texts to ICU piece by piece, so that it reads no further than the fragments it asks
// for. The strings stay in this frame because the iterators point into them, and tie_break goes on
// with what they already hold.
int ICUCollation::compare_iterators(UTBufferedIStream* a, int64_t limit_a, UTBufferedIStream* b,
                                    int64_t limit_b) const {
    ICUFragmentedString string_a(this, a, limit_a);
    ICUFragmentedString string_b(this, b, limit_b);
    UCharIterator* iter_a = string_a.iterator();
    UCharIterator* iter_b = string_b.iterator();
    UErrorCode status = U_ZERO_ERROR;
    int32_t r = binding->ucol_strcollIter_fn(collator, iter_a, iter_b, &status);
    // A failed call gives no usable order, so after the report the lengths and raw bytes decide.
    if (U_FAILURE(status)) {
        ut_assertion_failed("strcollIter failed", SOURCE_NAME, __LINE__);
        return tie_break(&string_a, &string_b);
    }
    if (r != 0) return sign_of(r);
    return tie_break(&string_a, &string_b);
}

// Order of texts that ICU found equal.
int ICUCollation::tie_break(ICUFragmentedString* a, ICUFragmentedString* b) const {
    // Both calls must come before raw_text, since they may read more of a stream into own and so
    // change what is head and what is rest.
    int long_a = a->longer_than_prefix();
    int long_b = b->longer_than_prefix();
    if (!long_a) return long_b ? -1 : 0;
    if (!long_b) return 1;
    ICURawText raw_a = a->raw_text();
    ICURawText raw_b = b->raw_text();
    return compare_raw(&raw_a, &raw_b);
}

int ICUCollation::compare_char(const char* a, const char* end_a, const char** next_a, const char* b,
                               const char* end_b, const char** next_b) const {
    // An exhausted side has length 0 and is compared as an empty text. A character cut off by the
    // end is shortened to the bytes that are there.
    size_t length_a = a < end_a ? char_length(static_cast<uint8_t>(*a)) : 0;
    size_t length_b = b < end_b ? char_length(static_cast<uint8_t>(*b)) : 0;
    if (length_a > static_cast<size_t>(end_a - a)) length_a = static_cast<size_t>(end_a - a);
    if (length_b > static_cast<size_t>(end_b - b)) length_b = static_cast<size_t>(end_b - b);
    *next_a = a + length_a;
    *next_b = b + length_b;
    return compare_len(a, length_a, b, length_b);
}

// Checks whether b begins with a, one character at a time. On success position is the place in b
// behind the match, on a mismatch the start of the differing character. An empty a matches at
// once; if b runs out first, the result is 0.
int ICUCollation::match_prefix(const char* a, const char* end_a, const char* b, const char* end_b,
                               const char** position) const {
    while (a < end_a && b < end_b) {
        const char* next_a;
        const char* next_b;
        if (compare_char(a, end_a, &next_a, b, end_b, &next_b) != 0) {
            *position = b;
            return 0;
        }
        a = next_a;
        b = next_b;
    }
    *position = b;
    return a >= end_a;
}

// ---- keys ----

size_t ICUCollation::prefix_key(uint8_t* destination, size_t size, const uint8_t* text,
                                size_t length, int full_key, int* cut) const {
    *cut = 0;
    size_t used = usable_prefix(text, length);
    uint32_t room = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    UErrorCode status = U_ZERO_ERROR;
    // An empty text (a closed stream's buffer may be null) is keyed as "".
    const char* chars = used != 0 ? reinterpret_cast<const char*>(text) : "";
    int32_t n = single_byte_map != nullptr
                    ? binding->ucol_getSortKeyPrefixSBCS_fn(collator, chars, static_cast<int32_t>(used),
                                                            destination, room, single_byte_map,
                                                            static_cast<UBool>(full_key), &status)
                    : binding->ucol_getSortKeyPrefixUTF8_fn(collator, chars, static_cast<int32_t>(used),
                                                            destination, room,
                                                            static_cast<UBool>(full_key), &status);
    // Taken as a full buffer: the bytes written are kept as a shortened key, and cut tells the
    // callers to add no terminator.
    if (status == U_INDEX_OUTOFBOUNDS_ERROR) {
        *cut = 1;
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    if (U_FAILURE(status) || n < 0) {
        ut_assertion_failed("GetSortKeyPrefix failed", SOURCE_NAME, __LINE__);
        return 0;
    }
    size_t position = static_cast<size_t>(n);
    // After equal ICU parts a short text has the terminator 0 here and a long one this 1, so the
    // long one sorts later. Two long texts are then ordered by the copies of their bytes.
    if (length > UT_ICU_PREFIX_BYTES) {
        if (position < size) {
            destination[position++] = 1;
            if (!append_byte_safe(destination, size, &position, text, length)) *cut = 1;
        } else {
            *cut = 1;
        }
    }
    return position;
}

// The key of a text in memory, terminated when room is left; without a
// collator the byte-safe copy of the text.
size_t ICUCollation::key_in(uint8_t* destination, size_t size, const char* text, size_t length,
                            int full_key) const {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t position = 0;
    if (collator == nullptr) {
        if (!append_byte_safe(destination, size, &position, bytes, length)) return position;
        return terminate_key(destination, size, position);
    }
    int cut;
    position = prefix_key(destination, size, bytes, length, full_key, &cut);
    return cut ? position : terminate_key(destination, size, position);
}

size_t ICUCollation::sort_key(uint8_t* destination, size_t size, const char* text, size_t length) const {
    return key_in(destination, size, text, length, 1);
}

// Only the first chunk goes through ICU, as prefix_key passes on at most 1024 bytes. Later chunks
// are just appended as byte-safe copies.
size_t ICUCollation::key_of_stream(uint8_t* destination, size_t size, UTIStream* in,
                                   int64_t limit) const {
    uint8_t chunk[UT_ICU_OWN_BUFFER];
    uint32_t n = read_fully(in, chunk, room_to_limit(limit, 0, sizeof chunk));
    uint64_t consumed = n;
    size_t position = 0;
    if (collator != nullptr) {
        int cut;
        position = prefix_key(destination, size, chunk, n, 1, &cut);
        if (cut) return position;
    } else if (!append_byte_safe(destination, size, &position, chunk, n)) {
        return position;
    }
    // The first chunk's copy follows its key when it was longer than the
    // prefix; the rest of the text follows that copy.
    bool rest_follows = collator == nullptr || n > UT_ICU_PREFIX_BYTES;
    // A chunk that is not full means that the text has ended. If it ends exactly on a chunk
    // boundary, one more read returns 0 bytes and ends the loop.
    while (rest_follows && n == sizeof chunk) {
        n = read_fully(in, chunk, room_to_limit(limit, consumed, sizeof chunk));
        consumed += n;
        if (!append_byte_safe(destination, size, &position, chunk, n)) return position;
    }
    return terminate_key(destination, size, position);
}

size_t ICUCollation::sort_key_stream(uint8_t* destination, size_t size, UTIStream* in) const {
    return key_of_stream(destination, size, in, -1);
}

size_t ICUCollation::sort_key_prefix_stream(uint8_t* destination, size_t size, UTIStream* in,
                                            int64_t limit) const {
    // The shortcut below needs a buffer to look into and a collator; anything else takes the
    // general way.
    if (!in->buffered || collator == nullptr) return key_of_stream(destination, size, in, limit);
    UTBufferedIStream* stream = static_cast<UTBufferedIStream*>(in);
    // An empty buffer would look like an empty text, so it is filled before it is measured.
    if (window_of(stream) == 0 && !stream->closed) stream->fill();
    uint32_t window = window_of(stream);
    uint32_t n = room_to_limit(limit, 0, window);
    bool whole = limit >= 0 && n >= limit;
    // From 1024 bytes on, a text not known to be complete may run past the prefix and need its
    // copy in the key, so it takes the general way.
    if (!whole && n > UT_ICU_PREFIX_BYTES - 1) return key_of_stream(destination, size, in, limit);
    // A text wholly in the buffer gets its full key; a shorter part of a
    // longer text the key of that part, unless it does not fit.
    int cut;
    size_t position = prefix_key(destination, size, stream->cur, n, whole, &cut);
    // cur has not moved yet, so key_of_stream starts again at the same first byte and overwrites
    // this attempt.
    if (cut && !whole) return key_of_stream(destination, size, in, limit);
    stream->cur += n;
    return cut ? position : terminate_key(destination, size, position);
}

size_t ICUCollation::sort_key_stream_compat(uint8_t* destination, size_t size, UTIStream* in) const {
    return sort_key_stream(destination, size, in);
}

size_t ICUCollation::sort_key_prefix_stream_compat(uint8_t* destination, size_t size, UTIStream* in,
                                                   int64_t limit) const {
    return sort_key_prefix_stream(destination, size, in, limit);
}

// The upper bound of a prefix range keeps the key's primary level: up to
// the first level separator after its first byte.
size_t ICUCollation::copy_key(int mode, uint8_t* destination, size_t size, const uint8_t* key,
                              size_t key_length) const {
    // For the key 2A 2C 01 05 in mode 1 the scan stops at the 01 and primary is 2. In other modes
    // it stays 1.
    size_t primary = 1;
    while (mode == 1 && primary < key_length && key[primary] != 1) ++primary;
    return copy_key_bytes(mode, destination, size, key, key_length, primary);
}

// Reads the first n key bytes as a number in base 256, so values follow the key order: 0x2A 0x01
// with n 2 gives 42 * 256 + 1 = 10753. Bytes beyond the key count as 0.
double ICUCollation::sort_value(const char* text, size_t length, int, int n) const {
    if (length == 0) return 0;
    if (n > static_cast<int>(UT_ICU_SORT_VALUE_KEY)) n = UT_ICU_SORT_VALUE_KEY;
    if (n < 0) n = 0;
    uint8_t key[UT_ICU_SORT_VALUE_KEY] = {};
    size_t key_length = key_in(key, sizeof key, text, length, 0);
    double value = 0;
    for (int i = 0; i < n; ++i) value = value * 256 + (static_cast<size_t>(i) < key_length ? key[i] : 0);
    return value;
}

// A value is not turned back into a key; the destination just becomes an empty text if it has
// room.
int ICUCollation::sort_value_to_key(double, char* destination, int, int, int n) const {
    if (n > 0) destination[0] = '\0';
    return 0;
}

// Hashes leading bytes of the sort key instead of the text, so texts with equal keys get equal
// hashes.
uint32_t ICUCollation::hash(const char* text, size_t length) const {
    uint8_t key[UT_ICU_HASH_KEY] = {};
    uint32_t key_length = static_cast<uint32_t>(key_in(key, sizeof key, text, length, 0));
    // Half the key length, rounded up and at most 8, gives the number of rounds: length 5 gives 3,
    // length 20 gives 8.
    uint32_t k = (key_length + 1) / 2;
    if (k > 8) k = 8;
    uint32_t h = key_length;
    // Each round mixes a byte from the front with one counted back from k; with k 3 the pairs are
    // 0 and 3, 1 and 2, 2 and 1. For a key of one byte, key[1] is the 0 that the array was filled
    // with.
    for (uint32_t t = 0; t < k; ++t) h = ((h * 31u) ^ key[t]) * 31u ^ key[k - t];
    return h;
}

// ---- case conversion ----

size_t ICUCollation::convert_case_stream(UTOStream* out, UTIStream* in, int upper) const {
    // Without a collator nothing is read or written. Otherwise the mapping works in UTF-16: it
    // pulls text through converted_in, which decodes the charset, and pushes its result through
    // converted_out, which encodes it again for out.
    if (collator == nullptr) return 0;
    CharsetConverter to_utf16(locale, locale->utf16le, charset);
    CharsetConverter from_utf16(locale, charset, locale->utf16le);
    // Both converters are reset so that no state from an earlier text carries over.
    to_utf16.held()->reset();
    from_utf16.held()->reset();
    CSConvIStream converted_in(&to_utf16, in);
    uint32_t produced;
    {
        CSConvOStream converted_out(&from_utf16, out);
        UErrorCode status = U_ZERO_ERROR;
        auto mapping = upper ? binding->Qva_strToUpper_fn : binding->Qva_strToLower_fn;
        mapping(stream_output_function, &converted_out, stream_input_function, &converted_in, "",
                &status);
        // The flush must come before the total is read, as it can still produce output. The inner
        // block ends converted_out before its converter is closed below.
        converted_out.flush(1);
        produced = converted_out.output_total;
    }
    to_utf16.close();
    from_utf16.close();
    return produced;
}

size_t ICUCollation::convert_case(char* destination, size_t size, const char* text, size_t length,
                                  int upper) const {
    if (size == 0) return 0;
    UTBufIStream in(text, static_cast<uint32_t>(length));
    UTBufOStream out(destination, static_cast<uint32_t>(size));
    size_t written = convert_case_stream(&out, &in, upper);
    // The count is clamped to the buffer, and a terminator follows only when space is left, so a
    // result that fills the buffer exactly has none.
    if (written > size) written = size;
    if (written < size) destination[written] = '\0';
    return written;
}

size_t ICUCollation::convert_case_char(char* destination, size_t size, const char* text,
                                       size_t length, int upper) const {
    if (length == 0) return 0;
    size_t n = char_length(static_cast<uint8_t>(text[0]));
    // A first character cut off by the end of the text gives 0, and nothing is written.
    if (n > length) return 0;
    return convert_case(destination, size, text, n, upper);
}

size_t ICUCollation::to_lower_stream(UTOStream* out, UTIStream* in) const {
    return convert_case_stream(out, in, 0);
}

size_t ICUCollation::to_upper_stream(UTOStream* out, UTIStream* in) const {
    return convert_case_stream(out, in, 1);
}

size_t ICUCollation::to_lower(char* destination, size_t size, const char* text, size_t length) const {
    return convert_case(destination, size, text, length, 0);
}

size_t ICUCollation::to_upper(char* destination, size_t size, const char* text, size_t length) const {
    return convert_case(destination, size, text, length, 1);
}

size_t ICUCollation::to_lower_char(char* destination, size_t size, const char* text, size_t length) const {
    return convert_case_char(destination, size, text, length, 0);
}

size_t ICUCollation::to_upper_char(char* destination, size_t size, const char* text, size_t length) const {
    return convert_case_char(destination, size, text, length, 1);
}
