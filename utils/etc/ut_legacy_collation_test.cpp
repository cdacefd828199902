/*
 * Checks the table-driven collation through its holder, built by label: "C" for single-byte text
 * and "SJIS2" for text with double-byte characters. Case option 'n' gives weights that ignore
 * case, 'A' weights that respect it. Several tests fill the output with a marker byte first, to
 * see which bytes a call left alone. Streams are used up by a call, so each call gets fresh ones.
 */
#include "utils/etc/ut_legacy_collation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/etc/ut_collation.h"
#include "utils/locale/ut_locale.h"
#include "utils/ut_stream.h"

namespace {

// A holder rebuilt as the legacy collation of a label with a case option.
class Collation {
public:
    Collation(const char* label, int32_t case_option) {
        const UTCollationInfo* row = UTLocale::find_collation_by_label(label);
        CollationTailoring tailoring(case_option);
        // An unknown label leaves built() false; the null test comes first, so row->charset is
        // read for a found row only.
        built_ = row != nullptr && UTCollation::create(&holder_, 1, nullptr, row, row->charset, nullptr, tailoring);
    }
    bool built() const { return built_; }
    const UTCollation& operator*() const { return holder_; }
    const UTCollation* operator->() const { return &holder_; }

private:
    UTCollation holder_{nullptr};
    bool built_ = false;
};

// Comparisons return weight differences of varying size, so the tests reduce them to -1, 0 or 1.
int sign(int v) { return (v > 0) - (v < 0); }

std::string hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

struct CompareCase {
    const char* label;
    int32_t case_option;
    // These must hold no zero bytes, since compare() and compare_n() stop there while
    // compare_len() goes on, and the forms could disagree.
    std::string a, b;
    int expected;
};

class CompareTable : public ::testing::TestWithParam<CompareCase> {};

// Every comparison form agrees on the sign.
TEST_P(CompareTable, AllFormsAgree) {
    const CompareCase& c = GetParam();
    Collation coll(c.label, c.case_option);
    ASSERT_TRUE(coll.built());
    EXPECT_EQ(sign(coll->compare_len(c.a.data(), c.a.size(), c.b.data(), c.b.size())), c.expected);
    EXPECT_EQ(sign(coll->compare(c.a.c_str(), c.b.c_str())), c.expected);
    // 1000 exceeds the longest text in the table, 301 bytes, so n cuts nothing.
    EXPECT_EQ(sign(coll->compare_n(c.a.c_str(), c.b.c_str(), 1000)), c.expected);
    UTBufIStream sa(c.a.data(), static_cast<uint32_t>(c.a.size()));
    UTBufIStream sb(c.b.data(), static_cast<uint32_t>(c.b.size()));
    EXPECT_EQ(sign(coll->compare_streams(&sa, &sb)), c.expected);
    UTBufIStream na(c.a.data(), static_cast<uint32_t>(c.a.size()));
    UTBufIStream nb(c.b.data(), static_cast<uint32_t>(c.b.size()));
    EXPECT_EQ(sign(coll->compare_streams_n(&na, 1, &nb, 1)), c.expected);  // lengths unused
}

// Longer than one 256-byte chunk, so the byte after it, at index 300, lies beyond the first read.
const std::string long_a(300, 'a');

// Under 'A', "ABC" sorts before "abc" as 0x41 is below 0x61; under 'n' both weigh the same. In the
// long cases 'b' counts as 'B', which is below 'C', so the result is -1.
INSTANTIATE_TEST_SUITE_P(
    Legacy, CompareTable,
    ::testing::Values(CompareCase{"C", 'n', "ABC", "abc", 0}, CompareCase{"C", 'A', "ABC", "abc", -1},
                      CompareCase{"C", 'A', "abc", "ABC", 1}, CompareCase{"C", 'n', "abc", "abcd", -1},
                      CompareCase{"C", 'n', "abcd", "abc", 1}, CompareCase{"C", 'n', "", "", 0},
                      CompareCase{"C", 'n', "", "a", -1}, CompareCase{"C", 'n', "b", "A", 1},
                      CompareCase{"SJIS2", 'n', "\x83\x41", "\x83\x42", -1},
                      CompareCase{"SJIS2", 'n', "\x83\x61", "\x83\x41", 1},
                      // A trail byte is compared raw, not by its weight as a letter.
                      CompareCase{"SJIS2", 'n', "x\x83\x61", "x\x83\x41", 1},
                      // Differences beyond the first 256-byte chunk.
                      CompareCase{"C", 'n', long_a + "b", long_a + "C", -1},
                      CompareCase{"C", 'n', long_a + "B", long_a + "b", 0}));

TEST(LegacyCollation, CompareNStopsAtNAndAtTerminator) {
    Collation c("C", 'A');
    EXPECT_EQ(c->compare_n("abcX", "abcY", 3), 0);
    EXPECT_LT(c->compare_n("abcX", "abcY", 4), 0);
    const char a[] = {'a', 'b', '\0', 'x'};
    const char b[] = {'a', 'b', '\0', 'y'};
    // The zero byte at index 2 ends both texts, so 'x' and 'y' are not reached although n is 4.
    EXPECT_EQ(c->compare_n(a, b, 4), 0);
    EXPECT_LT(c->compare_n("ab", "abc", 5), 0);
}

TEST(LegacyCollation, CompareCharNextPositionsAndLengths) {
    Collation c("SJIS2", 'n');
    // The literal is in two parts, since an 'a' right after \x41 would be read as another hex
    // digit of the escape.
    const char text[] = "\x83\x41" "a";
    const char* next_a = nullptr;
    const char* next_b = nullptr;
    // Same character: 0, both advance by two.
    EXPECT_EQ(c->compare_char(text, text + 3, &next_a, text, text + 3, &next_b), 0);
    EXPECT_EQ(next_a, text + 2);
    EXPECT_EQ(next_b, text + 2);
    // A character cut by its end pointer: the length difference decides.
    EXPECT_EQ(c->compare_char(text, text + 3, &next_a, text, text + 1, &next_b), 1);
    // The whole character has 2 bytes and the cut one has 1; the shared lead byte is equal, so the
    // result above is 2 - 1 = 1.
    EXPECT_EQ(next_a, text + 2);
    EXPECT_EQ(next_b, text + 1);
    // Lead weights decide first: 'a' and 'A' are equal under 'n'.
    const char lower_a[] = "a", upper_a[] = "A", lower_b[] = "b";
    EXPECT_EQ(c->compare_char(lower_a, lower_a + 1, &next_a, upper_a, upper_a + 1, &next_b), 0);
    EXPECT_LT(c->compare_char(lower_a, lower_a + 1, &next_a, lower_b, lower_b + 1, &next_b), 0);
    // An empty text sorts first.
    EXPECT_LT(c->compare_char(text, text, &next_a, text, text + 3, &next_b), 0);
    EXPECT_EQ(next_a, text);
}

// match_prefix of a against b: the result and the offset reached in b.
std::pair<int, long> match(const Collation& c, const std::string& a, const std::string& b) {
    const char* position = nullptr;
    int matched = c->match_prefix(a.data(), a.data() + a.size(), b.data(), b.data() + b.size(), &position);
    return {matched, position - b.data()};
}

TEST(LegacyCollation, MatchPrefix) {
    Collation c("C", 'n');
    EXPECT_EQ(match(c, "AB", "abcd"), std::make_pair(1, 2L));
    EXPECT_EQ(match(c, "AX", "abcd"), std::make_pair(0, 1L));
    // b is used up after four characters while a still has 'e', so the match fails at the end of
    // b.
    EXPECT_EQ(match(c, "abcde", "abcd"), std::make_pair(0, 4L));
    EXPECT_EQ(match(c, "", "abcd"), std::make_pair(1, 0L));
    Collation sjis("SJIS2", 'n');
    // The second characters share the lead byte 0x83 and differ in the trail byte. The position
    // stays at offset 2, not 3, as matching goes by whole characters.
    EXPECT_EQ(match(sjis, "\x83\x41\x83\x43", "\x83\x41\x83\x42"), std::make_pair(0, 2L));
    EXPECT_EQ(match(sjis, "\x83\x41", "\x83\x41\x83\x42"), std::make_pair(1, 2L));
}

TEST(LegacyCollation, Classification) {
    Collation c("C", 'n');
    EXPECT_TRUE(c->is_alpha("a", 1));
    EXPECT_FALSE(c->is_alpha("1", 1));
    EXPECT_TRUE(c->is_digit("7", 1));
    EXPECT_TRUE(c->is_alnum("7", 1));
    EXPECT_TRUE(c->is_alnum("z", 1));
    EXPECT_FALSE(c->is_alnum("-", 1));
    EXPECT_TRUE(c->is_space(" ", 1));
    // Length 0 gives false even though a fitting byte is there, as that byte is outside the text.
    EXPECT_FALSE(c->is_alpha("a", 0));
    EXPECT_FALSE(c->is_digit("7", 0));
    EXPECT_FALSE(c->is_alnum("7", 0));
    EXPECT_FALSE(c->is_space(" ", 0));
}

TEST(LegacyCollation, SortKeyTerminatorOnlyWhenItFits) {
    Collation c("C", 'A');
    uint8_t key[8];
    EXPECT_EQ(c->sort_key(key, sizeof key, "AB", 2), 3u);
    EXPECT_EQ(hex(key, 3), "414200");
    // The marker shows that with no room for the terminator the third byte stays untouched and the
    // length is 2.
    std::memset(key, 0xEE, sizeof key);
    EXPECT_EQ(c->sort_key(key, 2, "AB", 2), 2u);
    EXPECT_EQ(hex(key, 3), "4142EE");
    EXPECT_EQ(c->sort_key(key, 0, "AB", 2), 0u);
    EXPECT_EQ(c->key_size_bound(10), 10u);

    Collation n("C", 'n');
    EXPECT_EQ(n->sort_key(key, sizeof key, "aB", 2), 3u);
    EXPECT_EQ(hex(key, 3), "414200");
}

TEST(LegacyCollation, CompatKeyIsByteSafe) {
    Collation c("C", 'A');  // case-sensitive weights are the bytes
    // FD becomes FE, FE becomes FF 00, FF becomes FF 01 and 01 becomes 02; the closing 00 makes
    // seven bytes.
    const char text[] = "\xFD\xFE\xFF\x01";
    uint8_t key[16];
    UTBufIStream in(text, 4);
    size_t n = c->sort_key_stream_compat(key, sizeof key, &in);
    EXPECT_EQ(hex(key, n), "FEFF00FF010200");
    // Cut at the size, even inside a two-byte weight.
    UTBufIStream cut(text, 4);
    // The limit argument of 1 does not shorten this key: its second byte, FF, already belongs to
    // the second text byte.
    EXPECT_EQ(c->sort_key_prefix_stream_compat(key, 2, &cut, 1), 2u);
    EXPECT_EQ(hex(key, 2), "FEFF");
}

TEST(LegacyCollation, PrefixKeyHonoursTheLimit) {
    Collation c("C", 'A');
    uint8_t key[16];
    UTBufIStream in("ABCDEF", 6);
    // The limit counts text bytes; the terminator comes on top, so n is 4.
    size_t n = c->sort_key_prefix_stream(key, sizeof key, &in, 3);
    EXPECT_EQ(hex(key, n), "41424300");
    UTBufIStream all("ABC", 3);
    n = c->sort_key_prefix_stream(key, sizeof key, &all, -1);
    EXPECT_EQ(hex(key, n), "41424300");
}

struct CopyKeyCase {
    int mode;
    std::string key;
    size_t size;
    std::string expected;
};

TEST(LegacyCollation, CopyKey) {
    Collation c("C", 'n');
    // Mode 1 expects the key without its terminator, then FF FF, then 00. When room runs short the
    // 00 goes first, then key bytes, so size 3 keeps 01 and both FF. Mode 0 gives up key bytes to
    // keep the closing 00: size 2 gives 01 00. The keys are built with an explicit length, since a
    // plain literal would end at its zero byte.
    const CopyKeyCase cases[] = {
        {1, std::string("\x01\x02\x00", 3), 5, "0102FFFF00"},
        {1, std::string("\x01\x02\x00", 3), 4, "0102FFFF"},
        {1, std::string("\x01\x02\x00", 3), 3, "01FFFF"},
        {1, std::string("\x01\x02\x00", 3), 1, "FF"},
        {1, std::string("\x01\x02\x00", 3), 0, ""},
        {1, std::string("\x01\x02", 2), 8, "0102FFFF00"},
        {0, std::string("\x01\x02\x00", 3), 8, "010200"},
        {0, std::string("\x01\x02\x00", 3), 2, "0100"},
        {0, std::string("\x01\x02\x00", 3), 1, "00"},
        {0, std::string("\x01\x02\x00", 3), 0, ""},
    };
    for (const CopyKeyCase& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " size " << k.size);
        uint8_t out[16];
        // 16 bytes exceed the largest size, 8, so the marker at out[k.size] can be checked for
        // every case.
        std::memset(out, 0xEE, sizeof out);
        size_t n = c->copy_key(k.mode, out, k.size, reinterpret_cast<const uint8_t*>(k.key.data()), k.key.size());
        EXPECT_EQ(hex(out, n), k.expected);
        EXPECT_EQ(out[k.size], 0xEE);  // nothing beyond the size
    }
}

