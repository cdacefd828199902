/*
 * Carries out HTTP requests against a cloud service over a CloudConnection and turns the outcome
 * into a CloudValue, which holds either the parsed result or a CloudWSError. The free functions at
 * the end choose a path, parameters and a pair of send and read steps, and run_request puts
 * openRequest before those steps and finishRequest after them. A CloudRequestState is passed
 * through the whole sequence and carries the error, the result and the decision to close. Once an
 * error is recorded in it, later send and read steps do nothing, so the steps can be called in a
 * row without checks between them.
 */
#include "cloud/client/cloud_request.h"

#include <new>
#include <strings.h>

#include "cloud/client/cloud_connection.h"
#include "cloud/client/cloud_download.h"
#include "cloud/client/cloud_object.h"
#include "cloud/client/cloud_parse.h"
#include "cloud/client/cloud_request_format.h"
#include "utils/locale/ut_datetime.h"
#include "utils/locale/ut_tick.h"

namespace {

// What may be read of a response body so that its connection can be kept.
const uint64_t kDrainLimit = 64 * 1024;

const char kUpdateBody[] = "update me!";

bool is_success_status(int status) { return status >= 200 && status <= 299; }

std::string client_date_now() {
    a_timestamp now = {};
    JDT_now(&now);
    return CloudClientDate(now, ut_local_utc_offset());
}

// Opens the request, runs the send and read steps, always finishes, and
// answers the result or the error.
template <typename Steps>
CloudValue run_request(CloudConnection* connection, const std::string& path, const CloudValueMap& parameters,
                       Steps steps) {
    CloudRequestState state;
    try {
        connection->openRequest(&state, path, parameters);
        steps(&state);
    } catch (const std::bad_alloc&) {
        // Memory can run out after readHead has cleared closeAfter but before the body is used up.
        // Closing is forced again here, since leftover body bytes would otherwise be taken for the
        // start of the next response.
        state.error.setTransportCode(HTTP_NO_MEMORY);
        state.closeAfter = 1;
    }
    connection->finishRequest(&state);
    // An error takes precedence over a result that was already stored. The error is copied to the
    // heap because state ends with this call.
    if (state.error.hasError())
        return CloudValue(new CloudWSError(state.error));
    return state.result;
}

CloudValue get_and_read(CloudConnection* connection, const std::string& path, const CloudValueMap& parameters) {
    return run_request(connection, path, parameters, [connection](CloudRequestState* state) {
        connection->sendGet(state);
        connection->readResult(state);
    });
}

}  // namespace

// Closing is the default, so a request that fails before its response head has been read never
// leaves the connection open for reuse.
CloudRequestState::CloudRequestState()
    : error(CLOUD_PHASE_PREPARE, 0, 200), expectedStatus(200), closeAfter(1), result(), serverVersion(1) {}

// Common path of the send methods. The phase is set before the network call so that a failure is
// reported against sending, and a request that already failed sends nothing and returns its
// earlier code.
int CloudWSConnection::sendRequest(int method, const char* body, uint32_t bodyLength, int32_t expectedStatus,
                                   CloudRequestState* state) {
    if (state->error.hasError())
        return state->error.transportCode();
    state->error.setPhase(CLOUD_PHASE_SEND);
    HTTPHeader_list headers;
    appendRequestHeaders(&headers);
    int code = getHTTPConnection()->send_request(method, &headers, body, bodyLength);
    DeleteHeaderList(&headers);
    state->error.setTransportCode(code);
    state->expectedStatus = expectedStatus;
    return code;
}

void CloudWSConnection::sendGet(CloudRequestState* state) { sendRequest(HTTP_GET, nullptr, 0, 200, state); }

// A negative maxWait selects the connection's responseTimeout, while zero is passed on as zero:
// with a responseTimeout of 30, -1 gives 30 and 0 stays 0.
void CloudWSConnection::sendPoll(const CloudValue& values, const std::string& since, int32_t maxWait,
                                 CloudRequestState* state) {
    if (state->error.hasError())
        return;
    std::string document = CloudPollDocument(values, since, maxWait < 0 ? responseTimeout : maxWait);
    sendRequest(HTTP_POST, document.c_str(), uint32_t(document.size()), 200, state);
}

