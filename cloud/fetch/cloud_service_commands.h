#ifndef CLOUD_FETCH_CLOUD_SERVICE_COMMANDS_H
#define CLOUD_FETCH_CLOUD_SERVICE_COMMANDS_H

// The commands that talk to the cloud service: describe, download, run,
// queue, wait and poll, and the object search that describe and the
// listing of task definitions share.

#include <cstdint>
#include <string>
#include <vector>

#include "cloud/client/cloud_object.h"
#include "cloud/client/cloud_value.h"
#include "cloud/fetch/cloud_command.h"

class CloudConnection;
class CloudOutput;

// Prints every object the search finds, page after page; result, when
// given, becomes a list of every printed value. False when the search
// ended with an error value. Objects marked internal are hidden unless
// includeInternal is set.
bool CloudSearchObjects(CloudOutput& output, CloudConnection* connection, const std::string& filter,
                        bool includeInternal, CloudValue* result);

// Prints the search whose filter is the object's text property "search"
// under a heading, the objects on one line. False when the object has
// none, the search failed or an error was reported.
bool CloudPrintSearch(CloudOutput& output, CloudObject& object, CloudConnection* connection, bool includeInternal);

class CloudCommandDescribe : public CloudCommand {
public:
    explicit CloudCommandDescribe(CloudConnection* connection) : CloudCommand(connection, "describe") {}

    bool parse(CloudOutput& output, const std::vector<std::string>& arguments) override;
    bool execute(CloudOutput& output, CloudValue* result) override;
    // The words, joined by blanks, become the filter.
    bool apply(const OptionValueMap& results) override;
};

class CloudCommandDownload : public CloudCommand {
public:
    explicit CloudCommandDownload(CloudConnection* connection) : CloudCommand(connection, "download") {}

    bool parse(CloudOutput& output, const std::vector<std::string>& arguments) override;
    // Prints and stores the written path or the error.
    bool execute(CloudOutput& output, CloudValue* result) override;
    bool apply(const OptionValueMap& results) override;

    std::string uri;
    std::string outputPath;  // empty: the current directory
};

// "wait" (every task finished) and "poll" (one task finished).
class CloudCommandWait : public CloudCommand {
public:
    CloudCommandWait(CloudConnection* connection, bool waitForAll)
        : CloudCommand(connection, waitForAll ? "wait" : "poll"), waitForAll(waitForAll), taskTimeout(-1) {}

    bool parse(CloudOutput& output, const std::vector<std::string>& arguments) override;
    bool execute(CloudOutput& output, CloudValue* result) override;
    bool apply(const OptionValueMap& results) override;

    std::vector<std::string> taskIds;
    bool waitForAll;
    int32_t taskTimeout;  // seconds; -1: no limit
};

// "run" and "queue": start a task of a definition named on the command
// line, whose parameters become the command's options; with -l, list the
// matching definitions.
class CloudCommandTask : public CloudCommand {
public:
    bool parse(CloudOutput& output, const std::vector<std::string>& arguments) override;
    // The base usage, then the matching definitions when the name did not
    // resolve, and the definition's help link.
    void usage(CloudOutput& output) override;
    bool execute(CloudOutput& output, CloudValue* result) override;
    // The parameters given become the object's properties.
    bool apply(const OptionValueMap& results) override;

    bool listMode;
    bool allowInternal;
    bool waitForTask;
    int32_t taskTimeout;  // seconds; -1: no limit
    CloudValue result;    // the answer of the start request

protected:
    CloudCommandTask(CloudConnection* connection, const std::string& name, bool waitForTask)
        : CloudCommand(connection, name), listMode(false), allowInternal(false), waitForTask(waitForTask),
          taskTimeout(-1) {}
};

class CloudCommandTaskRun : public CloudCommandTask {
public:
    explicit CloudCommandTaskRun(CloudConnection* connection) : CloudCommandTask(connection, "run", true) {}
};

class CloudCommandTaskQueue : public CloudCommandTask {
public:
    explicit CloudCommandTaskQueue(CloudConnection* connection) : CloudCommandTask(connection, "queue", false) {}
};

#endif