TEST(LegacyCollation, SortValueRoundTrip) {
    Collation c("C", 'A');
    double value = c->sort_value("AB", 2, 0, 4);
    EXPECT_EQ(value, double(0x41420000));
    char key[8];
    std::memset(key, 0x55, sizeof key);
    EXPECT_EQ(c->sort_value_to_key(value, key, 0, 0, 4), 4);
    EXPECT_EQ(std::string(key, 5), std::string("AB\0\0\0", 5));
    EXPECT_EQ(c->sort_value("", 0, 0, 4), 0.0);
    EXPECT_EQ(c->sort_value("ABCDE", 5, 0, 2), double(0x4142));

    // Under 'n' no byte has the weight of a lower-case letter.
    Collation n("C", 'n');
    EXPECT_EQ(n->sort_value("ab", 2, 0, 2), double(0x4142));
    // 0x61 finds no byte and becomes '?', while 0x42 is the weight of 'B'.
    EXPECT_EQ(n->sort_value_to_key(double(0x6142), key, 0, 0, 2), 2);
    EXPECT_STREQ(key, "?B");
}

TEST(LegacyCollation, HashFollowsTheWeights) {
    Collation n("C", 'n');
    EXPECT_EQ(n->hash("Hello", 5), n->hash("hELLO", 5));
    EXPECT_EQ(n->hash("", 0), 5381u);
    // One step from the start value: 5381 * 33 + 0x41 = 177638.
    EXPECT_EQ(n->hash("a", 1), 5381u * 33 + 0x41);
    Collation a("C", 'A');
    EXPECT_NE(a->hash("Hello", 5), a->hash("hELLO", 5));
}

