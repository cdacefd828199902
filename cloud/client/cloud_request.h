#ifndef CLOUD_REQUEST_H
#define CLOUD_REQUEST_H

// The requests of the cloud web service. Each one opens, sends, reads and
// finishes on its connection and answers one value: the parsed body, a file
// path, or a CloudWSError describing the failure. None throws.
// Paths are relative to the connection's base URL unless they begin with it
// or with "/".

#include <cstdint>
#include <string>

#include "cloud/client/cloud_error.h"
#include "cloud/client/cloud_value.h"

class CloudConnection;
class CloudObject;

// One request's progress; the error part comes first.
struct CloudRequestState {
    CloudRequestState();

    CloudWSError error;
    int32_t expectedStatus;   // noted by the send steps, read by nothing
    uint8_t closeAfter;       // finishRequest disconnects while set
    std::string contentType;  // of the response
    CloudValue result;
    int32_t serverVersion;    // X-Nimbralib-Version of the response
};

CloudValue CloudGetResource(CloudConnection* connection, const std::string& path, const CloudValueMap& parameters);
// The service document "nimbra.svc".
CloudValue CloudGetService(CloudConnection* connection);
CloudValue CloudDeleteResource(CloudConnection* connection, const std::string& path);
// DELETE of the object's edit link (its id when it has none).
CloudValue CloudDeleteObject(CloudConnection* connection, const CloudObject& object);
// PUT to the object's edit link (its id when it has none).
CloudValue CloudUpdateObject(CloudConnection* connection, const CloudObject& object);
// The body of path written into target (see CloudSaveBodyToFile); answers
// the file's path.
CloudValue CloudDownloadResource(CloudConnection* connection, const std::string& path, const std::string& target);
// POST of a poll document to "op/poll" naming the objects and texts of
// values; a negative maxWait waits the connection's response time-out.
CloudValue CloudPollResources(CloudConnection* connection, const CloudValue& values, const std::string& since,
                              int32_t maxWait);
// "taskdefinitions", or the selector itself as the path.
CloudValue CloudGetTaskDefinitions(CloudConnection* connection, const std::string& selector);
// The collection ("Objects" when empty) with "$filter" set to filter.
CloudValue CloudFindObjects(CloudConnection* connection, const std::string& filter, const std::string& collection);
// "op/namelike" with the name, and the type when it is not empty.
CloudValue CloudFindObjectsByName(CloudConnection* connection, const std::string& name, const std::string& type);
// POST of the object's text properties to path.
CloudValue CloudPostResource(CloudConnection* connection, const CloudObject& object, const std::string& path);

#endif
