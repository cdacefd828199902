/*
 * Drives the socket classes over real loopback connections and checks results, elapsed time and
 * the reported error. Most cases take a connected pair from LoopbackPair, whose open argument acts
 * as the client's time-out in milliseconds, 0 meaning none; the others build plain sockets and
 * wrap them in TimedSocket after making them non-blocking. Wrapping and copying share one
 * descriptor and destruction never closes it, so tests that make their own sockets close each
 * descriptor explicitly. Cases that need two sides at once run the second in a thread, joined
 * before the test ends. The connect and cancel stubs count their calls in globals, which each test
 * using them resets first.
 */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <thread>
#include <vector>

#include "net/net_interface.h"
#include "net/net_seams.h"
#include "net/net_socket.h"
#include "net/net_test_util.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t ms_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

bool has_cloexec(int fd)
{
    int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

void shrink_buffers(Socket& sender, Socket& receiver)
{
    // Small buffers fill after a few kilobytes, so a large send has to stop part-way and wait for
    // the reader. The kernel may adjust the requested size, so no test relies on exactly 4096.
    int size = 4096;
    sender.set_sock_opt(SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    receiver.set_sock_opt(SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

TEST(TimedSocket, RecvTimesOutAndReportsOnce)
{
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.open(1000));
    char buffer[16];
    Clock::time_point start = Clock::now();
    EXPECT_EQ(pair.client.recv(buffer, sizeof buffer), -1);
    // The lower bound is the 1000 ms limit less one 250 ms wait slice.
    EXPECT_GE(ms_since(start), 750);
    EXPECT_EQ(pair.client.timed_out, 1);
    EXPECT_EQ(pair.client.last_error().native, ETIMEDOUT);
    // The saved time-out error is handed out once; planting another value in errno shows that the
    // second call falls back to errno.
    errno = EAGAIN;
    EXPECT_EQ(pair.client.last_error().native, EAGAIN);
}

TEST(TimedSocket, WallClockStepsDoNotShortenTheTimeOut)
{
    LoopbackPair pair;
    // 800 ms covers three whole 250 ms slices and 50 ms more, so an answer before 750 ms would
    // mean the stepping clock had cut the wait short.
    ASSERT_NO_FATAL_FAILURE(pair.open(800));
    SteppingWallClock stepping;
    char buffer[16];
    Clock::time_point start = Clock::now();
    EXPECT_EQ(pair.client.recv(buffer, sizeof buffer), -1);
    EXPECT_GE(ms_since(start), 750);
    EXPECT_EQ(pair.client.timed_out, 1);
}

TEST(TimedSocket, WithoutTimeOutWaitsForData)
{
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.open(0));
    std::thread sender([&] {
        // 600 ms outlasts two 250 ms slices, so recv has to go on waiting after slices that
        // brought nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        pair.server.send("late", 4);
    });
    char buffer[16];
    // EXPECT rather than ASSERT while the thread runs: an early return would destroy a joinable
    // std::thread, which terminates the process.
    EXPECT_EQ(pair.client.recv(buffer, sizeof buffer), 4);
    EXPECT_EQ(pair.client.timed_out, 0);
    sender.join();
    EXPECT_EQ(memcmp(buffer, "late", 4), 0);
}

TEST(TimedSocket, ConnectToAPortThatDoesNotListenIsRefused)
{
    // A bound socket that never listens keeps the port reserved, so no other program can start
    // answering on it. Port 0 lets the kernel choose, and get_sock_name then replaces it in where
    // with the real number.
    Socket bound(2, false);
    IPAddress where;
    ASSERT_EQ(ResolveAddress("127.0.0.1:0", where, 0), 1);
    ASSERT_EQ(bound.bind(where), 0);
    ASSERT_EQ(bound.get_sock_name(where), 0);

    Socket plain(2, false);
    ASSERT_EQ(plain.set_blocking(false), 0);
    // The wrapper shares plain's descriptor, so closing client is enough and plain must not be
    // closed as well.
    TimedSocket client(plain);
    client.timeout = 5000;
    EXPECT_EQ(client.connect(where), -1);
    EXPECT_EQ(client.last_error().native, ECONNREFUSED);
    // A refusal has to stay distinct from a time-out although both make connect answer -1.
    EXPECT_EQ(client.timed_out, 0);
    client.close();
    bound.close();
}

int g_cancel_calls = 0;
int refuse(void*)
{
    g_cancel_calls++;
    // 0 tells the socket to stop the operation.
    return 0;
}

TEST(TimedSocket, CancelStopsBeforeWaiting)
{
    Socket listener;
    IPAddress where;
    listen_on_loopback(listener, where);
    Socket plain(2, false);
    ASSERT_EQ(plain.set_blocking(false), 0);
    TimedSocket client(plain);
    g_cancel_calls = 0;
    int result = client.connect_cancellable(where, refuse, nullptr);
    // A connect that completes at once never asks; a pending one is stopped.
    if (g_cancel_calls == 1)
        EXPECT_EQ(result, -1);
    else
        EXPECT_EQ(result, 0);
    EXPECT_EQ(client.timed_out, 0);
    client.close();
    listener.close();
}

TEST(TimedSocket, SendAllToASlowReaderCompletes)
{
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.open(0));
    shrink_buffers(pair.client, pair.server);
    std::vector<char> data(100000);
    // The pattern repeats every 256 bytes, which does not divide the 1000-byte chunk, so a lost or
    // doubled full chunk shifts the data and fails the comparison.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = char(i * 7);
    std::vector<char> received;
    std::thread reader([&] {
        char chunk[1000];
        // 100 full chunks would carry the 100000 bytes; the far higher limit leaves room for short
        // reads and still ends the loop.
        for (int rounds = 0; rounds < 10000 && received.size() < data.size(); rounds++) {
            // A pause every 20 reads lets the small buffers fill, which forces the sender to wait
            // between partial sends.
            if (rounds % 20 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            int n = pair.server.recv(chunk, sizeof chunk);
            if (n <= 0)
                break;
            received.insert(received.end(), chunk, chunk + n);
        }
    });
    EXPECT_EQ(pair.client.send(data.data(), uint32_t(data.size())), 100000);
    // received belongs to the reader thread until this join; reading it earlier would be a data
    // race.
    reader.join();
    EXPECT_EQ(received, data);
}

TEST(TimedSocket, TimedSendToAReaderThatNeverReadsFails)
{
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.open(1000));
    shrink_buffers(pair.client, pair.server);
    // 16 MiB is far more than the shrunken buffers hold, so with no reader the send cannot finish
    // and only the time-out ends it.
    std::vector<char> data(16 << 20);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(pair.client.send(data.data(), uint32_t(data.size())), -1);
    EXPECT_LT(ms_since(start), 30000);
    EXPECT_EQ(pair.client.timed_out, 1);
    EXPECT_EQ(pair.client.last_error().native, ETIMEDOUT);
}

TEST(TimedSocket, SendToAClosedPeerFailsWithoutKillingTheProcess)
{
    struct sigaction current;
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    // The test proves something only while SIGPIPE has its default action, which kills the
    // process; were it ignored, a send that raises it would go unnoticed.
    ASSERT_EQ(current.sa_handler, SIG_DFL);
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.open(2000));
    pair.server.close();
    char data[4096] = {};
    int result = 0;
    // The first sends can succeed, because the kernel accepts data before the peer's reset
    // arrives, so the loop repeats until one fails.
    for (int attempt = 0; attempt < 200 && result != -1; attempt++)
        result = pair.client.send(data, sizeof data);
    EXPECT_EQ(result, -1);
    int e = pair.client.last_error().native;
    EXPECT_TRUE(e == EPIPE || e == ECONNRESET) << e;
}

