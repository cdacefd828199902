// The run of the tool. Texts of this unit go through the formatter, which
// converts them, so its catalog produces UTF-8.

#include "cloud/fetch/cloud_main.h"

#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cloud/client/cloud_connection.h"
#include "cloud/client/cloud_error.h"
#include "cloud/client/cloud_object.h"
#include "cloud/fetch/cloud_description.h"
#include "cloud/fetch/cloud_enrol.h"
#include "cloud/fetch/cloud_ini.h"
#include "cloud/fetch/cloud_output.h"
#include "cloud/fetch/cloud_retry.h"
#include "cloud/fetch/cloud_settings.h"
#include "cloud/fetch/cloud_text.h"
#include "net/net_interface.h"
#include "utils/etc/ut_collation.h"
#include "utils/locale/ls_char_functions.h"
#include "utils/locale/ut_converter_select.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_message_catalog.h"
#include "utils/ut_machine.h"
#include "utils/ut_process.h"
#include "utils/ut_syscall.h"

namespace {

// Must stay first: the catalog and the collation take its address, and objects in one unit are
// constructed in the order they are defined.
UTLocale main_locale;
UTMessageCatalog main_messages(&main_locale);
UTCollation main_collation(&main_locale);

const char DEFAULT_COMMAND[] = "download";
const char DEFAULT_TEMP_DIR[] = "/tmp/.Veltrix";
const char STAGING_NAME[] = "HalcyonInstall";
const char SERVICE_DIR[] = "/etc/init.d";
const char TRUSTED_ROOTS[] = "root-cert.pem";
const char DEFAULT_HTTPS_PORT[] = "443";
const char DESCRIPTION_FILE[] = "nimbrainstall.ini";
const char ANNOTATION_FILE[] = "annotated.txt";
const char INSTALLER_FILE[] = "setup";

enum : unsigned {
    CLOUD_MSG_SERVER_FAILED = 26397,
    CLOUD_MSG_HOST_PROGRAM_FAILED = 26399,
    CLOUD_MSG_ALTER_FAILED = 26404,
    CLOUD_MSG_AGENT_TIMEOUT = 26405,
    CLOUD_MSG_INSTALLER_FAILED = 26406,
    CLOUD_MSG_STAGING = 26410,
    CLOUD_MSG_ENROLLED = 26411,
    CLOUD_MSG_REMOVING_FILES = 26412,
    CLOUD_MSG_CREATING_SERVER = 26413,
    CLOUD_MSG_ADDING_VERSION = 26414,
    CLOUD_MSG_WAITING_FOR_AGENT = 26415,
    CLOUD_MSG_INSTALLING = 26416,
    CLOUD_MSG_STAGED_DIRECTORY = 26418,
    CLOUD_MSG_PORT_CHECK_FAILED = 26729,
    CLOUD_MSG_VERIFY_GAVE_UP = 26740,
    CLOUD_MSG_VERIFY_ERROR = 26759,
    CLOUD_MSG_TASK_ERROR = 26760,
    CLOUD_MSG_SERVER_ERROR = 26762,
    CLOUD_MSG_UNSAFE_ANNOTATION = 26781,
};

// Pauses of 500, 600, 700, 800 and 900 ms, hence five attempts. The loop ends on equality with the
// last value, so the steps from the first must land on it exactly.
enum : unsigned { FIRST_VERIFY_PAUSE_MS = 500, VERIFY_PAUSE_STEP_MS = 100, LAST_VERIFY_PAUSE_MS = 900 };
enum : int { AGENT_WAIT_MS = 60000 };
enum : size_t { DATA_ROOT_SIZE = 4096 };

enum : int32_t { START_TIMEOUT = 300 };
// HOST_TEXT_SIZE is four times HOST_NAME_SIZE, leaving room for host names that grow in UTF-8.
enum : size_t { HOST_NAME_SIZE = 257, HOST_TEXT_SIZE = 1028, TEMP_DIR_SIZE = 4097 };

bool writableByOthers(const a_file_stat& status) { return (status.mode & (S_IWGRP | S_IWOTH)) != 0; }

// A directory of its own (no link) that only root or this user owns and
// that others can change only under the sticky rule.
bool safeTempDir(const char* path) {
    a_file_stat status;
    // lstat describes a link itself and not its target, so a link to a directory fails here.
    if (ut_lstat(path, &status) != 0 || !S_ISDIR(status.mode)) return false;
    if (status.uid != 0 && status.uid != geteuid()) return false;
    // Mode 1777 passes and 0777 does not: the sticky bit keeps other users from renaming or
    // removing entries they do not own.
    return !writableByOthers(status) || (status.mode & S_ISVTX) != 0;
}

// A directory of this user's (no link) that nobody else can write.
bool safeStagingDir(const char* path) {
    a_file_stat status;
    if (ut_lstat(path, &status) != 0 || !S_ISDIR(status.mode)) return false;
    // Stricter than the check of the parent: a directory owned by root fails for any other user,
    // and the sticky bit does not excuse write access for others.
    return status.uid == geteuid() && !writableByOthers(status);
}

std::string currentDirectory() {
    char buffer[TEMP_DIR_SIZE];
    if (getcwd(buffer, sizeof buffer) == nullptr) return std::string();
    return buffer;
}

// path made absolute against the current directory.
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string directory = currentDirectory();
    // If the current directory cannot be read, the path ends up directly below "/".
    if (directory.empty() || directory[directory.size() - 1] != '/') directory += '/';
    return directory + path;
}

