// The command table, the help command and the command runner.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cloud/client/cloud_connection.h"
#include "cloud/client/tools/cloud_json.h"
#include "cloud/client/cloud_error.h"
#include "cloud/client/cloud_object.h"
#include "cloud/fetch/cloud_commands.h"
#include "cloud/fetch/cloud_main.h"
#include "cloud/fetch/cloud_settings.h"
#include "cloud/fetch/cloud_setup.h"
#include "cloud/fetch/fetch_test_support.h"

namespace {

using fetchtest::OutputTest;

// Checks name lookup and listing directly on the command table, then drives whole commands through
// CloudRunCommand. The CommandTest fixture puts a name and arguments into the settings, runs them
// against a CloudNullConnection, and leaves the result, the executed flag and the captured streams
// for the test to inspect. Several tests first dirty the shared state, to show that the runner
// resets it. The last test feeds values straight to the error visitor, without the runner.
TEST(CommandTable, NamesIgnoreCaseButNotLength) {
    CloudNullConnection connection;
    for (const char* name : {"help", "HELP", "Help"}) {
        std::unique_ptr<CloudCommand> command(CloudCreateCommand(&connection, name));
        ASSERT_NE(command, nullptr) << name;
        // The name comes from the command itself, not from the caller's spelling, so "HELP" still
        // reports "help".
        EXPECT_EQ(command->name, "help");
        EXPECT_EQ(command->connection, &connection);
        EXPECT_EQ(command->options.title, "help options");
    }
    for (const char* name : {"helpx", "hel", "", "nosuch"}) {
        EXPECT_EQ(CloudCreateCommand(&connection, name), nullptr) << name;
    }
}

// Covers both modes: the prefix "d" finds two names, empty text lists the full table in its order,
// and "wai" in exact mode finds nothing although it is a prefix of "wait". Adding or moving a
// table row changes the expected text for "".
TEST(CommandTable, ListingByPrefixOrExactName) {
    struct Case {
        const char* text;
        bool exact;
        const char* expected;
    } cases[] = {
        {"d", false, R"({"list":[{"text":"describe"},{"text":"download"}]})"},
        {"", false,
         R"({"list":[{"text":"help"},{"text":"describe"},{"text":"download"},{"text":"poll"},)"
         R"({"text":"queue"},{"text":"run"},{"text":"wait"}]})"},
        {"WAIT", true, R"({"list":[{"text":"wait"}]})"},
        {"wai", true, R"({"list":[]})"},
        {"waitx", false, R"({"list":[]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(CloudValueToJSON(CloudListCommands(c.text, c.exact)), c.expected) << c.text;
}

class CommandTest : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        connection.reset(new CloudNullConnection);
    }
    // Runs the command through the runner; out and err are read afterwards.
    bool run(const std::string& name, const std::vector<std::string>& arguments = {}) {
        settings.command = name;
        settings.arguments = arguments;
        return CloudRunCommand(connection, &settings, output.get(), &result, &executed);
    }
    // Tests look for this at position 0, which proves that the usage comes before other text on
    // that stream.
    std::string usageStart() const { return "M26114 "; }

    CloudConnectionHolder connection;
    CloudSettings settings;
    CloudValue result;
    bool executed = false;
};

TEST_F(CommandTest, HelpWithoutArgumentPrintsTheGlobalUsage) {
    EXPECT_TRUE(run("help"));
    EXPECT_TRUE(executed);
    EXPECT_FALSE(output->errorReported);
    std::string out = finish();
    EXPECT_EQ(out.find(usageStart()), 0u) << out;
    EXPECT_NE(out.find("-cc"), std::string::npos);
    EXPECT_EQ(errText.str(), "");
}

TEST_F(CommandTest, HelpOfAnUnknownNameFailsToParse) {
    EXPECT_FALSE(run("help", {"nosuch"}));
    // False here means that the failure came before execution: apply found no target for "nosuch".
    EXPECT_FALSE(executed);
    EXPECT_TRUE(output->errorReported);
    finish();
    // Printed through the help command's usage, on the error sink.
    std::string err = errText.str();
    EXPECT_EQ(err.find(usageStart()), 0u) << err;
    EXPECT_NE(err.find("M26076 command nosuch"), std::string::npos) << err;
    EXPECT_EQ(outText.str(), "");
}

TEST_F(CommandTest, UnknownCommandTwiceStartsCleanEachTime) {
    for (int i = 0; i < 2; ++i) {
        // Emptied on each pass, so that the count below sees the output of one run only.
        errText.str("");
        // A string is planted so that the isInt check proves the runner replaced the old result.
        result = CloudValue("left over");
        EXPECT_FALSE(run("bogus"));
        EXPECT_FALSE(executed);
        EXPECT_TRUE(result.isInt());
        EXPECT_EQ(settings.status, 0);
        EXPECT_EQ(settings.status_option, "");
        std::string err = errText.str();
        EXPECT_NE(err.find("M26076 command bogus"), std::string::npos) << err;
        // The first and last occurrence coincide, so the message was printed exactly once.
        EXPECT_EQ(err.find("M26076"), err.rfind("M26076"));
    }
}

// A status already in the settings stops even a valid command. Statuses 1 and 2 print only their
// line, 3 and 4 print the usage too, and each run must leave the status at 0 again.
TEST_F(CommandTest, SettingsStatusesPrintBareOrWithUsage) {
    struct Case {
        int status;
        const char* option;
        const char* text;
        bool withUsage;
        const char* line;
    } cases[] = {
        {1, "", "x", false, "M26073 x"},
        {2, "", "plain text", false, "plain text"},
        {3, "-o", "", true, "M26074 -o"},
        {4, "describe", "", true, "M26075 describe"},
    };
    for (const Case& c : cases) {
        errText.str("");
        settings.setStatus(OptionError(c.status, c.option, c.text));
        EXPECT_FALSE(run("help"));
        std::string err = errText.str();
        EXPECT_EQ(err.find(usageStart()) != std::string::npos, c.withUsage) << err;
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_EQ(settings.status, 0);
    }
}

TEST_F(CommandTest, RunnerResetsTheFormatter) {
    // Puts the formatter in the state a failed command could leave behind: error flag set and
    // output directed to the error sink.
    output->errorReported = true;
    output->onErrorStream = true;
    output->current = output->err;
    result = CloudValue("left over");
    EXPECT_TRUE(run("HELP"));
    EXPECT_TRUE(executed);
    EXPECT_FALSE(output->errorReported);
    EXPECT_FALSE(output->onErrorStream);
    EXPECT_TRUE(result.isInt());
    EXPECT_EQ(finish().find(usageStart()), 0u);
}

// Without a connection even a name from the table is reported as unknown, with the same message as
// "bogus".
TEST_F(CommandTest, NoConnectionIsAnUnknownCommand) {
    connection.reset();
    EXPECT_FALSE(run("help"));
    EXPECT_FALSE(executed);
    EXPECT_NE(errText.str().find("M26076 command help"), std::string::npos);
}

TEST_F(CommandTest, ErrorVisitorReportsTheFirstErrorText) {
    CloudLoadMessages();
    const int task = CLOUD_OBJECT_FIRST_CATEGORY + CloudCategoryIndex("Nimbra.CloudTask");
    CloudObject* failedTask = fetchtest::makeObject(task, "t", "1");
    failedTask->properties["error"] = CloudValue(fetchtest::makeObject(CLOUD_OBJECT_ERROR, "task broke", "e"));
    CloudObject* plainTask = fetchtest::makeObject(task, "t", "2");
    // An error property that is not an object does not count as a failure, so this task lets the
    // command proceed.
    plainTask->properties["error"] = CloudValue("not an object");
    struct Case {
        CloudValue value;
        bool proceeds;
        const char* printed;
    } cases[] = {
        {CloudValue("refused"), false, "M26759 refused"},
        {CloudValue(fetchtest::makeObject(CLOUD_OBJECT_ERROR, "bad cloud", "e")), false, "M26759 bad cloud"},
        {CloudValue(failedTask), false, "M26759 task broke"},
        {CloudValue(plainTask), true, ""},
        {CloudValue(new CloudError(2, 13, "/x", "gone")), true, ""},
        {CloudValue(7), true, ""},
    };
    // The visitor stops on a string, on an error object and on a task that holds an error object.
    // A CloudError value and an integer pass without output. Each case gets a new visitor, so
    // proceed starts afresh.
    for (Case& c : cases) {
        errText.str("");
        CloudCommandErrorVisitor visitor(output.get(), 26759);
        c.value.accept(visitor);
        EXPECT_EQ(visitor.proceed, c.proceeds) << c.printed;
        // A printed message ends in exactly one newline; an empty expectation means that nothing
        // at all was written.
        EXPECT_EQ(errText.str(), c.printed[0] != '\0' ? std::string(c.printed) + "\n" : "") << c.printed;
    }
}

}  // namespace
