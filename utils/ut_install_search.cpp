// The installed-file search. It runs during static initialisation (from the
// locale's constructor), so it uses no static object: separators are found
// with a local "C" collation, which answers for '/' as any supported
// operating-system character set does.
#include "utils/ut_install_search.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_collation.h"
#include "utils/ut_dll.h"
#include "utils/ut_path.h"
#include "utils/ut_path_result.h"
#include "utils/ut_product_dirs.h"
#include "utils/ut_syscall.h"

char** _argv = nullptr;

namespace {

// 4096 characters and the NUL. join and copy_entry write up to this bound without being told the
// real size, so every buffer given to them must have it.
constexpr size_t PATH_ROOM = 4097;
// The size of a 32-bit ELF header. The 64-bit header is longer, so this many bytes can be read
// from either class.
constexpr int ELF_HEADER_SIZE = 52;

#if UINTPTR_MAX == 0xffffffffu
#define UT_WORD "32"
#define UT_JRE "x86"
constexpr int BUILD_ELF_CLASS = 32;
#else
#define UT_WORD "64"
#define UT_JRE "x64"
constexpr int BUILD_ELF_CLASS = 64;
#endif

// A row applies when mask and kind share a bit. In a 64-bit build kind 0x8 thus tries "../", then
// bin64 and lib64, each also below "../", then "res/" and "../res/"; kinds 0x1 and 0x80 miss the
// lib rows, since 0xff7e lacks those bits.
struct RelativeDir {
    int mask;
    const char* directory;
};

// Tried in order under a candidate directory for every row whose mask
// shares a bit with the kind; the row with mask 0 ends the table.
constexpr RelativeDir relative_dirs[] = {
    {0xffff, "../"},
    {0xffff, "bin" UT_WORD "/"},
    {0xffff, "../bin" UT_WORD "/"},
    {0xff7e, "lib" UT_WORD "/"},
    {0xff7e, "../lib" UT_WORD "/"},
    {0x104, "java/"},
    {0x104, "../java/"},
    {0x410, "scripts/"},
    {0x410, "../scripts/"},
    {0x8, "res/"},
    {0x8, "../res/"},
    {0x20, "tix/"},
    {0x20, "../tix/"},
    {0x100, "eclipse/plugins/"},
    {0x100, "../eclipse/plugins/"},
    {0x100, "sun/javahelp-2_0/"},
    {0x100, "../sun/javahelp-2_0/"},
    {0x100, "sun/jre160/bin/"},
    {0x100, "../sun/jre160/bin/"},
    {0x100, "sun/jre160_" UT_JRE "/bin/"},
    {0x100, "../sun/jre160_" UT_JRE "/bin/"},
    {0, nullptr},
};

// directory, '/' unless present, relative, name; false when it does not fit.
bool join(char* out, const char* directory, const char* relative, const char* name) {
    // "/opt/v", "../bin64/" and "x" give "/opt/v/../bin64/x". An empty directory would name the
    // root, so search_entries and ut_search_dir_for_file turn empty ones away before calling.
    size_t length = strlen(directory);
    const char* slash = length > 0 && directory[length - 1] == '/' ? "" : "/";
    return ut_snprintf(out, PATH_ROOM, "%s%s%s%s", directory, slash, relative, name) >= 0;
}

bool is_directory(const char* path) {
    a_file_stat status;
    return ut_stat(path, &status) == 0 && S_ISDIR(status.mode);
}

// The kind is compared whole, not by bit: a mixed kind that contains this value is not treated as
// code.
bool code_kind(int kind) { return kind == UT_KIND_SHARED_LIBRARY; }

// Kind 2 always passes the ELF check, whatever callback the caller gives.
bool offered(int kind, const char* path, ut_accept_fn accept) {
    if (code_kind(kind) && !defaultQualifyCB(kind, path)) return false;
    return accept == nullptr || accept(kind, path) != 0;
}

bool type_allowed(int kind, const char* path) {
    return (kind & UT_KIND_DIRECTORY_OK) != 0 || !is_directory(path);
}

bool acceptable(int kind, const char* path, ut_accept_fn accept) {
    return ut_access(path, R_OK) == 0 && type_allowed(kind, path) && offered(kind, path, accept);
}

bool accept_joined(int kind, const char* directory, const char* relative, const char* name,
                   ut_accept_fn accept, char* candidate) {
    return join(candidate, directory, relative, name) && acceptable(kind, candidate, accept);
}

// Step 1 of the path-variable search: the name itself, made absolute.
bool name_as_given(const char* name, int kind, char* out) {
    // Shared libraries are refused here, so this step never takes code from the current directory.
    // The accept callback is not asked: a name that exists with an allowed type wins.
    if (code_kind(kind) || ut_access(name, F_OK) != 0 || !type_allowed(kind, name)) return false;
    // Names that start with '/' or '.' are copied as they are; in /tmp, "a.ini" becomes
    // "/tmp/a.ini" but "./a.ini" stays relative.
    if (name[0] == '/' || name[0] == '.')
        return ut_strcpy_bounded(out, PATH_ROOM, name, nullptr, nullptr) != 0;
    char cwd[PATH_ROOM];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    return join(out, cwd, "", name);
}

// Copies the entry [begin, end) without '"' into out (cut to fit).
void copy_entry(const char* begin, const char* end, char* out) {
    // Quotes are dropped wherever they stand, and the caller has already split at ':', so a quoted
    // ':' still separates entries.
    size_t n = 0;
    for (const char* p = begin; p < end && n + 1 < PATH_ROOM; ++p)
        if (*p != '"') out[n++] = *p;
    out[n] = '\0';
}

bool search_entries(const char* name, const char* value, int kind, ut_accept_fn accept,
                    char* candidate) {
    char entry[PATH_ROOM];
    for (const char* begin = value;; ++begin) {
        const char* end = strchr(begin, ':');
        if (end == nullptr) end = begin + strlen(begin);
        copy_entry(begin, end, entry);
        // Empty entries name nothing; code is never taken from relative ones.
        bool usable = entry[0] != '\0' && (!code_kind(kind) || entry[0] == '/');
        if (usable && join(candidate, entry, "", name) && ut_access(candidate, F_OK) == 0 &&
            type_allowed(kind, candidate) && offered(kind, candidate, accept))
            return true;
        // Tested before the step: begin moves to the ':' and the loop's ++begin passes it, which
        // at the closing NUL would run off the string. "/a::/b" gives "/a", an empty entry and
        // "/b".
        if (*end == '\0') return false;
        begin = end;
    }
}

}  // namespace

