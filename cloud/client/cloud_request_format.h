#ifndef CLOUD_REQUEST_FORMAT_H
#define CLOUD_REQUEST_FORMAT_H

// The texts a cloud request is made of, and the decisions taken on a
// response's headers, as pure functions of their inputs.

#include <cstdint>
#include <ctime>
#include <string>

#include "cloud/client/cloud_value.h"
#include "utils/locale/ut_datetime.h"

class CloudObject;
class HTTPHeader_list;

// text with & < > " and ' written as XML entity references.
std::string CloudXMLEscape(const std::string& text);

// The poll document asking for the objects and texts of values (lists are
// walked, other values skipped), each marked with since when it is not
// empty; an object is always marked, with its own updated time (even an
// empty one) when since is empty.
std::string CloudPollDocument(const CloudValue& values, const std::string& since, int32_t maxWait);

// The object's text properties form-encoded in key order (empty names and
// values left out), followed by client_date=clientDate unless a property of
// that name, in any case, was written.
std::string CloudFormBody(const CloudObject& object, const std::string& clientDate);

// The Date header value of the moment: "Sun, 06 Nov 1994 08:49:37 GMT", with
// English names whatever the locale.
std::string CloudHTTPDate(time_t moment);

// "YYYY-MM-DDTHH:MM:SS.SSS" in UTC of the local time localNow, taken
// utcOffsetSeconds east of UTC (whole minutes count).
std::string CloudClientDate(const a_timestamp& localNow, int utcOffsetSeconds);

// True when the headers let the connection serve the next request: the body
// is chunked and a Connection header holds the token keep-alive (any case).
bool CloudKeepsConnection(bool chunked, HTTPHeader_list* headers);

// A version number as strtol reads it in base 10, clamped to 32 bits.
int32_t CloudParseVersion(const char* text);

// seconds times 1000, clamped to the range of an int.
int CloudTimeoutMilliseconds(int32_t seconds);

// host, in brackets when it is a bare IPv6 literal.
std::string CloudURLHost(const std::string& host);

#endif
