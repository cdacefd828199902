#include "cloud/client/cloud_connection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cloud/client/cloud_error.h"
#include "cloud/client/cloud_object.h"
#include "cloud/client/cloud_request.h"
#include "utils/ut_secret.h"

namespace {

const CloudWSError& ws_error_of(const CloudValue& value) {
    const CloudError* error = boost::get<boost::shared_ptr<CloudError>>(value).get();
    const CloudWSError* ws = dynamic_cast<const CloudWSError*>(error);
    EXPECT_NE(ws, nullptr);
    return *ws;
}

// A connection over a plain client that is never connected.
class BareConnection : public CloudWSConnection {
public:
    explicit BareConnection(const std::string& baseURL) : CloudWSConnection(baseURL) {}
    HTTPConnection* getHTTPConnection() override { return &http; }
    HTTPConnection http;
};

struct ConstructorCase {
    bool https;
    const char* host;
    int32_t port;
    const char* url;
    const char* baseURL;
    const char* clientHost;
    uint16_t clientPort;
};

TEST(CloudConnectionConstruction, URLsHostsAndPorts) {
    const ConstructorCase cases[] = {
        {true, "", 0, "https://localhost:443/nimbra", "https://localhost/nimbra", "localhost", 443},
        {false, "", 0, "http://localhost:80/nimbra", "http://localhost/nimbra", "localhost", 80},
        {false, "example.net", -5, "http://example.net:80/nimbra", "http://example.net/nimbra", "example.net", 80},
        {true, "10.1.2.3", 8443, "https://10.1.2.3:8443/nimbra", "https://10.1.2.3/nimbra", "10.1.2.3", 8443},
        {false, "::1", 8080, "http://[::1]:8080/nimbra", "http://[::1]/nimbra", "::1", 8080},
        {true, "[::1]", 0, "https://[::1]:443/nimbra", "https://[::1]/nimbra", "::1", 443},
        {false, "fe80::1:2", 81, "http://[fe80::1:2]:81/nimbra", "http://[fe80::1:2]/nimbra", "fe80::1:2", 81},
    };
    for (const ConstructorCase& c : cases) {
        SCOPED_TRACE(std::string(c.https ? "https " : "http ") + c.host + " " + std::to_string(c.port));
        std::unique_ptr<CloudWSConnection> connection;
        if (c.https)
            connection.reset(new CloudHTTPSConnection(c.host, c.port, ""));
        else
            connection.reset(new CloudHTTPConnection(c.host, c.port));
        EXPECT_EQ(connection->getURL(), c.url);
        EXPECT_EQ(connection->getBaseURL(), c.baseURL);
        HTTPConnection* http = connection->getHTTPConnection();
        EXPECT_TRUE(http->url_set);
        EXPECT_STREQ(http->host, c.clientHost);
        EXPECT_STREQ(http->path, "/nimbra");
        EXPECT_EQ(http->port, c.clientPort);
        EXPECT_EQ(connection->getAuthorization(), nullptr);
        EXPECT_EQ(connection->connectTimeout, 30);
        EXPECT_EQ(connection->responseTimeout, 45);
        EXPECT_EQ(connection->getProtocolVersion(), 1);
    }
}

TEST(CloudConnectionConstruction, TrustSourceOnlyWhenAFileIsNamed) {
    CloudHTTPSConnection none("", 0, "");
    auto* http = static_cast<HTTPSConnection*>(none.getHTTPConnection());
    EXPECT_EQ(http->trusted_certificates, nullptr);
    EXPECT_EQ(http->certificate_data, nullptr);

    CloudHTTPSConnection named("", 0, "/etc/nowhere/ca.pem");
    http = static_cast<HTTPSConnection*>(named.getHTTPConnection());
    EXPECT_STREQ(http->trusted_certificates, "/etc/nowhere/ca.pem");
}

TEST(CloudConnectionConstruction, BaseURLLosesEveryTrailingSlash) {
    const char* const cases[][2] = {
        {"http://h/nimbra//", "http://h/nimbra"},
        {"http://h/nimbra/", "http://h/nimbra"},
        {"http://h/nimbra", "http://h/nimbra"},
        {"///", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        BareConnection connection(c[0]);
        EXPECT_EQ(connection.getBaseURL(), c[1]) << c[0];
        EXPECT_EQ(connection.getURL(), c[1]) << c[0];
    }
}

TEST(CloudConnectionVersions, AcceptRangeStaysAtOne) {
    BareConnection connection("http://h/nimbra");
    connection.setAcceptVersionMin(0);
    EXPECT_EQ(connection.getAcceptVersionMin(), 1);
    connection.setAcceptVersionMax(5);
    EXPECT_EQ(connection.getAcceptVersionMax(), 1);
    connection.setAcceptVersionMax(0);
    EXPECT_EQ(connection.getAcceptVersionMax(), 0);
}

// Collects the blocks handed to the secret-freeing seam, checking that each
// was zeroed.
class SecretBlocks {
public:
    SecretBlocks() {
        s_current = this;
        ut_secret_free_hook = &SecretBlocks::seen;
    }
    ~SecretBlocks() {
        ut_secret_free_hook = nullptr;
        s_current = nullptr;
    }
    int freed = 0;
    int dirty = 0;

private:
    static void seen(const void* block, size_t size) {
        const unsigned char* bytes = static_cast<const unsigned char*>(block);
        s_current->freed++;
        for (size_t i = 0; i < size; i++) {
            if (bytes[i] != 0) {
                s_current->dirty++;
                break;
            }
        }
    }
    static SecretBlocks* s_current;
};
SecretBlocks* SecretBlocks::s_current = nullptr;

TEST(CloudConnectionCredentials, AuthorizationIsBasicOfUserColonPassword) {
    const char* const cases[][3] = {
        {"u", "p", "Basic dTpw"},
        {"u", "", "Basic dTo="},
        {"", "", "Basic Og=="},
        {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
    };
    for (const auto& c : cases) {
        BareConnection connection("http://h/nimbra");
        connection.setCredentials(c[0], c[1]);
        ASSERT_NE(connection.getAuthorization(), nullptr);
        EXPECT_STREQ(connection.getAuthorization(), c[2]);
    }
}

TEST(CloudConnectionCredentials, ReplacedAndDestroyedAuthorizationIsZeroedFirst) {
    SecretBlocks blocks;
    {
        BareConnection connection("http://h/nimbra");
        connection.setCredentials("u", "first secret");
        connection.setCredentials("u", "second secret");
        EXPECT_STREQ(connection.getAuthorization(), "Basic dTpzZWNvbmQgc2VjcmV0");
        EXPECT_EQ(blocks.freed, 1);
    }
    EXPECT_EQ(blocks.freed, 2);
    EXPECT_EQ(blocks.dirty, 0);
}

TEST(CloudNullConnectionTest, EveryRequestFailsAsNotConnected) {
    CloudNullConnection connection;
    EXPECT_FALSE(connection.testConnection());
    CloudObject object;
    object.id = "Tasks(1)";
    const std::vector<std::pair<std::string, std::function<CloudValue()>>> requests = {
        {"Objects", [&] { return CloudGetResource(&connection, "Objects", CloudValueMap()); }},
        {"nimbra.svc", [&] { return CloudGetService(&connection); }},
        {"Tasks(2)", [&] { return CloudDeleteResource(&connection, "Tasks(2)"); }},
        {"Tasks(1)", [&] { return CloudDeleteObject(&connection, object); }},
        {"Tasks(1)", [&] { return CloudUpdateObject(&connection, object); }},
        {"files/a", [&] { return CloudDownloadResource(&connection, "files/a", "/nonexistent/dir/"); }},
        {"op/poll", [&] { return CloudPollResources(&connection, CloudValue("Tasks(1)"), "", -1); }},
        {"taskdefinitions", [&] { return CloudGetTaskDefinitions(&connection, ""); }},
        {"Hosts", [&] { return CloudFindObjects(&connection, "type:host", "Hosts"); }},
        {"op/namelike", [&] { return CloudFindObjectsByName(&connection, "h", "host"); }},
        {"tasks", [&] { return CloudPostResource(&connection, object, "tasks"); }},
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request.first);
        CloudValue value = request.second();
        ASSERT_TRUE(value.isError());
        const CloudWSError& error = ws_error_of(value);
        EXPECT_EQ(error.phase(), CLOUD_PHASE_CONNECT);
        EXPECT_EQ(error.category(), CLOUD_ERR_NOT_POSSIBLE);
        EXPECT_EQ(error.transportCode(), HTTP_NOT_CONNECTED);
        EXPECT_EQ(error.request(), request.first);
    }
}

TEST(CloudConnectionRequests, PathThatBreaksTheRequestLineFailsBeforeConnecting) {
    // Nothing listens on the port: a connect attempt would fail in phase 1.
    CloudHTTPConnection connection("127.0.0.1", 1);
    for (const char* path : {"Objects\r\nX-Injected: 1", "/nimbra/a\nb", "a\rb"}) {
        CloudValue value = CloudGetResource(&connection, path, CloudValueMap());
        ASSERT_TRUE(value.isError()) << path;
        const CloudWSError& error = ws_error_of(value);
        EXPECT_EQ(error.phase(), CLOUD_PHASE_PREPARE);
        EXPECT_EQ(error.category(), CLOUD_ERR_BAD_ADDRESS);
        EXPECT_EQ(error.transportCode(), HTTP_INVALID);
        EXPECT_EQ(error.request(), path);
        EXPECT_FALSE(connection.getHTTPConnection()->connected);
    }
}

TEST(CloudConnectionRequests, TestConnectionNeedsAURL) {
    BareConnection connection("http://h/nimbra");
    EXPECT_FALSE(connection.testConnection());
}

}  // namespace
