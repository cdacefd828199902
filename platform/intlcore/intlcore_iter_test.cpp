// Fragmented iterators: text handed out in steps through the fill
// callback, walked in every direction and compared by the collator.
#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "utils/locale/ut_icu_entry_points.h"

namespace {

// Hands out the text's first bytes in steps of `step`, each time in a fresh
// copy; the copy handed out before is scrambled so that a stale pointer
// shows.
class Fragments {
public:
    Fragments(std::string text, uint32_t step) : text_(std::move(text)), step_(step) {}

    static const uint8_t* fill(void* context, uint32_t wanted, uint32_t* held) {
        return static_cast<Fragments*>(context)->next(wanted, held);
    }

    // The opening fragment, at most one step long. With step 32, a short text is complete from the
    // start.
    const uint8_t* first() { return copy(std::min<size_t>(step_, text_.size())); }
    uint32_t first_length() const { return uint32_t(std::min<size_t>(step_, text_.size())); }
    const std::string& text() const { return text_; }

private:
    const uint8_t* next(uint32_t wanted, uint32_t* held) {
        // The iterator may ask only for at least what it already holds.
        EXPECT_GE(wanted, *held);
        // Rounds up to whole steps, so the answer can exceed the request: 9 wanted in steps of 7
        // gives 14. The cut to the text's size then makes the last answer short, which marks the
        // end.
        size_t n = (size_t(wanted) + step_ - 1) / step_ * step_;
        n = std::min(n, text_.size());
        *held = uint32_t(n);
        return copy(n);
    }

    const uint8_t* copy(size_t n) {
        // 0xEE is neither ASCII nor a UTF-8 trail byte, so reading through an old pointer changes
        // the decoded text and fails the comparison.
        if (!copies_.empty()) std::fill(copies_.back().begin(), copies_.back().end(), '\xEE');
        copies_.emplace_back(text_.substr(0, n));
        copies_.back().reserve(n + 1);
        // Taken last, because reserve may move the characters.
        return reinterpret_cast<const uint8_t*>(copies_.back().data());
    }

