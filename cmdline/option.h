#ifndef CMDLINE_OPTION_H
#define CMDLINE_OPTION_H
// Options: what a command line may hold, as switches under an alias list or
// as positional arguments. Each option writes what it received into the
// caller's results map under its key.
#include <cstdint>
#include <iosfwd>
#include <string>

#include <boost/shared_ptr.hpp>

#include "cmdline/option_value.h"

struct UTCharsetInfo;
class OptionTransform;

// Argument count of an option that takes any number of arguments.
enum : uint32_t { OPTION_ARGS_UNBOUNDED = 0xFFFFFFFFu };

class Option {
public:
    // charset: the character set of the help texts (may be null, not owned).
    Option(const std::string& key, const UTCharsetInfo* charset, const std::string& description);
    virtual ~Option();

    // The option was recognised; true = complete, false = it waits for arguments.
    virtual bool matched(OptionValueMap& results) = 0;
    // One argument for the option; true = complete. Consumes nothing here.
    virtual bool addArgument(OptionValueMap& results, const std::string& argument,
                             OptionTransform& transform);
    // false with out filled when the results hold an error under the key
    // (or inside the list stored there).
    virtual bool check(const OptionValueMap& results, OptionError& out, bool required) const;
    // Usage form: the alias list, else the key.
    virtual void printUsage(std::ostream& stream, const std::string& aliasList) const;
    // One help entry: indent, name column, description, new line.
    virtual void printHelp(std::ostream& stream, const std::string& indent,
                           const std::string& aliasList, unsigned nameColumn,
                           unsigned descriptionWidth) const;
    // Columns the name-column text takes.
    virtual unsigned nameWidth(const std::string& aliasList) const;
    virtual int valueType() const;

    // Writes text wrapped to width columns and padded with blanks; lines after
    // the first start with the indent and continuationIndent blanks.
    void printWrapped(std::ostream& stream, const std::string& indent, std::string text,
                      unsigned continuationIndent, unsigned width) const;

    void setDefaultValue(const OptionValue& value) { defaultValue = value; }

    std::string key;
    const UTCharsetInfo* charset;
    OptionValue defaultValue;  // shown in help; makes a positional optional
    std::string description;

protected:
    void printHelpEntry(std::ostream& stream, const std::string& indent,
                        const std::string& nameText, const std::string& descriptionText,
                        unsigned nameColumn, unsigned descriptionWidth) const;
    // Display width: one column per single-byte character, two per longer one.
    unsigned displayWidth(const std::string& text) const;

private:
    size_t charLength(const std::string& text, size_t pos) const;
    bool multibyte() const;
};

// Counts how often it was given.
class OptionCount : public Option {
public:
    OptionCount(const std::string& key, const UTCharsetInfo* charset,
                const std::string& description);
    bool matched(OptionValueMap& results) override;
};

// Stores its constant when given.
class OptionConstant : public Option {
public:
    OptionConstant(const std::string& key, const UTCharsetInfo* charset,
                   const OptionValue& constant, const std::string& description);
    bool matched(OptionValueMap& results) override;

    OptionValue constant;
};

// Appends its constant to a list once per occurrence.
class OptionMultiConstant : public OptionConstant {
public:
    OptionMultiConstant(const std::string& key, const UTCharsetInfo* charset,
                        const OptionValue& constant, const std::string& description);
    bool matched(OptionValueMap& results) override;
};

// Takes arguments converted to its value type: one value for a count of 0
// or 1, a list for 2 or more (complete at argCount values; never for
// OPTION_ARGS_UNBOUNDED).
class OptionWithArguments : public Option {
public:
    OptionWithArguments(const std::string& key, const UTCharsetInfo* charset, uint32_t argCount,
                        int valueType, const std::string& description,
                        const std::string& argName);

    bool matched(OptionValueMap& results) override;
    bool addArgument(OptionValueMap& results, const std::string& argument,
                     OptionTransform& transform) override;
    bool check(const OptionValueMap& results, OptionError& out, bool required) const override;
    void printUsage(std::ostream& stream, const std::string& aliasList) const override;
    void printHelp(std::ostream& stream, const std::string& indent, const std::string& aliasList,
                   unsigned nameColumn, unsigned descriptionWidth) const override;
    unsigned nameWidth(const std::string& aliasList) const override;
    int valueType() const override;

    // Name-column text: aliases, argument name, "(=default)".
    std::string helpName(const std::string& aliasList) const;
    void addAllowedValue(const OptionValue& value) { allowedValues.push_back(value); }

    int argType;
    uint32_t argCount;
    OptionValueList allowedValues;
    std::string argName;  // empty: the key stands in its place

protected:
    bool listMode() const { return argCount >= 2; }
    void printUsageForm(std::ostream& stream, const std::string& aliasList,
                        bool repeatable) const;
};

// Stores one entry per occurrence in a list.
class OptionMultiWithArguments : public OptionWithArguments {
public:
    OptionMultiWithArguments(const std::string& key, const UTCharsetInfo* charset,
                             uint32_t argCount, int valueType, const std::string& description,
                             const std::string& argName);

    bool matched(OptionValueMap& results) override;
    bool addArgument(OptionValueMap& results, const std::string& argument,
                     OptionTransform& transform) override;
    void printUsage(std::ostream& stream, const std::string& aliasList) const override;
};

class OptionCallback;
typedef void (*OptionCallbackFunction)(OptionCallback* option, OptionValueMap& results,
                                       const OptionValueList& constants,
                                       const OptionValueMap& constantMap);

// Calls its function when given; stores nothing itself.
class OptionCallback : public Option {
public:
    OptionCallback(const std::string& key, const UTCharsetInfo* charset,
                   OptionCallbackFunction callback, const OptionValueList& constants,
                   const OptionValueMap& constantMap, const std::string& description);
    bool matched(OptionValueMap& results) override;

    OptionCallbackFunction callback;  // may be null
    OptionValueList constants;
    OptionValueMap constantMap;
};

class OptionCallbackWithArguments;
// argument: the unconverted text (single mode) or a list of them.
typedef void (*OptionCallbackWithArgumentsFunction)(OptionCallbackWithArguments* option,
                                                    OptionValueMap& results,
                                                    const OptionValue& argument,
                                                    OptionTransform& transform,
                                                    const OptionValueList& constants,
                                                    const OptionValueMap& constantMap);

// Hands its arguments to its function instead of storing them.
class OptionCallbackWithArguments : public OptionWithArguments {
public:
    OptionCallbackWithArguments(const std::string& key, const UTCharsetInfo* charset,
                                OptionCallbackWithArgumentsFunction callback, uint32_t argCount,
                                int valueType, const OptionValueList& constants,
                                const OptionValueMap& constantMap,
                                const std::string& description, const std::string& argName);

    bool matched(OptionValueMap& results) override;
    bool addArgument(OptionValueMap& results, const std::string& argument,
                     OptionTransform& transform) override;

    OptionCallbackWithArgumentsFunction callback;  // may be null
    OptionValueList constants;
    OptionValueMap constantMap;
    boost::shared_ptr<OptionValueList> pendingList;
};

#endif
