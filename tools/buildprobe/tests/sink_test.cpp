/*
 * Sends known text through the probe sinks and readers and checks that the same bytes come out. A
 * capture sink at the end of the chain appends what reaches it to a string, which the test
 * compares with the text sent once the sink has been closed. The reader checks run the other way,
 * from a file or a pipe into a string, until -1 marks the end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "probe_capture.h"
#include "probe_reader.h"

namespace {

std::string pattern(size_t n, unsigned seed)
{
    std::string s;
    // Seven and 26 share no factor, so the letters repeat only after 26 places and a lost byte
    // shifts all that follow. Seed 4088 starts the text at 4088 % 26 = 6, a 'g'.
    for (size_t i = 0; i < n; ++i)
        s.push_back((char)('a' + (i * 7 + seed) % 26));
    return s;
}

TEST(ProbeSink, BufferKeepsOrderAcrossChunks)
{
    for (size_t n : {4088ul, 4089ul, 3 * 4088ul + 1}) {
        std::string text;
        bool closed = false;
        a_probe_sink* down = capture_sink_new(&text, &closed);
        a_probe_sink* buffer = probe_buffer_sink_new(down);
        std::string expected = pattern(n, (unsigned)n);
        // Mixed operations: a byte, a long write, texts of odd sizes.
        buffer->put_char(buffer, expected[0]);
        size_t at = 1;
        buffer->write(buffer, expected.data() + at, n / 2);
        at += n / 2;
        while (at < n) {
            std::string piece = expected.substr(at, 333);
            buffer->put_text(buffer, piece.c_str());
            at += piece.size();
        }
        // Even the longest text, 12265 bytes, must stay in the buffer until it is closed.
        EXPECT_EQ("", text);
        probe_sink_close(buffer);
        EXPECT_EQ(expected, text) << n;
        // Closing the buffer must leave the sink below it open, so the test closes that one
        // itself.
        EXPECT_FALSE(closed);
        probe_sink_close(down);
    }
}

TEST(ProbeSink, FormatsLongTextsWhole)
{
    std::string text;
    a_probe_sink* sink = capture_sink_new(&text);
    std::string path(5000, 'p');
    probe_printf(sink, "%s: %-6s|%6s|%8lld|%.2X|%.3d|%c|%u%%\n", path.c_str(), "ab", "cd", -5ll, 10, 7, 'x', 4u);
    probe_sink_close(sink);
    EXPECT_EQ(path + ": ab    |    cd|      -5|0A|007|x|4%\n", text);
}

TEST(ProbeSink, NullFileSinkDiscards)
{
    a_probe_sink* sink = probe_file_sink_new(nullptr, false);
    ASSERT_NE(nullptr, sink);
    sink->put_char(sink, 'x');
    sink->write(sink, "abc", 3);
    sink->put_text(sink, "abc");
    probe_printf(sink, "%s %d\n", "x", 1);
    probe_sink_close(sink);
}

TEST(ProbeSink, ReaderOverFileAndPipe)
{
    char name[] = "/tmp/probe_sink_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // Byte 0xff has to come back as 255, since -1 would end the loop before the newline.
    ASSERT_EQ(4, write(fd, "ab\xff\n", 4));
    close(fd);
    a_probe_reader* reader = probe_reader_new(name, nullptr);
    ASSERT_NE(nullptr, reader);
    std::string got;
    for (int c; (c = probe_reader_get_char(reader)) != -1;)
        got.push_back((char)c);
    probe_reader_close(reader);
    EXPECT_EQ("ab\xff\n", got);
    unlink(name);
    EXPECT_EQ(nullptr, probe_reader_new(name, nullptr));

    FILE* pipe = popen("printf 'x\\0y'", "r");
    reader = probe_reader_new(nullptr, pipe);
    got.clear();
    for (int c; (c = probe_reader_get_char(reader)) != -1;)
        got.push_back((char)c);
    probe_reader_close(reader);
    pclose(pipe);
    EXPECT_EQ(std::string("x\0y", 3), got);
}

}  // namespace
