/*
 * Tests the cloud requests at two levels. The first tests call the formatting functions directly
 * and compare whole strings. The later ones run complete requests through ScriptedConnection,
 * which hands out a ScriptedHTTP in place of a network client: connect takes the next prepared
 * reply, the request code reads it as server output, and the bytes it writes collect in sent for
 * inspection. Replies must therefore be queued before the request runs, and sent must be cleared
 * between requests when a test looks at one alone.
 */
#include "cloud/client/cloud_request.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cloud/client/cloud_connection.h"
#include "cloud/client/cloud_object.h"
#include "cloud/client/cloud_request_format.h"
#include "utils/ut_stream.h"
#include "utils/ut_test_dir.h"

namespace {

// Serves as the body of several failing replies. A plain GET answering 500 is expected to parse it
// into an error object, while a download is expected to lift only its message text into the error.
const char kErrorDocument[] =
    "<m:error xmlns:m=\"http://schemas.microsoft.com/ado/2007/08/dataservices/metadata\">"
    "<m:code>-20001</m:code><m:message>Not allowed</m:message></m:error>";

// The caller wraps the returned pointer in a CloudValue, which then shares ownership of it. With
// an empty self no link is set, and the id "id-" shows up in the output wherever the code falls
// back to it.
CloudObject* object_with(const std::string& self, const std::string& updated) {
    CloudObject* object = new CloudObject();
    object->id = "id-" + self;
    if (!self.empty())
        object->links["self"] = CloudValue(self);
    object->updated = updated;
    return object;
}

// With an empty since, the object carries its own time and the text has no attribute. With "S",
// both are stamped "S" and the object's own time disappears.
TEST(CloudPollDocumentTest, ObjectsAndTextsInOrder) {
    CloudValueList* list = new CloudValueList();
    list->push_back(CloudValue(object_with("Tasks(5001)", "2026-01-01T10:00:00.000Z")));
    list->push_back(CloudValue("Tasks(5002)"));
    CloudValue values(list);
    EXPECT_EQ(CloudPollDocument(values, "", 7),
              "<poll xmlns:atom=\"http://www.w3.org/2005/Atom\" max_wait=\"7\">"
              "<uri atom:updated=\"2026-01-01T10:00:00.000Z\">Tasks(5001)</uri><uri>Tasks(5002)</uri></poll>");
    EXPECT_EQ(CloudPollDocument(values, "S", 0),
              "<poll xmlns:atom=\"http://www.w3.org/2005/Atom\" max_wait=\"0\">"
              "<uri atom:updated=\"S\">Tasks(5001)</uri><uri atom:updated=\"S\">Tasks(5002)</uri></poll>");
}

// The first object has no self link and so appears by its id; the second has no time but still
// gets an empty attribute. The number and the map leave no trace, and a lone number gives a poll
// element without children.
TEST(CloudPollDocumentTest, NestedListsAreWalkedAndOtherValuesSkipped) {
    CloudValueList* inner = new CloudValueList();
    inner->push_back(CloudValue(object_with("", "U")));
    inner->push_back(CloudValue(object_with("Hosts(12)", "")));
    inner->push_back(CloudValue(int32_t(4)));
    inner->push_back(CloudValue(new CloudValueMap()));
    CloudValueList* outer = new CloudValueList();
    outer->push_back(CloudValue(inner));
    outer->push_back(CloudValue("T"));
    EXPECT_EQ(CloudPollDocument(CloudValue(outer), "", 1),
              "<poll xmlns:atom=\"http://www.w3.org/2005/Atom\" max_wait=\"1\">"
              "<uri atom:updated=\"U\">id-</uri><uri atom:updated=\"\">Hosts(12)</uri><uri>T</uri></poll>");
    EXPECT_EQ(CloudPollDocument(CloudValue(int32_t(3)), "", 1),
              "<poll xmlns:atom=\"http://www.w3.org/2005/Atom\" max_wait=\"1\"></poll>");
}

// Escaping has to work in both places a caller's text can land, the attribute value and the
// element's content.
TEST(CloudPollDocumentTest, MarkupCharactersAreEscaped) {
    CloudValueList* list = new CloudValueList();
    list->push_back(CloudValue(object_with("Tasks?a=1&b=2", "<\"u\">")));
    list->push_back(CloudValue("it's <x>"));
    EXPECT_EQ(CloudPollDocument(CloudValue(list), "", 2),
              "<poll xmlns:atom=\"http://www.w3.org/2005/Atom\" max_wait=\"2\">"
              "<uri atom:updated=\"&lt;&quot;u&quot;&gt;\">Tasks?a=1&amp;b=2</uri>"
              "<uri>it&apos;s &lt;x&gt;</uri></poll>");
    EXPECT_EQ(CloudPollDocument(CloudValue("x"), "a&b", 2),
              "<poll xmlns:atom=\"http://www.w3.org/2005/Atom\" max_wait=\"2\">"
              "<uri atom:updated=\"a&amp;b\">x</uri></poll>");
}

// The number under "a" and the empty "c" are skipped without leaving a stray "&". Names are
// encoded like values, so "d&e" cannot split into two fields. The expected text also fixes %20 for
// a blank and lower-case hex digits.
TEST(CloudFormBodyTest, TextPropertiesInKeyOrderThenClientDate) {
    CloudObject object;
    object.properties["b"] = CloudValue("x y");
    object.properties["a"] = CloudValue(int32_t(3));
    object.properties["c"] = CloudValue("");
    object.properties["d&e"] = CloudValue("1=2");
    EXPECT_EQ(CloudFormBody(object, "2026-01-01T10:00:00.000"),
              "b=x%20y&d%26e=1%3d2&client_date=2026-01-01T10%3a00%3a00.000");
}

// The name is written in the case it was given, and the default "D" must not follow it. The third
// case has blanks around the name, which are gone from the encoded form before it is compared.
TEST(CloudFormBodyTest, ClientDateInAnyCaseSuppressesTheAddedOne) {
    const char* const cases[][2] = {
        {"CLIENT_DATE", "CLIENT_DATE=given"},
        {"client_date", "client_date=given"},
        {" Client_Date ", "Client_Date=given"},
    };
    for (const auto& c : cases) {
        CloudObject object;
        object.properties[c[0]] = CloudValue("given");
        EXPECT_EQ(CloudFormBody(object, "D"), c[1]) << c[0];
    }
    // An empty client_date is left out and so does not count.
    CloudObject empty;
    empty.properties["client_date"] = CloudValue("");
    EXPECT_EQ(CloudFormBody(empty, "D"), "client_date=D");
}

// The moments exercise different table entries, such as weekday 0 with month 10 for the first. The
// last one is the day after 28 February, 2026 being no leap year.
TEST(CloudDateTextTest, HTTPDateIsEnglishUTC) {
    EXPECT_EQ(CloudHTTPDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(CloudHTTPDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(CloudHTTPDate(1772323200), "Sun, 01 Mar 2026 00:00:00 GMT");
}

// Switches to a German locale: an installed one, else one compiled into dir,
// which LOCPATH then names. NULL when neither works.
const char* use_german_locale(const TestDir& dir) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
        if (setlocale(LC_ALL, name) != nullptr)
            return name;
    }
    // The name passed to localedef contains a slash, so the result goes to that directory and not
    // to the system's archive. A failing command, for instance when the tool or its source files
    // are absent, ends in the skip of the test.
    std::string command = "localedef -i de_DE -f UTF-8 '" + dir.path("de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (!dir.ok() || system(command.c_str()) != 0)
        return nullptr;
    // Must come before setlocale, which consults LOCPATH while it loads the locale.
    setenv("LOCPATH", dir.path("").c_str(), 1);
    return setlocale(LC_ALL, "de_DE.UTF-8") != nullptr ? "de_DE.UTF-8" : nullptr;
}

TEST(CloudDateTextTest, HTTPDateIgnoresTheProcessLocale) {
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    std::string saved = setlocale(LC_ALL, nullptr);
    TestDir dir;
    const char* chosen = use_german_locale(dir);
    if (chosen == nullptr)
        GTEST_SKIP() << "no German locale is installed and localedef cannot make one";
    // A probe that the locale really took effect: strftime must give "Mo" for Monday. Without it
    // the test could pass in an English locale and prove nothing.
    char weekday[16] = "";
    struct tm monday = {};
    monday.tm_wday = 1;
    strftime(weekday, sizeof weekday, "%a", &monday);
    std::string text = CloudHTTPDate(784111777);
    // The locale goes back before the checks, so a failing one does not leave later tests running
    // in German.
    setlocale(LC_ALL, saved.c_str());
    unsetenv("LOCPATH");
    EXPECT_STREQ(weekday, "Mo") << chosen << " is not in effect";
    EXPECT_EQ(text, "Sun, 06 Nov 1994 08:49:37 GMT") << chosen;
}

// Takes the month as 1 to 12, as people write it, and stores it counted from 0 as a_datetime is
// used here. The other fields are stored as given.
a_timestamp local_time(int year, int month, int day, int hour, int minute, int second, uint32_t microsecond) {
    a_datetime datetime = {};
    datetime.year = uint16_t(year);
    datetime.month = uint8_t(month - 1);
    datetime.day = uint8_t(day);
    datetime.hour = uint8_t(hour);
    datetime.minute = uint8_t(minute);
    datetime.second = uint8_t(second);
    datetime.microsecond = microsecond;
    a_timestamp timestamp = {};
    datetime.to_timestamp(&timestamp);
    return timestamp;
}

TEST(CloudDateTextTest, ClientDateIsUTCWithMilliseconds) {
    // 123456 microseconds must come out as .123, the rest being cut off.
    a_timestamp berlin = local_time(2026, 1, 1, 11, 0, 0, 123456);
    EXPECT_EQ(CloudClientDate(berlin, 3600), "2026-01-01T10:00:00.123");
    EXPECT_EQ(CloudClientDate(berlin, 0), "2026-01-01T11:00:00.123");
    // West of UTC across midnight and the year; seconds of an offset are dropped.
    a_timestamp early = local_time(2025, 12, 31, 23, 15, 59, 0);
    // -5430 / 60 truncates to -90, so 90 minutes are added: 23:15:59 on 31 December becomes
    // 00:45:59 on 1 January, with the seconds untouched.
    EXPECT_EQ(CloudClientDate(early, -5400 - 30), "2026-01-01T00:45:59.000");
}

// Each row gives the values of the Connection headers, one header per value. The rows cover a
// longer list, odd spacing and case, a second header, and two near misses that share the token's
// first ten characters.
TEST(CloudKeepAliveTest, OnlyChunkedBodiesWithTheKeepAliveToken) {
    struct Case {
        bool chunked;
        std::vector<const char*> connection;
        bool keeps;
    };
    const Case cases[] = {
        {true, {"keep-alive"}, true},
        {true, {"Keep-Alive, foo"}, true},
        {true, {"foo ,  KEEP-ALIVE "}, true},
        {true, {"close", "keep-alive"}, true},
        {true, {"close"}, false},
        {true, {"keep-alive-ish"}, false},
        {true, {"keep-alive;x"}, false},
        {false, {"keep-alive"}, false},
        {true, {}, false},
    };
    for (const Case& c : cases) {
        HTTPHeader_list headers;
        // Present in each case, so that a header whose name merely resembles the token cannot be
        // what keeps the connection.
        headers.append(new HTTPHeader("Keep-Alive", "timeout=5"));
        for (const char* value : c.connection)
            headers.append(new HTTPHeader("connection", value));
        EXPECT_EQ(CloudKeepsConnection(c.chunked, &headers), c.keeps)
            << c.chunked << " " << (c.connection.empty() ? "(none)" : c.connection[0]);
        // The headers were created with new above; this releases them before the next case builds
        // its own list.
        DeleteHeaderList(&headers);
    }
}

// Covers both ends of each conversion. 2147483 seconds is the last value that fits, as 2147483000
// is below 2147483647; one second more saturates. The longest version text overflows even 64 bits
// and must still end at INT32_MAX.
TEST(CloudNumbersTest, VersionsClampAndTimeoutsSaturate) {
    EXPECT_EQ(CloudParseVersion("2"), 2);
    EXPECT_EQ(CloudParseVersion(" 7abc"), 7);
    EXPECT_EQ(CloudParseVersion("+5"), 5);
    EXPECT_EQ(CloudParseVersion("abc"), 0);
    EXPECT_EQ(CloudParseVersion(""), 0);
    EXPECT_EQ(CloudParseVersion("99999999999"), INT32_MAX);
    EXPECT_EQ(CloudParseVersion("-99999999999"), INT32_MIN);
    EXPECT_EQ(CloudParseVersion("999999999999999999999999"), INT32_MAX);
    EXPECT_EQ(CloudTimeoutMilliseconds(45), 45000);
    EXPECT_EQ(CloudTimeoutMilliseconds(2147483), 2147483000);
    EXPECT_EQ(CloudTimeoutMilliseconds(2147484), INT_MAX);
    EXPECT_EQ(CloudTimeoutMilliseconds(INT32_MAX), INT_MAX);
}

// Output into a text.
class TextOStream : public UTOStream {
public:
    // The sink is borrowed and must outlive the stream.
    explicit TextOStream(std::string* sink) : m_sink(sink) {}
    // Reports the full count as written, so the sender never sees a short write.
    int32_t write(const void* data, uint32_t n) override {
        m_sink->append(static_cast<const char*>(data), n);
        return int32_t(n);
    }

private:
    std::string* m_sink;
};

// A client whose connections are scripted: each connect takes the next reply
// text as everything the server sends on that connection, and what is
// written is collected in sent.
class ScriptedHTTP : public HTTPConnection {
public:
    int connect() override {
        // A connection still open takes no new reply and goes on reading the current one. This is
        // what lets a test tell reuse from reconnecting.
        if (connected)
            return HTTP_OK;
        // Checked before anything changes, so a refused attempt is not counted, takes no reply and
        // leaves sent empty.
        if (refuse)
            return HTTP_SOCKET_ERROR;
        connects++;
        connected = 1;
        output = new TextOStream(&sent);
        // Drops the stream of the previous connection, so bytes left unread there cannot appear as
        // the start of this one.
        delete input;
        input = nullptr;
        // When the replies have run out, the server sends nothing: the request then meets the end
        // of its input at once.
        current = replies.empty() ? std::string() : replies.front();
        if (!replies.empty())
            replies.erase(replies.begin());
        return HTTP_OK;
    }
    int create_input_stream() override {
        input = new UTBufIStream(current.data(), uint32_t(current.size()));
        return HTTP_OK;
    }

    // Consumed from the front, one per connection and not one per request. Several responses for a
    // kept connection are joined into a single entry.
    std::vector<std::string> replies;
    std::string current;
    // Grows across connections until a test clears it.
    std::string sent;
    // Counts the connections really opened, not the calls to connect.
    int connects = 0;
    bool refuse = false;
};

class ScriptedConnection : public CloudWSConnection {
public:
    // The two URLs differ on purpose in the port. The request line is expected to follow the
    // first, without a port, while the client keeps 8080 from the second.
    ScriptedConnection() : CloudWSConnection("http://svc.test/nimbra/") { http.set_url("http://svc.test:8080/nimbra"); }
    HTTPConnection* getHTTPConnection() override { return &http; }
    ScriptedHTTP http;
};

// The headers passed in must each end with a line break, as the length line follows them directly.
// The length always matches the body, so the response is complete but not chunked.
std::string reply(int status, const std::string& headers, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends the body as one chunk, its size in hex, then the zero chunk that ends it: "three" becomes
// size 5, the text, and 0. An empty body would itself be written as the ending chunk, so the tests
// pass a non-empty one.
std::string chunked_reply(int status, const std::string& headers, const std::string& body) {
    char size[16];
    snprintf(size, sizeof size, "%zx", body.size());
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nTransfer-Encoding: chunked\r\n" + headers + "\r\n" +
           size + "\r\n" + body + "\r\n0\r\n\r\n";
}

// The reference points into the error that value shares, so value must live as long as it is used.
// Callers either keep the CloudValue in a variable or finish within one expression. A value that
// is no error gives an all-zero one, where boost::get would throw.
const CloudWSError& ws_error_of(const CloudValue& value) {
    static CloudWSError none(0, 0, 0);
    if (!value.isError())
        return none;
    return dynamic_cast<const CloudWSError&>(*boost::get<boost::shared_ptr<CloudError>>(value));
}

// The header lines of the request head starting at offset.
std::vector<std::string> header_names(const std::string& sent, size_t offset = 0) {
    std::vector<std::string> names;
    // Starts behind the request line. The loop ends at the blank line closing the head, where the
    // next line break is found exactly at the line's start.
    size_t line = sent.find("\r\n", offset) + 2;
    for (size_t stop; (stop = sent.find("\r\n", line)) != line && stop != std::string::npos; line = stop + 2)
        names.push_back(sent.substr(line, sent.find(':', line) - line));
    return names;
}

// Finds the first header of that name, compared with case. The search includes the line break
// before the name, so the name cannot match in the middle of another header or on the request
// line.
std::string header_value(const std::string& sent, const std::string& name) {
    size_t at = sent.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "(none)";
    // Skips the name and four more characters, the line break before it and the ": " behind it.
    at += name.size() + 4;
    return sent.substr(at, sent.find("\r\n", at) - at);
}

TEST(CloudRequestSteps, RequestLineAndHeadersInOrder) {
    ScriptedConnection connection;
    connection.setCredentials("u", "p");
    connection.http.replies = {reply(200, "Content-Type: text/plain\r\n", "hello")};
    CloudValueMap parameters;
    parameters["z"] = CloudValue("1");
    parameters["a"] = CloudValue(int32_t(5));
    parameters["$filter"] = CloudValue("type:host");
    // The parameters appear in key order, "$filter" before "a" before "z", whatever order they
    // were set in. The number keeps its name but is sent with an empty value.
    CloudValue value = CloudGetResource(&connection, "Objects", parameters);
    ASSERT_TRUE(value.isInt());
    const std::string& sent = connection.http.sent;
    EXPECT_EQ(sent.substr(0, sent.find("\r\n")),
              "GET http://svc.test/nimbra/Objects?$filter=type%3ahost&a=&z=1 HTTP/1.1");
    EXPECT_EQ(header_names(sent), (std::vector<std::string>{"Authorization", "X-Nimbralib-Accept-Version",
                                                             "X-Nimbralib-Version", "Date", "Host"}));
    // "dTpw" is the Base64 form of "u:p".
    EXPECT_EQ(header_value(sent, "Authorization"), "Basic dTpw");
    EXPECT_EQ(header_value(sent, "X-Nimbralib-Accept-Version"), "1");
    EXPECT_EQ(header_value(sent, "Host"), "svc.test");
    // The date depends on the clock, so only its fixed width is checked, 29 characters as in "Sun,
    // 06 Nov 1994 08:49:37 GMT".
    EXPECT_EQ(header_value(sent, "Date").size(), 29u);
    EXPECT_FALSE(connection.http.connected);
}

// The second path already starts at the root, so it must not gain another "/nimbra". The last one
// is a full URL of a different host; it is treated as a relative path, and the request stays on
// the configured host and port.
TEST(CloudRequestSteps, URLChoice) {
    const char* const cases[][2] = {
        {"Objects", "http://svc.test/nimbra/Objects"},
        {"/nimbra/Tasks(5001)", "http://svc.test/nimbra/Tasks(5001)"},
        {"http://svc.test/nimbra/Tasks(5001)", "http://svc.test/nimbra/Tasks(5001)"},
        {"http://other.test/x", "http://svc.test/nimbra/http://other.test/x"},
    };
    for (const auto& c : cases) {
        ScriptedConnection connection;
        connection.http.replies = {reply(204, "", "")};
        CloudGetResource(&connection, c[0], CloudValueMap());
        // The search starts at 4, behind "GET ", and so finds the blank that ends the URL.
        EXPECT_EQ(connection.http.sent.substr(0, connection.http.sent.find(' ', 4)), std::string("GET ") + c[1]);
        EXPECT_EQ(connection.http.port, 8080);
    }
}

TEST(CloudRequestSteps, BodiesOfPollPostPutAndDelete) {
    ScriptedConnection connection;
    // None of these replies is chunked, so each request closes its connection and the next takes a
    // reply of its own.
    connection.http.replies = {reply(204, "", ""), reply(204, "", ""), reply(204, "", ""), reply(204, "", "")};
    CloudObject object;
    object.id = "Tasks(9)";
    object.properties["b"] = CloudValue("x y");

    // The wait of -1 is replaced by the connection's response time-out, seen below as max_wait 45.
    EXPECT_TRUE(CloudPollResources(&connection, CloudValue("T&1"), "", -1).isInt());
    // A reference, so that clearing it empties the client's own record before the next request.
    std::string& sent = connection.http.sent;
    EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "POST http://svc.test/nimbra/op/poll HTTP/1.1");
    EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4),
              "<poll xmlns:atom=\"http://www.w3.org/2005/Atom\" max_wait=\"45\"><uri>T&amp;1</uri></poll>");
    EXPECT_EQ(header_names(sent).back(), "Content-length");

