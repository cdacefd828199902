/*
 * Checks that the table-free Unicode converters give the same bytes however text is cut into
 * pieces and whatever the size or alignment of the output window. Most tests build a converter
 * with make on one shared locale and drive it with run, which repeats convert and gathers the
 * output until the input is used up or an error result stops it. A converter keeps carried input,
 * pending output and status between calls, so tests reuse one by calling reset, which clears
 * status but leaves stop_on set. The malloc replacement serves the allocation test alone.
 */
#include "utils/locale/ut_unicode_converters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Counts heap allocations (operator new ends in malloc) while `counting` is set.
namespace {
bool counting = false;
int allocations = 0;
}  // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" void* __libc_malloc(size_t size);
// Forwards to glibc's own entry point, since calling malloc here would recurse without end.
extern "C" void* malloc(size_t size) {
    if (counting) ++allocations;
    return __libc_malloc(size);
}
#endif

namespace {

UTLocale test_locale;

const UTCharsetInfo* cs(const char* name) { return UTLocale::find_charset(name, 0xFFFFFFFFu); }

// Stores each unit in the host's byte order, so the result is UTF-16LE text on a little-endian
// machine: 0x20AC becomes the bytes AC 20.
std::string u16(std::initializer_list<uint16_t> units) {
    std::string bytes;
    for (uint16_t u : units) bytes.append(reinterpret_cast<const char*>(&u), 2);
    return bytes;
}

// Holds the output of all calls joined together, but the result of the last convert call only.
struct Outcome {
    std::string output;
    int result;
};

// Feeds the pieces in turn (end of input with the last), draining output
// through a buffer of out_size bytes placed at an offset.
Outcome run(CharsetConverterBase& c, const std::vector<std::string>& pieces, size_t out_size = 64,
            size_t offset = 0) {
    Outcome outcome{"", 0};
    std::vector<char> storage(out_size + offset + 1);
    char* buffer = storage.data() + offset;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const char* src = pieces[i].data();
        const char* end = src + pieces[i].size();
        bool last = i + 1 == pieces.size();
        // The bound ends the loop for a converter that makes no progress, so that the test fails
        // on its output instead of hanging.
        for (int guard = 0; guard < 10000; ++guard) {
            char* dst = buffer;
            outcome.result = c.convert(nullptr, &dst, buffer + out_size, &src, end, last);
            outcome.output.append(buffer, dst - buffer);
            // Relies on the order of the result codes: OK and OUTPUT_FULL must lie below
            // UT_CONV_INVALID, and every code that stops a conversion at or above it.
            if (outcome.result >= UT_CONV_INVALID) return outcome;
            // OK with all input read finishes the piece; after OUTPUT_FULL the next round starts
            // again at the front of the drained buffer, even if src is already at its end, because
            // pending bytes may remain.
            if (outcome.result == UT_CONV_OK && src == end) break;
        }
    }
    return outcome;
}

// Takes the target before the source, like the constructors. The check on valid does not end the
// test, so the converter is returned either way.
template <typename C>
std::unique_ptr<C> make(const char* target, const char* source) {
    auto converter = std::make_unique<C>(&test_locale, cs(target), cs(source));
    EXPECT_TRUE(converter->valid);
    return converter;
}

// Holds sequences of 1, 2, 3, 4 and 1 bytes, 11 in all, which become six UTF-16 units or 12 bytes.
const std::string mixed_utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z

