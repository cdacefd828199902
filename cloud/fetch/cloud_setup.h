#ifndef CLOUD_FETCH_CLOUD_SETUP_H
#define CLOUD_FETCH_CLOUD_SETUP_H
// Start-up of the tool up to the parsed settings, the command runner, and
// the connection built from the settings with its console callbacks.

#include <string>

#include <boost/shared_ptr.hpp>

#include "cloud/client/cloud_value.h"

class CharsetConverter;
class CloudConnection;
class CloudOutput;
struct CloudSettings;

typedef boost::shared_ptr<CloudOutput> CloudOutputHolder;
typedef boost::shared_ptr<CloudConnection> CloudConnectionHolder;

// Catalog, collation, network layer, formatter and settings: 0 when the
// command line was accepted, 1 when not (the settings say why) or when the
// network layer did not start (no formatter is made then).
int CloudSetup(int argc, char** argv, CloudSettings* settings, CloudOutputHolder* output);
// Runs settings->command with settings->arguments over connection; a
// rejected command line or an unknown command is printed here.
bool CloudRunCommand(CloudConnectionHolder connection, CloudSettings* settings, CloudOutput* output,
                     CloudValue* result, bool* executed);

// A new connection from the settings; a certificate name that does not
// convert sets status 2 and is used unconverted.
CloudConnectionHolder CloudConnect(CloudSettings* settings);
bool CloudPromptCredentials(std::string* user, std::string* password);
// The service the tool talks to, once per connection before its first
// request.
int CloudConnectNotice(CloudConnection* connection);
// Writes prompt and reads one line, trailing blanks removed; with echoOff
// the terminal does not echo while it is read. Always true.
bool CloudPromptLine(const std::string& prompt, bool echoOff, std::string* line, bool emptyAllowed,
                     CharsetConverter* converter);

#endif