    sent.clear();
    EXPECT_TRUE(CloudPostResource(&connection, object, "tasks").isInt());
    // Only the first 20 characters are compared, up to and including "client_date=", because the
    // value behind them is the current time.
    EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4, 20), "b=x%20y&client_date=");
    EXPECT_EQ(header_value(sent, "Content-Type"), "(none)");

    sent.clear();
    EXPECT_TRUE(CloudUpdateObject(&connection, object).isInt());
    EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "PUT http://svc.test/nimbra/Tasks(9) HTTP/1.1");
    EXPECT_EQ(header_value(sent, "Content-length"), "10");
    EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), "update me!");

    sent.clear();
    object.links["edit"] = CloudValue("Tasks(9)/edit");
    EXPECT_TRUE(CloudDeleteObject(&connection, object).isInt());
    EXPECT_EQ(sent.substr(0, sent.find("\r\n")), "DELETE http://svc.test/nimbra/Tasks(9)/edit HTTP/1.1");
    // The blank line is the last thing sent, so a DELETE carries no body.
    EXPECT_EQ(sent.find("\r\n\r\n") + 4, sent.size());
}

TEST(CloudRequestSteps, StatusesAndParsedBodies) {
    ScriptedConnection connection;
    connection.http.replies = {reply(404, "Content-Type: application/xml\r\n", kErrorDocument),
                               reply(500, "Content-Type: application/xml\r\n", kErrorDocument),
                               reply(503, "", ""), reply(405, "", "")};
    // Kept in a variable because notFound refers to the error inside it.
    CloudValue missing = CloudGetResource(&connection, "Tasks(1)", CloudValueMap());
    const CloudWSError& notFound = ws_error_of(missing);
    EXPECT_EQ(notFound.phase(), CLOUD_PHASE_READ_HEAD);
    EXPECT_EQ(notFound.category(), CLOUD_ERR_NOT_FOUND);
    EXPECT_EQ(notFound.httpStatus(), 404);
    EXPECT_EQ(notFound.transportCode(), 0);
    EXPECT_EQ(notFound.request(), "Tasks(1)");
    // The 404 came with an error document, yet the message is empty: a plain GET does not read the
    // body of that status. The 500 below takes the other way and is parsed.
    EXPECT_EQ(notFound.message(), "");

    CloudValue failed = CloudGetResource(&connection, "Tasks(1)", CloudValueMap());
    ASSERT_TRUE(failed.isObject());
    EXPECT_EQ(boost::get<boost::shared_ptr<CloudObject>>(failed)->type, CLOUD_OBJECT_ERROR);

    EXPECT_EQ(ws_error_of(CloudGetService(&connection)).category(), CLOUD_ERR_UNAVAILABLE);
    EXPECT_EQ(ws_error_of(CloudGetService(&connection)).category(), CLOUD_ERR_NOT_POSSIBLE);
    // One connection per reply, as a response with a plain length does not keep it open, whether
    // it succeeded or failed.
    EXPECT_EQ(connection.http.connects, 4);
    EXPECT_FALSE(connection.http.connected);
}

