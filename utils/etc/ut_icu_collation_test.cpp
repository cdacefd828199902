// The ICU collation: tailoring calls through a fake binding, orders, keys,
// long texts, case conversion and classification with the ICU library of
// the build tree, and the raw-byte behaviour without a collator.
#include "utils/etc/ut_icu_collation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "utils/etc/ut_collation.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_test_env.h"
#include "utils/ut_stream.h"

namespace {

const UTCharsetInfo* charset(const char* name) { return UTLocale::find_charset(name, 0xFFFFFFFFu); }

// A locale built while ZQDIR names root (or is unset).
std::unique_ptr<UTLocale> locale_under(const char* root) {
    // The pointer from getenv may stop being valid once setenv or unsetenv runs, so the value is
    // copied first. After that, old only tells "was set" from "was unset", which an empty saved
    // string could not do.
    const char* old = std::getenv("ZQDIR");
    std::string saved = old != nullptr ? old : "";
    if (root != nullptr) setenv("ZQDIR", root, 1);
    else unsetenv("ZQDIR");
    // The construction has to sit between the two environment changes. The environment belongs to
    // the whole process, so no other thread may read or change it while this helper runs.
    auto locale = std::make_unique<UTLocale>();
    if (old != nullptr) setenv("ZQDIR", saved.c_str(), 1);
    else unsetenv("ZQDIR");
    return locale;
}

// Builds the collation of spec on a character set; the factory's answer.
int build(UTCollation* holder, UTLocale* locale, const char* spec, const char* charset_name) {
    CollationTailoring tailoring;
    int found = 0;
    const UTCollationInfo* row = UTLocale::parse_collation_spec(spec, &tailoring, &found);
    // -1 marks a spec the parser did not accept. It stays apart from the factory answers 0 and 1
    // that the tests below expect.
    if (row == nullptr) return -1;
    return UTCollation::create(holder, 1, locale, row, charset(charset_name), nullptr, tailoring);
}

// Reduces a comparison result to -1, 0 or 1, so that results of different sizes can be compared: 7
// gives 1 - 0 = 1 and -3 gives 0 - 1 = -1.
int sign(int r) { return (r > 0) - (r < 0); }

// The cast is unchecked. It holds for a collation built from a UCA spec, as in the tests that call
// this.
const ICUCollation* icu_of(const UTCollation& holder) {
    return static_cast<const ICUCollation*>(holder.impl());
}

std::vector<uint8_t> key_of(const UTCollation& c, const std::string& text) {
    // The size is an estimate, 88 bytes for a six-byte text. sort_key cuts a key to its buffer and
    // returns the cut length, so a buffer that is too small would give a shortened key here and no
    // error.
    std::vector<uint8_t> key(4 * text.size() + 64);
    key.resize(c.sort_key(key.data(), key.size(), text.data(), text.size()));
    return key;
}

// Orders keys as byte strings: the common length decides first, and if it is equal the shorter key
// comes first. A plain memcmp result would miss the case where one key is the beginning of the
// other.
int key_order(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    int r = std::memcmp(a.data(), b.data(), n);
    if (r != 0) return sign(r);
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// ---- tailoring through a fake binding ----

std::vector<std::string>* calls = nullptr;
// Only the address of this byte is used, as a non-null collator handle. The fakes never read
// through it, so it needs no real collator behind it.
uint8_t fake_handle;

// Usable only between SetUp and TearDown of the fixture below, while calls points at its vector.
void note(const std::string& call) { calls->push_back(call); }

// Clears both status codes, so the open looks like a full success with neither an error nor a
// warning.
UCollator* fake_open(const char*, UErrorCode* err, UErrorCode* second) {
    *err = U_ZERO_ERROR;
    *second = U_ZERO_ERROR;
    return reinterpret_cast<UCollator*>(&fake_handle);
}
// Fails the way ICU does when its data is missing: a failure code and a null collator. The second
// status is left as the caller set it.
UCollator* fake_open_none(const char*, UErrorCode* err, UErrorCode*) {
    *err = U_MISSING_RESOURCE_ERROR;
    return nullptr;
}
void fake_strength(UCollator*, UColAttributeValue value) { note("strength " + std::to_string(value)); }
// Attributes and values are noted as ICU's enum numbers. Attribute 0 is French accent order, 1
// alternate handling, 2 case first and 3 case level. Value 17 means on, 20 shifted, 21
// non-ignorable, 24 lower first and 25 upper first. Strength counts up from 0 for primary to 3 for
// quaternary.
void fake_attribute(UCollator*, UColAttribute attribute, UColAttributeValue value, UErrorCode*) {
    note("attr " + std::to_string(attribute) + "=" + std::to_string(value));
}
void fake_close(UCollator*) { note("close"); }
// Notes the call and then reports an error, so a comparison that reaches the collator shows up in
// the record and gets no usable order from it.
int32_t fake_iter(const UCollator*, UCharIterator*, UCharIterator*, UErrorCode* err) {
    note("strcollIter");
    *err = U_INTERNAL_PROGRAM_ERROR;
    return 0;
}
int32_t fake_key(const UCollator*, const char*, int32_t, uint8_t*, uint32_t, UBool, UErrorCode* err) {
    note("key");
    *err = U_INTERNAL_PROGRAM_ERROR;
    return 0;
}
UBool fake_alpha(UChar32) {
    note("alpha");
    return 1;
}
int32_t fake_case(IntlOutputFunction, void*, IntlInputFunction, void*, const char*, UErrorCode*) {
    note("case");
    return 0;
}

// Gives each test its own locale and swaps functions in that locale's binding for recorders. A
// test may replace further functions, as the one without a collator does, and the change does not
// carry over to the next test.
class FakeBindingTest : public ::testing::Test {
protected:
    // The swap has to come before a collation is built, because creating one already opens the
    // collator and sets its attributes through these pointers.
    void SetUp() override {
        locale = locale_under(nullptr);
        ICUBinding* b = locale->icu;
        b->Qva_ucol_open_fn = fake_open;
        b->ucol_setStrength_fn = fake_strength;
        b->ucol_setAttribute_fn = fake_attribute;
        b->ucol_close_fn = fake_close;
        b->ucol_strcollIter_fn = fake_iter;
        b->ucol_getSortKeyPrefixUTF8_fn = fake_key;
        b->u_isUAlphabetic_fn = fake_alpha;
        b->Qva_strToUpper_fn = fake_case;
        calls = &recorded;
    }
    // The recorder must not keep pointing at recorded, which dies with the fixture.
    void TearDown() override { calls = nullptr; }

    std::unique_ptr<UTLocale> locale;
    std::vector<std::string> recorded;
};

// An option text, or (without one) the three options given directly.
struct TailoringCase {
    const char* text;
    // These go to the CollationTailoring constructor in each row. Where there is a text,
    // reset_and_parse then runs on the result, so the zeros in those rows are placeholders.
    int32_t case_option, accent_option, punctuation_option;
    // The factory's answer: 1 when the tailoring is built as asked, 0 when it is built with
    // changed options.
    int result;
    std::vector<std::string> calls;
};

// The vectors are compared whole, so the order of the calls is fixed as well as their content.
// Case=Respect alone stays at primary strength and turns the case level on (3=17), which tells
// case apart while accents are still ignored. With accents respected, strength 2 already covers
// case and no case level is set.
TEST_F(FakeBindingTest, TailoringSetsStrengthAndAttributes) {
    const TailoringCase cases[] = {
        {"Case=UpperFirst;Accent=Respect", 0, 0, 0, 1, {"attr 1=21", "strength 2", "attr 2=25"}},
        {"Case=LowerFirst;Accent=Respect", 0, 0, 0, 1, {"attr 1=21", "strength 2", "attr 2=24"}},
        {"", 0, 0, 0, 1, {"attr 1=21", "strength 0"}},
        {"Case=Respect", 0, 0, 0, 1, {"attr 1=21", "strength 0", "attr 3=17", "attr 2=25"}},
        {"Accent=Respect", 0, 0, 0, 1, {"attr 1=21", "strength 1"}},
        {"Accent=French", 0, 0, 0, 1, {"attr 1=21", "strength 1", "attr 0=17"}},
        {"Punct=Ignore", 0, 0, 0, 1, {"attr 1=20", "strength 0"}},
        {"Case=Respect;Accent=Respect;Punct=Quaternary", 0, 0, 0, 1,
         {"attr 1=20", "strength 3", "attr 2=25"}},
        // Quaternary with case or accent ignored: built as upper first and
        // accents respected, and the factory says so.
        {nullptr, UT_CASE_IGNORE, UT_ACCENT_IGNORE, UT_PUNCT_QUATERNARY, 0,
         {"attr 1=20", "strength 3", "attr 2=25"}},
        {nullptr, UT_CASE_LOWER_FIRST, UT_ACCENT_IGNORE, UT_PUNCT_QUATERNARY, 0,
         {"attr 1=20", "strength 3", "attr 2=24"}},
    };
    const UTCollationInfo* uca = UTLocale::find_collation_by_label("UCA");
    for (const TailoringCase& c : cases) {
        CollationTailoring tailoring(c.case_option, c.accent_option, c.punctuation_option);
        if (c.text != nullptr) {
            ASSERT_TRUE(tailoring.reset_and_parse(c.text, 0)) << c.text;
        }
        // Rows without a text are named by the options as the tailoring itself prints them, so
        // that a failure message can be matched to its row.
        std::string what = c.text != nullptr ? c.text : tailoring.option_text();
        recorded.clear();
        {
            // The inner block ends the holder's life before the last check of the loop, so that
            // its destructor's calls can be examined.
            UTCollation holder(nullptr);
            EXPECT_EQ(UTCollation::create(&holder, 1, locale.get(), uca, charset("UTF-8"), nullptr,
                                          tailoring),
                      c.result)
                << what;
            EXPECT_EQ(recorded, c.calls) << what;
            // Drops the calls made while building, which leaves just what the destructor does.
            recorded.clear();
        }
        // The collator is closed exactly once, also in the rows where the factory answered 0.
        EXPECT_EQ(recorded, std::vector<std::string>{"close"});
    }
}

TEST_F(FakeBindingTest, WithoutCollatorNothingReachesTheBindingAndBytesDecide) {
    // Replaced before build, since the collator is opened during creation. The build still answers
    // 1: a collator that cannot be opened leads to raw-byte behaviour and not to a failed
    // creation.
    locale->icu->Qva_ucol_open_fn = fake_open_none;
    UTCollation c(nullptr);
    ASSERT_EQ(build(&c, locale.get(), "UCA{Case=Respect;Accent=Respect}", "UTF-8"), 1);
    EXPECT_GT(c.compare("b", "a"), 0);
    // Byte order puts 'B' (0x42) before 'a' (0x61), whereas a linguistic order would put a before
    // B.
    EXPECT_LT(c.compare("B", "a"), 0);
    EXPECT_LT(c.compare_len("ab", 2, "abc", 3), 0);
    EXPECT_EQ(c.compare_len("ab", 2, "ab", 2), 0);
    // The first byte 0xC3 is 195 and 'z' is 122. Read as signed char it would be -61 and the
    // result would turn round.
    EXPECT_GT(c.compare("\xc3\xa9", "z"), 0);  // unsigned bytes
    // Keys are byte-safe copies, ordered like the comparisons.
    const char* words[] = {"", "A", "B", "a", "ab", "b", "\xfd", "\xfe\x01", "\xff"};
    // Pairs each word with each word, itself included, so equality and both directions are
    // covered. The words with 0xFD, 0xFE and 0xFF lie at the top of the byte range, where adding 2
    // no longer fits in the same way and the order of keys is easiest to break.
    for (const char* x : words)
        for (const char* y : words)
            EXPECT_EQ(key_order(key_of(c, x), key_of(c, y)), sign(c.compare(x, y))) << x << " " << y;
    uint8_t key[8];
    // Four bytes: 'a' moved up by 2 to 0x63, two bytes for 0xFF, and the closing 0. The shift
    // keeps low values free for the separator and the terminator.
    ASSERT_EQ(c.sort_key(key, sizeof key, "a\xff", 2), 4u);
    EXPECT_EQ(std::memcmp(key, "\x63\xff\xff\x00", 4), 0);
    EXPECT_EQ(c.hash("ab", 2), c.hash("ab", 2));
    EXPECT_EQ(c.is_alpha("a", 1), 0);
    // Starts as "x" so that the empty string expected below proves a terminator was written,
    // although the conversion reports 0 bytes.
    char out[8] = "x";
    EXPECT_EQ(c.to_upper(out, sizeof out, "ab", 2), 0u);
    EXPECT_STREQ(out, "");
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(recorded.empty()) << recorded.front();
}

// ---- with the ICU library ----

class ICUCollationTest : public ::testing::Test {
protected:
    // One locale serves the whole suite. release() passes ownership to the static pointer, and
    // TearDownTestSuite deletes it. Collations made from it are locals of the tests and are gone
    // by then.
    static void SetUpTestSuite() { locale = locale_under(VX_BUILD_DIR).release(); }
    static void TearDownTestSuite() {
        delete locale;
        locale = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so a missing library shows as a
    // failure here and not as a row of wrong orders.
    void SetUp() override { ASSERT_TRUE(locale->icu_available()); }

    // The collation of spec on a character set.
    std::unique_ptr<UTCollation> make(const char* spec, const char* charset_name = "UTF-8") {
        // EXPECT is used because ASSERT needs a function that returns void. After a failed build
        // the holder is still returned and the test goes on.
        auto holder = std::make_unique<UTCollation>(nullptr);
        EXPECT_EQ(build(holder.get(), locale, spec, charset_name), 1) << spec;
        return holder;
    }

    static UTLocale* locale;
};
UTLocale* ICUCollationTest::locale = nullptr;

struct OrderCase {
    const char* spec;
    const char* a;
    const char* b;
    int expected;
};

// With accents respected, côte and coté differ first at the second letter, so côte is the later
// one. French order weighs accents from the end, finds e against é there, and puts côte first.
// Lithuanian sorts y next to i and so before k. The hyphen has a weight of its own below the
// letters unless Punct=Ignore removes it.
TEST_F(ICUCollationTest, OrdersFollowTheTailoring) {
    const OrderCase cases[] = {
        {"UCA", "resume", "r\xc3\xa9sum\xc3\xa9", 0},
        {"UCA{Accent=Respect}", "resume", "r\xc3\xa9sum\xc3\xa9", -1},
        {"UCA{Accent=Respect}", "c\xc3\xb4te", "cot\xc3\xa9", 1},
        {"UCA{Accent=French}", "c\xc3\xb4te", "cot\xc3\xa9", -1},
        {"UCA", "ABC", "abc", 0},
        {"UCA{Case=UpperFirst;Accent=Respect}", "A", "a", -1},
        {"UCA{Case=LowerFirst;Accent=Respect}", "A", "a", 1},
        {"UCA{Case=Respect}", "Resume", "resume", -1},
        {"UCA{Case=Respect}", "resume", "r\xc3\xa9sum\xc3\xa9", 0},
        {"UCA", "a-b", "ab", -1},
        {"UCA{Punct=Ignore}", "a-b", "ab", 0},
        {"UCA{Accent=Respect}", "y", "k", 1},
        {"UCA{Locale=lt;Accent=Respect}", "y", "k", -1},
        {"UCA", "b", "a", 1},
        {"UCA", "", "a", -1},
    };
    for (const OrderCase& c : cases) {
        auto collation = make(c.spec);
        EXPECT_EQ(sign(collation->compare(c.a, c.b)), c.expected) << c.spec << " " << c.a << " " << c.b;
        // The swapped call must give the opposite sign, which catches a comparison that treats its
        // two sides differently.
        EXPECT_EQ(sign(collation->compare(c.b, c.a)), -c.expected) << c.spec << " " << c.b << " " << c.a;
    }
}

// An unknown locale or a sort type that the locale lacks does not stop the build, since make
// expects 1 in these cases too. The flag is what tells the caller that something else was used.
TEST_F(ICUCollationTest, FallbackFlag) {
    EXPECT_EQ(make("UCA")->used_fallback(), 0);
    EXPECT_EQ(make("UCA{Locale=de}")->used_fallback(), 0);
    EXPECT_EQ(make("UCA{Locale=xx}")->used_fallback(), 1);
    EXPECT_EQ(make("UCA{Locale=de;SortType=direct}")->used_fallback(), 1);
}

TEST_F(ICUCollationTest, SingleByteTextsOrderAsTheirUTF8Forms) {
    // Each row holds a pair in windows-1252 and then the same pair in UTF-8. In the row with
    // zebra, byte order would put 0xE9 after 'z', while the collation puts é before it.
    const char* pairs[][4] = {
        {"c\xf4te", "cot\xe9", "c\xc3\xb4te", "cot\xc3\xa9"},
        {"\xc4pfel", "Apfel", "\xc3\x84pfel", "Apfel"},
        {"na\xefve", "naive", "na\xc3\xafve", "naive"},
        {"zebra", "\xe9lan", "zebra", "\xc3\xa9lan"},
        {"\x9c" "uvre", "oz", "\xc5\x93uvre", "oz"},
    };
    auto sbcs = make("UCA{Case=Respect;Accent=Respect}", "windows-1252");
    auto utf8 = make("UCA{Case=Respect;Accent=Respect}");
    // Makes sure the collation under test really works through its single-byte map, since the
    // comparisons below would not show which path was taken.
    ASSERT_NE(icu_of(*sbcs)->single_byte_map, nullptr);
    for (auto& p : pairs) {
        int expected = sign(utf8->compare(p[2], p[3]));
        // Two texts that compare equal would make the row say little about order, so each pair has
        // to differ.
        EXPECT_NE(expected, 0) << p[2];
        EXPECT_EQ(sign(sbcs->compare(p[0], p[1])), expected) << p[2];
        EXPECT_EQ(key_order(key_of(*sbcs, p[0]), key_of(*sbcs, p[1])), expected) << p[2];
    }
}

// ---- long texts ----

std::string repeated(size_t n, char c) { return std::string(n, c); }

// A buffered stream over text that holds at most window bytes at a time.
struct SmallWindowStream {
    SmallWindowStream(const std::string& text, uint32_t window)
        : source(text.data(), static_cast<uint32_t>(text.size())), buffer(window), stream(&source, buffer.data(), window) {}
    // Members are built in the order of declaration. stream receives pointers to source and to the
    // buffer's storage, so it has to stay last. A copy of this struct would have a stream that
    // still points into the old one.
    UTBufIStream source;
    std::vector<uint8_t> buffer;
    UTIStreamBuffer stream;
};

struct LongCase {
    std::string a;
    std::string b;
    int expected;
};

// The lengths lie around the 1024 bytes of a text that ICU gets to see. Beyond that the remaining
// bytes decide, and after them the length.
std::vector<LongCase> long_cases() {
    std::string base = repeated(2000, 'm');
    std::string later_a = base, later_b = base;
    // Position 1500 is past the first 1024 bytes, so both texts look equal to ICU and the
    // tie-break has to find 'a' against 'b'.
    later_a[1500] = 'a';
    later_b[1500] = 'b';
    return {
        {later_a, later_b, -1},                                  // differ beyond ICU's view
        {repeated(1024, 'm'), repeated(1025, 'm'), -1},          // the shorter first
        {base, base, 0},                                         // equal long texts
        {repeated(5000, 'q') + "a", repeated(5000, 'q') + "b", -1},
        {repeated(3000, 'q'), repeated(3000, 'q') + "a", -1},    // one ends first
        {"abc", "abd", -1},
        {repeated(1030, 'x'), "y", -1},                         // decided inside the prefix
    };
}

TEST_F(ICUCollationTest, LongTextsInMemoryAndThroughSmallStreams) {
    const char* charsets[] = {"UTF-8", "windows-1252"};
    for (const char* name : charsets) {
        auto c = make("UCA{Accent=Respect}", name);
        for (const LongCase& lc : long_cases()) {
            // The second round exchanges the texts and negates the expected sign; equal texts keep
            // 0.
            for (int swap = 0; swap < 2; ++swap) {
                const std::string& a = swap ? lc.b : lc.a;
                const std::string& b = swap ? lc.a : lc.b;
                int expected = swap ? -lc.expected : lc.expected;
                std::string what = std::string(name) + " " + std::to_string(a.size()) + "/" + std::to_string(b.size());
                EXPECT_EQ(sign(c->compare_len(a.data(), a.size(), b.data(), b.size())), expected) << what;
                // Two windows are smaller than the 1024-byte prefix, which must then be gathered
                // over several refills. The third holds exactly that much.
                const uint32_t windows[] = {7, 100, 1024};
                for (uint32_t window : windows) {
                    // A comparison reads its streams forward, so each call gets a new pair.
                    SmallWindowStream sa(a, window), sb(b, window);
                    EXPECT_EQ(sign(c->compare_streams_n(&sa.stream, a.size(), &sb.stream, b.size())), expected)
                        << what << " window " << window;
                    SmallWindowStream wa(a, window), wb(b, window);
                    EXPECT_EQ(sign(c->compare_streams(&wa.stream, &wb.stream)), expected)
                        << what << " whole, window " << window;
                }
            }
        }
    }
}

// A prefix is cut at 1024 bytes but never inside a character. The euro sign takes bytes 1023 to
// 1025, so a cut at 1024 would split it and the prefix ends at 1023.
TEST_F(ICUCollationTest, UsablePrefixStopsAtACharacterStart) {
    auto c = make("UCA");
    std::string text = repeated(1023, 'a') + "\xe2\x82\xac" + repeated(74, 'b');  // 1100 bytes
    ASSERT_EQ(text.size(), 1100u);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(icu_of(*c)->usable_prefix(bytes, text.size()), 1023u);
    std::string ascii_cut = repeated(1100, 'a');
    EXPECT_EQ(icu_of(*c)->usable_prefix(reinterpret_cast<const uint8_t*>(ascii_cut.data()), 1100), 1024u);
    // A text of exactly 1024 bytes is used whole, even though its last byte 0xE2 is the start of
    // an unfinished character. The step back applies to texts that are longer than the limit.
    EXPECT_EQ(icu_of(*c)->usable_prefix(bytes, 1024), 1024u);
    auto sjis = make("UCA", "Shift_JIS");
    std::string kanji = repeated(1023, 'a') + "\x93\xfa" + repeated(10, 'b');
    // The two-byte character starts at 1023, so byte 1024 is its second half. The start has to be
    // found by the rules of this character set and not by those of UTF-8.
    EXPECT_EQ(icu_of(*sjis)->usable_prefix(reinterpret_cast<const uint8_t*>(kanji.data()), kanji.size()), 1023u);
    // The cut character still counts through the tie-break, and a text
    // whose prefix ends inside a character compares without reading past it.
    std::string other = text;
    // Changes the last byte from 'b' to 'c', far behind the prefix, so that only the tie-break can
    // see the difference.
    other[1099] = 'c';
    EXPECT_LT(c->compare_len(text.data(), text.size(), other.data(), other.size()), 0);
}

// ---- keys ----

TEST_F(ICUCollationTest, KeysOfLongTextsCarryTheByteSafeCopy) {
    auto c = make("UCA");
    std::string text = repeated(1099, 'b') + "\xfe";
    // Twice the bound leaves room to spare. A cut key would lose its end, and the end is what this
    // test examines.
    std::vector<uint8_t> key(c->key_size_bound(text.size()) * 2);
    size_t length = c->sort_key(key.data(), key.size(), text.data(), text.size());
    ASSERT_GT(length, 1103u);
    // The tail is 1 separator, 1099 bytes for the letters, 2 bytes for 0xFE and 1 terminator, 1103
    // in all. What stands before it is the collator's own key for the prefix.
    const uint8_t* tail = key.data() + length - 1103;
    EXPECT_EQ(tail[0], 1);
    // Each 'b' (0x62) is stored as 0x64. 0xFE cannot be moved up by 2 within a byte, so it becomes
    // the pair FF FE checked below.
    for (size_t i = 1; i <= 1099; ++i) ASSERT_EQ(tail[i], 'b' + 2) << i;
    EXPECT_EQ(tail[1100], 0xFF);
    EXPECT_EQ(tail[1101], 0xFE);
    EXPECT_EQ(tail[1102], 0);
    // The stream forms give the same key.
    std::vector<uint8_t> streamed(key.size());
    // One window is far smaller than the 1100-byte text and the other holds it whole. The key must
    // not depend on how the bytes arrive.
    for (uint32_t window : {5u, 2000u}) {
        SmallWindowStream s(text, window);
        ASSERT_EQ(c->sort_key_stream(streamed.data(), streamed.size(), &s.stream), length) << window;
        EXPECT_EQ(std::memcmp(streamed.data(), key.data(), length), 0) << window;
    }
    // The prefix form keys what the stream holds: a short window gives the
    // key of those bytes, a window past 1023 bytes the key of the text.
    SmallWindowStream short_window(text, 5);
    std::vector<uint8_t> five = key_of(*c, text.substr(0, 5));
    ASSERT_EQ(c->sort_key_prefix_stream(streamed.data(), streamed.size(), &short_window.stream, -1),
              five.size());
    EXPECT_EQ(std::memcmp(streamed.data(), five.data(), five.size()), 0);
    SmallWindowStream wide_window(text, 1024);
    ASSERT_EQ(c->sort_key_prefix_stream(streamed.data(), streamed.size(), &wide_window.stream, -1), length);
    EXPECT_EQ(std::memcmp(streamed.data(), key.data(), length), 0);
    UTBufIStream whole(text.data(), static_cast<uint32_t>(text.size()));
    ASSERT_EQ(c->sort_key_prefix_stream(streamed.data(), streamed.size(), &whole, text.size()), length);
    EXPECT_EQ(std::memcmp(streamed.data(), key.data(), length), 0);
    // A stream read through several 1025-byte chunks.
    std::string longer = repeated(3000, 'b');
    // Must hold the whole key: a cut one would be shorter than the key from key_of, which has 4 *
    // 3000 + 64 = 12064 bytes of room.
    std::vector<uint8_t> big(8000);
    SmallWindowStream s(longer, 64);
    size_t n = c->sort_key_stream(big.data(), big.size(), &s.stream);
    EXPECT_EQ(n, key_of(*c, longer).size());
}

TEST_F(ICUCollationTest, EmptyTextHasTheEmptyTextsKey) {
    for (const char* charset_name : {"UTF-8", "ISO-8859-1"}) {
        auto c = make("UCA", charset_name);
        uint8_t expected[64];
        UTBufIStream empty_in(nullptr, 0);
        // The key of the complete stream is the reference. The prefix forms must give the same
        // bytes whatever limit they are called with, be it negative, zero or larger than the text.
        size_t length = c->sort_key_stream(expected, sizeof expected, &empty_in);
        for (int64_t limit : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{8}, int64_t{2000}}) {
            for (bool compat : {false, true}) {
                // A new stream for each call, so that no state left by an earlier read can affect
                // the result.
                UTBufIStream in(nullptr, 0);
                uint8_t key[64];
                size_t n = compat ? c->sort_key_prefix_stream_compat(key, sizeof key, &in, limit)
                                  : c->sort_key_prefix_stream(key, sizeof key, &in, limit);
                ASSERT_EQ(n, length) << charset_name << " limit " << limit << " compat " << compat;
                EXPECT_EQ(std::memcmp(key, expected, n), 0) << charset_name << " limit " << limit;
            }
        }
    }
}

TEST_F(ICUCollationTest, KeysCutToSmallBuffersWithoutAbort) {
    auto c = make("UCA{Case=Respect;Accent=Respect}");
    std::vector<uint8_t> full = key_of(*c, "abcdef");
    // Makes sure that the four-byte buffer below really cuts the key.
    ASSERT_GT(full.size(), 6u);
    uint8_t small[4];
    EXPECT_EQ(c->sort_key(small, sizeof small, "abcdef", 6), sizeof small);
    // The cut key is the beginning of the full one, so it still orders correctly as far as it
    // goes.
    EXPECT_EQ(std::memcmp(small, full.data(), sizeof small), 0);
    // key_size_bound is too small for a single letter at tertiary strength.
    std::vector<uint8_t> bounded(c->key_size_bound(1));
    EXPECT_EQ(c->sort_key(bounded.data(), bounded.size(), "a", 1), bounded.size());
    UTBufIStream in("abcdef", 6);
    EXPECT_EQ(c->sort_key_stream(small, sizeof small, &in), sizeof small);
    UTBufIStream prefix_in("abcdef", 6);
    EXPECT_EQ(c->sort_key_prefix_stream(small, sizeof small, &prefix_in, 6), sizeof small);
    std::string huge = repeated(5000, 'z');
    EXPECT_EQ(c->sort_key(small, sizeof small, huge.data(), huge.size()), sizeof small);
    // Passes a 5000-byte text through the value and the hash, neither of which gets a buffer from
    // the caller.
    EXPECT_GT(c->sort_value(huge.data(), huge.size(), 0, 8), 0);
    EXPECT_EQ(c->hash(huge.data(), huge.size()), c->hash(huge.data(), huge.size()));
}

// Mode 1 keeps the key up to the first separator after the leading byte and replaces the rest with
// FF FF 00. Here 01 07 08 09 0A are kept and 3 bytes are added, which gives 8. The 1 at the very
// start does not count as the separator.
TEST_F(ICUCollationTest, CopyKeyInModeOne) {
    auto c = make("UCA");
    const uint8_t key[] = {1, 7, 8, 9, 10, 1, 3, 1, 4, 0};
    uint8_t out[16];
    // The fill pattern shows that a call with size 0 writes nothing.
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(c->copy_key(1, out, 0, key, sizeof key), 0u);
    EXPECT_EQ(out[0], 0xAA);
    // With room for one or two bytes there is no space for key bytes, so the output is just the FF
    // marks and has no terminator.
    EXPECT_EQ(c->copy_key(1, out, 1, key, sizeof key), 1u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(c->copy_key(1, out, 2, key, sizeof key), 2u);
    EXPECT_EQ(std::memcmp(out, "\xff\xff", 2), 0);
    ASSERT_EQ(c->copy_key(1, out, sizeof out, key, sizeof key), 8u);
    EXPECT_EQ(std::memcmp(out, "\x01\x07\x08\x09\x0a\xff\xff\x00", 8), 0);
    ASSERT_EQ(c->copy_key(0, out, sizeof out, key, sizeof key), 10u);
    EXPECT_EQ(std::memcmp(out, key, 10), 0);
    // A cut copy in mode 0 still ends in 0: two bytes of the key and the terminator fill the three
    // bytes.
    EXPECT_EQ(c->copy_key(0, out, 3, key, sizeof key), 3u);
    EXPECT_EQ(std::memcmp(out, "\x01\x07\x00", 3), 0);
}

// Texts that compare equal must have equal hashes, or a hash lookup would miss them. The hash is
// therefore taken from the sort key, and here the key ignores case and accents although the texts
// differ in bytes and length.
TEST_F(ICUCollationTest, HashFollowsEquality) {
    auto c = make("UCA");
    EXPECT_EQ(c->hash("ABC", 3), c->hash("abc", 3));
    EXPECT_EQ(c->hash("r\xc3\xa9sum\xc3\xa9", 8), c->hash("resume", 6));
    EXPECT_NE(c->hash("abc", 3), c->hash("abd", 3));
    // One-byte texts: the hash reads no byte beyond the key.
    uint8_t key[UT_ICU_HASH_KEY] = {};
    uint32_t length = static_cast<uint32_t>(c->sort_key(key, sizeof key, "a", 1));
    // k is half the key length rounded up, at most 8. A key of 5 bytes gives k = 3, and the loop
    // reads key[0] to key[2] going up and key[3] to key[1] going down. The highest index read is
    // k, which stays inside a key of two or more bytes.
    uint32_t k = (length + 1) / 2 < 8 ? (length + 1) / 2 : 8;
    uint32_t h = length;
    // Repeats the hash step by step, starting from the length. Multiplication binds tighter than
    // ^, so the last key byte is mixed in after the second multiplication by 31.
    for (uint32_t t = 0; t < k; ++t) h = ((h * 31u) ^ key[t]) * 31u ^ key[k - t];
    EXPECT_EQ(c->hash("a", 1), h);
    EXPECT_EQ(c->hash("a", 1), c->hash("A", 1));
}

TEST_F(ICUCollationTest, SortValueFollowsTheOrderOfShortTexts) {
    auto c = make("UCA{Case=Respect;Accent=Respect}");
    std::vector<std::string> words = {"", "a", "A", "ab", "abc", "b", "ba", "c\xc3\xa9", "d", "zz"};
    for (size_t i = 0; i < words.size(); ++i) {
        for (size_t j = 0; j < words.size(); ++j) {
            if (c->compare(words[i].c_str(), words[j].c_str()) >= 0) continue;
            // Less-or-equal is the whole promise: different texts may share a value, but a smaller
            // text may never have the larger one. Equal values therefore need a full comparison.
            EXPECT_LE(c->sort_value(words[i].data(), words[i].size(), 0, 8),
                      c->sort_value(words[j].data(), words[j].size(), 0, 8))
                << words[i] << " " << words[j];
        }
    }
    EXPECT_EQ(c->sort_value("", 0, 0, 8), 0);
    EXPECT_EQ(c->weights_ignore_case(), 0);
}

// ---- case conversion and classification ----

std::string upper(const UTCollation& c, const std::string& text, size_t size = 0) {
    // Three bytes for each input byte plus 8 leave room for conversions that make the text longer.
    // A size passed in replaces this, and the returned length sets what is kept, so no terminator
    // is needed.
    std::vector<char> out(size != 0 ? size : 3 * text.size() + 8);
    size_t n = c.to_upper(out.data(), out.size(), text.data(), text.size());
    return std::string(out.data(), n);
}

TEST_F(ICUCollationTest, CaseConversion) {
    auto utf8 = make("UCA");
    auto sbcs = make("UCA", "windows-1252");
    // The literal is split because e is a hex digit and would otherwise become part of the escape.
    EXPECT_EQ(upper(*utf8, "stra\xc3\x9f" "e"), "STRASSE");
    // One byte for ß becomes two letters, so six bytes of input give seven of output.
    EXPECT_EQ(upper(*sbcs, "stra\xdf" "e"), "STRASSE");
    std::string many, expected;
    for (int i = 0; i < 700; ++i) {
        many += "a\xc3\xa9 ";
        expected += "A\xc3\x89 ";
    }
    EXPECT_EQ(upper(*utf8, many), expected);
    char out[8];
    // Returns 5, the length without the terminator. The eight-byte buffer has room for one, and
    // the string check below relies on it.
    ASSERT_EQ(utf8->to_lower(out, sizeof out, "\xc3\x89T\xc3\x89", 5), 5u);
    EXPECT_STREQ(out, "\xc3\xa9t\xc3\xa9");
    // Cut output; a terminator only when room is left.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(utf8->to_upper(out, 4, "abcdef", 6), 4u);
    EXPECT_EQ(std::string(out, 4), "ABCD");
    // First characters.
    EXPECT_EQ(utf8->to_upper_char(out, sizeof out, "\xc3\xa9t\xc3\xa9", 5), 2u);
    EXPECT_EQ(std::string(out, 2), "\xc3\x89");
    EXPECT_EQ(utf8->to_lower_char(out, sizeof out, "Ab", 2), 1u);
    EXPECT_EQ(out[0], 'a');
    // A lone lead byte is not a complete character, so nothing is written.
    EXPECT_EQ(utf8->to_upper_char(out, sizeof out, "\xc3", 1), 0u);
    EXPECT_EQ(sbcs->to_upper_char(out, sizeof out, "\xe9", 1), 1u);
    EXPECT_EQ(static_cast<uint8_t>(out[0]), 0xC9);
    // Through streams.
    UTBufIStream in("abc", 3);
    uint8_t room[16];
    UTBufOStream sink(room, sizeof room);
    EXPECT_EQ(utf8->to_upper_stream(&sink, &in), 3u);
    EXPECT_EQ(std::memcmp(room, "ABC", 3), 0);
}

TEST_F(ICUCollationTest, Classification) {
    auto utf8 = make("UCA");
    auto sbcs = make("UCA", "windows-1252");
    struct Case {
        const UTCollation* c;
        const char* text;
        int alpha, digit, space;
    } cases[] = {
        {utf8.get(), "a", 1, 0, 0},
        {utf8.get(), "\xc3\xa9", 1, 0, 0},
        {utf8.get(), "7", 0, 1, 0},
        {utf8.get(), "\xd9\xa3", 0, 1, 0},        // ARABIC-INDIC DIGIT THREE
        {utf8.get(), "\xc2\xbd", 0, 0, 0},        // one half: numeric, not decimal
        {utf8.get(), "\xe2\x80\x83", 0, 0, 1},    // EM SPACE
        {utf8.get(), " ", 0, 0, 1},
        {utf8.get(), "\xff", 0, 0, 0},            // undecodable lead byte
        {utf8.get(), "\xe2\x80", 0, 0, 0},        // cut character
        {sbcs.get(), "\xe9", 1, 0, 0},
        {sbcs.get(), "\xa0", 0, 0, 1},
        {sbcs.get(), "5", 0, 1, 0},
        {sbcs.get(), "\x80", 0, 0, 0},            // EURO SIGN
    };
    // The same four questions go to both character sets. In windows-1252 a byte is first mapped to
    // its character, so 0xA0 counts as a no-break space and 0xE9 as a letter, while in UTF-8 those
    // bytes alone would be no character.
    for (const Case& c : cases) {
        size_t n = std::strlen(c.text);
        EXPECT_EQ(c.c->is_alpha(c.text, n), c.alpha) << c.text;
        EXPECT_EQ(c.c->is_digit(c.text, n), c.digit) << c.text;
        EXPECT_EQ(c.c->is_space(c.text, n), c.space) << c.text;
        EXPECT_EQ(c.c->is_alnum(c.text, n), c.alpha | c.digit) << c.text;
    }
    // The length decides and not the pointer: with length 0 the 'a' is not looked at.
    EXPECT_EQ(utf8->is_alpha("a", 0), 0);
}

TEST_F(ICUCollationTest, CharacterSteps) {
    auto c = make("UCA");
    const char a[] = "r\xc3\xa9sum\xc3\xa9s";
    const char b[] = "RESUMES";
    const char* next_a;
    const char* next_b;
    // é takes two bytes and E one, so the two sides move on by different amounts. The end pointers
    // a + 9 and b + 7 are the text lengths without the terminator.
    EXPECT_EQ(c->compare_char(a + 1, a + 9, &next_a, b + 1, b + 7, &next_b), 0);
    EXPECT_EQ(next_a, a + 3);
    EXPECT_EQ(next_b, b + 2);
    const char* position;
    EXPECT_EQ(c->match_prefix("r\xc3\xa9sum", "r\xc3\xa9sum" + 6, b, b + 7, &position), 1);
    // Six bytes of the prefix match five bytes of b. The position reported is in the searched text
    // and cannot be worked out from the length of the prefix.
    EXPECT_EQ(position, b + 5);
    EXPECT_EQ(c->match_prefix("rx", "rx" + 2, b, b + 7, &position), 0);
}

TEST_F(ICUCollationTest, SharedByThreads) {
    auto c = make("UCA{Case=Respect;Accent=Respect}");
    std::string long_a = repeated(1500, 'k') + "a", long_b = repeated(1500, 'k') + "b";
    std::vector<std::thread> threads;
    // One counter for each thread, so no lock is needed. The vector has its final size before the
    // first thread starts and is not moved while they write to it.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. The
        // collation and the long texts are shared by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (c->compare("resume", "r\xc3\xa9sum\xc3\xa9") >= 0) ++failures[t];
                // These texts differ at byte 1500, so the tie-break behind the ICU prefix also
                // runs in parallel.
                if (c->compare_len(long_a.data(), long_a.size(), long_b.data(), long_b.size()) >= 0) ++failures[t];
                if (key_order(key_of(*c, "a"), key_of(*c, "B")) >= 0) ++failures[t];
                if (c->hash("x", 1) != c->hash("x", 1)) ++failures[t];
            }
        });
    }
    // The joins come before the counters are read, and before the collation that the threads use
    // is destroyed.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << t;
}

