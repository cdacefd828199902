/*
 * Checks the assertion, prompt and fatal-exit functions, several of which end the process, by
 * running them in forked children. run_in_child feeds a child its standard input, captures one
 * descriptor through a pipe and returns the wait status, so a test can compare both the way the
 * child ended and its exact output. The tracer check is tested on status files written to a
 * temporary directory and once with a real ptrace parent. The display hook is process-wide, so the
 * test that replaces it also puts the default back.
 */
#include "utils/etc/ut_assert.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ChildOutcome {
    int status;
    std::string output;
};

std::string read_all(int fd)
{
    std::string text;
    char chunk[512];
    ssize_t got;
    // Ends when read returns 0, which needs every write end of the pipe to be closed, in the
    // parent as well as in the child.
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(got));
    return text;
}

// Runs body in a child whose descriptor `captured` goes into a pipe and whose
// standard input holds `input`; the child ends with _exit(0) unless body
// ends it. Returns the wait status and what the child wrote.
ChildOutcome run_in_child(int captured, const std::function<void()>& body, const std::string& input = "")
{
    int out[2];
    int in[2];
    if (pipe(out) != 0 || pipe(in) != 0)
        ADD_FAILURE() << "pipe failed";
    // The input is written before the fork, when nobody reads yet, so it must fit into the pipe's
    // own buffer.
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        ADD_FAILURE() << "input does not fit the pipe";
    // Closed before the fork so that neither process holds the write end; the child then sees end
    // of input after the last byte.
    close(in[1]);
    // Text still buffered in the parent would otherwise be copied into the child and could be
    // written twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Several bodies die by a signal on purpose; a core limit of 0 keeps them from leaving
        // core files.
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        dup2(out[1], captured);
        dup2(in[0], 0);
        close(out[0]);
        close(out[1]);
        close(in[0]);
        body();
        _exit(0);
    }
    close(out[1]);
    close(in[0]);
    ChildOutcome outcome;
    // The pipe is drained before waitpid, since a child blocked on a full pipe would never end.
    outcome.output = read_all(out[0]);
    close(out[0]);
    waitpid(pid, &outcome.status, 0);
    return outcome;
}

void say_atexit()
{
    fputs("exit handler ran\n", stdout);
}

// "pending " has no newline and is still printed, which shows the flush, while the missing handler
// text shows that _exit was used rather than exit.
TEST(UtFatalExit, FlushesTheMessageAndSkipsExitHandlers)
{
    ChildOutcome outcome = run_in_child(1, [] {
        atexit(say_atexit);
        fputs("pending ", stdout);
        ut_fatal_exit("Out of memory");
    });
    ASSERT_TRUE(WIFEXITED(outcome.status));
    EXPECT_EQ(WEXITSTATUS(outcome.status), 1);
    EXPECT_EQ(outcome.output, "pending Out of memory\n");
}

TEST(UtFatalExit, WithoutMessageOnlyEnds)
{
    ChildOutcome outcome = run_in_child(1, [] {
        atexit(say_atexit);
        ut_fatal_exit(nullptr);
    });
    ASSERT_TRUE(WIFEXITED(outcome.status));
    EXPECT_EQ(WEXITSTATUS(outcome.status), 1);
    EXPECT_EQ(outcome.output, "");
}

class UtAssertion : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (ut_debugger_attached())
            GTEST_SKIP() << "runs under a debugger, so assertions trap instead of aborting";
    }
};

TEST_F(UtAssertion, ShowsThreeLinesInTheBannerAndAborts)
{
    ChildOutcome outcome = run_in_child(2, [] {
        ut_assertion_failed("Illegal function call for non-custom collation.", "utils/locale/utlocale", 523);
    });
    ASSERT_TRUE(WIFSIGNALED(outcome.status));
    EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT);
    // The text itself ends without a newline; the two at the end come from the branch of the
    // prompt that asks nothing.
    EXPECT_EQ(outcome.output,
              "*** Assertion Failure ***\n"
              "Illegal function call for non-custom collation.\n"
              "File 'utils/locale/utlocale' at line #523\n"
              "Aborting execution...\n\n");
}

