/*
 * Wraps POSIX file calls so that an interrupting signal rarely reaches the caller as a failure.
 * Repeatable calls are handed as lambdas to retried, and the status calls then pass through
 * stat_into, which fills the portable struct. ut_sopen adds a whole-file lock to a plain open and
 * gives up the descriptor if locking fails. Apart from errno and the descriptors' own kernel
 * state, nothing is kept between calls.
 */
#include "utils/ut_syscall.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs call with errno cleared, again while it fails with EINTR.
template <typename Call>
auto retried(Call call, decltype(call()) failure)
{
    decltype(call()) result;
    do {
        // Without this, a failure result that sets no errno could be judged by an old EINTR and
        // repeated.
        errno = 0;
        result = call();
    } while (result == failure && errno == EINTR);
    return result;
}

// For calls that fail with -1; the cast gives the failure value the call's own type, int or
// ssize_t.
template <typename Call>
auto retried(Call call)
{
    return retried(call, static_cast<decltype(call())>(-1));
}

void fill_status(const struct stat& from, a_file_stat* to)
{
    to->device = from.st_dev;
    to->inode = from.st_ino;
    to->mode = from.st_mode;
    to->uid = from.st_uid;
    to->gid = from.st_gid;
    to->size = from.st_size;
    to->access_time = static_cast<int32_t>(from.st_atime);
    to->modification_time = static_cast<int32_t>(from.st_mtime);
    to->change_time = static_cast<int32_t>(from.st_ctime);
}

// from is read only after success, since a failed call may leave it unset; to then stays
// unchanged.
int stat_into(int result, const struct stat& from, a_file_stat* to)
{
    if (result == 0)
        fill_status(from, to);
    return result;
}

// Closes fd without disturbing errno.
void close_keeping_errno(int fd)
{
    // ut_close sets errno to 0 first, which would wipe out the lock error that ut_sopen reports.
    int saved = errno;
    ut_close(fd);
    errno = saved;
}

// A write lock when opened for writing, else what share asks for.
int lock_for_share(int fd, int flags, int share)
{
    // Zero l_start and l_len with SEEK_SET cover the file from its first byte to its end, however
    // far it grows.
    struct flock lock = {};
    lock.l_whence = SEEK_SET;
    // O_RDONLY is 0 on Linux, so the access bits must be masked and compared, not tested as a
    // flag.
    bool read_only = (flags & O_ACCMODE) == O_RDONLY;
    if (read_only && share == UT_SHARE_DENY_NONE)
        return 0;
    if (read_only && share == UT_SHARE_DENY_READ) {
        lock.l_type = F_RDLCK;
        // F_GETLK takes no lock; it asks whether a read lock could be placed, so only another
        // process's write lock conflicts.
        if (retried([&] { return fcntl(fd, F_GETLK, &lock); }) != 0)
            return -1;
        // The kernel sets F_UNLCK when nothing conflicts, else it overwrites lock with the
        // holder's details.
        if (lock.l_type == F_UNLCK)
            return 0;
        // The query itself succeeded and left no error, so the conflict is reported as F_SETLK
        // would report it.
        errno = EAGAIN;
        return -1;
    }
    lock.l_type = read_only ? F_RDLCK : F_WRLCK;
    // The lock belongs to the process: closing any of its descriptors for this file drops it.
    return retried([&] { return fcntl(fd, F_SETLK, &lock); });
}

}  // namespace

int ut_open(const char* path, int flags, mode_t mode)
{
    // Setting the flag within open leaves no moment in which another thread's fork and exec could
    // inherit the descriptor.
    return retried([&] { return open(path, flags | O_CLOEXEC, mode); });
}

