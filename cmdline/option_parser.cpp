/*
 * Matches command-line arguments against declared switches and positionals and prints their usage
 * and help. The parse methods all end in parseRange, which feeds arguments one by one to
 * parseArgument; that tries a waiting option, then switches, then "name=value", then the next
 * positional. Between arguments the state lives in pending, the option still taking arguments, and
 * cursor, the next positional, so a parser can run only one parse at a time. Options put their
 * findings in the caller's results, and check() is called afterwards to judge them.
 */
#include "cmdline/option_parser.h"

#include <cstring>
#include <ostream>

#include <boost/tokenizer.hpp>

#include "utils/ut_args.h"
#include "utils/ut_string_vector.h"

namespace {

typedef boost::tokenizer<boost::char_separator<char>> Pieces;

const char* const HELP_INDENT = "  ";

enum : size_t { EXPANSION_MESSAGE_SIZE = 4096 };

// Only blanks are removed, not tabs. A text of blanks alone gives an empty string.
std::string trim_blanks(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// A null transform is replaced by the plain one, so the other methods use it without a test.
OptionParser::OptionParser(int flags, const std::string& title,
                           const boost::shared_ptr<OptionTransform>& transform)
    : flags(flags), title(title),
      transform(transform ? transform : boost::shared_ptr<OptionTransform>(new OptionTransform())),
      cursor(0) {}

OptionParser::~OptionParser() {}

// The whole alias list is the key: adding the same list again replaces the option, while a list
// that differs in any character is a separate entry.
void OptionParser::addSwitch(const std::string& aliasList, const boost::shared_ptr<Option>& option) {
    switches[aliasList] = option;
}

void OptionParser::addPositional(const boost::shared_ptr<Option>& option) {
    positionals.push_back(option);
}

// The parser does nothing with the object except keep it alive for as long as it lives itself.
void OptionParser::addRetained(const boost::shared_ptr<void>& object) { retained.push_back(object); }

// Options are shared with other, not copied. For an equal alias list the other parser's option
// wins, and its positionals follow those already here. Flags, title and transform stay as they
// are.
void OptionParser::merge(const OptionParser& other) {
    for (const auto& entry : other.switches) switches[entry.first] = entry.second;
    positionals.insert(positionals.end(), other.positionals.begin(), other.positionals.end());
    retained.insert(retained.end(), other.retained.begin(), other.retained.end());
}

// Resets the state of an earlier parse but does not clear results or unrecognised, so successive
// calls add to them. The returned error is an empty one; option errors come from check().
template <class Iterator>
OptionError OptionParser::parseRange(OptionValueMap& results,
                                     std::vector<std::string>& unrecognised, Iterator begin,
                                     Iterator end) {
    cursor = 0;
    pending.reset();
    for (Iterator it = begin; it != end; ++it) {
        if (!parseArgument(results, unrecognised, std::string(*it))) break;
    }
    return OptionError();
}

OptionError OptionParser::parse(OptionValueMap& results, std::vector<std::string>& unrecognised,
                                const std::vector<std::string>& arguments) {
    return parseRange(results, unrecognised, arguments.begin(), arguments.end());
}

// Takes argv from its first element, so the caller must step past a program name. A negative count
// is treated as 0.
OptionError OptionParser::parseArgv(OptionValueMap& results,
                                    std::vector<std::string>& unrecognised, char** argv,
                                    int count) {
    return parseRange(results, unrecognised, argv, argv + (count > 0 ? count : 0));
}

OptionError OptionParser::parseArgvExpanded(OptionValueMap& results,
                                            std::vector<std::string>& unrecognised,
                                            char** argv) {
    char message[EXPANSION_MESSAGE_SIZE];
    message[0] = '\0';
    int count = 0;
    char** expanded = nullptr;
    // On failure the message travels in the error's name, and its text stays empty.
    if (!ut_expand_arguments(argv, &count, &expanded, message, sizeof message, argv[0])) {
        return OptionError(OPTION_ERROR_EXPANSION, message, std::string());
    }
    // The first expanded element is skipped. The test of count is needed because with 0 the start
    // would lie beyond the end and the loop would run out of the array.
    OptionError result =
        count > 0 ? parseRange(results, unrecognised, expanded + 1, expanded + count)
                  : OptionError();
    // Can be freed here because parseRange made a std::string of each argument.
    ut_free_string_vector(expanded);
    return result;
}

// The first alias that matches decides, in the order of the map. When matched() returns false the
// option still wants arguments, and pending sends it the next ones.
bool OptionParser::matchSwitch(OptionValueMap& results, const std::string& text) {
    boost::char_separator<char> comma(",");
    for (const auto& entry : switches) {
        for (const std::string& alias : Pieces(entry.first, comma)) {
            if (!transform->matchName(text, alias)) continue;
            if (!entry.second->matched(results)) pending = entry.second;
            return true;
        }
    }
    return false;
}

// Handles "name=value" for positionals. For "task_id = 5" the name is trimmed to "task_id" and the
// value to "5"; in "k=a=b" the value is "a=b".
bool OptionParser::matchNamedPositional(OptionValueMap& results, const std::string& argument) {
    Pieces pieces(argument, boost::char_separator<char>("="));
    Pieces::iterator piece = pieces.begin();
    if (piece == pieces.end()) return false;
    const std::string first = *piece;
    // The tokenizer drops empty pieces, so "name=" has only one and is not taken as a named
    // argument.
    if (++piece == pieces.end()) return false;
    const std::string name = trim_blanks(transform->convertText(first));
    for (const auto& option : positionals) {
        if (!transform->matchName(name, option->key)) continue;
        // Naming one positional ends filling by position: later plain arguments that match nothing
        // go to unrecognised.
        cursor = positionals.size();
        // Cut by the length of the raw name, as conversion may have changed its length. The value
        // is passed on unconverted, together with the transform.
        const std::string value = trim_blanks(argument.substr(first.size() + 1));
        option->matched(results);
        option->addArgument(results, value, *transform);
        return true;
    }
    return false;
}

bool OptionParser::parseArgument(OptionValueMap& results, std::vector<std::string>& unrecognised,
                                 const std::string& argument) {
    // Comes first, so a waiting option also takes a text that looks like a switch.
    if (pending) {
        if (pending->addArgument(results, argument, *transform)) pending.reset();
        return true;
    }
    if (matchSwitch(results, transform->convertText(argument))) return true;
    if (matchNamedPositional(results, argument)) return true;
    // A text with a leading '-' is never taken by position, so a value such as "-7" has to be
    // given as "name=-7". An empty argument can still fill a positional.
    if (cursor >= positionals.size() || (!argument.empty() && argument[0] == '-')) {
        unrecognised.push_back(transform->convertText(argument));
        return true;
    }
    Option& option = *positionals[cursor];
    // The cursor moves on only when addArgument reports the option complete; until then the next
    // plain argument goes to the same positional.
    if (!option.matched(results) && option.addArgument(results, argument, *transform)) ++cursor;
    return true;
}

// Stops at the first failure, switches before positionals. A switch is reported under its whole
// alias list, which replaces the name that the option set.
OptionError OptionParser::check(const OptionValueMap& results) const {
    OptionError result;
    for (const auto& entry : switches) {
        if (!entry.second->check(results, result, false)) {
            result.name = entry.first;
            return result;
        }
    }
    for (const auto& option : positionals) {
        if (!option->check(results, result, true)) return result;
    }
    return result;
}

void OptionParser::printUsage(std::ostream& stream, bool withSwitches) const {
    if (withSwitches) {
        for (const auto& entry : switches) {
            entry.second->printUsage(stream, entry.first);
            stream << ' ';
        }
    }
    for (const auto& option : positionals) {
        option->printUsage(stream, std::string());
        stream << ' ';
    }
}

// Measures switches and positionals together so that both help lists line up. A widest name of 15
// with an indent of 2 gives columns of 16 and 61; a name of 45 is held at 40 and leaves 37. The
// indent must not exceed 39, or the unsigned subtraction could wrap around.
void OptionParser::computeHelpColumns(unsigned indentLength, unsigned& nameColumn,
                                      unsigned& descriptionWidth) const {
    enum : unsigned { MIN_NAME_WIDTH = 12, MAX_NAME_COLUMN = 40, LINE_WIDTH = 79 };
    unsigned widest = MIN_NAME_WIDTH;
    for (const auto& entry : switches) {
        unsigned width = entry.second->nameWidth(entry.first);
        if (width > widest) widest = width;
    }
    for (const auto& option : positionals) {
        unsigned width = option->nameWidth(std::string());
        if (width > widest) widest = width;
    }
    nameColumn = widest + 1 > MAX_NAME_COLUMN ? unsigned(MAX_NAME_COLUMN) : widest + 1;
    descriptionWidth = LINE_WIDTH - indentLength - nameColumn;
}

void OptionParser::printSwitchHelp(std::ostream& stream) const {
    unsigned nameColumn = 0;
    unsigned descriptionWidth = 0;
    // The indent length must match the text passed to printHelp, or the lines miss their width.
    computeHelpColumns(std::strlen(HELP_INDENT), nameColumn, descriptionWidth);
    for (const auto& entry : switches) {
        entry.second->printHelp(stream, HELP_INDENT, entry.first, nameColumn, descriptionWidth);
    }
}

void OptionParser::printPositionalHelp(std::ostream& stream) const {
    unsigned nameColumn = 0;
    unsigned descriptionWidth = 0;
    computeHelpColumns(std::strlen(HELP_INDENT), nameColumn, descriptionWidth);
    for (const auto& option : positionals) {
        // The empty alias list makes the option show its argument name or key instead.
        option->printHelp(stream, HELP_INDENT, std::string(), nameColumn, descriptionWidth);
    }
}
