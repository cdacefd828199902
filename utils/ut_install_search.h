#ifndef UT_INSTALL_SEARCH_H
#define UT_INSTALL_SEARCH_H
// Finding installed companions by file name: beside the executable and in
// the directories an installation lays out around it, under the installation
// root, in the per-user directory and along PATH and LD_LIBRARY_PATH.
//
// Results are the length of the found path; the path is copied only when it
// fits with its terminator, otherwise the buffer is left empty. 0 (and an
// empty buffer) when nothing was found.
#include <cstddef>

#include "utils/etc/ut_export.h"

class UTCollation;

// Kind bits.
enum {
    UT_KIND_SHARED_LIBRARY = 0x2,  // exactly 2: ELF class checked, code-safe search
    UT_KIND_JAVA = 0x4,
    UT_KIND_RESOURCE = 0x8,
    UT_KIND_SCRIPT = 0x10,
    UT_KIND_CONTAINER = 0x20,
    UT_KIND_INI = 0x40,
    UT_KIND_DIRECTORY_OK = 0x80,   // a directory may be the result
    UT_KIND_JAVA_RUNTIME = 0x100,
    UT_KIND_EXE_DIRS_ONLY = 0x200, // exactly 0x200
    UT_KIND_UP_TO_USER_DIR = 0x400 // exactly 0x400
};

// ut_find_installed_file flags.
enum { UT_FIND_NO_ENV_PATHS = 0x10 };

// Accept callback: non-zero accepts the candidate. NULL accepts everything.
typedef int (*ut_accept_fn)(int kind, const char* path);

// Kind 2: 1 when the file's ELF class is the build's; other kinds: 1.
UT_EXPORT_C int defaultQualifyCB(int kind, const char* path);
// The program's argument vector, when it sets it; its first entry is searched.
UT_EXPORT_C char** _argv;

size_t ut_find_installed_file(int kind, const char* name, char* buffer, size_t size,
                              ut_accept_fn accept, int flags);
// One directory: directory/name, the same under its realpath, then each
// relative-directory row of the kind.
size_t ut_search_dir_for_file(int kind, const char* name, const char* directory, char* buffer,
                              size_t size, ut_accept_fn accept);
// Along one ':'-separated variable; with try_table also each relative
// directory row of the kind followed by the name.
size_t ut_find_file_in_env_dirs(int kind, const char* name, const char* variable, char* buffer,
                                size_t size, int try_table, ut_accept_fn accept);
// The name as given (made absolute), else entry/name for each entry of the
// variable that the callback accepts. Kind 2 takes nothing from the current
// directory nor from empty or relative entries.
size_t ut_find_in_path_var(const char* name, const char* variable, char* buffer, size_t size,
                           int kind, ut_accept_fn accept);

// 32 or 64 from the first 52 bytes of an ELF file, else 0.
int ut_get_elf_class(const char* path);

size_t ut_get_exe_path(char* buffer, size_t size);
// The executable's path cut after its last '/'.
size_t ut_get_exe_dir(const UTCollation* c, char* buffer, size_t size);
// ZQDIR, else VELTRIX12, without trailing '/' (buffer of 4096 bytes); empty
// when neither is set, and with ENAMETOOLONG when the value is too long.
size_t ut_get_install_root(char* buffer);
// The same for MORVANE.
size_t ut_get_maker_dir(char* buffer);

// A Java file: without a class path the installed-file search; with one only
// .class, .cls, .jar and .zip names, along its entries, then as given.
size_t ut_find_java_file(const char* name, const char* class_path, char* buffer, size_t size);

// Finds the library (kind 2) and loads it; NULL when not found or not loadable.
void* ut_load_installed_library(const char* name);

#endif