    std::string text_;
    uint32_t step_;
    // The last entry is the one the iterator is reading; those before it are scrambled.
    std::vector<std::string> copies_;
};

struct Latin1Map {
    UChar units[256];
    Latin1Map() {
        // Each byte maps to the unit of the same value, so 0xE4 becomes U+00E4.
        for (int b = 0; b < 256; ++b) units[b] = UChar(b);
    }
};
// Lives as long as the program, since the iterator keeps the pointer to units.
const Latin1Map latin1;

enum class Form { Utf8, Sbcs };

// The record keeps pointers into source, so source must outlive each use of the iterator.
void set_up(IntlFragmentedIterator* record, Fragments* source, Form form, bool total_known) {
    // With an unknown total the iterator has to learn the end from a short fill; with a known one
    // it can stop by count.
    uint32_t total = total_known ? uint32_t(source->text().size()) : INTL_UNKNOWN_LENGTH;
    if (form == Form::Utf8)
        uiter_setFragmentedUTF8Simple(&record->iter, source->first(), source->first_length(),
                                      total, Fragments::fill, source);
    else
        uiter_setFragmentedSBCS(&record->iter, source->first(), source->first_length(), total,
                                Fragments::fill, source, latin1.units);
}

std::u16string expected_units(const std::string& text, Form form) {
    if (form == Form::Sbcs) {
        std::u16string units;
        // The step through uint8_t avoids sign extension: where char is signed, 0xFF would
        // otherwise become 0xFFFF.
        for (char c : text) units.push_back(char16_t(uint8_t(c)));
        return units;
    }
    std::u16string units(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Ill-formed sequences become U+FFFD, as in the iterator, so broken input can be compared as
    // well.
    u_strFromUTF8WithSub(units.data(), int32_t(units.size()), &length, text.data(),
                         int32_t(text.size()), 0xFFFD, nullptr, &status);
    units.resize(size_t(length));
    return units;
}

// Step 1 splits every multi-byte sequence, 7 cuts some of them, and 32 covers each text of the
// walking test in one fragment.
const uint32_t steps[] = {1, 7, 32};

TEST(IntlcoreIterTest, WalksForwardBackwardAndByMoves) {
    const std::string texts[] = {
        "",
        "plain",
        "\xF0\x9F\x98\x80" "a\xC3\xA4\xE2\x82\xAC\xF0\x90\x90\x80",
        "x\xFF\xC3" "y\xE0\x80\x80\xF0\x90\x80\x80\x80\xED\xA0\x80z\xF4",
    };
    for (Form form : {Form::Utf8, Form::Sbcs})
        for (const std::string& text : texts)
            for (uint32_t step : steps)
                for (bool known : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "text '" << text << "' step " << step
                                                    << " known " << known << " utf8 "
                                                    << (form == Form::Utf8));
                    std::u16string units = expected_units(text, form);
                    int32_t n = int32_t(units.size());
                    Fragments source(text, step);
                    IntlFragmentedIterator record;
                    set_up(&record, &source, form, known);
                    UCharIterator* it = &record.iter;
                    EXPECT_FALSE(it->hasPrevious(it));
                    std::u16string forward;
                    // Starts with only the first fragment held, so this walk makes the fills
                    // happen along the way.
                    for (UChar32 c; (c = it->next(it)) != U_SENTINEL;) forward.push_back(char16_t(c));
                    EXPECT_EQ(forward, units);
                    EXPECT_FALSE(it->hasNext(it));
                    EXPECT_EQ(it->getIndex(it, UITER_CURRENT), n);
                    std::u16string backward;
                    // Units come out last first, surrogate pairs included, so the reversed string
                    // must equal the original.
                    for (UChar32 c; (c = it->previous(it)) != U_SENTINEL;) backward.push_back(char16_t(c));
                    std::reverse(backward.begin(), backward.end());
                    EXPECT_EQ(backward, units);
                    EXPECT_EQ(it->getIndex(it, UITER_CURRENT), 0);
                    // Asked for only after both walks, so they ran without a counted length.
                    EXPECT_EQ(it->getIndex(it, UITER_LENGTH), n);
                    // Reaches every position from both ends, including k == n, where current has
                    // no unit to give. With n = 5 and k = 3, the second move is -2 from the limit.
                    for (int32_t k = 0; k <= n; ++k) {
                        UChar32 want = k < n ? UChar32(units[size_t(k)]) : U_SENTINEL;
                        EXPECT_EQ(it->move(it, k, UITER_ZERO), k);
                        EXPECT_EQ(it->current(it), want) << "at " << k;
                        EXPECT_EQ(it->move(it, k - n, UITER_LIMIT), k);
                        EXPECT_EQ(it->current(it), want) << "from the end at " << k;
                        EXPECT_EQ(bool(it->hasNext(it)), k < n);
                        EXPECT_EQ(bool(it->hasPrevious(it)), k > 0);
                    }
                    // Overshooting stops at the ends: the first move must answer n, and the
                    // second, starting there, 0.
                    EXPECT_EQ(it->move(it, n + 5, UITER_START), n);
                    EXPECT_EQ(it->move(it, -n - 5, UITER_CURRENT), 0);
                    if (n > 2) {
                        // In the text that opens with an emoji, unit 1 is the trail surrogate in
                        // UTF-8 form, so the saved state has to lead back into the middle of a
                        // character.
                        it->move(it, 1, UITER_ZERO);
                        uint32_t state = it->getState(it);
                        it->move(it, 0, UITER_LIMIT);
                        UErrorCode status = U_ZERO_ERROR;
                        it->setState(it, state, &status);
                        EXPECT_EQ(status, U_ZERO_ERROR);
                        EXPECT_EQ(it->current(it), UChar32(units[1]));
                    }
                }
}

TEST(IntlcoreIterTest, TotalLengthBoundsTheText) {
    Fragments source("abcdef", 2);
    IntlFragmentedIterator record;
    // The source has six bytes but the total says four. The iterator holds two, asks for two more
    // and stops, although the fill could give the rest.
    uiter_setFragmentedUTF8Simple(&record.iter, source.first(), source.first_length(), 4,
                                  Fragments::fill, &source);
    EXPECT_EQ(record.iter.getIndex(&record.iter, UITER_LENGTH), 4);
}

TEST(IntlcoreIterTest, NullFillEndsTheText) {
    const uint8_t text[] = {'a', 'b', 'c'};
    IntlFragmentedIterator record;
    // Only two of the three bytes are declared, so 'c' must not appear. The fill answers null at
    // the third step, and both the walk and the length end at 2.
    uiter_setFragmentedUTF8Simple(&record.iter, text, 2, INTL_UNKNOWN_LENGTH,
                                  [](void*, uint32_t, uint32_t*) -> const uint8_t* { return nullptr; },
                                  nullptr);
    EXPECT_EQ(record.iter.next(&record.iter), 'a');
    EXPECT_EQ(record.iter.next(&record.iter), 'b');
    EXPECT_EQ(record.iter.next(&record.iter), U_SENTINEL);
    EXPECT_EQ(record.iter.getIndex(&record.iter, UITER_LENGTH), 2);
}

TEST(IntlcoreIterTest, ComparisonOverFragmentsMatchesWholeStrings) {
    // Longer than the largest step, so the comparison needs several fills before the strings can
    // differ.
    const std::string long_prefix(200, 'm');
    struct Pair {
        const char* locale;
        std::string a, b;
    } pairs[] = {
        {"cs", "chata", "hrad"},
        {"cs", "cha", "ci"},
        {"es@collation=traditional", "llama", "luz"},
        {"", "a\xF0\x9F\x98\x80" "b", "a\xF0\x9F\x98\x81" "a"},
        {"", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
        {"", long_prefix + "a", long_prefix + "b"},
        {"", long_prefix + "x", long_prefix + "x"},
        {"", "a\xCC\x81", "\xC3\xA1"},
        {"fr_CA", "cot\xC3\xA9", "c\xC3\xB4te"},
        {"", "a\xFF", "a\xEF\xBF\xBD"},
        {"", "", "a"},
    };
    // The pairs include letter groups that sort as one, such as Czech "ch" and traditional Spanish
    // "ll", which step 1 splits between fragments. Others cover surrogate pairs, a combining
    // accent against its composed letter, a broken byte against U+FFFD, and an empty string.
    for (const Pair& pair : pairs) {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* collator = ucol_open(pair.locale, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        std::u16string a = expected_units(pair.a, Form::Utf8);
        std::u16string b = expected_units(pair.b, Form::Utf8);
        // ICU's answer for the complete strings is the reference, so no sort order is written down
        // here.
        int expected = ucol_strcoll(collator, a.data(), int32_t(a.size()), b.data(), int32_t(b.size()));
        for (uint32_t step : steps)
            for (bool known : {true, false}) {
                // New sources and records for each run, since a comparison moves both iterators.
                Fragments left(pair.a, step), right(pair.b, step);
                IntlFragmentedIterator l, r;
                set_up(&l, &left, Form::Utf8, known);
                set_up(&r, &right, Form::Utf8, known);
                status = U_ZERO_ERROR;
                EXPECT_EQ(ucol_strcollIter(collator, &l.iter, &r.iter, &status), expected)
                    << pair.locale << ": " << pair.a << " / " << pair.b << " step " << step;
                EXPECT_TRUE(U_SUCCESS(status));
            }
        ucol_close(collator);
    }
}

TEST(IntlcoreIterTest, SingleByteComparisonOverFragments) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open("de", &status);
    // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
    // and 'e' is one.
    const char* pairs[][2] = {{"\xC4pfel", "Apfel"}, {"Stra\xDF" "e", "Strasse"}, {"ab", "abc"}};
    for (const auto& pair : pairs) {
        std::u16string a = expected_units(pair[0], Form::Sbcs), b = expected_units(pair[1], Form::Sbcs);
        int expected = ucol_strcoll(collator, a.data(), int32_t(a.size()), b.data(), int32_t(b.size()));
        for (uint32_t step : steps) {
            Fragments left(pair[0], step), right(pair[1], step);
            IntlFragmentedIterator l, r;
            // One side finds its end by a short fill and the other by its total, so both ways meet
            // in one comparison.
            set_up(&l, &left, Form::Sbcs, false);
            set_up(&r, &right, Form::Sbcs, true);
            EXPECT_EQ(ucol_strcollIter(collator, &l.iter, &r.iter, &status), expected) << pair[0];
        }
    }
    ucol_close(collator);
}

}  // namespace