// The text buffer holds 255 characters and a terminator. A message of 300 x fills it, so the file
// and line vanish. In the last case "m", a newline and "File '" take 8 characters, which leaves
// 247 for the file name.
TEST_F(UtAssertion, ComposesFormatArgumentsAndCutsLongTexts)
{
    struct Case {
        std::function<void()> fail;
        std::string text;
    } const cases[] = {
        {[] { ut_assertion_failed(nullptr, "f.cpp", 7); },
         "File 'f.cpp' at line #7\nAborting execution..."},
        {[] {
             const char* empty = "";
             ut_assertion_failed(empty, "f.cpp", -1);
         },
         "File 'f.cpp' at line #-1\nAborting execution..."},
        {[] { ut_assertion_failed("%s failed: %d", "g", 9, "strcollIter", 42); },
         "strcollIter failed: 42\nFile 'g' at line #9\nAborting execution..."},
        {[] { ut_assertion_failed("%s", "g", 1, std::string(300, 'x').c_str()); },
         std::string(255, 'x')},
        {[] { ut_assertion_failed("%s", std::string(300, 'f').c_str(), 1, "m"); },
         "m\nFile '" + std::string(255 - 8, 'f')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ChildOutcome outcome = run_in_child(2, c.fail);
        EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGABRT);
        EXPECT_EQ(outcome.output, "*** Assertion Failure ***\n" + c.text + "\n\n");
    }
}

std::string g_shown;

// Stores 7, which the console prompt never gives, so the test can tell that the hook's own answer
// came back.
void remember_text(const char* text, const char* title, int ask, int* answer)
{
    g_shown = std::string(title) + "|" + text + "|" + std::to_string(ask);
    *answer = 7;
}

TEST(UtShowAssertion, CallsTheInstalledHook)
{
    EXPECT_EQ(ut_set_assertion_display_fn(remember_text), remember_text);
    int answer = 0;
    ut_show_assertion("text", "title", 1, &answer);
    EXPECT_EQ(g_shown, "title|text|1");
    EXPECT_EQ(answer, 7);
    // Later tests in this process would otherwise still reach remember_text.
    ut_set_assertion_display_fn(ut_console_prompt);
}

// Runs prompts in a child on the given input; the exit code holds the
// answers, one bit per prompt.
ChildOutcome prompt(const std::string& input, int prompts, int ask = 1)
{
    return run_in_child(2, [prompts, ask] {
        int bits = 0;
        for (int i = 0; i < prompts; ++i) {
            int answer = -1;
            ut_console_prompt("Go on?", "Question", ask, &answer);
            // Prompt i sets bit i: input "Yn" gives 1 and then 0, so the exit code is 1. An exit
            // status keeps eight bits, which limits this to eight prompts.
            bits |= (answer & 1) << i;
        }
        _exit(bits);
    }, input);
}

