#ifndef NET_HTTP_HEADER_H
#define NET_HTTP_HEADER_H

// Name/value pairs of HTTP requests and responses, and percent-encoded query
// parameters.

#include <cstddef>
#include <cstdint>

#include "utils/etc/ut_list.h"
#include "utils/etc/ut_string.h"

// One header. Name and value are heap copies trimmed of white space at both
// ends; the value is NULL when none was given, and zeroed before it is freed.
// A copy that could not be made leaves the name NULL.
class HTTPHeader : public c_utils_link {
public:
    HTTPHeader(const char* name, const char* value);
    HTTPHeader(UTStringContext* context, const char* name, const char* value);
    ~HTTPHeader() override;

    char* name;
    char* value;
    UTStringContext* context;
    int owns_context;
};

class HTTPHeader_list : public c_utils_list<HTTPHeader> {};
class HTTPHeader_iter : public c_utils_iter<HTTPHeader> {
public:
    explicit HTTPHeader_iter(HTTPHeader_list* list) : c_utils_iter<HTTPHeader>(list) {}
};

// Deletes every header of the list.
void DeleteHeaderList(HTTPHeader_list* list);

// A terminated heap copy of length bytes; NULL when out of memory.
char* copy_bytes(const char* bytes, size_t length);

// One query parameter, encoded at construction: the name trimmed, then
// percent-encoded; the value percent-encoded as given. Either is NULL when
// it is NULL or empty. A value length of 0 means up to the NUL.
class HTTPURLParameter : public c_utils_link {
public:
    HTTPURLParameter(const char* name, const char* value);
    HTTPURLParameter(const char* name, const char* value, uint32_t value_length);
    HTTPURLParameter(UTStringContext* context, const char* name, const char* value);
    HTTPURLParameter(UTStringContext* context, const char* name, const char* value, uint32_t value_length);
    ~HTTPURLParameter() override;

    char* name;
    char* value;
    UTStringContext* context;
    int owns_context;
};

class HTTPURLParameter_list : public c_utils_list<HTTPURLParameter> {};
class HTTPURLParameter_iter : public c_utils_iter<HTTPURLParameter> {
public:
    explicit HTTPURLParameter_iter(HTTPURLParameter_list* list) : c_utils_iter<HTTPURLParameter>(list) {}
};

// A heap copy of the bytes (length 0: up to the NUL) in which everything but
// ASCII letters, digits and ! $ ' ( ) * , - . _ is written as "%xx" in lower
// case; NULL for NULL or empty input. Free it with ut_free.
char* PercentEncode(const char* text, uint32_t length, UTStringContext* context);

#endif
