/*
 * Waits for tasks by sorting them repeatedly with one visitor. The first pass, with refreshing
 * off, splits the given tasks by the state they carry. Each further round clears the running list,
 * polls on the pending tasks, fetches them again and sorts them by the fresh state, while the
 * finished list is kept from round to round. The loop ends when the lists satisfy the caller or
 * the time is up. Then the finished tasks are judged, and both lists are printed and handed back.
 */
#include "cloud/fetch/cloud_task_wait.h"

#include <boost/make_shared.hpp>

#include "cloud/client/cloud_request.h"
#include "cloud/fetch/cloud_output.h"
#include "cloud/fetch/cloud_text.h"
#include "cmdline/option_transform.h"
#include "utils/ut_syscall.h"

namespace {

enum : unsigned { MSG_TASK_TIMEOUT = 26120 };

const char TASK_TIMEOUT_KEY[] = "task_timeout";

// The pause after a poll the service did not hold.
constexpr uint64_t FAILED_POLL_PAUSE_MS = 1000;

bool propertyIs(const CloudObject& task, const char* name, const char* value) {
    std::string text;
    return propertyText(task, name, text) && text == value;
}

// Not the negation of propertyIs: both are false when the property is absent, so a missing state
// does not make a task count as running.
bool propertyIsNot(const CloudObject& task, const char* name, const char* value) {
    std::string text;
    return propertyText(task, name, text) && text != value;
}

// boost::get throws when the value holds no object, so callers test isObject() first.
const CloudObject& objectOf(const CloudValue& value) { return *boost::get<boost::shared_ptr<CloudObject>>(value); }

CloudValue copyOf(const CloudObject& object) { return CloudValue(new CloudObject(object)); }

// The task's own link; its id when it has none that is a text.
std::string selfLink(const CloudObject& task) {
    std::string link;
    return CloudMapText(task.links, "self", link) ? link : task.id;
}

bool moreToWatch(const CloudTaskWaitVisitor& visitor, bool waitForAll) {
    if (visitor.running.empty()) {
        return false;
    }
    return waitForAll || visitor.finished.empty();
}

}  // namespace

bool CloudTaskIsRunning(const CloudObject& task) {
    if (task.type >= CLOUD_OBJECT_ENTRY && propertyIsNot(task, "running_status", "stopped")) {
        return true;
    }
    return propertyIsNot(task, "run_mode", "stop") || propertyIs(task, "task_status", "Running");
}

CloudValue CloudFindLastObject(const CloudValue& value) {
    const CloudValueList* list = nullptr;
    if (value.isList()) {
        list = &value.getList();
    } else if (value.isObject() && objectOf(value).type == CLOUD_OBJECT_COLLECTION) {
        list = &objectOf(value).entries;
    } else {
        return value;
    }
    CloudValue last;
    for (const CloudValue& element : *list) {
        CloudValue found = CloudFindLastObject(element);
        // Elements that yield no object are dropped here: with plain objects A and B, the inner
        // list of [A, [B, 5]] yields B, which then replaces A.
        if (found.isObject()) {
            last = found;
        }
    }
    return last;
}

void CloudTaskWaitVisitor::visitObject(CloudObject& task) {
    bool isRunning = CloudTaskIsRunning(task);
    CloudValue current;
    if (isRunning && refreshing) {
        current = CloudGetResource(&connection, selfLink(task), CloudValueMap());
        // The whole answer is printed tersely before it is narrowed to its last object; the saved
        // mode is restored for later prints.
        CloudOutputMode mode = output.mode;
        output.setMode(Terse);
        output.print(current);
        output.setMode(mode);
        current = CloudFindLastObject(current);
        // An answer without an object counts as not running, and the task then enters neither
        // list.
        isRunning = current.isObject() && CloudTaskIsRunning(objectOf(current));
        if (mode == Verbose) {
            output.print(current);
        }
    }
    if (isRunning) {
        running.push_back(copyOf(current.isObject() ? objectOf(current) : task));
    } else if (current.isObject()) {
        finished.push_back(copyOf(objectOf(current)));
    } else if (!refreshing && task.type >= CLOUD_OBJECT_ENTRY) {
        // Already finished when first seen: shown and judged at the end.
        finished.push_back(copyOf(task));
    }
}

