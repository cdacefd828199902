/*
 * Tests the streams with googletest against small fakes that limit the chunk, window or capacity
 * size. The fakes count their calls or collect their bytes, which shows whether a request stayed
 * inside a window or reached fill, flush or a virtual call. Plain tests cover the inline paths,
 * closing, skipping, buffering, counters, number output and character reading, while two
 * parameterized suites run copying and comparison over combinations of buffered and unbuffered
 * ends. Much of the data comes from pattern(), whose shorter results are prefixes of its longer
 * ones.
 */
#include "utils/ut_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Unbuffered input from a string, at most `chunk` bytes per read.
class ChunkIStream : public UTIStream {
public:
    explicit ChunkIStream(std::string text, uint32_t chunk = 4096) : text(std::move(text)), chunk(chunk) {}
    uint32_t read(void* buf, uint32_t n) override {
        ++reads;
        if (closed) {
            return 0;
        }
        uint32_t left = uint32_t(text.size() - pos);
        uint32_t take = n < chunk ? n : chunk;
        take = take < left ? take : left;
        // The stream closes on the read after the last byte, not on the one that delivers it, so
        // callers see the final bytes while closed is still 0.
        if (take == 0) {
            close();
            return 0;
        }
        memcpy(buf, text.data() + pos, take);
        pos += take;
        return take;
    }
    std::string text;
    uint32_t chunk;
    size_t pos = 0;
    int reads = 0;
};

// Unbuffered output into a string that closes once `capacity` bytes are in.
class SinkOStream : public UTOStream {
public:
    explicit SinkOStream(size_t capacity = SIZE_MAX) : capacity(capacity) {}
    int32_t write(const void* data, uint32_t n) override {
        ++writes;
        if (closed) {
            return 0;
        }
        // text never grows beyond capacity, so the subtraction cannot wrap.
        size_t take = n < capacity - text.size() ? n : capacity - text.size();
        text.append(static_cast<const char*>(data), take);
        // Closes within the write that reaches the capacity. With capacity 5 and two writes of 4
        // bytes, the second returns 1 and leaves the sink closed.
        if (text.size() == capacity) {
            close();
        }
        return int32_t(take);
    }
    std::string text;
    size_t capacity;
    int writes = 0;
};

// A buffered-output type that asks every writer to call write (buffered = 0).
class DirectOStream : public UTBufferedOStream {
public:
    // The base constructor has set buffered to 1, so it is cleared in the body. The inline path
    // then calls the virtual write, and copy_all_to takes its scratch branch although the type has
    // a window.
    explicit DirectOStream(size_t capacity = SIZE_MAX) : sink(capacity) { buffered = 0; }
    int32_t write(const void* data, uint32_t n) override {
        int32_t accepted = sink.write(data, n);
        // Writers look at this object's flag and not at the sink's, so it must be copied after
        // each write.
        closed = sink.closed;
        return accepted;
    }
    void flush() override {}
    SinkOStream sink;
};

// Buffered input over a string, `window` bytes per fill; counts its calls.
class WindowIStream : public UTBufferedIStream {
public:
    WindowIStream(std::string text, size_t window) : text(std::move(text)), window(window) {}
    void fill() override {
        ++fills;
        if (pos >= text.size()) {
            close();
            return;
        }
        size_t take = window < text.size() - pos ? window : text.size() - pos;
        // The window points straight into text, so text must not change while the stream is in
        // use.
        cur = reinterpret_cast<const uint8_t*>(text.data()) + pos;
        end = cur + take;
        pos += take;
    }
    uint32_t read(void* buf, uint32_t n) override {
        // The inline path calls UTBufferedIStream::read by its qualified name, so this counter
        // rises only when something calls read virtually.
        ++virtual_reads;
        return UTBufferedIStream::read(buf, n);
    }
    std::string text;
    size_t window;
    size_t pos = 0;
    int fills = 0;
    int virtual_reads = 0;
};

// Buffered output through an 8-byte window; counts its calls.
class WindowOStream : public UTBufferedOStream {
public:
    // The base constructor stores only the addresses, so it does not matter that room is a member
    // set up after the base.
    WindowOStream() : UTBufferedOStream(room, room + sizeof room) {}
    void flush() override {
        ++flushes;
        // Takes the bytes up to cur, so a partly filled window can be flushed too. Nothing flushes
        // on destruction; a test that wants the last bytes in text must call this itself.
        text.append(reinterpret_cast<char*>(room), size_t(cur - room));
        cur = room;
    }
    int32_t write(const void* data, uint32_t n) override {
        ++virtual_writes;
        return UTBufferedOStream::write(data, n);
    }
    uint8_t room[8];
    std::string text;
    int flushes = 0;
    int virtual_writes = 0;
};

