// Response heads and bodies on memory streams, delivered whole and one byte
// per read; headers and query-parameter encoding.

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <sys/time.h>
#include <string>
#include <vector>

#include "net/net_http.h"
#include "net/net_http_response.h"
#include "net/net_test_util.h"
#include "utils/etc/ut_memory.h"

namespace {

// While set, every gettimeofday answers an hour later than the one before.
bool g_step_wall_clock = false;

}  // namespace

// Defined here with C linkage to stand in for the library's gettimeofday in this program. Real
// time comes from clock_gettime, so the function does not call itself.
extern "C" int gettimeofday(struct timeval* now, void*)
{
    static time_t hours = 0;
    timespec real;
    clock_gettime(CLOCK_REALTIME, &real);
    // Two calls with the flag set answer one and then two hours ahead. Once it is cleared the two
    // hours stay added, so the clock does not jump back between tests.
    now->tv_sec = real.tv_sec + (g_step_wall_clock ? ++hours * 3600 : hours * 3600);
    now->tv_usec = suseconds_t(real.tv_nsec / 1000);
    return 0;
}

namespace {

// Delivers its bytes one per read, after `stalls` reads that deliver nothing
// while the stream stays open.
class TrickleStream : public UTIStream {
public:
    TrickleStream(const std::string& data, int stalls) : m_data(data), m_stalls(stalls) {}
    uint32_t read(void* buf, uint32_t n) override
    {
        // Returning 0 without closing means "no data yet" to the response, which pauses and asks
        // again; the close below turns the same 0 into the end of the input.
        if (m_stalls > 0) {
            m_stalls--;
            return 0;
        }
        if (n == 0 || m_pos == m_data.size()) {
            close();
            return 0;
        }
        static_cast<char*>(buf)[0] = m_data[m_pos++];
        return 1;
    }

private:
    std::string m_data;
    size_t m_pos = 0;
    int m_stalls;
};

// The -1 defaults are no result code, so a field that was never filled in cannot pass for success.
// body_error keeps its -1 when the head fails, as the body is then not read.
struct Parsed {
    int code = -1;
    int status = 0;
    int chunked = 0;
    std::vector<std::string> headers;  // "name|value"
    std::vector<size_t> windows;       // sizes of the body blocks
    std::string body;
    int body_error = -1;
};

// Reads a whole response from wire, window by window, or with piece set in
// reads of up to piece bytes through read_some.
Parsed parse(const std::string& wire, bool one_byte, HTTPConnection* connection = nullptr, uint32_t piece = 0)
{
    UTBufIStream whole(wire.data(), uint32_t(wire.size()));
    TrickleStream trickle(wire, 0);
    // Both streams hold the same bytes; the choice decides only how many arrive per read, which
    // must not change what is parsed.
    UTIStream* input = one_byte ? static_cast<UTIStream*>(&trickle) : &whole;
    HTTPResponse response(connection);
    Parsed parsed;
    parsed.code = response.read_head(input, nullptr);
    parsed.status = response.status;
    parsed.chunked = response.chunked;
    HTTPHeader_iter iter(&response.headers);
    // Name and value can be used unchecked, because the parser drops a header in which either is
    // NULL.
    while (HTTPHeader* header = iter.next())
        parsed.headers.push_back(std::string(header->name) + "|" + header->value);
    if (parsed.code != 0)
        return parsed;
    std::vector<char> block(piece);
    // The guard bounds the loop, so a body that never ends gives a failed comparison instead of a
    // hanging test. With piece 0 the loop is skipped and the windows below do all the reading.
    for (int guard = 0; guard < 100000 && piece != 0; guard++) {
        uint32_t got = response.read_some(block.data(), piece);
        if (got == 0)
            break;
        parsed.windows.push_back(got);
        parsed.body.append(block.data(), got);
    }
    for (int guard = 0; guard < 100000 && !response.closed; guard++) {
        response.fill();
        // At the end of the body fill closes the response and leaves the window empty. Otherwise
        // the window is used up by moving cur to end, so the next fill starts with nothing
        // pending.
        if (response.cur < response.end) {
            parsed.windows.push_back(size_t(response.end - response.cur));
            parsed.body.append(reinterpret_cast<const char*>(response.cur), size_t(response.end - response.cur));
            response.cur = response.end;
        }
    }
    // Asked only after draining, since an early end or a malformed chunk is not known until the
    // reading gets there.
    parsed.body_error = response.error();
    return parsed;
}

// The parameter is the delivery: false gives the whole wire at once, true one byte per read.
class ResponseParse : public ::testing::TestWithParam<bool> {};

// A status of 0 means it is not compared. Headers are compared when the code is 0 or when some are
// listed, so a failing case can still state what was parsed before the failure.
struct HeadCase {
    const char* wire;
    int code;
    int status;
    std::vector<std::string> headers;
};

TEST_P(ResponseParse, Heads)
{
    // 8 bytes of name, colon and blank plus 292 of value make 300, above the 255 a line may hold.
    const std::string long_line = "X-Long: " + std::string(292, 'v') + "\r\n";
    // Lines that break the line or header rules give 7, a bad status line or an input that ends
    // early gives 6. A bare LF after the status line is therefore 7, as the line fails before its
    // status is looked at. Where no status was parsed, 200 is the value set by the constructor.
    // The length of twenty nines exceeds 64 bits; repeated lengths pass only when they agree.
    const HeadCase cases[] = {
        {"HTTP/1.1 404 Not Found\r\nContent-Type: text/xml\r\nTransfer-encoding: Chunked\r\n\r\n0\r\n\r\n", 0, 404,
         {"Content-Type|text/xml", "Transfer-encoding|Chunked"}},
        {"HTTP/1.1 200 OK\r\nX: y\r\n\r\n", 0, 200, {"X|y"}},
        {"HTTP/1.1 200\r\nA: b\r\n\r\n", 0, 200, {"A|b"}},
        {"HTTP/1.0 302 Found\r\n  Content-Type  :  text/xml  \r\nEmpty:\r\n\r\n", 0, 302,
         {"Content-Type|text/xml", "Empty|"}},
        {"HTTP/1.1 200 OK\r\nBad Header\r\n\r\n", 7, 200, {}},
        {"HTTP/1.1 200 OK\r\n\"q\": 1\r\n\r\n", 7, 200, {}},
        {"HTTP/1.1 200 OK\r\n: nameless\r\n\r\n", 7, 200, {}},
        {"HTTP/1.1 200 OK\r\nA: b\rc\r\n\r\n", 7, 200, {}},
        {"HTTP/1.1 200 OK\nA: b\r\n\r\n", 7, 0, {}},
        {"HTTP/2 200 OK\r\n\r\n", 6, 200, {}},
        {"HTTP/1.1 abc\r\n\r\n", 6, 200, {}},
        {"ICY 200 OK\r\n\r\n", 6, 200, {}},
        {"HTTP/1.1 200 OK\r\nA: b\r\n", 6, 200, {"A|b"}},
        {"HTTP/1.1 20", 6, 200, {}},
        {"", 6, 200, {}},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n", 7, 200, {}},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", 7, 200, {}},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", 7, 200, {}},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\ncontent-length: 4\r\n\r\n", 7, 200, {}},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 0, 200,
         {"Content-Length|3", "Content-Length|3"}},
    };
    for (const HeadCase& c : cases) {
        // The wire is converted from a C string and ends at its first NUL, so a case with a NUL
        // inside needs another form.
        Parsed parsed = parse(c.wire, GetParam());
        EXPECT_EQ(parsed.code, c.code) << c.wire;
        if (c.status != 0) {
            EXPECT_EQ(parsed.status, c.status) << c.wire;
        }
        if (c.code == 0 || !c.headers.empty()) {
            EXPECT_EQ(parsed.headers, c.headers) << c.wire;
        }
    }
    EXPECT_EQ(parse(std::string("HTTP/1.1 200 OK\r\n") + long_line + "\r\n", GetParam()).code, 7);
    EXPECT_EQ(parse("HTTP/1.1 200 " + std::string(300, 'R') + "\r\n\r\n", GetParam()).code, 7);
    // The coding name is matched in any case, while another coding such as gzip leaves the flag at
    // 0.
    EXPECT_EQ(parse("HTTP/1.1 404 Not Found\r\nTransfer-encoding: Chunked\r\n\r\n0\r\n\r\n", GetParam()).chunked, 1);
    EXPECT_EQ(parse("HTTP/1.1 200 OK\r\nTransfer-encoding: gzip\r\n\r\n", GetParam()).chunked, 0);
}

