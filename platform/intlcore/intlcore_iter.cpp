// Character iterators over single-byte or UTF-8 text that arrives in
// fragments through a fill callback. The record keeps the whole text seen
// so far (the fill answers the text's first bytes), so moving back needs no
// extra state.
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "utils/locale/ut_icu_entry_points.h"

namespace {

// Presents bytes that arrive piece by piece as a UCharIterator over UTF-16 units. An exported
// setter fills the record and installs the functions ICU calls; these step through the text with
// decode_at and previous_start, which get missing bytes through ensure. A place in the text is
// held three ways that must change together: position is the byte offset of a character, in_trail
// tells that its lead surrogate has been passed, and iter.index counts units. Bytes below held
// stay readable, so moving back does not call for more.
constexpr uint32_t READ_STEP = 1024;
constexpr uint32_t MAX_UTF8_LENGTH = 4;

// Valid only for the iter inside an IntlFragmentedIterator, which must be its first member. A bare
// UCharIterator has no record around it to reach.
IntlFragmentedIterator* record_of(UCharIterator* iter) {
    return reinterpret_cast<IntlFragmentedIterator*>(iter);
}

// Makes the text's first `need` bytes available if the text has them;
// false when it ends before.
bool ensure(IntlFragmentedIterator* r, uint32_t need) {
    if (r->held >= need) return true;
    if (r->ended) return false;
    // Never asks beyond the total: with total 4 and need 10, the fill is asked for 4 bytes.
    uint32_t wanted = need < r->total ? need : r->total;
    uint32_t held = r->held;
    const uint8_t* buffer = r->fill != nullptr ? r->fill(r->context, wanted, &held) : nullptr;
    // A null answer ends the text, but the bytes already held remain readable through the old
    // buffer.
    if (buffer == nullptr) {
        r->ended = 1;
        return false;
    }
    r->buffer = buffer;
    if (held > r->total) held = r->total;
    if (held > r->held) r->held = held;
    // Fewer bytes than asked for means that the source has run out, which is how the end is found
    // when the total is not known.
    if (r->held < wanted || r->held == r->total) r->ended = 1;
    return r->held >= need;
}

// Each round either adds bytes or sets ended, so the loop finishes.
void read_to_end(IntlFragmentedIterator* r) {
    while (!r->ended) ensure(r, r->held + READ_STEP);
}

bool is_utf8_trail(uint8_t b) { return (b & 0xC0) == 0x80; }

// The character that starts at byte pos and its length in bytes; false at
// the end of the text.
bool decode_at(IntlFragmentedIterator* r, uint32_t pos, UChar32* c, uint32_t* length) {
    if (r->map != nullptr) {
        // May replace r->buffer, so the buffer is read only afterwards.
        if (!ensure(r, pos + 1)) return false;
        *c = r->map[r->buffer[pos]];
        *length = 1;
        return true;
    }
    // Asks for the longest possible sequence, so that a fragment's edge does not cut a character.
    // The answer is ignored because fewer bytes are normal near the end.
    ensure(r, pos + MAX_UTF8_LENGTH);
    if (pos >= r->held) return false;
    int32_t available = static_cast<int32_t>(r->held - pos);
    int32_t i = 0;
    // Ill-formed bytes give U+FFFD and still move i by at least one, so loops over the text
    // advance.
    U8_NEXT_OR_FFFD(r->buffer + pos, i, available, *c);
    *length = static_cast<uint32_t>(i);
    return true;
}

// Start of the character before byte pos (pos > 0, a character boundary).
// A byte that is no UTF-8 trail byte always starts a character, so the
// search decodes forward from the nearest one.
uint32_t previous_start(IntlFragmentedIterator* r, uint32_t pos) {
    if (r->map != nullptr) return pos - 1;
    // A character has at most four bytes, so its start lies no further back than that.
    uint32_t lowest = pos > MAX_UTF8_LENGTH ? pos - MAX_UTF8_LENGTH : 0;
    uint32_t at = pos;
    while (at > lowest) {
        --at;
        if (!is_utf8_trail(r->buffer[at])) break;
    }
    // Only trail bytes within reach: the last one stands alone.
    if (is_utf8_trail(r->buffer[at])) return pos - 1;
    // For 61 E2 82 AC and pos 4 the search stops at 1, where a length of 3 reaches pos, so 1 is
    // the answer. For the ill-formed E0 80 80 and pos 3 it stops at 0, but each byte decodes
    // alone, so the loop walks on to 2.
    for (;;) {
        UChar32 c;
        uint32_t length;
        decode_at(r, at, &c, &length);
        if (at + length >= pos) return at;
        at += length;
    }
}

int32_t units_of(UChar32 c) { return c > 0xFFFF ? 2 : 1; }

int32_t text_length(IntlFragmentedIterator* r) {
    // Counted once. A known length also means that the whole text is held, which go_to_end relies
    // on.
    if (r->iter.length >= 0) return r->iter.length;
    read_to_end(r);
    int32_t units = 0;
    if (r->map != nullptr) {
        units = static_cast<int32_t>(r->held);
    } else {
        UChar32 c;
        uint32_t length;
        for (uint32_t pos = 0; decode_at(r, pos, &c, &length); pos += length) units += units_of(c);
    }
    r->iter.length = units;
    r->iter.limit = units;
    return units;
}

UChar32 fragmented_next(UCharIterator* iter) {
    IntlFragmentedIterator* r = record_of(iter);
    UChar32 c;
    uint32_t length;
    if (!decode_at(r, r->position, &c, &length)) return U_SENTINEL;
    ++iter->index;
    if (c <= 0xFFFF) {
        r->position += length;
        return c;
    }
    // A character above U+FFFF is given out in two calls, and position stays at its start until
    // the second. U+10400 at byte 0 gives D801 with position 0, then DC00 with position 4.
    if (!r->in_trail) {
        r->in_trail = 1;
        return U16_LEAD(c);
    }
    r->in_trail = 0;
    r->position += length;
    return U16_TRAIL(c);
}

UChar32 fragmented_previous(UCharIterator* iter) {
    IntlFragmentedIterator* r = record_of(iter);
    UChar32 c;
    uint32_t length;
    // Between the surrogates, stepping back only returns to the front of the same character, so
    // position does not change.
    if (r->in_trail) {
        decode_at(r, r->position, &c, &length);
        r->in_trail = 0;
        --iter->index;
        return U16_LEAD(c);
    }
    if (r->position == 0) return U_SENTINEL;
    r->position = previous_start(r, r->position);
    decode_at(r, r->position, &c, &length);
    --iter->index;
    if (c <= 0xFFFF) return c;
    // Coming from behind, the trail is met first; the next call back gives the lead.
    r->in_trail = 1;
    return U16_TRAIL(c);
}

UChar32 fragmented_current(UCharIterator* iter) {
    IntlFragmentedIterator* r = record_of(iter);
    UChar32 c;
    uint32_t length;
    if (!decode_at(r, r->position, &c, &length)) return U_SENTINEL;
    if (c <= 0xFFFF) return c;
    return r->in_trail ? U16_TRAIL(c) : U16_LEAD(c);
}

UBool fragmented_has_next(UCharIterator* iter) {
    IntlFragmentedIterator* r = record_of(iter);
    // Between the surrogates the trail is still to come. Otherwise one more byte is enough to
    // know, and this may call the fill.
    return r->in_trail || ensure(r, r->position + 1);
}

UBool fragmented_has_previous(UCharIterator* iter) { return iter->index > 0; }

void go_to_start(IntlFragmentedIterator* r) {
    r->position = 0;
    r->in_trail = 0;
    r->iter.index = 0;
}

void go_to_end(IntlFragmentedIterator* r) {
    int32_t length = text_length(r);
    r->position = r->held;
    r->in_trail = 0;
    r->iter.index = length;
}

int32_t fragmented_get_index(UCharIterator* iter, UCharIteratorOrigin origin) {
    switch (origin) {
    case UITER_CURRENT: return iter->index;
    case UITER_LIMIT:
    // Reads the text to its end on the first request.
    case UITER_LENGTH: return text_length(record_of(iter));
    default: return 0;
    }
}

int32_t fragmented_move(UCharIterator* iter, int32_t delta, UCharIteratorOrigin origin) {
    IntlFragmentedIterator* r = record_of(iter);
    if (origin == UITER_ZERO || origin == UITER_START) go_to_start(r);
    if (origin == UITER_LIMIT || origin == UITER_LENGTH) go_to_end(r);
    // Moves unit by unit, because byte offsets cannot be computed from unit counts. Both loops
    // stop at the ends of the text: 9 from the start of 5 units gives 5.
    for (; delta > 0 && fragmented_next(iter) != U_SENTINEL; --delta) {}
    for (; delta < 0 && fragmented_previous(iter) != U_SENTINEL; ++delta) {}
    return iter->index;
}

uint32_t fragmented_get_state(const UCharIterator* iter) {
    // The index is enough, since setting the state walks from the start and so restores position
    // and in_trail too.
    return static_cast<uint32_t>(iter->index);
}

void fragmented_set_state(UCharIterator* iter, uint32_t state, UErrorCode* err) {
    if (err == nullptr || U_FAILURE(*err)) return;
    // A move that stops early shows that the index lies past the end; the iterator is then left at
    // the end.
    if (state > static_cast<uint32_t>(INT32_MAX) ||
        fragmented_move(iter, static_cast<int32_t>(state), UITER_ZERO) !=
            static_cast<int32_t>(state))
        *err = U_INDEX_OUTOFBOUNDS_ERROR;
}

void set_fragmented(UCharIterator* iter, const uint8_t* first, uint32_t first_length,
                    uint32_t total_length, IntlFillFunction fill, void* context,
                    const UChar* byte_map) {
    IntlFragmentedIterator* r = record_of(iter);
    if (first == nullptr) first_length = 0;
    r->fill = fill;
    r->context = context;
    r->map = byte_map;
    // Kept by pointer, so the caller's bytes must stay valid until a fill supplies another buffer.
    r->buffer = first;
    r->total = total_length;
    r->held = first_length < total_length ? first_length : total_length;
    r->position = 0;
    // Without a fill, or with the total already held, there is nothing left to ask for.
    r->ended = fill == nullptr || r->held == total_length;
    r->in_trail = 0;

    iter->context = nullptr;
    iter->start = 0;
    iter->index = 0;
    iter->reservedField = 0;
    iter->length = -1;  // counted when first asked for
    iter->limit = -1;
    iter->getIndex = fragmented_get_index;
    iter->move = fragmented_move;
    iter->hasNext = fragmented_has_next;
    iter->hasPrevious = fragmented_has_previous;
    iter->current = fragmented_current;
    iter->next = fragmented_next;
    iter->previous = fragmented_previous;
    iter->reservedFn = nullptr;
    iter->getState = fragmented_get_state;
    iter->setState = fragmented_set_state;
}

}  // namespace

extern "C" INTLCORE_EXPORT void uiter_setFragmentedSBCS(UCharIterator* iter, const uint8_t* first,
                                                        uint32_t first_length,
                                                        uint32_t total_length,
                                                        IntlFillFunction fill, void* context,
                                                        const UChar* byte_map) {
    if (iter == nullptr) return;
    // A null map in the record selects UTF-8 decoding, so it must not be passed on from here.
    if (byte_map == nullptr) {
        // Nothing to read the bytes through: an empty text.
        set_fragmented(iter, nullptr, 0, 0, nullptr, nullptr, nullptr);
        return;
    }
    set_fragmented(iter, first, first_length, total_length, fill, context, byte_map);
}

extern "C" INTLCORE_EXPORT void uiter_setFragmentedUTF8Simple(UCharIterator* iter,
                                                              const uint8_t* first,
                                                              uint32_t first_length,
                                                              uint32_t total_length,
                                                              IntlFillFunction fill,
                                                              void* context) {
    if (iter == nullptr) return;
    // The null map makes decode_at and previous_start treat the bytes as UTF-8.
    set_fragmented(iter, first, first_length, total_length, fill, context, nullptr);
}
