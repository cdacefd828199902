// Converters and maps through ICU, with the stand-in library found under
// the build tree.
#include "utils/locale/ut_icu_converters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "utils/locale/ut_unicode_converters.h"

namespace {

// Runs the ICU converters and map builders against two shared locales, one that finds the ICU
// library through ZQDIR and one built with that variable cleared. The convert helper drives a
// converter piece by piece through a small output window, and the tests compare the collected
// bytes, the last answer and the status bits. Converters keep state between calls, so a test that
// starts a new text on the same object calls reset() first. Character sets are looked up here by
// any kind of name.
const UTCharsetInfo* row(const char* name) { return UTLocale::find_charset(name, 0xFFFFFFFFu); }

// Builds a locale while only the given variables of the search are set.
std::unique_ptr<UTLocale> locale_with_root(const char* root) {
    // These are saved and cleared before the locale is built and put back afterwards, so the tests
    // leave the environment as they found it.
    const char* names[] = {"ZQDIR", "VELTRIX12", "LD_LIBRARY_PATH", "PATH"};
    std::vector<std::string> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        // The leading "=" tells a variable set to nothing (saved as "=") from an unset one (saved
        // as ""); the restoring loop skips it with c_str() + 1.
        saved.push_back(value != nullptr ? std::string("=") + value : "");
        unsetenv(name);
    }
    setenv("PATH", "/usr/bin:/bin", 1);
    if (root != nullptr) setenv("ZQDIR", root, 1);
    // Built before the variables are restored, so the constructor sees the narrowed environment.
    auto locale = std::make_unique<UTLocale>();
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i].empty())
            unsetenv(names[i]);
        else
            setenv(names[i], saved[i].c_str() + 1, 1);
    }
    return locale;
}

// Both locales live for the whole suite and are shared by the tests, while each test makes its own
// converters and so starts without leftover state.
class ICUConvertersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // release() hands ownership to the static pointer; TearDownTestSuite deletes it.
        with_icu = locale_with_root(VX_BUILD_DIR).release();
        without_icu = locale_with_root(nullptr).release();
    }
    static void TearDownTestSuite() {
        delete with_icu;
        delete without_icu;
    }
    // A fatal failure in SetUp keeps the test body from running, so a missing library shows up
    // here and not as a series of conversion failures.
    void SetUp() override { ASSERT_TRUE(with_icu->icu_available()); }

    static UTLocale* with_icu;
    static UTLocale* without_icu;
};
UTLocale* ICUConvertersTest::with_icu = nullptr;
UTLocale* ICUConvertersTest::without_icu = nullptr;

// The explicit byte count keeps zero bytes, which the high half of every ASCII unit has. The units
// are copied in host order, so the result is UTF-16LE on a little-endian host.
std::string utf16(std::u16string units) {
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

struct Result {
    std::string output;
    int answer;
};

// Converts the pieces in turn (end of input with the last) through an
// output window of `room` bytes.
Result convert(CharsetConverterBase& converter, const std::vector<std::string>& pieces,
               size_t room = 256) {
    Result result{"", UT_CONV_OK};
    std::vector<char> window(room);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const char* src = pieces[i].data();
        const char* end = src + pieces[i].size();
        // The cap ends the loop if a converter neither consumes input nor reports an error. An
        // empty piece still gets one call, which lets a test end the input separately.
        for (int round = 0; round < 100000; ++round) {
            char* dst = window.data();
            result.answer = converter.convert(nullptr, &dst, window.data() + room, &src, end,
                                              i + 1 == pieces.size());
            // Output is collected before the answer is examined, so the text converted ahead of a
            // stop is kept.
            result.output.append(window.data(), size_t(dst - window.data()));
            // Error answers end the whole run. A full window leads to another round, which starts
            // again at the beginning of the window with src where the converter left it.
            if (result.answer >= UT_CONV_INVALID) return result;
            if (result.answer == UT_CONV_OK && src == end) break;
        }
    }
    return result;
}

// "日本語のテキスト" in Shift_JIS and UTF-16LE.
const std::string sjis_text = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67";
// Each of the eight characters takes two bytes in both encodings, so both strings are 16 bytes
// long and every odd offset falls inside a character.
const std::string utf16_text = utf16(u"日本語のテキスト");