// The letters step by 7, and each further row of 26 is shifted by one: index 0 gives 'a', 1 gives
// 'h' and 26 gives 'b'. The sequence repeats only after 676 bytes, so data lost or doubled at a
// window edge shows up as a mismatch.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = char('a' + (i * 7 + i / 26) % 26);
    }
    return s;
}

TEST(StrOStream, KeepsRoomForTheTerminator) {
    char buf[8];
    // Filling with 'x' means that a terminator found later must have been written by the stream.
    memset(buf, 'x', sizeof buf);
    UTStrOStream out(buf, sizeof buf);
    // The window holds 7 of the 8 bytes. The write fills it, the flush closes the stream and puts
    // the terminator in buf[7], and the count is 7.
    EXPECT_EQ(ut_stream_write(&out, "abcdefghij", 10), 7);
    EXPECT_TRUE(out.closed);
    EXPECT_STREQ(buf, "abcdefg");
    // Further writes are accepted as nothing and the text stays terminated.
    EXPECT_EQ(ut_stream_write(&out, "k", 1), 0);
    EXPECT_STREQ(buf, "abcdefg");
}

TEST(StrOStream, TerminatesOnDestructionAndClose) {
    char buf[8];
    memset(buf, 'x', sizeof buf);
    {
        UTStrOStream out(buf, sizeof buf);
        ut_stream_write(&out, "abc", 3);
    }
    EXPECT_STREQ(buf, "abc");
    UTStrOStream out(buf, sizeof buf);
    // The two letters go over "ab" of the earlier text, and the terminator has to replace its 'c'
    // for the comparison to hold.
    ut_stream_write(&out, "de", 2);
    out.close();
    EXPECT_STREQ(buf, "de");
    // A second close finds cur null and must not store a terminator through it.
    out.close();
    EXPECT_STREQ(buf, "de");
}

TEST(StrOStream, ZeroSizeBufferIsClosedAtOnce) {
    char buf[1] = {'x'};
    UTStrOStream out(buf, 0);
    EXPECT_TRUE(out.closed);
    EXPECT_EQ(out.cur, nullptr);
    EXPECT_EQ(out.limit, nullptr);
    EXPECT_EQ(ut_stream_write(&out, "a", 1), 0);
    // A zero-byte write passes the room check as 0 >= 0 and returns before the closed check.
    EXPECT_EQ(ut_stream_write(&out, "", 0), 0);
    EXPECT_EQ(buf[0], 'x');
}

TEST(InlinePath, WriteOfExactRoomFillsWindowWithoutFlush) {
    WindowOStream out;
    // Eight bytes are not below the room of 8, so the inline path hands over to
    // UTBufferedOStream::write, which takes the exact fit without flushing.
    EXPECT_EQ(ut_stream_write(&out, "12345678", 8), 8);
    EXPECT_EQ(out.cur, out.limit);
    EXPECT_EQ(out.flushes, 0);
    EXPECT_EQ(memcmp(out.room, "12345678", 8), 0);
    // The next byte needs the window emptied once.
    EXPECT_EQ(ut_stream_write(&out, "9", 1), 1);
    EXPECT_EQ(out.flushes, 1);
    EXPECT_EQ(out.text, "12345678");
}

TEST(InlinePath, WindowServesSmallWritesWithoutCalls) {
    WindowOStream out;
    EXPECT_EQ(ut_stream_write(&out, "abc", 3), 3);
    EXPECT_EQ(ut_stream_write(&out, "defg", 4), 4);
    EXPECT_EQ(out.flushes + out.virtual_writes, 0);
    // One byte would leave no room: the slow path fills, not the override.
    EXPECT_EQ(ut_stream_write(&out, "hi", 2), 2);
    EXPECT_EQ(out.virtual_writes, 0);
    EXPECT_EQ(out.flushes, 1);
    // Moves the pending 'i' into text so that the whole output can be compared.
    out.flush();
    EXPECT_EQ(out.text, "abcdefghi");
}

