// The stand-in ICU library called directly: forwarders, sort-key prefixes,
// the single-byte comparison, the collator open and the data-set query.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "utils/locale/ut_icu_entry_points.h"
#include "utils/locale/ut_locale.h"

// Checks the exported functions against ICU's own answers: prefixes against the key from
// ucol_getSortKey, the single-byte comparison against ucol_strcoll on the same text widened to
// UTF-16. The sort-key and comparison tests share a fixture that opens a German collator for each
// test and closes it afterwards, while the converter and open tests make their own objects.
// Statuses are compared by exact value, so a mere warning where U_ZERO_ERROR is expected fails the
// test.
extern "C" UConverter* ucnv_open_3_4(const char* name, UErrorCode* err);

namespace {

std::u16string utf16_of(const std::string& utf8) {
    // UTF-16 never needs more units than the UTF-8 has bytes, and the extra unit leaves room for
    // the terminator, so even an empty text has a buffer. "Straße" has 7 bytes, gets 8 units and
    // is cut to 6.
    std::u16string units(utf8.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), int32_t(units.size()), &length, utf8.data(),
                         int32_t(utf8.size()), 0xFFFD, nullptr, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    units.resize(size_t(length));
    return units;
}

// The whole sort key without its final 0.
std::vector<uint8_t> whole_key(const UCollator* collator, const std::u16string& text) {
    // The keys of the texts used here must fit in 4096 bytes, since ucol_getSortKey returns the
    // needed size even when the buffer is too small.
    std::vector<uint8_t> key(4096);
    int32_t n = ucol_getSortKey(collator, text.data(), int32_t(text.size()), key.data(),
                                int32_t(key.size()));
    key.resize(size_t(n - 1));
    return key;
}

// Maps each byte to the code point of the same number, which is exactly Latin-1: 0xDF becomes
// U+00DF.
struct Latin1Map {
    UChar units[256];
    Latin1Map() {
        for (int b = 0; b < 256; ++b) units[b] = UChar(b);
    }
};

class IntlcoreCollatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        UErrorCode status = U_ZERO_ERROR;
        collator_ = ucol_open("de", &status);
        // A fatal failure here skips the test body, but TearDown still runs. collator_ may then be
        // null, which ucol_close accepts.
        ASSERT_TRUE(U_SUCCESS(status));
    }
    void TearDown() override { ucol_close(collator_); }

    UCollator* collator_ = nullptr;
    Latin1Map latin1_;
};

TEST(IntlcoreConverterTest, EveryCharsetIcuNameOpensCleanly) {
    for (const UTCharsetInfo& row : UTLocale::_charset_info) {
        const char* name = UTLocale::charset_name(&row, UT_CHARSET_ICU);
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open_3_4(name, &status);
        // Success alone is not enough: a name that ICU opens with a warning, such as an ambiguous
        // alias, fails here too.
        EXPECT_EQ(status, U_ZERO_ERROR) << name;
        EXPECT_NE(converter, nullptr) << name;
        ucnv_close(converter);
    }
}

TEST(IntlcoreConverterTest, UnknownTablePassesIcuStatusOn) {
    UErrorCode status = U_ZERO_ERROR;
    EXPECT_EQ(ucnv_open_3_4("no-such-table", &status), nullptr);
    EXPECT_EQ(status, U_FILE_ACCESS_ERROR);
}