TEST(UnicodeConverters, SplitAnywhereEqualsOneCall) {
    auto to16 = make<UTF8ToUTF16CharsetConverter>("UTF-16LE", "UTF-8");
    std::string whole16 = run(*to16, {mixed_utf8}).output;
    EXPECT_EQ(whole16, u16({'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 'z'}));
    auto to8 = make<UTF16ToUTF8CharsetConverter>("UTF-8", "UTF-16LE");
    // Cut 0 gives an empty first piece, and the last cut delivers the end of input with no bytes.
    // Cut 7 leaves F0 alone at the end of the first piece, so it has to be carried into the next
    // call.
    for (size_t cut = 0; cut <= mixed_utf8.size(); ++cut) {
        to16->reset();
        EXPECT_EQ(run(*to16, {mixed_utf8.substr(0, cut), mixed_utf8.substr(cut)}).output, whole16) << cut;
    }
    // Odd cuts split a unit between its two bytes; cut 8 falls between the two surrogates.
    for (size_t cut = 0; cut <= whole16.size(); ++cut) {
        to8->reset();
        EXPECT_EQ(run(*to8, {whole16.substr(0, cut), whole16.substr(cut)}).output, mixed_utf8) << cut;
        EXPECT_EQ(to8->status, 0) << cut;
    }
}

// The text cut into pieces of size bytes.
std::vector<std::string> chop(const std::string& text, size_t size) {
    // The last piece may be shorter than size, which must not be 0 or the loop would never
    // advance.
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
    // Empty text still needs one empty piece, or run would never call convert with the end of
    // input.
    if (pieces.empty()) pieces.emplace_back();
    return pieces;
}

// ASCII runs of every length from 0 to 19, each followed by one of a set of
// other characters (or by extra, when given), so that runs start and end at
// every offset of the blocks read at once.
struct LongText {
    std::string utf8;
    std::string utf16;
};

LongText long_text() {
    // These sit at the edges where the encoded length changes (0x7FF and 0x800, 0xFFFF) and on
    // both sides of the surrogate range (0xD7FF, 0xE000), and end with the highest code point.
    const uint32_t others[] = {0xE9, 0x7FF, 0x800, 0x20AC, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x1F600, 0x10FFFF};
    LongText text;
    for (int i = 0; i < 400; ++i) {
        for (int k = 0; k < i % 20; ++k) {
            char c = static_cast<char>('a' + (i + k) % 26);
            text.utf8 += c;
            text.utf16 += u16({static_cast<uint16_t>(c)});
        }
        uint32_t c = others[i % 10];
        // Encodes by hand, so that the expected text does not depend on the code under test. For
        // 0x20AC the three bytes are E0|2, 80|02 and 80|2C, which gives E2 82 AC.
        if (c < 0x800) {
            text.utf8 += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            text.utf8 += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                          static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            text.utf8 += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
                          static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
        // For 0x1F600 the high unit is D800 + (F600 >> 10) = D83D and the low one DC00 + 200 =
        // DE00. The low ten bits need no subtraction, as 0x10000 leaves them unchanged.
        text.utf16 += c < 0x10000 ? u16({static_cast<uint16_t>(c)})
                                  : u16({static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)),
                                         static_cast<uint16_t>(0xDC00 + (c & 0x3FF))});
    }
    return text;
}

TEST(UnicodeConverters, LongTextsInAnyPiecesAndWindows) {
    const LongText text = long_text();
    auto to16 = make<UTF8ToUTF16CharsetConverter>("UTF-16LE", "UTF-8");
    auto to8 = make<UTF16ToUTF8CharsetConverter>("UTF-8", "UTF-16LE");
    // The last size exceeds the UTF-8 length too, so it passes either text as a single piece. Odd
    // sizes split UTF-16 units on the way to UTF-8.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{17}, text.utf16.size()}) {
        // Windows of 5 and 17 bytes end in the middle of a unit when the output is UTF-16. Both
        // converted texts are longer than 4096 bytes, so even the largest window fills up in a
        // single-piece run.
        for (size_t out_size : {5, 8, 17, 4096}) {
            for (size_t offset : {0, 1}) {
                to16->reset();
                EXPECT_EQ(run(*to16, chop(text.utf8, piece), out_size, offset).output, text.utf16)
                    << piece << " " << out_size << "/" << offset;
                EXPECT_EQ(to16->status, 0);
                to8->reset();
                EXPECT_EQ(run(*to8, chop(text.utf16, piece), out_size, offset).output, text.utf8)
                    << piece << " " << out_size << "/" << offset;
                EXPECT_EQ(to8->status, 0);
            }
        }
    }
}

// Faults right after runs of ASCII give in one call what they give byte by
// byte: the same output, status and place of the stop.
TEST(UnicodeConverters, FaultsAfterLongRunsAsByteByByte) {
    // The first 200 bytes are 100 units and end inside a run of letters, so no surrogate pair is
    // cut and the fault added later directly follows ASCII.
    const std::string run16 = long_text().utf16.substr(0, 200);
    const std::string run8 = std::string(37, 'x');
    struct Case {
        const char* source;
        std::string text;
    } cases[] = {
        {"UTF-8", run8 + "\xC0" + run8},
        {"UTF-8", run8 + "\xE0\x80\xAF" + run8},
        {"UTF-8", run8 + "\xE2\x82" + run8},
        {"UTF-8", run8 + "\xF4\x90\x80\x80" + run8},
        {"UTF-8", run8 + "\xF0\x80" + run8},
        {"UTF-8", run8 + "\xE2\x82"},
        {"UTF-16LE", run16 + u16({0xDC00}) + run16},
        {"UTF-16LE", run16 + u16({0xD800}) + run16},
        {"UTF-16LE", run16 + u16({0xD800})},
    };
    for (const Case& c : cases) {
        bool to_utf16 = std::string(c.source) == "UTF-8";
        std::unique_ptr<CharsetConverterBase> converter;
        if (to_utf16)
            converter = make<UTF8ToUTF16CharsetConverter>("UTF-16LE", "UTF-8");
        else
            converter = make<UTF16ToUTF8CharsetConverter>("UTF-8", "UTF-16LE");
        // With 0 a fault is replaced and conversion goes on; with both bits set it ends the run.
        for (uint8_t stop_on : {0, UT_CONV_STATUS_INVALID | UT_CONV_STATUS_TRUNCATED}) {
            converter->reset();
            converter->stop_on = stop_on;
            Outcome whole = run(*converter, {c.text}, 4096);
            // Must be saved here, because the reset before the second run clears it.
            uint8_t status = converter->status;
            // Without this, two runs that both missed the fault would compare equal and pass.
            EXPECT_NE(status, 0) << c.text.size();
            converter->reset();
            Outcome bytewise = run(*converter, chop(c.text, 1), 4096);
            EXPECT_EQ(bytewise.output, whole.output) << c.source << " " << c.text.size();
            EXPECT_EQ(bytewise.result, whole.result) << c.source << " " << c.text.size();
            EXPECT_EQ(converter->status, status) << c.source << " " << c.text.size();
        }
    }
}

TEST(UnicodeConverters, SmallAndOddOutput) {
    auto to16 = make<UTF8ToUTF16CharsetConverter>("UTF-16LE", "UTF-8");
    // Size 1 sends each unit out in two halves, and sizes 1 to 3 are all too small for the
    // surrogate pair at once.
    for (size_t size : {1, 2, 3, 7}) {
        for (size_t offset : {0, 1}) {
            to16->reset();
            EXPECT_EQ(run(*to16, {mixed_utf8}, size, offset).output,
                      u16({'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 'z'}))
                << size << "/" << offset;
        }
    }
    to16->reset();
    char out[2];
    char* dst = out;
    const char* src = "A";
    // "A" becomes 41 00 but one byte fits: 41 is written and 00 waits in pending for the next
    // call.
    EXPECT_EQ(to16->convert(nullptr, &dst, out + 1, &src, src + 1, 1), UT_CONV_OUTPUT_FULL);
    EXPECT_EQ(dst - out, 1);
    EXPECT_EQ(to16->pending_count, 1u);
}

TEST(UnicodeConverters, SurrogatePairWithOneUnitOfRoom) {
    auto to16 = make<UTF8ToUTF16CharsetConverter>("UTF-16LE", "UTF-8");
    const char* smile = "\xF0\x9F\x98\x80";
    alignas(2) char out[4];
    void* dst = out;
    const void* src = smile;
    // convert_chars writes whole characters only. A pair needs four bytes and two are free, so it
    // answers OK and moves neither pointer, which is how its caller learns that room ran out.
    EXPECT_EQ(to16->convert_chars(&dst, out + 2, &src, smile + 4, 1), UT_CONV_OK);
    EXPECT_EQ(dst, static_cast<void*>(out));
    EXPECT_EQ(src, static_cast<const void*>(smile));
    char* d = out;
    const char* s = smile;
    // convert fills the same two bytes with the high surrogate and keeps the low one as two
    // pending bytes.
    EXPECT_EQ(to16->convert(nullptr, &d, out + 2, &s, smile + 4, 1), UT_CONV_OUTPUT_FULL);
    EXPECT_EQ(std::string(out, 2), u16({0xD83D}));
    EXPECT_EQ(to16->pending_count, 2u);
}

TEST(UnicodeConverters, EndOfTextInsideACharacter) {
    auto to16 = make<UTF8ToUTF16CharsetConverter>("UTF-16LE", "UTF-8");
    // The two bytes of the unfinished sequence give one U+FFFD together, and the status is
    // truncated, not invalid.
    Outcome o = run(*to16, {"x\xE2\x82"});
    EXPECT_EQ(o.output, u16({'x', 0xFFFD}));
    EXPECT_EQ(to16->status, UT_CONV_STATUS_TRUNCATED);
    to16->reset();
    to16->stop_on = UT_CONV_STATUS_TRUNCATED;
    // E2 is carried over from the first piece, and the end of input after 82 is what makes the
    // sequence truncated.
    o = run(*to16, {"x\xE2", "\x82"});
    EXPECT_EQ(o.result, UT_CONV_TRUNCATED);
    EXPECT_EQ(o.output, u16({'x'}));
    auto to8 = make<UTF16ToUTF8CharsetConverter>("UTF-8", "UTF-16LE");
    o = run(*to8, {u16({'y', 0xD83D})});
    EXPECT_EQ(o.output, "y\xEF\xBF\xBD");
    EXPECT_EQ(to8->status, UT_CONV_STATUS_TRUNCATED);
    to8->reset();
    o = run(*to8, {u16({'y'}) + "\x41"});  // odd last byte
    EXPECT_EQ(o.output, "y\xEF\xBF\xBD");
}

TEST(UnicodeConverters, InvalidUTF8) {
    struct Case { std::string input; std::string output; uint8_t status; };
    // A rejected lead byte is replaced alone and the bytes after it are read afresh: E0 80 AF
    // gives U+FFFD, then 80 and AF as stray bytes. A stray byte passes as the code point of the
    // same value and sets no status. F4 90 80 80 is well formed but above U+10FFFF, so all four
    // bytes become one U+FFFD. An encoded surrogate such as ED A0 80 is accepted.
    const Case cases[] = {
        {"\xE0\x80\xAF", u16({0xFFFD, 0x80, 0xAF}), 1},
        {std::string("\xC0", 1), u16({0xFFFD}), 1},
        {"\xC1\xBF", u16({0xFFFD, 0xBF}), 1},
        {"a\xE2\x2F\x2F" "b", u16({'a', 0xFFFD, '/', '/', 'b'}), 1},
        {"\xF0\x80\x80\x80", u16({0xFFFD, 0x80, 0x80, 0x80}), 1},
        {"\xF4\x90\x80\x80", u16({0xFFFD}), 1},
        {"\xED\xA0\x80", u16({0xD800}), 0},
        {"\x80\xFF", u16({0x80, 0xFF}), 0},
        {"\xE2\x82", u16({0xFFFD}), 4},
    };
    auto to16 = make<UTF8ToUTF16CharsetConverter>("UTF-16LE", "UTF-8");
    for (const Case& c : cases) {
        to16->reset();
        EXPECT_EQ(run(*to16, {c.input}).output, c.output) << c.input;
        EXPECT_EQ(to16->status, c.status) << c.input;
    }
    to16->reset();
    // The carried E2 is rejected only once 2F arrives, and both slashes must still come out.
    EXPECT_EQ(run(*to16, {"a\xE2", "\x2F\x2F"}).output, u16({'a', 0xFFFD, '/', '/'}));

    to16->reset();
    to16->stop_on = UT_CONV_STATUS_INVALID;
    const std::string bad = "a\xE2\x2F";
    const char* src = bad.data();
    alignas(2) char out[16];
    char* dst = out;
    EXPECT_EQ(to16->convert(nullptr, &dst, out + sizeof out, &src, bad.data() + bad.size(), 1),
              UT_CONV_INVALID);
    // The stop leaves src just past the rejected bytes: one lead byte here, all four of the
    // sequence above U+10FFFF below.
    EXPECT_EQ(src - bad.data(), 2);
    EXPECT_EQ(std::string(out, dst - out), u16({'a'}));
    to16->reset();
    const std::string high = "\xF4\x90\x80\x80";
    src = high.data();
    dst = out;
    EXPECT_EQ(to16->convert(nullptr, &dst, out + sizeof out, &src, src + 4, 1), UT_CONV_INVALID);
    EXPECT_EQ(src - high.data(), 4);
}

TEST(UnicodeConverters, UTF16ToUTF8Surrogates) {
    auto to8 = make<UTF16ToUTF8CharsetConverter>("UTF-8", "UTF-16LE");
    EXPECT_EQ(run(*to8, {u16({0xD83D, 0xDE00})}).output, "\xF0\x9F\x98\x80");
    EXPECT_EQ(to8->status, 0);
    EXPECT_EQ(run(*to8, {u16({0xDE00, 'a'})}).output, "\xEF\xBF\xBD" "a");
    EXPECT_EQ(to8->status, UT_CONV_STATUS_INVALID);
    to8->reset();
    to8->stop_on = UT_CONV_STATUS_INVALID;
    std::string lone = u16({'a', 0xD800, 'b'});
    const char* src = lone.data();
    char out[16];
    char* dst = out;
    EXPECT_EQ(to8->convert(nullptr, &dst, out + sizeof out, &src, src + lone.size(), 1), UT_CONV_INVALID);
    // In this direction src stays on the lone surrogate, at byte 2 right after 'a', instead of
    // moving past it.
    EXPECT_EQ(src - lone.data(), 2);
    EXPECT_EQ(std::string(out, dst - out), "a");
}

TEST(UnicodeConverters, CESU8RoundTrip) {
    auto to_cesu = make<UTF16ToCESU8CharsetConverter>("CESU-8", "UTF-16LE");
    auto from_cesu = make<CESU8ToUTF16CharsetConverter>("UTF-16LE", "CESU-8");
    std::string units = u16({'a', 0xE9, 0xD83D, 0xDE00});
    std::string cesu = run(*to_cesu, {units}).output;
    // The pair D83D DE00 is written as two three-byte sequences, one per surrogate, where UTF-8
    // would use a single four-byte one.
    EXPECT_EQ(cesu, "a\xC3\xA9\xED\xA0\xBD\xED\xB8\x80");
    EXPECT_EQ(run(*from_cesu, {cesu}).output, units);
    EXPECT_EQ(from_cesu->status, 0);
    // F0 starts no sequence in CESU-8, so it passes as a stray byte; C0 alone sets the status.
    EXPECT_EQ(run(*from_cesu, {"\xC0\xF0"}).output, u16({0xFFFD, 0xF0}));
    EXPECT_EQ(from_cesu->status, UT_CONV_STATUS_INVALID);
}

TEST(UnicodeConverters, Swap) {
    auto swap = make<UTF16SwapEndianCharsetConverter>("UTF-16LE", "UTF-16BE");
    // A byte-order mark is swapped like any other unit and is neither dropped nor acted on.
    EXPECT_EQ(run(*swap, {std::string("\xFE\xFF\x00\x41", 4)}).output, std::string("\xFF\xFE\x41\x00", 4));
    // The odd third byte has no partner at the end of input and becomes U+FFFD, which is FD FF in
    // little-endian order.
    EXPECT_EQ(run(*swap, {std::string("\x00\x41\x00", 3)}, 1).output, std::string("\x41\x00\xFD\xFF", 4));
    EXPECT_EQ(swap->status, UT_CONV_STATUS_TRUNCATED);
    swap->reset();
    EXPECT_EQ(run(*swap, {std::string("\x00", 1), std::string("\x41\x00\x42", 3)}, 3).output,
              std::string("\x41\x00\x42\x00", 4));
    swap->reset();
    swap->stop_on = UT_CONV_STATUS_TRUNCATED;
    EXPECT_EQ(run(*swap, {std::string("\x00\x41\x00", 3)}).result, UT_CONV_TRUNCATED);
    auto back = make<UTF16SwapEndianCharsetConverter>("UTF-16BE", "UTF-16LE");
    EXPECT_EQ(back->may_substitute(), 0);
    EXPECT_FALSE(UTF16SwapEndianCharsetConverter(&test_locale, cs("UTF-8"), cs("UTF-16LE")).valid);
}

TEST(UnicodeConverters, LastResorts) {
    auto from = make<FromUTF16LastResortCharsetConverter>("ISO-8859-1", "UTF-16LE");
    // U+00E9 exists in ISO-8859-1, yet it is substituted, because this converter keeps nothing
    // beyond ASCII.
    EXPECT_EQ(run(*from, {u16({'A', 0xE9})}).output, "A\x1A");
    EXPECT_EQ(from->status, UT_CONV_STATUS_SUBSTITUTED);
    auto from8 = make<FromUTF16LastResortCharsetConverter>("UTF-8", "UTF-16LE");
    // A whole pair counts as one character and gives one substitution; the lone surrogate below
    // also sets the invalid bit.
    EXPECT_EQ(run(*from8, {u16({0xD83D, 0xDE00, 'b'})}).output, "\xEF\xBF\xBD" "b");
    from8->reset();
    EXPECT_EQ(run(*from8, {u16({0xD83D, 'b'})}).output, "\xEF\xBF\xBD" "b");
    EXPECT_EQ(from8->status, UT_CONV_STATUS_INVALID | UT_CONV_STATUS_SUBSTITUTED);
    from->reset();
    from->stop_on = UT_CONV_STATUS_SUBSTITUTED;
    EXPECT_EQ(run(*from, {u16({'A', 0xE9})}).result, UT_CONV_UNMAPPABLE);

    auto to = make<ToUTF16LastResortCharsetConverter>("UTF-16LE", "Shift_JIS");
    EXPECT_EQ(run(*to, {"A\x82\xA0"}).output, u16({'A', 0xFFFD}));
    EXPECT_EQ(to->status, UT_CONV_STATUS_SUBSTITUTED);
    to->reset();
    std::string first = "A\x82";
    const char* src = first.data();
    alignas(2) char out[16];
    char* dst = out;
    // 82 is a lead byte and more input may follow, so it is carried without output or error.
    EXPECT_EQ(to->convert(nullptr, &dst, out + sizeof out, &src, src + 2, 0), UT_CONV_OK);
    EXPECT_EQ(std::string(out, dst - out), u16({'A'}));
    EXPECT_EQ(to->carry_count, 1u);
    to->close();
    EXPECT_TRUE(to->valid);
}

TEST(UnicodeConverters, Identity) {
    IdentityCharsetConverter same(&test_locale, cs("UTF-8"), cs("utf8"));
    EXPECT_TRUE(same.valid);
    EXPECT_EQ(same.is_identity(), 1);
    EXPECT_EQ(run(same, {"abc", "def"}, 2).output, "abcdef");
    EXPECT_FALSE(IdentityCharsetConverter(&test_locale, cs("UTF-8"), cs("CESU-8")).valid);
    UTF8ToUTF16CharsetConverter wrong(&test_locale, cs("UTF-16BE"), cs("UTF-8"));
    EXPECT_FALSE(wrong.valid);
}

TEST(UnicodeConverters, NoAllocationWhileConverting) {
    UTF8ToUTF16CharsetConverter to16(&test_locale, cs("UTF-16LE"), cs("UTF-8"));
    UTF16ToUTF8CharsetConverter to8(&test_locale, cs("UTF-8"), cs("UTF-16LE"));
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer owns malloc";
#endif
    alignas(2) char middle[64];
    char out[64];
    // Set only after both converters are built, and the loop holds no test macros, so that only
    // allocations made by convert are counted.
    counting = true;
    for (size_t cut = 0; cut <= mixed_utf8.size(); ++cut) {
        const char* src = mixed_utf8.data();
        char* dst = middle + 1;  // odd: through the local buffers
        to16.convert(nullptr, &dst, middle + sizeof middle, &src, src + cut, 0);
        to16.convert(nullptr, &dst, middle + sizeof middle, &src, mixed_utf8.data() + mixed_utf8.size(), 1);
        const char* mid = middle + 1;
        char* o = out;
        // The window holds three bytes of an 11-byte result, so the path for full output is
        // covered too.
        to8.convert(nullptr, &o, out + 3, &mid, dst, 1);
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
}

TEST(UnicodeConverters, UTF8Helpers) {
    EXPECT_EQ(ut_utf8_length(0x7F), 1u);
    EXPECT_EQ(ut_utf8_length(0x800), 3u);
    EXPECT_EQ(ut_utf8_length(0x10FFFF), 4u);
    EXPECT_EQ(ut_utf8_length(0x110000), 0u);
    char out[4] = {0, 0, 0, 0};
    // The full length is returned though two bytes fit, and the rest of out stays untouched, so a
    // caller can detect a short write by comparing the answer with size.
    EXPECT_EQ(ut_utf8_encode(out, 2, 0x1F600), 4u);
    EXPECT_EQ(std::string(out, 4), std::string("\xF0\x9F\0\0", 4));
    EXPECT_EQ(ut_utf8_encode(out, 4, 0xD800), 3u);
    EXPECT_EQ(ut_utf8_encode(out, 4, 0x110000), 0u);
    const UTCharsetInfo* utf8 = cs("UTF-8");
    // Starts nonzero so that the decoder is seen to store 0 for empty input.
    uint32_t c = 7;
    EXPECT_EQ(ut_utf8_decode(utf8, "", 0, &c), 0u);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(ut_utf8_decode(utf8, "\xE2\x82\xAC!", 4, &c), 3u);
    EXPECT_EQ(c, 0x20ACu);
    EXPECT_EQ(ut_utf8_decode(utf8, "\xE2\x82", 2, &c), 2u);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(ut_utf8_decode(utf8, "\xE2\x2F", 2, &c), 1u);
    EXPECT_EQ(c, 0xFFFDu);
    EXPECT_EQ(ut_utf8_decode(utf8, "\xC0\x80", 2, &c), 1u);
    EXPECT_EQ(c, 0xFFFDu);
    EXPECT_EQ(ut_utf8_decode(utf8, "\xF8", 1, &c), 1u);
    EXPECT_EQ(c, 0xF8u);
}

}  // namespace
