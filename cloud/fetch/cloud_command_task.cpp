// "run" and "queue": start a task of a definition, and list definitions.

#include <boost/make_shared.hpp>

#include "cloud/client/cloud_connection.h"
#include "cloud/client/cloud_request.h"
#include "cloud/fetch/cloud_output.h"
#include "cloud/fetch/cloud_service_commands.h"
#include "cloud/fetch/cloud_task_visitors.h"
#include "cloud/fetch/cloud_task_wait.h"
#include "cloud/fetch/cloud_text.h"
#include "cmdline/option_transform.h"
#include "utils/etc/ut_stricmp.h"

namespace {

enum : unsigned {
    MSG_RUN_SYNOPSIS = 26095,
    MSG_QUEUE_SYNOPSIS = 26096,
    MSG_TASK_NAME = 26097,
    MSG_LIST_OR_INTERNAL = 26303,
    MSG_NO_DEFINITION = 26304,
};

const char TASK_NAME_KEY[] = "task_name";
const char INTERNAL_KEY[] = "internal";
const char LIST_KEY[] = "list";
const char SEARCH_KEY[] = "search";
const char TASK_DEFINITION_ID[] = "_taskdefinition_id";

// The help line: a link that starts with "/" replaces the path of the
// service URL, any other link follows the URL.
std::string helpLine(const std::string& url, const std::string& link) {
    if (link.empty() || link[0] != '/') {
        return url + link;
    }
    size_t scheme = url.find("://");
    size_t path = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
    return (path == std::string::npos ? url : url.substr(0, path)) + link;
}

}  // namespace

// Works in two passes, because the options of a task are known only once its definition has been
// fetched. The preliminary parser takes the name and the fixed switches and leaves the rest in
// remaining; the answer of the service then fills options through the visitor, and the base class
// parses remaining against them.
bool CloudCommandTask::parse(CloudOutput& output, const std::vector<std::string>& arguments) {
    synopsis = CloudMessageText(output.messages, waitForTask ? MSG_RUN_SYNOPSIS : MSG_QUEUE_SYNOPSIS);
    const UTCharsetInfo* charset = output.messages.output_charset;
    OptionParser preliminary(0, std::string());
    if (waitForTask) {
        boost::shared_ptr<Option> timeout = CloudTaskTimeoutOption(output);
        // Declared in both parsers: the first pass needs the value, and options needs the switch
        // for the help text.
        preliminary.addSwitch("-tto", timeout);
        options.addSwitch("-tto", timeout);
    }
    std::string listText = CloudMessageText(output.messages, MSG_LIST_OR_INTERNAL);
    boost::shared_ptr<Option> list = boost::make_shared<OptionCount>(LIST_KEY, charset, listText);
    preliminary.addSwitch("-internal", boost::make_shared<OptionCount>(INTERNAL_KEY, charset, listText));
    preliminary.addSwitch("-l", list);
    boost::shared_ptr<OptionWithArguments> taskName = boost::make_shared<OptionWithArguments>(
        TASK_NAME_KEY, charset, 1, OPTION_TYPE_TEXT, CloudMessageText(output.messages, MSG_TASK_NAME),
        std::string());
    // An empty default keeps the first check from demanding a name, so that -l works alone; a
    // missing name is reported further down.
    taskName->setDefaultValue(OptionValue(""));
    preliminary.addPositional(taskName);

    OptionValueMap results;
    std::vector<std::string> remaining;
    status = preliminary.parse(results, remaining, arguments);
    if (status.kind == OPTION_ERROR_NONE) {
        status = preliminary.check(results);
    }
    allowInternal = results.count(INTERNAL_KEY) != 0;
    // Used for listing, and for the suggestions when no definition fits the name.
    std::string filter = "type:taskdefinition";
    std::string definition;
    OptionValueMap::const_iterator given = results.find(TASK_NAME_KEY);
    if (given != results.end()) {
        definition = given->second.getStringOrEmpty();
        object.name = definition;
        filter += " and substringof('" + definition + "',object_name)";
    }
    if (status.kind == OPTION_ERROR_NONE) {
        if (results.count(LIST_KEY) != 0) {
            listMode = true;
            options.addSwitch("-l", list);
            options.addPositional(taskName);
            object.properties[SEARCH_KEY] = CloudValue(filter);
            // Returns without the second pass, so apply does not run; execute sees listMode and
            // searches with the stored filter.
            return true;
        }
        if (definition.empty()) {
            status = OptionError(OPTION_ERROR_MISSING, TASK_NAME_KEY, "");
        } else {
            CloudReadTaskTimeout(results, taskTimeout);
            CloudValue answer = CloudGetTaskDefinitions(connection, "TaskDefinitions?$filter=[" + definition + "]");
            CloudTaskOptionsVisitor bind(options, object, name, synopsis, allowInternal, *output.locale, status);
            answer.accept(bind);
            // The answer brought no error but also left no definition id on the object, so nothing
            // can be started under this name.
            if (status.kind == OPTION_ERROR_NONE && !object.hasProperty(TASK_DEFINITION_ID)) {
                status = OptionError(OPTION_ERROR_NOT_ALLOWED, TASK_NAME_KEY, definition);
            }
            if (status.kind == OPTION_ERROR_NONE) {
                // Leads back into apply of this class through the virtual call, with the options
                // of the definition now declared.
                return CloudCommand::parse(output, remaining);
            }
            // Keeps the filter so that usage can list definitions with a similar name.
            if (status.kind == OPTION_ERROR_NOT_ALLOWED) {
                object.properties[SEARCH_KEY] = CloudValue(filter);
            }
        }
    }
    // The usage after a failure shows the name as required and -l.
    taskName->setDefaultValue(OptionValue());
    // No path that gets here has added -l or the name to options yet, so neither is declared
    // twice.
    options.addSwitch("-l", list);
    options.addPositional(taskName);
    return false;
}

