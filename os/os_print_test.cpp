/*
 * Runs the same tests over the message and the error print functions, each described by a row of
 * function pointers, stream and descriptor. Output is observed in two ways: a recording hook
 * stores what it receives in the global seen, and captured_output diverts the descriptor into a
 * pipe. Hooks are process-wide, so the fixture clears the record before a test and unregisters the
 * hook after it.
 */
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "os/workcore.h"

namespace {

// Sends what is written to one standard descriptor into a pipe until
// finish() restores it and returns the bytes.
class captured_output {
public:
    captured_output(FILE* stream, int fd) : m_stream(stream), m_fd(fd)
    {
        // Text buffered earlier must go to the real descriptor and not into the pipe.
        fflush(m_stream);
        m_saved = dup(m_fd);
        EXPECT_EQ(0, pipe(m_pipe));
        dup2(m_pipe[1], m_fd);
        // Leaves m_fd as the one write end, so restoring it in finish() lets the read loop reach
        // end of file.
        close(m_pipe[1]);
    }

    // Call once. The pipe is not read before this point, so the captured text must fit in the
    // pipe's buffer or the writer blocks.
    std::string finish()
    {
        fflush(m_stream);
        dup2(m_saved, m_fd);
        close(m_saved);
        std::string bytes;
        char buffer[512];
        ssize_t n;
        while ((n = read(m_pipe[0], buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<size_t>(n));
        close(m_pipe[0]);
        return bytes;
    }

private:
    FILE* m_stream;
    int m_fd;
    int m_saved;
    int m_pipe[2];
};

struct hook_record {
    int calls = 0;
    int32_t context = 0;
    std::string text;
};
hook_record seen;

int recording_hook(int32_t context, const char* text)
{
    ++seen.calls;
    seen.context = context;
    seen.text = text;
    // Differs from the 0 of a successful stream write, so a test can tell that the hook's result
    // was passed on.
    return 42;
}

struct channel {
    const char* name;
    int32_t (*register_hook)(ut_print_hook, int32_t);
    int (*print)(const char*);
    int (*print_formatted)(const char*, ...);
    FILE* stream;
    int fd;
};

// GoogleTest finds this by argument-dependent lookup and shows the channel's name in place of raw
// bytes.
void PrintTo(const channel& c, std::ostream* out)
{
    *out << c.name;
}

const channel kChannels[] = {
    {"message", ut_MsgPrint_Register, ut_MsgPrint, ut_MsgPrintf, stdout, STDOUT_FILENO},
    {"error", ut_ErrPrint_Register, ut_ErrPrint, ut_ErrPrintf, stderr, STDERR_FILENO},
};

class PrintTest : public ::testing::TestWithParam<channel> {
protected:
    void SetUp() override { seen = hook_record(); }
    void TearDown() override { GetParam().register_hook(nullptr, 0); }
};

TEST_P(PrintTest, WithoutHookTextIsWrittenUnchanged)
{
    const channel& c = GetParam();
    captured_output output(c.stream, c.fd);
    int result = c.print("100%d %s\n");
    EXPECT_EQ("100%d %s\n", output.finish());
    EXPECT_EQ(0, result);
}

TEST_P(PrintTest, HookGetsContextAndTextAndStreamStaysEmpty)
{
    const channel& c = GetParam();
    EXPECT_EQ(7, c.register_hook(recording_hook, 7));
    captured_output output(c.stream, c.fd);
    EXPECT_EQ(42, c.print("hello %s"));
    EXPECT_EQ(42, c.print_formatted("%d-%s", 5, "x"));
    EXPECT_EQ("", output.finish());
    EXPECT_EQ(2, seen.calls);
    EXPECT_EQ(7, seen.context);
    EXPECT_EQ("5-x", seen.text);
}

TEST_P(PrintTest, NullTextAndNullFormatAreEmpty)
{
    const channel& c = GetParam();
    c.register_hook(recording_hook, 1);
    // Tells a hook called with empty text from one not called at all.
    seen.text = "unset";
    c.print(nullptr);
    EXPECT_EQ("", seen.text);
    seen.text = "unset";
    // volatile hides the constant null from the compiler, which could otherwise warn about a null
    // format.
    const char* volatile no_format = nullptr;
    c.print_formatted(no_format);
    EXPECT_EQ("", seen.text);
    EXPECT_EQ(2, seen.calls);
}

TEST_P(PrintTest, FormattedTextIsCutAt4095)
{
    const channel& c = GetParam();
    c.register_hook(recording_hook, 0);
    const std::string long_text(5000, 'a');
    // The 5000 characters pass through the 4096-byte buffer, which leaves 4095 and the terminator.
    c.print_formatted("%s", long_text.c_str());
    EXPECT_EQ(long_text.substr(0, 4095), seen.text);
}

TEST_P(PrintTest, NullHookGoesBackToTheStream)
{
    const channel& c = GetParam();
    c.register_hook(recording_hook, 3);
    EXPECT_EQ(9, c.register_hook(nullptr, 9));
    captured_output output(c.stream, c.fd);
    c.print_formatted("%s|%d", "text", 12);
    EXPECT_EQ("text|12", output.finish());
    EXPECT_EQ(0, seen.calls);
}

// The channel's name becomes the suffix of the test name, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Channels, PrintTest, ::testing::ValuesIn(kChannels),
                         [](const ::testing::TestParamInfo<channel>& info) { return std::string(info.param.name); });

}  // namespace
