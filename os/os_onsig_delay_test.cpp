/*
 * Measures how long the fatal handler holds a dying process before abort(). The child sends its
 * clock reading through a pipe just before raising SIGTERM, and the parent takes a second reading
 * after waitpid, so the time for forking and reloading is left out.
 */
#include <gtest/gtest.h>

#include "os/os_test_child.h"

namespace {

// Milliseconds from SIGTERM to the child's death, or -1 when it did not die
// of SIGABRT. The child sends the time at which it raises the signal.
int64_t death_delay_ms(const char* delay)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        os_test::reload_library({{"ZQ_LINUX_COREDUMP_DELAY", delay}});
        ut_onsig_install_signal_handlers(1);
        const uint64_t now = ut_monotonic_ms();
        if (write(fds[1], &now, sizeof now) == sizeof now)
            raise(SIGTERM);
        _exit(5);
    }
    // With the parent's write end closed, read returns 0 if the child dies before sending.
    close(fds[1]);
    uint64_t start = 0;
    const bool signalled = pid > 0 && read(fds[0], &start, sizeof start) == sizeof start;
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    const int64_t elapsed = static_cast<int64_t>(ut_monotonic_ms() - start);
    return signalled && WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT ? elapsed : -1;
}

TEST(CoreDumpDelay, SleepsAsTheVariableSays)
{
    struct row {
        const char* value;
        int64_t at_least_ms;
        int64_t below_ms;
    };
#if UT_THREADED
    // An empty value means the default of 2 seconds; "abc" parses as 0, so no sleep.
    const row rows[] = {{"", 2000, 10000}, {"1", 1000, 10000}, {"abc", 0, 1000}, {nullptr, 0, 1000}};
#else
    // The unthreaded build has no delay, so even "1" must end quickly.
    const row rows[] = {{"1", 0, 1000}, {"", 0, 1000}};
#endif
    for (const row& r : rows) {
        const int64_t elapsed = death_delay_ms(r.value);
        const char* shown = r.value != nullptr ? r.value : "(unset)";
        EXPECT_GE(elapsed, r.at_least_ms) << shown;
        EXPECT_LT(elapsed, r.below_ms) << shown;
    }
}

}  // namespace
