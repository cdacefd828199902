// Global options: their declaration, the parse of NIMBRACONNECT and the
// command line into the settings, and the usage text.

#include "cloud/fetch/cloud_settings.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <boost/make_shared.hpp>

#include "cloud/fetch/cloud_output.h"
#include "cloud/fetch/cloud_text.h"
#include "cmdline/option_charset.h"
#include "utils/etc/ut_memory.h"
#include "utils/locale/ut_converter_select.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_message_catalog.h"
#include "utils/ut_args.h"
#include "utils/ut_secret.h"

namespace {

enum : unsigned {
    MSG_EXPANSION_FAILED = 26078,
    MSG_USAGE_LINE = 26114,
    MSG_POSITIONAL_TITLE = 26115,
    MSG_SWITCH_TITLE = 26116,
    MSG_HELP_OPTION = 26117,
    MSG_CONNECTION_OPTION = 26118,
    MSG_QUIET_OPTION = 26119,
    MSG_VERBOSE_OPTION = 26121,
    MSG_USAGE_NOTE = 26124,
    MSG_CONNECTION_ARGUMENT = 26692,
    MSG_OUTPUT_OPTION = 26699,
    MSG_OUTPUT_ARGUMENT = 26700,
};

enum : size_t { EXPANSION_MESSAGE_SIZE = 4096 };
enum : int { STATUS_EXPANSION = 2, STATUS_UNRECOGNISED = 4 };

const char CONNECTION_KEY[] = "connection";
const char CONNECTION_SWITCH[] = "-cc";

// Both parsers are filled once by CloudDefineGlobalOptions and shared by the whole process.
// Command-line parsing merges the two; the usage text merges global_options alone, which keeps the
// hidden switches out of the help.
OptionParser global_options(0, std::string());
OptionParser hidden_options(0, std::string());
std::string program_name;
bool options_defined = false;

// Frees an expanded argument vector, zeroing each text first.
void freeExpanded(char** vector) {
    if (vector == nullptr) return;
    // A null entry ends the vector, so no count is needed. The array itself holds only pointers
    // and is released without zeroing.
    for (char** entry = vector; *entry != nullptr; ++entry) ut_free_secret_text(*entry);
    ut_free(vector);
}

// A "-cc" value that sets a password is overwritten in place.
void maskPasswords(int argc, char** argv) {
    // Starts at 2 because a value needs its switch in front of it and argv[0] is the program name.
    for (int i = 2; i < argc; ++i) {
        if (argv[i] == nullptr || strcasecmp(argv[i - 1], CONNECTION_SWITCH) != 0) continue;
        // The length stays the same, so the terminator and the neighbouring arguments are
        // untouched. A connection text without a password is left readable.
        if (CloudConnectionStringHasPassword(argv[i])) memset(argv[i], '*', strlen(argv[i]));
    }
}

// A text that failed to expand may be a variable's value: from its first
// "-cc" switch on, every character but the blanks is masked.
void maskConnectionText(char* text) {
    // "run -cc host=a port=1" becomes "run -cc ****** ******". The search ignores case, and a
    // match inside a longer word, as in "x-cc y", is passed over.
    for (char* at = text; (at = strcasestr(at, CONNECTION_SWITCH)) != nullptr; ++at) {
        bool starts = at == text || isspace(static_cast<unsigned char>(at[-1]));
        // The match is three characters long, so at[3] is at worst the terminator, which is no
        // blank and sends the loop on.
        if (!starts || !isspace(static_cast<unsigned char>(at[3]))) continue;
        for (char* c = at + 3; *c != '\0'; ++c) {
            if (!isspace(static_cast<unsigned char>(*c))) *c = '*';
        }
        return;
    }
}

// Clears the password that parsing left in the option map. It has to run after
// CloudApplyGlobalOptions, which reads "pwd" from the same map.
void wipeConnectionPassword(OptionValueMap& results) {
    OptionValueMap::iterator entry = results.find(CONNECTION_KEY);
    if (entry == results.end() || !entry->second.isMap()) return;
    OptionValueMap& map = entry->second.getMap();
    OptionValueMap::iterator pwd = map.find("pwd");
    if (pwd != map.end() && pwd->second.isString()) ut_wipe_secret(pwd->second.getString());
}

// Copies an error held by value into the settings; true when there was one.
bool takeError(CloudSettings* settings, const OptionValue& value) {
    // Parsing can store an error in place of an option's value, so callers test each value here
    // before reading it as text, number or flag.
    if (!value.isError()) return false;
    settings->setStatus(value.getError());
    return true;
}

void printHelpBlock(CloudOutput* output, unsigned title, const std::string& help) {
    output->visitString(std::string());
    output->visitString(CloudMessageText(output->messages, title));
    output->writeText(help, false, false);
}

}  // namespace