TEST(UtConsolePrompt, AnswersOverAPipe)
{
    const std::string banner = "*** Question ***\nGo on? [Y|N|B] ";
    // After "x" the banner appears twice because the prompt starts over. After "q" the second
    // prompt writes nothing and leaves the "y" unread, so there is one banner and both answers are
    // 0.
    struct Case {
        const char* input;
        int prompts;
        int answers;
        std::string output;
    } const cases[] = {
        {"y", 1, 1, banner + "Y\n"},
        {" \t\r\n n\n", 1, 0, banner + "N\n"},
        {"", 1, 0, banner + "N\n"},
        {"x\ny\n", 1, 1, banner + "Huh? Please try again; answer one of Y or N ...\n" + banner + "Y\n"},
        {"Yn", 2, 1, banner + "Y\n" + banner + "N\n"},
        {"q\ny\n", 2, 0, banner + "Q\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ChildOutcome outcome = prompt(c.input, c.prompts);
        ASSERT_TRUE(WIFEXITED(outcome.status));
        EXPECT_EQ(WEXITSTATUS(outcome.status), c.answers);
        EXPECT_EQ(outcome.output, c.output);
    }
}

TEST(UtConsolePrompt, WithoutAskShowsTheTextAndAnswersYes)
{
    // The "n" on standard input would give 0 if it were read; the exit code 1 shows that it was
    // not.
    ChildOutcome outcome = prompt("n", 1, 0);
    ASSERT_TRUE(WIFEXITED(outcome.status));
    EXPECT_EQ(WEXITSTATUS(outcome.status), 1);
    EXPECT_EQ(outcome.output, "*** Question ***\nGo on?\n\n");
}

// The child has no tracer, so the trap's default action kills it and the signal shows up in the
// wait status.
TEST(UtConsolePrompt, BreakRaisesTheBreakpointTrap)
{
    ChildOutcome outcome = prompt("b", 1);
    ASSERT_TRUE(WIFSIGNALED(outcome.status));
    EXPECT_EQ(WTERMSIG(outcome.status), SIGTRAP);
}

class UtStatusFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this array, so it cannot be a pointer to a string
        // literal.
        char pattern[] = "/tmp/ut_assert_testXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // The file goes first, because rmdir removes only an empty directory.
        unlink((dir_ + "/status").c_str());
        rmdir(dir_.c_str());
    }
    std::string write_status(const std::string& text)
    {
        std::string path = dir_ + "/status";
        FILE* f = fopen(path.c_str(), "w");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return path;
    }
    std::string dir_;
};

TEST_F(UtStatusFile, OnlyATracerPidOfZeroCountsAsUntraced)
{
    const std::string head = "Name:\tprog\nUmask:\t0022\nState:\tR (running)\n";
    // Covers blanks before the number, a missing field and a field without digits. In the last
    // case 250 letters and a newline leave 5 of the 256 bytes read, so only "Trace" is seen and
    // the result is 1.
    struct Case {
        std::string text;
        int traced;
    } const cases[] = {
        {head + "TracerPid:\t0\nUid:\t0\n", 0},
        {head + "TracerPid:\t1234\n", 1},
        {"TracerPid:\t0", 0},
        {"TracerPid: \t 00\n", 0},
        {head + "Uid:\t0\n", 1},
        {head + "TracerPid:", 1},
        {head + "TracerPid:\t\n", 1},
        {head + "TracerPid:\tx0\n", 1},
        {"", 1},
        {std::string(250, 'a') + "\nTracerPid:\t0\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ut_status_file_traced(write_status(c.text).c_str()), c.traced);
    }
    EXPECT_EQ(ut_status_file_traced((dir_ + "/missing").c_str()), 1);
    // A directory can be opened for reading, but read fails on it, so this reaches the failed-read
    // branch and not the failed-open one.
    EXPECT_EQ(ut_status_file_traced(dir_.c_str()), 1);
}

// The child asks to be traced by its parent and then fails an assertion. Its exit code tells the
// outcome: 0 for success, 2 when ptrace is refused, 3 when it already counted as traced, 4 for a
// wrong result.
TEST(UtDebuggerAttached, SeesARealTracer)
{
    if (ut_debugger_attached())
        GTEST_SKIP() << "already runs under a debugger";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (ut_debugger_attached() != 0)
            _exit(3);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(2);
        // Traps into the tracer, which lets it go on; then it returns 1.
        _exit(ut_assertion_failed("checked", "here", 1) == 1 && ut_debugger_attached() == 1 ? 0 : 4);
    }
    int status = 0;
    int traps = 0;
    // The bound keeps a child that stops again and again from holding the test in this loop.
    for (int round = 0; round < 10; ++round) {
        waitpid(pid, &status, 0);
        if (!WIFSTOPPED(status))
            break;
        int sig = WSTOPSIG(status);
        traps += sig == SIGTRAP;
        // The trap is swallowed by passing 0, so the child runs on past the breakpoint; other
        // signals are delivered as they came.
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(sig == SIGTRAP ? 0 : sig)));
    }
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "ptrace is refused here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(traps, 1);
}

}  // namespace