TEST_F(IntlcoreCollatorTest, PrefixIsTheStartOfTheWholeKeyForEveryCut) {
    // The texts cover an empty key source, a letter outside ASCII, a character that takes a
    // surrogate pair in UTF-16, and a long run of one letter.
    const std::string texts[] = {"", "Straße", "a\xF0\x9F\x98\x80z", std::string(300, 'q') + "x"};
    for (const std::string& text : texts) {
        std::u16string units = utf16_of(text);
        std::vector<uint8_t> expected = whole_key(collator_, units);
        // The sizes cut to nothing, cut early, fit exactly and leave room to spare. The exact fit
        // matters most, as it must not be reported as cut.
        for (uint32_t size : {0u, 1u, 5u, uint32_t(expected.size()), uint32_t(expected.size()) + 3}) {
            for (UBool full : {UBool(1), UBool(0)}) {
                // One byte more than the size passed on, as a guard that must still hold 0xEE
                // afterwards. It also keeps key.data() non-null when size is 0.
                std::vector<uint8_t> key(size + 1, 0xEE);
                UErrorCode status = U_ZERO_ERROR;
                int32_t n = ucol_getSortKeyPrefix(collator_, units.data(), int32_t(units.size()),
                                                  key.data(), size, full, &status);
                size_t want = std::min<size_t>(size, expected.size());
                ASSERT_EQ(size_t(n), want) << text << " size " << size << " full " << int(full);
                EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.begin() + n),
                          std::vector<uint8_t>(expected.begin(), expected.begin() + n));
                EXPECT_EQ(key[size], 0xEE) << "wrote past the key buffer";
                // The expected status does not depend on full, so both ways of building the key
                // must report a cut alike.
                EXPECT_EQ(status, expected.size() > size ? U_INDEX_OUTOFBOUNDS_ERROR : U_ZERO_ERROR)
                    << text << " size " << size;
            }
        }
    }
}

TEST_F(IntlcoreCollatorTest, PrefixOfTerminatedText) {
    std::u16string units = utf16_of("Apfel");
    uint8_t counted[64], terminated[64];
    UErrorCode status = U_ZERO_ERROR;
    int32_t a = ucol_getSortKeyPrefix(collator_, units.data(), int32_t(units.size()), counted,
                                      sizeof counted, 1, &status);
    // c_str() guarantees the final zero that length -1 relies on.
    int32_t b = ucol_getSortKeyPrefix(collator_, units.c_str(), -1, terminated, sizeof terminated,
                                      1, &status);
    // One status serves both calls. If the first failed, the second returns 0 and leaves the
    // status alone, so this single check covers both.
    ASSERT_EQ(status, U_ZERO_ERROR);
    ASSERT_EQ(a, b);
    EXPECT_EQ(std::memcmp(counted, terminated, size_t(a)), 0);
}