// The body holds what must be delivered before the end or the failure, so a case with an error can
// still expect data.
struct BodyCase {
    const char* name;
    std::string wire;
    std::string body;
    int error;
};

std::vector<BodyCase> bodyCases()
{
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string length3 = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n";
    // "size overflow" has 17 hexadecimal digits: after 16 the total is 2^60, and one more shift by
    // 4 would not fit 64 bits. In "no CR LF after data" the line due to be empty reads "XY0",
    // which gives 6. The overlong size line fails as 7 in read_line and is reported as 6, because
    // inside a body it counts as a malformed body. An early end is 6 for a counted or chunked body
    // but 0 for one that runs to the close.
    return {
        {"chunked", chunked + "5\r\nhello\r\n0\r\n\r\n", "hello", 0},
        {"two chunks", chunked + "5\r\nhello\r\n1\r\n!\r\n0\r\n\r\nafter", "hello!", 0},
        {"extensions", chunked + "5;name=v\r\nhello\r\n0 ; last\r\n\r\n", "hello", 0},
        {"upper hex", chunked + "A\r\n0123456789\r\n0\r\n\r\n", "0123456789", 0},
        {"trailers", chunked + "2\r\nhi\r\n0\r\nX-Sum: 1\r\nX-More: 2\r\n\r\n", "hi", 0},
        {"not hex", chunked + "zz\r\nhello\r\n0\r\n\r\n", "", 6},
        {"empty size", chunked + "\r\nhello\r\n", "", 6},
        {"size overflow", chunked + "10000000000000000\r\nhello\r\n", "", 6},
        {"size line too long", chunked + "5" + std::string(300, ' ') + "\r\nhello\r\n0\r\n\r\n", "", 6},
        {"no CR LF after data", chunked + "5\r\nhelloXY0\r\n\r\n", "hello", 6},
        {"cut inside chunk", chunked + "5\r\nhel", "hel", 6},
        {"cut before last chunk", chunked + "5\r\nhello\r\n", "hello", 6},
        {"cut in trailers", chunked + "5\r\nhello\r\n0\r\nX: 1\r\n", "hello", 6},
        {"exact length", length3 + "abcdef", "abc", 0},
        {"short length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "abc", 6},
        {"zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nabc", "", 0},
        {"chunked wins", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         "abc", 0},
        {"to close", "HTTP/1.1 200 OK\r\n\r\nabc", "abc", 0},
        {"204", "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\nabc", "", 0},
        {"304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 3\r\n\r\nabc", "", 0},
        {"100", "HTTP/1.1 100 Continue\r\n\r\nabc", "", 0},
    };
}

TEST_P(ResponseParse, Bodies)
{
    // In windows, in small reads served from the windows and in large reads
    // straight into the caller's memory.
    for (uint32_t piece : {0u, 2u, HTTPResponse::BLOCK_SIZE, 3 * HTTPResponse::BLOCK_SIZE}) {
        for (const BodyCase& c : bodyCases()) {
            Parsed parsed = parse(c.wire, GetParam(), nullptr, piece);
            ASSERT_EQ(parsed.code, 0) << c.name;
            // Each piece size must give the same bytes and the same final code, including the data
            // that came before a failure.
            EXPECT_EQ(parsed.body, c.body) << c.name << " " << piece;
            EXPECT_EQ(parsed.body_error, c.error) << c.name << " " << piece;
        }
    }
}

TEST_P(ResponseParse, HeadRequestHasNoBody)
{
    HTTPConnection connection;
    // Set by hand because no request is sent; the response looks at this field to decide that no
    // body follows, whatever Content-Length says.
    connection.last_method = HTTP_HEAD;
    Parsed parsed = parse("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", GetParam(), &connection);
    EXPECT_EQ(parsed.body, "");
    EXPECT_EQ(parsed.body_error, 0);
}

TEST_P(ResponseParse, BodyBlocks)
{
    // The alphabet has a period of 26, which does not divide 8192, so a block that is repeated or
    // swapped changes the text.
    std::string data(20000, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = char('a' + i % 26);
    // 4e20 is 20000 in hexadecimal. It is read as 8192 + 8192 + 3616, and a window is filled up
    // even when the input gives one byte per read.
    Parsed chunk = parse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4e20\r\n" + data + "\r\n0\r\n\r\n",
                         GetParam());
    EXPECT_EQ(chunk.windows, (std::vector<size_t>{8192, 8192, 3616}));
    EXPECT_EQ(chunk.body, data);
    EXPECT_EQ(chunk.body_error, 0);

    Parsed to_close = parse("HTTP/1.1 200 OK\r\n\r\n" + data.substr(0, 10000), GetParam());
    EXPECT_EQ(to_close.windows, (std::vector<size_t>{8192, 1808}));
    EXPECT_EQ(to_close.body_error, 0);

    // Large reads take what the chunk or the body still holds.
    const uint32_t large = 3 * HTTPResponse::BLOCK_SIZE;
    // 2710 is 10000 in hexadecimal. Each read asks for 24576 bytes but is cut to what is left of
    // the current chunk, so no piece spans two chunks.
    Parsed chunk_pieces = parse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2710\r\n" +
                                    data.substr(0, 10000) + "\r\n2710\r\n" + data.substr(10000) + "\r\n0\r\n\r\n",
                                GetParam(), nullptr, large);
    EXPECT_EQ(chunk_pieces.windows, (std::vector<size_t>{10000, 10000}));
    EXPECT_EQ(chunk_pieces.body, data);
    EXPECT_EQ(chunk_pieces.body_error, 0);
    // The declared 20000 bytes fit into one read of 24576, which must stop before "NEXT".
    Parsed length_pieces =
        parse("HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n" + data + "NEXT", GetParam(), nullptr, large);
    EXPECT_EQ(length_pieces.windows, (std::vector<size_t>{20000}));
    EXPECT_EQ(length_pieces.body_error, 0);
}

