#ifndef CMDLINE_OPTION_PARSER_H
#define CMDLINE_OPTION_PARSER_H
// An option set and the parser that applies it to a command line: switches
// under alias lists, positional options in order, and the transform every
// argument passes through.
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "cmdline/option.h"
#include "cmdline/option_transform.h"
#include "cmdline/option_value.h"

class OptionParser {
public:
    typedef std::map<std::string, boost::shared_ptr<Option>> SwitchMap;
    typedef std::vector<boost::shared_ptr<Option>> OptionList;

    // A null transform stands for a new plain OptionTransform.
    OptionParser(int flags, const std::string& title,
                 const boost::shared_ptr<OptionTransform>& transform =
                     boost::shared_ptr<OptionTransform>());
    ~OptionParser();

    // aliasList: aliases separated by commas, e.g. "-?,/?,-h,-help". The
    // entry keyed by the same alias-list text is replaced.
    void addSwitch(const std::string& aliasList, const boost::shared_ptr<Option>& option);
    void addPositional(const boost::shared_ptr<Option>& option);
    void addRetained(const boost::shared_ptr<void>& object);
    // Takes over other's switches (replacing equal alias lists), then appends
    // its positional options and retained objects.
    void merge(const OptionParser& other);

    bool hasSwitches() const { return !switches.empty(); }
    bool hasPositionals() const { return !positionals.empty(); }

    // Parse into results, which keeps what earlier parses stored; arguments
    // nothing takes are appended to unrecognised. Always kind 0.
    OptionError parse(OptionValueMap& results, std::vector<std::string>& unrecognised,
                      const std::vector<std::string>& arguments);
    OptionError parseArgv(OptionValueMap& results, std::vector<std::string>& unrecognised,
                          char** argv, int count);
    // Expands the "@" arguments of the null-terminated argv, then parses all
    // but the program name; a failed expansion gives OPTION_ERROR_EXPANSION
    // with the name being expanded, and nothing is parsed.
    OptionError parseArgvExpanded(OptionValueMap& results,
                                  std::vector<std::string>& unrecognised, char** argv);
    // The first failure: switches in alias-list order (named by their alias
    // list), then positional options as required.
    OptionError check(const OptionValueMap& results) const;
    bool parseArgument(OptionValueMap& results, std::vector<std::string>& unrecognised,
                       const std::string& argument);

    // Usage forms, each followed by a blank; switches only when asked.
    void printUsage(std::ostream& stream, bool withSwitches) const;
    void computeHelpColumns(unsigned indentLength, unsigned& nameColumn,
                            unsigned& descriptionWidth) const;
    void printSwitchHelp(std::ostream& stream) const;
    void printPositionalHelp(std::ostream& stream) const;

    int flags;
    std::string title;
    boost::shared_ptr<OptionTransform> transform;
    SwitchMap switches;
    OptionList positionals;
    std::vector<boost::shared_ptr<void>> retained;
    boost::shared_ptr<Option> pending;  // the switch waiting for arguments
    size_t cursor;                      // the next positional to fill

private:
    template <class Iterator>
    OptionError parseRange(OptionValueMap& results, std::vector<std::string>& unrecognised,
                           Iterator begin, Iterator end);
    bool matchSwitch(OptionValueMap& results, const std::string& text);
    bool matchNamedPositional(OptionValueMap& results, const std::string& argument);
};

#endif
