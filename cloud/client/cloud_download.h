#ifndef CLOUD_DOWNLOAD_H
#define CLOUD_DOWNLOAD_H

// Writing a response body to a local file.

#include <string>

#include "cloud/client/cloud_value.h"

class CloudConnection;
class UTBufferedIStream;

// Copies body into a file and answers the file's path as a text value, or a
// CloudError (phase 5) when the file cannot be opened, written or closed
// (category 15) or the body ended with an error (the category of its code).
// An empty target means "."; a target that is a directory receives the file
// under the last segment of requestPath (split at "/" or "\"); any other
// target is the file's path. connection and contentType are not used.
CloudValue CloudSaveBodyToFile(CloudConnection* connection, UTBufferedIStream* body, const std::string& contentType,
                               const std::string& requestPath, const std::string& target);

#endif