// The generator turns the parameter into a readable suffix, as in
// Delivery/ResponseParse.Heads/OneByte.
INSTANTIATE_TEST_SUITE_P(Delivery, ResponseParse, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OneByte" : "Whole"; });

// The head is read byte by byte and the body never beyond the declared length, so what follows the
// response is left for the next reader of the same input. Asking for 16 bytes yields 3.
TEST(ResponseStream, BytesAfterLengthStayInInput)
{
    const std::string wire = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcNEXT";
    UTBufIStream input(wire.data(), uint32_t(wire.size()));
    HTTPResponse response(nullptr);
    ASSERT_EQ(response.read_head(&input, nullptr), 0);
    char body[16] = {};
    EXPECT_EQ(ut_stream_read(&response, body, sizeof body), 3u);
    EXPECT_STREQ(body, "abc");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(input.cur), size_t(input.end - input.cur)), "NEXT");
}

TEST(ResponseStream, OpenStreamWithoutDataIsAskedAgain)
{
    // Steps of the wall clock leave the empty-read limit alone.
    for (bool stepping : {false, true}) {
        SCOPED_TRACE(stepping);
        // The three stalls hit the first byte of the status line and cost about 10 ms each, far
        // below the default limit of 31000 ms. Measured by the stepping clock, the second stall
        // would already lie an hour after the first and end in 9.
        TrickleStream input("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 3);
        HTTPResponse response(nullptr);
        std::unique_ptr<SteppingWallClock> clock(stepping ? new SteppingWallClock : nullptr);
        g_step_wall_clock = stepping;
        int code = response.read_head(&input, nullptr);
        char body[4] = {};
        uint32_t got = code == 0 ? ut_stream_read(&response, body, 2) : 0;
        // Cleared before the checks so that later calls add no further hours.
        g_step_wall_clock = false;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(got, 2u);
        EXPECT_STREQ(body, "ok");
    }
}

// A length of 0 measures to the NUL, 3 takes in the NUL inside "a\0b", and 2 stops before the c.
// The 0xff case would index the digits with a negative number if the byte were handled as a signed
// char.
TEST(PercentEncode, Texts)
{
    struct {
        const char* text;
        uint32_t length;
        const char* encoded;
    } cases[] = {
        {"a b/c~", 0, "a%20b%2fc%7e"},
        {"x.y-z_1", 0, "x.y-z_1"},
        {"!$'()*,", 0, "!$'()*,"},
        {"\xff", 0, "%ff"},
        {"a\0b", 3, "a%00b"},
        {"abc", 2, "ab"},
    };
    for (const auto& c : cases) {
        char* encoded = PercentEncode(c.text, c.length, nullptr);
        // Has to stop the test here, as the comparison below needs a string.
        ASSERT_NE(encoded, nullptr) << c.text;
        EXPECT_STREQ(encoded, c.encoded);
        ut_free(encoded);
    }
    EXPECT_EQ(PercentEncode("", 0, nullptr), nullptr);
    EXPECT_EQ(PercentEncode(nullptr, 0, nullptr), nullptr);
}

// Blanks around the name are dropped but those around the value are data and get encoded. An empty
// value ends up NULL, just like a missing one.
TEST(HTTPURLParameter, NameTrimmedValueAsGiven)
{
    UTStringContext context;
    HTTPURLParameter spaced(&context, "  n m ", " v ");
    EXPECT_STREQ(spaced.name, "n%20m");
    EXPECT_STREQ(spaced.value, "%20v%20");
    EXPECT_EQ(spaced.context, &context);
    EXPECT_EQ(spaced.owns_context, 0);

    HTTPURLParameter empty("flag", "");
    EXPECT_STREQ(empty.name, "flag");
    EXPECT_EQ(empty.value, nullptr);
    EXPECT_NE(empty.context, nullptr);
    EXPECT_EQ(empty.owns_context, 1);

    // Only "a=b" is taken from the text, and its '=' becomes "%3d" so it cannot be read as a
    // separator.
    HTTPURLParameter counted("k", "a=b&c", 3);
    EXPECT_STREQ(counted.value, "a%3db");
}

// Only the ends are trimmed; the blanks around the ';' stay. A value that was not given is NULL,
// not an empty string.
TEST(HTTPHeader, TrimsNameAndValue)
{
    HTTPHeader header("  Content-Type ", "  text/xml ; q=1  ");
    EXPECT_STREQ(header.name, "Content-Type");
    EXPECT_STREQ(header.value, "text/xml ; q=1");
    HTTPHeader bare("Name", nullptr);
    EXPECT_EQ(bare.value, nullptr);
}

// The given context lives on the stack, so a header that wrongly counted as its owner would delete
// an object that was never allocated. It is declared first and thus outlives the header that
// borrows it.
TEST(HTTPHeader, OwnsOnlyTheContextItMade)
{
    UTStringContext given;
    HTTPHeader shared(&given, "a", "b");
    EXPECT_EQ(shared.context, &given);
    EXPECT_EQ(shared.owns_context, 0);
    HTTPHeader own("a", "b");
    EXPECT_NE(own.context, nullptr);
    EXPECT_NE(own.context, &given);
    EXPECT_EQ(own.owns_context, 1);
}

}  // namespace
