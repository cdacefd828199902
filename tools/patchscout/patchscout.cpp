// patchscout <install directory> [-zk | -zqmon]
#include <unistd.h>

#include <cstring>

#include "tools/patchscout/patchscout.h"
#include "utils/etc/ut_stricmp.h"

namespace {

constexpr size_t kDirectorySize = 4097;
constexpr int kUsageStatus = 255;

struct Arguments {
    const char* directory = nullptr;
    bool monitoring = false;
};

// The last word without a leading '-' becomes the directory, and unknown options are ignored. With
// no such word the directory stays null, which main answers with the usage status.
Arguments parse_arguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            args.directory = argv[i];
        else if (ut_stricmp(argv[i], "-zk") == 0 || ut_stricmp(argv[i], "-zqmon") == 0)
            args.monitoring = true;
    }
    return args;
}

// The directory made absolute, with its trailing '/'; false when it does
// not fit the directory buffer.
bool install_directory(const char* given, std::string& dir) {
    dir.clear();
    // From /home/u the word "opt" becomes "/home/u/opt/", while "/opt" only gets its final '/'.
    if (given[0] != '/') {
        char cwd[kDirectorySize];
        if (getcwd(cwd, sizeof cwd) == nullptr) return false;
        dir = cwd;
        if (dir.back() != '/') dir += '/';
    }
    dir += given;
    if (dir.back() != '/') dir += '/';
    // The strict comparison leaves room for a terminator, so 4096 characters is the longest
    // directory accepted.
    return dir.size() < kDirectorySize;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args = parse_arguments(argc, argv);
    std::string dir;
    if (args.directory == nullptr || !install_directory(args.directory, dir)) return kUsageStatus;

    std::vector<a_patchscout_component> components = patchscout_components(patchscout_component_table());
    for (a_patchscout_component& component : components) patchscout_probe(component, dir, args.monitoring);
    // The record must be written and closed before the pages are made, since their hidden fields
    // are read back from installed.ini.
    patchscout_record(dir, components);
    c_inst_inifile ini((dir + "installed.ini").c_str());
    return patchscout_write_pages(dir, &ini);
}
