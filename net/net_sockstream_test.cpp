/*
 * Drives the socket streams over real loopback connections and checks what reaches the caller, how
 * often the socket is asked, and when a stream counts as closed. The input cases read through a
 * stream on pair.client or on a copy of it, with pair.server as the sender. Counted copies show
 * whether a read was served from memory or went to the socket.
 */
#include <cerrno>
#include <cstring>
#include <string>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "net/net_sockstream.h"
#include "net/net_test_util.h"

namespace {

// Counts the receives that reach the socket.
class CountingSocket : public TimedSocket {
public:
    explicit CountingSocket(const Socket& s) : TimedSocket(s) {}
    int recv(void* buffer, uint32_t length) override
    {
        receives++;
        largest = length > largest ? length : largest;
        return TimedSocket::recv(buffer, length);
    }
    int receives = 0;
    // Longest length asked for in one receive, whatever came back.
    uint32_t largest = 0;
};

TEST(SockIStream, PeerThatSendsTenBytesAndCloses)
{
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.open(2000));
    ASSERT_EQ(pair.server.send("0123456789", 10), 10);
    pair.server.close();
    SockIStream in(&pair.client);
    EXPECT_EQ(in.buffered, 0);
    char buffer[100];
    EXPECT_EQ(in.read(buffer, sizeof buffer), 10u);
    EXPECT_EQ(memcmp(buffer, "0123456789", 10), 0);
    EXPECT_EQ(in.closed, 0);
    EXPECT_EQ(in.read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(in.closed, 1);
    // read does not test closed itself, so this goes to the socket again and must still end in 0.
    EXPECT_EQ(in.read(buffer, sizeof buffer), 0u);
    EXPECT_FALSE(pair.client.closed);  // the descriptor stays open
}

TEST(SockIStream, SmallReadsAreServedFromTheWindow)
{
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.open(2000));
    CountingSocket counted(pair.client);
    // Only the Socket part of the client was copied, so the time-out has to be set again.
    counted.timeout = 2000;
    ASSERT_EQ(pair.server.send("abcdefghij", 10), 10);
    SockIStream in(&counted);
    char buffer[16];
    EXPECT_EQ(in.read(buffer, 3), 3u);
    EXPECT_EQ(counted.receives, 1);
    EXPECT_EQ(in.read(buffer, sizeof buffer), 7u);
    EXPECT_EQ(counted.receives, 1);
    EXPECT_EQ(memcmp(buffer, "defghij", 7), 0);
}

TEST(SockIStream, LargeReadsPastAnEmptyWindowReceiveStraightIntoTheCaller)
{
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.open(2000));
    CountingSocket counted(pair.client);
    counted.timeout = 2000;
    std::string sent(3 * SockIStream::_data_size, '\0');
    // A period of 23 does not divide 4096, so a block delivered twice or out of place shows in the
    // comparison.
    for (size_t i = 0; i < sent.size(); i++)
        sent[i] = char('a' + i % 23);
    ASSERT_EQ(pair.server.send(sent.data(), uint32_t(sent.size())), int(sent.size()));
    pair.server.close();
    SockIStream in(&counted);
    std::string received;
    char buffer[2 * 4096 + 7];
    // A small read fills the window; the large one after it is served from
    // the window first, then reads past it go to the socket at full length.
    uint32_t sizes[] = {5, sizeof buffer, sizeof buffer, sizeof buffer, sizeof buffer};
    // When receives come back full, the reads yield 5, 4091 and 8192 bytes, then 0; the fifth
    // leaves room for a receive that stops short.
    for (uint32_t size : sizes) {
        uint32_t got = in.read(buffer, size);
        received.append(buffer, got);
    }
    EXPECT_EQ(received, sent);
    EXPECT_EQ(counted.largest, uint32_t(sizeof buffer));
    EXPECT_EQ(in.read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(in.closed, 1);
}

TEST(SockIStream, TimeOutClosesAndLeavesTheFlag)
{
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.open(500));
    SockIStream in(&pair.client);
    char buffer[16];
    // The expected close means a time-out must not look like EAGAIN to receive.
    EXPECT_EQ(in.read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(in.closed, 1);
    EXPECT_EQ(pair.client.timed_out, 1);
}

TEST(SockIStream, WouldBlockKeepsTheStreamOpen)
{
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.open(0));
    Socket plain(pair.client);  // non-blocking, without waits
    SockIStream in(&plain);
    char buffer[16];
    EXPECT_EQ(in.read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(in.closed, 0);
    ASSERT_EQ(pair.server.send("hi", 2), 2);
    int got = 0;
    // This socket does not wait, so the two bytes get up to 100 pauses of 10 ms to arrive.
    for (int attempt = 0; attempt < 100 && got == 0; attempt++) {
        got = int(in.read(buffer, sizeof buffer));
        if (got == 0)
            usleep(10000);
    }
    EXPECT_EQ(got, 2);
}

TEST(SockIStream, SkipDropsDataNotYetReceived)
{
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.open(2000));
    ASSERT_EQ(pair.server.send("abcdef", 6), 6);
    SockIStream in(&pair.client);
    char buffer[16];
    ASSERT_EQ(in.read(buffer, 2), 2u);
    EXPECT_EQ(in.skip(6), 6u);  // four buffered, two still to come
    ASSERT_EQ(pair.server.send("XYtail", 6), 6);
    // X and Y use up the pending skip inside read, which returns 4 of the 6 new bytes.
    EXPECT_EQ(in.read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(memcmp(buffer, "tail", 4), 0);
}

TEST(SockOStream, WritesAllOrFailsAndStaysOpen)
{
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.open(2000));
    SockOStream out(&pair.client);
    EXPECT_EQ(out.buffered, 0);
    EXPECT_EQ(out.write("hello", 5), 5);
    char buffer[8];
    EXPECT_EQ(pair.server.recv(buffer, sizeof buffer), 5);
    // With sending shut down the write must fail with -1, yet the failure leaves closed at 0.
    pair.client.shutdown(0);
    EXPECT_EQ(out.write("more", 4), -1);
    EXPECT_EQ(out.closed, 0);
}

}  // namespace
