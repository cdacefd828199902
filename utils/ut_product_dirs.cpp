// Per-user, diagnostics and log directories and the ODBC data-source file.
// Separators are found with a local "C" collation: '/' is never a trail
// byte in a supported character set.
#include "utils/ut_product_dirs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_collation.h"
#include "utils/ut_machine.h"
#include "utils/ut_path.h"
#include "utils/ut_path_result.h"
#include "utils/ut_syscall.h"

namespace {

// The helpers below take output pointers without a size, so those must point to arrays of at least
// this many bytes.
constexpr size_t PATH_ROOM = 4097;
// Environment values read through a copy of this size; longer ones count
// as unset.
constexpr size_t ENV_COPY_SIZE = 150;

// The length when it fits, else 0; the buffer empty then.
size_t deliver_fitted(const char* path, char* buffer, size_t size) {
    // ut_path_result reports the full length even when nothing was copied; here that case becomes
    // 0.
    size_t length = ut_path_result(path, buffer, size);
    return buffer != nullptr && length < size ? length : 0;
}

// directory '/' name into a 4097-byte buffer; false when it does not fit.
bool join(char* out, const char* directory, const char* name) {
    size_t length = strlen(directory);
    // A slash that already ends directory is not doubled.
    const char* slash = length > 0 && directory[length - 1] == '/' ? "" : "/";
    return ut_snprintf(out, PATH_ROOM, "%s%s%s", directory, slash, name) >= 0;
}

// The variable's value when it is set, not empty and shorter than limit.
bool env_value(const char* variable, char* out, size_t limit) {
    const char* value = getenv(variable);
    // limit counts the terminator: 150 lets values of up to 149 characters through.
    if (value == nullptr || *value == '\0' || strlen(value) >= limit) return false;
    return ut_strcpy_bounded(out, PATH_ROOM, value, nullptr, nullptr) != 0;
}

bool writable_dir(const char* path) {
    UTCollation c(nullptr);
    return ut_is_writable_dir(&c, path) != 0;
}

// A directory that exists (made with 0777 when missing) and is writable.
bool make_usable_dir(const char* path) {
    a_file_stat status;
    // Only a missing path is created; another stat failure counts as unusable.
    if (ut_stat(path, &status) != 0) return errno == ENOENT && ut_mkdir(path, 0777) == 0;
    return writable_dir(path);
}

// The user directory (created when missing) into a 4097-byte buffer.
bool user_dir(char* out) { return ut_get_user_dir(out, PATH_ROOM, 1) != 0; }

}  // namespace

// With create 0 the path is only composed, neither made nor tested.
int ut_get_user_dir(char* buffer, size_t size, int create) {
    char home[PATH_ROOM], path[PATH_ROOM];
    // Emptied first, so each early return leaves an empty buffer.
    ut_path_result_none(buffer, size);
    if (!ut_get_home_dir(home, sizeof home, 0) || !join(path, home, ".veltrix12")) return 0;
    if (create && !make_usable_dir(path)) return 0;
    return deliver_fitted(path, buffer, size) != 0 ? 1 : 0;
}

size_t ut_user_file_path(const char* name, char* buffer, size_t size) {
    char directory[PATH_ROOM], path[PATH_ROOM];
    // user_dir creates the directory when it is missing, so merely asking for a file path can
    // change the disk.
    if (name == nullptr || !user_dir(directory) || !join(path, directory, name))
        return ut_path_result_none(buffer, size);
    return deliver_fitted(path, buffer, size);
}

size_t ut_user_file_if_exists(const char* name, char* buffer, size_t size) {
    char path[PATH_ROOM];
    if (ut_user_file_path(name, path, sizeof path) == 0) return ut_path_result_none(buffer, size);
    a_file_stat status;
    // The access test also succeeds for a readable directory, so directories are ruled out
    // separately.
    if (ut_access(path, R_OK) != 0 || (ut_stat(path, &status) == 0 && S_ISDIR(status.mode)))
        return ut_path_result_none(buffer, size);
    return deliver_fitted(path, buffer, size);
}

int ut_is_writable_dir(const UTCollation* c, const char* path) {
    // A copy is needed because a trailing slash is cut off in place, "/tmp/" becoming "/tmp".
    char copy[PATH_ROOM];
    if (path == nullptr || !ut_strcpy_bounded(copy, sizeof copy, path, nullptr, nullptr)) return 0;
    char* last = ut_find_last_separator(c, copy, UT_SEPARATOR_SLASH);
    if (last != nullptr && last[1] == '\0') *last = '\0';
    a_file_stat status;
    if (ut_stat(copy, &status) != 0 || !S_ISDIR(status.mode)) return 0;
    return ut_access(copy, W_OK) == 0 ? 1 : 0;
}