bool CloudCommandTask::apply(const OptionValueMap& results) {
    if (!CloudCommand::apply(results)) {
        return false;
    }
    // By now every option of the definition is known, so an argument left over is an error; the
    // first one is named.
    if (!extraArguments.empty()) {
        status = OptionError(OPTION_ERROR_NOT_ALLOWED, extraArguments.front(), "");
        return false;
    }
    CloudReadTaskTimeout(results, taskTimeout);
    for (const OptionValueMap::value_type& entry : results) {
        // Only texts become task properties; other kinds of value, such as those of counted
        // switches, are passed over.
        if (!entry.second.isString()) {
            continue;
        }
        const std::string& text = entry.second.getString();
        // The words null and default, in upper or lower case, are sent as markers in place of the
        // text: "NULL" for an option p sets "p!is_null" to "1" and leaves p itself unset here.
        if (ut_stricmp(text.c_str(), "null") == 0) {
            object.properties[entry.first + "!is_null"] = CloudValue("1");
        } else if (ut_stricmp(text.c_str(), "default") == 0) {
            object.properties[entry.first + "!is_unspecified"] = CloudValue("1");
        } else {
            object.properties[entry.first] = CloudValue(text);
        }
    }
    return true;
}

bool CloudCommandTask::execute(CloudOutput& output, CloudValue* answer) {
    // In list mode no task was bound to the object, so it serves only to carry the search.
    if (listMode) {
        return CloudPrintSearch(output, object, connection, allowInternal);
    }
    result = CloudPostResource(connection, object, "tasks");
    output.print(result);
    // Set before the wait, so the caller has the answer of the post even if the command ends here.
    if (answer != nullptr) {
        *answer = result;
    }
    if (output.errorReported) {
        return false;
    }
    // Queueing ends with the accepted post. Running hands the posted task on to the wait, whose
    // outcome becomes the result.
    return !waitForTask || CloudStartTaskAndWait(connection, result, taskTimeout, true, output, answer);
}

void CloudCommandTask::usage(CloudOutput& output) {
    CloudCommand::usage(output);
    // The help line and the list of suggestions belong to a single task, so they are left out when
    // listing and in terse mode.
    if (output.mode == Terse || listMode) {
        return;
    }
    // Reached when parse failed before a definition was bound. The search needs a connection, but
    // the message is printed without one as well.
    if (status.kind != OPTION_ERROR_NONE && !object.hasProperty(TASK_DEFINITION_ID)) {
        if (connection != nullptr) {
            CloudPrintSearch(output, object, connection, allowInternal);
        }
        output.visitString(CloudMessageText(output.messages, MSG_NO_DEFINITION));
    }
    std::string link;
    if (connection != nullptr && CloudMapText(object.related, "help", link)) {
        output.visitString(helpLine(connection->getURL(), link));
    }
}
