/*
 * Runs real shell children to check waiting, detaching and exec reporting, then covers environment
 * changes, terminal echo, platform matching and home directories. Variables that a call must leave
 * alone are preset to a marker such as 99 or 17. The detached run is steered by marker files in a
 * temporary directory, and output is captured through a pipe. Tests that need a pseudo-terminal or
 * a passwd entry skip themselves where there is none.
 */
#include "utils/ut_machine.h"
#include "utils/ut_process.h"
#include "utils/etc/ut_memory.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

std::string temp_dir()
{
    char pattern[] = "/tmp/vxprXXXXXX";
    return mkdtemp(pattern) != NULL ? pattern : "";
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

TEST(Spawn, WaitedResults)
{
    // result is what ut_spawn returns and status what it stores; 99 means that status was not
    // written.
    struct spawn_case {
        const char *name;
        const char *script;
        int flags;
        int result;
        int status;
    };
    const spawn_case cases[] = {
        {"exit code", "exit 7", UT_SPAWN_WAIT, 0, 7},
        {"signal death", "kill -9 $$", UT_SPAWN_WAIT, 0, -1},
        {"wait and detached", "exit 0", UT_SPAWN_WAIT | UT_SPAWN_DETACHED, EINVAL, 99},
    };
    for (const spawn_case &c : cases) {
        SCOPED_TRACE(c.name);
        const char *argv[] = {"sh", "-c", c.script, NULL};
        int status = 99;
        EXPECT_EQ(ut_spawn(NULL, &status, "/bin/sh", c.flags, (char *const *)argv), c.result);
        EXPECT_EQ(status, c.status);
    }
    // The exec failure reaches the caller as the child's exit code, ENOENT, which is 2.
    EXPECT_EQ(ut_run_program("/nonexistent/x", NULL, 1, NULL), 2);
    const char *args[] = {"-c", "exit 5", NULL};
    EXPECT_EQ(ut_run_program("/bin/sh", args, 1, NULL), 5);
}

TEST(Spawn, DetachedAndExecedReturnEarly)
{
    std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    std::string go = dir + "/go", done = dir + "/done";
    // The script holds back until go exists, for at most 2000 steps of 0.01 s, and only then
    // creates done. If done is missing right after the call, the call did not wait for the script.
    std::string script = "i=0; while [ ! -e " + go + " ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done; touch " + done;
    const char *args[] = {"-c", script.c_str(), NULL};
    EXPECT_EQ(ut_run_program("/bin/sh", args, 0, NULL), 0);
    EXPECT_FALSE(exists(done));
    close(open(go.c_str(), O_CREAT | O_WRONLY, 0600));
    for (int i = 0; i < 2000 && !exists(done); ++i)
        usleep(10000);
    EXPECT_TRUE(exists(done));

    const char *argv[] = {"sh", "-c", "exit 3", NULL};
    pid_t pid = 0;
    EXPECT_EQ(ut_spawn(&pid, NULL, "/bin/sh", UT_SPAWN_EXECED, (char *const *)argv), 0);
    unsigned char code = 0;
    EXPECT_EQ(ut_wait_child(pid, &code), 1);
    EXPECT_EQ(code, 3);
    const char *missing[] = {"x", NULL};
    // A failed exec still gives 0 here; the error shows only in the exit code collected next.
    EXPECT_EQ(ut_spawn(&pid, NULL, "/nonexistent/x", UT_SPAWN_EXECED, (char *const *)missing), 0);
    EXPECT_EQ(ut_wait_child(pid, &code), 1);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

TEST(Spawn, FailedChildDoesNotFlushParentOutput)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(ends[1], 1);
        close(ends[0]);
        // Full buffering keeps the text in the stdio buffer, so each later fork copies it
        // unwritten. A child that flushed its copy would make the text appear more than once.
        setvbuf(stdout, NULL, _IOFBF, 4096);
        printf("pending text\n");
        ut_run_program("/nonexistent/x", NULL, 1, NULL);
        ut_run_program("/nonexistent/x", NULL, 0, NULL);
        fflush(stdout);
        _exit(0);
    }
    // The read loop ends only when every write end is closed, the parent's own included.
    close(ends[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, (size_t)n);
    close(ends[0]);
    waitpid(child, NULL, 0);
    EXPECT_EQ(out, "pending text\n");
}

TEST(Environment, SetenvKeepsOnlyNonEmptyValues)
{
    ASSERT_EQ(ut_setenv("VX_PROCESS_TEST", "", 1), 0);
    // The current value is empty, so it is replaced although overwrite is 0.
    EXPECT_EQ(ut_setenv("VX_PROCESS_TEST", "x", 0), 0);
    EXPECT_STREQ(getenv("VX_PROCESS_TEST"), "x");
    EXPECT_EQ(ut_setenv("VX_PROCESS_TEST", "y", 0), -1);
    EXPECT_STREQ(getenv("VX_PROCESS_TEST"), "x");
    EXPECT_EQ(ut_setenv("VX_PROCESS_TEST", "z", 1), 0);
    EXPECT_STREQ(getenv("VX_PROCESS_TEST"), "z");
    EXPECT_TRUE(ut_is_threaded_process());
}

TEST(Terminal, EchoOffAndRestoreOnPty)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        GTEST_SKIP() << "no pseudo-terminals here";
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct termios t;
    tcgetattr(slave, &t);
    // Echo is switched on first, so that the test does not depend on the terminal's initial state.
    t.c_lflag |= ECHO;
    tcsetattr(slave, TCSANOW, &t);

    struct termios saved;
    ASSERT_EQ(ut_tty_echo_off(slave, &saved), 1);
    tcgetattr(slave, &t);
    EXPECT_EQ(t.c_lflag & ECHO, 0u);
    EXPECT_NE(saved.c_lflag & ECHO, 0u);
    ASSERT_EQ(ut_tty_restore(slave, &saved), 1);
    tcgetattr(slave, &t);
    EXPECT_NE(t.c_lflag & ECHO, 0u);
    close(slave);
    close(master);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_EQ(ut_tty_echo_off(ends[0], NULL), 0);
    close(ends[0]);
    close(ends[1]);
}