// No shared directory is reported: the result is an empty buffer and 0.
size_t ut_get_shared_install_dir(char* buffer, size_t size) { return ut_path_result_none(buffer, size); }

namespace {

// Step 1 and 2 of the diagnostics directory; false when neither is usable.
bool configured_diag_dir(char* out) {
    // out is reused: a ZQDIAGDIR value that is not writable is overwritten by the second choice,
    // the diagnostics directory under the user directory.
    if (env_value("ZQDIAGDIR", out, PATH_ROOM) && writable_dir(out)) return true;
    char directory[PATH_ROOM];
    return user_dir(directory) && join(out, directory, "diagnostics") && make_usable_dir(out);
}

}  // namespace

// Tries ZQDIAGDIR, the user's diagnostics directory, the current directory, the temporary
// directory from the environment and last /tmp. Returns the full length even when buffer is too
// small, so callers must compare it with size.
size_t ut_get_diag_dir(char* buffer, size_t size) {
    char directory[PATH_ROOM];
    if (!configured_diag_dir(directory)) {
        if (writable_dir("."))
            ut_strcpy_bounded(directory, sizeof directory, ".", nullptr, nullptr);
        else if (ut_temp_dir_from_env(directory, sizeof directory) == 0)
            ut_strcpy_bounded(directory, sizeof directory, "/tmp", nullptr, nullptr);
    }
    // The temporary directories were not tested above, so this check decides for them.
    if (!writable_dir(directory)) return ut_path_result_none(buffer, size);
    return ut_path_result(directory, buffer, size);
}

size_t ut_diag_file_path(const char* name, char* buffer, size_t size) {
    char directory[PATH_ROOM], path[PATH_ROOM];
    size_t length = ut_get_diag_dir(directory, sizeof directory);
    // A length of sizeof directory or more means that the directory was not copied.
    if (name == nullptr || length == 0 || length >= sizeof directory || !join(path, directory, name))
        return ut_path_result_none(buffer, size);
    return ut_path_result(path, buffer, size);
}

size_t ut_log_file_path(const char* name, char* buffer, size_t size) {
    char directory[PATH_ROOM], path[PATH_ROOM];
    if (name == nullptr) return ut_path_result_none(buffer, size);
    // When ZQLOGDIR is usable, user_dir below is not called and so creates nothing.
    bool from_env = env_value("ZQLOGDIR", directory, PATH_ROOM) && writable_dir(directory);
    if (!from_env && !user_dir(directory)) {
        if (!writable_dir(".")) return ut_path_result_none(buffer, size);
        ut_strcpy_bounded(directory, sizeof directory, ".", nullptr, nullptr);
    }
    if (!join(path, directory, name)) return ut_path_result_none(buffer, size);
    return deliver_fitted(path, buffer, size);
}

size_t ut_config_file_path(const char* name, char* buffer, size_t size) {
    if (name == nullptr) return ut_path_result_none(buffer, size);
    // This name has its own search order and is not looked for in the user directory.
    if (strcmp(name, ".odbc.ini") == 0) return ut_find_odbc_ini(name, buffer, size);
    char directory[PATH_ROOM], path[PATH_ROOM];
    // Without a user directory the bare name is delivered, which is relative to the current
    // directory.
    if (!user_dir(directory)) return deliver_fitted(name, buffer, size);
    if (!join(path, directory, name)) return ut_path_result_none(buffer, size);
    return deliver_fitted(path, buffer, size);
}

size_t ut_find_odbc_ini(const char* name, char* buffer, size_t size) {
    char path[PATH_ROOM], home[PATH_ROOM];
    if (name == nullptr) return ut_path_result_none(buffer, size);
    // These variables name the file itself, so name is not appended. A value of 150 characters or
    // more is skipped and the search goes on.
    if (env_value("ODBCINI", path, ENV_COPY_SIZE) || env_value("ODBC_INI", path, ENV_COPY_SIZE))
        return ut_path_result(path, buffer, size);
    // The first directory found wins, without a check that the file exists in it.
    bool found = env_value("ODBCHOME", home, PATH_ROOM) || env_value("HOME", home, PATH_ROOM) ||
                 ut_get_passwd_home_dir(home, sizeof home);
    if (!found || !join(path, home, name)) return ut_path_result_none(buffer, size);
    return ut_path_result(path, buffer, size);
}