// The phase tells how far a request came. A refused connection fails before a byte is sent; a
// status that is not a number fails while the head is read, and the connection must then be closed
// as well.
TEST(CloudRequestSteps, TransportFailures) {
    ScriptedConnection refused;
    refused.http.refuse = true;
    CloudValue notConnected = CloudGetService(&refused);
    const CloudWSError& connectError = ws_error_of(notConnected);
    EXPECT_EQ(connectError.phase(), CLOUD_PHASE_CONNECT);
    EXPECT_EQ(connectError.category(), CLOUD_ERR_SOCKET);
    EXPECT_EQ(refused.http.sent, "");

    ScriptedConnection garbled;
    garbled.http.replies = {"HTTP/1.1 2x0 OK\r\n\r\n"};
    CloudValue badHead = CloudGetService(&garbled);
    const CloudWSError& headError = ws_error_of(badHead);
    EXPECT_EQ(headError.phase(), CLOUD_PHASE_READ_HEAD);
    EXPECT_EQ(headError.category(), CLOUD_ERR_BAD_MESSAGE);
    EXPECT_FALSE(garbled.http.connected);
}

// The version is taken even from a 404 and under a lower-case header name. It is stored on the
// connection and goes out with the next request, already clamped.
TEST(CloudRequestSteps, AnnouncedVersionIsSentBackClamped) {
    ScriptedConnection connection;
    connection.http.replies = {reply(404, "x-nimbralib-version: 99999999999\r\n", ""), reply(200, "", "")};
    CloudGetService(&connection);
    EXPECT_EQ(connection.getProtocolVersion(), INT32_MAX);
    connection.http.sent.clear();
    CloudGetService(&connection);
    EXPECT_EQ(header_value(connection.http.sent, "X-Nimbralib-Version"), "2147483647");
}