// text converted from the operating-system character set to UTF-8 into
// size bytes; text itself when that fails or gives nothing.
std::string fromSystemCharset(const std::string& text, size_t size) {
    std::vector<char> converted(size);
    size_t written = 0;
    // The target set comes before the source set, as in every use of the converter.
    CharsetConverter converter(&main_locale, main_locale.utf8, main_locale.os_charset);
    int result = converter.convert_cstring(converted.data(), converted.size(), &written, text.c_str());
    converter.close();
    if (result != UT_CONV_OK || written == 0 || converted[0] == '\0') return text;
    return std::string(converted.data(), written);
}

// Ends the run after a failure printed through the formatter.
int failRun(CloudOutput* output, unsigned message, const char* argument) {
    CloudPrintError(output, message, argument);
    LSExitHook(&LSCharFunctions);
    return 1;
}

int runCommand(CloudConnectionHolder connection, CloudSettings* settings, CloudOutput* output) {
    return CloudRunCommand(connection, settings, output, nullptr, nullptr) ? 0 : 1;
}

// The host enrolment: the "download" run of the tool.
class CloudEnrolment {
public:
    // The description and the manifest are copied, and readLayout changes the copy. The settings
    // and the output are only borrowed and must outlive the object. The settings are also shared
    // working state: each command overwrites their command and arguments.
    CloudEnrolment(CloudConnectionHolder connection, CloudSettings* settings, CloudOutput* output,
                   CloudInstallDescription* description, const CloudDescriptionText& manifest,
                   const std::string& hostText, const std::string& staging)
        : connection(connection), settings(settings), output(output), description(*description), manifest(manifest),
          hostText(hostText), staging(staging) {}

    // The exit code of the run.
    int run() { return enrol() ? 0 : 1; }

private:
    // Runs the steps in a fixed order and stops at the first one that must succeed. Each false
    // return has already run LSExitHook, and success runs it through cleanUp, so callers must not
    // run it again.
    bool enrol() {
        std::string offending;
        // The whole manifest is checked before the first file is written.
        unsigned unsafe = CloudCheckManifest(manifest, &offending);
        if (unsafe != 0) return stop(unsafe, unsafe == CLOUD_MSG_STAGING_FAILED ? offending.c_str() : nullptr);
        if (!settings->verbose) output->setMode(Terse);
        // Short-circuiting matters: nothing is downloaded until the server has accepted the host,
        // and the installer starts only after every file is staged.
        if (!verifyAddHost() || !stageFiles() || !runInstaller()) return false;

        annotation = CloudReadAnnotation(staging + ANNOTATION_FILE);
        // Checked before readLayout, which puts the annotation into a directory name, where a
        // slash or ".." would lead elsewhere.
        if (CloudUnsafeAnnotation(annotation)) return stop(CLOUD_MSG_UNSAFE_ANNOTATION, annotation.c_str());
        // From here on the host may be known to the cloud, so failures of the init program and the
        // agent go through rollBack, which forgets it again. Earlier failures have nothing to
        // forget.
        if (!runTask(CloudCreateHostArguments(description, hostText), &result)) {
            return report(CLOUD_MSG_TASK_ERROR, CLOUD_MSG_ROLLBACK_FAILED);
        }
        // Needs the files the installer wrote, and must come before the next lines, which use the
        // software directory and data root it sets.
        readLayout();
        std::string init = CloudInitProgram(softwareDirectory);
        CloudArguments initArguments = CloudInitArguments(description, settings->verbose, settings->service,
                                                          dataRoot, identityFile, softwareDirectory);
        if (runProgram(init, initArguments, true) != 0) return rollBack(CLOUD_MSG_HOST_PROGRAM_FAILED);
        // Without a service nothing else here starts the agent, and addSoftwareVersion would wait
        // for it in vain.
        if (!settings->service && !startAgent()) return rollBack(CLOUD_MSG_HOST_PROGRAM_FAILED);
        if (!addSoftwareVersion() || !alterHost()) return false;
        // The host is already enrolled, so the outcome here does not change the exit code.
        if (strcasecmp(description.create_server.c_str(), "YES") == 0) createServer(init);
        if (!description.host_name.empty()) {
            runTask({"-internal", "DropStagingDirectory", description.staging_id}, nullptr);
        }
        cleanUp();
        return true;
    }

