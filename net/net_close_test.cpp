/*
 * Makes close() appear interrupted while its descriptor number is given out again, and checks that
 * CloseRetry and Socket::close each call it just once, because a second call would close the new
 * owner's descriptor.
 */
#include "net/net_socket.h"
#include "utils/testlib/close_interposer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_reopened = -1;

void reopen_same_number(int)
{
    g_reopened = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// An interrupted close of a socket leaves alone the descriptor that another
// thread was given meanwhile.
TEST(CloseRetry, InterruptedCloseIsNotRepeated)
{
    struct Case {
        const char* name;
        void (*close_it)(int fd);
    } cases[] = {
        {"CloseRetry", [](int fd) { CloseRetry(fd); }},
        {"Socket::close", [](int fd) {
             Socket s(fd, 2);
             EXPECT_EQ(s.close(), 0);
             EXPECT_EQ(s.closed, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        g_reopened = -1;
        close_interposer_arm(reopen_same_number);
        c.close_it(fd);
        // Read before the cleanup close below, so that only calls made by the code under test are
        // counted.
        int calls = close_interposer_calls();
        close_interposer_disarm();
        EXPECT_EQ(calls, 1);
        // The kernel gives out the lowest free number, so this shows the number really was reused.
        ASSERT_EQ(g_reopened, fd);
        EXPECT_NE(fcntl(g_reopened, F_GETFD), -1);
        close(g_reopened);
    }
}

}  // namespace
