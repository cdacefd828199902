// The text formatter: lists, maps, modes, error texts, option errors,
// error sections and command results.

#include <string>
#include <vector>

#include "cloud/fetch/cloud_command.h"
#include "cloud/fetch/fetch_test_support.h"

namespace {

using fetchtest::OutputTest;
using fetchtest::RecordingSink;
using fetchtest::makeObject;

// The elements are texts v0, v1 and so on, so a printed value also tells its index.
CloudValue textList(size_t count) {
    CloudValueList* list = new CloudValueList();
    for (size_t i = 0; i < count; ++i) list->push_back(CloudValue("v" + std::to_string(i)));
    return CloudValue(list);
}

// An indent above 0 is what makes the list count as nested. With 12 elements the widest index, 11,
// has two digits, so values start three columns after the indent: "0" gets two spaces, "11" one.
TEST_F(OutputTest, NestedListShowsIndexesAndAlignsItsElements) {
    output->indent = 2;
    output->print(textList(12));
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        std::string index = std::to_string(i);
        expected += "  " + index + std::string(3 - index.size(), ' ') + "v" + index + "\n";
    }
    EXPECT_EQ(outText.str(), expected);
    // Printing raises the indent for the elements and has to restore the caller's value.
    EXPECT_EQ(output->indent, 2u);
}

// At indent 0 no indexes are printed, unlike in the nested case above.
TEST_F(OutputTest, TopLevelListShowsElementsAlone) {
    output->print(textList(3));
    EXPECT_EQ(outText.str(), "v0\nv1\nv2\n");
}

// The longest key, abcd, sets the column: 4 characters and a space, so ab is followed by three
// spaces.
TEST_F(OutputTest, MapValuesStartAtACommonColumn) {
    CloudValueMap* map = new CloudValueMap();
    (*map)["ab"] = CloudValue("x");
    (*map)["abcd"] = CloudValue("y");
    output->indent = 1;
    output->print(CloudValue(map));
    EXPECT_EQ(outText.str(), " ab   x\n abcd y\n");
}

// Texts in Inline do not end their line. The switch to Normal writes the missing line break,
// without which "three" would run on after "two".
TEST_F(OutputTest, InlineKeepsItemsOnOneLineUntilItIsLeft) {
    output->setMode(Inline);
    output->visitString("one,");
    output->visitString("two");
    EXPECT_EQ(outText.str(), "one,two");
    output->setMode(Normal);
    output->visitString("three");
    EXPECT_EQ(outText.str(), "one,two\nthree\n");
}

// Name, summary and property p are all left out, yet the entries keep the indent of 2 and the
// indexes they would have below a header.
TEST_F(OutputTest, TerseShowsOnlyEntriesOfAnObject) {
    make(Terse);
    CloudObject* feed = makeObject(CLOUD_OBJECT_COLLECTION, "feed", "1", "summary");
    feed->properties["p"] = CloudValue("hidden");
    feed->appendEntry(CloudValue("e0"));
    feed->appendEntry(CloudValue("e1"));
    output->print(CloudValue(feed));
    // The texts end their lines; nothing else does.
    EXPECT_EQ(outText.str(), "  0 e0\n  1 e1\n");
}

// Errors are not silenced by Terse, but only the header line with name and id appears; the summary
// "detail" needs Verbose.
TEST_F(OutputTest, TerseStillShowsErrorHeadersAndTexts) {
    make(Terse);
    output->print(CloudValue(makeObject(CLOUD_OBJECT_ERROR, "failed", "-20004", "detail")));
    output->visitString("text");
    EXPECT_EQ(errText.str(), "failed (-20004)\n");
    EXPECT_EQ(outText.str(), "text\n");
    EXPECT_TRUE(output->errorReported);
}

TEST_F(OutputTest, VerboseErrorHeaderCarriesTheSummary) {
    make(Verbose);
    output->print(CloudValue(makeObject(CLOUD_OBJECT_ERROR, "failed", "-20004", "detail")));
    EXPECT_EQ(errText.str(), "failed (-20004)\n  detail\n");
}

// The value 7 appears nowhere: the message stands for any integer, and printing one counts as a
// reported error.
TEST_F(OutputTest, IntegerIsReportedOnTheErrorSink) {
    output->print(CloudValue(7));
    EXPECT_EQ(errText.str(), "M26098\n");
    EXPECT_EQ(outText.str(), "");
    EXPECT_TRUE(output->errorReported);
}

