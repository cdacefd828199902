/*
 * Turns cloud objects, times and numbers into the texts a request carries, and reads the
 * keep-alive choice and the version number out of response text. The functions keep no state
 * between calls. Poll and form bodies grow by appending to one string handed down through the
 * helpers, so the order of the calls is the order of the output. Numbers out of range are clamped
 * instead of wrapping.
 */
#include "cloud/client/cloud_request_format.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "cloud/client/cloud_object.h"
#include "net/net_address.h"
#include "net/net_http_header.h"
#include "utils/etc/ut_bounded.h"
#include "utils/locale/ut_date_format.h"

namespace {

const char kAtomNamespace[] = "http://www.w3.org/2005/Atom";

// A uri element; the updated attribute is written when marked, even empty.
void append_uri(std::string& out, bool marked, const std::string& updated, const std::string& target) {
    out += "<uri";
    if (marked) {
        out += " atom:updated=\"";
        out += CloudXMLEscape(updated);
        out += '"';
    }
    out += '>';
    out += CloudXMLEscape(target);
    out += "</uri>";
}

// Recurses into lists, so nested ones come out flat and in order. A value that is neither list,
// object nor text matches no branch and adds nothing.
void append_uris(std::string& out, const CloudValue& value, const std::string& since) {
    if (const auto* list = boost::get<boost::shared_ptr<CloudValueList>>(&value)) {
        for (const CloudValue& element : **list)
            append_uris(out, element, since);
    } else if (const auto* object = boost::get<boost::shared_ptr<CloudObject>>(&value)) {
        const CloudObject& o = **object;
        append_uri(out, true, since.empty() ? o.updated : since, o.getLink("self"));
    } else if (const auto* text = boost::get<std::string>(&value)) {
        append_uri(out, !since.empty(), since, *text);
    }
}

// Appends name=value encoded as a query parameter; false when either
// encodes to nothing.
bool append_field(std::string& body, const std::string& name, const std::string& value, bool* isClientDate) {
    // The encoder may alter the name beyond escaping it, so the client_date check below looks at
    // the encoded form: " Client_Date " comes out as "Client_Date" and counts.
    HTTPURLParameter field(name.c_str(), value.data(), uint32_t(value.size()));
    if (field.name == nullptr || field.value == nullptr)
        return false;
    if (!body.empty())
        body += '&';
    body += field.name;
    body += '=';
    body += field.value;
    *isClientDate = strcasecmp(field.name, "client_date") == 0;
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// True when the comma-separated list holds token, compared without case.
bool has_token(const char* list, const char* token) {
    // Takes one list entry per round. For "foo ,  KEEP-ALIVE " the first round isolates "foo", the
    // second skips the comma and blanks and isolates "KEEP-ALIVE".
    size_t token_length = strlen(token);
    for (const char* p = list; *p != '\0';) {
        while (is_blank(*p) || *p == ',')
            p++;
        const char* start = p;
        while (*p != '\0' && *p != ',')
            p++;
        const char* stop = p;
        while (stop > start && is_blank(stop[-1]))
            stop--;
        // Comparing the lengths first keeps a mere prefix from matching: "keep-alive-ish" has 14
        // characters against 10.
        if (size_t(stop - start) == token_length && strncasecmp(start, token, token_length) == 0)
            return true;
    }
    return false;
}

}  // namespace

std::string CloudXMLEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so the ampersands of the entities written here are not escaped
    // again.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string CloudPollDocument(const CloudValue& values, const std::string& since, int32_t maxWait) {
    std::string out = "<poll xmlns:atom=\"";
    out += kAtomNamespace;
    out += "\" max_wait=\"";
    out += std::to_string(maxWait);
    out += "\">";
    append_uris(out, values, since);
    out += "</poll>";
    return out;
}

std::string CloudFormBody(const CloudObject& object, const std::string& clientDate) {
    std::string body;
    bool clientDateSeen = false;
    for (const auto& property : object.properties) {
        const std::string* text = boost::get<std::string>(&property.second);
        bool isClientDate = false;
        if (text != nullptr && append_field(body, property.first, *text, &isClientDate))
            clientDateSeen = clientDateSeen || isClientDate;
    }
    // The added field needs somewhere to store its flag, but nothing depends on it any more.
    bool ignored = false;
    if (!clientDateSeen)
        append_field(body, "client_date", clientDate, &ignored);
    return body;
}

std::string CloudHTTPDate(time_t moment) {
    // The names come from a fixed English table because strftime would follow the process locale.
    const char* const* names = JDT_english_langstrings.text;
    struct tm utc = {};
    // gmtime_r fails when the year does not fit its int field; the answer is then an empty text.
    if (gmtime_r(&moment, &utc) == nullptr)
        return std::string();
    char text[40];
    ut_snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", names[JDT_SHORT_DAY_NAMES + utc.tm_wday],
                utc.tm_mday, names[JDT_SHORT_MONTH_NAMES + utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
    return text;
}

std::string CloudClientDate(const a_timestamp& localNow, int utcOffsetSeconds) {
    a_timestamp utc = localNow;
    // Local time is ahead of UTC by the offset, so the offset is subtracted: 11:00 at 3600 seconds
    // moves by -60 minutes to 10:00.
    JDT_add(JDT_PART_MINUTE, -(utcOffsetSeconds / 60), &utc);
    a_datetime datetime = {};
    JDT_to_datetime(&utc, &datetime);
    char text[40];
    size_t length = JDT_format(&datetime, text, sizeof text - 1, "YYYY-MM-DDTHH:MM:SS.SSS", nullptr, nullptr, 0);
    return std::string(text, length);
}

bool CloudKeepsConnection(bool chunked, HTTPHeader_list* headers) {
    if (!chunked)
        return false;
    HTTPHeader_iter iter(headers);
    // Each Connection header is looked at, so a "close" in one does not outweigh a "keep-alive" in
    // another.
    while (HTTPHeader* header = iter.next()) {
        if (header->name != nullptr && header->value != nullptr && strcasecmp(header->name, "Connection") == 0 &&
            has_token(header->value, "keep-alive"))
            return true;
    }
    return false;
}

int32_t CloudParseVersion(const char* text) {
    // strtoll itself stops at the 64-bit limits, so digits too many even for that still reach the
    // clamps below. Text without leading digits gives 0.
    long long value = strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

int CloudTimeoutMilliseconds(int32_t seconds) {
    // Widened before multiplying, as 2147484 * 1000 already exceeds a 32-bit int.
    int64_t milliseconds = int64_t(seconds) * 1000;
    if (milliseconds > INT_MAX)
        return INT_MAX;
    if (milliseconds < INT_MIN)
        return INT_MIN;
    return int(milliseconds);
}

std::string CloudURLHost(const std::string& host) {
    // A host that already opens with a bracket is left alone, so it never gets a second pair;
    // "::1" becomes "[::1]".
    bool bracketed = !host.empty() && (host[0] == '[' || host[0] == '(');
    if (bracketed || !IsIPv6Text(host.c_str(), 0))
        return host;
    return "[" + host + "]";
}
