#ifndef CLOUD_FETCH_CLOUD_MAIN_H
#define CLOUD_FETCH_CLOUD_MAIN_H
// The run of the tool: start-up, the checks before any request, and the one
// command or the host enrolment.

#include <string>

#include "cloud/client/cloud_value.h"
#include "cloud/fetch/cloud_setup.h"

class CloudOutput;
struct CloudSettings;

enum : unsigned {
    CLOUD_MSG_NO_DESCRIPTION = 26400,
    CLOUD_MSG_WRONG_HOST = 26408,
    CLOUD_MSG_NO_SERVICE_DIR = 26696,
    CLOUD_MSG_UNKNOWN_USER = 26777,
    CLOUD_MSG_UNSAFE_STAGING = 26780,
};

// The exit code of the run: 0 or 1.
int CloudMain(int argc, char** argv);

// Loads the messages that the run prints; a failure is reported on
// standard error and the run goes on.
void CloudLoadMessages();

// Message number with argument (or none) as %1, through the formatter's
// current sink, or inside an error section. Both answer 0.
int CloudPrintInfo(CloudOutput* output, int message, const char* argument);
int CloudPrintError(CloudOutput* output, int message, const char* argument);

// Prints messageId for the first error a result holds (an error object, or
// the error object of a task); proceed is then false.
class CloudCommandErrorVisitor : public CloudValueVisitor {
public:
    CloudCommandErrorVisitor(CloudOutput* output, int messageId);

    void visitInt(int32_t value) override;
    void visitString(const std::string& text) override;
    void visitError(CloudError& error) override;
    void visitObject(CloudObject& object) override;

    bool proceed;
    CloudOutput* output;  // not owned
    int messageId;
};

// Releases the network layer. Answers 0.
int CloudShutdown();

// The staging directory below the temporary directory, ending in "/":
// created when missing and refused when another user could change it. On
// failure *directory names the path that was refused.
bool CloudPrepareStaging(std::string* directory);
// 0 when the host name and the run-as user fit this machine, else the
// message that says which does not.
unsigned CloudCheckHost(const std::string& hostName, const std::string& runAsUser);
// The host name as the service is sent it (UTF-8).
std::string CloudHostText();
// Connects to the first of the comma-separated servers that answers, else
// keeps the last; over HTTPS with root-cert.pem of the current directory.
void CloudProbeServers(const std::string& servers, CloudSettings* settings, CloudConnectionHolder* holder);

#endif
