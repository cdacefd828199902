// The HTTP connection against scripted loopback peers: the request bytes,
// state across requests, URLs, connects, time-outs and abort.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/net_http.h"
#include "net/net_socket.h"
#include "net/net_test_util.h"
#include "net/tools/http_peer.h"
#include "utils/ut_syscall.h"

namespace {

// Answers every request with an empty 200 and keeps the connection.
const char kKeepAlive[] = "line HTTP/1.1 200 OK\nline Content-Length: 0\nline\nkeep\n";
// Reads the request and says nothing until the client goes.
const char kSilent[] = "hold\n";

// A scripted peer serving from its own thread.
class PeerThread {
public:
    // Listening happens before the thread starts, so port() is known and a test may connect at
    // once. When listen fails no thread is made, and listening() lets the test skip.
    explicit PeerThread(const char* script, const char* address = "127.0.0.1")
    {
        std::string error;
        EXPECT_TRUE(m_peer.load(script, &error)) << error;
        m_listening = m_peer.listen(address);
        if (m_listening)
            m_thread = std::thread([this] { m_peer.serve(20000); });
    }
    // stop() comes first so that serve() can return and the join ends. The joinable() check covers
    // a peer that never listened, and destroying a thread still joinable would end the process.
    ~PeerThread()
    {
        m_peer.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool listening() const { return m_listening; }
    uint16_t port() const { return m_peer.port(); }
    // The address is fixed to the IPv4 loopback whatever the peer listens on, so a test with a
    // peer on ::1 builds its own URL.
    std::string url(const char* path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_peer.port()) + path;
    }
    // The requests once `count` arrived, waiting at most five seconds.
    std::vector<std::string> requests(size_t count)
    {
        for (int i = 0; i < 500 && m_peer.requests().size() < count; i++)
            ut_sleep_ms(10);
        // After the wait the list may still be shorter than `count`, so callers assert its size
        // before they index it.
        return m_peer.requests();
    }

private:
    HttpScriptPeer m_peer;
    std::thread m_thread;
    bool m_listening = false;
};

// A failed ASSERT leaves only this helper, not the test that called it. The failure is recorded,
// but the test's next lines still run.
void connect_to(HTTPConnection& connection, const PeerThread& peer, const char* path)
{
    ASSERT_EQ(connection.set_url(peer.url(path).c_str()), 0);
    ASSERT_EQ(connection.connect(), 0);
}

// Sends a request and reads its (empty) answer.
int exchange(HTTPConnection& connection, int method, HTTPHeader_list* headers, const char* body, uint32_t length)
{
    int code = connection.send_request(method, headers, body, length);
    if (code != 0)
        return code;
    // The answer is read even though it is empty, so that its bytes are not left in front of the
    // next answer on the same connection. On failure the response is null, which delete accepts.
    HTTPResponse* response = connection.get_response(5000, &code);
    delete response;
    return code;
}

// Sends six requests over one kept connection and compares their bytes at the end. Requests[0] to
// requests[5] follow the sending order, so a request added in between shifts every later index.
TEST(HTTPRequest, WireForms)
{
    PeerThread peer(kKeepAlive);
    HTTPConnection connection;
    connect_to(connection, peer, "/p");

    // The parameters become the query in the order they were added: "a b" is escaped to a%20b, and
    // an empty value still leaves its "flag=". Sending uses them up, so the POST below goes to
    // plain /p.
    ASSERT_EQ(connection.add_url_parameter("q", "a b"), 0);
    ASSERT_EQ(connection.add_url_parameter("n", "1"), 0);
    ASSERT_EQ(connection.add_url_parameter("flag", ""), 0);
    EXPECT_EQ(exchange(connection, HTTP_GET, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(connection.parameters.is_empty());

    // A length of 0 with a non-empty text means the text is measured: "abc" goes out with
    // Content-length: 3.
    EXPECT_EQ(exchange(connection, HTTP_POST, nullptr, "abc", 0), 0);

    // The Content-encoding header with the value chunked switches the body to chunks and makes the
    // connection add Transfer-encoding itself. "hello" then travels as a chunk of size 5, and the
    // empty send_body writes the closing 0 chunk, without which the peer could not tell that the
    // body has ended.
    HTTPHeader_list chunked;
    chunked.append(new HTTPHeader("Content-encoding", "chunked"));
    EXPECT_EQ(connection.send_request(HTTP_PUT, &chunked, "hello", 0), 0);
    EXPECT_EQ(connection.send_body("", 0), 0);
    int code = -1;
    delete connection.get_response(5000, &code);
    EXPECT_EQ(code, 0);
    DeleteHeaderList(&chunked);

    // A Host header from the caller replaces the generated one, so requests[3] holds just one Host
    // line. The list stays the caller's, to be freed after the send.
    HTTPHeader_list own_host;
    own_host.append(new HTTPHeader("Host", "example.test:8080"));
    own_host.append(new HTTPHeader("Authorization", "Basic dXNlcjpwdw=="));
    EXPECT_EQ(exchange(connection, HTTP_DELETE, &own_host, nullptr, 0), 0);
    DeleteHeaderList(&own_host);

    // A path alone is accepted while connected and keeps the host. The space and the byte 0x7f are
    // escaped in the request line, as %20 and %7f.
    ASSERT_EQ(connection.set_url("/a b\x7f"), 0);
    // Method numbers outside the known range, here 8 and -1, give -1 before anything is sent. The
    // OPTIONS request is therefore the fifth one recorded.
    EXPECT_EQ(connection.send_request(8, nullptr, nullptr, 0), -1);
    EXPECT_EQ(connection.send_request(-1, nullptr, nullptr, 0), -1);
    EXPECT_EQ(exchange(connection, HTTP_OPTIONS, nullptr, nullptr, 0), 0);

    // An empty body text declares nothing, so the body piece is refused.
    EXPECT_EQ(connection.send_request(HTTP_POST, nullptr, "", 0), 3);

    std::vector<std::string> requests = peer.requests(6);
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0], "GET http://127.0.0.1/p?q=a%20b&n=1&flag= HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(requests[1], "POST http://127.0.0.1/p HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-length: 3\r\n\r\nabc");
    EXPECT_EQ(requests[2],
              "PUT http://127.0.0.1/p HTTP/1.1\r\nContent-encoding: chunked\r\nHost: 127.0.0.1\r\n"
              "Transfer-encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
    EXPECT_EQ(requests[3],
              "DELETE http://127.0.0.1/p HTTP/1.1\r\nHost: example.test:8080\r\n"
              "Authorization: Basic dXNlcjpwdw==\r\n\r\n");
    EXPECT_EQ(requests[4], "OPTIONS http://127.0.0.1/a%20b%7f HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(requests[5], "POST http://127.0.0.1/a%20b%7f HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The request text is released after a failed send as well, not just after a complete
    // exchange.
    EXPECT_EQ(connection.request.text(), nullptr);
}

TEST(HTTPRequest, LineBreaksAreRefusedBeforeSending)
{
    PeerThread peer(kKeepAlive);
    HTTPConnection connection;
    EXPECT_EQ(connection.set_host("h\r\nX: 1"), 3);
    connect_to(connection, peer, "/ok");

    // CR LF, a lone LF and a lone CR are each tried as header value and as header name, since any
    // of them could end the line early and start a header of its own.
    for (const char* value : {"x\r\nEvil: 1", "x\ny", "x\ry"}) {
        HTTPHeader_list headers;
        headers.append(new HTTPHeader("X-Test", value));
        EXPECT_EQ(connection.send_request(HTTP_GET, &headers, nullptr, 0), 3) << value;
        DeleteHeaderList(&headers);
        HTTPHeader_list names;
        names.append(new HTTPHeader(value, "v"));
        EXPECT_EQ(connection.send_request(HTTP_GET, &names, nullptr, 0), 3) << value;
        DeleteHeaderList(&names);
    }
    EXPECT_EQ(connection.set_url("/a\r\nX: 1"), 3);
    // A refused URL also drops the earlier one, so the send below fails with 3 until set_url
    // succeeds again.
    EXPECT_EQ(connection.url_set, 0);
    EXPECT_EQ(connection.send_request(HTTP_GET, nullptr, nullptr, 0), 3);
    EXPECT_EQ(connection.request.text(), nullptr);

    // The connection stays usable; nothing of the refused requests arrived.
    ASSERT_EQ(connection.set_url("/ok"), 0);
    EXPECT_EQ(exchange(connection, HTTP_GET, nullptr, nullptr, 0), 0);
    std::vector<std::string> requests = peer.requests(1);
    ASSERT_EQ(requests.size(), 1u);
    // Bytes of a refused request would have reached the peer first and shown up here in place of
    // the /ok request.
    EXPECT_EQ(requests[0], "GET http://127.0.0.1/ok HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// The brackets belong to the URL form only. The host is stored without them, as connecting needs
// it, and they are put back in the request line and the Host header.
TEST(HTTPRequest, IPv6TargetInBrackets)
{
    PeerThread peer(kKeepAlive, "::1");
    if (!peer.listening())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    HTTPConnection connection;
    std::string url = "http://[::1]:" + std::to_string(peer.port()) + "/x";
    ASSERT_EQ(connection.set_url(url.c_str()), 0);
    EXPECT_STREQ(connection.host, "::1");
    ASSERT_EQ(connection.connect(), 0);
    EXPECT_EQ(exchange(connection, HTTP_GET, nullptr, nullptr, 0), 0);
    std::vector<std::string> requests = peer.requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "GET http://[::1]/x HTTP/1.1\r\nHost: [::1]\r\n\r\n");
}

// The first request has its own Host and a chunked body, the second passes no headers. Requests[1]
// must then show the default Host and no Transfer-encoding.
TEST(HTTPRequest, StateDoesNotCarryOver)
{
    // Both answers are split inside a line and keep the connection open, so
    // only their Content-Length ends the bodies.
    PeerThread peer(
        "line HTTP/1.1 201 Created\nsend Content-Le\nsplit\nline ngth: 7\nline\nsend cre\nsplit\nsend ated\nkeep\n"
        "answer\nline HTTP/1.1 200 OK\nline Content-Length: 4\nline\nsend body\nkeep\n");
    HTTPConnection connection;
    connect_to(connection, peer, "/obj");
    HTTPHeader_list headers;
    headers.append(new HTTPHeader("Host", "other"));
    headers.append(new HTTPHeader("Content-encoding", "chunked"));
    ASSERT_EQ(connection.send_request(HTTP_POST, &headers, "x=1", 0), 0);
    ASSERT_EQ(connection.send_body("", 0), 0);
    DeleteHeaderList(&headers);
    int code = -1;
    HTTPResponse* created = connection.get_response(10000, &code);
    ASSERT_NE(created, nullptr) << code;
    EXPECT_EQ(created->status, 201);
    // The 7 bytes arrive as "cre" and "ated". Reading must stop after exactly 7: one byte fewer
    // would spoil the next answer, one more would wait on a connection that stays open.
    EXPECT_EQ(read_body(created, &code), "created");
    EXPECT_EQ(code, 0);
    delete created;

    ASSERT_EQ(connection.send_request(HTTP_GET, nullptr, nullptr, 0), 0);
    HTTPResponse* got = connection.get_response(10000, &code);
    ASSERT_NE(got, nullptr) << code;
    EXPECT_EQ(read_body(got, &code), "body");
    EXPECT_EQ(code, 0);
    delete got;

    std::vector<std::string> requests = peer.requests(2);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], "GET http://127.0.0.1/obj HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// One set_url call with its expected result and the connection's host, port and path after it.
struct URLCase {
    const char* url;
    int code;
    const char* host;
    uint16_t port;
    const char* path;
};

TEST(HTTPConnectionURL, SetURL)
{
    // The rows run in order on one connection, so each depends on those before it. A URL without a
    // port keeps the last one: 8443 from the third row still holds for Host.Example. A refused URL
    // leaves host "h" and port 1 in place but clears the path. Ports 1 and 65535 are accepted, 0
    // and 65536 refused, and a full URL needs a slash after the host.
    const URLCase cases[] = {
        {"http://192.0.2.7:8080/a/b", 0, "192.0.2.7", 8080, "/a/b"},
        {"/c", 0, "192.0.2.7", 8080, "/c"},
        {"https://[2001:db8::1]:8443/x", 0, "2001:db8::1", 8443, "/x"},
        {"http://(2001:db8::2)/y?z", 0, "2001:db8::2", 8443, "/y?z"},
        {"HTTP://Host.Example/", 0, "Host.Example", 8443, "/"},
        {"http://h:65535/", 0, "h", 65535, "/"},
        {"http://h:1/p", 0, "h", 1, "/p"},
        {"http://192.0.2.7", 3, "h", 1, nullptr},
        {"http://h:0/", 3, "h", 1, nullptr},
        {"http://h:65536/", 3, "h", 1, nullptr},
        {"http://h:8x/", 3, "h", 1, nullptr},
        {"http://h:/", 3, "h", 1, nullptr},
        {"http://h:080808/", 3, "h", 1, nullptr},
        {"http://[::1/x", 3, "h", 1, nullptr},
        {"http://[::1]x/", 3, "h", 1, nullptr},
        {"http://[::1]:/", 3, "h", 1, nullptr},
        {"http:///x", 3, "h", 1, nullptr},
        {"ftp://h/x", 3, "h", 1, nullptr},
        {"h/x", 3, "h", 1, nullptr},
        {"", 3, "h", 1, nullptr},
        {"http://h/a\nb", 3, "h", 1, nullptr},
    };
    HTTPConnection connection;
    EXPECT_EQ(connection.port, 80);
    for (const URLCase& c : cases) {
        EXPECT_EQ(connection.set_url(c.url), c.code) << c.url;
        EXPECT_EQ(connection.url_set, c.code == 0 ? 1 : 0) << c.url;
        EXPECT_STREQ(connection.host, c.host) << c.url;
        EXPECT_EQ(connection.port, c.port) << c.url;
        EXPECT_STREQ(connection.path, c.path) << c.url;
    }
    EXPECT_EQ(connection.set_url(nullptr), 3);

    // The URL names no port, so the one given to the constructor stays.
    HTTPConnection constructed("http://h2/q", 81);
    EXPECT_EQ(constructed.url_set, 1);
    EXPECT_STREQ(constructed.host, "h2");
    EXPECT_EQ(constructed.port, 81);
}

// Without a URL connect gives 3, while the calls that need an open connection give 2.
// Disconnecting when nothing is open counts as success.
TEST(HTTPConnectionState, NotConnected)
{
    HTTPConnection connection;
    EXPECT_EQ(connection.connect(), 3);
    int code = -1;
    EXPECT_EQ(connection.get_response(1000, &code), nullptr);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(connection.send_request(HTTP_GET, nullptr, nullptr, 0), 2);
    EXPECT_EQ(connection.send_body("x", 1), 2);
    EXPECT_EQ(connection.disconnect(), 0);
}

// While connected, changes of host and port are refused with 8 and leave the fields as they were;
// a second connect succeeds. After disconnect the port can be set again.
TEST(HTTPConnectionState, HostAndPortFixedWhileConnected)
{
    PeerThread peer(kKeepAlive);
    HTTPConnection connection;
    connect_to(connection, peer, "/");
    EXPECT_EQ(connection.set_port(1234), 8);
    EXPECT_EQ(connection.port, peer.port());
    EXPECT_EQ(connection.set_host("elsewhere"), 8);
    EXPECT_EQ(connection.connect(), 0);
    EXPECT_EQ(connection.disconnect(), 0);
    EXPECT_EQ(connection.connected, 0);
    EXPECT_EQ(connection.socket, nullptr);
    EXPECT_EQ(connection.set_port(1234), 0);
}

// The count includes the "." and ".." entries and the descriptor opendir itself holds. These are
// the same on each call, so only the difference between two counts means something.
int open_descriptors()
{
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (readdir(dir) != nullptr)
        count++;
    closedir(dir);
    return count;
}

TEST(HTTPConnect, RefusedThenAcceptedOnTheSamePort)
{
    // The socket is bound but not yet listening. That reserves a port picked by the kernel, on
    // which connects are refused until listen() is called.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&address), length), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    HTTPConnection connection;
    ASSERT_EQ(connection.set_url(url.c_str()), 0);
    int before = open_descriptors();
    // Fifty failures make a leak plain: one descriptor lost per attempt would raise the count by
    // 50.
    for (int i = 0; i < 50; i++) {
        ASSERT_EQ(connection.connect(), 5);
        EXPECT_EQ(connection.last_errno, ECONNREFUSED);
        EXPECT_EQ(connection.socket, nullptr);
    }
    EXPECT_EQ(open_descriptors(), before);

    // No accept is needed, because the kernel completes connections into the backlog. The success
    // must also clear the error number left by the refusals.
    ASSERT_EQ(listen(fd, 4), 0);
    EXPECT_EQ(connection.connect(), 0);
    EXPECT_EQ(connection.connected, 1);
    EXPECT_EQ(connection.last_errno, 0);
    connection.disconnect();
    close(fd);
}

TEST(HTTPTimeouts, SilentPeerTimesOut)
{
    PeerThread peer(kSilent);
    HTTPConnection connection;
    connect_to(connection, peer, "/");
    ASSERT_EQ(connection.send_request(HTTP_GET, nullptr, nullptr, 0), 0);
    // The -1 is none of the expected results, so the check also shows that get_response stored a
    // code.
    int code = -1;
    EXPECT_EQ(connection.get_response(1000, &code), nullptr);
    EXPECT_EQ(code, 9);
}

// The head is complete, so get_response succeeds and the time-out surfaces in the body. Of the 10
// declared bytes 3 arrive, and read_body hands back those 3 together with code 9.
TEST(HTTPTimeouts, BodyThatStopsTimesOut)
{
    PeerThread peer("line HTTP/1.1 200 OK\nline Content-Length: 10\nline\nsend abc\nhold\n");
    HTTPConnection connection;
    connect_to(connection, peer, "/");
    ASSERT_EQ(connection.send_request(HTTP_GET, nullptr, nullptr, 0), 0);
    int code = -1;
    HTTPResponse* response = connection.get_response(1000, &code);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(read_body(response, &code), "abc");
    EXPECT_EQ(code, 9);
    delete response;
}

TEST(HTTPAbort, FromAnotherThread)
{
    PeerThread peer(kSilent);
    HTTPConnection connection;
    connect_to(connection, peer, "/");
    ASSERT_EQ(connection.send_request(HTTP_GET, nullptr, nullptr, 0), 0);
    // The number is noted now because disconnect takes the socket object away, and the checks
    // below need it before and after.
    int fd = connection.socket->fd;
    std::thread aborter([&connection] {
        // The pause gives get_response time to start waiting. Its own limit of 30000 is far
        // longer, so a return with 10 comes from the abort and not from a time-out.
        ut_sleep_ms(200);
        connection.abort();
    });
    int code = -1;
    EXPECT_EQ(connection.get_response(30000, &code), nullptr);
    aborter.join();
    EXPECT_EQ(code, 10);
    // The owner, not abort, closes the descriptor.
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    // The abort lasts: later calls give 10 as well, until disconnect resets the flag and closes
    // the descriptor.
    EXPECT_EQ(connection.get_response(1000, &code), nullptr);
    EXPECT_EQ(code, 10);
    EXPECT_EQ(connection.send_request(HTTP_GET, nullptr, nullptr, 0), 10);
    connection.disconnect();
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(connection.aborted, 0);
}

TEST(HTTPSend, LargeBodyToPeerThatCloses)
{
    PeerThread peer("noread\nclose\n");
    HTTPConnection connection;
    connect_to(connection, peer, "/");
    // 32 MiB is more than the socket buffers normally hold, so the send cannot finish against a
    // peer that reads nothing. Whether it ends as a socket error or a time-out depends on timing,
    // hence two accepted codes.
    std::string body(32u << 20, 'x');
    int code = connection.send_request(HTTP_POST, nullptr, body.data(), uint32_t(body.size()));
    EXPECT_TRUE(code == 5 || code == 9) << code;
    EXPECT_NE(connection.last_errno, 0);
}

}  // namespace