TEST(CloudRequestSteps, CredentialsAreAskedUntilBothAreGiven) {
    // Static, because the callback captures nothing and can reach only variables of static
    // lifetime. They are therefore reset by hand below.
    static std::vector<std::pair<std::string, std::string>> answers;
    static int asked;
    // One answer per call, so the callback may run twice at most. The first has an empty password,
    // which is used for that request but makes the next one ask again.
    answers = {{"u", ""}, {"u", "p"}};
    asked = 0;
    ScriptedConnection connection;
    connection.setCredentialsCallback([](std::string* user, std::string* password) {
        *user = answers[size_t(asked)].first;
        *password = answers[size_t(asked)].second;
        asked++;
        return true;
    });
    connection.http.replies = {reply(204, "", ""), reply(204, "", ""), reply(204, "", "")};
    std::vector<std::string> sent;
    for (int i = 0; i < 3; i++) {
        connection.http.sent.clear();
        CloudGetService(&connection);
        sent.push_back(header_value(connection.http.sent, "Authorization"));
    }
    EXPECT_EQ(asked, 2);
    // "dTo=" is "u:" and "dTpw" is "u:p" in Base64. The third request repeats the second's header
    // without a further question.
    EXPECT_EQ(sent, (std::vector<std::string>{"Basic dTo=", "Basic dTpw", "Basic dTpw"}));
}