// ---- without the ICU library ----

TEST(ICUCollationWithoutLibrary, RawByteOrderAndKeys) {
    // The results come back as one string and are checked outside the lambda. A failed build
    // returns the word "build", which then appears in the failure message.
    std::string report = run_in_env({{"PATH", "/usr/bin:/bin"}}, [] {
        UTLocale locale;
        UTCollation c(nullptr);
        if (build(&c, &locale, "UCA{Case=Respect;Accent=Respect}", "UTF-8") != 1) return std::string("build");
        std::string out;
        out += std::to_string(sign(c.compare("b", "a"))) + std::to_string(sign(c.compare("B", "a")));
        std::string long_a = repeated(2000, 'k') + "a", long_b = repeated(2000, 'k') + "b";
        out += std::to_string(sign(c.compare_len(long_a.data(), long_a.size(), long_b.data(), long_b.size())));
        out += std::to_string(key_order(key_of(c, "B"), key_of(c, "a")));
        out += std::to_string(key_order(key_of(c, "ab"), key_of(c, "a")));
        out += " " + std::to_string(c.is_alpha("a", 1)) + std::to_string(c.used_fallback());
        return out;
    });
    // Read as 1, -1, -1, -1, 1, then 0 and 0. b follows a, B precedes a by byte value, and the
    // long texts differ at their last byte. The key of B precedes that of a, and the key of ab
    // follows that of a. Without the library 'a' is not reported as a letter, and no fallback is
    // flagged.
    EXPECT_EQ(report, "1-1-1-11 00");
}

}  // namespace
