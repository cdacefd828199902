// HTTPS over loopback with the real TLS provider of the build tree: a
// scripted peer in this process answers through the project's own server-role
// TLS session; bodies of every framing, keep-alive, a POST, and silent peers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/net_http.h"
#include "net/net_http_response.h"
#include "net/net_https.h"
#include "net/net_interface.h"
#include "net/net_test_util.h"
#include "net/net_tls.h"
#include "net/tools/http_peer.h"
#include "net/tools/tls_peer_channel.h"
#include "utils/ut_stream.h"
#include "utils/ut_syscall.h"

namespace {

// The peer's identity (server-id.pem) and the client's trust file (ca.pem) both come from this
// directory, so the two ends of each test are set up from one set of certificates.
const std::string kCerts = HTTPS_CERT_DIR;

// A TLS peer on 127.0.0.1 serving its script from its own thread.
class TlsPeerThread {
public:
    // Loads the script and the identity, then installs the channel factory before listening, so
    // that the first accepted socket already gets a TLS channel. A constructor can't use ASSERT,
    // so a failed step is recorded and the rest still runs; the serving thread starts only when
    // listen succeeded.
    explicit TlsPeerThread(const char* script)
    {
        std::string error;
        EXPECT_TRUE(m_peer.load(script, &error)) << error;
        EXPECT_TRUE(m_server.open((kCerts + "/server-id.pem").c_str(), &error)) << error;
        m_peer.set_channel_factory([this](int fd) { return m_server.make_channel(fd); });
        if (m_peer.listen("127.0.0.1"))
            m_thread = std::thread([this] { m_peer.serve(20000); });
    }
    // stop() comes before join(), which waits until serve() has returned. After a failed listen
    // there is no thread, hence the joinable() test.
    ~TlsPeerThread()
    {
        m_peer.stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    uint16_t port() const { return m_peer.port(); }
    // The requests once `count` arrived, waiting at most five seconds.
    std::vector<std::string> requests(size_t count)
    {
        // 500 rounds of 10 ms make the five seconds. When they run out, whatever has arrived is
        // returned, so callers check the size before they index.
        for (int i = 0; i < 500 && m_peer.requests().size() < count; i++)
            ut_sleep_ms(10);
        return m_peer.requests();
    }

private:
    // Declared before m_peer and so destroyed after it: the channel factory held by m_peer calls
    // into this object.
    TlsPeerServer m_server;
    HttpScriptPeer m_peer;
    std::thread m_thread;
};

class HTTPSLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("ZQ_USE_ZQCI_STUB");
        // Tests sit below tests/, so the provider is found from the tree's root.
        setenv("ZQDIR", VX_BUILD_DIR, 1);
        ASSERT_TRUE(TcpUtil::init());
    }
    void TearDown() override
    {
        // The limit is set through a free function, not per connection, so it is put back here
        // even when a test stopped at a failed ASSERT.
        tls_set_retry_limit_ms(0);
        TcpUtil::fini();
        unsetenv("ZQDIR");
    }

    // Must run before connect(). The host is "localhost" rather than the peer's numeric address
    // because host verification is on by default and the server's certificate has to name the
    // host.
    void aim(HTTPSConnection* connection, uint16_t port)
    {
        ASSERT_EQ(connection->set_host("localhost"), HTTP_OK);
        ASSERT_EQ(connection->set_url("/"), HTTP_OK);
        connection->set_port(port);
        ASSERT_EQ(connection->set_trusted_certificates((kCerts + "/ca.pem").c_str()), 0);
    }
};

// One request on the connection; the body, or "" with *code set.
std::string fetch(HTTPConnection& connection, int method, const char* body, int* code)
{
    *code = connection.send_request(method, nullptr, body, 0);
    if (*code != 0)
        return "";
    // The caller owns the response, so it is deleted once the body has been read. The same code
    // variable is handed on to read_body, so a failure while reading the body reaches the caller
    // too.
    HTTPResponse* response = connection.get_response(10000, code);
    if (response == nullptr)
        return "";
    std::string text = read_body(response, code);
    delete response;
    return text;
}

TEST_F(HTTPSLoopbackTest, BodiesOfEveryFramingEndPromptly)
{
    // An empty body stands for the 70000-byte answer, where only the length is compared.
    struct Case {
        const char* name;
        const char* script;
        std::string body;
    };
    // The chunked script carries chunks of 3 and 2 bytes and then the 0 chunk, which gives
    // "abcde". The last script sends neither a length nor chunks, so only the close of the
    // connection ends its body.
    const Case cases[] = {
        {"content-length", "line HTTP/1.1 200 OK\nline Content-Length: 5\nline\nsend hello\n", "hello"},
        {"chunked",
         "line HTTP/1.1 200 OK\nline Transfer-Encoding: chunked\nline\nsend 3\\r\\nabc\\r\\n\nsplit\n"
         "send 2\\r\\nde\\r\\n0\\r\\n\\r\\n\n",
         "abcde"},
        {"close-delimited", "line HTTP/1.1 200 OK\nline\nbody 70000\n", std::string()},
    };
    for (const Case& c : cases) {
        TlsPeerThread peer(c.script);
        HTTPSConnection connection;
        aim(&connection, peer.port());
        ASSERT_EQ(connection.connect(), HTTP_OK) << c.name;
        int code = -1;
        std::string body = fetch(connection, HTTP_GET, nullptr, &code);
        EXPECT_EQ(code, 0) << c.name;
        if (c.body.empty())
            EXPECT_EQ(body.size(), 70000u) << c.name;
        else
            EXPECT_EQ(body, c.body) << c.name;
    }
}