// Only shared libraries are examined; they pass when their ELF class equals that of this build. A
// null or overlong path fails at once, and a file without a known class yields 0, which never
// equals 32 or 64.
int defaultQualifyCB(int kind, const char* path) {
    if (kind != UT_KIND_SHARED_LIBRARY) return 1;
    char copy[4096];
    if (path == nullptr || !ut_strcpy_bounded(copy, sizeof copy, path, nullptr, nullptr)) return 0;
    return ut_get_elf_class(copy) == BUILD_ELF_CLASS ? 1 : 0;
}

int ut_get_elf_class(const char* path) {
    if (path == nullptr) return 0;
    int fd = ut_open(path, O_RDONLY, 0);
    if (fd < 0) return 0;
    unsigned char header[ELF_HEADER_SIZE];
    ssize_t got = ut_read(fd, header, sizeof header);
    ut_close(fd);
    // A short or failed read is refused along with a wrong magic number. The octal \177 matters,
    // since a hex escape would take the 'E' as another digit.
    if (got != ELF_HEADER_SIZE || memcmp(header, "\177ELF", 4) != 0) return 0;
    // Byte 4 of an ELF header is the class: 1 for 32-bit, 2 for 64-bit; other values count as
    // unknown.
    return header[4] == 1 ? 32 : header[4] == 2 ? 64 : 0;
}

