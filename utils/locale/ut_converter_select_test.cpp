// Converter selection, the pivot converter and the holder's whole-text
// conversions.
#include "utils/locale/ut_converter_select.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

#include "utils/locale/ut_conversion_test_env.h"

namespace {

const UTCharsetInfo* row(const char* name) { return UTLocale::find_charset(name, 0xFFFFFFFFu); }

// Dereferencing the pointer makes typeid report the dynamic class. The common ending is then cut
// off, so IdentityCharsetConverter becomes Identity.
std::string class_name(const CharsetConverterBase* converter) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*converter).name(), nullptr, nullptr, &status);
    std::string text = name != nullptr ? name : "?";
    // The demangler allocates its answer with malloc, so it is released with free; on failure it
    // is null, which free accepts.
    std::free(name);
    size_t suffix = text.rfind("CharsetConverter");
    return suffix != std::string::npos && suffix > 0 ? text.substr(0, suffix) : text;
}

// A pivot is written with both of its halves, so one string shows the whole chain that was
// selected.
std::string describe(const CharsetConverterBase* converter) {
    auto* pivot = dynamic_cast<const PivotCharsetConverter*>(converter);
    if (pivot == nullptr) return class_name(converter);
    return "Pivot(" + class_name(pivot->first()) + "," + class_name(pivot->second()) + ")";
}

std::string convert_all(CharsetConverter& converter, const std::string& input, int* answer) {
    // The extra 16 bytes leave some room even for an empty input.
    std::string out(input.size() * 4 + 16, '\0');
    size_t written = 0;
    *answer = converter.convert(&out[0], out.size(), &written, input.data(), input.size());
    out.resize(written);
    return out;
}

// The environment and the two locales are built once and shared by all tests of the suite, so a
// test that depends on cached maps has to clear them itself.
class SelectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The environment must come first: its constructor hides any conversion file and ICU
        // library of the machine, which the locale made without ICU relies on.
        env = new ConversionTestEnv;
        with_icu = env->locale_with_icu().release();
        without_icu = env->locale_without_icu().release();
    }
    static void TearDownTestSuite() {
        delete with_icu;
        delete without_icu;
        delete env;
    }
    // A fixture left behind would be found by the next test, so the file and ZQDIR go away after
    // each one.
    void TearDown() override { env->remove_fixture(); }

    static ConversionTestEnv* env;
    static UTLocale* with_icu;
    static UTLocale* without_icu;
};
ConversionTestEnv* SelectionTest::env = nullptr;
UTLocale* SelectionTest::with_icu = nullptr;
UTLocale* SelectionTest::without_icu = nullptr;

TEST_F(SelectionTest, OneRowPerRule) {
    CvfBuilder builder;
    std::string file = builder.build({"windows-1252", "ISO-8859-1"});
    // Entry (0, 1) is the direction from windows-1252 to ISO-8859-1; the opposite entry stays 0,
    // without a table.
    builder.add_table(file, 0, 1, 0x3F);
    // Each case names what is available, the pair, the converter expected and the answer of
    // select. The same pair appears with and without ICU or the fixture where that changes the
    // choice: Shift_JIS to UTF-16LE is ToUTF16ICU with it and ToUTF16LastResort without.
    struct Case {
        bool icu;
        bool fixture;
        const char* source;
        const char* target;
        const char* converter;
        int selected;
    } cases[] = {
        {false, false, "UTF-8", "UTF-8", "Identity", 1},
        {false, true, "windows-1252", "ISO-8859-1", "Bytemap", 1},
        {true, false, "windows-1252", "ISO-8859-1", "Bytemap", 1},
        {false, false, "windows-1252", "UTF-16LE", "SBCSToUTF16Map", 1},
        {false, false, "UTF-8", "UTF-16LE", "UTF8ToUTF16", 1},
        {false, false, "CESU-8", "UTF-16LE", "CESU8ToUTF16", 1},
        {false, false, "UTF-16BE", "UTF-16LE", "UTF16SwapEndian", 1},
        {true, false, "Shift_JIS", "UTF-16LE", "ToUTF16ICU", 1},
        {false, false, "Shift_JIS", "UTF-16LE", "ToUTF16LastResort", 0},
        {false, false, "UTF-16LE", "UTF-8", "UTF16ToUTF8", 1},
        {true, false, "UTF-16LE", "Shift_JIS", "FromUTF16ICU", 1},
        {false, false, "UTF-16LE", "Shift_JIS", "FromUTF16LastResort", 0},
        {true, false, "Shift_JIS", "UTF-8", "Pivot(ToUTF16ICU,UTF16ToUTF8)", 1},
        {false, false, "windows-1252", "UTF-16BE", "Pivot(SBCSToUTF16Map,UTF16SwapEndian)", 1},
        {true, false, "windows-1252", "KOI8-R", "Pivot(SBCSToUTF16Map,FromUTF16ICU)", 1},
        {false, false, "windows-1252", "KOI8-R", "Pivot(SBCSToUTF16Map,FromUTF16LastResort)", 0},
        {false, false, "Shift_JIS", "KOI8-R", "Pivot(ToUTF16LastResort,FromUTF16LastResort)", 0},
    };
    for (const Case& c : cases) {
        if (c.fixture)
            env->write_fixture(file);
        else
            env->remove_fixture();
        UTLocale* locale = c.icu ? with_icu : without_icu;
        // Both locales serve many cases, so a byte map remembered from an earlier one could hide
        // what this case has available.
        locale->clear_bytemap_cache();
        // Starting with both sides missing leaves an invalid converter in the holder, so the
        // select below cannot take the shortcut for an unchanged pair.
        CharsetConverter converter(locale, nullptr, nullptr);
        EXPECT_EQ(converter.select(row(c.target), row(c.source)), c.selected)
            << c.source << " -> " << c.target;
        EXPECT_EQ(describe(converter.held()), c.converter) << c.source << " -> " << c.target;
        // Validity is expected even where select answered 0, because a last-resort converter is
        // still usable.
        EXPECT_TRUE(converter.is_valid());
    }
}

