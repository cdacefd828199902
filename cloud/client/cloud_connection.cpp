#include "cloud/client/cloud_connection.h"

#include <cstring>
#include <string.h>

#include "cloud/client/cloud_request.h"
#include "cloud/client/cloud_request_format.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_base64.h"
#include "utils/ut_secret.h"

namespace {

// "scheme://host" + suffix, the host defaulted and bracketed as needed.
std::string service_url(const char* scheme, const std::string& host, const std::string& suffix) {
    return scheme + CloudURLHost(host.empty() ? "localhost" : host) + suffix;
}

int32_t effective_port(int32_t port, int32_t defaultPort) { return port <= 0 ? defaultPort : port; }

std::string without_trailing_slashes(const std::string& url) {
    size_t end = url.find_last_not_of('/');
    return end == std::string::npos ? std::string() : url.substr(0, end + 1);
}

// The service URL with the port, given to the client before its port.
void aim_client(HTTPConnection* http, std::string* url, const char* scheme, const std::string& host, int32_t port) {
    *url = service_url(scheme, host, ":" + std::to_string(port) + "/nimbra");
    http->set_url(url->c_str());
    http->set_port(uint16_t(port));
}

}  // namespace

CloudConnection::CloudConnection()
    : credentialsCallback(nullptr),
      beforeRequestCallback(nullptr),
      connectTimeout(30),
      responseTimeout(45),
      acceptVersionMin(1),
      acceptVersionMax(1),
      protocolVersion(1) {}

CloudConnection::~CloudConnection() { ut_wipe_secret(password); }

void CloudConnection::setCredentials(const std::string& newUser, const std::string& newPassword) {
    // The credentials callback fills the members in and passes them back here.
    if (&newUser != &user)
        user = newUser;
    if (&newPassword != &password) {
        ut_wipe_secret(password);
        password = newPassword;
    }
}

void CloudConnection::setAcceptVersionMin(uint32_t version) { acceptVersionMin = version == 0 ? 1 : int32_t(version); }

void CloudConnection::setAcceptVersionMax(uint32_t version) { acceptVersionMax = version > 1 ? 1 : int32_t(version); }

CloudWSConnection::CloudWSConnection(const std::string& base)
    : authorization(nullptr), baseURL(without_trailing_slashes(base)) {
    url = baseURL;
}

CloudWSConnection::~CloudWSConnection() { dropAuthorization(); }

void CloudWSConnection::dropAuthorization() {
    ut_free_secret_text(authorization);
    authorization = nullptr;
}

bool CloudWSConnection::testConnection() {
    HTTPConnection* http = getHTTPConnection();
    if (!http->url_set || http->connect() != HTTP_OK)
        return false;
    http->disconnect();
    return true;
}

void CloudWSConnection::setCredentials(const std::string& newUser, const std::string& newPassword) {
    CloudConnection::setCredentials(newUser, newPassword);
    std::string pair;
    pair.reserve(user.size() + 1 + password.size());
    pair += user;
    pair += ':';
    pair += password;
    dropAuthorization();
    authorization = static_cast<char*>(ut_malloc(2 * pair.size() + 9));
    if (authorization != nullptr) {
        memcpy(authorization, "Basic ", 6);
        int length = ut_base64_encode(authorization + 6, pair.data(), uint32_t(pair.size()), 0);
        authorization[6 + (length > 0 ? length : 0)] = '\0';
    }
    ut_wipe_secret(pair);
}

void CloudWSConnection::openRequest(CloudRequestState* state, const std::string& path,
                                    const CloudValueMap& parameters) {
    state->error.clear();
    if (beforeRequestCallback != nullptr)
        beforeRequestCallback(this);
    if ((user.empty() || password.empty()) && credentialsCallback != nullptr) {
        credentialsCallback(&user, &password);
        setCredentials(user, password);
    }
    HTTPConnection* http = getHTTPConnection();
    http->clear_url_parameters();
    bool absolute = path.compare(0, baseURL.size(), baseURL) == 0 || (!path.empty() && path[0] == '/');
    int code = http->set_url((absolute ? path : baseURL + "/" + path).c_str());
    state->error.setRequest(path);
    for (auto parameter = parameters.begin(); code == HTTP_OK && parameter != parameters.end(); ++parameter)
        code = http->add_url_parameter(parameter->first.c_str(), parameter->second.c_str());
    if (code == HTTP_OK) {
        state->error.setPhase(CLOUD_PHASE_CONNECT);
        code = http->connect();
    }
    state->error.setTransportCode(code);
}

void CloudWSConnection::appendRequestHeaders(HTTPHeader_list* headers) {
    if (authorization != nullptr)
        headers->append(new HTTPHeader("Authorization", authorization));
    std::string accepted = std::to_string(acceptVersionMin);
    if (acceptVersionMax != acceptVersionMin)
        accepted += "-" + std::to_string(acceptVersionMax);
    headers->append(new HTTPHeader("X-Nimbralib-Accept-Version", accepted.c_str()));
    headers->append(new HTTPHeader("X-Nimbralib-Version", std::to_string(protocolVersion).c_str()));
    headers->append(new HTTPHeader("Date", CloudHTTPDate(time(nullptr)).c_str()));
}

CloudHTTPConnection::CloudHTTPConnection(const std::string& host, int32_t port)
    : CloudWSConnection(service_url(HTTPConnection::HTTP_PREFIX, host, "/nimbra")) {
    aim_client(&http, &url, HTTPConnection::HTTP_PREFIX, host, effective_port(port, 80));
}

CloudHTTPConnection::~CloudHTTPConnection() = default;

CloudHTTPSConnection::CloudHTTPSConnection(const std::string& host, int32_t port, const std::string& trustedCertFile)
    : CloudWSConnection(service_url(HTTPConnection::HTTPS_PREFIX, host, "/nimbra")) {
    aim_client(&http, &url, HTTPConnection::HTTPS_PREFIX, host, effective_port(port, 443));
    if (!trustedCertFile.empty())
        http.set_trusted_certificates(trustedCertFile.c_str());
}

CloudHTTPSConnection::~CloudHTTPSConnection() = default;

CloudNullConnection::CloudNullConnection() = default;
CloudNullConnection::~CloudNullConnection() = default;

bool CloudNullConnection::testConnection() { return false; }

void CloudNullConnection::openRequest(CloudRequestState* state, const std::string& path, const CloudValueMap&) {
    state->error.clear();
    state->error.setRequest(path);
    state->error.setPhase(CLOUD_PHASE_CONNECT);
    state->error.setTransportCode(HTTP_NOT_CONNECTED);
}

void CloudNullConnection::sendGet(CloudRequestState*) {}
void CloudNullConnection::sendPoll(const CloudValue&, const std::string&, int32_t, CloudRequestState*) {}
void CloudNullConnection::sendPut(const CloudObject&, CloudRequestState*) {}
void CloudNullConnection::sendPost(const CloudObject&, CloudRequestState*) {}
void CloudNullConnection::sendDelete(CloudRequestState*) {}
void CloudNullConnection::readResult(CloudRequestState*) {}
void CloudNullConnection::readToFile(CloudRequestState*, const std::string&) {}
void CloudNullConnection::finishRequest(CloudRequestState*) {}
