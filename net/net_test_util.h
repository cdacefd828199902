#ifndef NET_TEST_UTIL_H
#define NET_TEST_UTIL_H

// Loopback peers for the socket tests, and a body reader for the HTTP tests.

#include <gtest/gtest.h>

#include <string>

#include "net/net_address.h"
#include "net/net_http_response.h"
#include "net/net_socket.h"
#include "utils/locale/ut_clock_source.h"
#include "utils/ut_stream.h"

// While it lives, every reading of the wall clock and of the clocks built on
// it is an hour later than the one before: a time-out measured on them ends
// at once.
class SteppingWallClock {
public:
    SteppingWallClock() { ut_clock_source_install({&times_now, &time_of_day, &tick_ms}); }
    ~SteppingWallClock() { ut_clock_source_restore(); }
    SteppingWallClock(const SteppingWallClock&) = delete;
    SteppingWallClock& operator=(const SteppingWallClock&) = delete;

private:
    static uint64_t step()
    {
        static uint64_t hours = 0;
        return ++hours;
    }
    static clock_t times_now(struct tms*) { return clock_t(step() * 3600 * 100); }
    static int time_of_day(struct timeval* now, void*)
    {
        now->tv_sec = time_t(1700000000 + step() * 3600);
        now->tv_usec = 0;
        return 0;
    }
    static uint64_t tick_ms() { return step() * 3600000; }
};

// A listener on 127.0.0.1 with a kernel-chosen port.
inline void listen_on_loopback(Socket& listener, IPAddress& where)
{
    listener = Socket(2, false);
    ASSERT_GE(listener.fd, 0);
    ASSERT_EQ(ResolveAddress("127.0.0.1:0", where, 0), 1);
    ASSERT_EQ(listener.bind(where), 0);
    ASSERT_EQ(listener.listen(4), 0);
    ASSERT_EQ(listener.get_sock_name(where), 0);
}

// A connected pair: a non-blocking timed client and the accepted server end.
struct LoopbackPair {
    Socket listener;
    Socket server;
    TimedSocket client;

    void open(int timeout_ms)
    {
        IPAddress where;
        listen_on_loopback(listener, where);
        Socket plain(2, false);
        ASSERT_GE(plain.fd, 0);
        ASSERT_EQ(plain.set_blocking(false), 0);
        client = TimedSocket(plain);
        client.timeout = timeout_ms;
        ASSERT_EQ(client.connect(where), 0);
        IPAddress peer;
        ASSERT_EQ(listener.accept(peer, server), 0);
    }
    ~LoopbackPair()
    {
        for (Socket* s : {&listener, &server, static_cast<Socket*>(&client)}) {
            if (!s->closed)
                s->close();
        }
    }
};

// Reads the whole body; returns it, with the body's error code in *error.
inline std::string read_body(HTTPResponse* response, int* error)
{
    std::string body;
    char buffer[4096];
    for (int guard = 0; guard < 100000 && !response->closed; guard++) {
        uint32_t got = ut_stream_read(response, buffer, sizeof buffer);
        body.append(buffer, got);
    }
    *error = response->error();
    return body;
}

#endif
