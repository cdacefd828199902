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

#include "cloud/client/cloud_connection.h"
#include "cloud/client/cloud_error.h"
#include "cloud/client/cloud_object.h"
#include "cloud/fetch/cloud_output.h"
#include "cloud/fetch/cloud_settings.h"
#include "cloud/fetch/cloud_text.h"
#include "net/net_interface.h"
#include "utils/etc/ut_collation.h"
#include "utils/locale/ls_char_functions.h"
#include "utils/locale/ut_converter_select.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_message_catalog.h"
#include "utils/ut_machine.h"
#include "utils/ut_syscall.h"

namespace {

UTLocale main_locale;
UTMessageCatalog main_messages(&main_locale);
UTCollation main_collation(&main_locale);

const char DEFAULT_COMMAND[] = "download";
const char DEFAULT_TEMP_DIR[] = "/tmp/.Veltrix";
const char STAGING_NAME[] = "HalcyonInstall";
const char SERVICE_DIR[] = "/etc/init.d";
const char TRUSTED_ROOTS[] = "root-cert.pem";
const char DEFAULT_HTTPS_PORT[] = "443";

enum : int32_t { START_TIMEOUT = 300 };
enum : size_t { HOST_NAME_SIZE = 257, HOST_TEXT_SIZE = 1028, TEMP_DIR_SIZE = 4097 };

bool writableByOthers(const a_file_stat& status) { return (status.mode & (S_IWGRP | S_IWOTH)) != 0; }

// A directory of its own (no link) that only root or this user owns and
// that others can change only under the sticky rule.
bool safeTempDir(const char* path) {
    a_file_stat status;
    if (ut_lstat(path, &status) != 0 || !S_ISDIR(status.mode)) return false;
    if (status.uid != 0 && status.uid != geteuid()) return false;
    return !writableByOthers(status) || (status.mode & S_ISVTX) != 0;
}

// A directory of this user's (no link) that nobody else can write.
bool safeStagingDir(const char* path) {
    a_file_stat status;
    if (ut_lstat(path, &status) != 0 || !S_ISDIR(status.mode)) return false;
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
    if (directory.empty() || directory[directory.size() - 1] != '/') directory += '/';
    return directory + path;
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

}  // namespace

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
    bool previous = output->enterErrorStream();
    CloudPrintInfo(output, message, argument);
    output->leaveErrorStream(previous);
    return 0;
}

CloudCommandErrorVisitor::CloudCommandErrorVisitor(CloudOutput* output, int messageId)
    : proceed(true), output(output), messageId(messageId) {}

void CloudCommandErrorVisitor::visitInt(int32_t) {}

void CloudCommandErrorVisitor::visitString(const std::string& text) {
    proceed = false;
    CloudPrintError(output, messageId, text.c_str());
}

void CloudCommandErrorVisitor::visitError(CloudError&) {}

void CloudCommandErrorVisitor::visitObject(CloudObject& object) {
    static const int task_type = CLOUD_OBJECT_FIRST_CATEGORY + CloudCategoryIndex("Nimbra.CloudTask");
    if (object.type == CLOUD_OBJECT_ERROR) {
        proceed = false;
        CloudPrintError(output, messageId, object.name.c_str());
    } else if (object.type == task_type && object.hasProperty("error")) {
        CloudValue& error = object.getProperty("error");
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

bool CloudPrepareStaging(std::string* directory) {
    char temp[TEMP_DIR_SIZE];
    std::string base = ut_temp_dir_from_env(temp, sizeof temp) > 0 ? temp : DEFAULT_TEMP_DIR;
    base = absolutePath(base);
    while (base.size() > 1 && base[base.size() - 1] == '/') base.erase(base.size() - 1);
    *directory = base;
    if (ut_mkdir(base.c_str(), 01777) != 0 && errno != EEXIST) return false;
    if (!safeTempDir(base.c_str())) return false;

    std::string staging = (base == "/" ? base : base + "/") + STAGING_NAME;
    *directory = staging;
    if (ut_mkdir(staging.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (!safeStagingDir(staging.c_str())) return false;
    *directory = staging + "/";
    return true;
}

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
    char text[HOST_TEXT_SIZE];
    size_t written = 0;
    CharsetConverter converter(&main_locale, main_locale.utf8, main_locale.os_charset);
    int result = converter.convert_cstring(text, sizeof text, &written, host);
    converter.close();
    if (result != UT_CONV_OK || written == 0 || text[0] == '\0') return host;
    return std::string(text, written);
}

void CloudProbeServers(const std::string& servers, CloudSettings* settings, CloudConnectionHolder* holder) {
    settings->encryption = true;
    settings->cert = absolutePath(TRUSTED_ROOTS);
    size_t start = 0;
    while (start < servers.size()) {
        size_t comma = servers.find(',', start);
        size_t end = comma == std::string::npos ? servers.size() : comma;
        std::string entry = servers.substr(start, end - start);
        start = end + 1;
        size_t colon = entry.rfind(':');
        std::string port = colon == std::string::npos ? DEFAULT_HTTPS_PORT : entry.substr(colon + 1);
        settings->host = colon == std::string::npos ? entry : entry.substr(0, colon);
        settings->port = int32_t(strtol(port.c_str(), nullptr, 10));
        *holder = CloudConnect(settings);
        if ((*holder)->testConnection()) return;
    }
}

int CloudMain(int argc, char** argv) {
    int exitCode = 1;
    {
        CloudSettings settings;
        CloudOutputHolder output;
        CloudConnectionHolder connection;
        CloudValue result;
        LSInitCharFunctions(&LSCharFunctions);

        CloudLoadMessages();

        static char program_name[] = "nimbraaddhost";
        if (argc > 0) argv[0] = program_name;
        settings.command = DEFAULT_COMMAND;
        settings.timeout_a = START_TIMEOUT;
        settings.timeout_b = START_TIMEOUT;

        int setup = CloudSetup(argc, argv, &settings, &output);
        if (!output) return 1;

        if (settings.service && ut_access(SERVICE_DIR, R_OK | W_OK | X_OK) != 0) {
            return failRun(output.get(), CLOUD_MSG_NO_SERVICE_DIR, nullptr);
        }
        std::string staging;
        if (!CloudPrepareStaging(&staging)) {
            return failRun(output.get(), CLOUD_MSG_UNSAFE_STAGING, staging.c_str());
        }

        connection = CloudConnect(&settings);
        if (setup != 0 || settings.status != 0 || settings.command != DEFAULT_COMMAND) {
            exitCode = runCommand(connection, &settings, output.get());
        } else {
            exitCode = failRun(output.get(), CLOUD_MSG_NO_DESCRIPTION, nullptr);
        }
    }
    return exitCode;
}