int ut_creat(const char* path, mode_t mode)
{
    return ut_open(path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

FILE* ut_fopen(const char* path, const char* mode)
{
    char with_cloexec[16];
    size_t len = strlen(mode);
    // Room is needed for the added "e" and the NUL: a mode of 14 characters just fits, 15 gives
    // EINVAL.
    if (len + 2 > sizeof with_cloexec) {
        errno = EINVAL;
        return nullptr;
    }
    memcpy(with_cloexec, mode, len);
    // Two bytes bring the terminator along, so "rb" becomes "rbe", which asks for close-on-exec.
    memcpy(with_cloexec + len, "e", 2);
    return retried([&] { return fopen(path, with_cloexec); }, static_cast<FILE*>(nullptr));
}

int ut_sopen(const char* path, int flags, int share, mode_t mode)
{
    errno = 0;
    int fd = open(path, flags | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    if (lock_for_share(fd, flags, share) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    return fd;
}

ssize_t ut_read(int fd, void* buffer, size_t n)
{
    size_t done = 0;
    while (done < n) {
        // A short read continues where it stopped: with n 100 and 60 bytes in, the next call asks
        // for 40 at buffer + 60.
        ssize_t got = retried([&] { return read(fd, static_cast<char*>(buffer) + done, n - done); });
        // Bytes from earlier rounds are not reported then, though the file position has moved past
        // them.
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

ssize_t ut_write(int fd, const void* data, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t put = retried([&] { return write(fd, static_cast<const char*>(data) + done, n - done); });
        if (put < 0)
            return -1;
        // Stops here because repeating a write that takes nothing could loop forever.
        if (put == 0)
            break;
        done += static_cast<size_t>(put);
    }
    return static_cast<ssize_t>(done);
}

ssize_t ut_pread(int fd, void* buffer, size_t n, int64_t offset)
{
    // One transfer only, unlike ut_read: the count may be short, and the file position does not
    // move.
    return retried([&] { return pread(fd, buffer, n, offset); });
}

ssize_t ut_pwrite(int fd, const void* data, size_t n, int64_t offset)
{
    return retried([&] { return pwrite(fd, data, n, offset); });
}

// Linux releases the descriptor before close reports EINTR, so a second call
// could close a descriptor another thread has just been given: close is
// called once, and EINTR counts as closed.
int ut_close(int fd)
{
    errno = 0;
    int result = close(fd);
    if (result != 0 && errno == EINTR)
        return 0;
    return result;
}

int ut_stat(const char* path, a_file_stat* status)
{
    struct stat st;
    // st goes by reference, so stat_into sees what stat stored, whichever argument is evaluated
    // first.
    return stat_into(retried([&] { return stat(path, &st); }), st, status);
}

int ut_lstat(const char* path, a_file_stat* status)
{
    struct stat st;
    return stat_into(retried([&] { return lstat(path, &st); }), st, status);
}

int ut_fstat(int fd, a_file_stat* status)
{
    struct stat st;
    return stat_into(retried([&] { return fstat(fd, &st); }), st, status);
}

int64_t ut_lseek(int fd, int64_t offset, int whence)
{
    errno = 0;
    return lseek(fd, offset, whence);
}

int64_t ut_file_position(int fd)
{
    return ut_lseek(fd, 0, SEEK_CUR);
}

int64_t ut_file_size(int fd)
{
    // Also rejects descriptors that cannot seek, such as pipes, before anything moves.
    int64_t position = ut_file_position(fd);
    if (position < 0)
        return -1;
    // The position is shared by duplicates of fd, so none may read, write or seek until it is
    // restored.
    int64_t end = ut_lseek(fd, 0, SEEK_END);
    ut_lseek(fd, position, SEEK_SET);
    return end;
}

int ut_truncate(const char* path, int64_t length)
{
    return retried([&] { return truncate(path, length); });
}

int ut_ftruncate(int fd, int64_t length)
{
    return retried([&] { return ftruncate(fd, length); });
}

int ut_fdatasync(int fd)
{
    return retried([&] { return fdatasync(fd); });
}

int ut_fsync(int fd)
{
    errno = 0;
    return fsync(fd);
}

int ut_lockf(int fd, int command, int64_t length)
{
    // The range starts at the current file position; length 0 reaches to the end of the file and
    // beyond.
    return retried([&] { return lockf(fd, command, length); });
}

int ut_rename(const char* from, const char* to)
{
    return retried([&] { return rename(from, to); });
}

int ut_unlink(const char* path)
{
    return retried([&] { return unlink(path); });
}

int ut_mkdir(const char* path, mode_t mode)
{
    return retried([&] { return mkdir(path, mode); });
}

int ut_chmod(const char* path, mode_t mode)
{
    return retried([&] { return chmod(path, mode); });
}

int ut_access(const char* path, int how)
{
    return retried([&] { return access(path, how); });
}

int ut_utime(const char* path, const struct utimbuf* times)
{
    return retried([&] { return utime(path, times); });
}

int ut_chdir(const char* path)
{
    return retried([&] { return chdir(path); });
}

mode_t ut_umask(mode_t mask)
{
    // umask cannot fail and returns the previous mask, so there is no failure value to test.
    return umask(mask);
}
