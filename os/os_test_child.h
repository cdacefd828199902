#ifndef OS_TEST_CHILD_H
#define OS_TEST_CHILD_H

// Test helpers: scenarios of the signal and semaphore code run in forked
// children, each with the library loaded afresh.

#include <signal.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "os/os_internal.h"
#include "os/workcore.h"
#include "utils/ut_syscall.h"

// In a child body: reports the failed condition and ends the body with 1.
#define CHILD_CHECK(condition)                                                         \
    do {                                                                               \
        if (!(condition)) {                                                            \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);    \
            return 1;                                                                  \
        }                                                                              \
    } while (0)

namespace os_test {

const int kHandledSignals[] = {SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGHUP, SIGINT, SIGQUIT, SIGTERM};

typedef std::pair<const char*, const char*> env_setting;  // a null value unsets

// Unloads the library as its own process, sets every handled signal to its
// default and the environment as given, and loads the library again.
inline void reload_library(std::initializer_list<env_setting> settings = {})
{
    UnixForkProtection_Reset();
    os_module_hook(0, kOsModuleId);
    for (int sig : kHandledSignals)
        signal(sig, SIG_DFL);
    for (const char* name : {"ZQ_INSTALL_SIG_HANDLERS", "ZQ_ALWAYS_GEN_CORE", "ZQ_LINUX_COREDUMP_DELAY", "Qva_MAX_NSEMS"})
        unsetenv(name);
    for (const env_setting& setting : settings) {
        if (setting.second != nullptr)
            setenv(setting.first, setting.second, 1);
        else
            unsetenv(setting.first);
    }
    os_module_hook(1, kOsModuleId);
}

// Runs body in a forked child, which then unloads the library (removing
// the semaphore sets it made) and exits with the body's result. Returns the
// wait status; a child still running after timeout_ms is killed.
template <class Body>
int child_status(Body body, uint64_t timeout_ms = 30000)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int rc = body();
        for (int i = 0; i < 3; ++i)
            os_module_hook(0, kOsModuleId);
        _exit(rc);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    const uint64_t deadline = ut_monotonic_ms() + timeout_ms;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (ut_monotonic_ms() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        ut_sleep_ms(5);
    }
    return status;
}

// The child's exit code, or -1 when it did not exit.
template <class Body>
int child_exit_code(Body body, uint64_t timeout_ms = 30000)
{
    int status = child_status(body, timeout_ms);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True while the kernel set exists.
inline bool kernel_set_exists(int32_t semid)
{
    struct semid_ds status;
    return semid >= 0 && semctl(semid, 0, IPC_STAT, &status) >= 0;
}

// The number of semaphores in the kernel set, or -1.
inline int set_size_of(int32_t semid)
{
    struct semid_ds status;
    return semctl(semid, 0, IPC_STAT, &status) >= 0 ? static_cast<int>(status.sem_nsems) : -1;
}

}  // namespace os_test

#endif
