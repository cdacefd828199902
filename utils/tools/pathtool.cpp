// Test driver for the installed-file search and the product directories.
#include <cstdio>
#include <cstring>

#include "utils/etc/ut_collation.h"
#include "utils/etc/ut_convert.h"
#include "utils/ut_install_search.h"
#include "utils/ut_product_dirs.h"

namespace {

constexpr size_t PATH_SIZE = 4096;

int usage() {
    fprintf(stderr,
            "usage: pathtool find KIND NAME [FLAGS] | load NAME | elfclass PATH | dirs\n"
            "       (KIND and FLAGS decimal or 0x-hex)\n");
    return 2;
}

// Decimal or 0x-hex; false on anything else.
bool parse_number(const char* text, int* value) {
    int base = strncmp(text, "0x", 2) == 0 || strncmp(text, "0X", 2) == 0 ? 16 : 10;
    const char* digits = base == 16 ? text + 2 : text;
    const char* end = nullptr;
    *value = int(ut_strtoul(digits, &end, base));
    return *digits != '\0' && end != nullptr && *end == '\0';
}

// Gets the whole argv of main, so KIND is argv[2] and NAME argv[3]. FLAGS may be left out and is 0
// then.
int find(int argc, char** argv) {
    int kind = 0, flags = 0;
    if (argc < 4 || argc > 5 || !parse_number(argv[2], &kind) ||
        (argc == 5 && !parse_number(argv[4], &flags)))
        return usage();
    char path[PATH_SIZE];
    // A zero result and an empty path both count as not found, which shows in the exit status
    // without a message.
    if (ut_find_installed_file(kind, argv[3], path, sizeof path, defaultQualifyCB, flags) == 0 ||
        path[0] == '\0')
        return 1;
    printf("%s\n", path);
    return 0;
}

int load(const char* name) {
    // The result is just tested and not kept, so the library is not unloaded here.
    if (ut_load_installed_library(name) == nullptr) return 1;
    printf("loaded\n");
    return 0;
}

int dirs() {
    UTCollation c(nullptr);
    // One buffer serves all the calls, so each result is printed before the next call overwrites
    // it.
    char path[PATH_SIZE];
    ut_get_exe_dir(&c, path, sizeof path);
    printf("exedir=%s\n", path);
    // This call is given no size, so look at what it may write before making PATH_SIZE smaller.
    ut_get_install_root(path);
    printf("root=%s\n", path);
    ut_get_user_dir(path, sizeof path, 0);
    printf("user=%s\n", path);
    ut_get_diag_dir(path, sizeof path);
    printf("diag=%s\n", path);
    ut_log_file_path("x.log", path, sizeof path);
    printf("log=%s\n", path);
    ut_find_odbc_ini(".odbc.ini", path, sizeof path);
    printf("odbc=%s\n", path);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (strcmp(argv[1], "find") == 0) return find(argc, argv);
    if (strcmp(argv[1], "load") == 0 && argc == 3) return load(argv[2]);
    // The class is printed whatever it is, and the exit status stays 0.
    if (strcmp(argv[1], "elfclass") == 0 && argc == 3) {
        printf("%d\n", ut_get_elf_class(argv[2]));
        return 0;
    }
    if (strcmp(argv[1], "dirs") == 0 && argc == 2) return dirs();
    return usage();
}