    // ut_run_program's answer for path with arguments.
    static int runProgram(const std::string& path, const CloudArguments& arguments, bool wait) {
        std::vector<const char*> pointers;
        // The pointers borrow the strings in arguments, which stay alive throughout the call. The
        // list needs its closing null.
        for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
        pointers.push_back(nullptr);
        return ut_run_program(path.c_str(), pointers.data(), wait ? 1 : 0, nullptr);
    }

    // Each ends the enrolment: false.
    bool stop(unsigned message, const char* argument) {
        failRun(output, message, argument);
        return false;
    }

    // The error a failed step left in the result, else the integer's message.
    bool report(unsigned message, unsigned withoutResult) {
        if (result.isInt()) return stop(withoutResult, nullptr);
        CloudCommandErrorVisitor visitor(output, int(message));
        result.accept(visitor);
        LSExitHook(&LSCharFunctions);
        return false;
    }

    bool rollBack(unsigned message) {
        // The cause is printed first, ahead of whatever forgetting the host may print.
        CloudPrintError(output, message, nullptr);
        CloudForgetHost(connection, settings, hostText, output);
        LSExitHook(&LSCharFunctions);
        return false;
    }

    // Replaces the command and arguments in the shared settings, so a later step that needs
    // another command has to set it again. The answer goes to into when that is not null.
    bool runTask(const CloudArguments& arguments, CloudValue* into, bool* executed = nullptr) {
        settings->command = "run";
        settings->arguments = arguments;
        return CloudRunCommand(connection, settings, output, into, executed);
    }

    // Asks until the server accepts the host, it reports a definite error, or five attempts are
    // used up. An integer result, or one in which the visitor finds no error to print, leads to
    // another try.
    bool verifyAddHost() {
        std::string addresses;
        // The local addresses are looked up only when the description has an address list but no
        // host name.
        if (description.host_name.empty() && !description.address_list.empty()) addresses = CloudLocalAddresses();
        const CloudArguments arguments = CloudVerifyAddHostArguments(description, hostText, addresses);
        for (unsigned pause = FIRST_VERIFY_PAUSE_MS;; pause += VERIFY_PAUSE_STEP_MS) {
            bool executed = false;
            if (runTask(arguments, &result, &executed)) return true;
            if (!result.isInt()) {
                CloudCommandErrorVisitor visitor(output, CLOUD_MSG_VERIFY_ERROR);
                result.accept(visitor);
                if (!visitor.proceed) {
                    LSExitHook(&LSCharFunctions);
                    return false;
                }
            }
            ut_sleep_ms(pause);
            // The command did not get as far as being executed, so the credentials are set on the
            // connection again for the next attempt.
            if (!executed) connection->setCredentials(settings->uid, settings->pwd);
            // Tested after the pause, so the fifth failure is also followed by 900 ms before the
            // run gives up.
            if (pause == LAST_VERIFY_PAUSE_MS) {
                return report(CLOUD_MSG_VERIFY_ERROR, CLOUD_MSG_VERIFY_GAVE_UP);
            }
        }
    }