// Category comes first here, while the CloudError constructor takes the phase first.
struct ErrorCase {
    int32_t category;
    int32_t phase;
    std::string expected;
};

// Categories 2 and 6 have a row for each of two phases, because the phase picks the message: 2
// gives 26102 in phase 2 and 26113 in phase 3. Categories 13 and 14 add the path, 16 the message
// text and 15 both; in the other rows neither argument may show up.
TEST_F(OutputTest, ErrorTextsFollowCategoryAndPhase) {
    const ErrorCase cases[] = {
        {1, 3, "M26112"},           {2, 2, "M26102"},  {2, 3, "M26113"},   {3, 1, "M26126"},
        {4, 1, "M26127"},           {5, 3, "M26105"},  {6, 2, "M26106"},   {6, 3, "M26128"},
        {7, 3, "M26129"},           {8, 1, "M26104"},  {9, 1, "M26103"},   {10, 1, "M26130"},
        {11, 1, "M26131"},          {12, 3, "M26107"}, {13, 3, "M26108 /nimbra/x"},
        {14, 3, "M26132 /nimbra/x"}, {15, 5, "M26109 /nimbra/x disk full"}, {16, 3, "M26110 disk full"},
    };
    for (const ErrorCase& c : cases) {
        // A new formatter for each row, since errorReported stays set once an error was printed
        // and would make the later checks pass on their own.
        make();
        CloudError error(c.phase, c.category, "/nimbra/x", "disk full");
        output->visitError(error);
        EXPECT_EQ(errText.str(), c.expected + "\n") << "category " << c.category << " phase " << c.phase;
        EXPECT_EQ(outText.str(), "");
        EXPECT_TRUE(output->errorReported);
        errText.str("");
    }
}

// Category 0 has an empty error text, so even a path and a message must not lead to output or set
// the flag.
TEST_F(OutputTest, CategoryZeroPrintsNothing) {
    CloudError error(3, 0, "/nimbra/x", "m");
    output->visitError(error);
    EXPECT_EQ(errText.str() + outText.str(), "");
    EXPECT_FALSE(output->errorReported);
}

// Kind 1 shows the text and ignores the name, kind 2 prints the text as it is, and kind 4 takes
// message 26076 or 26075 depending on whether there is a text. Kinds 0 and 7 print nothing.
TEST_F(OutputTest, OptionErrorsByKind) {
    const struct {
        OptionError error;
        const char* expected;
    } cases[] = {
        {OptionError(1, "-x", "-bogus"), "M26073 -bogus\n"},
        {OptionError(2, "", "cannot convert"), "cannot convert\n"},
        {OptionError(3, "task_name", ""), "M26074 task_name\n"},
        {OptionError(4, "command", "frob"), "M26076 command frob\n"},
        {OptionError(4, "command", ""), "M26075 command\n"},
        {OptionError(5, "-tto", "x"), "M26077 -tto x\n"},
        {OptionError(0, "a", "b"), ""},
        {OptionError(7, "a", "b"), ""},
    };
    for (const auto& c : cases) {
        make();
        // Pretends that a line is pending, so a printed error has to start with a line break; the
        // silent kinds must not write even that.
        output->column = 3;
        output->printOptionError(c.error);
        std::string expected = c.expected[0] ? std::string("\n") + c.expected : "";
        EXPECT_EQ(outText.str(), expected) << "kind " << c.error.kind;
        // The silent kinds leave the column at 3, and the old formatter would then finish its line
        // into the next row's text when make() replaces it.
        output->column = 0;
        outText.str("");
    }
}

// Records the calls of an error section: flushes name their sink.
class SectionTest : public testing::Test {
protected:
    // Both sinks write to one log, which makes the order of flushes and texts across them visible.
    void SetUp() override {
        OutputStreamPtr out(new RecordingSink("out", &log));
        OutputStreamPtr err(new RecordingSink("err", &log));
        output.reset(new CloudOutput(fetchtest::CatalogEnvironment::locale.get(), Normal, out, err));
    }
    // Declared before output so that it is destroyed after it: the formatter may still write to
    // the sinks, which hold a pointer to this string.
    std::string log;
    std::unique_ptr<CloudOutput> output;
};

