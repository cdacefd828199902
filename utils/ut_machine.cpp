/*
 * Reports the architecture, system release, host name and home directory of the running machine,
 * and wraps some terminal, descriptor and mapping calls. Architecture names come from two tables:
 * one holds the name fixed at build time, the other translates the machine field of uname, and the
 * build name steps in when that fails. The home directory is taken from HOME or from a passwd
 * entry copied into a single block, which whoever asked for it must free.
 */
#include "utils/ut_machine.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_cpu.h"

namespace {

struct platform_row {
    int id;
    const char *name;
    bool big_endian;
};

// own_platform indexes this table, so each id must equal its position. The row with the NULL name
// ends the scan in ut_is_platform_compatible.
const platform_row platforms[] = {
    {0, "X86", false},   {1, "IA64", false}, {2, "X86_64", false},  {3, "SPARC", true},
    {4, "PPC", true},    {5, "ARM", false},  {6, "MIPS", false},    {7, "PA_RISC", true},
    {8, NULL, false},
};

#if defined(__x86_64__)
const int own_platform = 2;
#else
const int own_platform = 0;
#endif

const char *own_name() { return platforms[own_platform].name; }

struct machine_name {
    const char *uname;
    const char *name;
};

const machine_name machines[] = {
    {"x86_64", "X86_64"}, {"ia64", "IA64"}, {"i686", "X86"},
    {"i586", "X86"},      {"i486", "X86"},  {"i386", "X86"},
};

// Returns a text from the table, not to be freed, or NULL when uname fails or the machine is not
// listed, such as "aarch64".
const char *uname_arch()
{
    struct utsname u;
    if (uname(&u) != 0)
        return NULL;
    for (const machine_name &m : machines) {
        if (strcmp(u.machine, m.uname) == 0)
            return m.name;
    }
    return NULL;
}

// uname fields joined by single blanks into buffer.
char *join_uname(char *buffer, size_t size, bool with_machine)
{
    // Emptied first, so a failing uname leaves an empty string.
    if (size > 0)
        buffer[0] = '\0';
    struct utsname u;
    if (uname(&u) != 0)
        return buffer;
    if (with_machine)
        ut_snprintf(buffer, size, "%s %s %s %s", u.sysname, u.release, u.version, u.machine);
    else
        ut_snprintf(buffer, size, "%s %s %s", u.sysname, u.release, u.version);
    return buffer;
}

// Lays a passwd entry and its texts out in one block.
struct passwd *copy_passwd(const struct passwd *entry)
{
    char *const texts[] = {entry->pw_name, entry->pw_passwd, entry->pw_gecos, entry->pw_dir, entry->pw_shell};
    size_t size = sizeof(struct passwd);
    // A NULL text still takes one byte, for it becomes an empty string in the copy. Texts "al",
    // "x", "", "/h" and "/s" need 3+2+1+3+3 = 12 bytes behind the struct.
    for (const char *t : texts)
        size += (t != NULL ? strlen(t) : 0) + 1;
    struct passwd *copy = (struct passwd *)ut_malloc_or_die(size);
    *copy = *entry;
    char *p = (char *)(copy + 1);
    char **targets[] = {&copy->pw_name, &copy->pw_passwd, &copy->pw_gecos, &copy->pw_dir, &copy->pw_shell};
    // Redirects the five pointers, which after the struct assignment still refer to the source
    // entry, into the block itself. One free then releases everything.
    for (size_t i = 0; i < 5; ++i) {
        const char *t = texts[i] != NULL ? texts[i] : "";
        size_t n = strlen(t) + 1;
        memcpy(p, t, n);
        *targets[i] = p;
        p += n;
    }
    return copy;
}

}  // namespace

int ut_tty_echo_off(int fd, struct termios *save)
{
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return 0;
    // Saved before the change, so the caller can hand it to ut_tty_restore.
    if (save != NULL)
        *save = t;
    t.c_lflag &= ~(tcflag_t)ECHO;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

int ut_tty_restore(int fd, const struct termios *saved)
{
    return tcsetattr(fd, TCSANOW, saved) == 0;
}

int ut_tty_raw(int fd, struct termios *save)
{
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return 0;
    if (save != NULL)
        *save = t;
    // Both flag words are replaced, not masked: line editing, echo and carriage return translation
    // go, while ISIG keeps the interrupt keys working.
    t.c_iflag = IGNBRK | BRKINT | IGNPAR | IXON;
    t.c_lflag = ISIG;
    // A read waits for at least one byte, with no timeout.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

int ut_set_async_io(int fd)
{
    if (fd == STDOUT_FILENO)
        return 0;
    // The owner is set before O_ASYNC, so that signals go to this process from the start.
    fcntl(fd, F_SETOWN, getpid());
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_ASYNC) != 0)
        return -11;
    return 0;
}