    // The local path of a manifest path: "\" (a whole character) becomes "/".
    std::string localPath(const std::string& path) const {
        std::string local = staging + path;
        // Starts behind the staging prefix, so only the manifest's part is translated:
        // "certs\host.pem" becomes "certs/host.pem".
        for (size_t i = staging.size(); i < local.size();) {
            int length = ls_char_length(&LSCharFunctions, uint8_t(local[i]));
            if (length <= 1) {
                if (local[i] == '\\') local[i] = '/';
                // A length of 0 or less would stop the loop from advancing. Longer characters are
                // stepped over whole, because in some character sets their second byte has the
                // value of "\".
                length = 1;
            }
            i += size_t(length);
        }
        return local;
    }

    // Every existing component below the staging directory is a real
    // directory; an existing file entry is a regular file, removed first.
    bool confined(const std::string& local, bool isFile) const {
        a_file_stat status;
        // For "a/b/c" below the staging directory this looks at "a" and then "a/b". A component
        // that does not exist yet passes; a link fails, since lstat does not follow it.
        for (size_t slash = local.find('/', staging.size()); slash != std::string::npos;
             slash = local.find('/', slash + 1)) {
            if (ut_lstat(local.substr(0, slash).c_str(), &status) == 0 && !S_ISDIR(status.mode)) return false;
        }
        if (ut_lstat(local.c_str(), &status) != 0) return true;
        if (!isFile) return S_ISDIR(status.mode);
        // The old file is removed so that the download cannot write through it; if it cannot be
        // removed, the entry is refused.
        return S_ISREG(status.mode) && ut_unlink(local.c_str()) == 0;
    }

    // Takes the manifest in its own order, creating directories and downloading files, and records
    // each one for cleanUp. The first refused path or failed download ends the run.
    bool stageFiles() {
        settings->command = "download";
        CloudPrintInfo(output, CLOUD_MSG_STAGING, nullptr);
        CloudManifestEntry entry;
        // Walks a copy, so the manifest member keeps its position.
        for (CloudDescriptionText entries = manifest; entries.nextEntry(&entry) > 0;) {
            std::string local = localPath(entry.path);
            bool isFile = entry.type != 'D';
            if (!confined(local, isFile)) return stop(CLOUD_MSG_STAGING_FAILED, entry.text.c_str());
            if (!isFile) {
                CloudPrintInfo(output, CLOUD_MSG_STAGED_DIRECTORY, local.c_str());
                // A directory that already exists is fine, since confined has just accepted it.
                ut_mkdir(local.c_str(), 0755);
                stagedDirectories.push_back(local);
                continue;
            }
            // The length test excludes an entry that consists of ".pem" alone.
            bool identity = entry.text.size() > 4 && CloudEndsWith(entry.text, ".pem");
            settings->arguments = {CloudStagingRequestPath(description.staging_id, entry.path), local};
            if (!CloudRunCommandWithRetry(connection, settings, output, nullptr, local.c_str(), entry.size)) {
                return stop(CLOUD_MSG_STAGING_FAILED, entry.text.c_str());
            }
            // A .pem file stays readable by its owner only; the rest get execute permission, which
            // the installer needs.
            ut_chmod(local.c_str(), identity ? 0600 : 0755);
            // With several .pem entries the last one is passed to the init program.
            if (identity) identityFile = local;
            // Only an entry named exactly "setup" with a size above 0 counts; "bin/setup" does
            // not. runInstaller refuses to start without one.
            if (entry.path == INSTALLER_FILE && entry.size != 0) installerChecked = true;
            stagedFiles.push_back(local);
        }
        return true;
    }

    bool runInstaller() {
        if (!installerChecked) return stop(CLOUD_MSG_INSTALLER_FAILED, nullptr);
        CloudPrintInfo(output, CLOUD_MSG_INSTALLING, nullptr);
        // The paths needed later still work after this change, because CloudPrepareStaging made
        // the staging path absolute and CloudProbeServers did the same for the certificate file.
        if (ut_chdir("/") != 0) return stop(CLOUD_MSG_INSTALLER_FAILED, nullptr);
        // chdir does not touch PWD, so it is set to match for the programs started from here.
        ut_setenv("PWD", "/", 1);
        std::string installer = staging + INSTALLER_FILE;
        if (runProgram(installer, CloudSetupArguments(description), true) != 0) {
            return stop(CLOUD_MSG_INSTALLER_FAILED, nullptr);
        }
        return true;
    }

