#ifndef CLOUD_ERROR_H
#define CLOUD_ERROR_H

// Errors of cloud requests: the phase a request was in, the category of the
// failure, the request (or local file) it concerns and a message.

#include <cstdint>
#include <string>

// Request phases.
enum CloudPhase {
    CLOUD_PHASE_PREPARE = 0,    // URL and query parameters; a fresh state
    CLOUD_PHASE_CONNECT = 1,
    CLOUD_PHASE_SEND = 2,
    CLOUD_PHASE_READ_HEAD = 3,  // response status and headers
    CLOUD_PHASE_PARSE = 4,      // response body
    CLOUD_PHASE_WRITE_FILE = 5, // response body into a local file
    CLOUD_PHASE_CLOSE = 6,
    CLOUD_PHASE_DONE = 7,
};

// Error categories; the numbers are the interface of the tool's output.
enum CloudErrorCategory {
    CLOUD_ERR_NONE = 0,
    CLOUD_ERR_NO_MEMORY = 1,        // out of memory in the HTTP library
    CLOUD_ERR_NOT_POSSIBLE = 2,     // not connected, not possible now, method not offered
    CLOUD_ERR_BAD_ADDRESS = 3,      // bad URL or argument, host not resolved
    CLOUD_ERR_SOCKET = 4,           // connection failed or broken
    CLOUD_ERR_BAD_MESSAGE = 5,      // bad response or request
    CLOUD_ERR_TIMED_OUT = 6,
    CLOUD_ERR_ABORTED = 7,
    CLOUD_ERR_TLS_SETUP = 8,        // certificate, identity or key
    CLOUD_ERR_CRYPTO = 9,           // crypto library or provider
    CLOUD_ERR_TLS_HANDSHAKE = 10,   // handshake failed or peer did not match
    CLOUD_ERR_TLS_OTHER = 11,
    CLOUD_ERR_NOT_AUTHORISED = 12,
    CLOUD_ERR_NOT_FOUND = 13,       // moved or not found
    CLOUD_ERR_UNAVAILABLE = 14,
    CLOUD_ERR_FILE = 15,            // a local file could not be opened or written
    CLOUD_ERR_DOWNLOAD_STATUS = 16, // a download answered outside 200 to 299
};

// The category of an HTTP library result code alone; 0 for success and for
// codes it does not know.
int32_t CloudTransportCategory(int32_t transportCode);

// The category of a request's outcome: the transport code decides when it is
// a known failure, else the HTTP status (0 for statuses that are no error).
int32_t CloudErrorCategoryFor(int32_t transportCode, int32_t httpStatus);

class CloudError {
public:
    CloudError(int32_t phase, int32_t category, const std::string& request, const std::string& message);
    CloudError(const CloudError&) = default;
    CloudError& operator=(const CloudError&) = default;
    virtual ~CloudError();

    // Category 0, request and message emptied; the phase stays.
    virtual void clear();
    virtual int32_t category() const;
    virtual int32_t phase() const;
    virtual void setPhase(int32_t phase);
    virtual std::string request() const;
    virtual void setRequest(const std::string& request);
    virtual std::string message() const;
    virtual void setMessage(const std::string& message);

    bool hasError() const { return category() != CLOUD_ERR_NONE; }

protected:
    int32_t m_phase;
    int32_t m_category;
    std::string m_request;
    std::string m_message;
};

// An error of the web service: its category follows the latest HTTP library
// result and response status. Copying carries all six fields.
class CloudWSError : public CloudError {
public:
    // Category 0 until a code is stored through a setter.
    CloudWSError(int32_t phase, int32_t transportCode, int32_t httpStatus);
    CloudWSError(const CloudWSError&) = default;
    CloudWSError& operator=(const CloudWSError&) = default;
    ~CloudWSError() override;

    // The base clear, then transport code 0 and status 200.
    void clear() override;
    // Stores the phase and recomputes the category.
    void setPhase(int32_t phase) override;

    void setTransportCode(int32_t code);
    void setHTTPStatus(int32_t status);
    void computeCategory();
    // Sets the category outright, for an outcome the codes do not classify;
    // the next stored phase, code or status recomputes it.
    void setCategory(int32_t category) { m_category = category; }
    int32_t transportCode() const { return m_transportCode; }
    int32_t httpStatus() const { return m_httpStatus; }

private:
    int32_t m_transportCode;
    int32_t m_httpStatus;
};

#endif