void CloudWSConnection::sendPut(const CloudObject&, CloudRequestState* state) {
    // Subtracting 1 leaves out the terminating null, so 10 bytes are sent from an 11-byte array.
    sendRequest(HTTP_PUT, kUpdateBody, uint32_t(sizeof kUpdateBody - 1), 204, state);
}

void CloudWSConnection::sendPost(const CloudObject& object, CloudRequestState* state) {
    // sendRequest makes the same test, but checking here avoids building a form body that would
    // not be sent.
    if (state->error.hasError())
        return;
    std::string body = CloudFormBody(object, client_date_now());
    sendRequest(HTTP_POST, body.c_str(), uint32_t(body.size()), 200, state);
}

void CloudWSConnection::sendDelete(CloudRequestState* state) { sendRequest(HTTP_DELETE, nullptr, 0, 204, state); }

// Returns null on an earlier error or when no response arrives. Otherwise the caller owns the
// response and must hand it to releaseResponse, even if an error has been recorded as well.
HTTPResponse* CloudWSConnection::readHead(CloudRequestState* state) {
    if (state->error.hasError())
        return nullptr;
    state->error.setPhase(CLOUD_PHASE_READ_HEAD);
    int code = HTTP_OK;
    HTTPResponse* response = getHTTPConnection()->get_response(CloudTimeoutMilliseconds(responseTimeout), &code);
    state->error.setTransportCode(code);
    if (response == nullptr)
        return nullptr;
    state->error.setHTTPStatus(response->status);
    // Names are compared without regard to case, as HTTP requires. If a header is repeated, the
    // last value wins.
    HTTPHeader_iter iter(&response->headers);
    while (HTTPHeader* header = iter.next()) {
        if (strcasecmp(header->name, "Content-Type") == 0) {
            state->contentType = header->value;
        } else if (strcasecmp(header->name, "X-Nimbralib-Version") == 0) {
            state->serverVersion = CloudParseVersion(header->value);
            // Stored on the connection too, so the version outlives this request's state.
            protocolVersion = state->serverVersion;
        }
    }
    if (CloudKeepsConnection(response->body_kind == HTTPResponse::BODY_CHUNKED, &response->headers))
        state->closeAfter = 0;
    return response;
}

// Must run before finishRequest, which acts on the closeAfter value settled here. Takes ownership
// of the response and accepts null.
void CloudWSConnection::releaseResponse(HTTPResponse* response, CloudRequestState* state) {
    if (response == nullptr)
        return;
    if (!state->closeAfter) {
        uint64_t drained = 0;
        // The test leaves room for one more full block before reading on, which keeps the total
        // within the limit if a pass discards at most one block. With blocks of 4096 bytes, the
        // last pass may start at 61440 and end at 65536.
        while (!response->closed && drained + HTTPResponse::BLOCK_SIZE <= kDrainLimit) {
            drained += uint64_t(response->end - response->cur);
            response->cur = response->end;
            response->fill();
        }
        // Leaving the loop does not prove that the body ended: the limit or a read error may have
        // stopped it. The connection is kept only if the body is complete and free of errors.
        if (!response->body_done || response->error() != 0)
            state->closeAfter = 1;
    }
    delete response;
}

void CloudWSConnection::readResult(CloudRequestState* state) {
    HTTPResponse* response = readHead(state);
    // A response can be present together with an error, in which case the body is not parsed but
    // is still released below.
    if (response != nullptr && !state->error.hasError()) {
        state->error.setPhase(CLOUD_PHASE_PARSE);
        state->result = CloudParseBody(this, response, state->contentType);
    }
    releaseResponse(response, state);
}

// Builds a message from the status and, if the body parses to an error object with a name, adds
// that name, as in "HTTP 404: NotFound".
void CloudWSConnection::failDownloadStatus(HTTPResponse* response, CloudRequestState* state) {
    std::string message = "HTTP " + std::to_string(response->status);
    CloudValue body = CloudParseBody(this, response, state->contentType);
    if (const auto* object = boost::get<boost::shared_ptr<CloudObject>>(&body)) {
        if ((*object)->type == CLOUD_OBJECT_ERROR && !(*object)->name.empty())
            message += ": " + (*object)->name;
    }
    state->error.setMessage(message);
    // An error recorded earlier keeps its category; only the message is replaced.
    if (!state->error.hasError())
        state->error.setCategory(CLOUD_ERR_DOWNLOAD_STATUS);
}