TEST(InlinePath, WindowServesSmallReadsWithoutCalls) {
    WindowIStream in("abcdefghij", 4);
    in.fill();
    // The first fill only loads "abcd"; resetting the count lets the checks below see just the
    // fills caused by reads.
    in.fills = 0;
    char buf[8] = {};
    EXPECT_EQ(ut_stream_read(&in, buf, 3), 3u);
    uint8_t byte = 0;
    EXPECT_EQ(ut_stream_read_byte(&in, &byte), 1u);
    EXPECT_EQ(byte, 'd');
    EXPECT_EQ(in.fills + in.virtual_reads, 0);
    // The window is empty: exactly one fill, never the virtual read.
    EXPECT_EQ(ut_stream_read(&in, buf, 2), 2u);
    EXPECT_EQ(in.fills, 1);
    EXPECT_EQ(in.virtual_reads, 0);
    EXPECT_EQ(std::string(buf, 2), "ef");
}

TEST(InlinePath, UnbufferedStreamsGetOneCallPerRequest) {
    ChunkIStream in("abcdef");
    char buf[4];
    EXPECT_EQ(ut_stream_read(&in, buf, 2), 2u);
    EXPECT_EQ(in.reads, 1);
    SinkOStream out;
    EXPECT_EQ(ut_stream_write(&out, "xy", 2), 2);
    EXPECT_EQ(out.writes, 1);
}

TEST(BufIStream, ReadPastEndReturnsWhatIsThereThenZero) {
    UTBufIStream in("hello", 5);
    char buf[16];
    EXPECT_EQ(ut_stream_read(&in, buf, 3), 3u);
    // Two bytes are left. They are copied, the fill closes the stream, and the short count of 2 is
    // returned.
    EXPECT_EQ(ut_stream_read(&in, buf, 10), 2u);
    EXPECT_EQ(std::string(buf, 2), "lo");
    EXPECT_TRUE(in.closed);
    EXPECT_EQ(ut_stream_read(&in, buf, 1), 0u);
    uint8_t byte;
    EXPECT_EQ(ut_stream_read_byte(&in, &byte), 0u);
}

TEST(BufOStream, CountsBytesAlsoAfterItFilled) {
    uint8_t buf[6];
    UTBufOStream out(buf, sizeof buf);
    EXPECT_EQ(ut_stream_write(&out, "abcd", 4), 4);
    EXPECT_EQ(out.length(), 4u);
    // Only 2 of the 6 bytes are free. Filling them makes the stream flush, which closes it, so
    // length() now returns the value saved at close.
    EXPECT_EQ(ut_stream_write(&out, "efgh", 4), 2);
    EXPECT_TRUE(out.closed);
    EXPECT_EQ(out.length(), 6u);
    EXPECT_EQ(memcmp(buf, "abcdef", 6), 0);
}

TEST(ClosedStreams, GiveNothingAndLeaveTheOldWindowAlone) {
    const char data[] = "0123456789";
    UTBufIStream in(data, 10);
    in.close();
    EXPECT_EQ(in.cur, nullptr);
    EXPECT_EQ(in.end, nullptr);
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(ut_stream_read(&in, buf, 4), 0u);
    // Covers the request for nothing on a null window, which the inline path serves itself without
    // reaching read.
    EXPECT_EQ(ut_stream_read(&in, buf, 0), 0u);
    EXPECT_EQ(in.skip(3), 0u);
    DirectOStream out;
    in.copy_to(&out, 5);
    // The call must return at once with the input's closed flag, before it looks at the output.
    EXPECT_NE(in.copy_all_to(&out), 0);
    EXPECT_EQ(out.sink.text, "");
    EXPECT_EQ(buf[0], 'x');

    ChunkIStream raw("abc");
    raw.close();
    EXPECT_EQ(raw.skip(2), 0u);
    raw.copy_to(&out, UT_STREAM_NO_LIMIT);
    EXPECT_EQ(out.sink.text, "");
}

TEST(Skip, UnbufferedStopsWhereTheStreamEnds) {
    ChunkIStream in(pattern(10), 3);
    // Reads of 3, 3, 3 and 1 bytes are followed by an empty one, which closes the stream.
    EXPECT_EQ(in.skip(20), 10u);
    EXPECT_TRUE(in.closed);
    ChunkIStream more(pattern(10000), 1000);
    EXPECT_EQ(more.skip(5000), 5000u);
    char c;
    EXPECT_EQ(ut_stream_read(&more, &c, 1), 1u);
    // The byte after the skipped ones must be number 5000, which shows that skip did not read
    // ahead.
    EXPECT_EQ(c, pattern(10000)[5000]);
}

