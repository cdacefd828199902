// Paths and argument lists of the host enrolment.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cloud/fetch/cloud_enrol.h"
#include "utils/ut_cpu.h"
#include "utils/ut_machine.h"
#include "utils/ut_syscall.h"

namespace {

const char DEFAULT_INSTALL_DIR[] = "/opt/halcyon100";
// '/' is absent, so a path with directories is sent as one escaped name.
const char REQUEST_SAFE[] = "-._~!$&'()*+,;=:@";

enum : size_t { ANNOTATION_SIZE = 30, MACHINE_TEXT_SIZE = 256 };

// Drops option and value together, so no option is left to swallow the next argument as its value.
void appendOptional(CloudArguments& arguments, const char* option, const std::string& value) {
    if (value.empty()) return;
    arguments.push_back(option);
    arguments.push_back(value);
}

void appendEscaped(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 127. NUL is tested apart
    // because strchr would find the terminator of REQUEST_SAFE. "a/b" becomes "a%2fb".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            (c != '\0' && strchr(REQUEST_SAFE, c) != nullptr)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

bool isBlank(char c) { return c == ' ' || c == '\n'; }

}  // namespace

std::string CloudInstallDirectory(const CloudInstallDescription& description) {
    return description.install_dir.empty() ? DEFAULT_INSTALL_DIR : description.install_dir;
}

// In a 64-bit build the pointer size settles it and the system is not asked.
bool CloudIs64Bit() { return sizeof(void*) == 8 || ut_is_64bit_os() != 0; }

CloudMachineFacts CloudCurrentMachine() {
    CloudMachineFacts machine;
    char text[MACHINE_TEXT_SIZE];
    machine.is64 = CloudIs64Bit();
    int flag = 0;
    // The flag counts only if the query itself succeeded.
    machine.platformFlag = ut_query_platform_flag(&flag) != 0 && flag != 0;
    // Each result goes into its own std::string before text is handed to the next call, so one
    // buffer serves all three.
    machine.cpuArch = ut_get_cpu_arch_name(text, sizeof text);
    machine.osRelease = ut_get_os_release(text, sizeof text);
    machine.osReleaseMachine = ut_get_os_release_machine(text, sizeof text);
    machine.onlineProcessors = int(ut_cpu_online_count());
    machine.processorPackages = int(ut_cpu_package_count());
    return machine;
}

std::string CloudSoftwareDirectory(const CloudInstallDescription& description, const std::string& annotation,
                                   bool is64) {
    std::string directory = CloudInstallDirectory(description);
    // Adds the slash only where install_dir lacks one. With install_dir empty, label "100",
    // version "1.0.0" and annotation "rc1", the 64-bit result is
    // "/opt/halcyon100/zq-linux64-x64-100-1.0.0_rc1/bin64".
    if (directory.empty() || directory[directory.size() - 1] != '/') directory += '/';
    directory += std::string("zq-linux") + (is64 ? "64" : "32") + "-" + (is64 ? "x64" : "x86") + "-" +
                 description.version_label + "-" + description.software_version;
    if (!annotation.empty()) directory += "_" + annotation;
    directory += is64 ? "/bin64" : "/bin32";
    return directory;
}

// The "s" joins the last component, so ".../bin64" leads to ".../bin64s/nimbrainit". The directory
// must therefore come without a trailing slash.
std::string CloudInitProgram(const std::string& softwareDirectory) { return softwareDirectory + "s/nimbrainit"; }

std::string CloudAgentProgram(const std::string& softwareDirectory) { return softwareDirectory + "s/nimbraagent"; }

CloudArguments CloudSetupArguments(const CloudInstallDescription& description) {
    CloudArguments arguments = {"-ss", "-cloud-noconfig", "-cloud-secondary", "-cloud-name", description.cloud_name};
    // Passes the field as it was read: an empty install_dir leaves "-d" out and does not send the
    // default directory.
    appendOptional(arguments, "-d", description.install_dir);
    appendOptional(arguments, "-cloud-data", description.data_dir);
    appendOptional(arguments, "-cloud-runas", description.run_as_user);
    return arguments;
}

CloudArguments CloudInitArguments(const CloudInstallDescription& description, bool verbose, bool service,
                                  const std::string& dataRoot, const std::string& identityFile,
                                  const std::string& softwareDirectory) {
    CloudArguments arguments;
    if (!verbose) arguments.push_back("-q");
    if (!service) arguments.push_back("-noservice");
    // The cloud name and the ports are passed even when empty, which keeps each option paired with
    // its value.
    arguments.insert(arguments.end(), {"-noprompt", "-join", "-primary", description.cloud_name, "-tcpport",
                                       description.tcp_port, "-httpport", description.http_port, "-httpsport",
                                       description.https_port});
    // Without a data root the identity file is left out as well, even if one was given.
    if (!dataRoot.empty()) {
        appendOptional(arguments, "-identityfile", identityFile);
        appendOptional(arguments, "-data", dataRoot);
    }
    appendOptional(arguments, "-swdir", softwareDirectory);
    appendOptional(arguments, "-runas", description.run_as_user);
    appendOptional(arguments, "-cloudid", description.cloud_id);
    return arguments;
}

CloudArguments CloudPortCheckArguments(const CloudInstallDescription& description) {
    return {"-q", "-verify-port-range", "-tcprange", description.tcp_range, "-httprange", description.http_range,
            "-httpsrange", description.https_range};
}

CloudArguments CloudVerifyAddHostArguments(const CloudInstallDescription& description, const std::string& hostText,
                                           const std::string& localAddresses) {
    CloudArguments arguments = {"-internal", "VerifyAddHost", description.cloud_id, hostText, description.staging_id};
    // Addresses are sent only when the description names no host. They go as a pair, local ones
    // first, and localAddresses keeps its place even when empty.
    if (description.host_name.empty() && !description.address_list.empty()) {
        arguments.push_back(localAddresses);
        arguments.push_back(description.address_list);
    }
    return arguments;
}

CloudArguments CloudCreateHostArguments(const CloudInstallDescription& description, const std::string& hostText) {
    return {"-internal", "CreateHost", description.cloud_id, hostText};
}

CloudArguments CloudAddSoftwareVersionArguments(const CloudInstallDescription& description,
                                                const std::string& hostText, const std::string& annotation,
                                                const CloudMachineFacts& machine) {
    // The task takes these by position, so an empty fact still fills its slot and the later ones
    // do not shift. is64 decides two of them, "64" with "X86_64" or "32" with "X86".
    CloudArguments arguments = {"-internal",
                                "AddSoftwareVersion",
                                hostText,
                                "Linux",
                                machine.is64 ? "64" : "32",
                                description.software_version,
                                machine.platformFlag ? "Yes" : "No",
                                machine.cpuArch,
                                machine.is64 ? "X86_64" : "X86",
                                "UNIX",
                                machine.osRelease,
                                machine.osReleaseMachine,
                                std::to_string(machine.onlineProcessors),
                                std::to_string(machine.processorPackages)};
    // Comes last and carries its own name, so leaving it out moves no other argument.
    if (!annotation.empty()) arguments.push_back("annotation=" + annotation);
    return arguments;
}

CloudArguments CloudAlterHostArguments(const CloudInstallDescription& description, const std::string& hostText) {
    CloudArguments arguments = {"AlterHost", hostText, description.tcp_range, description.http_range,
                                description.https_range};
    // The reverse of the host_name test in CloudVerifyAddHostArguments: for one description, at
    // most one of the two lists carries addresses.
    if (!description.host_name.empty() && !description.address_list.empty()) {
        arguments.push_back("1");
        arguments.push_back(description.address_list);
    }
    return arguments;
}

std::string CloudStagingRequestPath(const std::string& stagingId, const std::string& path) {
    std::string request = "/nimbra/StagingDirectories(";
    // Escaping both parts keeps a '/' in either from adding a segment to the request path.
    appendEscaped(request, stagingId);
    request += ")/filename(";
    appendEscaped(request, path);
    request += ")";
    return request;
}

std::string CloudReadAnnotation(const std::string& path) {
    // O_NOFOLLOW makes the open fail if the file itself is a symbolic link, which then counts as
    // having no annotation.
    int fd = ut_open(path.c_str(), O_RDONLY | O_NOFOLLOW, 0);
    if (fd < 0) return std::string();
    char line[ANNOTATION_SIZE + 2] = {};
    FILE* file = fdopen(fd, "r");
    // On success the stream owns fd and fclose closes it; only when fdopen fails must fd be closed
    // by hand.
    if (file == nullptr) {
        ut_close(fd);
        return std::string();
    }
    // The size argument includes the terminator, so at most 30 characters are read. A longer line
    // is cut there, and a read that yields nothing becomes an empty annotation.
    if (fgets(line, int(ANNOTATION_SIZE + 1), file) == nullptr) line[0] = '\0';
    fclose(file);
    std::string text = line;
    size_t first = 0;
    while (first < text.size() && text[first] == ' ') ++first;
    // Stops at first, so a line of blanks gives an empty string. For "  rc1 \n" first is 2 and
    // last is 5, which leaves "rc1".
    size_t last = text.size();
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

bool CloudUnsafeAnnotation(const std::string& annotation) {
    // The dot names are refused only as the whole annotation; "1..2" is accepted.
    return annotation.find('/') != std::string::npos || annotation == "." || annotation == "..";
}