// Wipes the password when the settings end, so their lifetime bounds how long this member holds
// it.
CloudSettings::~CloudSettings() { ut_wipe_secret(pwd); }

// Replaces all three fields on each call, so a later result overwrites an earlier one. Callers
// therefore test status before they go on to the next check.
void CloudSettings::setStatus(const OptionError& error) {
    status = error.kind;
    status_option = error.name;
    status_text = error.text;
}

OptionParser& CloudGlobalOptions() { return global_options; }
OptionParser& CloudHiddenOptions() { return hidden_options; }
const std::string& CloudProgramName() { return program_name; }

void CloudDefineGlobalOptions(CloudOutput* output) {
    // Later calls return at once, so the help texts and the character set are those of the first
    // output passed in. Without this guard the switches would be added again on each usage print.
    if (options_defined) return;
    UTMessageCatalog& messages = output->messages;
    const UTCharsetInfo* charset = messages.output_charset;
    global_options.addSwitch("-?,/?,-h,-help",
                             boost::make_shared<OptionCount>("help", charset, CloudMessageText(messages, MSG_HELP_OPTION)));
    // The callback turns the single text argument into a map of connection parts under
    // CONNECTION_KEY, the same key the environment variable uses.
    global_options.addSwitch(CONNECTION_SWITCH,
                             boost::make_shared<OptionCallbackWithArguments>(
                                 CONNECTION_KEY, charset, CloudConnectionOptionCallback, 1, OPTION_TYPE_TEXT,
                                 OptionValueList(), OptionValueMap(), CloudMessageText(messages, MSG_CONNECTION_OPTION),
                                 CloudMessageText(messages, MSG_CONNECTION_ARGUMENT)));
    global_options.addSwitch("-v", boost::make_shared<OptionCount>("verbose", charset,
                                                                   CloudMessageText(messages, MSG_VERBOSE_OPTION)));
    global_options.addSwitch("-q",
                             boost::make_shared<OptionCount>("quiet", charset, CloudMessageText(messages, MSG_QUIET_OPTION)));
    global_options.addSwitch("-o", boost::make_shared<OptionWithArguments>(
                                       "output_file", charset, 1, OPTION_TYPE_TEXT,
                                       CloudMessageText(messages, MSG_OUTPUT_OPTION),
                                       CloudMessageText(messages, MSG_OUTPUT_ARGUMENT)));
    hidden_options.addSwitch("-noservice", boost::make_shared<OptionCount>("noservice", charset, std::string()));
    // JSON output is chosen by a switch that no usage text shows.
    hidden_options.addSwitch("-json", boost::make_shared<OptionCount>("json", charset, std::string()));
    options_defined = true;
}

void CloudConnectionOptionCallback(OptionCallbackWithArguments* option, OptionValueMap& results,
                                   const OptionValue& argument, OptionTransform& transform, const OptionValueList&,
                                   const OptionValueMap&) {
    if (!argument.isString()) return;  // the option's value type is text
    // Stores under the option's own key, so CloudApplyGlobalOptions finds the result in the same
    // place whether it came from the switch or from NIMBRACONNECT.
    CloudParseConnectionString(option->key, results, argument.getString(), transform);
}

