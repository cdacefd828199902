/*
 * Runs real programs through the child classes and checks exit codes, time-outs, signals, call
 * order and argument passing. Most cases start a short shell command or sleep, act on it, then
 * wait for the end to read the code. Time bounds are kept loose above the expected value to allow
 * for a busy machine. The last case has a helper program write its arguments to a file, which is
 * compared byte for byte.
 */
#include "cloud/stash/stash_child.h"

#include <errno.h>

#include <string>

#include <gtest/gtest.h>

#include "cloud/stash/stash_test_util.h"
#include "utils/locale/ls_char_functions.h"
#include "utils/ut_syscall.h"

namespace {

class StashChildTest : public ::testing::Test {
protected:
    void SetUp() override { LSInitCharFunctions(&LSCharFunctions); }

    // Runs a shell command to its end; its exit code.
    static int exit_code_of(const char* command)
    {
        // A time-out of -1 is no limit for the object; the same value cast for wait is the largest
        // unsigned one.
        CmdShellChildProcess child(command, -1, false);
        EXPECT_TRUE(child.start());
        unsigned char code = 0;
        EXPECT_TRUE(child.wait(static_cast<uint32_t>(-1), &code));
        return code;
    }
};

TEST_F(StashChildTest, ExitCodes)
{
    EXPECT_EQ(exit_code_of("exit 0"), 0);
    EXPECT_EQ(exit_code_of("exit 3"), 3);
    // $$ is the shell's own process id, so the shell ends by a signal and not by an exit code.
    EXPECT_EQ(exit_code_of("kill -9 $$"), 255);
}

TEST_F(StashChildTest, MissingProgramStartsAndExitsWithTwo)
{
    // Both start modes must report the missing program in the same way, through the child's exit
    // code ENOENT, which is 2.
    for (bool wait_for_start : {false, true}) {
        ChildProcess child("/nonexistent/prog", "a b", -1, wait_for_start);
        ASSERT_TRUE(child.start()) << wait_for_start;
        unsigned char code = 0;
        EXPECT_TRUE(child.wait(static_cast<uint32_t>(-1), &code));
        EXPECT_EQ(code, 2);
        EXPECT_EQ(child.last_error(), 0);
    }
}

TEST_F(StashChildTest, WaitTimeOuts)
{
    ChildProcess child("/bin/sleep", "5", -1, false);
    ASSERT_TRUE(child.start());
    unsigned char code = 0;
    uint64_t begin = ut_monotonic_ms();
    // The bound of 50 ms is below one wait step of 100 ms, so it shows that a limit of 0 does not
    // sleep.
    EXPECT_FALSE(child.wait(0, &code));
    EXPECT_EQ(child.last_error(), EAGAIN);
    EXPECT_LT(ut_monotonic_ms() - begin, 50u);

    begin = ut_monotonic_ms();
    EXPECT_FALSE(child.wait(300, &code));
    uint64_t spent = ut_monotonic_ms() - begin;
    EXPECT_EQ(child.last_error(), EAGAIN);
    EXPECT_GE(spent, 290u);
    EXPECT_LT(spent, 900u);
    // The failed waits left the child running; the kill ends its five seconds early, and the wait
    // collects it.
    EXPECT_TRUE(child.kill(false));
    EXPECT_TRUE(child.wait(static_cast<uint32_t>(-1), &code));
    EXPECT_EQ(code, 255);
}

// -1 is the largest unsigned time-out, not a negative one.
TEST_F(StashChildTest, WaitWithoutLimitSeesALateEnd)
{
    ChildProcess child("/bin/sleep", "0.2", -1, false);
    ASSERT_TRUE(child.start());
    // Starts at 9 so that the 0 checked below must have been written by wait.
    unsigned char code = 9;
    EXPECT_TRUE(child.wait(static_cast<uint32_t>(-1), &code));
    EXPECT_EQ(code, 0);
    EXPECT_GE(child.elapsed(), 150u);
}

TEST_F(StashChildTest, PollAndTimedOut)
{
    ChildProcess child("/bin/sleep", "0.3", -1, false);
    EXPECT_TRUE(child.set_timeout(100));
    ASSERT_TRUE(child.start());
    EXPECT_FALSE(child.set_timeout(5000));
    unsigned char code = 9;
    EXPECT_FALSE(child.poll(&code));
    // No error together with false means that the child is still running.
    EXPECT_EQ(child.last_error(), 0);
    EXPECT_FALSE(child.timed_out());
    ut_sleep_ms(200);
    // 200 ms have passed against a limit of 100, yet the child runs on: timed_out reports and does
    // not kill, so the code below is 0.
    EXPECT_TRUE(child.timed_out());
    bool ended = false;
    // At most 100 rounds of 20 ms, so a child that never ends fails the test after about two
    // seconds.
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = child.poll(&code);
        if (!ended)
            ut_sleep_ms(20);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(code, 0);
    // Reset to show that a poll after the end fills in the stored code again.
    code = 9;
    EXPECT_TRUE(child.poll(&code));
    EXPECT_EQ(code, 0);
}

TEST_F(StashChildTest, KillWithHangUpFollowsWithSigkill)
{
    // An ignored signal stays ignored across exec, so sleep does not react to SIGHUP and SIGKILL
    // has to end it.
    CmdShellChildProcess child("trap \"\" HUP; exec sleep 30", -1, true);
    ASSERT_TRUE(child.start());
    // The start waits for the exec of the shell, not for its trap command, so the trap gets time
    // to take effect.
    ut_sleep_ms(200);
    uint64_t begin = ut_monotonic_ms();
    EXPECT_TRUE(child.kill(true));
    unsigned char code = 0;
    EXPECT_TRUE(child.wait(static_cast<uint32_t>(-1), &code));
    uint64_t spent = ut_monotonic_ms() - begin;
    EXPECT_EQ(code, 255);
    EXPECT_GE(spent, 1000u);
    EXPECT_LT(spent, 1500u);

    ChildProcess plain("/bin/sleep", "30", -1, false);
    ASSERT_TRUE(plain.start());
    begin = ut_monotonic_ms();
    EXPECT_TRUE(plain.kill(false));
    EXPECT_TRUE(plain.wait(static_cast<uint32_t>(-1), &code));
    EXPECT_EQ(code, 255);
    // Without the hang-up there is no grace second.
    EXPECT_LT(ut_monotonic_ms() - begin, 500u);
}

TEST_F(StashChildTest, OperationsOutOfOrder)
{
    ChildProcess child("/bin/true", nullptr, -1, false);
    unsigned char code = 0;
    EXPECT_FALSE(child.poll(&code));
    EXPECT_FALSE(child.wait(0, &code));
    ASSERT_TRUE(child.start());
    EXPECT_FALSE(child.start());
    // A count of 0 is valid by itself, so the refusal comes from the started state; below, from
    // the killed one.
    EXPECT_FALSE(child.add_arguments(0, nullptr));
    EXPECT_TRUE(child.wait(static_cast<uint32_t>(-1), &code));

    ChildProcess killed("/bin/true", nullptr, -1, false);
    // Returns false because nothing runs, but still marks the object, as the next two lines show.
    EXPECT_FALSE(killed.kill(false));
    EXPECT_FALSE(killed.start());
    EXPECT_FALSE(killed.add_arguments(0, nullptr));
}

// Added arguments reach the program byte for byte behind the split text.
TEST_F(StashChildTest, AddedArgumentsAreNotSplitAgain)
{
    TestDir dir;
    ASSERT_TRUE(dir.ok());
    std::string out = dir.path("args");
    // The quotes keep "from text" one argument when the text is split.
    std::string text = "dump " + out + " \"from text\"";
    ChildProcess child(STASHPROBE_PATH, text.c_str(), -1, false);
    const char* added[] = {"a b", "\"", "\\", "", "-x", "@y"};
    ASSERT_TRUE(child.add_arguments(6, added));
    ASSERT_TRUE(child.start());
    unsigned char code = 9;
    ASSERT_TRUE(child.wait(static_cast<uint32_t>(-1), &code));
    EXPECT_EQ(code, 0);
    // The length is given because the text holds null bytes: 10 + 4 + 2 + 2 + 1 + 3 + 3 = 25, one
    // terminator for each argument.
    EXPECT_EQ(read_whole(out), std::string("from text\0a b\0\"\0\\\0\0-x\0@y\0", 25));
}

}  // namespace
