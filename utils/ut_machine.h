#ifndef UT_MACHINE_H
#define UT_MACHINE_H

#include <pwd.h>
#include <stddef.h>
#include <sys/types.h>
#include <termios.h>

// Terminal attributes. Each returns 1 when done.
int ut_tty_echo_off(int fd, struct termios *save);
int ut_tty_restore(int fd, const struct termios *saved);
int ut_tty_raw(int fd, struct termios *save);
// O_ASYNC with this process as owner; standard output is left alone.
// 0, or -11 when the flags cannot be set.
int ut_set_async_io(int fd);

// Architecture names of the platform table ("X86", "X86_64", ...).
// 1 and the name for a machine of uname that the table knows, else 0.
int ut_get_uname_arch(char *buffer, size_t size);
char *ut_get_os_arch_name(char *buffer, size_t size);
char *ut_get_build_arch_name(char *buffer, size_t size);
char *ut_get_cpu_arch_name(char *buffer, size_t size);
int ut_is_64bit_os();
// uname's system name, release and version (and machine), blank-separated.
char *ut_get_os_release_machine(char *buffer, size_t size);
char *ut_get_os_release(char *buffer, size_t size);
// The host name, cut to the buffer; empty on failure.
char *ut_get_host_name(char *buffer, size_t size);
// Whether files built for `arch` on `os` run here; *recognised tells
// whether the architecture text was understood.
int ut_is_platform_compatible(const char *arch, const char *os, int *recognised);
// A machine property that Linux does not offer: 0, *out untouched.
int ut_query_platform_flag(int *out);

// A copy of the passwd entry of uid in one block (free with ut_free), or NULL.
struct passwd *ut_get_passwd_entry(uid_t uid);
// HOME, or with force (or HOME unset or empty) the passwd entry's home of the
// real user, without one trailing '/'. 1 when found; 0 and an empty buffer
// when there is none or it does not fit.
int ut_get_home_dir(char *buffer, size_t size, int force);
int ut_get_passwd_home_dir(char *buffer, size_t size);

void *ut_mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset);
int ut_munmap(void *address, size_t length);

#endif