TEST_F(ICUConvertersTest, UnassignedCharacterStopsOrIsSubstituted) {
    FromUTF16ICUCharsetConverter latin1(with_icu, row("ISO-8859-1"), with_icu->utf16le);
    ASSERT_TRUE(latin1.valid);
    // A status bit set in stop_on turns that event from a substitution into a stop.
    latin1.stop_on = UT_CONV_STATUS_SUBSTITUTED;
    Result stopped = convert(latin1, {utf16(u"A\u0100B")});
    EXPECT_EQ(stopped.answer, UT_CONV_UNMAPPABLE);
    EXPECT_EQ(stopped.output, "A");
    // A stop records just the substitution bit, whereas the run below, which carries on, also
    // records the invalid bit.
    EXPECT_EQ(latin1.status, UT_CONV_STATUS_SUBSTITUTED);

    latin1.reset();
    latin1.stop_on = 0;
    Result substituted = convert(latin1, {utf16(u"A\u0100B")});
    EXPECT_EQ(substituted.answer, UT_CONV_OK);
    // The literal is split because "\x1AB" would be read as one hex escape.
    EXPECT_EQ(substituted.output, "A\x1A" "B");
    EXPECT_EQ(latin1.status, UT_CONV_STATUS_INVALID | UT_CONV_STATUS_SUBSTITUTED);
}

// GB2312 substitutes U+00BD by its one-byte substitute and a lone surrogate
// by A1A1: a stop at U+00BD leaves the next text ICU's choice of neither.
TEST_F(ICUConvertersTest, ResetAfterAStopStartsTheNextTextAfresh) {
    const std::string half = utf16(u"\u00bd");
    const std::string lone_low = utf16(u"\xdf7d");
    FromUTF16ICUCharsetConverter gb(with_icu, row("GB2312"), with_icu->utf16le);
    ASSERT_TRUE(gb.valid);
    // Without a stop the character yields the one-byte substitute, the baseline for the rounds
    // below.
    EXPECT_EQ(convert(gb, {half}).output, "\x1a");
    gb.reset();
    gb.stop_on = UT_CONV_STATUS_SUBSTITUTED;
    EXPECT_EQ(convert(gb, {half}).answer, UT_CONV_UNMAPPABLE);
    // Each round begins after a stop, the second one after a stop in this same text, and both must
    // give the same result.
    for (int round = 0; round < 2; ++round) {
        gb.reset();
        // The lone surrogate is substituted without stopping and accounts for the invalid bit; the
        // stop then comes at U+00BD, which adds the substitution bit.
        Result after = convert(gb, {lone_low, half});
        EXPECT_EQ(after.output, "\xa1\xa1") << round;
        EXPECT_EQ(after.answer, UT_CONV_UNMAPPABLE) << round;
        EXPECT_EQ(gb.status, UT_CONV_STATUS_INVALID | UT_CONV_STATUS_SUBSTITUTED) << round;
    }
    gb.reset();
    gb.stop_on = 0;
    EXPECT_EQ(convert(gb, {lone_low + half}).output, "\xa1\xa1\x1a");
}

// What ICU keeps when the caller's buffer ran full (the second byte of a
// GBK character, the low surrogate of U+1F600) comes out of a call without
// input, as the converters' own pending output does.
TEST_F(ICUConvertersTest, OutputHeldInsideICUComesOutOfACallWithoutInput) {
    FromUTF16ICUCharsetConverter gbk(with_icu, row("GBK"), with_icu->utf16le);
    ToUTF16ICUCharsetConverter gb18030(with_icu, with_icu->utf16le, row("GB18030"));
    // In the first case eight letters leave one of nine bytes for D6 D0, so D0 is held back. In
    // the second, three letters use six of eight bytes, which leaves room for D83D but not for
    // DE00.
    struct Case {
        CharsetConverterBase* converter;
        std::string text;
        size_t room;
        std::string first;
        std::string rest;
    } cases[] = {
        {&gbk, utf16(u"ABCDEFGH\u4e2d"), 9, "ABCDEFGH\xd6", "\xd0"},
        {&gb18030, "ABC\x94\x39\xfc\x36", 8, utf16(u"ABC\xd83d"), utf16(u"\xde00")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.converter->valid);
        const char* src = c.text.data();
        const char* const end = src + c.text.size();
        std::vector<char> out(c.room);
        char* dst = out.data();
        EXPECT_EQ(c.converter->convert(nullptr, &dst, out.data() + c.room, &src, end, 0),
                  UT_CONV_OUTPUT_FULL);
        EXPECT_EQ(std::string(out.data(), dst), c.first);
        // The source is used up although output is pending, so only the answer tells the caller to
        // call again.
        EXPECT_EQ(src, end);
        dst = out.data();
        EXPECT_EQ(c.converter->convert(nullptr, &dst, out.data() + c.room, &src, end, 0),
                  UT_CONV_OK);
        EXPECT_EQ(std::string(out.data(), dst), c.rest);
    }
}

