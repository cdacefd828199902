// HTTPS connection: result mapping, trust setters, the options a provider
// sees and the life cycle of the TLS objects, against a scripted provider
// slot; the missing provider through an empty installation root.

#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "net/net_https.h"
#include "net/net_interface.h"
#include "net/net_test_util.h"
#include "net/net_tls.h"
#include "net/zqci_environment.h"
#include "utils/ut_syscall.h"
#include "utils/ut_test_dir.h"

namespace {

// The scripted callbacks note what they were asked in this one global. Its address also serves as
// the opaque stream and connection handle, which the callbacks here never look into.
struct Recorded {
    std::map<std::string, std::string> options;  // "(null)" for a NULL value
    int streams = 0;
    int connections = 0;
    int environments_destroyed = 0;
} g_seen;

// Only the address is used, as a provider environment that is not null.
int g_provider_environment;

// Hands out a stream for id 3 alone. A request with another id gets null although the error code
// says 0, and the test then fails at connect.
ZQCIStream* fake_stream_with_id(ZQCIEnvironment*, ZQCIStreamCallbacks*, void*, uint8_t id, ZQCIError* err)
{
    err->code = 0;
    g_seen.streams++;
    return id == 3 ? reinterpret_cast<ZQCIStream*>(&g_seen) : nullptr;
}
int32_t fake_init(ZQCIStream*, int32_t, ZQCIOption*)
{
    return 0;
}
void fake_stream_destroy(ZQCIStream*) {}
ZQCIStreamConn* fake_conn_create(ZQCIStream*, ZQCIStreamConnCallbacks*, void*, ZQCIOption* options, ZQCIError* err)
{
    err->code = 0;
    g_seen.connections++;
    // Cleared at each creation, so the map describes the latest session only. The strings are
    // copied, and a NULL value becomes "(null)" so that it can be told from an option that was not
    // passed at all.
    g_seen.options.clear();
    for (ZQCIOption* node = options; node != nullptr; node = node->next)
        g_seen.options[node->name] = node->value != nullptr ? node->value : "(null)";
    return reinterpret_cast<ZQCIStreamConn*>(&g_seen);
}
void fake_conn_destroy(ZQCIStreamConn*) {}
void fake_environment_destroy(ZQCIEnvironment*)
{
    g_seen.environments_destroyed++;
}

// An environment whose RSA slot is the scripted provider.
DBZQCIEnvironment* scripted_environment(HTTPSConnection* connection)
{
    // The caller stores the result in connection.environment, and the connection's destructor then
    // disposes of it. The slot is marked loaded and bound by hand because no library stands behind
    // it.
    DBZQCIEnvironment* environment = new DBZQCIEnvironment(&HttpsCallbacks, connection);
    DBZQCIInterface* slot = new DBZQCIInterface(1);
    // Just the entries needed for connect and teardown are filled. A test that goes on to send a
    // request has to supply write as well, as the handshake test does.
    slot->env_iface.destroy = fake_environment_destroy;
    slot->stream_iface.create_with_id = fake_stream_with_id;
    slot->stream_iface.init = fake_init;
    slot->stream_iface.destroy = fake_stream_destroy;
    slot->conn_iface.create = fake_conn_create;
    slot->conn_iface.destroy = fake_conn_destroy;
    slot->provider_environment = reinterpret_cast<ZQCIEnvironment*>(&g_provider_environment);
    slot->loaded = slot->bound = 1;
    environment->slots[1] = slot;
    return environment;
}

class HTTPSConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("ZQ_USE_ZQCI_STUB");
        g_seen = Recorded();
        ASSERT_TRUE(TcpUtil::init());
        // Listening is enough for most tests: the kernel completes the TCP connection without an
        // accept, and connect() itself exchanges no TLS bytes.
        listen_on_loopback(listener, where);
    }
    void TearDown() override
    {
        listener.close();
        TcpUtil::fini();
    }
    // The port is that of the fixture's listener, so the connection reaches it whenever the host
    // is 127.0.0.1.
    void aim(HTTPSConnection* connection, const char* host)
    {
        ASSERT_EQ(connection->set_host(host), HTTP_OK);
        ASSERT_EQ(connection->set_url("/"), HTTP_OK);
        connection->set_port(where.port());
    }

    Socket listener;
    IPAddress where;
};