TEST_F(IntlcoreCollatorTest, SingleByteAndUtf8FormsGiveTheUtf16Key) {
    // The literal is split because a hex escape takes in every hex digit that follows, and the "e"
    // would become part of it. This text has 12 bytes and its UTF-8 form 14, yet both become the
    // same 12 units.
    const std::string latin1 = "Stra\xDF" "e \xC4pfel";
    const std::string utf8 = "Stra\xC3\x9F" "e \xC3\x84pfel";
    std::u16string units = utf16_of(utf8);
    uint8_t expected[128], sbcs[128], from_utf8[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucol_getSortKeyPrefix(collator_, units.data(), int32_t(units.size()), expected,
                                      sizeof expected, 1, &status);
    // expected was built once with the full key, so the pass with full 0 also proves that the
    // partial way gives the same bytes.
    for (UBool full : {UBool(1), UBool(0)}) {
        int32_t s = ucol_getSortKeyPrefixSBCS(collator_, latin1.data(), int32_t(latin1.size()),
                                              sbcs, sizeof sbcs, latin1_.units, full, &status);
        int32_t u = ucol_getSortKeyPrefixUTF8(collator_, utf8.data(), int32_t(utf8.size()),
                                              from_utf8, sizeof from_utf8, full, &status);
        ASSERT_EQ(status, U_ZERO_ERROR);
        ASSERT_EQ(s, n);
        ASSERT_EQ(u, n);
        EXPECT_EQ(std::memcmp(sbcs, expected, size_t(n)), 0);
        EXPECT_EQ(std::memcmp(from_utf8, expected, size_t(n)), 0);
    }
}

TEST_F(IntlcoreCollatorTest, IllFormedUtf8KeysAsReplacementCharacter) {
    // 0xFF can never occur in UTF-8, and E2 82 is a three-byte sequence without its last byte.
    // Each becomes one U+FFFD, giving the four characters spelled out in replaced.
    const std::string bad = "a\xFF" "b\xE2\x82";
    const std::string replaced = "a\xEF\xBF\xBD" "b\xEF\xBF\xBD";
    uint8_t a[64], b[64];
    UErrorCode status = U_ZERO_ERROR;
    int32_t na = ucol_getSortKeyPrefixUTF8(collator_, bad.data(), int32_t(bad.size()), a, sizeof a,
                                           1, &status);
    // Length -1 takes the strlen path of the UTF-8 function, which the counted call above does
    // not.
    int32_t nb = ucol_getSortKeyPrefixUTF8(collator_, replaced.c_str(), -1, b, sizeof b, 1, &status);
    ASSERT_EQ(status, U_ZERO_ERROR);
    ASSERT_EQ(na, nb);
    EXPECT_EQ(std::memcmp(a, b, size_t(na)), 0);
}

TEST_F(IntlcoreCollatorTest, BadArgumentsAndIncomingFailure) {
    const UChar text[] = {u'a', u'b'};
    uint8_t key[8];
    // Each row breaks one rule and keeps the other arguments valid. The negative length is -2
    // because -1 is a legal value.
    struct Case {
        const char* what;
        const UCollator* collator;
        const UChar* text;
        int32_t length;
        uint8_t* key;
        uint32_t size;
    } cases[] = {
        {"null collator", nullptr, text, 2, key, 8},
        {"null text", collator_, nullptr, 2, key, 8},
        {"negative length", collator_, text, -2, key, 8},
        {"null key", collator_, text, 2, nullptr, 8},
    };
    for (const Case& c : cases) {
        UErrorCode status = U_ZERO_ERROR;
        EXPECT_EQ(ucol_getSortKeyPrefix(c.collator, c.text, c.length, c.key, c.size, 1, &status), 0)
            << c.what;
        EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR) << c.what;
    }
    UErrorCode status = U_ILLEGAL_ARGUMENT_ERROR;
    EXPECT_EQ(ucol_getSortKeyPrefix(collator_, text, 2, key, 8, 1, &status), 0);
    // A code the function never sets itself, so finding it unchanged shows that an incoming
    // failure stops the call before anything is written.
    status = U_INVALID_FORMAT_ERROR;
    EXPECT_EQ(ucol_getSortKeyPrefixUTF8(collator_, "ab", 2, key, 8, 1, &status), 0);
    EXPECT_EQ(status, U_INVALID_FORMAT_ERROR);
    status = U_ZERO_ERROR;
    EXPECT_EQ(ucol_getSortKeyPrefixSBCS(collator_, "ab", 2, key, 8, nullptr, 1, &status), 0);
    EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
    status = U_ZERO_ERROR;
    EXPECT_EQ(ucol_getSortKeyPrefixUTF8(collator_, "ab", -3, key, 8, 1, &status), 0);
    EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
    status = U_ZERO_ERROR;
    // A null key is legal with size 0. The text has key bytes, so the result is a count of 0 with
    // the cut reported, not an argument error.
    EXPECT_EQ(ucol_getSortKeyPrefixSBCS(collator_, "ab", 2, nullptr, 0, latin1_.units, 0, &status),
              0);
    EXPECT_EQ(status, U_INDEX_OUTOFBOUNDS_ERROR);
}