TEST(TimedSocket, ShutdownFromAnotherThreadEndsABlockedRecv)
{
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.open(0));
    // The copy shares the descriptor, and shutdown acts on the connection itself, so it wakes the
    // recv that is waiting through the other object.
    Socket stopper(pair.client);
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stopper.shutdown(2);
    });
    char buffer[16];
    Clock::time_point start = Clock::now();
    EXPECT_EQ(pair.client.recv(buffer, sizeof buffer), 0);
    other.join();
    EXPECT_LT(ms_since(start), 10000);
}

TEST(Socket, DescriptorsAreCloseOnExec)
{
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.open(0));
    EXPECT_TRUE(has_cloexec(pair.listener.fd));
    EXPECT_TRUE(has_cloexec(pair.server.fd));
    EXPECT_TRUE(has_cloexec(pair.client.fd));
    Socket udp(1, false);
    EXPECT_TRUE(has_cloexec(udp.fd));
    EXPECT_EQ(udp.kind, 1);
    udp.close();
    // Here the kind is not passed but derived: IPPROTO_TCP has to give 2.
    Socket raw(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_TRUE(has_cloexec(raw.fd));
    EXPECT_EQ(raw.kind, 2);
    raw.close();
}

TEST(Socket, ShutdownDirections)
{
    LoopbackPair pair;
    // The limit turns a client read that would otherwise wait for ever into a failure.
    ASSERT_NO_FATAL_FAILURE(pair.open(2000));
    char buffer[8];
    // 0 shuts our write side: the peer sees the end of data.
    ASSERT_EQ(pair.client.shutdown(0), 0);
    EXPECT_EQ(pair.server.recv(buffer, sizeof buffer), 0);
    // Our read side is still open.
    ASSERT_EQ(pair.server.send("ok", 2), 2);
    EXPECT_EQ(pair.client.recv(buffer, sizeof buffer), 2);
    // 1 shuts the read side: reads end at once.
    ASSERT_EQ(pair.client.shutdown(1), 0);
    EXPECT_EQ(pair.client.recv(buffer, sizeof buffer), 0);
}

