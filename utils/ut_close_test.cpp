#include "utils/ut_syscall.h"
#include "utils/testlib/close_interposer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_reopened = -1;

// Another thread opening a file while close is interrupted gets the number
// that was just released.
void reopen_same_number(int fd)
{
    g_reopened = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(g_reopened, fd);
}

bool is_open(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

TEST(UtClose, InterruptedCloseIsNotRepeated)
{
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    close_interposer_arm(reopen_same_number);
    int result = ut_close(fd);
    int calls = close_interposer_calls();
    close_interposer_disarm();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(calls, 1);
    // The other thread's descriptor survives.
    ASSERT_EQ(g_reopened, fd);
    EXPECT_TRUE(is_open(g_reopened));
    EXPECT_EQ(ut_close(g_reopened), 0);
}

TEST(UtClose, OtherFailuresAreReported)
{
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ut_close(fd), 0);
    EXPECT_FALSE(is_open(fd));
    EXPECT_EQ(ut_close(fd), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
