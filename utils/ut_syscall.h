#ifndef UT_SYSCALL_H
#define UT_SYSCALL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>
#include <utime.h>

// File status, filled from the 64-bit stat result.
struct a_file_stat {
    uint64_t device;
    uint64_t inode;
    uint32_t mode;
    uint32_t uid;
    uint32_t gid;
    int64_t size;
    int32_t access_time;
    int32_t modification_time;
    int32_t change_time;
};

// Share modes of ut_sopen.
enum {
    UT_SHARE_DENY_READ_WRITE = 16,
    UT_SHARE_DENY_WRITE = 32,
    UT_SHARE_DENY_READ = 48,
    UT_SHARE_DENY_NONE = 64,
};

// System-call wrappers. Unless noted they clear errno before each try and
// repeat a call that fails with EINTR; failures are reported as the call
// reports them. Every descriptor they open is close-on-exec.

int ut_open(const char* path, int flags, mode_t mode);
int ut_creat(const char* path, mode_t mode);
FILE* ut_fopen(const char* path, const char* mode);

// Opens and locks the whole file: a write lock when opened for writing, else
// by share: none for UT_SHARE_DENY_NONE, a test for a conflicting lock for
// UT_SHARE_DENY_READ, a read lock otherwise. Never waits; on a lock failure
// the descriptor is closed and -1 returned with the lock's errno (EAGAIN or
// EACCES). The open itself is not retried.
int ut_sopen(const char* path, int flags, int share, mode_t mode);

// Reads until n bytes are in or the file ends; the count, or -1.
ssize_t ut_read(int fd, void* buffer, size_t n);
// Writes until n bytes are out; -1 on an error, the count so far when a
// write makes no progress.
ssize_t ut_write(int fd, const void* data, size_t n);
ssize_t ut_pread(int fd, void* buffer, size_t n, int64_t offset);
ssize_t ut_pwrite(int fd, const void* data, size_t n, int64_t offset);
// Calls close once; EINTR counts as closed (the descriptor is released).
int ut_close(int fd);

int ut_stat(const char* path, a_file_stat* status);
int ut_lstat(const char* path, a_file_stat* status);
int ut_fstat(int fd, a_file_stat* status);

// Not retried.
int64_t ut_lseek(int fd, int64_t offset, int whence);
int64_t ut_file_position(int fd);
// The end offset, keeping the current position; -1 when it cannot be read.
int64_t ut_file_size(int fd);

int ut_truncate(const char* path, int64_t length);
int ut_ftruncate(int fd, int64_t length);
int ut_fdatasync(int fd);
int ut_fsync(int fd);  // not retried
int ut_lockf(int fd, int command, int64_t length);
int ut_rename(const char* from, const char* to);
int ut_unlink(const char* path);
int ut_mkdir(const char* path, mode_t mode);
int ut_chmod(const char* path, mode_t mode);
int ut_access(const char* path, int how);
int ut_utime(const char* path, const struct utimbuf* times);
int ut_chdir(const char* path);
mode_t ut_umask(mode_t mask);  // not retried

// Copies the variable's value into buffer (always terminated, possibly cut).
// Returns buffer, or NULL when the variable is unset or size is 0.
char* ut_getenv_copy(const char* name, char* buffer, size_t size);

// The first set of ZQTMP, TMP, TMPDIR, TEMP into buffer (cut to fit);
// returns its length, 0 when none is set or its value is empty. A value of
// 150 bytes or more counts as unset.
size_t ut_temp_dir_from_env(char* buffer, size_t size);

// Finds path as given (made absolute unless it starts with '/' or '.') or
// in the ':'-separated directories of the variable. The hit goes into buffer
// (4096 bytes); returns its length, 0 (empty buffer) when there is none.
// errno is left as it was.
size_t ut_search_env_path(const char* path, const char* variable, char* buffer);

// Compares n bytes with 'A'-'Z' folded to lower case, NULs included.
int ut_memicmp(const void* a, const void* b, size_t n);
// True when no byte has its high bit set; a NULL buffer counts as true.
bool ut_is_ascii(const void* buffer, size_t n);
// Units before the zero unit.
size_t ut_wcslen16(const char16_t* text);

// Sleeps ms milliseconds, continuing after interruptions while they leave
// less time than before.
void ut_sleep_ms(unsigned ms);
// Milliseconds since an origin one hour before the first call.
uint64_t ut_tick_ms();
// Milliseconds on the monotonic clock: the measure of every elapsed time and
// deadline, unaffected by steps of the wall clock.
uint64_t ut_monotonic_ms();

#endif