// A missing source is tried through the constructor and a missing target through select; both end
// at the invalid identity, whose widths read as 1.
TEST_F(SelectionTest, MissingSideGivesAnInvalidIdentity) {
    CharsetConverter converter(without_icu, row("UTF-8"), nullptr);
    EXPECT_FALSE(converter.is_valid());
    EXPECT_EQ(converter.select(nullptr, row("UTF-8")), 0);
    EXPECT_FALSE(converter.is_valid());
    EXPECT_EQ(describe(converter.held()), "Identity");
    EXPECT_EQ(converter.source_width(), 1u);
    EXPECT_EQ(converter.target_max_bytes(), 1u);
}

TEST_F(SelectionTest, SamePairTwiceKeepsTheConverterAndItsState) {
    CharsetConverter converter(without_icu, without_icu->utf16le, row("UTF-8"));
    // The cast gives access to carry_count, which shows whether the state inside the converter
    // survived.
    auto* held = static_cast<UTF16HubConverterBase*>(converter.held());
    const char input[] = "\xe6\x97";  // first two bytes of a character
    const char* src = input;
    char out[8];
    char* dst = out;
    // The final 0 says that more text may follow, so the two bytes of the unfinished character are
    // carried over and not reported as an error.
    held->convert(nullptr, &dst, out + 8, &src, input + 2, 0);
    ASSERT_EQ(held->carry_count, 2u);
    EXPECT_EQ(converter.select(without_icu->utf16le, row("UTF-8")), 1);
    EXPECT_EQ(converter.held(), held);
    EXPECT_EQ(held->carry_count, 2u);
    // Swapping the sides makes a different pair, so this time the converter is replaced.
    EXPECT_EQ(converter.select(row("UTF-8"), without_icu->utf16le), 1);
    EXPECT_EQ(describe(converter.held()), "UTF16ToUTF8");
}

TEST_F(SelectionTest, LastResortPivotKeepsAsciiAndSubstitutes) {
    CharsetConverter converter(without_icu, row("KOI8-R"), row("windows-1252"));
    int answer = -1;
    // Without ICU or a file only ASCII gets through to KOI8-R: A stays, and E9 becomes the
    // substitute 1A.
    EXPECT_EQ(convert_all(converter, "A\xe9", &answer), "A\x1a");
    // A substitution is not an error as long as stop_on does not ask for a stop; it shows only in
    // the status.
    EXPECT_EQ(answer, UT_CONV_OK);
    EXPECT_EQ(converter.held()->status, UT_CONV_STATUS_SUBSTITUTED);
}