TEST(Socket, DeadSocketsFailCleanlyAndCloseOnce)
{
    Socket none;
    char buffer[4];
    IPAddress address;
    EXPECT_EQ(none.recv(buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(none.send("x", 1), -1);
    EXPECT_EQ(none.shutdown(2), -1);
    EXPECT_EQ(none.close(), -1);
    EXPECT_EQ(none.get_sock_name(address), -1);

    Socket s(2, false);
    ASSERT_GE(s.fd, 0);
    int fd = s.fd;
    // Equality compares descriptor numbers, so a copy equals its source. Once s is closed, shared
    // must not be used: the kernel may give the same number to another file.
    Socket shared(s);
    EXPECT_TRUE(shared == s);
    EXPECT_EQ(s.close(), 0);
    EXPECT_EQ(s.close(), -1);
    EXPECT_EQ(s.recv(buffer, sizeof buffer), -1);
    // This asks the kernel itself whether the number is free, and must come before anything opens
    // a descriptor, since the lowest free number is reused.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);

    TimedSocket timed;
    EXPECT_EQ(timed.connect(IPAddress("127.0.0.1:1")), -1);
    EXPECT_EQ(timed.recv(buffer, sizeof buffer), -1);
}

TEST(Socket, TimedSetBlockingChangesNothing)
{
    Socket plain(2, false);
    ASSERT_EQ(plain.set_blocking(false), 0);
    TimedSocket timed(plain);
    EXPECT_EQ(timed.set_blocking(true), 0);
    // The call reports success yet leaves O_NONBLOCK set, because the timed operations rely on a
    // descriptor that never blocks by itself.
    EXPECT_NE(fcntl(timed.fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(timed.blocking, 0);
    timed.close();
}

TEST(Socket, LocalAddressClassAndNames)
{
    LoopbackPair pair;
    ASSERT_NO_FATAL_FAILURE(pair.open(0));
    // Class A covers first octets below 128, and loopback starts with 127.
    EXPECT_STREQ(pair.client.local_address_class(), "A");
    IPAddress peer, local(pair.client);
    ASSERT_EQ(pair.client.get_peer_name(peer), 0);
    EXPECT_TRUE(peer.is_loopback());
    EXPECT_TRUE(local.valid);
    EXPECT_EQ(pair.client.set_no_delay(1), 0);
}

TEST(Socket, DatagramsCarryTheirSender)
{
    Socket a(1, false), b(1, false);
    IPAddress where;
    ASSERT_EQ(ResolveAddress("127.0.0.1:0", where, 0), 1);
    ASSERT_EQ(a.bind(where), 0);
    ASSERT_EQ(a.get_sock_name(where), 0);
    // b was never bound; the kernel gives it a loopback address and a port on this first send, and
    // that is the sender a reads back.
    ASSERT_EQ(b.send_to("ping", 4, where), 4);
    char buffer[8];
    IPAddress from;
    ASSERT_EQ(a.recv_from(buffer, sizeof buffer, from), 4);
    EXPECT_TRUE(from.valid);
    EXPECT_TRUE(from.is_loopback());
    a.close();
    b.close();
}

TEST(ConnectWithTimeout, OldKernelReleases)
{
    EXPECT_TRUE(KernelNeedsScopeCleared("2.6.0"));
    // A suffix after the patch number does not matter, and 12 is the last release in the range;
    // 2.6.13 falls just outside.
    EXPECT_TRUE(KernelNeedsScopeCleared("2.6.12-smp"));
    EXPECT_FALSE(KernelNeedsScopeCleared("2.6.13"));
    EXPECT_FALSE(KernelNeedsScopeCleared("2.4.20"));
    EXPECT_FALSE(KernelNeedsScopeCleared("6.1.0-18-amd64"));
    EXPECT_FALSE(KernelNeedsScopeCleared(nullptr));
}

int g_connect_calls = 0;

// The first connect starts the real connection and answers EINTR; a repeat
// answers EALREADY, as the kernel does while the connection is being made.
int interrupted_connect(int fd, const struct sockaddr* address, socklen_t length)
{
    if (g_connect_calls++ == 0) {
        ::connect(fd, address, length);
        // Set after the real connect, so that its own errno, normally EINPROGRESS, is replaced.
        errno = EINTR;
    } else {
        errno = EALREADY;
    }
    return -1;
}

TEST(ConnectWithTimeout, InterruptedConnectIsWaitedFor)
{
    Socket listener;
    IPAddress open_port;
    listen_on_loopback(listener, open_port);
    IPAddress closed_port;
    {
        // Listening and then closing yields a port that was free a moment ago and now refuses
        // connections.
        Socket spare;
        listen_on_loopback(spare, closed_port);
        spare.close();
    }
    struct Case {
        const IPAddress* where;
        int milliseconds;
        int result;
        int error;
    } cases[] = {
        {&open_port, -1, 0, 0},
        {&open_port, 2000, 0, 0},
        {&closed_port, -1, -1, ECONNREFUSED},
        {&closed_port, 2000, -1, ECONNREFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        Socket s(2, false);
        // Without this the real connect inside the stub could block until the connection was made,
        // leaving nothing to wait for.
        ASSERT_EQ(s.set_blocking(false), 0);
        g_connect_calls = 0;
        net_socket_seam()->connect = interrupted_connect;
        int result = ConnectWithTimeout(s.fd, c.where->sockaddr_ptr(), c.where->length, c.milliseconds);
        // errno is copied before the seams are reset and the checks run, as either could overwrite
        // it.
        int error = errno;
        net_reset_seams();
        EXPECT_EQ(result, c.result);
        if (c.result != 0) {
            EXPECT_EQ(error, c.error);
        }
        // One call only: a repeat would get EALREADY, so the outcome has to come from waiting and
        // then reading SO_ERROR.
        EXPECT_EQ(g_connect_calls, 1);
        s.close();
    }
    listener.close();
}

TEST(SocketPollSet, KeepsReadyEntriesAndMovesErrors)
{
    LoopbackPair ready, idle;
    ASSERT_NO_FATAL_FAILURE(ready.open(0));
    ASSERT_NO_FATAL_FAILURE(idle.open(0));
    ASSERT_EQ(ready.server.send("x", 1), 1);

    // A refused connect leaves a pending error.
    Socket bound(2, false);
    IPAddress where;
    ASSERT_EQ(ResolveAddress("127.0.0.1:0", where, 0), 1);
    ASSERT_EQ(bound.bind(where), 0);
    ASSERT_EQ(bound.get_sock_name(where), 0);
    Socket failing(2, false);
    ASSERT_EQ(failing.set_blocking(false), 0);
    failing.connect(where);

    SocketPollSet set;
    // The set deletes the entries it drops, so they must be heap objects. Deleting such a copy
    // leaves the descriptor open for the pair that owns it.
    set.read_set.append(new Socket(ready.client));
    set.read_set.append(new Socket(idle.client));
    set.write_set.append(new Socket(failing));
    int result = -1;
    for (int attempt = 0; attempt < 50 && result < 2; attempt++)
        result = set.poll(100000);
    // One readable and one failed descriptor make 2; the idle one does not count.
    EXPECT_EQ(result, 2);
    ASSERT_NE(set.read_set.first(), nullptr);
    EXPECT_EQ(set.read_set.first()->fd, ready.client.fd);
    // The list is circular, so a next that points at the head means a single entry is left and the
    // idle one is gone.
    EXPECT_EQ(set.read_set.first()->next, &set.read_set.head);
    EXPECT_TRUE(set.write_set.is_empty());
    ASSERT_NE(set.error_set.first(), nullptr);
    EXPECT_EQ(set.error_set.first()->fd, failing.fd);
    set.remove_from_read_set(ready.client.fd);
    EXPECT_TRUE(set.read_set.is_empty());
    failing.close();
    bound.close();
}

}  // namespace