    // Replaces the description's install and data directories with those of the installation and
    // derives the software directory from them. Called again before the agent wait, so a data root
    // changed in the meantime is picked up.
    void readLayout() {
        description.install_dir = CloudInstallDirectory(description);
        char root[DATA_ROOT_SIZE];
        cloudDataRoot(root, sizeof root, description.install_dir.c_str());
        dataRoot = root;
        description.data_dir = dataRoot;
        softwareDirectory = CloudSoftwareDirectory(description, annotation, CloudIs64Bit());
    }

    bool startAgent() {
        std::string agent = CloudAgentProgram(softwareDirectory);
        // A detached start cannot tell that the program is missing.
        if (ut_access(agent.c_str(), X_OK) != 0) return false;
        // Not waiting means 0 only says that the start worked. Whether the agent really runs shows
        // later, in the wait of addSoftwareVersion.
        return runProgram(agent, {"-ud"}, false) == 0;
    }

    bool addSoftwareVersion() {
        CloudArguments arguments =
            CloudAddSoftwareVersionArguments(description, hostText, annotation, CloudCurrentMachine());
        CloudPrintInfo(output, CLOUD_MSG_WAITING_FOR_AGENT, nullptr);
        readLayout();
        // Waits up to 60 seconds for the agent's file below the data root to show the expected
        // version and state. A timeout means the host is not usable, so it is forgotten again.
        if (!cloudAgentSoftwareVersion(dataRoot.c_str(), description.software_version.c_str(), AGENT_WAIT_MS)) {
            return rollBack(CLOUD_MSG_AGENT_TIMEOUT);
        }
        CloudPrintInfo(output, CLOUD_MSG_ADDING_VERSION, nullptr);
        if (!runTask(arguments, &result)) return report(CLOUD_MSG_TASK_ERROR, CLOUD_MSG_ROLLBACK_FAILED);
        return true;
    }

    bool alterHost() {
        settings->command = "run";
        settings->arguments = CloudAlterHostArguments(description, hostText);
        // Called directly because runTask makes a single attempt, while this step goes through the
        // retrying call.
        if (!CloudRunCommandWithRetry(connection, settings, output, &result, nullptr, 0)) {
            return report(CLOUD_MSG_TASK_ERROR, CLOUD_MSG_ALTER_FAILED);
        }
        return true;
    }

    // Returns nothing because enrolment goes on regardless. The init program first checks the port
    // ranges, and a failure there skips the creation of the server.
    void createServer(const std::string& init) {
        if (runProgram(init, CloudPortCheckArguments(description), true) != 0) {
            CloudPrintError(output, CLOUD_MSG_PORT_CHECK_FAILED, nullptr);
            return;
        }
        CloudPrintInfo(output, CLOUD_MSG_CREATING_SERVER, nullptr);
        if (runTask({"CreateServer", hostText}, &result)) return;
        if (result.isInt()) {
            CloudPrintError(output, CLOUD_MSG_SERVER_FAILED, nullptr);
        } else {
            CloudCommandErrorVisitor visitor(output, CLOUD_MSG_SERVER_ERROR);
            result.accept(visitor);
        }
    }

    void cleanUp() {
        CloudPrintInfo(output, CLOUD_MSG_REMOVING_FILES, nullptr);
        // Files go first and directories in reverse order, so a nested directory is gone before
        // its parent. rmdir removes only empty directories, so anything not staged by this run
        // stays, along with the directories around it.
        for (auto it = stagedFiles.rbegin(); it != stagedFiles.rend(); ++it) ut_unlink(it->c_str());
        for (auto it = stagedDirectories.rbegin(); it != stagedDirectories.rend(); ++it) rmdir(it->c_str());
        rmdir(staging.c_str());
        CloudPrintInfo(output, CLOUD_MSG_ENROLLED, nullptr);
        CloudShutdown();
    }

    CloudConnectionHolder connection;
    CloudSettings* settings;
    CloudOutput* output;
    // A private copy; after readLayout its directories are those of the installation and no longer
    // those that were read.
    CloudInstallDescription description;
    CloudDescriptionText manifest;
    std::string hostText;
    std::string staging;
    // The answer of the latest task that asked for one; report reads it to choose between the
    // server's error and a fixed message.
    CloudValue result;
    // Empty when the manifest has no .pem entry; the init program then gets no identity option.
    std::string identityFile;
    std::string annotation;
    std::string dataRoot;
    std::string softwareDirectory;
    bool installerChecked = false;
    std::vector<std::string> stagedFiles;
    std::vector<std::string> stagedDirectories;
};

}  // namespace

