// Headers and shown properties by object type.

#include <string>

#include "cloud/fetch/fetch_test_support.h"

namespace {

using fetchtest::OutputTest;
using fetchtest::makeObject;

// Changes the given object and returns the same pointer, so that it can wrap makeObject in one
// expression.
CloudObject* withProperties(CloudObject* object, const std::vector<std::pair<std::string, CloudValue>>& properties) {
    for (const auto& property : properties) object->properties[property.first] = property.second;
    return object;
}

// secret_port is in neither the base names nor those of type 18, so it tells a selection from a
// full listing.
CloudValue host() {
    return CloudValue(withProperties(makeObject(18, "host1", "Hosts(1)", "main host"),
                                     {{"agent_version", "2"},
                                      {"NumLogicalProcessors", "4"},
                                      {"object_uri", "/h"},
                                      {"secret_port", "99"}}));
}

// Capitals sort before small letters, which puts NumLogicalProcessors first; its 20 characters and
// a space set the column of the values.
TEST_F(OutputTest, HostShowsItsSelectionInNormalAndAllInVerbose) {
    output->print(host());
    EXPECT_EQ(outText.str(),
              "host1 main host\n"
              "  NumLogicalProcessors 4\n"
              "  agent_version        2\n"
              "  object_uri           /h\n");
    outText.str("");
    make(Verbose);
    output->print(host());
    EXPECT_EQ(outText.str(),
              "host1 main host\n"
              "  NumLogicalProcessors 4\n"
              "  agent_version        2\n"
              "  object_uri           /h\n"
              "  secret_port          99\n");
}

// The words follow the table's order, not that of the properties. The integer 1 and the text "yes"
// do not count, and is_list is ignored on type 22 because its row belongs to type 14. "summary"
// never appears, even when no flag is set.
TEST_F(OutputTest, FlagWordsReplaceTheSummary) {
    const struct {
        int32_t type;
        std::vector<std::pair<std::string, CloudValue>> flags;
        const char* expected;
    } cases[] = {
        {14, {{"is_list", "1"}, {"is_ordered", "1"}, {"is_enum", "0"}}, "dt (list,ordered)\n"},
        {14, {}, "dt\n"},
        {14, {{"is_list", CloudValue(1)}, {"is_object", "yes"}}, "dt\n"},
        {22, {{"is_cloud_partner", "1"}, {"is_list", "1"}}, "dt (cloud_partner)\n"},
    };
    for (const auto& c : cases) {
        make();
        output->print(CloudValue(withProperties(makeObject(c.type, "dt", "1", "summary"), c.flags)));
        EXPECT_EQ(outText.str(), c.expected);
        outText.str("");
    }
}

// The object's name, Events(1), is never shown. The severity letter stands before the summary;
// when the severity is absent, empty or not a text, the summary alone becomes the name. The
// property line itself depends only on the property being there.
TEST_F(OutputTest, EventsShowTheSeverityLetter) {
    CloudValueMap* notText = new CloudValueMap();
    const struct {
        CloudOutputMode mode;
        std::vector<std::pair<std::string, CloudValue>> properties;
        const char* expected;
    } cases[] = {
        {Normal, {{"event_severity", "Warning"}}, "(W) disk low\n  event_severity Warning\n"},
        {Normal, {}, "disk low\n"},
        {Normal, {{"event_severity", ""}}, "disk low\n  event_severity\n"},
        {Normal, {{"event_severity", CloudValue(notText)}}, "disk low\n  event_severity\n"},
        {Inline, {{"event_severity", "Warning"}}, "disk low"},
    };
    for (const auto& c : cases) {
        make(c.mode);
        output->print(CloudValue(withProperties(makeObject(15, "Events(1)", "1", "disk low"), c.properties)));
        EXPECT_EQ(outText.str(), c.expected);
        // The Inline row leaves its line pending, and the line break written when the formatter is
        // replaced would otherwise land in the next row's text.
        output->column = 0;
        outText.str("");
    }
}

// The id takes the place of "title" in the header.
TEST_F(OutputTest, AgentActionShowsItsId) {
    output->print(CloudValue(withProperties(makeObject(9, "title", "AgentActions(7)"), {{"host_id", "3"}})));
    EXPECT_EQ(outText.str(), "AgentActions(7)\n  host_id 3\n");
}

// object_name is not among the names of type 12, so the line can only come from the check that
// applies to all types.
TEST_F(OutputTest, ObjectNameIsShownOnlyAsANonEmptyText) {
    const struct {
        CloudValue value;
        const char* expected;
    } cases[] = {
        {CloudValue("db1"), "x\n  object_name db1\n"},
        {CloudValue(""), "x\n"},
        {CloudValue(5), "x\n"},
    };
    for (const auto& c : cases) {
        make();
        output->print(CloudValue(withProperties(makeObject(12, "x", "1"), {{"object_name", c.value}})));
        EXPECT_EQ(outText.str(), c.expected);
        outText.str("");
    }
}

// Each property tests one list: object_uri and task_status are head names, run_mode is a base name
// only and schedule_id a task name only.
CloudObject* task() {
    return withProperties(makeObject(25, "Echo", "Tasks(5001)", "a summary"),
                          {{"object_uri", "/t"}, {"task_status", "Failed"}, {"schedule_id", "9"}, {"run_mode", "x"}});
}

// The head names and the error are shown, run_mode and schedule_id are not. Values start at column
// 14, the indent of 2 plus 12 for task_status and a space; "  error" already takes 7 columns on
// the normal sink, so 7 spaces remain for the error sink.
TEST_F(OutputTest, TaskWithAnErrorShowsTheErrorOnTheErrorSink) {
    CloudObject* failed = task();
    failed->properties["error"] = CloudValue(makeObject(CLOUD_OBJECT_ERROR, "boom", "-20004"));
    output->print(CloudValue(failed));
    // Both sinks share the column: the error's header continues the key's
    // line on the error sink.
    EXPECT_EQ(outText.str(),
              "Echo\n"
              "  error"
              "  object_uri  /t\n"
              "  task_status Failed\n");
    EXPECT_EQ(errText.str(), "       boom (-20004)\n");
    EXPECT_TRUE(output->errorReported);
}

// In Normal the arguments are mixed with the head names in key order, without a line for outargs
// itself. Inline shows the arguments alone after the name, and Verbose keeps them as a nested map
// among all properties.
TEST_F(OutputTest, TaskOutputArgumentsByMode) {
    auto withOutargs = [] {
        CloudObject* done = task();
        CloudValueMap* outargs = new CloudValueMap();
        (*outargs)["result"] = CloudValue("42");
        done->properties["outargs"] = CloudValue(outargs);
        return CloudValue(done);
    };
    output->print(withOutargs());
    EXPECT_EQ(outText.str(),
              "Echo\n"
              "  object_uri  /t\n"
              "  result      42\n"
              "  task_status Failed\n");
    outText.str("");
    make(Inline);
    output->print(withOutargs());
    EXPECT_EQ(outText.str(), "Echoresult42");
    // Keeps the pending Inline line from adding a line break to the text of the Verbose check.
    output->column = 0;
    outText.str("");
    make(Verbose);
    output->print(withOutargs());
    EXPECT_EQ(outText.str(),
              "Echo\n"
              "  object_uri  /t\n"
              "  outargs     result 42\n"
              "  run_mode    x\n"
              "  schedule_id 9\n"
              "  task_status Failed\n");
}

// Both properties are present but of the wrong kind, so the task is treated as having neither:
// base and task names apply, and since error and outargs are in neither list they are not shown.
TEST_F(OutputTest, PlainTaskAddsTheTaskProperties) {
    CloudObject* plain = task();
    plain->properties["outargs"] = CloudValue("not a map");
    plain->properties["error"] = CloudValue("not an object");
    output->print(CloudValue(plain));
    EXPECT_EQ(outText.str(),
              "Echo\n"
              "  object_uri  /t\n"
              "  run_mode    x\n"
              "  schedule_id 9\n"
              "  task_status Failed\n");
    // A text under "error" opens no error section.
    EXPECT_EQ(errText.str(), "");
}

}  // namespace