TEST_F(SelectionTest, Accessors) {
    CharsetConverter converter(with_icu, row("Shift_JIS"), without_icu->utf16le);
    // The source is UTF-16LE with two-byte units, while the 2 below is the longest Shift_JIS
    // character.
    EXPECT_EQ(converter.source_width(), 2u);
    EXPECT_EQ(converter.target_max_bytes(), 2u);
    EXPECT_FALSE(converter.is_identity());
    converter.select(row("UTF-8"), row("UTF-8"));
    EXPECT_TRUE(converter.is_identity());
    EXPECT_EQ(converter.target_max_bytes(), 4u);
}

TEST_F(SelectionTest, PivotOfMapAndICUSubstitutesNothingItself) {
    PivotCharsetConverter pivot(with_icu, row("Shift_JIS"), row("windows-1252"), 0);
    ASSERT_TRUE(pivot.valid);
    EXPECT_EQ(class_name(pivot.first()), "SBCSToUTF16Map");
    EXPECT_EQ(class_name(pivot.second()), "FromUTF16ICU");
    // The pivot's answer depends on its first half too: the same ICU second half gives 0 behind
    // the single-byte map and 1 behind UTF-8.
    EXPECT_EQ(pivot.may_substitute(), 0);
    PivotCharsetConverter both(with_icu, row("Shift_JIS"), row("UTF-8"), 0);
    EXPECT_EQ(both.may_substitute(), 1);
    // The pivot refuses UTF-16LE as its target and a missing source, even when last resorts are
    // allowed. With the final argument 0 it also refuses a half that only a last resort could
    // supply, as for KOI8-R without ICU.
    EXPECT_FALSE(PivotCharsetConverter(with_icu, with_icu->utf16le, row("UTF-8"), 1).valid);
    EXPECT_FALSE(PivotCharsetConverter(with_icu, row("UTF-8"), nullptr, 1).valid);
    EXPECT_FALSE(PivotCharsetConverter(without_icu, row("KOI8-R"), row("UTF-8"), 0).valid);
}

TEST_F(SelectionTest, PivotStopOnReachesBothHalvesAndStatusJoinsThem) {
    CharsetConverter converter(with_icu, row("ISO-8859-1"), row("UTF-8"));
    // F4 90 80 80 lies above U+10FFFF (invalid in the first half); U+0101
    // has no Latin-1 byte (unmappable in the second).
    const std::string text = "A\xf4\x90\x80\x80" "B\xc4\x81" "C";
    int answer = -1;
    // Each bad character gives one 1A: the four bytes of the first are replaced together, and so
    // are the two of U+0101.
    EXPECT_EQ(convert_all(converter, text, &answer), "A\x1a" "B\x1a" "C");
    EXPECT_EQ(answer, UT_CONV_OK);
    // The first half contributes the invalid bit and the second the substituted bit, and the pivot
    // reports both together.
    EXPECT_EQ(converter.held()->status, UT_CONV_STATUS_INVALID | UT_CONV_STATUS_SUBSTITUTED);

    // The setting outlasts the reset that convert makes before each text, so it can be set here
    // ahead of the call.
    converter.held()->stop_on = UT_CONV_STATUS_SUBSTITUTED;
    EXPECT_EQ(convert_all(converter, "AB\xc4\x81" "C", &answer), "AB");
    EXPECT_EQ(answer, UT_CONV_UNMAPPABLE);
    // A stop in the first half still delivers what came before it.
    converter.held()->stop_on = UT_CONV_STATUS_INVALID;
    // Now the text stops at F4, and only the A before it comes out; the later U+0101 is never
    // reached.
    EXPECT_EQ(convert_all(converter, text, &answer), "A");
    EXPECT_EQ(answer, UT_CONV_INVALID);
}

TEST_F(SelectionTest, PivotBufferCarriesDataAcrossCalls) {
    CharsetConverter converter(without_icu, row("UTF-8"), row("windows-1252"));
    CharsetConverterBase* held = converter.held();
    held->reset();
    // The same pivot buffer and source pointer serve all calls, because converted units that found
    // no room in the output wait there for the next one.
    PivotBuffer pivot;
    pivot.end = pivot.data;
    const std::string input = "A\xe9\x80z";
    const char* src = input.data();
    std::string out;
    // The seven output bytes come one at a time, so é and the euro sign are cut in the middle of
    // their UTF-8 sequences. The limit of 32 calls only keeps a converter that makes no progress
    // from looping forever.
    for (int calls = 0; calls < 32; ++calls) {
        char byte;
        char* dst = &byte;
        int answer = held->convert(&pivot, &dst, &byte + 1, &src, input.data() + input.size(), 1);
        out.append(&byte, static_cast<size_t>(dst - &byte));
        if (answer == UT_CONV_OK) break;
    }
    EXPECT_EQ(out, "A\xc3\xa9\xe2\x82\xac" "z");
}

