// Test driver: runs one command of nimbrafetch's command framework, which
// nimbrafetch's own command line cannot name, against a service given by
// its connection string.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cloud/client/cloud_connection.h"
#include "cloud/client/tools/cloud_json.h"
#include "cloud/fetch/cloud_output.h"
#include "cloud/fetch/cloud_settings.h"
#include "cloud/fetch/cloud_setup.h"

namespace {

enum { EXIT_USAGE = 2 };

void printUsage() {
    fputs("usage: cloudcmd [-cc TEXT] [-v] [-q] [-o FILE] [-json] [--response-timeout S] [--result FILE]\n"
          "                COMMAND [ARG...]\n",
          stderr);
}

struct DriverArguments {
    std::vector<char*> global;  // argv[0] and the global options, then a null entry
    std::string command;
    std::vector<std::string> arguments;
    // -1 stands for "not given"; 0 is a valid timeout, so main tests for >= 0.
    long responseTimeout = -1;
    const char* resultFile = nullptr;
};

// The options whose next word belongs to them. In "-o out.txt list", missing this would make
// "out.txt" the command, as it has no leading dash.
bool takesValue(const char* option) { return strcmp(option, "-cc") == 0 || strcmp(option, "-o") == 0; }

bool readTimeout(const char* text, long* seconds) {
    char* end = nullptr;
    errno = 0;
    long value = strtol(text, &end, 10);
    // For empty text strtol leaves end at the start, where *end is also NUL, so only the first
    // test catches it. errno catches values beyond long, and the upper limit keeps the later cast
    // to int32_t exact.
    if (*text == '\0' || *end != '\0' || errno != 0 || value < 0 || value > 86400) return false;
    *seconds = value;
    return true;
}

bool readArguments(int argc, char** argv, DriverArguments* args) {
    // Static because args->global keeps the pointer after this function returns, and an array
    // because the entries are char*, not const.
    static char program[] = "cloudcmd";
    args->global.push_back(program);
    int i = 1;
    // Options end at the first word without a dash. Later words go to the command unchanged, even
    // those that begin with one.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (strcmp(argv[i], "--response-timeout") == 0) {
            if (i + 1 >= argc || !readTimeout(argv[++i], &args->responseTimeout)) return false;
        } else if (strcmp(argv[i], "--result") == 0) {
            if (i + 1 >= argc) return false;
            args->resultFile = argv[++i];
        } else {
            // Options not known here are passed on unchecked for CloudSetup to handle.
            args->global.push_back(argv[i]);
            if (takesValue(argv[i])) {
                if (i + 1 >= argc) return false;
                args->global.push_back(argv[++i]);
            }
        }
    }
    if (i >= argc) return false;
    args->command = argv[i++];
    for (; i < argc; ++i) args->arguments.push_back(argv[i]);
    // Ends the list as argv is ended; main leaves this entry out of the count with size() - 1.
    args->global.push_back(nullptr);
    return true;
}

bool writeResult(const char* path, const CloudValue& result) {
    FILE* file = fopen(path, "w");
    if (file == nullptr) return false;
    std::string line = CloudValueToJSON(result) + "\n";
    bool written = fwrite(line.data(), 1, line.size(), file) == line.size();
    // fclose comes first so the file is closed even after a short write, and its result counts
    // because buffered bytes may fail only then.
    return fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    DriverArguments args;
    if (!readArguments(argc, argv, &args)) {
        printUsage();
        return EXIT_USAGE;
    }
    CloudSettings settings;
    settings.command = args.command;
    settings.arguments = args.arguments;
    if (args.responseTimeout >= 0) settings.timeout_b = int32_t(args.responseTimeout);

    CloudOutputHolder output;
    CloudSetup(int(args.global.size()) - 1, args.global.data(), &settings, &output);
    if (!output) return 1;
    CloudConnectionHolder connection = CloudConnect(&settings);
    CloudValue result;
    bool succeeded = CloudRunCommand(connection, &settings, output.get(), &result, nullptr);
    // The result is written even when the command failed, and a result that cannot be written
    // turns success into failure.
    if (args.resultFile != nullptr && !writeResult(args.resultFile, result)) {
        fprintf(stderr, "cloudcmd: cannot write %s: %s\n", args.resultFile, strerror(errno));
        succeeded = false;
    }
    return succeeded ? 0 : 1;
}
