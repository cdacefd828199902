/*
 * Overrides the C library's close() so that a test can see what its caller does when a descriptor
 * is already released but the call reports an interruption.
 */
#include "utils/testlib/close_interposer.h"

#include <atomic>
#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<int> g_calls{0};
void (*g_after_release)(int) = nullptr;

}  // namespace

void close_interposer_arm(void (*after_release)(int fd))
{
    g_after_release = after_release;
    g_calls = 0;
    // Set last, so that a close that sees it finds the hook and count ready.
    g_armed = true;
}

void close_interposer_disarm()
{
    g_armed = false;
}

int close_interposer_calls()
{
    return g_calls;
}

extern "C" int close(int fd)
{
    if (!g_armed)
        return int(syscall(SYS_close, fd));
    // Only the first call is interrupted; a repeat closes for real.
    if (g_calls++ != 0)
        return int(syscall(SYS_close, fd));
    syscall(SYS_close, fd);
    if (g_after_release != nullptr)
        g_after_release(fd);
    // Set after the hook, whose own calls may change errno.
    errno = EINTR;
    return -1;
}