// The returned value is always a default OptionError. Trouble with the text can show only as an
// error value inside results, which CloudApplyGlobalOptions picks up through takeError.
OptionError CloudConnectionFromEnvironment(OptionValueMap& results, OptionTransform& transform) {
    const char* text = getenv("NIMBRACONNECT");
    if (text != nullptr) CloudParseConnectionString(CONNECTION_KEY, results, text, transform);
    return OptionError();
}

// Expands the arguments, parses environment and command line into one map, applies that map to
// settings, then wipes and masks the passwords. False means that settings were not fully applied;
// status then holds the reason.
bool CloudParseCommandLine(CloudOutput* output, CloudSettings* settings, int argc, char** argv) {
    if (argc > 0) {
        const char* slash = strrchr(argv[0], '/');
        // Keeps the part after the last slash: "/usr/bin/tool" gives "tool". It is set before the
        // expansion, which takes the name as an argument.
        program_name = slash != nullptr ? slash + 1 : argv[0];
    }
    CloudDefineGlobalOptions(output);

    int count = 0;
    char** expanded = nullptr;
    char message[EXPANSION_MESSAGE_SIZE];
    message[0] = '\0';
    // Zero means failure. The message may quote the argument text, so it is masked before it
    // becomes part of the status.
    if (ut_expand_arguments(argv, &count, &expanded, message, sizeof message, program_name.c_str()) == 0) {
        maskConnectionText(message);
        settings->setStatus(OptionError(STATUS_EXPANSION, std::string(),
                                        CloudMessageFormat(output->messages, MSG_EXPANSION_FAILED, message)));
        return false;
    }

    OptionValueMap results;
    std::vector<std::string> unrecognised;
    UTLocale* locale = output->locale;
    // transform is given this converter's address, so the converter must stay open until parsing,
    // checking and applying are over; close() comes after all of them.
    CharsetConverter converter(locale, locale->utf8, locale->os_charset);
    boost::shared_ptr<OptionCharsetConverter> transform =
        boost::make_shared<OptionCharsetConverter>(&output->messages, &converter);
    // The environment goes in first and the command line is parsed into the same map after it.
    settings->setStatus(CloudConnectionFromEnvironment(results, *transform));

    bool accepted = false;
    {
        OptionParser parser(0, std::string(), transform);
        parser.merge(global_options);
        parser.merge(hidden_options);
        // Skips the program name; with an empty vector both the offset and the count are 0.
        settings->setStatus(parser.parseArgv(results, unrecognised, expanded + (count > 0 ? 1 : 0),
                                             count > 0 ? count - 1 : 0));
        // Freed as soon as the parser has read it, to keep the plain argument texts in memory
        // briefly. The names in unrecognised are strings of their own and stay valid.
        freeExpanded(expanded);
        // Each step runs only while status is 0, so the first failure is the one reported and no
        // option reaches the settings after a failed check.
        if (settings->status == 0) settings->setStatus(parser.check(results));
        // Only the first unrecognised argument is named, however many there are.
        if (settings->status == 0 && !unrecognised.empty())
            settings->setStatus(OptionError(STATUS_UNRECOGNISED, unrecognised.front(), std::string()));
        if (settings->status == 0) accepted = CloudApplyGlobalOptions(settings, results);
    }
    wipeConnectionPassword(results);
    // The caller's argv is masked last, since the expansion above still needed its real text.
    maskPasswords(argc, argv);
    converter.close();
    return accepted;
}