TEST_F(HTTPSLoopbackTest, TwoRequestsOnOneKeptConnectionAndAPost)
{
    // The second answer follows "keep" in the same script, and the test connects just once, so
    // both requests have to travel over one TLS session.
    TlsPeerThread peer("line HTTP/1.1 200 OK\nline Content-Length: 3\nline\nsend one\nkeep\n"
                       "answer\nline HTTP/1.1 201 Created\nline Content-Length: 3\nline\nsend two\n");
    HTTPSConnection connection;
    aim(&connection, peer.port());
    ASSERT_EQ(connection.connect(), HTTP_OK);
    int code = -1;
    EXPECT_EQ(fetch(connection, HTTP_GET, nullptr, &code), "one");
    EXPECT_EQ(code, 0);
    // fetch passes 0 as the body length; the last check of this test shows that the text still
    // arrives whole after the blank line.
    EXPECT_EQ(fetch(connection, HTTP_POST, "x=1&y=2", &code), "two");
    EXPECT_EQ(code, 0);
    std::vector<std::string> requests = peer.requests(2);
    ASSERT_EQ(requests.size(), 2u);
    // rfind with position 0 tests for a prefix. The request line carries the absolute URL with the
    // https scheme and no port.
    EXPECT_EQ(requests[0].rfind("GET https://localhost/ HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_EQ(requests[1].rfind("POST https://localhost/ HTTP/1.1\r\n", 0), 0u) << requests[1];
    EXPECT_NE(requests[1].find("\r\n\r\nx=1&y=2"), std::string::npos) << requests[1];
}

TEST_F(HTTPSLoopbackTest, PeerSilentAfterTheHandshakeTimesOut)
{
    TlsPeerThread peer("hold\n");
    HTTPSConnection connection;
    aim(&connection, peer.port());
    ASSERT_EQ(connection.connect(), HTTP_OK);
    // The handshake runs inside this first write, so a result of 0 means it is over and the
    // time-out below belongs to the wait for the response.
    ASSERT_EQ(connection.send_request(HTTP_GET, nullptr, nullptr, 0), 0);
    int code = -1;
    EXPECT_EQ(connection.get_response(1000, &code), nullptr);
    EXPECT_EQ(code, 9);
}

TEST_F(HTTPSLoopbackTest, SilentOrTricklingPeerFailsTheHandshakeWithinTheBound)
{
    // A silent peer: the kernel accepts the connection, nobody answers. A
    // trickling one: the head of a 16 KiB handshake record, then one byte of
    // it every 150 ms for six seconds.
    for (bool trickle : {false, true}) {
        SCOPED_TRACE(trickle);
        Socket listener;
        IPAddress where;
        listen_on_loopback(listener, where);
        std::thread peer;
        if (trickle) {
            peer = std::thread([&listener] {
                IPAddress from;
                Socket accepted;
                if (listener.accept(from, accepted) != 0)
                    return;
                // The length field 0x4000 announces 16384 bytes, but the loop sends at most 40, so
                // the record can never be completed.
                const char head[] = {0x16, 0x03, 0x03, 0x40, 0x00};
                bool open = accepted.send(head, sizeof head) == int(sizeof head);
                for (int i = 0; open && i < 40; i++) {
                    ut_sleep_ms(150);
                    open = accepted.send("x", 1) == 1;
                }
                accepted.close();
            });
        }
        // 1500 ms bounds the whole handshake. A limit that restarted with each byte would not
        // expire at 150 ms intervals and would last the full six seconds, which the 2500 ms
        // ceiling rules out.
        tls_set_retry_limit_ms(1500);
        HTTPSConnection connection;
        aim(&connection, where.port());
        ASSERT_EQ(connection.connect(), HTTP_OK);
        uint64_t start = ut_monotonic_ms();
        EXPECT_EQ(connection.send_request(HTTP_GET, nullptr, nullptr, 0), HTTPS_HANDSHAKE);
        uint64_t elapsed = ut_monotonic_ms() - start;
        EXPECT_GE(elapsed, 1400u);
        EXPECT_LT(elapsed, 2500u);
        // Disconnecting first lets the trickling thread's next sends fail, so the join need not
        // wait for all 40 bytes. The listener is closed last because the thread uses it by
        // reference.
        connection.disconnect();
        if (peer.joinable())
            peer.join();
        listener.close();
    }
}

}  // namespace
