/*
 * Checks the base64 functions against known texts, against each other and at their limits. Small
 * helpers wrap the buffer and stream forms so that the tests can compare plain strings, and the
 * decode helper also watches for writes past the documented bound. Generated sample data drives
 * the round trips and the comparison of stream with buffer output. Further tests cover refused
 * line lengths, malformed text and outputs that fill up midway.
 */
#include "utils/ut_base64.h"

#include "utils/ut_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string encode(const std::string& data, int line_length) {
    // The worst case is line length 4, where 3 bytes become 4 characters and a break, exactly
    // twice the input; the extra 16 cover a padded last group.
    std::vector<char> out(data.size() * 2 + 16, '#');
    int n = ut_base64_encode(out.data(), data.data(), uint32_t(data.size()), line_length);
    EXPECT_GE(n, 0);
    return std::string(out.data(), n < 0 ? 0 : size_t(n));
}

// Decodes into a buffer of exactly the documented bound; -1 as "<bad>".
std::string decode(const std::string& text) {
    size_t significant = 0;
    for (char c : text) {
        significant += c != '\r' && c != '\n';
    }
    // One byte more than the bound, left as '#' to reveal an overrun. "Zg==" has 4 significant
    // characters, so the bound is 3 and the buffer holds 4.
    std::vector<char> out(3 * significant / 4 + 1, '#');
    int n = ut_base64_decode(out.data(), text.data(), int(text.size()));
    if (n < 0) {
        return "<bad>";
    }
    EXPECT_EQ(out.back(), '#') << "wrote past the bound";
    return std::string(out.data(), size_t(n));
}

std::string encode_stream(const std::string& data, int line_length, int line_breaks, int* result = nullptr) {
    UTBufIStream in(data.data(), uint32_t(data.size()));
    std::vector<char> buf(data.size() * 2 + 16);
    UTBufOStream out(buf.data(), uint32_t(buf.size()));
    int r = ut_base64_encode_stream(&out, &in, line_length, line_breaks);
    if (result != nullptr) {
        *result = r;
    }
    return std::string(buf.data(), out.length());
}

struct StreamDecoded {
    int result;
    int count;
    std::string bytes;
};

StreamDecoded decode_stream(const std::string& text) {
    UTBufIStream in(text.data(), uint32_t(text.size()));
    std::vector<char> buf(text.size() + 4);
    UTBufOStream out(buf.data(), uint32_t(buf.size()));
    StreamDecoded d;
    // A value the decoder cannot report, so a test would notice if *count were left unwritten.
    d.count = -1;
    d.result = ut_base64_decode_stream(&out, &in, &d.count);
    d.bytes.assign(buf.data(), out.length());
    return d;
}

std::string sample(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        // i * 151 + 7 alone would repeat every 256 bytes; the xor with i >> 3 prevents that, so
        // misplaced blocks in long samples show up as differences.
        s[i] = char((i * 151 + 7) ^ (i >> 3));
    }
    return s;
}

TEST(Base64Encode, StandardVectors) {
    // The last case has bytes above 0x7F and gives '/', the final character of the alphabet.
    const char* cases[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                              {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c[0], 0), c[1]);
        EXPECT_EQ(decode(c[1]), c[0]);
    }
    char out[8];
    EXPECT_EQ(ut_base64_encode(out, "ab", 2, 0), 4);
}

TEST(Base64Encode, LineBreaks) {
    // 57 bytes are 19 groups, or 76 characters: one exactly full line, which still gets its break.
    std::string line = encode(sample(57), 76);
    EXPECT_EQ(line.size(), 78u);
    EXPECT_EQ(line.substr(76), "\r\n");
    // A break follows every full line, none after a short last line.
    std::string text = encode(sample(100), 8);
    EXPECT_EQ(text.substr(0, 10).substr(8), "\r\n");
    // 100 bytes make 33 full groups and a padded one, 136 characters in 17 lines of 8. The padded
    // group completes the last line, so a break ends the text.
    EXPECT_EQ(text.size(), 136u + 2 * 17);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(encode(sample(3), 8).find('\r'), std::string::npos);
}

TEST(Base64Encode, BadLineLengthWritesNothing) {
    // -4 is a multiple of 4, so it is refused for its sign alone.
    for (int line_length : {6, 1, -4, -1}) {
        char out[16];
        memset(out, '#', sizeof out);
        EXPECT_EQ(ut_base64_encode(out, "abcdef", 6, line_length), -1) << line_length;
        EXPECT_EQ(out[0], '#');
    }
}