int ut_get_uname_arch(char *buffer, size_t size)
{
    const char *name = uname_arch();
    if (name == NULL)
        return 0;
    ut_strcpy_bounded(buffer, size, name, NULL, NULL);
    return 1;
}

char *ut_get_os_arch_name(char *buffer, size_t size)
{
    // ut_get_uname_arch leaves the buffer alone when it returns 0.
    if (!ut_get_uname_arch(buffer, size))
        ut_strcpy_bounded(buffer, size, own_name(), NULL, NULL);
    return buffer;
}

char *ut_get_build_arch_name(char *buffer, size_t size)
{
    ut_strcpy_bounded(buffer, size, own_name(), NULL, NULL);
    return buffer;
}

char *ut_get_cpu_arch_name(char *buffer, size_t size)
{
    const char *name = own_name();
#if !defined(__x86_64__)
    // A 32-bit build may run on a more capable processor, so the processor is asked.
    if (ut_cpu_has_long_mode())
        name = "X86_64";
    else if (ut_cpu_is_ia64())
        name = "IA64";
#endif
    ut_strcpy_bounded(buffer, size, name, NULL, NULL);
    return buffer;
}

int ut_is_64bit_os()
{
    // Judges the running kernel, so a 32-bit build can get 1 here.
    const char *name = uname_arch();
    return name != NULL && (strcmp(name, "X86_64") == 0 || strcmp(name, "IA64") == 0);
}

char *ut_get_os_release_machine(char *buffer, size_t size) { return join_uname(buffer, size, true); }

char *ut_get_os_release(char *buffer, size_t size) { return join_uname(buffer, size, false); }

char *ut_get_host_name(char *buffer, size_t size)
{
    if (size == 0)
        return buffer;
    memset(buffer, 0, size);
    // One byte is held back from gethostname, so the name stays terminated even if cut.
    char name[64] = {0};
    if (gethostname(name, sizeof name - 1) == 0)
        ut_strcpy_bounded(buffer, size, name, NULL, NULL);
    return buffer;
}

int ut_is_platform_compatible(const char *arch, const char *os, int *recognised)
{
    *recognised = 1;
    if (strstr(arch, own_name()) != NULL)
        return 1;
    for (const platform_row *row = platforms; row->name != NULL; ++row) {
        // The first row contained in arch decides: "PPC" gives 0 with *recognised still 1.
        if (strstr(arch, row->name) == NULL)
            continue;
        // IA64 is listed as little-endian, but HP-UX runs it big-endian.
        if (row->id == 1 && strstr(os, "HP-UX") != NULL)
            return 0;
        return !row->big_endian;
    }
    if (strstr(os, "Linux") != NULL)
        return 1;
    *recognised = 0;
    return 0;
}

int ut_query_platform_flag(int *) { return 0; }

struct passwd *ut_get_passwd_entry(uid_t uid)
{
#if UT_THREADED
    struct passwd entry;
    struct passwd *found = NULL;
    char texts[1024];
    if (getpwuid_r(uid, &entry, texts, sizeof texts, &found) != 0 || found == NULL)
        return NULL;
#else
    struct passwd *found = getpwuid(uid);
    if (found == NULL)
        return NULL;
#endif
    // The source lies in local or library-owned storage, so a copy is returned, which the caller
    // frees.
    return copy_passwd(found);
}

int ut_get_home_dir(char *buffer, size_t size, int force)
{
    if (size == 0)
        return 0;
    buffer[0] = '\0';
    const char *home = force ? NULL : getenv("HOME");
    struct passwd *entry = NULL;
    // An empty HOME counts as unset.
    if (home == NULL || *home == '\0') {
        entry = ut_get_passwd_entry(getuid());
        home = entry != NULL ? entry->pw_dir : NULL;
    }
    int found = home != NULL && *home != '\0' && ut_strcpy_bounded(buffer, size, home, NULL, NULL);
    if (!found) {
        buffer[0] = '\0';
    } else {
        size_t n = strlen(buffer);
        // Drops one trailing slash, "/home/al/" to "/home/al", but keeps the root "/" whole.
        if (n > 1 && buffer[n - 1] == '/')
            buffer[n - 1] = '\0';
    }
    // Freed after the copy, because home may point into this block.
    ut_free(entry);
    return found;
}

int ut_get_passwd_home_dir(char *buffer, size_t size) { return ut_get_home_dir(buffer, size, 1); }

void *ut_mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset)
{
    void *p = mmap(address, length, protection, flags, fd, offset);
    return p == MAP_FAILED ? NULL : p;
}

// Returns 0 on success, unlike the terminal functions above, which return 1.
int ut_munmap(void *address, size_t length) { return munmap(address, length); }
