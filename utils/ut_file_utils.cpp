// Temporary file names, file copies, backups and free space.
#include "utils/ut_file_utils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_memory.h"
#include "utils/locale/ut_datetime.h"
#include "utils/ut_path.h"
#include "utils/ut_syscall.h"

namespace {

constexpr size_t PATH_ROOM = 4097;
// Bounds the search for a free dated name.
constexpr int DATED_NAME_LIMIT = 1000000;

ut_today_fn today_fn = nullptr;
bool no_replace_refused = false;

// A name is free when nothing, not even a dangling link, carries it.
bool name_is_free(const char* path) {
    a_file_stat status;
    return ut_lstat(path, &status) != 0 && errno == ENOENT;
}

bool exists(const char* path) {
    a_file_stat status;
    return ut_lstat(path, &status) == 0;
}

}  // namespace

void ut_set_backup_today_fn(ut_today_fn fn) { today_fn = fn; }
void ut_set_rename_no_replace_refused(int refused) { no_replace_refused = refused != 0; }

int ut_rename_no_replace(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (!no_replace_refused) {
        errno = 0;
        if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
        // Anything but a refused flag is the answer.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    }
    // link fails with EEXIST where the name is taken; the new name keeps the file when unlink fails.
    errno = 0;
    if (link(from, to) != 0) return -1;
    if (ut_unlink(from) != 0) {
        int saved = errno;
        ut_unlink(to);
        errno = saved;
        return -1;
    }
    return 0;
}

char* ut_temp_file_name(char* buffer, size_t size, const char* prefix) {
    if (buffer == nullptr || size == 0) return nullptr;
    char directory[PATH_ROOM];
    if (ut_temp_dir_from_env(directory, sizeof directory) == 0)
        ut_strcpy_bounded(directory, sizeof directory, "/tmp", nullptr, nullptr);
    if (prefix == nullptr) prefix = "_T";
    const char* separator = directory[0] != '\0' && directory[strlen(directory) - 1] == '/' ? "" : "/";
    if (ut_snprintf(buffer, size, "%s%s%sXXXXXX", directory, separator, prefix) < 0) {
        buffer[0] = '\0';
        return nullptr;
    }
    int fd;
    do {
        fd = mkostemp(buffer, O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        buffer[0] = '\0';
        return nullptr;
    }
    ut_close(fd);
    return buffer;
}

namespace {

// Copies every byte of in to out; false on a read error or a short write.
bool copy_contents(int in, int out) {
    long page = sysconf(_SC_PAGESIZE);
    size_t block_size = page > 0 ? size_t(page) : 4096;
    char* block = static_cast<char*>(ut_malloc(block_size));
    if (block == nullptr) return false;
    bool ok = true;
    for (;;) {
        ssize_t got = ut_read(in, block, block_size);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (ut_write(out, block, size_t(got)) != got) {
            ok = false;
            break;
        }
    }
    ut_free(block);
    return ok;
}

}  // namespace

int ut_copy_file(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return 0;
    int in = ut_open(from, O_RDONLY, 0);
    if (in < 0) return 0;
    a_file_stat status;
    if (ut_fstat(in, &status) != 0) {
        ut_close(in);
        return 0;
    }
    mode_t mode = 0644 & status.mode;
    int out = ut_open(to, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (out < 0) {
        ut_close(in);
        return 0;
    }
    // An existing target keeps its mode through open; narrow it as well.
    bool ok = fchmod(out, mode) == 0;
    ok = copy_contents(in, out) && ok;
    ut_close(in);
    if (ut_close(out) != 0) ok = false;
    return ok ? 1 : 0;
}

namespace {

enum TakeResult { NAME_TAKEN, TAKE_DONE, TAKE_FAILED };

// Offers path's dated names in order to take (which answers a TakeResult
// for the name in buffer) until one is not NAME_TAKEN; 1 when that one is done.
template <typename Take>
int take_dated_name(const char* path, const char* extension, char* buffer, size_t size, Take take) {
    char directory[PATH_ROOM];
    if (!ut_splitpath(path, nullptr, 0, directory, sizeof directory, nullptr, 0, nullptr, 0))
        return 0;
    if (ut_access(path, W_OK) != 0) return 0;

    a_datetime today;
    (today_fn != nullptr ? today_fn : JDT_today)(&today);
    int year = today.year - 2000, month = today.month + 1, day = today.day;
    for (int n = 0; n < DATED_NAME_LIMIT; ++n) {
        char name[32];
        ut_snprintf(name, sizeof name, n < 100 ? "%02d%02d%02d%02d" : "%02d%02d%02d%d", year, month,
                    day, n);
        if (!ut_makepath(buffer, size, nullptr, directory, name, extension, '\0')) return 0;
        TakeResult result = take(buffer);
        if (result != NAME_TAKEN) return result == TAKE_DONE ? 1 : 0;
    }
    return 0;
}

}  // namespace

int ut_backup_rename_dated(const char* path, const char* extension) {
    char target[PATH_ROOM];
    return take_dated_name(path, extension, target, sizeof target, [path](const char* name) {
        if (ut_rename_no_replace(path, name) == 0) return TAKE_DONE;
        return errno == EEXIST ? NAME_TAKEN : TAKE_FAILED;
    });
}

int ut_backup_copy_dated(const char* path, const char* extension, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    return take_dated_name(path, extension, buffer, size, [path](const char* name) {
        if (!name_is_free(name)) return NAME_TAKEN;
        return ut_copy_file(path, name) ? TAKE_DONE : TAKE_FAILED;
    });
}

namespace {

// path.n, or path.old for n 0; false when it does not fit.
bool numbered_name(const char* path, int n, char* buffer) {
    int length = n > 0 ? ut_snprintf(buffer, PATH_ROOM, "%s.%d", path, n)
                       : ut_snprintf(buffer, PATH_ROOM, "%s.old", path);
    return length >= 0;
}

int rename_to(const char* from, const char* to) { return ut_rename(from, to) == 0 ? 1 : 0; }

// Moves path.2 .. path.count one number down over a removed path.1 and puts
// path at path.count.
int shift_backups(const char* path, int count) {
    char older[PATH_ROOM], newer[PATH_ROOM];
    if (!numbered_name(path, 1, older)) return 0;
    ut_unlink(older);
    for (int n = 2; n <= count; ++n) {
        if (!numbered_name(path, n, newer)) return 0;
        if (!rename_to(newer, older)) return 0;
        ut_strcpy_bounded(older, sizeof older, newer, nullptr, nullptr);
    }
    return rename_to(path, older);
}

}  // namespace

int ut_rotate_backups(const char* path, int count) {
    if (path == nullptr || !exists(path) || ut_access(path, W_OK) != 0) return 0;
    char target[PATH_ROOM];
    if (count < 0) {
        if (!numbered_name(path, 0, target)) return 0;
        ut_unlink(target);
        return rename_to(path, target);
    }
    int limit = count > 0 ? count : 1000;
    for (int n = 1; n <= limit; ++n) {
        if (!numbered_name(path, n, target)) return 0;
        if (name_is_free(target)) return rename_to(path, target);
    }
    return count > 0 ? shift_backups(path, count) : 0;
}

int ut_disk_free_space(const char* path, uint64_t* available, uint64_t* total) {
    if (path == nullptr) return 0;
    struct statvfs info;
    int result;
    do {
        result = statvfs(path, &info);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return 0;
    uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    uint64_t free_blocks = geteuid() == 0 ? info.f_bfree : info.f_bavail;
    if (available != nullptr) *available = uint64_t(free_blocks) * unit;
    if (total != nullptr) *total = uint64_t(info.f_blocks) * unit;
    return 1;
}
