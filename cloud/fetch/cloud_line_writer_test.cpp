// The line writer: wrapping, indentation, columns of multi-byte characters
// and the conversion of what it writes.

#include <string>

#include "cloud/fetch/fetch_test_support.h"

namespace {

using fetchtest::OutputTest;

std::string repeat(const std::string& piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// One call of the writer: the column and indentation it starts from, its arguments and the exact
// bytes expected. The name becomes part of the test's name, so it must be unique and hold only
// letters and digits.
struct WrapCase {
    const char* name;
    uint32_t column;
    uint32_t indent;
    std::string text;
    bool wrap;
    bool endLine;
    std::string expected;
};

class LineWriterTest : public OutputTest, public testing::WithParamInterface<WrapCase> {};

TEST_P(LineWriterTest, WritesExactBytes) {
    const WrapCase& c = GetParam();
    // Set directly, to act as if earlier output had left the line at this column.
    output->column = c.column;
    output->indent = c.indent;
    output->writeWrapped(c.text, c.endLine, c.wrap);
    EXPECT_EQ(outText.str(), c.expected);
}

// The longest piece a line takes when there is nowhere to break it.
const std::string a78 = repeat("a", 78);
// With a blank and seven more letters this makes 78 columns, one too many, so the last word moves
// down.
const std::string word70 = repeat("w", 70);
const std::string e2 = "\xc3\xa9";       // two bytes
const std::string e3 = "\xe2\x82\xac";   // three bytes
// 100 columns that end in a blank; the blank survives when the last piece fits its line.
const std::string longText = repeat("word ", 20);

// From column 10, 68 columns are measured: 13 words and part of the next, which is cut back to the
// blank after the 13th word. Multi-byte characters take two columns, so 39 of them fill 78. An
// indentation of 78 or 200 is held at 76, which leaves room for two letters a line.
// "RetryAfterBlankGetsEmptyLine" gets two breaks: one for the retry, and one because skipping the
// blank moved the position past 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineWriterTest,
    testing::Values(
        WrapCase{"HundredLetters", 0, 0, repeat("a", 100), true, false, a78 + "\n" + repeat("a", 22)},
        WrapCase{"SeventySevenFit", 0, 0, repeat("a", 77), true, true, repeat("a", 77) + "\n"},
        WrapCase{"LastWordMoves", 0, 0, word70 + " abcdefg", true, false, word70 + "\nabcdefg"},
        WrapCase{"TwoByteCharacters", 0, 0, repeat(e2, 50), true, false, repeat(e2, 39) + "\n" + repeat(e2, 11)},
        WrapCase{"ThreeByteCharacters", 0, 0, repeat(e3, 50), true, false, repeat(e3, 39) + "\n" + repeat(e3, 11)},
        WrapCase{"IndentFromColumnTen", 10, 4, longText, true, false,
                 "word word word word word word word word word word word word word\n"
                 "    word word word word word word word "},
        WrapCase{"IndentFromColumnZero", 0, 4, longText, true, false,
                 "    word word word word word word word word word word word word word word word\n"
                 "    word word word word word "},
        WrapCase{"CommaStartsNextLine", 0, 0, repeat("a", 76) + ",bcd", true, false, repeat("a", 76) + "\n,bcd"},
        WrapCase{"LineFeedWrapped", 0, 0, "a\nb", true, false, "a\n\nb"},
        WrapCase{"LineFeedUnwrapped", 0, 0, "a\nb", false, false, "a\nb"},
        WrapCase{"TrailingLineFeedEnded", 0, 0, "a\n", true, true, "a\n\n"},
        WrapCase{"AllBlank", 5, 2, "  \t \n ", true, true, "\n"},
        WrapCase{"EmptyUnwrappedEnded", 0, 0, "", false, true, "\n"},
        WrapCase{"UnwrappedKeepsBlanks", 3, 8, "  x", false, false, "  x"},
        WrapCase{"RetriedOnFreshLine", 70, 0, "abcdefghij", true, false, "\nabcdefghij"},
        WrapCase{"RetryAfterBlankGetsEmptyLine", 70, 0, " abcdefghij", true, false, "\n\nabcdefghij"},
        WrapCase{"Indent78", 0, 78, "abc", true, false, repeat(" ", 76) + "ab\n" + repeat(" ", 76) + "c"},
        WrapCase{"Indent200", 0, 200, "abc", true, false, repeat(" ", 76) + "ab\n" + repeat(" ", 76) + "c"},
        WrapCase{"LoneLeadByteAtEnd", 0, 0, "ab\xe2", true, true, "ab\xe2\n"},
        WrapCase{"CutCharacterInsideText", 0, 0, std::string("a\xe2") + "b", false, false, "a\xe2" "b"}),
    [](const testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

TEST_F(OutputTest, ColumnsCountCharactersNotBytes) {
    output->writeWrapped(e2 + e3 + "a", false, true);
    // Two columns for each multi-byte character and one for the letter, although the text has six
    // bytes.
    EXPECT_EQ(output->column, 5u);
    output->writeWrapped("\xe2", false, false);
    // The lead byte has nothing after it, so it is a character of one byte and one column, added
    // to the 5 from before.
    EXPECT_EQ(output->column, 6u);
}

TEST_F(OutputTest, IdentityPassesEverythingThrough) {
    // The last two bytes are not valid UTF-8; without a conversion they must come out unchanged.
    std::string bytes = "caf\xc3\xa9 \xff\xfe";
    EXPECT_EQ(output->convertForOutput(bytes), bytes);
}

TEST_F(OutputTest, ConvertsToASingleByteSet) {
    const UTCharsetInfo* latin1 = UTLocale::find_charset("ISO-8859-1", 0xFFFFFFFFu);
    ASSERT_NE(latin1, nullptr);
    // The target set comes first and the source set second.
    output->converter.select(latin1, output->locale->utf8);
    // Otherwise the checks below would only test the path that returns the text as it is.
    ASSERT_FALSE(output->converter.is_identity());
    EXPECT_EQ(output->convertForOutput("caf\xc3\xa9"), "caf\xe9");
    // Lengths are measured on the UTF-8 text, and each piece is converted afterwards, just before
    // it is written.
    output->writeWrapped("\xc3\xa9t\xc3\xa9", true, true);
    EXPECT_EQ(outText.str(), "\xe9t\xe9\n");
}

TEST_F(OutputTest, FailedConversionPrintsTheCatalogText) {
    // Find a target and an input the converter refuses, and its answer.
    const char* targets[] = {"US-ASCII", "ISO-8859-1", "UTF-16LE"};
    const std::string inputs[] = {"\xff", "\xe2\x82\xac", "\xc3", "a"};
    for (const char* name : targets) {
        const UTCharsetInfo* target = UTLocale::find_charset(name, 0xFFFFFFFFu);
        ASSERT_NE(target, nullptr) << name;
        output->converter.select(target, output->locale->utf8);
        for (const std::string& bad : inputs) {
            // The same bound convertForOutput uses for a source of 1-byte units, so a refusal here
            // is not caused by a smaller buffer.
            size_t size = bad.size() * output->converter.target_max_bytes() + 1;
            std::string buffer(size, '\0');
            size_t written = 0;
            int code = output->converter.convert_cstring(&buffer[0], size, &written, bad.c_str());
            // Accepted, so this pair says nothing about failures; try the next one.
            if (code == 0) continue;
            char expected[256];
            output->messages.format_conversion_error(code, expected, sizeof expected);
            EXPECT_EQ(std::string(expected).substr(0, 2), "M1") << expected;
            // The message takes the place of the text, so a caller sees no separate error.
            EXPECT_EQ(output->convertForOutput(bad), expected);
            output->writeWrapped(bad, true, false);
            EXPECT_EQ(outText.str(), output->convertForOutput(std::string(expected)) + "\n");
            // One refused input is enough. The output stream now holds text, which would spoil a
            // second exact comparison.
            return;
        }
    }
    // Reached only when every pair converted; the test then fails instead of passing without a
    // check.
    FAIL() << "no target refuses any input";
}

}  // namespace
