#ifndef CLOUD_CONNECTION_H
#define CLOUD_CONNECTION_H

// Connections to the cloud web service. A request runs in four steps on a
// CloudRequestState (open, send, read, finish); CloudWSConnection carries
// them out over the HTTP client, CloudHTTPConnection and CloudHTTPSConnection
// fix the service URL and embed the client, and on CloudNullConnection every
// request fails as not connected.

#include <cstdint>
#include <string>

#include "cloud/client/cloud_value.h"
#include "net/net_http.h"
#include "net/net_https.h"

class CloudObject;
struct CloudRequestState;

class CloudConnection {
public:
    // Both results are ignored.
    typedef int (*BeforeRequestCallback)(CloudConnection* connection);
    typedef bool (*CredentialsCallback)(std::string* user, std::string* password);

    CloudConnection();
    virtual ~CloudConnection();
    CloudConnection(const CloudConnection&) = delete;
    CloudConnection& operator=(const CloudConnection&) = delete;

    // True when the service's host could be connected and disconnected.
    virtual bool testConnection() = 0;
    virtual void setCredentials(const std::string& user, const std::string& password);
    // Prepares the client for path and parameters and connects it; the code
    // is stored in state.
    virtual void openRequest(CloudRequestState* state, const std::string& path, const CloudValueMap& parameters) = 0;
    virtual void sendGet(CloudRequestState* state) = 0;
    // A negative maxWait sends responseTimeout.
    virtual void sendPoll(const CloudValue& values, const std::string& since, int32_t maxWait,
                          CloudRequestState* state) = 0;
    virtual void sendPut(const CloudObject& object, CloudRequestState* state) = 0;
    virtual void sendPost(const CloudObject& object, CloudRequestState* state) = 0;
    virtual void sendDelete(CloudRequestState* state) = 0;
    virtual void readResult(CloudRequestState* state) = 0;
    virtual void readToFile(CloudRequestState* state, const std::string& target) = 0;
    virtual void finishRequest(CloudRequestState* state) = 0;

    void setBeforeRequestCallback(BeforeRequestCallback callback) { beforeRequestCallback = callback; }
    void setCredentialsCallback(CredentialsCallback callback) { credentialsCallback = callback; }
    // 0 becomes 1.
    void setAcceptVersionMin(uint32_t version);
    // Anything above 1 becomes 1.
    void setAcceptVersionMax(uint32_t version);

    // The service URL with scheme, host, port and path.
    const std::string& getURL() const { return url; }
    int32_t getAcceptVersionMin() const { return acceptVersionMin; }
    int32_t getAcceptVersionMax() const { return acceptVersionMax; }
    // The version announced with each request; follows the service's answers.
    int32_t getProtocolVersion() const { return protocolVersion; }

protected:
    std::string user;
    std::string password;
    CredentialsCallback credentialsCallback;
    BeforeRequestCallback beforeRequestCallback;

public:
    // Seconds. connectTimeout is only stored; responseTimeout bounds every
    // response read and is a poll's default wait.
    int32_t connectTimeout;
    int32_t responseTimeout;

protected:
    std::string url;
    int32_t acceptVersionMin;
    int32_t acceptVersionMax;
    int32_t protocolVersion;
};

// The request steps over an embedded HTTP client.
class CloudWSConnection : public CloudConnection {
public:
    // Trailing slashes of baseURL are dropped; url becomes the same text.
    explicit CloudWSConnection(const std::string& baseURL);
    ~CloudWSConnection() override;

    bool testConnection() override;
    // Also builds the Authorization value "Basic " + base64("user:password").
    void setCredentials(const std::string& user, const std::string& password) override;
    void openRequest(CloudRequestState* state, const std::string& path, const CloudValueMap& parameters) override;
    void sendGet(CloudRequestState* state) override;
    void sendPoll(const CloudValue& values, const std::string& since, int32_t maxWait,
                  CloudRequestState* state) override;
    // Sends the fixed body "update me!"; the object is not used.
    void sendPut(const CloudObject& object, CloudRequestState* state) override;
    // Sends the object's text properties form-encoded, with client_date.
    void sendPost(const CloudObject& object, CloudRequestState* state) override;
    void sendDelete(CloudRequestState* state) override;
    void readResult(CloudRequestState* state) override;
    void readToFile(CloudRequestState* state, const std::string& target) override;
    void finishRequest(CloudRequestState* state) override;

    virtual HTTPConnection* getHTTPConnection() = 0;

    // The URL to which relative request paths are appended.
    const std::string& getBaseURL() const { return baseURL; }
    // The Authorization value, or NULL before setCredentials.
    const char* getAuthorization() const { return authorization; }

private:
    int sendRequest(int method, const char* body, uint32_t bodyLength, int32_t expectedStatus,
                    CloudRequestState* state);
    // Status and headers of the response, which the caller deletes; NULL
    // when none came (the failure is in state).
    HTTPResponse* readHead(CloudRequestState* state);
    // Reads what is left of a response that may keep the connection open
    // (a bounded amount) and deletes it; an unfinished body closes it.
    void releaseResponse(HTTPResponse* response, CloudRequestState* state);
    // The error of a download answered outside 200 to 299.
    void failDownloadStatus(HTTPResponse* response, CloudRequestState* state);
    void appendRequestHeaders(HTTPHeader_list* headers);
    void dropAuthorization();

    char* authorization;
    std::string baseURL;
};

class CloudHTTPConnection : public CloudWSConnection {
public:
    // An empty host means "localhost", a port of 0 or less 80.
    CloudHTTPConnection(const std::string& host, int32_t port);
    ~CloudHTTPConnection() override;

    HTTPConnection* getHTTPConnection() override { return &http; }

private:
    HTTPConnection http;
};

class CloudHTTPSConnection : public CloudWSConnection {
public:
    // An empty host means "localhost", a port of 0 or less 443; an empty
    // file name sets no trusted certificates.
    CloudHTTPSConnection(const std::string& host, int32_t port, const std::string& trustedCertFile);
    ~CloudHTTPSConnection() override;

    HTTPConnection* getHTTPConnection() override { return &http; }

private:
    HTTPSConnection http;
};

// Every request ends in phase 1 with transport code 2 (not connected).
class CloudNullConnection : public CloudConnection {
public:
    CloudNullConnection();
    ~CloudNullConnection() override;

    bool testConnection() override;
    void openRequest(CloudRequestState* state, const std::string& path, const CloudValueMap& parameters) override;
    void sendGet(CloudRequestState* state) override;
    void sendPoll(const CloudValue& values, const std::string& since, int32_t maxWait,
                  CloudRequestState* state) override;
    void sendPut(const CloudObject& object, CloudRequestState* state) override;
    void sendPost(const CloudObject& object, CloudRequestState* state) override;
    void sendDelete(CloudRequestState* state) override;
    void readResult(CloudRequestState* state) override;
    void readToFile(CloudRequestState* state, const std::string& target) override;
    void finishRequest(CloudRequestState* state) override;
};

#endif