TEST_F(ICUConvertersTest, InputCutInsideACharacter) {
    ToUTF16ICUCharsetConverter sjis(with_icu, with_icu->utf16le, row("Shift_JIS"));
    ASSERT_TRUE(sjis.valid);
    Result substituted = convert(sjis, {"A\x93"});
    EXPECT_EQ(substituted.answer, UT_CONV_OK);
    EXPECT_EQ(substituted.output.substr(0, 2), utf16(u"A"));
    // Two bytes for the letter and two for a single substitute unit; its value is left open.
    EXPECT_EQ(substituted.output.size(), 4u);
    EXPECT_EQ(sjis.status, UT_CONV_STATUS_INVALID);

    sjis.reset();
    sjis.stop_on = UT_CONV_STATUS_INVALID;
    Result stopped = convert(sjis, {"A", "\x93"});
    // A lead byte with nothing after it at the end of input is reported as truncated, not as
    // invalid, though the status bit is the same.
    EXPECT_EQ(stopped.answer, UT_CONV_TRUNCATED);
    EXPECT_EQ(stopped.output, utf16(u"A"));
    EXPECT_EQ(sjis.status, UT_CONV_STATUS_INVALID);
}

TEST_F(ICUConvertersTest, ShiftJISRoundTripThroughUTF16) {
    ToUTF16ICUCharsetConverter in(with_icu, with_icu->utf16le, row("Shift_JIS"));
    FromUTF16ICUCharsetConverter out(with_icu, row("Shift_JIS"), with_icu->utf16le);
    Result units = convert(in, {sjis_text});
    EXPECT_EQ(units.output, utf16_text);
    EXPECT_EQ(convert(out, {units.output}).output, sjis_text);
    EXPECT_EQ(in.status | out.status, 0);
}

TEST_F(ICUConvertersTest, SplitAnywhereAndSmallWindowsEqualOneCall) {
    ToUTF16ICUCharsetConverter in(with_icu, with_icu->utf16le, row("Shift_JIS"));
    FromUTF16ICUCharsetConverter out(with_icu, row("Shift_JIS"), with_icu->utf16le);
    // The bounds include 0 and the full length, so one piece is empty at either end. A room of 1
    // even splits a UTF-16 unit, which the converter must then carry over to the next call.
    for (size_t cut = 0; cut <= sjis_text.size(); ++cut) {
        for (size_t room : {size_t(1), size_t(3), size_t(256)}) {
            in.reset();
            EXPECT_EQ(convert(in, {sjis_text.substr(0, cut), sjis_text.substr(cut)}, room).output,
                      utf16_text)
                << cut << " room " << room;
        }
    }
    // Odd cuts split a UTF-16 unit, and a window of 3 bytes splits every second two-byte
    // character.
    for (size_t cut = 0; cut <= utf16_text.size(); ++cut) {
        out.reset();
        EXPECT_EQ(convert(out, {utf16_text.substr(0, cut), utf16_text.substr(cut)}, 3).output,
                  sjis_text)
            << cut;
        EXPECT_EQ(out.status, 0) << cut;
    }
}

TEST_F(ICUConvertersTest, ResetForgetsAHeldLeadByte) {
    ToUTF16ICUCharsetConverter sjis(with_icu, with_icu->utf16le, row("Shift_JIS"));
    EXPECT_EQ(convert(sjis, {"A\x93", ""}).output.substr(0, 2), utf16(u"A"));
    sjis.reset();
    const char* src = "A\x93";
    char buffer[16];
    char* dst = buffer;
    // End of input is not signalled, so the lead byte is held and the call answers OK.
    EXPECT_EQ(sjis.convert(nullptr, &dst, buffer + sizeof buffer, &src, src + 2, 0), UT_CONV_OK);
    sjis.reset();
    // 0x42 is a valid second byte in Shift_JIS, so a lead byte left over from before would swallow
    // the letter into one character.
    EXPECT_EQ(convert(sjis, {"B"}).output, utf16(u"B"));
    EXPECT_EQ(sjis.status, 0);
}

TEST_F(ICUConvertersTest, CloseKeepsStatusAndInvalidates) {
    FromUTF16ICUCharsetConverter latin1(with_icu, row("ISO-8859-1"), with_icu->utf16le);
    convert(latin1, {utf16(u"\u0100")});
    uint8_t status = latin1.status;
    latin1.close();
    EXPECT_EQ(latin1.status, status);
    EXPECT_EQ(latin1.valid, 0);
    EXPECT_EQ(latin1.converter, nullptr);
}