void CloudTaskResultVisitor::visitObject(CloudObject& task) {
    if (task.type <= CLOUD_OBJECT_POLL) {
        return;
    }
    if (!CloudTaskIsRunning(task) && !propertyIs(task, "task_status", "Success")) {
        allSucceeded = false;
    }
}

bool CloudStartTaskAndWait(CloudConnection* connection, const CloudValue& tasks, int32_t taskTimeout, bool waitForAll,
                           CloudOutput& output, CloudValue* result) {
    const uint64_t startMs = ut_monotonic_ms();
    const int64_t start = int64_t(startMs / 1000);
    OptionError ignored;
    CloudTaskWaitVisitor visitor(*output.locale, ignored, *connection, output);
    tasks.accept(visitor);
    // A separate list, because running is cleared while pending is still needed for the poll and
    // the next pass.
    CloudValue pending(new CloudValueList(visitor.running));
    bool more = moreToWatch(visitor, waitForAll);
    visitor.refreshing = true;
    int64_t elapsed = 0;
    while (more && taskTimeout != 0 && (taskTimeout < 0 || elapsed < taskTimeout)) {
        visitor.running.clear();
        // The poll gets the seconds left, 18 for a limit of 30 after 12; without a limit the value
        // stays negative.
        CloudValue answer = CloudPollResources(connection, pending, "", int32_t(taskTimeout - elapsed));
        if (answer.isError()) {
            // Keeps failing polls from following each other at once, yet within the limit: with 10
            // seconds from 5000 ms, only 400 ms are left at 14600 ms.
            uint64_t pause = FAILED_POLL_PAUSE_MS;
            if (taskTimeout > 0) {
                uint64_t limit = startMs + uint64_t(taskTimeout) * 1000;
                uint64_t now = ut_monotonic_ms();
                uint64_t left = limit > now ? limit - now : 0;
                pause = left < pause ? left : pause;
            }
            ut_sleep_ms(unsigned(pause));
        }
        pending.accept(visitor);
        pending = CloudValue(new CloudValueList(visitor.running));
        more = moreToWatch(visitor, waitForAll);
        // Both times are cut to whole seconds first: from 1500 ms to 4200 ms counts as 4 - 1 = 3.
        elapsed = int64_t(ut_monotonic_ms() / 1000) - start;
    }
    CloudTaskResultVisitor verdict;
    for (CloudValue& task : visitor.finished) {
        task.accept(verdict);
    }
    if (result != nullptr) {
        *result = CloudValue(new CloudValueList());
    }
    for (const CloudValueList* list : {&visitor.running, &visitor.finished}) {
        for (const CloudValue& task : *list) {
            output.print(task);
            if (result != nullptr) {
                result->getList().push_back(task);
            }
        }
    }
    // Tasks still running at the limit are not judged and do not make this false.
    return !output.errorReported && verdict.allSucceeded;
}

boost::shared_ptr<Option> CloudTaskTimeoutOption(CloudOutput& output) {
    return boost::make_shared<OptionWithArguments>(TASK_TIMEOUT_KEY, output.messages.output_charset, 1,
                                                   OPTION_TYPE_INT,
                                                   CloudMessageText(output.messages, MSG_TASK_TIMEOUT), "<num>");
}

// Leaves timeout unchanged when it returns false, so a value preset by the caller stays in force.
bool CloudReadTaskTimeout(const OptionValueMap& results, int32_t& timeout) {
    OptionValueMap::const_iterator given = results.find(TASK_TIMEOUT_KEY);
    if (given == results.end() || !given->second.isInt()) {
        return false;
    }
    timeout = given->second.getInt();
    return true;
}
