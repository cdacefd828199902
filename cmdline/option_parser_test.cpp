/*
 * Drives a parser end to end: options are declared, arguments parsed into a results map, and the
 * map, the leftover arguments and the answer of check are compared as text. The text comes from
 * describe, so one literal pins down both the type and the content of a value. The option tables
 * go through run_cases, which gives each row a new parser and a new map. Tests about state kept
 * between parses, about merging and about argv build their own parser, and expansion of "@"
 * arguments runs through a fixture with a directory for argument files.
 */
#include "cmdline/option_parser.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>

#include "cmdline/option_test_util.h"
#include "utils/ut_test_dir.h"

namespace {

typedef boost::shared_ptr<Option> OptionPtr;

// The key names the entry in the results map, not the switch; aliases are given separately to
// addSwitch. So count("verbose") under "-v" shows up as {verbose:3}.
OptionPtr count(const char* key) { return OptionPtr(new OptionCount(key, nullptr, "")); }

// n decides the shape of the result: 1 stores a single value, 2 or OPTION_ARGS_UNBOUNDED a list,
// and 0 acts like 1 in the table below.
OptionPtr with_args(const char* key, uint32_t n, int type = OPTION_TYPE_TEXT) {
    return OptionPtr(new OptionWithArguments(key, nullptr, n, type, "", ""));
}

// Unlike with_args, each occurrence of the switch adds an element instead of replacing the value:
// n of 1 gives a flat list, n of 2 a list of lists.
OptionPtr multi(const char* key, uint32_t n) {
    return OptionPtr(new OptionMultiWithArguments(key, nullptr, n, OPTION_TYPE_TEXT, "", ""));
}

// Stores what a callback was handed, one entry per call, under "calls".
void record_call(OptionCallbackWithArguments*, OptionValueMap& results, const OptionValue& argument,
                 OptionTransform&, const OptionValueList&, const OptionValueMap&) {
    // The first call inserts an empty value here, which the next line turns into a list; later
    // calls find that list and append to it.
    OptionValue& calls = results["calls"];
    if (calls.isNull()) calls = OptionValue(new OptionValueList());
    calls.getList().push_back(argument);
}

// Stores a copy of the constants, so the results show that what the option was built with reaches
// the callback.
void record_plain_call(OptionCallback*, OptionValueMap& results, const OptionValueList& constants,
                       const OptionValueMap&) {
    results["plain"] = OptionValue(new OptionValueList(constants));
}

// The type is OPTION_TYPE_INT on purpose: "12x" must still reach record_call as raw text, without
// a conversion error.
OptionPtr callback(const char* key, uint32_t n) {
    return OptionPtr(new OptionCallbackWithArguments(key, nullptr, record_call, n, OPTION_TYPE_INT,
                                                     OptionValueList(), OptionValueMap(), "", ""));
}

// One table row. declare fills the new parser, arguments holds no program name, and the three
// texts are compared after a single parse.
struct ParseCase {
    const char* what;
    std::function<void(OptionParser&)> declare;
    std::vector<std::string> arguments;
    const char* results;       // describe() of the results map
    const char* unrecognised;  // joined by "|"
    const char* checked;       // describe() of the check's answer
};

// An empty vector and a vector holding one empty text both give an empty string.
std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) out += (i ? "|" : "") + texts[i];
    return out;
}

// Uses EXPECT checks, so a failing row does not stop the rows after it, and adds the row's
// description to each message, since the source line is the same for all rows.
void run_cases(const std::vector<ParseCase>& cases) {
    for (const ParseCase& c : cases) {
        OptionParser parser(0, "", boost::shared_ptr<OptionTransform>());
        c.declare(parser);
        OptionValueMap results;
        std::vector<std::string> unrecognised;
        // Bad arguments do not change this answer. With "-n 12x" the parse still gives kind 0; the
        // failure sits in the results and comes out of check.
        EXPECT_EQ(0, parser.parse(results, unrecognised, c.arguments).kind) << c.what;
        EXPECT_EQ(c.results, describe(results)) << c.what;
        EXPECT_EQ(c.unrecognised, joined(unrecognised)) << c.what;
        EXPECT_EQ(c.checked, describe(parser.check(results))) << c.what;
    }
}