// A failed load is printed straight to stderr, since no catalog is there to format it, and the run
// goes on.
void CloudLoadMessages() {
    int loaded = main_messages.load_language(nullptr, main_locale.utf8);
    if (loaded != UT_LOAD_OK) {
        char text[CLOUD_MESSAGE_SIZE];
        UTMessageCatalog::load_error_text(loaded, text, sizeof text, nullptr, 0);
        fprintf(stderr, "%s\n", text);
    }
}

int CloudPrintInfo(CloudOutput* output, int message, const char* argument) {
    output->visitString(CloudMessageFormat(main_messages, unsigned(message), argument));
    return 0;
}

int CloudPrintError(CloudOutput* output, int message, const char* argument) {
    // Puts back the stream that was in use, so a call made while already on the error stream does
    // not switch it away.
    bool previous = output->enterErrorStream();
    CloudPrintInfo(output, message, argument);
    output->leaveErrorStream(previous);
    return 0;
}

// proceed stays true until an error has been printed; verifyAddHost reads it to decide whether to
// try again.
CloudCommandErrorVisitor::CloudCommandErrorVisitor(CloudOutput* output, int messageId)
    : proceed(true), output(output), messageId(messageId) {}

void CloudCommandErrorVisitor::visitInt(int32_t) {}

void CloudCommandErrorVisitor::visitString(const std::string& text) {
    proceed = false;
    CloudPrintError(output, messageId, text.c_str());
}

void CloudCommandErrorVisitor::visitError(CloudError&) {}

// Prints the name of an error object, or of the error attached to a task. Other objects print
// nothing and leave proceed true.
void CloudCommandErrorVisitor::visitObject(CloudObject& object) {
    // Looked up by name on first use and then kept for the rest of the run.
    static const int task_type = CLOUD_OBJECT_FIRST_CATEGORY + CloudCategoryIndex("Nimbra.CloudTask");
    if (object.type == CLOUD_OBJECT_ERROR) {
        proceed = false;
        CloudPrintError(output, messageId, object.name.c_str());
    } else if (object.type == task_type && object.hasProperty("error")) {
        CloudValue& error = object.getProperty("error");
        // A task whose error property holds no object has not failed, so the caller may go on.
        if (!error.isObject()) return;
        proceed = false;
        CloudPrintError(output, messageId, boost::get<boost::shared_ptr<CloudObject>>(error)->name.c_str());
    }
}

int CloudShutdown() {
    TcpUtil::fini();
    LSExitHook(&LSCharFunctions);
    return 0;
}

