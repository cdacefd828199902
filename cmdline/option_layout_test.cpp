/*
 * Checks the layout of help and usage texts, both by exact lines and against golden files. Most
 * tests declare options on an OptionParser, ask it for the help columns and then compare the
 * printed help. The expected numbers follow from a line of 79 columns, an indent of 2 and a name
 * column one wider than the widest name, within fixed bounds. Single-byte, UTF-8 and null charsets
 * are covered, since wrapping and width depend on the charset. The last test calls printWrapped
 * directly with cut characters and tiny widths.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "cmdline/option_parser.h"
#include "utils/locale/ut_locale.h"

namespace {

typedef boost::shared_ptr<Option> OptionPtr;

const UTCharsetInfo* latin1() { return UTLocale::find_charset("ISO-8859-1", 0xFFFFFFFFu); }
const UTCharsetInfo* utf8() { return UTLocale::find_charset("UTF-8", 0xFFFFFFFFu); }

// Compares with cmdline/testdata/<name>; VX_WRITE_GOLDEN=1 rewrites the file.
void expect_golden(const std::string& name, const std::string& text) {
    const std::string path = std::string(CMDLINE_TESTDATA) + "/" + name;
    const char* write = getenv("VX_WRITE_GOLDEN");
    // The temporary stream is closed at the end of this statement, so the read below sees the
    // complete file. In this mode the comparison only confirms what was just written.
    if (write && *write == '1') std::ofstream(path, std::ios::binary) << text;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(golden.str(), text) << name;
}

// The final newline does not add an empty line, so the size equals the number of printed lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Switches come before positionals, and the golden files depend on that order.
std::string help_of(const OptionParser& parser) {
    std::ostringstream out;
    parser.printSwitchHelp(out);
    parser.printPositionalHelp(out);
    return out.str();
}

OptionPtr count(const char* key, const UTCharsetInfo* cs, const std::string& description) {
    return OptionPtr(new OptionCount(key, cs, description));
}

boost::shared_ptr<OptionWithArguments> with_args(const char* key, const UTCharsetInfo* cs,
                                                 uint32_t n, const std::string& description,
                                                 const char* argName = "") {
    return boost::shared_ptr<OptionWithArguments>(
        new OptionWithArguments(key, cs, n, OPTION_TYPE_TEXT, description, argName));
}

// The program's kind of parser: a help switch, a switch with an argument
// name, a positional command with a default and an unbounded positional.
void declare_program(OptionParser& parser, const UTCharsetInfo* cs) {
    parser.addSwitch("-?,/?,-h,-help", count("help", cs, "Show this help text and exit."));
    parser.addSwitch("-tto", with_args("timeout", cs, 1,
                                       "Seconds to wait for an answer of the service before the "
                                       "request is given up and reported as timed out.",
                                       "<num>"));
    // These three descriptions are longer than the 60 text columns that the full program leaves.
    // The one with a blank breaks there, the other two in mid-word.
    parser.addSwitch("-a", count("a", cs, std::string(63, 'a')));
    parser.addSwitch("-b", count("b", cs, std::string(40, 'b') + " " + std::string(23, 'c')));
    parser.addSwitch("-c", count("c", cs, std::string(64, 'd')));
    // Tests that a run of newlines and blanks becomes one break when wrapping is on, and is kept
    // when the charset is null.
    parser.addSwitch("-n", count("n", cs, "First line.\n\n   Second line after blanks."));
    boost::shared_ptr<OptionWithArguments> mode = with_args("mode", cs, 1, "Run mode");
    // One text and one integer value, so the list is printed from mixed types.
    mode->addAllowedValue(OptionValue("fast"));
    mode->addAllowedValue(OptionValue(int32_t(2)));
    parser.addSwitch("-m", mode);
    boost::shared_ptr<OptionWithArguments> command = with_args("command", cs, 1, "The command to run.");
    // This is the text "null", not a null value, so the option counts as having a default and
    // shows "(=null)".
    command->setDefaultValue(OptionValue("null"));
    parser.addPositional(command);
    // Comes last because an unbounded positional takes the plain arguments that remain.
    parser.addPositional(with_args("task_id", cs, OPTION_ARGS_UNBOUNDED, "Tasks to run."));
}

TEST(OptionLayoutTest, SingleByteHelp) {
    OptionParser parser(0, "", boost::shared_ptr<OptionTransform>());
    declare_program(parser, latin1());
    unsigned nameColumn = 0, descriptionWidth = 0;
    parser.computeHelpColumns(2, nameColumn, descriptionWidth);
    EXPECT_EQ(16u, nameColumn);  // "command (=null)" is the widest name: 15
    // 79 columns less the indent of 2 and the name column of 16.
    EXPECT_EQ(61u, descriptionWidth);
    std::string help = help_of(parser);
    // Padding fills first lines and continuation lines alike: 2 + 16 + 61 = 79. This holds because
    // no description here is empty.
    for (const std::string& line : lines_of(help)) EXPECT_EQ(79u, line.size()) << line;
    expect_golden("help-single.txt", help);
}

TEST(OptionLayoutTest, ShortNamesGiveTheWidestDescription) {
    OptionParser parser(0, "", boost::shared_ptr<OptionTransform>());
    parser.addSwitch("-a", count("a", latin1(), std::string(63, 'a')));
    parser.addSwitch("-b", count("b", latin1(), std::string(40, 'b') + " " + std::string(23, 'c')));
    parser.addSwitch("-c", count("c", latin1(), std::string(64, 'd')));
    parser.addSwitch("-d", count("d", latin1(), ""));
    unsigned nameColumn = 0, descriptionWidth = 0;
    parser.computeHelpColumns(2, nameColumn, descriptionWidth);
    // The names are 2 columns wide, so the minimum of 12 applies, plus 1 for the gap.
    EXPECT_EQ(13u, nameColumn);
    // 79 - 2 - 13 = 64, of which 63 hold text and the last stays blank.
    EXPECT_EQ(64u, descriptionWidth);
    std::string help = help_of(parser);
    std::vector<std::string> lines = lines_of(help);
    // One line for -a, two each for -b and -c, and one for -d.
    ASSERT_EQ(6u, lines.size());
    // 63 characters fit on one line with one blank after them.
    EXPECT_EQ("  -a" + std::string(11, ' ') + std::string(63, 'a') + " ", lines[0]);
    // 64 break at the last blank; without one, after 63 characters.
    EXPECT_EQ(std::string(40, 'b') + std::string(24, ' '), lines[1].substr(15));
    // The 15 blanks are the indent of 2 and the name column of 13; 23 characters and 41 blanks
    // fill the 64 of the description.
    EXPECT_EQ(std::string(15, ' ') + std::string(23, 'c') + std::string(41, ' '), lines[2]);
    EXPECT_EQ(std::string(63, 'd') + ' ', lines[3].substr(15));
    EXPECT_EQ(std::string(15, ' ') + "d" + std::string(63, ' '), lines[4]);
    // An empty description writes nothing after the name column.
    EXPECT_EQ("  -d" + std::string(11, ' '), lines[5]);
    expect_golden("help-short.txt", help);
}

TEST(OptionLayoutTest, WideNameWraps) {
    OptionParser parser(0, "", boost::shared_ptr<OptionTransform>());
    std::string wide = std::string(20, 'w') + " " + std::string(24, 'x');  // 45 columns
    parser.addSwitch(wide, count("wide", latin1(), "A description that is long enough to wrap within its column."));
    parser.addSwitch("-s", count("s", latin1(), "Short."));
    unsigned nameColumn = 0, descriptionWidth = 0;
    parser.computeHelpColumns(2, nameColumn, descriptionWidth);
    // The name would need 45 + 1 = 46 columns and is held at 40.
    EXPECT_EQ(40u, nameColumn);
    // 79 - 2 - 40 = 37, which leaves 36 for text. "A description that is long enough to" is
    // exactly 36 long, and the blank after it lets that head stand whole.
    EXPECT_EQ(37u, descriptionWidth);
    std::string help = help_of(parser);
    std::vector<std::string> lines = lines_of(help);
    ASSERT_GE(lines.size(), 4u);
    // The -s entry comes first although it was added second: entries do not print in the order of
    // addition.
    EXPECT_EQ("  -s" + std::string(38, ' ') + "Short." + std::string(31, ' '), lines[0]);
    // The name exceeds its 39 text columns, so it breaks at its blank, and the 20 characters are
    // padded to 40.
    EXPECT_EQ("  " + std::string(20, 'w') + std::string(20, ' '), lines[1]);
    // The description starts on the name's last line.
    EXPECT_EQ("  " + std::string(24, 'x') + std::string(16, ' ') + "A description that is long enough to ",
              lines[2].substr(0, 79));
    expect_golden("help-wide.txt", help);
}

TEST(OptionLayoutTest, NullCharsetNeverWraps) {
    OptionParser parser(0, "", boost::shared_ptr<OptionTransform>());
    declare_program(parser, nullptr);
    std::string help = help_of(parser);
    // Seven switches and two positionals make nine lines, and the description with two newlines
    // adds two more.
    std::vector<std::string> lines = lines_of(help);
    // One line per option; the two newlines of one description are kept.
    EXPECT_EQ(11u, lines.size());
    expect_golden("help-null.txt", help);
}

TEST(OptionLayoutTest, Utf8CountsMultibyteCharactersAsTwoColumns) {
    const UTCharsetInfo* cs = utf8();
    ASSERT_TRUE(cs);
    // With one byte per character the width would simply be the byte count, and the test would
    // show nothing.
    ASSERT_GT(cs->max_bytes, 1);
    OptionParser parser(0, "", boost::shared_ptr<OptionTransform>());
    // "-\xc3\xa9t\xc3\xa9" is 6 columns: two 2-byte characters count 2 each.
    parser.addSwitch("-\xc3\xa9t\xc3\xa9", count("ete", cs, "Pr\xc3\xa9" "f\xc3\xa9rence \xe2\x82\xac " + std::string(60, 'z')));
    // Each euro sign takes 3 bytes but counts 2 columns: 2 * 2 + 10 = 14.
    const std::string euros = "\xe2\x82\xac\xe2\x82\xac" + std::string(10, 'e');  // 14 columns
    parser.addSwitch(euros, count("euro", cs, "\xe2\x82\xac"));
    EXPECT_EQ(6u, parser.switches["-\xc3\xa9t\xc3\xa9"]->nameWidth("-\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ(14u, parser.switches[euros]->nameWidth(euros));
    unsigned nameColumn = 0, descriptionWidth = 0;
    parser.computeHelpColumns(2, nameColumn, descriptionWidth);
    // The widest name, 14, plus 1.
    EXPECT_EQ(15u, nameColumn);
    expect_golden("help-utf8.txt", help_of(parser));
}

TEST(OptionLayoutTest, UsageForms) {
    OptionParser parser(0, "", boost::shared_ptr<OptionTransform>());
    declare_program(parser, latin1());
    // An argument count of 1 still has to print "[...]", because the switch may be repeated.
    parser.addSwitch("-x", OptionPtr(new OptionMultiWithArguments("x", latin1(), 1, OPTION_TYPE_TEXT, "", "")));
    std::ostringstream without, with;
    parser.printUsage(without, false);
    parser.printUsage(with, true);
    // A blank follows each form, including the last one.
    EXPECT_EQ("[<command>] <task_id> [...] ", without.str());
    expect_golden("usage.txt", with.str() + "\n");
    EXPECT_NE(std::string::npos, with.str().find("-?,/?,-h,-help "));
    EXPECT_NE(std::string::npos, with.str().find("-tto <<num>> "));
    // The argument name is empty, so the key "x" takes its place.
    EXPECT_NE(std::string::npos, with.str().find("-x <x> [...] "));

    // The static casts rely on declare_program having added both options as OptionWithArguments.
    boost::shared_ptr<OptionWithArguments> command = boost::static_pointer_cast<OptionWithArguments>(parser.positionals[0]);
    EXPECT_EQ("command (=null)", command->helpName(""));
    boost::shared_ptr<OptionWithArguments> tto = boost::static_pointer_cast<OptionWithArguments>(parser.switches["-tto"]);
    EXPECT_EQ("-tto <num>", tto->helpName("-tto"));

    OptionParser empty(0, "", boost::shared_ptr<OptionTransform>());
    std::ostringstream nothing;
    empty.printUsage(nothing, true);
    EXPECT_EQ("", nothing.str());
}

TEST(OptionLayoutTest, CutCharactersAndTinyWidthsStayInBounds) {
    OptionCount utf(std::string("k"), utf8(), "");
    // The byte \xe2 announces a three-byte UTF-8 character, so these texts end before it is
    // complete. The others have leading white space, bare newlines or no blank to break at.
    const char* texts[] = {"abc \xe2", "abc \xe2\x82", "\xe2", "\xe2\x82", "word\xe2\x82 \xe2",
                           "a b c d e f", "\n\n x", "  lead", "longwordwithoutblanks"};
    for (const char* text : texts) {
        // 0 and 1 are below the smallest width that can be laid out, and 2 is that smallest width.
        for (unsigned width : {0u, 1u, 2u, 3u, 5u}) {
            std::ostringstream out;
            utf.printWrapped(out, "  ", text, 2, width);
            EXPECT_FALSE(out.str().empty()) << text << " at " << width;
        }
    }
    // A width below 2 lays out as 2: one column of text a line.
    std::ostringstream one, two;
    utf.printWrapped(one, "", "abc", 0, 1);
    utf.printWrapped(two, "", "abc", 0, 2);
    EXPECT_EQ(two.str(), one.str());
    // Width 2 holds one character and one blank. The "c" no longer exceeds the limit, so it is
    // written after the loop, with the same padding.
    EXPECT_EQ("a \nb \nc ", one.str());
}

}  // namespace
