#ifndef CLOUD_FETCH_CLOUD_TASK_WAIT_H
#define CLOUD_FETCH_CLOUD_TASK_WAIT_H

// Watching cloud tasks until they finish: sorting into running and finished
// tasks, long polls, fetching the running ones again, and the verdict.

#include <cstdint>

#include "cloud/client/cloud_object.h"
#include "cloud/client/cloud_value.h"
#include "cloud/fetch/cloud_task_visitors.h"
#include "cmdline/option.h"

class CloudConnection;
class CloudOutput;

// True while the task runs: a running_status other than "stopped" (entries
// only), a run_mode other than "stop", or the task_status "Running".
// Values that are no texts count as absent.
bool CloudTaskIsRunning(const CloudObject& task);

// The last object inside a value (lists and collections walked; the int 0
// when there is none); any other value is its own answer.
CloudValue CloudFindLastObject(const CloudValue& value);

// Sorts the tasks it visits into copies in running and finished. While
// refreshing, a running task is fetched again and sorted by its new state.
class CloudTaskWaitVisitor : public CloudTaskErrorHandlerVisitor {
public:
    CloudTaskWaitVisitor(UTLocale& locale, OptionError& status, CloudConnection& connection, CloudOutput& output)
        : CloudTaskErrorHandlerVisitor(locale, status), connection(connection), output(output), refreshing(false) {}

    void visitObject(CloudObject& task) override;

    CloudConnection& connection;
    CloudOutput& output;
    bool refreshing;
    CloudValueList running;
    CloudValueList finished;
};

// Clears allSucceeded for a finished task whose status is not "Success".
class CloudTaskResultVisitor : public CloudValueVisitor {
public:
    void visitInt(int32_t) override {}
    void visitString(const std::string&) override {}
    void visitError(CloudError&) override {}
    void visitObject(CloudObject& task) override;

    bool allSucceeded = true;
};

// Waits until no task runs (waitForAll) or one has finished, for at most
// taskTimeout seconds (0: no wait, negative: no limit); prints the running
// and the finished tasks and, with result, stores them there as a list.
// True when no error was reported and every finished task succeeded.
bool CloudStartTaskAndWait(CloudConnection* connection, const CloudValue& tasks, int32_t taskTimeout, bool waitForAll,
                           CloudOutput& output, CloudValue* result);

// The switch "-tto <num>" of the waiting commands, under the key
// "task_timeout", described in the output's catalog.
boost::shared_ptr<Option> CloudTaskTimeoutOption(CloudOutput& output);
// The seconds stored under "task_timeout" into timeout; false when none.
bool CloudReadTaskTimeout(const OptionValueMap& results, int32_t& timeout);

#endif