TEST(CloudRequestSteps, KeepAliveOnlyAfterACompleteChunkedBody) {
    const std::string keep = "Connection: keep-alive\r\n";
    ScriptedConnection kept;
    // All three responses form one connection's input, so each request must consume exactly its
    // own. The 404 in the middle is the hard one: its body is not parsed, and unless it is drained
    // the third request would read "two" as its head.
    kept.http.replies = {chunked_reply(200, keep, "one") + chunked_reply(404, keep, "two") +
                         chunked_reply(200, keep, "three")};
    for (int i = 0; i < 3; i++)
        CloudGetService(&kept);
    EXPECT_EQ(kept.http.connects, 1);
    EXPECT_TRUE(kept.http.connected);

    ScriptedConnection byLength;
    // Same header, but the bodies have a length and are not chunked, which is enough to close the
    // connection after each.
    byLength.http.replies = {reply(200, keep, "one"), reply(200, keep, "two")};
    CloudGetService(&byLength);
    CloudGetService(&byLength);
    EXPECT_EQ(byLength.http.connects, 2);
    EXPECT_FALSE(byLength.http.connected);

    // The unread rest is drained, but not beyond its bound; a cut chunk closes.
    ScriptedConnection tooLong;
    // 70 * 1024 is 71680 bytes, more than the draining accepts, so the connection is closed
    // although the body is complete.
    tooLong.http.replies = {chunked_reply(404, keep, std::string(70 * 1024, 'x'))};
    CloudGetService(&tooLong);
    EXPECT_FALSE(tooLong.http.connected);
    ScriptedConnection cut;
    // The chunk announces hex 10, that is 16 bytes, but only the 5 of "short" arrive.
    cut.http.replies = {"HTTP/1.1 404 X\r\nTransfer-Encoding: chunked\r\n" + keep + "\r\n10\r\nshort"};
    CloudGetService(&cut);
    EXPECT_FALSE(cut.http.connected);
}