// directory is updated at each stage, so on failure it names the path that was refused and the
// caller can print it. On success it ends in a slash, which lets callers append file names
// directly. With the default that is "/tmp/.Veltrix/HalcyonInstall/".
bool CloudPrepareStaging(std::string* directory) {
    char temp[TEMP_DIR_SIZE];
    std::string base = ut_temp_dir_from_env(temp, sizeof temp) > 0 ? temp : DEFAULT_TEMP_DIR;
    base = absolutePath(base);
    while (base.size() > 1 && base[base.size() - 1] == '/') base.erase(base.size() - 1);
    *directory = base;
    // Creates first and inspects afterwards, so the check applies to whatever really stands there,
    // new or old.
    if (ut_mkdir(base.c_str(), 01777) != 0 && errno != EEXIST) return false;
    if (!safeTempDir(base.c_str())) return false;

    // The root directory already ends in a slash and must not get a second one.
    std::string staging = (base == "/" ? base : base + "/") + STAGING_NAME;
    *directory = staging;
    if (ut_mkdir(staging.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (!safeStagingDir(staging.c_str())) return false;
    *directory = staging + "/";
    return true;
}

// Returns 0 when the description fits this machine. An empty host name or user skips its check,
// and host names compare without regard to case.
unsigned CloudCheckHost(const std::string& hostName, const std::string& runAsUser) {
    char host[HOST_NAME_SIZE];
    ut_get_host_name(host, sizeof host);
    if (!hostName.empty() && strcasecmp(hostName.c_str(), host) != 0) return CLOUD_MSG_WRONG_HOST;
    if (!runAsUser.empty() && getpwnam(runAsUser.c_str()) == nullptr) return CLOUD_MSG_UNKNOWN_USER;
    return 0;
}

std::string CloudHostText() {
    char host[HOST_NAME_SIZE];
    ut_get_host_name(host, sizeof host);
    return fromSystemCharset(host, HOST_TEXT_SIZE);
}

// Tries the comma-separated servers in order and stops at the first that answers. "a:8443,b" tries
// a on 8443, then b on 443. When none answers, the holder keeps the last connection tried; it
// stays untouched only for an empty list.
void CloudProbeServers(const std::string& servers, CloudSettings* settings, CloudConnectionHolder* holder) {
    settings->encryption = true;
    // The settings hold UTF-8; the directory's name is in the system's set.
    std::string roots = absolutePath(TRUSTED_ROOTS);
    // Four bytes for each byte of the path and its terminator, the same allowance as for the host
    // name.
    settings->cert = fromSystemCharset(roots, (roots.size() + 1) * 4);
    size_t start = 0;
    while (start < servers.size()) {
        size_t comma = servers.find(',', start);
        size_t end = comma == std::string::npos ? servers.size() : comma;
        std::string entry = servers.substr(start, end - start);
        start = end + 1;
        // The last colon separates the port, so earlier colons stay in the host.
        size_t colon = entry.rfind(':');
        std::string port = colon == std::string::npos ? DEFAULT_HTTPS_PORT : entry.substr(colon + 1);
        settings->host = colon == std::string::npos ? entry : entry.substr(0, colon);
        settings->port = int32_t(strtol(port.c_str(), nullptr, 10));
        *holder = CloudConnect(settings);
        if ((*holder)->testConnection()) return;
    }
}

// Prepares everything both kinds of run need, then either runs the single command asked for or the
// whole enrolment. Relative file names are resolved here, before the enrolment changes the current
// directory.
int CloudMain(int argc, char** argv) {
    CloudSettings settings;
    CloudOutputHolder output;
    CloudConnectionHolder connection;
    LSInitCharFunctions(&LSCharFunctions);
    CloudLoadMessages();

    // Static, because argv keeps pointing at it after this line, and an array, because argv
    // entries must be writable.
    static char program_name[] = "nimbraaddhost";
    if (argc > 0) argv[0] = program_name;
    // Set before the command line is read, so CloudSetup can replace it.
    settings.command = DEFAULT_COMMAND;
    settings.timeout_a = START_TIMEOUT;
    settings.timeout_b = START_TIMEOUT;

    int setup = CloudSetup(argc, argv, &settings, &output);
    // Without an output there is nothing to print a failure through. The value of setup itself is
    // not looked at until the choice of command below.
    if (!output) return 1;

    if (settings.service && ut_access(SERVICE_DIR, R_OK | W_OK | X_OK) != 0) {
        return failRun(output.get(), CLOUD_MSG_NO_SERVICE_DIR, nullptr);
    }
    std::string staging;
    // Passes the refused path, which CloudPrepareStaging leaves in staging.
    if (!CloudPrepareStaging(&staging)) return failRun(output.get(), CLOUD_MSG_UNSAFE_STAGING, staging.c_str());

    CloudInstallDescription description;
    CloudDescriptionText text;
    unsigned failure = CloudReadInstallDescription(DESCRIPTION_FILE, &main_locale, &description, &text);
    if (failure != 0) return failRun(output.get(), failure, nullptr);
    failure = CloudCheckHost(description.host_name, description.run_as_user);
    if (failure != 0) {
        // The message names the value that did not fit: the host or the user.
        const std::string& named = failure == CLOUD_MSG_WRONG_HOST ? description.host_name : description.run_as_user;
        return failRun(output.get(), failure, named.c_str());
    }
    std::string hostText = CloudHostText();
    CloudProbeServers(description.servers, &settings, &connection);

    // Enrolment needs a successful setup, a zero status and the default command; anything else
    // runs as a single command over the connection found.
    if (setup != 0 || settings.status != 0 || settings.command != DEFAULT_COMMAND) {
        return runCommand(connection, &settings, output.get());
    }
    // Null only when the description lists no servers, so this is reported as a fault in the
    // description and not in the network.
    if (!connection) return failRun(output.get(), CLOUD_MSG_DESCRIPTION_LINE, nullptr);
    CloudEnrolment enrolment(connection, &settings, output.get(), &description, text, hostText, staging);
    return enrolment.run();
}
