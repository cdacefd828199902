#ifndef CLOUD_SETTINGS_H
#define CLOUD_SETTINGS_H
// The settings of one run of the cloud tool, the global options that fill
// them, and the usage text of those options.

#include <cstdint>
#include <string>
#include <vector>

#include "cmdline/option.h"
#include "cmdline/option_parser.h"
#include "cmdline/option_transform.h"
#include "cmdline/option_value.h"

class CloudOutput;

struct CloudSettings {
    // The first three have the layout of an option error triple.
    int status = 0;
    std::string status_option;
    std::string status_text;
    std::string host;
    int32_t port = 0;
    bool encryption = false;
    std::string uid;
    std::string pwd;
    std::string cert;
    std::string output_file;
    int32_t timeout_a = 30;
    int32_t timeout_b = 60;
    bool verbose = false;
    bool quiet = false;
    bool json = false;
    bool service = true;
    std::string command;
    std::vector<std::string> arguments;

    CloudSettings() = default;
    CloudSettings(const CloudSettings&) = delete;
    CloudSettings& operator=(const CloudSettings&) = delete;
    // The password is zeroed before it is released.
    ~CloudSettings();

    OptionError statusRecord() const { return OptionError(status, status_option, status_text); }
    void setStatus(const OptionError& error);
    void clearStatus() { setStatus(OptionError()); }
};

// The process-wide option sets: the shown one and the one never shown.
OptionParser& CloudGlobalOptions();
OptionParser& CloudHiddenOptions();
// The name usage texts give the program (argv[0] after its last '/').
const std::string& CloudProgramName();

// Declares the global options once per process, with texts from the
// formatter's catalog.
void CloudDefineGlobalOptions(CloudOutput* output);
// NIMBRACONNECT, then the arguments, into settings; false with the status
// members saying why. Each "-cc" argument whose string sets a password is
// overwritten in argv with '*'.
bool CloudParseCommandLine(CloudOutput* output, CloudSettings* settings, int argc, char** argv);
bool CloudApplyGlobalOptions(CloudSettings* settings, const OptionValueMap& results);
void CloudConnectionOptionCallback(OptionCallbackWithArguments* option, OptionValueMap& results,
                                   const OptionValue& argument, OptionTransform& transform,
                                   const OptionValueList& constants, const OptionValueMap& constantMap);
// Always {0, "", ""}: a bad string is reported through the results.
OptionError CloudConnectionFromEnvironment(OptionValueMap& results, OptionTransform& transform);

// Stores under key the parameters the cloud tool reads from a connection
// string, into the map already there (so a later string overrides an
// earlier one), or an option error when the string does not parse. An
// error already stored stays.
void CloudParseConnectionString(const std::string& key, OptionValueMap& results, const std::string& text,
                                OptionTransform& transform);
// True when text parses as a connection string that sets a password.
bool CloudConnectionStringHasPassword(const char* text);

// The usage of the global options merged with a command's option set.
void CloudPrintUsage(CloudOutput* output, const OptionParser* commandOptions, const OptionError& status,
                     const std::string& synopsis, const std::string& description);
void CloudPrintGlobalUsage(CloudOutput* output, const OptionError& status, const std::string& description);

#endif