// Half-width katakana U+FF6F has no windows-1250 byte, and the text ends
// inside a Shift_JIS character after it. Through one byte of output a call
// the first half meets the end of the text long before the second half
// reaches U+FF6F: the stop answered is still the one that comes first.
TEST_F(SelectionTest, PivotAnswersTheStopThatComesFirstInTheText) {
    CharsetConverter converter(with_icu, row("windows-1250"), row("Shift_JIS"));
    ASSERT_EQ(describe(converter.held()), "Pivot(ToUTF16ICU,FromUTF16ICU)");
    CharsetConverterBase* held = converter.held();
    held->reset();
    held->stop_on = UT_CONV_STATUS_INVALID;
    PivotBuffer pivot;
    pivot.end = pivot.data;
    // More text before U+FF6F than a one-byte call converts at once.
    const std::string before(24, 'A');
    // AF is the single byte of U+FF6F, and 83 begins a two-byte character that never gets its
    // second byte.
    const std::string input = before + "\xaf\x83";
    const char* src = input.data();
    std::string out;
    int answer = -1;
    // One byte of output a call; once stopped, calls without input deliver
    // what was converted before the stop.
    for (int calls = 0; calls < 64; ++calls) {
        char byte;
        char* dst = &byte;
        // This relies on the stopping answers being numbered from UT_CONV_INVALID upwards, with
        // the plain and output-full ones below.
        const bool stopped = answer >= UT_CONV_INVALID;
        // After a stop the end is set to src, so the call has no input and only drains what is
        // already converted.
        const char* end = stopped ? src : input.data() + input.size();
        int got = held->convert(&pivot, &dst, &byte + 1, &src, end, !stopped);
        // Only answers up to the first stop are kept; those of the draining calls would overwrite
        // it.
        if (!stopped) answer = got;
        out.append(&byte, static_cast<size_t>(dst - &byte));
        if (stopped && dst == &byte) break;
    }
    EXPECT_EQ(out, before);
    // The unmappable character wins although the first half met the cut-off one in an earlier
    // call.
    EXPECT_EQ(answer, UT_CONV_UNMAPPABLE);
}

TEST_F(SelectionTest, PivotEndsTheTextOnlyAfterTheFirstHalfDeliveredAll) {
    // 511 units fill the pivot buffer up to the high surrogate of U+1F600;
    // its low surrogate follows only in the next round.
    CharsetConverter converter(with_icu, row("UTF-8"), row("GB18030"));
    ASSERT_EQ(describe(converter.held()), "Pivot(ToUTF16ICU,UTF16ToUTF8)");
    // The four GB18030 bytes are U+1F600, which takes units 512 and 513. If the second half were
    // told at the first of these that the text had ended, it would see a lone surrogate.
    const std::string text = std::string(511, 'a') + "\x94\x39\xfc\x36" + "b";
    int answer = -1;
    EXPECT_EQ(convert_all(converter, text, &answer), std::string(511, 'a') + "\xf0\x9f\x98\x80" "b");
    EXPECT_EQ(answer, UT_CONV_OK);
    // A status of 0 shows that neither half of the surrogate pair was replaced along the way.
    EXPECT_EQ(converter.held()->status, 0);
}

TEST_F(SelectionTest, ConvertIntoTooSmallOutput) {
    CharsetConverter converter(without_icu, row("UTF-8"), row("windows-1252"));
    char out[3];
    size_t written = 99;
    // A takes one byte and the first é two, which fills the output; the second é is lost, and
    // written counts just the three bytes delivered.
    EXPECT_EQ(converter.convert(out, sizeof out, &written, "A\xe9\xe9", 3), UT_CONV_OUTPUT_FULL);
    EXPECT_EQ(std::string(out, written), "A\xc3\xa9");
}