TEST(MapCryptoErrorToHttp, Table)
{
    // Each pair is a crypto code and its expected HTTP result. 0 and 1 pass through unchanged, 8
    // and 12 both become 5, and values such as 99 and -1 fall to 103.
    const int cases[][2] = {{0, 0},    {1, 1},    {8, 5},    {12, 5},   {2, 100},  {6, 100},  {18, 100},
                            {30, 100}, {7, 101},  {26, 101}, {27, 101}, {33, 101}, {9, 102},  {13, 102},
                            {17, 102}, {10, 103}, {21, 103}, {28, 103}, {34, 103}, {41, 103}, {99, 103},
                            {-1, 103}};
    for (const auto& c : cases)
        EXPECT_EQ(MapCryptoErrorToHttp(c[0]), c[1]) << "code " << c[0];
}

TEST(HTTPSConnectionSetters, EachTrustSourceReplacesTheOther)
{
    HTTPSConnection connection;
    EXPECT_EQ(connection.port, 443);
    EXPECT_STREQ(connection.scheme_prefix(), "https://");
    ASSERT_EQ(connection.set_trusted_certificates("ca.pem"), 0);
    // Both refused calls, one with length 0 and one with a NULL name, must leave the file name set
    // before them in place.
    EXPECT_EQ(connection.set_certificate_data("x", 0), 1);
    EXPECT_EQ(connection.set_trusted_certificates(nullptr), 1);
    EXPECT_STREQ(connection.trusted_certificates, "ca.pem");
    ASSERT_EQ(connection.set_certificate_data("PEM", 3), 0);
    EXPECT_EQ(connection.trusted_certificates, nullptr);
    EXPECT_EQ(connection.certificate_length, 3u);
    ASSERT_EQ(connection.set_trusted_certificates("other.pem"), 0);
    EXPECT_EQ(connection.certificate_data, nullptr);
    EXPECT_EQ(connection.certificate_length, 0u);
}

TEST_F(HTTPSConnectionTest, ProviderSeesTheTrustSourceAndTheHost)
{
    struct Case {
        const char* file;
        const char* data;
        const char* host;
        bool verify;
        std::map<std::string, std::string> expected;
    };
    // The maps are compared whole, so a surplus option fails as well. The length travels as
    // decimal text, "4" for "DATA". With no trust source the data option is still passed, with a
    // NULL value, and with verification off verify_host is absent.
    const Case cases[] = {
        {"ca.pem", nullptr, "127.0.0.1", true, {{"trusted_certificates", "ca.pem"}, {"verify_host", "127.0.0.1"}}},
        {nullptr, "DATA", "127.0.0.1", true,
         {{"certificate_data", "DATA"}, {"certificate_len", "4"}, {"verify_host", "127.0.0.1"}}},
        {nullptr, nullptr, "127.0.0.1", false, {{"certificate_data", "(null)"}, {"certificate_len", "0"}}},
    };
    for (const Case& c : cases) {
        HTTPSConnection connection;
        // Set before connect(), which makes an environment of its own only when there is none yet.
        connection.environment = scripted_environment(&connection);
        aim(&connection, c.host);
        if (c.file != nullptr)
            connection.set_trusted_certificates(c.file);
        if (c.data != nullptr)
            connection.set_certificate_data(c.data, uint32_t(strlen(c.data)));
        connection.set_verify_host(c.verify);
        ASSERT_EQ(connection.connect(), HTTP_OK);
        EXPECT_EQ(g_seen.options, c.expected);
    }
}

TEST_F(HTTPSConnectionTest, ReconnectKeepsTheEnvironmentAndRenewsStreamAndSession)
{
    {
        // The inner block ends the connection's life before the last check, since the environment
        // may be destroyed only together with the connection.
        HTTPSConnection connection;
        DBZQCIEnvironment* environment = scripted_environment(&connection);
        connection.environment = environment;
        aim(&connection, "127.0.0.1");
        ASSERT_EQ(connection.connect(), HTTP_OK);
        ASSERT_EQ(connection.disconnect(), HTTP_OK);
        EXPECT_EQ(connection.session, nullptr);
        EXPECT_EQ(connection.tls_stream, nullptr);
        ASSERT_EQ(connection.connect(), HTTP_OK);
        EXPECT_EQ(connection.environment, environment);
        EXPECT_EQ(g_seen.streams, 2);
        EXPECT_EQ(g_seen.connections, 2);
        EXPECT_EQ(g_seen.environments_destroyed, 0);
    }
    EXPECT_EQ(g_seen.environments_destroyed, 1);
}

