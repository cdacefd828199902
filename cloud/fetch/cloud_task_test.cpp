// The task visitors and the sorting of the wait: running tests, last
// objects, task definitions as options, task lookups, failure texts and the
// verdict of a wait that does not poll.

#include <string>
#include <vector>

#include "cloud/client/cloud_connection.h"
#include "cloud/fetch/cloud_task_visitors.h"
#include "cloud/fetch/cloud_task_wait.h"
#include "cloud/fetch/fetch_test_support.h"

namespace {

using fetchtest::OutputTest;
using fetchtest::makeObject;

// A list of pairs keeps the order written in a test; if a name comes twice, the later value wins
// when objectWith assigns them.
typedef std::vector<std::pair<std::string, CloudValue>> Properties;

// The object is returned as a bare pointer. It belongs to the caller until it is wrapped in a
// CloudValue, which then shares ownership.
CloudObject* objectWith(int32_t type, const Properties& properties, const std::string& name = "t",
                        const std::string& id = "1") {
    CloudObject* object = makeObject(type, name, id);
    for (const auto& property : properties) object->properties[property.first] = property.second;
    return object;
}

// Follows a pointer that the test environment sets, so it may be called from running tests but not
// from the initializers of globals.
UTLocale& locale() { return *fetchtest::CatalogEnvironment::locale; }

// One sign of activity is enough: "stopped" together with task_status "Running" still counts as
// running. Values that are not text are skipped without ending the search, the comparison of
// "Running" respects case, and an object of type 4 never counts, whatever its properties say.
TEST(TaskIsRunning, Table) {
    const struct {
        int32_t type;
        Properties properties;
        bool running;
    } cases[] = {
        {25, {{"running_status", "stopped"}, {"task_status", "Running"}}, true},
        {25, {{"running_status", "started"}}, true},
        {25, {{"run_mode", "stop"}, {"task_status", "Success"}}, false},
        {25, {{"run_mode", "go"}}, true},
        {4, {{"running_status", "started"}}, false},
        {25, {{"running_status", CloudValue(1)}, {"run_mode", CloudValue(new CloudValueMap())},
              {"task_status", CloudValue(new CloudValueList())}},
         false},
        {25, {{"running_status", CloudValue(1)}, {"task_status", "Running"}}, true},
        {25, {{"task_status", "running"}}, false},
        {25, {}, false},
    };
    for (const auto& c : cases) {
        CloudObject* task = objectWith(c.type, c.properties);
        // The distance from the start of the table gives the case number; this works because c is
        // a reference into the table and not a copy.
        EXPECT_EQ(CloudTaskIsRunning(*task), c.running) << "case " << (&c - cases);
        // The check takes a plain reference and the object was never wrapped, so it is freed here.
        delete task;
    }
}

TEST(FindLastObject, ListsCollectionsAndOtherValues) {
    CloudObject* feed = makeObject(CLOUD_OBJECT_COLLECTION, "f", "0");
    feed->appendEntry(CloudValue(makeObject(25, "first", "1")));
    feed->appendEntry(CloudValue(makeObject(25, "second", "2")));
    // A closing entry that is not an object must be passed over, so the answer is "second" and not
    // the text.
    feed->appendEntry(CloudValue("text"));
    CloudValue last = CloudFindLastObject(CloudValue(feed));
    ASSERT_TRUE(last.isObject());
    EXPECT_EQ(boost::get<boost::shared_ptr<CloudObject>>(last)->name, "second");

    CloudValue empty = CloudFindLastObject(CloudValue(new CloudValueList()));
    // Without any object the answer is the integer 0, so callers have to test the type before they
    // take an object out.
    ASSERT_TRUE(empty.isInt());
    EXPECT_EQ(boost::get<int32_t>(empty), 0);

    CloudValue error(new CloudError(3, 13, "/x", ""));
    CloudValue same = CloudFindLastObject(error);
    ASSERT_TRUE(same.isError());
    // Compares the pointers: the error is handed through as the same shared object, not rebuilt.
    EXPECT_EQ(boost::get<boost::shared_ptr<CloudError>>(same), boost::get<boost::shared_ptr<CloudError>>(error));
}

// A command bound to the definitions of an answer.
class OptionsVisitorTest : public testing::Test {
protected:
    void bind(const CloudValue& answer, bool allowInternal = false) {
        // The visitor writes its results into the members of the fixture. A second bind in one
        // test therefore meets the parser and command the first one left behind.
        CloudTaskOptionsVisitor visitor(parser, command, name, description, allowInternal, locale(), status);
        answer.accept(visitor);
    }
    // The keys come in the order in which the positional arguments were added, so the tests check
    // order as well as content.
    std::vector<std::string> keys() const {
        std::vector<std::string> keys;
        for (const auto& option : parser.positionals) keys.push_back(option->key);
        return keys;
    }
    static CloudValue definition(const CloudValue& parms, const Properties& more = {}) {
        CloudObject* object = objectWith(26, more, "Echo", "TaskDefinitions(110)");
        object->summary = "Answers";
        object->related["help"] = CloudValue("/nimbra/help/Echo.html");
        // Assigned after the extra properties, so a "parms" entry among those would be
        // overwritten.
        object->properties["parms"] = parms;
        return CloudValue(object);
    }
    static CloudValue parameter(const Properties& entries) {
        CloudValueMap* map = new CloudValueMap();
        // The map is filled before it is wrapped; from then on the CloudValue owns it.
        for (const auto& entry : entries) (*map)[entry.first] = entry.second;
        return CloudValue(map);
    }

