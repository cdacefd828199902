#ifndef CLOUD_FETCH_CLOUD_COMMAND_H
#define CLOUD_FETCH_CLOUD_COMMAND_H

// The base of the tool's cloud commands: a command is made by name, parsed
// once with its arguments and executed at most once.

#include <string>
#include <vector>

#include "cloud/client/cloud_object.h"
#include "cloud/client/cloud_value.h"
#include "cmdline/option_parser.h"
#include "cmdline/option_value.h"

class CloudConnection;
class CloudOutput;

class CloudCommand {
public:
    // The option set is titled name + " options".
    CloudCommand(CloudConnection* connection, const std::string& name);
    virtual ~CloudCommand();
    CloudCommand(const CloudCommand&) = delete;
    CloudCommand& operator=(const CloudCommand&) = delete;

    // Parses the arguments with options, keeping what nothing took in
    // extraArguments, and answers apply of the results. Subclasses declare
    // their options first.
    virtual bool parse(CloudOutput& output, const std::vector<std::string>& arguments);
    // Prints the global options merged with the command's, the synopsis,
    // the option help, and status when its kind is not 0.
    virtual void usage(CloudOutput& output);
    // Runs the command; result, when given, receives its final answer.
    virtual bool execute(CloudOutput& output, CloudValue* result) = 0;
    // Checks the results into status; true when the kind is 0.
    virtual bool apply(const OptionValueMap& results);

    CloudConnection* connection;  // not owned
    CloudObject object;
    std::string name;
    std::string synopsis;
    OptionError status;
    OptionParser options;
    std::vector<std::string> extraArguments;
};

#endif
