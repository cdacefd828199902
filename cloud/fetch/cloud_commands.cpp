// The command table, the base usage and the help command.

#include "cloud/fetch/cloud_commands.h"

#include <cstring>

#include <boost/make_shared.hpp>

#include "cloud/fetch/cloud_output.h"
#include "cloud/fetch/cloud_service_commands.h"
#include "cloud/fetch/cloud_settings.h"
#include "cloud/fetch/cloud_text.h"
#include "cmdline/option_transform.h"
#include "utils/etc/ut_stricmp.h"

namespace {

// Maps command names to factories, and implements help on top of the same table. Creating and
// listing commands both walk the table from the top to its null entry, so its order is also the
// order of listings. Help resolves its argument through CloudCreateCommand, keeps the result as
// its target, and later has that target print its own usage.
enum : unsigned { MSG_HELP_SYNOPSIS = 26082, MSG_HELP_COMMAND = 26083 };

const char COMMAND_KEY[] = "command";

CloudCommand* createHelp(CloudConnection* connection) { return new CloudCommandHelp(connection); }
CloudCommand* createDescribe(CloudConnection* connection) { return new CloudCommandDescribe(connection); }
CloudCommand* createDownload(CloudConnection* connection) { return new CloudCommandDownload(connection); }
// Poll and wait share one class; the flag is false here and true in createWait.
CloudCommand* createPoll(CloudConnection* connection) { return new CloudCommandWait(connection, false); }
CloudCommand* createQueue(CloudConnection* connection) { return new CloudCommandTaskQueue(connection); }
CloudCommand* createRun(CloudConnection* connection) { return new CloudCommandTaskRun(connection); }
CloudCommand* createWait(CloudConnection* connection) { return new CloudCommandWait(connection, true); }

}  // namespace

// Both loops below stop at the first null name, so a new command has to go above the last row.
const CloudCommandEntry cloud_command_table[] = {
    {"help", createHelp},
    {"describe", createDescribe},
    {"download", createDownload},
    {"poll", createPoll},
    {"queue", createQueue},
    {"run", createRun},
    {"wait", createWait},
    {nullptr, nullptr},
};

// The whole name is compared, so "hel" finds nothing. A row without a factory gives null as well,
// and callers cannot tell it from an unknown name.
CloudCommand* CloudCreateCommand(CloudConnection* connection, const std::string& name) {
    for (const CloudCommandEntry* entry = cloud_command_table; entry->name != nullptr; ++entry) {
        if (ut_stricmp(entry->name, name.c_str()) == 0) {
            return entry->create != nullptr ? entry->create(connection) : nullptr;
        }
    }
    return nullptr;
}

CloudValue CloudListCommands(const std::string& text, bool exact) {
    CloudValueList* names = new CloudValueList;
    for (const CloudCommandEntry* entry = cloud_command_table; entry->name != nullptr; ++entry) {
        // In prefix mode, text longer than the name is ruled out first: "waitx" has 5 characters
        // against 4 in "wait". Empty text compares zero characters and so matches each row, while
        // in exact mode it matches none.
        bool match = exact ? ut_stricmp(entry->name, text.c_str()) == 0
                           : text.size() <= strlen(entry->name) &&
                                 ut_strnicmp(entry->name, text.c_str(), text.size()) == 0;
        if (match) names->push_back(CloudValue(entry->name));
    }
    return CloudValue(names);
}

CloudCommandHelp::CloudCommandHelp(CloudConnection* connection) : CloudCommand(connection, "help"), target(nullptr) {}

CloudCommandHelp::~CloudCommandHelp() { delete target; }

bool CloudCommandHelp::parse(CloudOutput& output, const std::vector<std::string>& arguments) {
    synopsis = CloudMessageText(output.messages, MSG_HELP_SYNOPSIS);
    boost::shared_ptr<OptionWithArguments> command = boost::make_shared<OptionWithArguments>(
        COMMAND_KEY, output.messages.output_charset, 1, OPTION_TYPE_TEXT,
        CloudMessageText(output.messages, MSG_HELP_COMMAND), std::string());
    // A default makes the name optional.
    command->setDefaultValue(OptionValue("null"));
    options.addPositional(command);
    return CloudCommand::parse(output, arguments);
}

void CloudCommandHelp::usage(CloudOutput& output) { CloudPrintGlobalUsage(&output, status, std::string()); }

bool CloudCommandHelp::apply(const OptionValueMap& results) {
    if (!CloudCommand::apply(results)) return false;
    OptionValueMap::const_iterator given = results.find(COMMAND_KEY);
    std::string targetName = given != results.end() ? given->second.getStringOrEmpty() : "help";
    // A target left by an earlier apply is released first. For an unknown name target becomes
    // null, which the destructor can delete and execute checks for.
    delete target;
    target = CloudCreateCommand(connection, targetName);
    if (target == nullptr) {
        // The status carries the rejected name, so that the message can show it next to the option
        // key.
        status = OptionError(OPTION_ERROR_NOT_ALLOWED, COMMAND_KEY, targetName);
        return false;
    }
    return true;
}

bool CloudCommandHelp::execute(CloudOutput& output, CloudValue*) {
    if (target == nullptr) return false;
    // Parsing is what gives a command its synopsis and options; for "wait" it adds -tto and
    // task_id. The return value is ignored because only the usage is wanted, and the status is
    // cleared so that complaints about arguments, such as a missing id, are not printed with it.
    target->parse(output, extraArguments);
    target->status = OptionError();
    output.printCommandResult(*target);
    return true;
}