    OptionParser parser{0, "run options"};
    CloudObject command;
    // The starting texts differ from the results, which shows that the name is extended, from
    // "run" to "run Echo", while the description is replaced.
    std::string name = "run";
    std::string description = "old";
    OptionError status;
};

TEST_F(OptionsVisitorTest, TextParametersSplitAtCommasOnly) {
    // Empty pieces between and after commas vanish, but the blank before "c" stays and the second
    // "a" is kept as an argument of its own.
    bind(definition(CloudValue("a,,b, c,a,")));
    EXPECT_EQ(keys(), (std::vector<std::string>{"a", "b", " c", "a"}));
    for (const auto& option : parser.positionals) {
        // A plain text list carries no details, so each argument gets the same stock description
        // and no default.
        EXPECT_EQ(option->description, "TASK ARGUMENT");
        EXPECT_TRUE(option->defaultValue.isNull());
    }
    EXPECT_EQ(status.kind, OPTION_ERROR_NONE);
}

TEST_F(OptionsVisitorTest, BindingUpdatesTheCommand) {
    bind(definition(CloudValue("a")));
    // Asserted first, because the next line reads the property. Its presence is also how the later
    // tests tell whether a definition was bound.
    ASSERT_TRUE(command.hasProperty("_taskdefinition_id"));
    EXPECT_EQ(command.getPropertyString("_taskdefinition_id"), "TaskDefinitions(110)");
    EXPECT_EQ(command.getRelated("help"), "/nimbra/help/Echo.html");
    EXPECT_EQ(name, "run Echo");
    EXPECT_EQ(description, "Answers");
}

TEST_F(OptionsVisitorTest, ParameterMaps) {
    CloudValueList* parms = new CloudValueList();
    // Seven maps go in and three arguments come out. A missing, empty or non-text name drops the
    // entry, and so does parm_mode_in "N"; a lower-case "n" does not.
    parms->push_back(parameter({{"description", "no name"}}));
    parms->push_back(parameter({{"parm_name", ""}}));
    parms->push_back(parameter({{"parm_name", CloudValue(3)}}));
    parms->push_back(parameter({{"parm_name", "out"}, {"parm_mode_in", "N"}}));
    parms->push_back(parameter({{"parm_name", "lower"}, {"parm_mode_in", "n"}}));
    parms->push_back(parameter({{"parm_name", "count"}, {"default", "1"}, {"description", "How often"}}));
    // Details of the wrong type do not drop the argument: the integer default becomes null and the
    // integer description an empty text.
    parms->push_back(parameter({{"parm_name", "odd"}, {"default", CloudValue(1)}, {"description", CloudValue(2)}}));
    bind(definition(CloudValue(parms)));
    EXPECT_EQ(keys(), (std::vector<std::string>{"lower", "count", "odd"}));
    // Index 1, since "lower" is the first entry that was kept.
    const Option& count = *parser.positionals[1];
    ASSERT_TRUE(count.defaultValue.isString());
    EXPECT_EQ(count.defaultValue.getString(), "1");
    EXPECT_EQ(count.description, "How often");
    EXPECT_TRUE(parser.positionals[2]->defaultValue.isNull());
    EXPECT_EQ(parser.positionals[2]->description, "");
}

TEST_F(OptionsVisitorTest, InternalDefinitionsBindOnlyWhenAllowed) {
    bind(definition(CloudValue("a"), {{"internal", "1"}}));
    EXPECT_FALSE(command.hasProperty("_taskdefinition_id"));
    EXPECT_TRUE(keys().empty());
    // Only the text "1" hides.
    bind(definition(CloudValue("a"), {{"internal", CloudValue(1)}}));
    EXPECT_TRUE(command.hasProperty("_taskdefinition_id"));
    // The second bind has set the id already; without clearing it the last check would pass even
    // if nothing were bound.
    command.properties.clear();
    bind(definition(CloudValue("a"), {{"internal", "1"}}), true);
    EXPECT_TRUE(command.hasProperty("_taskdefinition_id"));
}

TEST_F(OptionsVisitorTest, CollectionsBindOnlyASingleDefinition) {
    CloudObject* two = makeObject(CLOUD_OBJECT_COLLECTION, "defs", "0");
    two->appendEntry(definition(CloudValue("a")));
    two->appendEntry(definition(CloudValue("b")));
    bind(CloudValue(two));
    // With two definitions there is no telling which one is meant, so nothing is bound, and this
    // is not reported as an error either.
    EXPECT_FALSE(command.hasProperty("_taskdefinition_id"));
    EXPECT_EQ(status.kind, OPTION_ERROR_NONE);
    CloudObject* one = makeObject(CLOUD_OBJECT_COLLECTION, "defs", "0");
    one->appendEntry(definition(CloudValue("a")));
    bind(CloudValue(one));
    // The parser is the one used above, so the single key also proves that the collection of two
    // added no arguments.
    EXPECT_EQ(keys(), (std::vector<std::string>{"a"}));
}

TEST_F(OptionsVisitorTest, ErrorObjectsButTheUnknownNameCode) {
    // The code is passed as the id of the object and the message as its name. For -20004 the
    // status stays empty, so a caller has to notice by the missing binding that no definition was
    // found.
    bind(CloudValue(makeObject(CLOUD_OBJECT_ERROR, "no such definition", "-20004")));
    EXPECT_EQ(status.kind, OPTION_ERROR_NONE);
    bind(CloudValue(makeObject(CLOUD_OBJECT_ERROR, "permission denied", "-20010")));
    EXPECT_EQ(status.kind, OPTION_ERROR_CHARSET);
    // The option name stays empty, which leaves the message of the service as the whole error.
    EXPECT_EQ(status.name, "");
    EXPECT_EQ(status.text, "permission denied");
}

TEST_F(OptionsVisitorTest, ATextAnswerIsAFailure) {
    // A bare text is never a definition, so it is taken as the message of the failure.
    bind(CloudValue("service text"));
    EXPECT_EQ(status.kind, OPTION_ERROR_CHARSET);
    EXPECT_EQ(status.text, "service text");
}

TEST_F(OutputTest, LookupCollectsTasksAndNamesOtherObjects) {
    CloudValueList found;
    OptionError status;
    std::string id = "Tasks(7)";
    CloudObject* feed = makeObject(CLOUD_OBJECT_COLLECTION, "Tasks", "0");
    feed->appendEntry(CloudValue(makeObject(25, "Echo", "Tasks(7)")));
    // An object of another type is not collected, but the tasks found beside it are kept.
    feed->appendEntry(CloudValue(makeObject(18, "host", "Hosts(1)")));
    CloudTaskLookupIdVisitor lookup(found, id, *output, status);
    CloudValue(feed).accept(lookup);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(boost::get<boost::shared_ptr<CloudObject>>(found[0])->id, "Tasks(7)");
    EXPECT_EQ(status.kind, OPTION_ERROR_NOT_ALLOWED);
    EXPECT_EQ(status.name, "task_id");
    // The error carries the id that was looked up, not "Hosts(1)", the id of the object that did
    // not fit.
    EXPECT_EQ(status.text, "Tasks(7)");
    EXPECT_EQ(outText.str(), "");

    CloudValueList none;
    OptionError clean;
    CloudTaskLookupIdVisitor empty(none, id, *output, clean);
    CloudValue(makeObject(CLOUD_OBJECT_COLLECTION, "Tasks", "0")).accept(empty);
    // An empty answer leaves both the list and the status empty, so a caller has to check the list
    // to see that nothing matched.
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(clean.kind, OPTION_ERROR_NONE);
}

TEST_F(OutputTest, LookupInVerbosePrintsWhatItJudges) {
    // Replaces the formatter of the fixture, so this has to come before the visitor takes its
    // reference to it.
    make(Verbose);
    CloudValueList found;
    OptionError status;
    std::string id = "7";
    CloudTaskLookupIdVisitor lookup(found, id, *output, status);
    CloudValue(makeObject(25, "Echo", "Tasks(7)")).accept(lookup);
    // The visitor itself prints the object in this mode; in the test above, without it, the same
    // lookup printed nothing.
    EXPECT_EQ(outText.str(), "Echo\n");
}

TEST(ErrorHandler, FailureTexts) {
    const auto statusOf = [](const CloudValue& value) {
        // The starting values are recognizable, so a case can tell a status that was left alone
        // from one that was reset.
        OptionError status(0, "x", "y");
        CloudTaskErrorHandlerVisitor visitor(locale(), status);
        value.accept(visitor);
        return status;
    };
    OptionError fromInt = statusOf(CloudValue(0));
    EXPECT_EQ(fromInt.kind, OPTION_ERROR_CHARSET);
    EXPECT_EQ(fromInt.name, "");
    // A bare integer has no text of its own and gets a general message. Formatted messages end in
    // a line feed, while a text answer is passed on unchanged.
    EXPECT_EQ(fromInt.text, "M26098\n");
    EXPECT_EQ(statusOf(CloudValue("as is")).text, "as is");

    // The object in front of the error neither fills the status nor stops the walk through the
    // list.
    CloudValueList* objectThenError = new CloudValueList();
    objectThenError->push_back(CloudValue(makeObject(25, "t", "1")));
    objectThenError->push_back(CloudValue(new CloudError(3, 13, "/nimbra/x", "")));
    EXPECT_EQ(statusOf(CloudValue(objectThenError)).text, "M26108 /nimbra/x\n");

    CloudValueList* twoErrors = new CloudValueList();
    twoErrors->push_back(CloudValue(new CloudError(3, 13, "/first", "")));
    twoErrors->push_back(CloudValue(new CloudError(3, 14, "/second", "")));
    // Each error overwrites the one before, so the last in the list is reported. The second code,
    // 14 instead of 13, also selects another message.
    EXPECT_EQ(statusOf(CloudValue(twoErrors)).text, "M26132 /second\n");

    OptionError untouched = statusOf(CloudValue(makeObject(25, "t", "1")));
    // An object is no failure: kind 0 and the text "y" are still those given at the start.
    EXPECT_EQ(untouched.kind, 0);
    EXPECT_EQ(untouched.text, "y");
}

TEST_F(OutputTest, ErrorHandlerLeavesTheRealOutputAlone) {
    OptionError status;
    // The visitor gets just the locale of the formatter, so turning an error into text can neither
    // set the flags of the real output nor write to its streams.
    CloudTaskErrorHandlerVisitor visitor(*output->locale, status);
    CloudValue(new CloudError(3, 13, "/x", "")).accept(visitor);
    EXPECT_FALSE(output->errorReported);
    EXPECT_EQ(outText.str() + errText.str(), "");
}

// A wait that does not poll sends no request, so the connection stays idle.
class SortingTest : public OutputTest {
protected:
    bool waitOnce(const CloudValue& tasks, bool waitForAll, CloudValue* result) {
        // The zero limit means the tasks are sorted and judged once, as they were handed in.
        return CloudStartTaskAndWait(&connection, tasks, 0, waitForAll, *output, result);
    }
    // Should a request be sent after all, it would go to a local port where no test server listens
    // and show up as an error.
    CloudHTTPConnection connection{"127.0.0.1", 1};
};

TEST_F(SortingTest, FinishedTasksAreShownAndJudged) {
    CloudValueList* tasks = new CloudValueList();
    tasks->push_back(CloudValue(objectWith(25, {{"task_status", "Running"}}, "running")));
    tasks->push_back(CloudValue(objectWith(25, {{"task_status", "Success"}}, "done")));
    CloudValue result;
    // A task that is still running does not fail the wait, even though waiting for all was asked
    // for; only its state at this moment is judged.
    EXPECT_TRUE(waitOnce(CloudValue(tasks), true, &result));
    ASSERT_TRUE(result.isList());
    ASSERT_EQ(result.getList().size(), 2u);
    // The result keeps the order of the input, with running and finished tasks in one list.
    EXPECT_EQ(boost::get<boost::shared_ptr<CloudObject>>(result.getList()[0])->name, "running");
    EXPECT_EQ(boost::get<boost::shared_ptr<CloudObject>>(result.getList()[1])->name, "done");
    EXPECT_EQ(outText.str(), "running\n  task_status Running\ndone\n  task_status Success\n");
}

TEST_F(SortingTest, AFailedTaskFailsTheWait) {
    CloudObject* failed = objectWith(25, {{"task_status", "Failed"}}, "failed");
    // The result pointer may be null when only the verdict matters.
    EXPECT_FALSE(waitOnce(CloudValue(failed), true, nullptr));
    EXPECT_EQ(outText.str(), "failed\n  task_status Failed\n");
    outText.str("");
    // An empty collection has nothing that could fail, so the wait succeeds and prints nothing.
    EXPECT_TRUE(waitOnce(CloudValue(makeObject(CLOUD_OBJECT_COLLECTION, "empty", "0")), false, nullptr));
    EXPECT_EQ(outText.str(), "");
}

TEST_F(SortingTest, NothingToWatchEndsAWaitWithoutALimit) {
    // A poll would fail against the idle connection; none is sent.
    EXPECT_TRUE(CloudStartTaskAndWait(&connection, CloudValue(new CloudValueList()), -1, false, *output, nullptr));
    // A task that has already finished leaves nothing to watch either, so the missing limit does
    // not make the call hang.
    EXPECT_TRUE(CloudStartTaskAndWait(&connection, CloudValue(objectWith(25, {{"task_status", "Success"}})), -1,
                                      false, *output, nullptr));
    // A poll that failed would have been reported on this formatter, so the clear flag backs up
    // the two results above.
    EXPECT_FALSE(output->errorReported);
}

}  // namespace