// In the last column "!0(,)" is an error of kind 0 with empty name and text, meaning that check
// found nothing. An error inside the results carries the option's key, while check reports a
// switch by its whole alias list: "-n 12x" is stored as !5(n,12x) but checked as !5(-n,12x), and
// "-o,--out" without a value gives !3(-o,--out,).
TEST(OptionClassesTest, StoreWhatTheyReceive) {
    // The row with a list of 2 shows the difference between the first and second use of -p. The
    // first stops after a and b, so the next -p is seen as a switch; the second goes on to the
    // end, so "-v" becomes an element and v is not counted.
    run_cases({
        {"a count given 3 times", [](OptionParser& p) { p.addSwitch("-v", count("verbose")); },
         {"-v", "-v", "-V"}, "{verbose:3}", "", "!0(,)"},
        {"a single value given twice keeps the second",
         [](OptionParser& p) { p.addSwitch("-o", with_args("out", 1)); },
         {"-o", "a", "-o", "b"}, "{out:\"b\"}", "", "!0(,)"},
        {"a count of 0 still takes one argument",
         [](OptionParser& p) { p.addSwitch("-o", with_args("out", 0)); },
         {"-o", "a", "b"}, "{out:\"a\"}", "b", "!0(,)"},
        {"a list of 2 given twice takes every remaining argument",
         [](OptionParser& p) { p.addSwitch("-p", with_args("pair", 2)); p.addSwitch("-v", count("v")); },
         {"-p", "a", "b", "-p", "c", "-v", "d"}, "{pair:[\"a\",\"b\",\"c\",\"-v\",\"d\"]}", "", "!0(,)"},
        {"an unbounded switch takes the rest",
         [](OptionParser& p) { p.addSwitch("-a", with_args("all", OPTION_ARGS_UNBOUNDED)); p.addSwitch("-v", count("v")); },
         {"-a", "x", "-v", "y"}, "{all:[\"x\",\"-v\",\"y\"]}", "", "!0(,)"},
        {"an unbounded positional with switches between",
         [](OptionParser& p) { p.addPositional(with_args("ids", OPTION_ARGS_UNBOUNDED, OPTION_TYPE_INT)); p.addSwitch("-v", count("v")); },
         {"1", "-v", "2", "3"}, "{ids:[1,2,3] v:1}", "", "!0(,)"},
        {"multi of count 1",
         [](OptionParser& p) { p.addSwitch("-x", multi("x", 1)); },
         {"-x", "a", "-x", "b"}, "{x:[\"a\",\"b\"]}", "", "!0(,)"},
        {"multi of count 2",
         [](OptionParser& p) { p.addSwitch("-x", multi("x", 2)); },
         {"-x", "a", "b", "-x", "c", "d"}, "{x:[[\"a\",\"b\"],[\"c\",\"d\"]]}", "", "!0(,)"},
        {"a multi-constant",
         [](OptionParser& p) { p.addSwitch("-s", OptionPtr(new OptionMultiConstant("s", nullptr, OptionValue(int32_t(7)), ""))); },
         {"-s", "-s"}, "{s:[7,7]}", "", "!0(,)"},
        {"a constant",
         [](OptionParser& p) { p.addSwitch("-q", OptionPtr(new OptionConstant("mode", nullptr, OptionValue("quiet"), ""))); },
         {"-q"}, "{mode:\"quiet\"}", "", "!0(,)"},
        {"a callback without arguments",
         [](OptionParser& p) { p.addSwitch("-c", OptionPtr(new OptionCallback("c", nullptr, record_plain_call, OptionValueList{OptionValue(int32_t(9))}, OptionValueMap(), ""))); },
         {"-c"}, "{plain:[9]}", "", "!0(,)"},
        {"a callback in single mode gets the raw text once per occurrence",
         [](OptionParser& p) { p.addSwitch("-c", callback("c", 1)); },
         {"-c", "12x", "-c", "3"}, "{calls:[\"12x\",\"3\"]}", "", "!0(,)"},
        {"a callback in list mode gets one list",
         [](OptionParser& p) { p.addSwitch("-c", callback("c", 2)); },
         {"-c", "a", "b", "-c", "d", "e"}, "{calls:[[\"a\",\"b\"],[\"d\",\"e\"]]}", "", "!0(,)"},
        {"a conversion failure is stored and checked",
         [](OptionParser& p) { p.addSwitch("-n", with_args("n", 1, OPTION_TYPE_INT)); },
         {"-n", "12x"}, "{n:!5(n,12x)}", "", "!5(-n,12x)"},
        {"a conversion failure inside a list is checked",
         [](OptionParser& p) { p.addPositional(with_args("ids", OPTION_ARGS_UNBOUNDED, OPTION_TYPE_INT)); },
         {"1", "x2"}, "{ids:[1,!5(ids,x2)]}", "", "!5(ids,x2)"},
        {"a switch left waiting",
         [](OptionParser& p) { p.addSwitch("-o,--out", with_args("out", 1)); },
         {"--out"}, "{out:null}", "", "!3(-o,--out,)"},
        {"an incomplete list passes",
         [](OptionParser& p) { p.addSwitch("-p", with_args("pair", 2)); },
         {"-p", "a"}, "{pair:[\"a\"]}", "", "!0(,)"},
        {"a missing required positional",
         [](OptionParser& p) { p.addPositional(with_args("task", 1)); },
         {}, "{}", "", "!3(task,)"},
        {"a positional with a default may be left out",
         [](OptionParser& p) { OptionPtr o = with_args("task", 1); o->setDefaultValue(OptionValue("null")); p.addPositional(o); },
         {}, "{}", "", "!0(,)"},
    });
}