void CloudWSConnection::readToFile(CloudRequestState* state, const std::string& target) {
    HTTPResponse* response = readHead(state);
    // The status is tested before hasError, so the server's error name reaches the message even
    // when readHead has already recorded an error. The target is not written in this branch.
    if (response != nullptr && !is_success_status(response->status)) {
        failDownloadStatus(response, state);
    } else if (response != nullptr && !state->error.hasError()) {
        state->error.setPhase(CLOUD_PHASE_WRITE_FILE);
        const char* requestPath = getHTTPConnection()->path;
        state->result = CloudSaveBodyToFile(this, response, state->contentType,
                                            requestPath != nullptr ? requestPath : "", target);
    }
    releaseResponse(response, state);
}

// Closes the connection if required and settles the final phase. An earlier error keeps its phase
// and code, so a failing disconnect is reported only when the request had succeeded until then.
void CloudWSConnection::finishRequest(CloudRequestState* state) {
    if (state->closeAfter) {
        if (!state->error.hasError())
            state->error.setPhase(CLOUD_PHASE_CLOSE);
        int code = getHTTPConnection()->disconnect();
        if (code != HTTP_OK && !state->error.hasError())
            state->error.setTransportCode(code);
    }
    if (!state->error.hasError())
        state->error.setPhase(CLOUD_PHASE_DONE);
}

CloudValue CloudGetResource(CloudConnection* connection, const std::string& path, const CloudValueMap& parameters) {
    return get_and_read(connection, path, parameters);
}

CloudValue CloudGetService(CloudConnection* connection) {
    return get_and_read(connection, "nimbra.svc", CloudValueMap());
}

CloudValue CloudDeleteResource(CloudConnection* connection, const std::string& path) {
    return run_request(connection, path, CloudValueMap(), [connection](CloudRequestState* state) {
        connection->sendDelete(state);
        // Reading is needed even where 204 is expected, because it fetches the status and decides
        // whether the connection can be kept.
        connection->readResult(state);
    });
}

CloudValue CloudDeleteObject(CloudConnection* connection, const CloudObject& object) {
    return CloudDeleteResource(connection, object.getLink("edit"));
}

CloudValue CloudUpdateObject(CloudConnection* connection, const CloudObject& object) {
    return run_request(connection, object.getLink("edit"), CloudValueMap(),
                       [connection, &object](CloudRequestState* state) {
                           connection->sendPut(object, state);
                           connection->readResult(state);
                       });
}

CloudValue CloudDownloadResource(CloudConnection* connection, const std::string& path, const std::string& target) {
    // Capturing target by reference is sound because run_request calls the steps before it
    // returns.
    return run_request(connection, path, CloudValueMap(), [connection, &target](CloudRequestState* state) {
        connection->sendGet(state);
        connection->readToFile(state, target);
    });
}

CloudValue CloudPollResources(CloudConnection* connection, const CloudValue& values, const std::string& since,
                              int32_t maxWait) {
    return run_request(connection, "op/poll", CloudValueMap(),
                       [connection, &values, &since, maxWait](CloudRequestState* state) {
                           connection->sendPoll(values, since, maxWait, state);
                           connection->readResult(state);
                       });
}

CloudValue CloudGetTaskDefinitions(CloudConnection* connection, const std::string& selector) {
    // A selector replaces the whole path and is not appended to the default one.
    return get_and_read(connection, selector.empty() ? "taskdefinitions" : selector, CloudValueMap());
}

CloudValue CloudFindObjects(CloudConnection* connection, const std::string& filter, const std::string& collection) {
    CloudValueMap parameters;
    parameters["$filter"] = CloudValue(filter);
    return get_and_read(connection, collection.empty() ? "Objects" : collection, parameters);
}

CloudValue CloudFindObjectsByName(CloudConnection* connection, const std::string& name, const std::string& type) {
    CloudValueMap parameters;
    parameters["name"] = CloudValue(name);
    // An empty type is left out of the query and not sent as an empty parameter.
    if (!type.empty())
        parameters["type"] = CloudValue(type);
    return get_and_read(connection, "op/namelike", parameters);
}

CloudValue CloudPostResource(CloudConnection* connection, const CloudObject& object, const std::string& path) {
    return run_request(connection, path, CloudValueMap(), [connection, &object](CloudRequestState* state) {
        connection->sendPost(object, state);
        connection->readResult(state);
    });
}
