#ifndef CLOUD_FETCH_CLOUD_COMMANDS_H
#define CLOUD_FETCH_CLOUD_COMMANDS_H
// The commands by name, and the help command.

#include <string>

#include "cloud/client/cloud_value.h"
#include "cloud/fetch/cloud_command.h"

class CloudConnection;

// One command of the table: its name and how it is made (none while the
// command is not available).
struct CloudCommandEntry {
    const char* name;
    CloudCommand* (*create)(CloudConnection* connection);
};

// The seven names in table order, ended by a null entry.
extern const CloudCommandEntry cloud_command_table[];

// The command whose name equals name but for ASCII case, bound to
// connection; null for a name outside the table. The caller owns it.
CloudCommand* CloudCreateCommand(CloudConnection* connection, const std::string& name);
// A list of the matching names in table order: with exact the one equal to
// text, else those that start with text (ASCII case ignored both ways).
CloudValue CloudListCommands(const std::string& text, bool exact);

class CloudCommandHelp : public CloudCommand {
public:
    explicit CloudCommandHelp(CloudConnection* connection);
    ~CloudCommandHelp() override;

    bool parse(CloudOutput& output, const std::vector<std::string>& arguments) override;
    // The usage of the global options.
    void usage(CloudOutput& output) override;
    // The usage of the named command, its status cleared; false without a
    // target.
    bool execute(CloudOutput& output, CloudValue* result) override;
    bool apply(const OptionValueMap& results) override;

    CloudCommand* target;  // owned
};

#endif
