#ifndef CLOUD_JSON_H
#define CLOUD_JSON_H

// The canonical one-line JSON form of a CloudValue, as the test driver
// prints it: every value is an object naming its alternative.

#include <string>

#include "cloud/client/cloud_value.h"

std::string CloudValueToJSON(const CloudValue& value);

// text as a JSON string; bytes that are not valid UTF-8 become \u00XX.
void CloudAppendJSONString(std::string& out, const std::string& text);

#endif