// The allowed values stay texts whatever the type, so with OPTION_TYPE_INT the parsed number 12
// matches neither of them.
OptionPtr allowed_ab(int type = OPTION_TYPE_TEXT) {
    boost::shared_ptr<OptionWithArguments> o(new OptionWithArguments("mode", nullptr, 1, type, "", ""));
    o->addAllowedValue(OptionValue("a"));
    o->addAllowedValue(OptionValue("b"));
    return o;
}

// A value that is not allowed is stored all the same; kind 4 comes from check. The error's text is
// the printed value, so the list [1,2] appears as "1,2".
TEST(OptionClassesTest, AllowedValues) {
    run_cases({
        {"an allowed text", [](OptionParser& p) { p.addPositional(allowed_ab()); }, {"a"}, "{mode:\"a\"}", "", "!0(,)"},
        {"a text not allowed", [](OptionParser& p) { p.addPositional(allowed_ab()); }, {"c"}, "{mode:\"c\"}", "", "!4(mode,c)"},
        {"a switch's value not allowed", [](OptionParser& p) { p.addSwitch("-m", allowed_ab()); }, {"-m", "c"}, "{mode:\"c\"}", "", "!4(-m,c)"},
        {"a number not allowed", [](OptionParser& p) { p.addPositional(allowed_ab(OPTION_TYPE_INT)); }, {"12"}, "{mode:12}", "", "!4(mode,12)"},
        {"a list not allowed", [](OptionParser& p) {
             // The parsed value is a list of two numbers and the allowed one a text, so the check
             // must fail and word the whole list in its error.
             boost::shared_ptr<OptionWithArguments> o(new OptionWithArguments("pair", nullptr, 2, OPTION_TYPE_INT, "", ""));
             o->addAllowedValue(OptionValue("a"));
             p.addPositional(o);
         }, {"1", "2"}, "{pair:[1,2]}", "", "!4(pair,1,2)"},
    });
}

TEST(OptionParserTest, Arguments) {
    // A waiting switch takes the next argument before aliases are considered: in "-o -v" the text
    // "-v" becomes the value of out, and v is not counted.
    auto o_and_v = [](OptionParser& p) { p.addSwitch("-o", with_args("out", 1)); p.addSwitch("-v", count("v")); };
    // Four aliases lead to one option, so "-?", "/?" and "-h" count together to 3.
    auto help = [](OptionParser& p) { p.addSwitch("-?,/?,-h,-help", count("help")); };
    // "count=5" fills a positional by its name, and blanks around name and value are dropped. The
    // rows also expect the following x among the unrecognised arguments, with rest reported as
    // missing.
    auto count_positional = [](OptionParser& p) { p.addPositional(with_args("count", 1, OPTION_TYPE_INT)); p.addPositional(with_args("rest", 1)); };
    // The first equals sign splits name from value, so "a=b=c" stores "b=c". Without a value
    // piece, as in "name=", or with a name no positional has, as in "b=1", the whole text is taken
    // as a plain argument.
    auto one_positional = [](OptionParser& p) { p.addPositional(with_args("a", 1)); };
    run_cases({
        {"a waiting switch takes an alias", o_and_v, {"-o", "-v"}, "{out:\"-v\"}", "", "!0(,)"},
        {"an alias in upper case", help, {"-HELP"}, "{help:1}", "", "!0(,)"},
        {"every alias of the list", help, {"-?", "/?", "-h"}, "{help:3}", "", "!0(,)"},
        {"no abbreviations", help, {"-hel"}, "{}", "-hel", "!0(,)"},
        {"a named positional", count_positional, {"count=5", "x"}, "{count:5}", "x", "!3(rest,)"},
        {"a named positional with blanks", count_positional, {" count = 5 ", "x"}, "{count:5}", "x", "!3(rest,)"},
        {"the value holds the rest", one_positional, {"a=b=c"}, "{a:\"b=c\"}", "", "!0(,)"},
        {"one piece is a plain argument", one_positional, {"name="}, "{a:\"name=\"}", "", "!0(,)"},
        {"an unknown name is a plain argument", one_positional, {"b=1"}, "{a:\"b=1\"}", "", "!0(,)"},
        {"dash and no positional left", one_positional, {"x", "-5", "y"}, "{a:\"x\"}", "-5|y", "!0(,)"},
        {"an empty argument", one_positional, {""}, "{a:\"\"}", "", "!0(,)"},
        {"an empty argument with no positional", [](OptionParser&) {}, {""}, "{}", "", "!0(,)"},
    });
}

