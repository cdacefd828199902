#ifndef CLOUD_FETCH_CLOUD_ENROL_H
#define CLOUD_FETCH_CLOUD_ENROL_H
// The host enrolment: the paths and argument lists it builds from the
// install description, and the sequence itself.

#include <string>
#include <vector>

#include "cloud/fetch/cloud_description.h"
#include "cloud/fetch/cloud_setup.h"

struct CloudSettings;

typedef std::vector<std::string> CloudArguments;

// What the machine reports of itself to AddSoftwareVersion.
struct CloudMachineFacts {
    bool is64 = true;
    bool platformFlag = false;
    std::string cpuArch;
    std::string osRelease;
    std::string osReleaseMachine;
    int onlineProcessors = 0;
    int processorPackages = 0;
};

// The 64-bit names on a 64-bit system, and always in a 64-bit build.
bool CloudIs64Bit();
CloudMachineFacts CloudCurrentMachine();

// install_dir, or /opt/halcyon100 when it is empty.
std::string CloudInstallDirectory(const CloudInstallDescription& description);
// CloudInstallDirectory, then zq-linux64-x64-LABEL-VERSION[_ANNOTATION]/bin64
// (or the 32-bit names).
std::string CloudSoftwareDirectory(const CloudInstallDescription& description, const std::string& annotation,
                                   bool is64);
// The programs beside the software directory: its name with an "s" added.
std::string CloudInitProgram(const std::string& softwareDirectory);
std::string CloudAgentProgram(const std::string& softwareDirectory);

CloudArguments CloudSetupArguments(const CloudInstallDescription& description);
CloudArguments CloudInitArguments(const CloudInstallDescription& description, bool verbose, bool service,
                                  const std::string& dataRoot, const std::string& identityFile,
                                  const std::string& softwareDirectory);
CloudArguments CloudPortCheckArguments(const CloudInstallDescription& description);

// The "run" arguments of the tasks.
CloudArguments CloudVerifyAddHostArguments(const CloudInstallDescription& description, const std::string& hostText,
                                           const std::string& localAddresses);
CloudArguments CloudCreateHostArguments(const CloudInstallDescription& description, const std::string& hostText);
CloudArguments CloudAddSoftwareVersionArguments(const CloudInstallDescription& description,
                                                const std::string& hostText, const std::string& annotation,
                                                const CloudMachineFacts& machine);
CloudArguments CloudAlterHostArguments(const CloudInstallDescription& description, const std::string& hostText);

// "/nimbra/StagingDirectories(ID)/filename(PATH)", both percent-encoded
// outside the unreserved and sub-delimiter characters, "/" included.
std::string CloudStagingRequestPath(const std::string& stagingId, const std::string& path);

// The annotation of the staged annotated.txt: its first line, cut to 30
// characters and stripped of blanks; empty when missing or blank.
std::string CloudReadAnnotation(const std::string& path);
// An annotation that cannot name a directory of the software path.
bool CloudUnsafeAnnotation(const std::string& annotation);

#endif