// A handshake that reads byte by byte for as long as bytes come; a failed
// read ends it as a would-block on an ended transport.
ZQCIStreamConnCallbacks* g_handshake_callbacks;
// The write callback below receives only the connection handle, so the creation callback saves the
// transport callbacks and their user pointer here.
void* g_handshake_user;

// Delegates to fake_conn_create, so options and counts are still recorded.
ZQCIStreamConn* reading_conn_create(ZQCIStream* stream, ZQCIStreamConnCallbacks* callbacks, void* user,
                                    ZQCIOption* options, ZQCIError* err)
{
    g_handshake_callbacks = callbacks;
    g_handshake_user = user;
    return fake_conn_create(stream, callbacks, user, options, err);
}

int32_t reading_conn_write(ZQCIStreamConn*, const void*, uint32_t)
{
    // The cap of 1000 reads ends the test even if the deadline never makes a read fail.
    for (int i = 0; i < 1000; i++) {
        uint8_t byte;
        uint32_t got = 0;
        if (g_handshake_callbacks->read(g_handshake_user, &byte, 1, &got) == 1)
            break;
    }
    return 2;
}

TEST_F(HTTPSConnectionTest, HandshakeBoundIsADeadlineWhateverThePeerSends)
{
    // The peer sends one byte every 100 ms for four seconds.
    std::thread trickler([this] {
        IPAddress peer;
        Socket accepted;
        if (listener.accept(peer, accepted) != 0)
            return;
        for (int i = 0; i < 40 && accepted.send("x", 1) == 1; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        accepted.close();
    });
    tls_set_retry_limit_ms(600);
    {
        HTTPSConnection connection;
        DBZQCIEnvironment* environment = scripted_environment(&connection);
        // The slot's functions are swapped before connect(), because that is where the session is
        // created.
        environment->slots[1]->conn_iface.create = reading_conn_create;
        environment->slots[1]->conn_iface.write = reading_conn_write;
        connection.environment = environment;
        aim(&connection, "127.0.0.1");
        ASSERT_EQ(connection.connect(), HTTP_OK);
        // The socket exists only after connect(). Its time-out is far above the 600 ms limit, so
        // the handshake deadline has to be what ends the waiting.
        connection.socket->timeout = 30000;
        uint64_t start = ut_monotonic_ms();
        EXPECT_EQ(connection.send_request(HTTP_GET, nullptr, nullptr, 0), HTTPS_HANDSHAKE);
        uint64_t elapsed = ut_monotonic_ms() - start;
        // The window brackets the 600 ms limit. Bytes come every 100 ms for four seconds, so a
        // limit counted anew for each read would overrun the upper bound.
        EXPECT_GE(elapsed, 550u);
        EXPECT_LT(elapsed, 1500u);
        connection.disconnect();
    }
    // This fixture's TearDown does not reset the limit, so it is done here. The thread is joined
    // before TearDown closes the listener it uses.
    tls_set_retry_limit_ms(0);
    trickler.join();
}

TEST_F(HTTPSConnectionTest, NoProviderGives101AndLeavesTheConnectionUnconnected)
{
    TestDir scratch;
    setenv("ZQDIR", scratch.path(".").c_str(), 1);
    // The second round uses a fresh connection and shows that one failed attempt leaves nothing
    // behind that changes the next result.
    for (int attempt = 0; attempt < 2; attempt++) {
        HTTPSConnection connection;
        aim(&connection, "127.0.0.1");
        EXPECT_EQ(connection.connect(), HTTPS_PROVIDER);
        EXPECT_EQ(connection.connected, 0);
        EXPECT_EQ(connection.socket, nullptr);
        EXPECT_EQ(connection.session, nullptr);
        EXPECT_EQ(connection.tls_stream, nullptr);
    }
    unsetenv("ZQDIR");
}

}  // namespace