TEST_F(SelectionTest, ConvertStringAlwaysLeavesRoomForTheTerminator) {
    char out[8];
    size_t written = 99;
    CharsetConverter to_utf16(without_icu, without_icu->utf16le, row("UTF-8"));
    std::memset(out, 'x', sizeof out);
    // One byte cannot hold a UTF-16 terminator, so the buffer is left alone and written is set to
    // 0.
    EXPECT_EQ(to_utf16.convert_string(out, 1, &written, "A", 1), UT_CONV_OUTPUT_FULL);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(written, 0u);
    // Six bytes are an exact fit: four for the two units and two for the terminator.
    EXPECT_EQ(to_utf16.convert_string(out, 6, &written, "AB", 2), UT_CONV_OK);
    EXPECT_EQ(std::string(out, 6), std::string("A\0B\0\0\0", 6));
    EXPECT_EQ(written, 4u);

    CharsetConverter to_bytes(with_icu, row("ISO-8859-1"), row("UTF-8"));
    std::memset(out, 'x', sizeof out);
    // With a single-byte target the terminator does fit into one byte, so it is written even
    // though no room is left for the A.
    EXPECT_EQ(to_bytes.convert_string(out, 1, &written, "A", 1), UT_CONV_OUTPUT_FULL);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], 'x');
    EXPECT_EQ(to_bytes.convert_cstring(out, sizeof out, &written, "\xc3\xa9t\xc3\xa9"), UT_CONV_OK);
    EXPECT_STREQ(out, "\xe9t\xe9");
    EXPECT_EQ(written, 3u);
}

TEST_F(SelectionTest, ConvertCStringOfUtf16EndsAtAZeroUnit) {
    CharsetConverter converter(without_icu, row("UTF-8"), without_icu->utf16le);
    // The units are E9, A, zero and B. A byte-wise search would already stop at the second byte,
    // and the B shows that nothing after the zero unit is read.
    const char text[] = "\xe9\x00" "A\x00\x00\x00" "B";
    char out[8];
    size_t written = 0;
    EXPECT_EQ(converter.convert_cstring(out, sizeof out, &written, text), UT_CONV_OK);
    EXPECT_STREQ(out, "\xc3\xa9" "A");
}

// Into UTF-16 only whole code units go before the terminator: an odd size
// leaves its last byte untouched and never half a unit.
TEST_F(SelectionTest, ConvertCStringIntoUtf16WritesWholeUnits) {
    const char utf8[] = "AB";
    const char utf16le[] = "A\0B\0\0";
    // The length is given because the text contains zero bytes, at which the plain constructor
    // would stop.
    const std::string le("A\0B\0\0\0", 6);
    const std::string be("\0A\0B\0\0", 6);
    // The expected text is held by reference, so le and be have to outlive the table.
    struct Pair {
        const char* source;
        const char* target;
        const char* text;
        const std::string& expected;
    } pairs[] = {
        {"UTF-8", "UTF-16LE", utf8, le},
        {"UTF-8", "UTF-16BE", utf8, be},
        {"UTF-16LE", "UTF-16BE", utf16le, be},
    };
    // The bytes in use: the produced units and the terminator.
    struct Size {
        size_t dst_size;
        int answer;
        size_t written;
        size_t used;
    } sizes[] = {
        {0, UT_CONV_OUTPUT_FULL, 0, 0}, {1, UT_CONV_OUTPUT_FULL, 0, 0},
        {2, UT_CONV_OUTPUT_FULL, 0, 2}, {3, UT_CONV_OUTPUT_FULL, 0, 2},
        {4, UT_CONV_OUTPUT_FULL, 2, 4}, {5, UT_CONV_OUTPUT_FULL, 2, 4},
        {6, UT_CONV_OK, 4, 6},          {7, UT_CONV_OK, 4, 6},
    };
    for (const Pair& pair : pairs) {
        // One converter serves all sizes, so the reset in convert must clear what a call that ran
        // out of room left behind.
        CharsetConverter converter(without_icu, row(pair.target), row(pair.source));
        ASSERT_TRUE(converter.is_valid()) << pair.source << " -> " << pair.target;
        for (const Size& size : sizes) {
            char out[8];
            std::memset(out, 'x', sizeof out);
            // The odd starting value would show up if the call failed to set written.
            size_t written = 99;
            EXPECT_EQ(converter.convert_cstring(out, size.dst_size, &written, pair.text),
                      size.answer)
                << pair.target << " size " << size.dst_size;
            EXPECT_EQ(written, size.written) << pair.target << " size " << size.dst_size;
            // For size 5 this gives the first unit, two zero bytes and four x: the fifth byte must
            // keep its filling although it belongs to the buffer passed in.
            std::string expected = pair.expected.substr(0, size.written) +
                                   std::string(size.used - size.written, '\0');
            expected.resize(sizeof out, 'x');
            EXPECT_EQ(std::string(out, sizeof out), expected)
                << pair.source << " -> " << pair.target << " size " << size.dst_size;
        }
    }
}

}  // namespace