TEST(LegacyCollation, CaseConversion) {
    Collation c("C", 'n');
    char out[8];
    EXPECT_EQ(c->to_upper(out, sizeof out, "abC1", 4), 4u);
    EXPECT_STREQ(out, "ABC1");
    EXPECT_EQ(c->to_lower(out, sizeof out, "AbC1", 4), 4u);
    EXPECT_STREQ(out, "abc1");
    // No room for the terminator: none written.
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(c->to_upper(out, 2, "abcd", 4), 2u);
    EXPECT_EQ(std::string(out, 3), "AB\x55");

    EXPECT_EQ(c->to_upper_char(out, sizeof out, "ab", 2), 1u);
    EXPECT_EQ(out[0], 'A');
    EXPECT_EQ(c->to_upper_char(out, 0, "ab", 2), 0u);
    EXPECT_EQ(c->to_upper_char(out, sizeof out, "ab", 0), 0u);
}

TEST(LegacyCollation, MultibyteCaseConversionKeepsDoubleByteCharacters) {
    Collation c("SJIS2", 'n');
    char out[16];
    const char text[] = "a\x83\x61z\x83\x41";
    EXPECT_EQ(c->to_upper(out, sizeof out, text, 6), 6u);
    // Seven bytes take in the terminator. The trail byte 0x61 has the value of 'a' but is not
    // raised, while the single-byte 'a' and 'z' are.
    EXPECT_EQ(std::string(out, 7), std::string("A\x83\x61Z\x83\x41\0", 7));
    EXPECT_EQ(c->to_lower(out, sizeof out, text, 6), 6u);
    EXPECT_EQ(std::string(out, 6), "a\x83\x61z\x83\x41");
    // A double-byte character is copied as it is, cut to the destination.
    EXPECT_EQ(c->to_upper_char(out, sizeof out, "\x83\x61", 2), 2u);
    EXPECT_EQ(std::string(out, 2), "\x83\x61");
    EXPECT_EQ(c->to_upper_char(out, 1, "\x83\x61", 2), 1u);
    EXPECT_EQ(out[0], '\x83');
    EXPECT_EQ(c->to_upper_char(out, sizeof out, "\x83\x61", 1), 1u);
}

