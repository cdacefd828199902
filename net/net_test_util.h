#ifndef NET_TEST_UTIL_H
#define NET_TEST_UTIL_H

// Loopback peers for the socket tests.

#include <gtest/gtest.h>

#include "net/net_address.h"
#include "net/net_socket.h"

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

#endif