TEST(Skip, BufferedWalksWindowsUntilTheEnd) {
    WindowIStream in(pattern(25), 4);
    EXPECT_EQ(in.skip(0), 0u);
    EXPECT_EQ(in.skip(9), 9u);
    char c;
    ut_stream_read(&in, &c, 1);
    EXPECT_EQ(c, pattern(25)[9]);
    // Nine bytes were skipped and one was read, so 15 of the 25 are left.
    EXPECT_EQ(in.skip(20), 15u);
    EXPECT_TRUE(in.closed);
}

enum class InputKind { unbuffered, stream_buffer, memory };
enum class OutputKind { unbuffered, stream_buffer };
enum class CopyKind { copy_to, copy_all_to };

struct CopyCase {
    InputKind input;
    OutputKind output;
    CopyKind copy;
    size_t input_size;
    uint32_t n;
    size_t out_capacity;
};

class CopyTest : public testing::TestWithParam<CopyCase> {};

TEST_P(CopyTest, CopiesThePrefixThatFits) {
    const CopyCase& c = GetParam();
    const std::string data = pattern(c.input_size);

    // Chunks of 5, an input buffer of 6 and an output buffer of 7 bytes make the edges fall at
    // changing positions.
    ChunkIStream raw(data, 5);
    uint8_t in_buffer[6];
    UTIStreamBuffer buffered_in(&raw, in_buffer, sizeof in_buffer);
    UTBufIStream memory_in(data.data(), uint32_t(data.size()));
    UTIStream* in = c.input == InputKind::unbuffered      ? static_cast<UTIStream*>(&raw)
                    : c.input == InputKind::stream_buffer ? static_cast<UTIStream*>(&buffered_in)
                                                          : static_cast<UTIStream*>(&memory_in);

    DirectOStream direct_out(c.out_capacity);
    SinkOStream sink(c.out_capacity);
    uint8_t out_buffer[7];
    UTOStreamBuffer buffered_out(&sink, out_buffer, sizeof out_buffer);
    // DirectOStream stands in for the unbuffered output because copy_all_to accepts only the
    // UTBufferedOStream type.
    UTBufferedOStream* out = c.output == OutputKind::unbuffered ? static_cast<UTBufferedOStream*>(&direct_out)
                                                                : static_cast<UTBufferedOStream*>(&buffered_out);

    if (c.copy == CopyKind::copy_to) {
        in->copy_to(out, c.n);
    } else {
        EXPECT_NE(in->copy_all_to(out), 0);
    }
    // Up to 7 bytes may still sit in the output buffer and must reach the sink before the
    // comparison. A closed output has handed its bytes over already.
    if (c.output == OutputKind::stream_buffer && !out->closed) {
        out->flush();
    }

    // The expected length is the smallest of the input size, the limit if one applies, and the
    // output capacity. For 9000 bytes without a limit and a capacity of 4099 it is 4099.
    size_t expected = c.input_size;
    if (c.copy == CopyKind::copy_to && c.n != UT_STREAM_NO_LIMIT && c.n < expected) {
        expected = c.n;
    }
    if (c.out_capacity < expected) {
        expected = c.out_capacity;
    }
    const std::string& got = c.output == OutputKind::unbuffered ? direct_out.sink.text : sink.text;
    EXPECT_EQ(got, data.substr(0, expected));
}