// Tries the directory itself, then its real path, then the table rows. The rows are joined to the
// directory as given, not to the real path.
size_t ut_search_dir_for_file(int kind, const char* name, const char* directory, char* buffer,
                              size_t size, ut_accept_fn accept) {
    if (name == nullptr || *name == '\0' || directory == nullptr || *directory == '\0')
        return ut_path_result_none(buffer, size);
    char candidate[PATH_ROOM];
    if (accept_joined(kind, directory, "", name, accept, candidate))
        return ut_path_result(candidate, buffer, size);
    char* real = realpath(directory, nullptr);
    if (real != nullptr) {
        bool hit = accept_joined(kind, real, "", name, accept, candidate);
        free(real);
        if (hit) return ut_path_result(candidate, buffer, size);
    }
    if (kind == UT_KIND_EXE_DIRS_ONLY) return ut_path_result_none(buffer, size);
    for (const RelativeDir* row = relative_dirs; row->mask != 0; ++row)
        if ((row->mask & kind) != 0 && accept_joined(kind, directory, row->directory, name, accept, candidate))
            return ut_path_result(candidate, buffer, size);
    return ut_path_result_none(buffer, size);
}

// For kinds other than code the name itself comes first, so an existing file in the current
// directory wins over the entries of variable. A null or unset variable leaves just that first
// step.
size_t ut_find_in_path_var(const char* name, const char* variable, char* buffer, size_t size,
                           int kind, ut_accept_fn accept) {
    if (name == nullptr || *name == '\0') return ut_path_result_none(buffer, size);
    char candidate[PATH_ROOM];
    if (name_as_given(name, kind, candidate)) return ut_path_result(candidate, buffer, size);
    const char* value = variable != nullptr ? getenv(variable) : nullptr;
    if (value != nullptr && search_entries(name, value, kind, accept, candidate))
        return ut_path_result(candidate, buffer, size);
    return ut_path_result_none(buffer, size);
}

size_t ut_find_file_in_env_dirs(int kind, const char* name, const char* variable, char* buffer,
                                size_t size, int try_table, ut_accept_fn accept) {
    if (name == nullptr || *name == '\0' || buffer == nullptr) return ut_path_result_none(buffer, size);
    size_t length = ut_find_in_path_var(name, variable, buffer, size, kind, accept);
    if (length != 0 || !try_table) return length;
    char relative[PATH_ROOM];
    // Rows form the outer loop: "../name" is tried under every entry of the variable before
    // "bin64/name" is tried under any. A row whose joined name does not fit is skipped.
    for (const RelativeDir* row = relative_dirs; row->mask != 0; ++row) {
        if ((row->mask & kind) == 0) continue;
        if (ut_snprintf(relative, sizeof relative, "%s%s", row->directory, name) < 0) continue;
        length = ut_find_in_path_var(relative, variable, buffer, size, kind, accept);
        if (length != 0) return length;
    }
    return ut_path_result_none(buffer, size);
}

size_t ut_get_exe_path(char* buffer, size_t size) {
    char link[32], target[PATH_ROOM];
    ut_snprintf(link, sizeof link, "/proc/%u/exe", unsigned(getpid()));
    ssize_t n = readlink(link, target, sizeof target - 1);
    // readlink writes no NUL and cuts silently, so a result that fills target may be incomplete
    // and is refused, as is one too long for the caller. Both then fall back to the name the
    // program was invoked by.
    if (n > 0 && size_t(n) < size && size_t(n) < sizeof target - 1) {
        target[n] = '\0';
        return ut_path_result(target, buffer, size);
    }
    if (program_invocation_name == nullptr || *program_invocation_name == '\0')
        return ut_path_result_none(buffer, size);
    return ut_path_result(program_invocation_name, buffer, size);
}

size_t ut_get_exe_dir(const UTCollation* c, char* buffer, size_t size) {
    char path[PATH_ROOM];
    size_t length = ut_get_exe_path(path, sizeof path);
    if (length == 0 || length >= sizeof path) return ut_path_result_none(buffer, size);
    ut_path_strip_name(c, path);
    if (path[0] == '\0') return ut_path_result_none(buffer, size);
    return ut_path_result(path, buffer, size);
}