// Text whose double-byte character straddles the first 256-byte chunk.
std::string straddling_text(char fill, const char* tail) { return std::string(255, fill) + "\x83\x61" + tail; }

TEST(LegacyCollation, StreamsKeepCharactersAcrossChunks) {
    Collation c("SJIS2", 'n');
    // The 255 fill bytes put 0x83 at index 255, the last of the first chunk, and 0x61 at 256, the
    // first of the second. Without the trail count carried over, 0x61 would be converted as 'a'.
    std::string text = straddling_text('a', "b");
    std::vector<char> out(text.size() + 8);
    UTBufIStream in(text.data(), static_cast<uint32_t>(text.size()));
    UTBufOStream sink(out.data(), static_cast<uint32_t>(out.size()));
    EXPECT_EQ(c->to_upper_stream(&sink, &in), text.size());
    EXPECT_EQ(std::string(out.data(), text.size()), straddling_text('A', "B"));

    std::vector<uint8_t> key(text.size() + 8);
    UTBufIStream key_in(text.data(), static_cast<uint32_t>(text.size()));
    size_t n = c->sort_key_stream(key.data(), key.size(), &key_in);
    // 258 text bytes and the terminator.
    ASSERT_EQ(n, text.size() + 1);
    EXPECT_EQ(key[254], 0x41);
    EXPECT_EQ(key[256], 0x61);  // the trail byte stays as it is
    EXPECT_EQ(key[257], 0x42);
    EXPECT_EQ(key[258], 0);
}

TEST(LegacyCollation, WeightsIgnoreCase) {
    for (int r = 0; r < UTLocale::COLLATION_COUNT; ++r) {
        const UTCollationInfo& row = UTLocale::_collation_info[r];
        if (row.type != 'L') continue;
        SCOPED_TRACE(row.label);
        Collation c(row.label, 'n');
        ASSERT_TRUE(c.built());
        // The case-insensitive weights of each type 'L' row must give a byte and its case forms
        // one weight, not just those of "C".
        EXPECT_EQ(c->weights_ignore_case(), 1);
    }
    Collation respect("C", 'A');
    EXPECT_EQ(respect->weights_ignore_case(), 0);
    EXPECT_EQ(respect->used_fallback(), 0);
}

}  // namespace
