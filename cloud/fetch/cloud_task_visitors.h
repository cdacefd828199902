#ifndef CLOUD_FETCH_CLOUD_TASK_VISITORS_H
#define CLOUD_FETCH_CLOUD_TASK_VISITORS_H

// Visitors that bind the task commands to the cloud's answers: failures
// into a status record, a task definition's parameters into options, and
// task ids into the task objects to wait for.

#include <string>

#include "cloud/client/cloud_object.h"
#include "cloud/client/cloud_value.h"
#include "cmdline/option_parser.h"
#include "cmdline/option_value.h"
#include "utils/locale/ut_locale.h"

class CloudOutput;

// Ints, texts and errors become a status of kind 2 with the text the
// tool's output would print for them; objects are left to subclasses.
class CloudTaskErrorHandlerVisitor : public CloudValueVisitor {
public:
    CloudTaskErrorHandlerVisitor(UTLocale& locale, OptionError& status) : locale(locale), status(status) {}
    virtual ~CloudTaskErrorHandlerVisitor();

    void visitInt(int32_t value) override;
    void visitString(const std::string& text) override;
    void visitError(CloudError& error) override;
    void visitObject(CloudObject& object) override;

    UTLocale& locale;
    OptionError& status;

protected:
    // The failure text: what a private UTF-8 output prints for the value.
    void fail(const CloudValue& value);
};

// Binds a command to the one task definition of an answer: its id and help
// link into the command's object, its title into the name, its summary
// into the description, its parameters into positional options.
class CloudTaskOptionsVisitor : public CloudTaskErrorHandlerVisitor {
public:
    CloudTaskOptionsVisitor(OptionParser& parser, CloudObject& command, std::string& commandName,
                            std::string& commandDescription, bool allowInternal, UTLocale& locale, OptionError& status)
        : CloudTaskErrorHandlerVisitor(locale, status),
          parser(parser),
          command(command),
          commandName(commandName),
          commandDescription(commandDescription),
          allowInternal(allowInternal) {}

    // The parameter names of a bound definition, separated by commas; the
    // whole answer otherwise.
    void visitString(const std::string& text) override;
    void visitObject(CloudObject& object) override;
    // One parameter.
    void visitMap(CloudValueMap& map) override;

    OptionParser& parser;
    CloudObject& command;
    std::string& commandName;
    std::string& commandDescription;
    bool allowInternal;

private:
    void addParameter(const std::string& name, const std::string& description, const OptionValue& defaultValue);
};

// Collects the tasks an answer holds; any other object is a status of
// kind 4 naming the task id.
class CloudTaskLookupIdVisitor : public CloudTaskErrorHandlerVisitor {
public:
    CloudTaskLookupIdVisitor(CloudValueList& found, const std::string& taskId, CloudOutput& output, OptionError& status);

    void visitObject(CloudObject& object) override;

    CloudValueList& found;
    CloudOutput& output;
    const std::string& taskId;
};

#endif