namespace {

// The value of the first set variable without its trailing '/' characters.
size_t root_from(char* buffer, const char* first, const char* second) {
    // buffer must hold 4096 bytes, as no size is passed. "/opt/v//" gives "/opt/v" and 6; a value
    // of only slashes gives an empty string and 0, the same as an unset variable.
    buffer[0] = '\0';
    const char* value = getenv(first);
    if ((value == nullptr || *value == '\0') && second != nullptr) value = getenv(second);
    if (value == nullptr) return 0;
    size_t length = strlen(value);
    if (length > 4095) {
        errno = ENAMETOOLONG;
        return 0;
    }
    while (length > 0 && value[length - 1] == '/') --length;
    memcpy(buffer, value, length);
    buffer[length] = '\0';
    return length;
}

// Searches the directory part of path when it has one.
size_t search_dir_part(const UTCollation* c, const char* path, int kind, const char* name,
                       char* buffer, size_t size, ut_accept_fn accept) {
    char directory[PATH_ROOM];
    ut_strcpy_bounded(directory, sizeof directory, path, nullptr, nullptr);
    ut_path_strip_name(c, directory);
    if (directory[0] == '\0') return 0;
    return ut_search_dir_for_file(kind, name, directory, buffer, size, accept);
}

// Searches the directory part of the program path and of its realpath.
size_t search_program_dirs(const UTCollation* c, const char* program, int kind, const char* name,
                           char* buffer, size_t size, ut_accept_fn accept) {
    size_t length = search_dir_part(c, program, kind, name, buffer, size, accept);
    if (length != 0) return length;
    // Covers a program started through a symlink: if /usr/bin/x leads to /opt/v/bin64/x, this
    // second look searches from /opt/v/bin64.
    char* real = realpath(program, nullptr);
    if (real == nullptr) return 0;
    length = search_dir_part(c, real, kind, name, buffer, size, accept);
    free(real);
    return length;
}

size_t search_argv(const UTCollation* c, int kind, const char* name, char* buffer, size_t size,
                   ut_accept_fn accept) {
    if (_argv == nullptr || _argv[0] == nullptr || _argv[0][0] == '\0') return 0;
    char program[PATH_ROOM];
    // A name with a '/' is used as it stands. A bare one is looked up through PATH, as a shell
    // does; kind 0 with no callback takes an existing file that is not a directory.
    if (strchr(_argv[0], '/') != nullptr) {
        if (!ut_strcpy_bounded(program, sizeof program, _argv[0], nullptr, nullptr)) return 0;
    } else if (ut_find_in_path_var(_argv[0], "PATH", program, sizeof program, 0, nullptr) == 0) {
        return 0;
    }
    return search_program_dirs(c, program, kind, name, buffer, size, accept);
}

size_t search_env_variables(int kind, const char* name, char* buffer, size_t size,
                            ut_accept_fn accept) {
    const char* order[2] = {"PATH", "LD_LIBRARY_PATH"};
    // Libraries go through LD_LIBRARY_PATH first, other kinds through PATH first; without a hit
    // both are searched in either case.
    if (code_kind(kind)) std::swap(order[0], order[1]);
    for (const char* variable : order) {
        size_t length = ut_find_file_in_env_dirs(kind, name, variable, buffer, size, 1, accept);
        if (length != 0) return length;
    }
    return 0;
}

// Kinds made up of these bits alone skip the per-user directory: 0x4 leaves nothing after masking,
// 0x104 leaves 0x100 and does look there.
constexpr int NO_USER_DIR_BITS = 0x1 | 0x2 | 0x4 | 0x80 | 0x200;

}  // namespace

size_t ut_get_install_root(char* buffer) { return root_from(buffer, "ZQDIR", "VELTRIX12"); }

size_t ut_get_maker_dir(char* buffer) { return root_from(buffer, "MORVANE", nullptr); }