// Returns false at the first error value. Parts handled before it stay applied: with a good host
// and a bad port, settings already has the new host.
bool CloudApplyGlobalOptions(CloudSettings* settings, const OptionValueMap& results) {
    OptionValueMap::const_iterator connection = results.find(CONNECTION_KEY);
    if (connection != results.end()) {
        if (takeError(settings, connection->second)) return false;
        const OptionValueMap& map = connection->second.getMap();
        // The order decides which error is reported when several parts are bad. A new key also
        // needs its own branch below, because the final else stores whatever is left as cert.
        static const char* const keys[] = {"host", "port", "uid", "pwd", "encryption", "cert"};
        for (const char* key : keys) {
            OptionValueMap::const_iterator entry = map.find(key);
            // A part that was not given leaves the present setting alone.
            if (entry == map.end()) continue;
            const OptionValue& value = entry->second;
            if (takeError(settings, value)) return false;
            if (strcmp(key, "host") == 0) settings->host = value.getString();
            else if (strcmp(key, "port") == 0) settings->port = value.getInt();
            else if (strcmp(key, "uid") == 0) settings->uid = value.getString();
            else if (strcmp(key, "pwd") == 0) settings->pwd = value.getString();
            else if (strcmp(key, "encryption") == 0) settings->encryption = value.getBool();
            else settings->cert = value.getString();
        }
    }
    // For these switches the presence of the key decides, not its count. They can only turn
    // verbose, quiet and json on and service off; without them the caller's values remain.
    if (results.count("verbose") != 0) settings->verbose = true;
    if (results.count("quiet") != 0) settings->quiet = true;
    OptionValueMap::const_iterator output = results.find("output_file");
    if (output != results.end()) {
        if (takeError(settings, output->second)) return false;
        settings->output_file = output->second.getString();
    }
    if (results.count("json") != 0) settings->json = true;
    if (results.count("noservice") != 0) settings->service = false;
    // A help switch overrides a command already set, and an empty command falls back to help, so
    // command is never empty when this returns true.
    if (results.count("help") != 0 || settings->command.empty()) settings->command = "help";
    return true;
}

// Prints the usage line and note, then the synopsis, then either the description or the option
// help, and last the error. A description replaces the option help completely.
void CloudPrintUsage(CloudOutput* output, const OptionParser* commandOptions, const OptionError& status,
                     const std::string& synopsis, const std::string& description) {
    // Allows usage to be printed before any command line was parsed; program_name is still empty
    // in that case.
    CloudDefineGlobalOptions(output);
    OptionParser merged(0, std::string());
    merged.merge(global_options);
    if (commandOptions != nullptr) merged.merge(*commandOptions);

    std::ostringstream usage;
    merged.printUsage(usage, false);
    const std::string line = usage.str();
    // Both inserted texts are counted in full, with CLOUD_MESSAGE_SIZE on top for the message's
    // own words: a name of 4 and a line of 300 characters give 304 plus that constant.
    size_t size = program_name.size() + line.size() + CLOUD_MESSAGE_SIZE;
    char* text = static_cast<char*>(ut_malloc_or_die(size));
    // Leaves an empty string to print should format_message write nothing.
    text[0] = '\0';
    output->messages.format_message(MSG_USAGE_LINE, text, size, program_name.c_str(), line.c_str());
    output->writeText(text, true, false);
    ut_free(text);
    output->visitString(CloudMessageText(output->messages, MSG_USAGE_NOTE));

    if (!synopsis.empty()) {
        output->visitString(std::string());
        output->visitString(synopsis);
    }
    if (!description.empty()) {
        output->visitString(std::string());
        output->visitString(description);
    } else {
        if (merged.hasPositionals()) {
            std::ostringstream help;
            merged.printPositionalHelp(help);
            printHelpBlock(output, MSG_POSITIONAL_TITLE, help.str());
        }
        if (merged.hasSwitches()) {
            std::ostringstream help;
            merged.printSwitchHelp(help);
            printHelpBlock(output, MSG_SWITCH_TITLE, help.str());
        }
        output->visitString(std::string());
    }
    // Kind 0 means there is no error to show. The error comes last, so it is not pushed off the
    // screen by a long option list.
    if (status.kind != 0) {
        output->visitString(std::string());
        output->printOptionError(status);
        output->visitString(std::string());
    }
}

void CloudPrintGlobalUsage(CloudOutput* output, const OptionError& status, const std::string& description) {
    // Without command options only the global switches are described, and the empty synopsis drops
    // that part.
    CloudPrintUsage(output, nullptr, status, std::string(), description);
}
