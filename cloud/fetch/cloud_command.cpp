/*
 * Carries a command from its argument strings to a checked status: parse collects option values
 * and hands them to the virtual apply, where subclasses add their own steps.
 */
#include "cloud/fetch/cloud_command.h"

#include "cloud/fetch/cloud_settings.h"

CloudCommand::CloudCommand(CloudConnection* connection, const std::string& name)
    : connection(connection), name(name), options(0, name + " options") {}

CloudCommand::~CloudCommand() = default;

bool CloudCommand::parse(CloudOutput&, const std::vector<std::string>& arguments) {
    extraArguments.clear();
    OptionValueMap results;
    options.parse(results, extraArguments, arguments);
    return apply(results);
}

// The outcome stays in status, so that a later usage call can explain the failure.
bool CloudCommand::apply(const OptionValueMap& results) {
    status = options.check(results);
    return status.kind == OPTION_ERROR_NONE;
}

void CloudCommand::usage(CloudOutput& output) {
    CloudPrintUsage(&output, &options, status, synopsis, std::string());
}