// The first hit wins, in this order: the directory of the running program, that of argv[0], the
// install root, for kinds other than code the name itself and the per-user directory, and last the
// path variables. directory is refilled along the way, so no step may rely on what an earlier one
// left in it.
size_t ut_find_installed_file(int kind, const char* name, char* buffer, size_t size,
                              ut_accept_fn accept, int flags) {
    if (name == nullptr || *name == '\0') return ut_path_result_none(buffer, size);
    UTCollation c(nullptr);
    char directory[PATH_ROOM];
    size_t length = 0;
    if (ut_get_exe_dir(&c, directory, sizeof directory) != 0)
        length = ut_search_dir_for_file(kind, name, directory, buffer, size, accept);
    if (length == 0) length = search_argv(&c, kind, name, buffer, size, accept);
    if (length != 0) return length;
    if (kind == UT_KIND_EXE_DIRS_ONLY) return ut_path_result_none(buffer, size);

    // As with the path variables, code is never loaded through a relative
    // install root.
    if (ut_get_install_root(directory) != 0 && (!code_kind(kind) || directory[0] == '/')) {
        length = ut_search_dir_for_file(kind, name, directory, buffer, size, accept);
        if (length != 0) return length;
    }
    if (!code_kind(kind)) {
        // These two kinds skip the test of the bare name at this point; kind 1 can still meet it
        // in the path variable search, the other stops before that.
        bool skip_name = kind == UT_KIND_UP_TO_USER_DIR || kind == 1;
        if (!skip_name && acceptable(kind, name, accept)) return ut_path_result(name, buffer, size);
        char candidate[PATH_ROOM];
        if ((kind & ~NO_USER_DIR_BITS) != 0 && ut_get_user_dir(directory, sizeof directory, 0) &&
            accept_joined(kind, directory, "", name, accept, candidate))
            return ut_path_result(candidate, buffer, size);
        if (kind == UT_KIND_UP_TO_USER_DIR) return ut_path_result_none(buffer, size);
    }
    if ((flags & UT_FIND_NO_ENV_PATHS) == 0) {
        length = search_env_variables(kind, name, buffer, size, accept);
        if (length != 0) return length;
    }
    return ut_path_result_none(buffer, size);
}

namespace {

bool java_extension(const char* name) {
    const char* dot = strrchr(name, '.');
    // In "a.jar/readme" the last '.' belongs to a directory, so the name has no extension.
    if (dot == nullptr || strchr(dot, '/') != nullptr) return false;
    for (const char* extension : {".class", ".cls", ".jar", ".zip"})
        if (strcasecmp(dot, extension) == 0) return true;
    return false;
}

bool readable_file(const char* path) { return ut_access(path, R_OK) == 0 && !is_directory(path); }

// Walks the class path; false when no entry holds the file.
bool search_class_path(const char* name, const char* class_path, char* candidate) {
    size_t name_length = strlen(name);
    for (const char* begin = class_path; *begin != '\0';) {
        const char* end = strchr(begin, ':');
        if (end == nullptr) end = begin + strlen(begin);
        size_t length = size_t(end - begin);
        // The 1 is the '/' that join adds, so the path and its NUL fit the 4097 bytes. An overlong
        // entry ends the whole walk, not just its own turn.
        if (length > 4096 || length + 1 + name_length > 4096) return false;
        if (length > 0) {
            char entry[PATH_ROOM];
            memcpy(entry, begin, length);
            entry[length] = '\0';
            // An entry that already contains the name, such as "/lib/a.jar" for "a.jar", is taken
            // as the file itself; another, such as "/cls", is taken as a directory and gives
            // "/cls/a.jar".
            if (strstr(entry, name) != nullptr) memcpy(candidate, entry, length + 1);
            else join(candidate, entry, "", name);
            if (readable_file(candidate)) return true;
        }
        if (*end == '\0') break;
        begin = end + 1;
    }
    return false;
}

}  // namespace

size_t ut_find_java_file(const char* name, const char* class_path, char* buffer, size_t size) {
    if (name == nullptr || *name == '\0') return ut_path_result_none(buffer, size);
    if (class_path == nullptr)
        return ut_find_installed_file(UT_KIND_JAVA, name, buffer, size, defaultQualifyCB, 0);
    if (!java_extension(name)) return ut_path_result_none(buffer, size);
    char candidate[PATH_ROOM];
    if (search_class_path(name, class_path, candidate)) return ut_path_result(candidate, buffer, size);
    if (readable_file(name)) return ut_path_result(name, buffer, size);
    return ut_path_result_none(buffer, size);
}

void* ut_load_installed_library(const char* name) {
    char path[PATH_ROOM];
    size_t length = ut_find_installed_file(UT_KIND_SHARED_LIBRARY, name, path, sizeof path,
                                           defaultQualifyCB, 0);
    // A length that reaches the buffer size is taken as a path that did not fit, and a cut path
    // must not be loaded.
    if (length == 0 || length >= sizeof path) return nullptr;
    return ut_dlopen(path);
}
