// Test driver of the cloud client: parses an XML answer from a file or
// standard input, or runs requests against a service (cloudtool_net.cpp),
// and prints each value as one line of canonical JSON.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cloud/client/cloud_parse.h"
#include "cloud/client/tools/cloud_json.h"
#include "cloud/client/tools/cloudtool_net.h"
#include "utils/ut_file_stream.h"
#include "utils/ut_stream.h"
#include "utils/ut_syscall.h"

namespace {

// Goes to standard error, so that standard output carries nothing but JSON lines.
void printUsage() {
    fputs("usage: cloudtool parse [--content-type TYPE] [--quiet] FILE|-\n", stderr);
    fputs(CLOUDTOOL_NETWORK_USAGE, stderr);
}

// The initial values are what holds when an option is absent; file has no default, and
// readArguments fails while it is null.
struct ParseArguments {
    std::string contentType = "application/xml";
    bool quiet = false;
    const char* file = nullptr;
};

// Starts at 2, after the program name and "parse". Options and the file may come in either order,
// and a repeated --content-type replaces the earlier one. A second file, an unknown option or a
// --content-type with nothing after it reaches the last branch and fails.
bool readArguments(int argc, char** argv, ParseArguments& args) {
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--content-type") == 0 && i + 1 < argc) {
            args.contentType = argv[++i];
        } else if (strcmp(argv[i], "--quiet") == 0) {
            // A lone "-" is accepted as a file although it starts with a dash; parseCommand reads
            // it as standard input.
            args.quiet = true;
        } else if (args.file == nullptr && (argv[i][0] != '-' || strcmp(argv[i], "-") == 0)) {
            args.file = argv[i];
        } else {
            return false;
        }
    }
    return args.file != nullptr;
}

int parseCommand(int argc, char** argv) {
    ParseArguments args;
    if (!readArguments(argc, argv, args)) {
        printUsage();
        // The usage is already printed here, since main prints it only for the network commands.
        return CLOUDTOOL_USAGE_ERROR;
    }
    bool fromInput = strcmp(args.file, "-") == 0;
    int fd = fromInput ? STDIN_FILENO : ut_open(args.file, O_RDONLY, 0);
    if (fd < 0) {
        fprintf(stderr, "cloudtool: cannot open %s: %s\n", args.file, strerror(errno));
        return 2;
    }
    // Static, so the 64 KiB do not sit on the stack.
    static uint8_t buffer[64 * 1024];
    UTDescriptorIStream input(fd);
    UTIStreamBuffer body(&input, buffer, sizeof buffer);
    CloudValue result = CloudParseBody(nullptr, &body, args.contentType);
    // Standard input was not opened here and is left open.
    if (!fromInput) {
        ut_close(fd);
    }
    if (!args.quiet) {
        std::string line = CloudValueToJSON(result) + "\n";
        fwrite(line.data(), 1, line.size(), stdout);
    }
    // --quiet drops the line but not the verdict: 0 for a value, 1 for an error, while 2 means
    // that the arguments or the file could not be used.
    return result.isError() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && strcmp(argv[1], "parse") == 0) {
        return parseCommand(argc, argv);
    }
    // The whole argument list is passed on, so with no command at all the network side reports the
    // usage error.
    int status = CloudToolNetworkMain(argc, argv);
    if (status == CLOUDTOOL_USAGE_ERROR) {
        printUsage();
    }
    return status;
}
