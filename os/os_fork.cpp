// Fork protection: tells a forked child that the library's resources belong
// to its parent.
#include <unistd.h>

#include "os/workcore.h"

namespace {

int32_t use_count = 0;

#if UT_THREADED

int32_t child_flag = 0;

void mark_child()
{
    child_flag = 1;
}

// pthread_atfork is linked into this library from libc_nonshared, so glibc
// binds the handler to this library and drops it when it is unloaded.
void start_protection()
{
    child_flag = 0;
    pthread_atfork(nullptr, nullptr, mark_child);
}

int32_t is_child()
{
    return child_flag;
}

void reset_protection()
{
    child_flag = 0;
}

#else

pid_t owner_pid = 0;

void start_protection()
{
    owner_pid = getpid();
}

int32_t is_child()
{
    return owner_pid != 0 && getpid() != owner_pid ? 1 : 0;
}

void reset_protection()
{
    owner_pid = getpid();
}

#endif

}  // namespace

void UnixForkProtection_Init(void)
{
    if (use_count++ == 0)
        start_protection();
}

int32_t UnixForkProtection_IsChild(void)
{
    return is_child();
}

void UnixForkProtection_Reset(void)
{
    reset_protection();
}