// The map belongs to the caller and keeps its entries, so v reaches 2 over two parses. The waiting
// switch is state of one parse and is dropped at the start of the next.
TEST(OptionParserTest, TwoParsesGatherIntoOneResultsMap) {
    OptionParser parser(0, "", boost::shared_ptr<OptionTransform>());
    parser.addSwitch("-v", count("v"));
    parser.addSwitch("-o", with_args("out", 1));
    OptionValueMap results;
    std::vector<std::string> unrecognised;
    // Nothing follows -o, which leaves out in the map as an empty value.
    parser.parse(results, unrecognised, {"-v", "-o"});
    parser.parse(results, unrecognised, {"-v", "x"});
    // The second parse starts afresh: x is not taken by -o.
    EXPECT_EQ("{out:null v:2}", describe(results));
    // There is no positional either, so x is left over.
    EXPECT_EQ("x", joined(unrecognised));
}

// Three parses fill one map step by step, and check is asked after each; what it reports moves on
// as the gaps are closed.
TEST(OptionParserTest, CheckOrder) {
    OptionParser parser(0, "", boost::shared_ptr<OptionTransform>());
    parser.addPositional(with_args("first", 1));
    parser.addSwitch("-z", with_args("z", 1));
    // Added after -z but sorted before it, because the switch map is ordered by the alias-list
    // text.
    parser.addSwitch("-b,-a", with_args("b", 1));
    OptionValueMap results;
    std::vector<std::string> unrecognised;
    parser.parse(results, unrecognised, {"-z"});
    // The positional first is missing too, but switches are checked before positionals.
    EXPECT_EQ("!3(-z,)", describe(parser.check(results)));
    // Both waiting: the first in alias-list order is reported.
    parser.parse(results, unrecognised, {"-b"});
    EXPECT_EQ("!3(-b,-a,)", describe(parser.check(results)));
    // "-a" is the second alias of "-b,-a", so both switches now have values and only the
    // positional is left to report.
    parser.parse(results, unrecognised, {"-a", "1", "-z", "2"});
    EXPECT_EQ("!3(first,)", describe(parser.check(results)));
}

// Both lists contain "-h". Their texts first differ at the second byte, where '?' sorts before
// 'h', so the longer list is tried first and help is counted.
TEST(OptionParserTest, OverlappingAliasListsFirstInByteOrderWins) {
    OptionParser parser(0, "", boost::shared_ptr<OptionTransform>());
    parser.addSwitch("-?,/?,-h,-help", count("help"));
    parser.addSwitch("-h", count("host"));
    EXPECT_EQ(2u, parser.switches.size());
    OptionValueMap results;
    std::vector<std::string> unrecognised;
    parser.parse(results, unrecognised, {"-h"});
    EXPECT_EQ("{help:1}", describe(results));
    // The same alias-list text replaces the entry.
    parser.addSwitch("-h", count("other"));
    // The count stays at 2 because the key "-h" was already there; its option is now other.
    EXPECT_EQ(2u, parser.switches.size());
}