// Read in binary so the bytes compare exactly. A file that cannot be opened gives an empty text.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CloudRequestSteps, DownloadOutsideSuccessLeavesTheTargetAlone) {
    TestDir dir;
    ASSERT_TRUE(dir.ok());
    // The file exists beforehand with known bytes, so both truncating and replacing it would be
    // noticed.
    std::string target = dir.write("x", "kept bytes");
    struct Case {
        int status;
        std::string headers;
        std::string body;
        int32_t category;
        const char* message;
    };
    // The message is the status, followed by the error document's text when there is one. The
    // plain text "teapot" is not quoted. Statuses without a category of their own fall under
    // CLOUD_ERR_DOWNLOAD_STATUS, even 304, which is no failure in HTTP itself.
    const Case cases[] = {
        {500, "Content-Type: application/xml\r\n", kErrorDocument, CLOUD_ERR_DOWNLOAD_STATUS,
         "HTTP 500: Not allowed"},
        {404, "Content-Type: application/xml\r\n", kErrorDocument, CLOUD_ERR_NOT_FOUND, "HTTP 404: Not allowed"},
        {401, "", "", CLOUD_ERR_NOT_AUTHORISED, "HTTP 401"},
        {304, "", "", CLOUD_ERR_DOWNLOAD_STATUS, "HTTP 304"},
        {418, "Content-Type: text/plain\r\n", "teapot", CLOUD_ERR_DOWNLOAD_STATUS, "HTTP 418"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ScriptedConnection connection;
        connection.http.replies = {reply(c.status, c.headers, c.body)};
        CloudValue value = CloudDownloadResource(&connection, "files/x", target);
        const CloudWSError& error = ws_error_of(value);
        EXPECT_EQ(error.phase(), CLOUD_PHASE_READ_HEAD);
        EXPECT_EQ(error.category(), c.category);
        EXPECT_EQ(error.transportCode(), 0);
        EXPECT_EQ(error.httpStatus(), c.status);
        EXPECT_EQ(error.request(), "files/x");
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(read_file(target), "kept bytes");
    }

    ScriptedConnection connection;
    connection.http.replies = {chunked_reply(200, "", "new bytes")};
    // The target is the directory here, so the file name comes from the last part of the path.
    // That is "x", the file the failing downloads left alone, and this time its bytes are
    // replaced.
    CloudValue value = CloudDownloadResource(&connection, "files/x", dir.path(""));
    ASSERT_TRUE(value.isString());
    EXPECT_EQ(read_file(dir.path("x")), "new bytes");
}

}  // namespace