std::vector<CopyCase> copy_cases() {
    std::vector<CopyCase> cases;
    for (InputKind input : {InputKind::unbuffered, InputKind::stream_buffer, InputKind::memory}) {
        for (OutputKind output : {OutputKind::unbuffered, OutputKind::stream_buffer}) {
            // A limit inside the data, the input ending first, no limit, and
            // the output closing part way.
            cases.push_back({input, output, CopyKind::copy_to, 9000, 4100, SIZE_MAX});
            cases.push_back({input, output, CopyKind::copy_to, 100, 5000, SIZE_MAX});
            cases.push_back({input, output, CopyKind::copy_to, 9000, UT_STREAM_NO_LIMIT, SIZE_MAX});
            // Full windows of 7 bytes reach 4095 after 585 flushes, so the buffered sink closes 4
            // bytes into the next window.
            cases.push_back({input, output, CopyKind::copy_to, 9000, UT_STREAM_NO_LIMIT, 4099});
            cases.push_back({input, output, CopyKind::copy_to, 0, 10, SIZE_MAX});
            // The n of 0 is not used, since copy_all_to takes no count.
            cases.push_back({input, output, CopyKind::copy_all_to, 3000, 0, SIZE_MAX});
            cases.push_back({input, output, CopyKind::copy_all_to, 3000, 0, 1234});
            cases.push_back({input, output, CopyKind::copy_all_to, 0, 0, SIZE_MAX});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pairs, CopyTest, testing::ValuesIn(copy_cases()));

// Reports `size` zero bytes without storing them.
class HugeIStream : public UTIStream {
public:
    explicit HugeIStream(uint64_t size) : left(size) {}
    // Leaves the caller's buffer untouched, so it suits only outputs that do not look at the
    // bytes, such as CountingOStream.
    uint32_t read(void*, uint32_t n) override {
        if (left == 0) {
            close();
            return 0;
        }
        uint32_t take = n < left ? n : uint32_t(left);
        left -= take;
        return take;
    }
    uint64_t left;
};

class HugeBufferedIStream : public UTBufferedIStream {
public:
    explicit HugeBufferedIStream(uint64_t size) : left(size) {}
    void fill() override {
        if (left == 0) {
            close();
            return;
        }
        size_t take = left < sizeof window ? size_t(left) : sizeof window;
        left -= take;
        // Each fill presents the same 65536 zero bytes again, so gigabytes pass through without
        // being stored.
        cur = window;
        end = window + take;
    }
    uint64_t left;
    uint8_t window[1 << 16] = {};
};

class CountingOStream : public UTBufferedOStream {
public:
    // Clearing buffered sends writes to the override below; the base class window stays null and
    // unused.
    CountingOStream() { buffered = 0; }
    int32_t write(const void*, uint32_t n) override {
        count += n;
        return int32_t(n);
    }
    void flush() override {}
    uint64_t count = 0;
};

TEST(Copy, NoLimitGoesPastFourGigabytes) {
    // The size is 4294979641, which is above the 4294967295 of UT_STREAM_NO_LIMIT. A copy that
    // counted that value down would stop 12346 bytes short.
    const uint64_t size = (uint64_t(1) << 32) + 12345;
    HugeIStream raw(size);
    CountingOStream out;
    raw.copy_to(&out, UT_STREAM_NO_LIMIT);
    EXPECT_EQ(out.count, size);

    // The object contains its 64 KiB window, so it is placed on the heap.
    auto buffered = std::make_unique<HugeBufferedIStream>(size);
    CountingOStream buffered_out;
    buffered->copy_to(&buffered_out, UT_STREAM_NO_LIMIT);
    EXPECT_EQ(buffered_out.count, size);
}

TEST(OStreamBuffer, FlushesOnCloseAndDestruction) {
    SinkOStream sink;
    uint8_t buf[16];
    {
        UTOStreamBuffer out(&sink, buf, sizeof buf);
        ut_stream_write(&out, "abc", 3);
        out.close();
        EXPECT_EQ(sink.text, "abc");
        // Closing the buffer leaves the sink open, which lets the next block attach a second
        // buffer to it.
        EXPECT_FALSE(sink.closed);
    }
    {
        UTOStreamBuffer out(&sink, buf, sizeof buf);
        ut_stream_write(&out, "def", 3);
    }
    EXPECT_EQ(sink.text, "abcdef");
}

TEST(OStreamBuffer, ClosesOnceItsSinkIsClosed) {
    SinkOStream sink(5);
    uint8_t buf[4];
    UTOStreamBuffer out(&sink, buf, sizeof buf);
    const std::string data = pattern(40);
    // The first flush passes on 4 bytes. The second offers 4 more, of which the sink takes 1 and
    // closes. The write then stops with a count of 8, since bytes placed in the window count as
    // accepted.
    EXPECT_LT(ut_stream_write(&out, data.data(), uint32_t(data.size())), 40);
    EXPECT_TRUE(out.closed);
    EXPECT_EQ(sink.text, data.substr(0, 5));
}

TEST(Counters, BufferedInputCountsToTheEnd) {
    const std::string data = pattern(100);
    UTBufIStream inner(data.data(), 100);
    UTBufferedIStreamCounter counter(&inner);
    char buf[7];
    // Fourteen reads take 98 bytes and the next one gets the last 2. Its fill hands the position
    // back, which brings total to 100, and closes the counter along with the inner stream.
    while (ut_stream_read(&counter, buf, sizeof buf) != 0) {
    }
    EXPECT_EQ(counter.total, 100u);
    EXPECT_TRUE(counter.closed);
}

TEST(Counters, BufferedInputHandsBackItsPosition) {
    const std::string data = pattern(100);
    UTBufIStream inner(data.data(), 100);
    char buf[40];
    {
        UTBufferedIStreamCounter counter(&inner);
        ut_stream_read(&counter, buf, 37);
        EXPECT_EQ(counter.total, 0u);  // still inside the borrowed window
    }
    // The destructor moved the inner cur by the 37 bytes read, so 63 of the 100 remain.
    EXPECT_EQ(size_t(inner.end - inner.cur), 63u);
    // The second counter starts at the returned position and must count only its own 40 bytes.
    UTBufferedIStreamCounter counter(&inner);
    ut_stream_read(&counter, buf, 40);
    counter.close();
    EXPECT_EQ(counter.total, 40u);
    EXPECT_EQ(size_t(inner.end - inner.cur), 23u);
    EXPECT_FALSE(inner.closed);
}

TEST(Counters, BufferedInputWhoseInnerClosesFirst) {
    const std::string data = pattern(100);
    UTBufIStream inner(data.data(), 100);
    UTBufferedIStreamCounter counter(&inner);
    char buf[30];
    ut_stream_read(&counter, buf, 30);
    // This nulls the inner window, but the counter keeps its borrowed pointers and can still
    // deliver the remaining bytes.
    inner.close();
    ut_stream_read(&counter, buf, 30);
    EXPECT_EQ(ut_stream_read(&counter, buf, 30), 30u);
    // Ninety bytes are used by now. The last 10 are delivered, then the fill finds the inner
    // stream closed and closes the counter.
    EXPECT_EQ(ut_stream_read(&counter, buf, 30), 10u);
    EXPECT_TRUE(counter.closed);
    EXPECT_EQ(counter.total, 100u);
    // The hand-back must not put a position into the closed inner stream.
    EXPECT_EQ(inner.cur, nullptr);
}

TEST(Counters, BufferedOutputCountsAcrossFlushes) {
    WindowOStream inner;
    {
        UTBufferedOStreamCounter counter(&inner);
        const std::string data = pattern(30);
        EXPECT_EQ(ut_stream_write(&counter, data.data(), 30), 30);
        EXPECT_EQ(counter.total, 24u);  // three full windows handed over
        // Counts the 6 bytes still pending in the fourth window and gives the position back, so
        // that the flush below sees them.
        counter.close();
        EXPECT_EQ(counter.total, 30u);
    }
    inner.flush();
    EXPECT_EQ(inner.text, pattern(30));
}

TEST(Counters, UnbufferedCountersCountInnerTraffic) {
    ChunkIStream raw(pattern(50), 8);
    UTIStreamCounter in(&raw);
    SinkOStream sink(45);
    UTOStreamCounter out(&sink);
    uint8_t buf[16];
    for (uint32_t got; (got = ut_stream_read(&in, buf, sizeof buf)) != 0;) {
        ut_stream_write(&out, buf, got);
    }
    // Six reads of 8 bytes and one of 2 make 50. The empty read after them closes the inner stream
    // and with it the counter.
    EXPECT_EQ(in.total, 50u);
    EXPECT_TRUE(in.closed);
    // Five writes of 8 bytes make 40, the sixth is cut to 5 and closes the sink, and the last one
    // adds 0.
    EXPECT_EQ(out.total, 45u);
    EXPECT_TRUE(out.closed);
}

enum class CompareKind { buffered, unbuffered, mixed };

struct CompareCase {
    std::string a;
    std::string b;
    int sign;
};

std::string with_change(std::string s, size_t at) {
    // The changed byte becomes larger, so the changed string sorts after the original.
    s[at] = char(s[at] + 1);
    return s;
}

class CompareTest : public testing::TestWithParam<std::tuple<CompareKind, CompareCase>> {};

TEST_P(CompareTest, GivesTheSignOfTheFirstDifference) {
    const CompareKind kind = std::get<0>(GetParam());
    const CompareCase& c = std::get<1>(GetParam());
    // The two sources deliver 3 and 5 bytes at a time, so the comparison has to line up bytes that
    // arrive in different portions.
    ChunkIStream raw_a(c.a, 3);
    ChunkIStream raw_b(c.b, 5);
    uint8_t buf_a[5];
    uint8_t buf_b[7];
    UTIStreamBuffer buffered_a(&raw_a, buf_a, sizeof buf_a);
    UTIStreamBuffer buffered_b(&raw_b, buf_b, sizeof buf_b);
    // In the mixed case a is the buffered stream and b the raw one, which sends the comparison
    // down the unbuffered path.
    UTIStream* a = kind == CompareKind::unbuffered ? static_cast<UTIStream*>(&raw_a) : &buffered_a;
    UTIStream* b = kind == CompareKind::buffered ? static_cast<UTIStream*>(&buffered_b) : &raw_b;
    int result = ut_stream_compare(a, b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
}

// Three stream kinds times ten cases. The pair \x80 and \x7f checks that bytes compare as
// unsigned. The change at 2047 lies beyond the first seven chunks, which cover 2032 bytes, at
// offset 15 of a later 1024-byte chunk.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareTest,
    testing::Combine(testing::Values(CompareKind::buffered, CompareKind::unbuffered, CompareKind::mixed),
                     testing::Values(CompareCase{"abc", "abd", -1}, CompareCase{"abd", "abc", 1},
                                     CompareCase{"ab", "abc", -1}, CompareCase{"abc", "ab", 1},
                                     CompareCase{"", "", 0}, CompareCase{"", "a", -1},
                                     CompareCase{"\x80", "\x7f", 1},
                                     CompareCase{pattern(3000), pattern(3000), 0},
                                     CompareCase{pattern(3000), with_change(pattern(3000), 2047), -1},
                                     CompareCase{pattern(3000), pattern(2999), 1})));

TEST(NumberOutput, ChainsDecimalTexts) {
    char buf[64];
    UTStrOStream out(buf, sizeof buf);
    UTOStream* s = ut_stream_write_int(&out, -5);
    s = ut_stream_write(s, " ", 1) == 1 ? s : nullptr;
    ASSERT_NE(s, nullptr);
    // The inner call returns the stream it wrote to, so the 64-bit number comes out before the
    // 32-bit one.
    ut_stream_write_uint(ut_stream_write_uint64(s, uint64_t(1) << 40), 4000000000u);
    ut_stream_write_double(&out, -2.5);
    ut_stream_write_double(&out, 1.5e-40);
    out.close();
    // The numbers after the space follow each other without separators: 1099511627776, 4000000000,
    // -2.5 and 1.5E-40.
    EXPECT_STREQ(buf, "-5 10995116277764000000000-2.51.5E-40");
}

TEST(ReadChar, FollowsTheByteClassTable) {
    uint8_t classes[256] = {};
    for (int i = 0x81; i <= 0xFE; ++i) {
        classes[i] = 1;  // lead byte of a double-byte character
    }
    // The literal is split because a 'b' directly after \x40 would be read as another hex digit.
    const char text[] = "a\x81\x40" "b\x82";
    UTBufIStream in(text, 5);
    a_stream_char ch = {};
    ch.byte_classes = classes;

    EXPECT_EQ(ut_stream_read_char(&in, &ch), 0);
    EXPECT_EQ(ch.count, 1);
    EXPECT_EQ(ch.bytes[0], 'a');
    EXPECT_EQ(ch.state, 3);

    EXPECT_EQ(ut_stream_read_char(&in, &ch), 0);
    EXPECT_EQ(ch.count, 2);
    EXPECT_EQ(ch.trail_count, 1);
    EXPECT_EQ(ch.bytes[0], 0x81);
    EXPECT_EQ(ch.bytes[1], 0x40);

    // One byte is still in the window after 'b', and reading 'b' does not close the stream, so the
    // result is 0.
    EXPECT_EQ(ut_stream_read_char(&in, &ch), 0);
    EXPECT_EQ(ch.bytes[0], 'b');

    // The stream ends inside the last character.
    EXPECT_EQ(ut_stream_read_char(&in, &ch), 1);
    EXPECT_EQ(ch.bytes[0], 0x82);
    EXPECT_EQ(ch.count, 1);
    EXPECT_EQ(ch.trail_count, 1);

    EXPECT_EQ(ut_stream_read_char(&in, &ch), 1);
    EXPECT_EQ(ch.count, 0);
    EXPECT_EQ(ch.state, 0);
    EXPECT_EQ(ch.trail_count, 0);
    EXPECT_EQ(ch.bytes[0], 0);
}

}  // namespace