TEST_F(IntlcoreCollatorTest, SingleByteComparisonAgreesWithUtf16) {
    const char* pairs[][2] = {
        {"Apfel", "\xC4pfel"}, {"Stra\xDF" "e", "Strasse"}, {"abc", "abd"}, {"", "a"},
        {"ab", "ab"}, {"Z", "a"}, {"co\xF4te", "cot\xE9"},
    };
    for (const auto& pair : pairs) {
        std::u16string a(pair[0], pair[0] + std::strlen(pair[0]));
        std::u16string b(pair[1], pair[1] + std::strlen(pair[1]));
        // Where char is signed, widening turns 0xC4 into 0xFFC4. Going through uint8_t brings back
        // 0x00C4, the unit that latin1_ gives for that byte.
        for (auto& c : a) c = char16_t(uint8_t(c));
        for (auto& c : b) c = char16_t(uint8_t(c));
        int expected = ucol_strcoll(collator_, a.data(), int32_t(a.size()), b.data(), int32_t(b.size()));
        EXPECT_EQ(ucol_strcoll_sbcs(collator_, latin1_.units, pair[0], uint32_t(std::strlen(pair[0])),
                                    pair[1], uint32_t(std::strlen(pair[1]))),
                  expected)
            << pair[0] << " / " << pair[1];
    }
    // Only the given lengths are read.
    EXPECT_EQ(ucol_strcoll_sbcs(collator_, latin1_.units, "abX", 2, "abY", 2), 0);
    // Null arguments give -1 even though the two texts are equal, so the value cannot come from a
    // real comparison.
    EXPECT_EQ(ucol_strcoll_sbcs(nullptr, latin1_.units, "a", 1, "a", 1), -1);
    EXPECT_EQ(ucol_strcoll_sbcs(collator_, nullptr, "a", 1, "a", 1), -1);
}

TEST(IntlcoreOpenTest, CollatorOpenStatuses) {
    // err is what Qva_ucol_open leaves in its first status and second what it leaves in the other.
    // "de_DE" must come out without a fallback warning because the language is found, "xx" keeps
    // its warning, and an unknown collation type shows only in second.
    struct Case {
        const char* name;
        UErrorCode err;
        UErrorCode second;
    } cases[] = {
        {"", U_ZERO_ERROR, U_ZERO_ERROR},
        {"de", U_ZERO_ERROR, U_ZERO_ERROR},
        {"de_DE", U_ZERO_ERROR, U_ZERO_ERROR},
        {"de@collation=phonebook", U_ZERO_ERROR, U_ZERO_ERROR},
        {"xx", U_USING_DEFAULT_WARNING, U_ZERO_ERROR},
        {"hi@collation=direct", U_ZERO_ERROR, U_USING_DEFAULT_WARNING},
    };
    for (const Case& c : cases) {
        // second starts as a failure so that a U_ZERO_ERROR afterwards proves the function reset
        // it.
        UErrorCode err = U_ZERO_ERROR, second = U_ILLEGAL_ARGUMENT_ERROR;
        UCollator* collator = Qva_ucol_open(c.name, &err, &second);
        EXPECT_NE(collator, nullptr) << c.name;
        EXPECT_EQ(err, c.err) << c.name;
        EXPECT_EQ(second, c.second) << c.name;
        ucol_close(collator);
    }
    UErrorCode err = U_ZERO_ERROR, second = U_ZERO_ERROR;
    EXPECT_EQ(Qva_ucol_open(nullptr, &err, &second), nullptr);
    EXPECT_EQ(err, U_ILLEGAL_ARGUMENT_ERROR);
    err = U_ZERO_ERROR;
    EXPECT_EQ(Qva_ucol_open("de", &err, nullptr), nullptr);
    EXPECT_EQ(err, U_ILLEGAL_ARGUMENT_ERROR);
    EXPECT_EQ(Qva_ucol_open("de", nullptr, &second), nullptr);
}

// 2 means that both the root collator and the probed converter table opened; 1 would mean the
// collator alone.
TEST(IntlcoreOpenTest, FullDatasetIsPresent) { EXPECT_EQ(QvaGetICUDataset(), 2); }

}  // namespace
