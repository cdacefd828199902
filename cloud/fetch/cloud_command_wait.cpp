// "wait" and "poll": watch tasks that are already running.

#include <boost/make_shared.hpp>

#include "cloud/client/cloud_request.h"
#include "cloud/fetch/cloud_output.h"
#include "cloud/fetch/cloud_service_commands.h"
#include "cloud/fetch/cloud_task_visitors.h"
#include "cloud/fetch/cloud_task_wait.h"
#include "cloud/fetch/cloud_text.h"
#include "cmdline/option_transform.h"

namespace {

// Turns a list of task ids into one wait on tasks that are already running. The parse step
// registers the timeout switch and the positional ids, apply copies them out of the parsed values,
// and execute looks up each id and hands the collected tasks to CloudStartTaskAndWait. Both "wait"
// and "poll" run through here; waitForAll picks the synopsis and is passed on to the waiting code.
enum : unsigned {
    MSG_WAIT_SYNOPSIS = 26092,
    MSG_POLL_SYNOPSIS = 26093,
    MSG_TASK_ID = 26094,
};

const char TASK_ID_KEY[] = "task_id";

}  // namespace

bool CloudCommandWait::parse(CloudOutput& output, const std::vector<std::string>& arguments) {
    synopsis = CloudMessageText(output.messages, waitForAll ? MSG_WAIT_SYNOPSIS : MSG_POLL_SYNOPSIS);
    const UTCharsetInfo* charset = output.messages.output_charset;
    options.addSwitch("-tto", CloudTaskTimeoutOption(output));
    options.addPositional(boost::make_shared<OptionWithArguments>(TASK_ID_KEY, charset, OPTION_ARGS_UNBOUNDED,
                                                                  OPTION_TYPE_TEXT,
                                                                  CloudMessageText(output.messages, MSG_TASK_ID),
                                                                  std::string()));
    object.id.clear();
    return CloudCommand::parse(output, arguments);
}

bool CloudCommandWait::apply(const OptionValueMap& results) {
    if (!CloudCommand::apply(results)) {
        return false;
    }
    CloudReadTaskTimeout(results, taskTimeout);
    OptionValueMap::const_iterator given = results.find(TASK_ID_KEY);
    // A value that is not a list, and list entries that are not strings, are passed over without
    // an error. If no id is left, execute reports task_id as missing.
    if (given != results.end() && given->second.isList()) {
        for (const OptionValue& id : given->second.getList()) {
            if (id.isString()) {
                taskIds.push_back(id.getString());
            }
        }
    }
    return true;
}

bool CloudCommandWait::execute(CloudOutput& output, CloudValue* result) {
    CloudValue found(new CloudValueList());
    for (const std::string& id : taskIds) {
        CloudValue answer = CloudFindObjects(connection, id, "Tasks");
        // The visitor works on found's list and on this command's status, which are both read
        // afterwards. The first id whose lookup sets a status ends the command, before a wait has
        // begun for the ids found earlier.
        CloudTaskLookupIdVisitor lookup(found.getList(), id, output, status);
        answer.accept(lookup);
        if (status.kind != OPTION_ERROR_NONE) {
            output.printCommandResult(*this);
            return false;
        }
    }
    if (!found.getList().empty()) {
        return CloudStartTaskAndWait(connection, found, taskTimeout, waitForAll, output, result);
    }
    // Reached when no id was given, or when the lookups left the list empty without setting an
    // error.
    status = OptionError(OPTION_ERROR_MISSING, TASK_ID_KEY, "");
    output.printCommandResult(*this);
    return false;
}