TEST(OptionParserTest, MergeAndContents) {
    OptionParser global(0, "", boost::shared_ptr<OptionTransform>());
    EXPECT_FALSE(global.hasSwitches());
    EXPECT_FALSE(global.hasPositionals());
    global.addSwitch("-v", count("v"));
    global.addPositional(with_args("command", 1));
    // A shared_ptr<void> made from an int pointer remembers to delete an int, so objects of any
    // type can be kept alive this way.
    global.addRetained(boost::shared_ptr<void>(new int(1)));
    EXPECT_TRUE(global.hasSwitches());
    EXPECT_TRUE(global.hasPositionals());

    OptionParser command(0, "run options", boost::shared_ptr<OptionTransform>());
    // Same alias list as in global but another key, so the results show which of the two options
    // survives the merge.
    command.addSwitch("-v", count("verbose"));
    command.addPositional(with_args("task", 1));

    OptionParser merged(0, "", boost::shared_ptr<OptionTransform>());
    // The order of the merges matters: the later one wins for equal alias lists, and its
    // positionals go behind those already there, so command is filled before task.
    merged.merge(global);
    merged.merge(command);
    EXPECT_EQ(1u, merged.switches.size());
    ASSERT_EQ(2u, merged.positionals.size());
    EXPECT_EQ(1u, merged.retained.size());
    // The title "run options" is not taken over by merge.
    EXPECT_EQ("", merged.title);
    OptionValueMap results;
    std::vector<std::string> unrecognised;
    // The switch between the two plain arguments does not disturb the order in which the
    // positionals are filled.
    merged.parse(results, unrecognised, {"run", "-v", "t1"});
    EXPECT_EQ("{command:\"run\" task:\"t1\" verbose:1}", describe(results));
}

TEST(OptionParserTest, ParseArgvConvertsEachEntry) {
    OptionParser parser(0, "", boost::shared_ptr<OptionTransform>());
    parser.addSwitch("-v", count("v"));
    char a0[] = "-v", a1[] = "x";
    char* argv[] = {a0, a1, nullptr};
    OptionValueMap results;
    std::vector<std::string> unrecognised;
    // The count leaves out the closing null. Entry 0 is parsed as an argument, whereas
    // parseArgvExpanded skips it as the program name.
    EXPECT_EQ(0, parser.parseArgv(results, unrecognised, argv, 2).kind);
    EXPECT_EQ("{v:1}", describe(results));
    EXPECT_EQ("x", joined(unrecognised));
}

// parse runs parseArgvExpanded on a new parser with one switch and one positional. The outputs are
// members, so a test can look at them after the call; each test gets its own fixture object and
// starts with empty ones.
class ParseArgvExpandedTest : public ::testing::Test {
protected:
    // Taken by value, so argv can point at writable texts that live until the call returns.
    OptionError parse(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        // The loop variable must be a reference: pointers into a copy would dangle after each
        // turn.
        for (std::string& a : arguments) argv.push_back(&a[0]);
        // parseArgvExpanded gets no count and relies on this null to find the end.
        argv.push_back(nullptr);
        OptionParser parser(0, "", boost::shared_ptr<OptionTransform>());
        parser.addSwitch("-v", count("v"));
        parser.addPositional(with_args("a", 1));
        return parser.parseArgvExpanded(results, unrecognised, argv.data());
    }

    TestDir dir;
    OptionValueMap results;
    std::vector<std::string> unrecognised;
};

TEST_F(ParseArgvExpandedTest, ArgumentFileIsParsedWithoutTheProgramName) {
    ASSERT_TRUE(dir.ok());
    // The file's line becomes two arguments in place of the "@" one. "first" then fills the only
    // positional, which leaves "extra" over.
    std::string file = dir.write("args", "-v first\n");
    EXPECT_EQ("!0(,)", describe(parse({"prog", "@" + file, "extra"})));
    EXPECT_EQ("{a:\"first\" v:1}", describe(results));
    EXPECT_EQ("extra", joined(unrecognised));
}

TEST_F(ParseArgvExpandedTest, UnknownNameGivesKind6) {
    ASSERT_TRUE(dir.ok());
    std::string missing = dir.path("missing");
    // The error names the file without its "@". "-v" stands before the failing argument, yet the
    // map stays empty, because expansion is finished before parsing begins.
    EXPECT_EQ("!6(" + missing + ",)", describe(parse({"prog", "-v", "@" + missing})));
    EXPECT_EQ("{}", describe(results));
}

// The variable's value is the very argument that names it, so expanding it never yields a plain
// argument; the call must end with an error instead of going on forever.
TEST_F(ParseArgvExpandedTest, SelfNamingVariableGivesKind6) {
    setenv("VX_OPTION_SELF", "@VX_OPTION_SELF", 1);
    OptionError error = parse({"prog", "@VX_OPTION_SELF"});
    // Removed right after the call, so later tests in the same process do not see it.
    unsetenv("VX_OPTION_SELF");
    EXPECT_EQ(6, error.kind);
    EXPECT_EQ("{}", describe(results));
}

}  // namespace