TEST_F(ICUConvertersTest, InvalidConvertersConsumeNothing) {
    const UTCharsetName ambiguous_names[] = {{"Shift_JIS", UT_CHARSET_ICU}, {nullptr, 0}};
    const UTCharsetName unknown_names[] = {{"no-such-table", UT_CHARSET_ICU}, {nullptr, 0}};
    // A copy of the table row, so that its ICU name can be redirected without touching the shared
    // table.
    UTCharsetInfo ambiguous = *row("Shift_JIS");
    ambiguous.icu_name = &ambiguous_names[0];
    UTCharsetInfo unknown = ambiguous;
    unknown.icu_name = &unknown_names[0];
    struct Case {
        const char* what;
        UTLocale* locale;
        const UTCharsetInfo* charset;
    } cases[] = {
        {"opens with a warning", with_icu, &ambiguous},
        {"does not open", with_icu, &unknown},
        {"no ICU library", without_icu, row("Shift_JIS")},
    };
    for (const Case& c : cases) {
        ToUTF16ICUCharsetConverter in(c.locale, c.locale->utf16le, c.charset);
        FromUTF16ICUCharsetConverter out(c.locale, c.charset, c.locale->utf16le);
        EXPECT_EQ(in.valid, 0) << c.what;
        EXPECT_EQ(out.valid, 0) << c.what;
        char buffer[8];
        const char* src = "ab";
        char* dst = buffer;
        EXPECT_EQ(in.convert(nullptr, &dst, buffer + sizeof buffer, &src, src + 2, 1),
                  UT_CONV_ICU_FAILURE);
        EXPECT_EQ(out.convert(nullptr, &dst, buffer + sizeof buffer, &src, src + 2, 1),
                  UT_CONV_ICU_FAILURE);
        // Both calls share dst and src, so an advance by either converter would show here.
        EXPECT_EQ(dst, buffer) << c.what;
        EXPECT_STREQ(src, "ab") << c.what;
    }
}

TEST_F(ICUConvertersTest, HighMapsAgreeWithTheStoredMaps) {
    int rows = 0;
    for (const UTCharsetInfo& charset : UTLocale::_charset_info) {
        if (charset.high_map == nullptr) continue;
        ++rows;
        uint16_t built[128];
        ASSERT_EQ(ut_icu_high_map(with_icu, built, &charset), 1) << charset.canonical->name;
        for (int i = 0; i < 128; ++i) {
            uint16_t stored = charset.high_map[i];
            // Bytes without a real character are passed over: those stored as U+FFFD, and those
            // stored as their own value where ICU differs, such as byte 0x81 stored as 0x0081.
            bool undefined = stored == 0xFFFD || (stored == 0x80 + i && built[i] != stored);
            if (!undefined) {
                EXPECT_EQ(built[i], stored) << charset.canonical->name << " byte " << 0x80 + i;
            }
        }
    }
    // Guards against a loop that skips rows and passes without comparing them.
    EXPECT_EQ(rows, 41);
}

TEST_F(ICUConvertersTest, BytemapBetweenSingleByteSets) {
    uint8_t map[128];
    ASSERT_EQ(ut_icu_bytemap(with_icu, map, row("IBM850"), row("windows-1252")), 1);
    // The map is indexed by source byte less 0x80, so 0xE9 is looked up at 0x69.
    EXPECT_EQ(map[0xE9 - 0x80], 0x82);  // é
    EXPECT_EQ(map[0xC4 - 0x80], 0x8E);  // Ä
    EXPECT_EQ(ut_icu_bytemap(with_icu, map, row("IBM850"), nullptr), 0);
}

TEST_F(ICUConvertersTest, NothingIsBuiltWithoutICU) {
    uint16_t units[128];
    uint8_t bytes[128];
    EXPECT_EQ(ut_icu_high_map(without_icu, units, row("windows-1252")), 0);
    EXPECT_EQ(ut_icu_bytemap(without_icu, bytes, row("IBM850"), row("windows-1252")), 0);
    EXPECT_EQ(without_icu->icu_available(), 0);
    // A stored map needs no ICU.
    EXPECT_EQ(without_icu->copy_high_map(units, row("windows-1252")), 1);
    // Index 0 stands for byte 0x80, the euro sign in windows-1252.
    EXPECT_EQ(units[0x80 - 0x80], 0x20AC);
}

TEST_F(ICUConvertersTest, CopyHighMapRefusesWhatHasNone) {
    uint16_t units[128];
    EXPECT_EQ(with_icu->copy_high_map(units, nullptr), 0);
    // Multi-byte sets have no single-byte map to copy, so the call answers 0.
    EXPECT_EQ(with_icu->copy_high_map(units, row("Shift_JIS")), 0);
    EXPECT_EQ(with_icu->copy_high_map(units, row("UTF-8")), 0);
    EXPECT_EQ(with_icu->copy_high_map(units, row("KOI8-R")), 1);
    EXPECT_EQ(units[0xC1 - 0x80], 0x0430);
}

}  // namespace
