/*
 * Maps HTTP library codes and response statuses to error categories and keeps them in error
 * objects. A known transport failure takes precedence; otherwise the status decides. CloudError
 * just stores the category it is given, while CloudWSError keeps both codes and derives the
 * category again whenever its phase, code or status is set. Its constructor and clear() do not
 * derive it.
 */
#include "cloud/client/cloud_error.h"

#include "net/net_https.h"

int32_t CloudTransportCategory(int32_t transportCode) {
    switch (transportCode) {
    case HTTP_NO_MEMORY: return CLOUD_ERR_NO_MEMORY;
    case HTTP_NOT_CONNECTED:
    case HTTP_CONNECTED: return CLOUD_ERR_NOT_POSSIBLE;
    case HTTP_INVALID:
    case HTTP_NOT_RESOLVED: return CLOUD_ERR_BAD_ADDRESS;
    case HTTP_SOCKET_ERROR: return CLOUD_ERR_SOCKET;
    case HTTP_BAD_RESPONSE:
    case HTTP_BAD_HEADER: return CLOUD_ERR_BAD_MESSAGE;
    case HTTP_TIMED_OUT: return CLOUD_ERR_TIMED_OUT;
    case HTTP_ABORTED: return CLOUD_ERR_ABORTED;
    case HTTPS_CERTIFICATE: return CLOUD_ERR_TLS_SETUP;
    case HTTPS_PROVIDER: return CLOUD_ERR_CRYPTO;
    case HTTPS_HANDSHAKE: return CLOUD_ERR_TLS_HANDSHAKE;
    case HTTPS_OTHER: return CLOUD_ERR_TLS_OTHER;
    // Success and unknown codes look alike here, so a caller that already knows of a failure must
    // choose a category itself, as cut_body_error does.
    default: return CLOUD_ERR_NONE;
    }
}

// Consulted only when the transport code gives no category. The redirects listed count as not
// found.
static int32_t status_category(int32_t status) {
    switch (status) {
    case 405: case 501: case 502:
        return CLOUD_ERR_NOT_POSSIBLE;
    case 400: case 406: case 409: case 505:
        return CLOUD_ERR_BAD_MESSAGE;
    case 408:
        return CLOUD_ERR_TIMED_OUT;
    case 401: case 403: case 407:
        return CLOUD_ERR_NOT_AUTHORISED;
    case 300: case 301: case 302: case 303: case 307: case 404: case 410:
        return CLOUD_ERR_NOT_FOUND;
    case 503:
        return CLOUD_ERR_UNAVAILABLE;
    default:
        // Covers 411 to 417 as one run: 414 is a bad message, 418 has no category.
        return status >= 411 && status <= 417 ? CLOUD_ERR_BAD_MESSAGE : CLOUD_ERR_NONE;
    }
}

// Transport 9 with status 404 gives timed out (6); transport 0 with the same status gives not
// found (13).
int32_t CloudErrorCategoryFor(int32_t transportCode, int32_t httpStatus) {
    int32_t category = CloudTransportCategory(transportCode);
    return category != CLOUD_ERR_NONE ? category : status_category(httpStatus);
}

CloudError::CloudError(int32_t phase, int32_t category, const std::string& request, const std::string& message)
    : m_phase(phase), m_category(category), m_request(request), m_message(message) {}

CloudError::~CloudError() = default;

void CloudError::clear() {
    m_category = CLOUD_ERR_NONE;
    m_request.clear();
    m_message.clear();
}

int32_t CloudError::category() const { return m_category; }
int32_t CloudError::phase() const { return m_phase; }
void CloudError::setPhase(int32_t phase) { m_phase = phase; }
std::string CloudError::request() const { return m_request; }
void CloudError::setRequest(const std::string& request) { m_request = request; }
std::string CloudError::message() const { return m_message; }
void CloudError::setMessage(const std::string& message) { m_message = message; }

// The base starts with no category whatever the codes are: transport code 5 shows as an error only
// after computeCategory() or a setter has run.
CloudWSError::CloudWSError(int32_t phase, int32_t transportCode, int32_t httpStatus)
    : CloudError(phase, CLOUD_ERR_NONE, std::string(), std::string()),
      m_transportCode(transportCode), m_httpStatus(httpStatus) {}

CloudWSError::~CloudWSError() = default;

// Assigns the codes directly. Code 0 and status 200 both map to no category, so a later setPhase()
// leaves the cleared error clear.
void CloudWSError::clear() {
    CloudError::clear();
    m_transportCode = 0;
    m_httpStatus = 200;
}

// Recomputing replaces a category set by setCategory(), so that call has to come after the phase
// is set.
void CloudWSError::setPhase(int32_t phase) {
    CloudError::setPhase(phase);
    computeCategory();
}

// Code and status are both kept, so the order of the two setters does not change the final
// category.
void CloudWSError::setTransportCode(int32_t code) {
    m_transportCode = code;
    computeCategory();
}

void CloudWSError::setHTTPStatus(int32_t status) {
    m_httpStatus = status;
    computeCategory();
}

void CloudWSError::computeCategory() {
    m_category = CloudErrorCategoryFor(m_transportCode, m_httpStatus);
}