TEST(Machine, PlatformCompatibility)
{
    // recognised separates a known platform that does not match from an unknown one: result is 0
    // for both "PPC" on "AIX" and "RISCV" on "Plan9", but recognised is 1 for the first and 0 for
    // the second.
    struct compat_case {
        const char *arch;
        const char *os;
        int result;
        int recognised;
    };
    const compat_case cases[] = {
        {"SPARC", "SunOS", 0, 1},
        {"IA64", "HP-UX B.11", 0, 1},
        {"IA64", "Linux", 1, 1},
        {"PPC", "AIX", 0, 1},
        {"ARM", "Linux", 1, 1},
        {"RISCV", "Linux 6.1", 1, 1},
        {"RISCV", "Plan9", 0, 0},
        {sizeof(void *) == 8 ? "X86_64" : "X86", "Whatever", 1, 1},
    };
    for (const compat_case &c : cases) {
        SCOPED_TRACE(std::string(c.arch) + " " + c.os);
        int recognised = -1;
        EXPECT_EQ(ut_is_platform_compatible(c.arch, c.os, &recognised), c.result);
        EXPECT_EQ(recognised, c.recognised);
    }
    char text[64];
    EXPECT_STREQ(ut_get_build_arch_name(text, sizeof text), sizeof(void *) == 8 ? "X86_64" : "X86");
    char small[4];
    EXPECT_STREQ(ut_get_os_release(small, sizeof small), "Lin");
    int flag = 17;
    EXPECT_EQ(ut_query_platform_flag(&flag), 0);
    EXPECT_EQ(flag, 17);
}

TEST(Home, TrailingSlashAndFit)
{
    const char *old = getenv("HOME");
    // Copied, because the setenv below may invalidate the pointer from getenv.
    std::string saved = old != NULL ? old : "";
    setenv("HOME", "/home/tester/", 1);
    char buffer[64];
    EXPECT_EQ(ut_get_home_dir(buffer, sizeof buffer, 0), 1);
    EXPECT_STREQ(buffer, "/home/tester");
    // The 12 characters of the directory do not fit in 8 bytes; the buffer is left empty, not cut.
    char small[8];
    EXPECT_EQ(ut_get_home_dir(small, sizeof small, 0), 0);
    EXPECT_STREQ(small, "");
    if (old != NULL)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");

    struct passwd *entry = ut_get_passwd_entry(getuid());
    if (entry == NULL)
        GTEST_SKIP() << "no passwd entry for this user";
    char home[4096];
    EXPECT_EQ(ut_get_passwd_home_dir(home, sizeof home), 1);
    std::string expected = entry->pw_dir;
    // ut_get_passwd_home_dir is expected to drop a trailing slash, but not from "/" itself.
    if (expected.size() > 1 && expected.back() == '/')
        expected.pop_back();
    EXPECT_EQ(home, expected);
    ut_free(entry);
}

}  // namespace