// Sections nest by the returned flag: the inner enter answers true, so its leave stays on the
// error sink, and only the outer leave, given false, returns to the normal one.
TEST_F(SectionTest, SwitchesFlushOutThenErr) {
    bool previous = output->enterErrorStream();
    EXPECT_FALSE(previous);
    EXPECT_EQ(output->current, output->err);
    output->writeWrapped("e", true, true);
    bool inner = output->enterErrorStream();
    EXPECT_TRUE(inner);
    output->leaveErrorStream(inner);
    EXPECT_EQ(output->current, output->err);
    output->leaveErrorStream(previous);
    EXPECT_EQ(output->current, output->out);
    EXPECT_FALSE(output->onErrorStream);
    EXPECT_TRUE(output->errorReported);
    // Four switches, two in and two out, each flush out and then err, even when the sink does not
    // change. Flushing keeps the order right when both sinks end up in the same place.
    EXPECT_EQ(log, "<out><err>e\n<out><err><out><err><out><err>");
}

// The error object is printed in the middle of the task's properties, so its section has to be
// closed before the task goes on.
TEST_F(SectionTest, ErrorInsideATaskReturnsToTheNormalSink) {
    CloudObject* task = makeObject(25, "Task", "Tasks(1)");
    task->properties["task_status"] = CloudValue("Failed");
    task->properties["error"] = CloudValue(makeObject(CLOUD_OBJECT_ERROR, "boom", "-1"));
    output->print(CloudValue(task));
    EXPECT_EQ(output->current, output->out);
    EXPECT_FALSE(output->onErrorStream);
    EXPECT_TRUE(output->errorReported);
    output->visitString("after");
    EXPECT_EQ(log.substr(log.size() - 6), "after\n");
}

// usage prints a line with the command's name, which lets a test see that the usage path was
// taken.
class TestCommand : public CloudCommand {
public:
    TestCommand() : CloudCommand(nullptr, "test") {}
    void usage(CloudOutput& output) override { output.visitString("usage of " + name); }
    bool execute(CloudOutput&, CloudValue*) override { return true; }
};

// Only kinds 1 and 2 are printed as option errors. Kinds 3 to 5, which printOptionError could also
// word, lead to the usage here, as does 0.
TEST_F(OutputTest, CommandResultIsTheOptionErrorOrTheUsage) {
    const struct {
        int kind;
        const char* expected;
    } cases[] = {
        {1, "M26073 t\n"}, {2, "t\n"}, {0, "usage of test\n"}, {3, "usage of test\n"},
        {4, "usage of test\n"}, {5, "usage of test\n"},
    };
    for (const auto& c : cases) {
        make();
        TestCommand command;
        command.status = OptionError(c.kind, "n", "t");
        output->printCommandResult(command);
        EXPECT_EQ(outText.str(), c.expected) << "kind " << c.kind;
        outText.str("");
    }
}

TEST(CommandBase, ParseKeepsUnknownArgumentsAndChecksTheResults) {
    TestCommand command;
    EXPECT_EQ(command.options.title, "test options");
    command.options.addPositional(boost::shared_ptr<Option>(
        new OptionWithArguments("word", fetchtest::CatalogEnvironment::locale->utf8, 1, 0, "a word", "")));
    std::ostringstream sink;
    CloudOutput output(fetchtest::CatalogEnvironment::locale.get(), Normal,
                       OutputStreamPtr(new OStreamOutputStream(&sink)), OutputStreamPtr(new OStreamOutputStream(&sink)));
    // With no arguments the positional word stays unfilled, and parse fails naming it.
    EXPECT_FALSE(command.parse(output, {}));
    EXPECT_EQ(command.status.kind, OPTION_ERROR_MISSING);
    EXPECT_EQ(command.status.name, "word");
    // "one" fills word; the rest is kept in order, including "-two" although it looks like an
    // option. The status of the failed first parse must not linger.
    EXPECT_TRUE(command.parse(output, {"one", "-two", "three"}));
    EXPECT_EQ(command.status.kind, OPTION_ERROR_NONE);
    EXPECT_EQ(command.extraArguments, (std::vector<std::string>{"-two", "three"}));
}

}  // namespace