TEST(Base64Encode, StreamMatchesBuffer) {
    // The stream form takes 0 and lengths above 76 as 76.
    struct {
        int stream_line;
        int buffer_line;
    } cases[] = {{0, 76}, {76, 76}, {100, 76}, {8, 8}};
    for (const auto& c : cases) {
        // 57 and 114 bytes fill one and two lines of 76 exactly; the other sizes cover empty
        // input, padded groups and a short last line.
        for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(57), size_t(114), size_t(200)}) {
            const std::string data = sample(size);
            int result = 0;
            EXPECT_EQ(encode_stream(data, c.stream_line, 1, &result), encode(data, c.buffer_line))
                << c.stream_line << " " << size;
            EXPECT_EQ(result, 1);
            EXPECT_EQ(encode_stream(data, c.stream_line, 0), encode(data, 0));
        }
    }
    // The buffer form has no upper limit of 76, so its first break comes after 100 characters.
    EXPECT_EQ(encode(sample(300), 100).find("\r\n"), 100u);
}

TEST(Base64Encode, StreamRefusesBadLineLengthAndFullOutput) {
    int result = 1;
    EXPECT_EQ(encode_stream("abc", 6, 1, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(encode_stream("abc", -4, 1, &result), "");
    EXPECT_EQ(result, 0);

    char text[6];
    UTStrOStream out(text, sizeof text);
    UTBufIStream in("abcdefghi", 9);
    // The six-byte text holds five characters and the NUL, so the second group is cut after its
    // first character and the call reports failure.
    EXPECT_EQ(ut_base64_encode_stream(&out, &in, 76, 0), 0);
    EXPECT_STREQ(text, "YWJjZ");
}

TEST(Base64Decode, SkipsLineEndsAndGoesOnAfterPadding) {
    EXPECT_EQ(decode("Zm9v\r\n"), "foo");
    EXPECT_EQ(decode("Zm\r9\nv"), "foo");
    EXPECT_EQ(decode("Zg==Zm8="), "ffo");
    EXPECT_EQ(decode("\r\n"), "");
    const std::string data = sample(1000);
    EXPECT_EQ(decode(encode(data, 76)), data);
    EXPECT_EQ(decode(encode(data, 0)), data);
}

TEST(Base64Decode, BadInput) {
    // The cases cover groups that end early, padding in wrong places, characters outside the
    // alphabet, a byte above 0x7F, and a space, which is not skipped as line ends are.
    for (const char* text : {"Zm9", "Zm9vZ", "Zm9vZm8", "=m9v", "Z=9v", "Zm=v", "Zm9*", "Zm\x80v", "Zm 9v", "===="}) {
        EXPECT_EQ(decode(text), "<bad>") << text;
    }
    char out[4];
    EXPECT_EQ(ut_base64_decode(out, "Zm9v", -1), -1);
}

TEST(Base64DecodeStream, StopsAfterThePaddedGroup) {
    // The buffer decoder gives "ffo" for this same text.
    StreamDecoded d = decode_stream("Zg==Zm8=");
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.bytes, "f");
    EXPECT_EQ(d.count, 1);

    // The line end after the last group leaves no characters to collect, which counts as a clean
    // end.
    d = decode_stream("Zm9v\r\nYmFy\r\n");
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.bytes, "foobar");
    EXPECT_EQ(d.count, 6);
}

TEST(Base64DecodeStream, BadInputKeepsEarlierGroups) {
    // In all three texts the first group is complete and already written when the second one
    // fails.
    for (const char* text : {"Zm9vYm", "Zm9vY*Fy", "Zm9v=mFy"}) {
        StreamDecoded d = decode_stream(text);
        EXPECT_EQ(d.result, 0) << text;
        EXPECT_EQ(d.bytes, "foo") << text;
        EXPECT_EQ(d.count, 3) << text;
    }
}

TEST(Base64DecodeStream, OutputThatClosesIsAFailure) {
    UTBufIStream in("Zm9vYmFy", 8);
    char buf[4];
    UTBufOStream out(buf, sizeof buf);
    int count = 0;
    EXPECT_EQ(ut_base64_decode_stream(&out, &in, &count), 0);
    // Three bytes of the first group and one of the second fit into the buffer, and both writes
    // are counted.
    EXPECT_EQ(count, 4);
}

}  // namespace
