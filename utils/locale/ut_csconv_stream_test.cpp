// The converting streams.
#include "utils/locale/ut_csconv_stream.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "utils/locale/ut_conversion_test_env.h"

namespace {

// Checks that converting through streams gives the same bytes, status bits and answers as
// converting the text in one call, however the text is cut and however small the buffers are. The
// fixture shares one locale among its tests, while converters are made per test or per case and
// reset before a stream uses them. Small sinks and sources stand in for inner streams without a
// window, and memory streams for those with one. Helpers turn a run into a string or an Outcome,
// which the tests compare with literals or with the one-shot result.
const UTCharsetInfo* row(const char* name) { return UTLocale::find_charset(name, 0xFFFFFFFFu); }

// A memory sink without a window that takes at most `room` bytes in all.
class SinkOStream : public UTOStream {
public:
    explicit SinkOStream(size_t room) : room_(room) {}
    int32_t write(const void* data, uint32_t n) override {
        if (closed) return 0;
        // The subtraction cannot wrap, because appends never take bytes beyond room_.
        size_t take = std::min<size_t>(n, room_ - bytes.size());
        bytes.append(static_cast<const char*>(data), take);
        // Closes only when bytes are refused: a sink of 3 stays open after exactly 3 bytes and
        // closes on the fourth.
        if (take < n) close();
        return static_cast<int32_t>(take);
    }
    std::string bytes;

private:
    size_t room_;
};

// A memory source without a window, delivering at most `step` bytes a read.
class SourceIStream : public UTIStream {
public:
    SourceIStream(std::string text, size_t step) : text_(std::move(text)), step_(step) {}
    uint32_t read(void* buffer, uint32_t n) override {
        // The smallest of the request, the step and the remaining text; at_ never passes the end,
        // so the difference cannot wrap.
        size_t take = std::min<size_t>({n, step_, text_.size() - at_});
        // The end shows only on the read after the last byte, so a converter stream must cope with
        // an open source that has nothing left.
        if (take == 0) {
            close();
            return 0;
        }
        text_.copy(static_cast<char*>(buffer), take, at_);
        at_ += take;
        return static_cast<uint32_t>(take);
    }

private:
    std::string text_;
    size_t step_;
    size_t at_ = 0;
};

class StreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        env = new ConversionTestEnv;
        // release() hands the locale to the fixture, which deletes it in TearDownTestSuite.
        locale = env->locale_with_icu().release();
    }
    static void TearDownTestSuite() {
        // Goes before env, the reverse of the order in which they were made.
        delete locale;
        delete env;
    }

    // Writes the pieces through a converting stream over a memory window.
    static std::string write_pieces(const char* source, const char* target,
                                    const std::vector<std::string>& pieces, int* worst = nullptr,
                                    uint8_t stop_on = 0) {
        // The converter takes the target first and the source second, the opposite of this
        // helper's parameters.
        CharsetConverter converter(locale, row(target), row(source));
        converter.held()->reset();
        // Set before the stream sees a byte, so that it governs the whole text.
        converter.held()->stop_on = stop_on;
        std::string out(4096, '\0');
        UTBufOStream memory(&out[0], static_cast<uint32_t>(out.size()));
        {
            CSConvOStream stream(&converter, &memory);
            for (const std::string& piece : pieces)
                stream.write(piece.data(), static_cast<uint32_t>(piece.size()));
            // Ends the text before the status is read, since an incomplete last character can
            // still raise it.
            stream.flush(1);
            if (worst != nullptr) *worst = stream.status();
        }
        // Cuts the 4096-byte string to what was really written.
        out.resize(memory.length());
        return out;
    }

    // Reads a text through a converting stream, `step` bytes per read.
    static std::string read_all(const char* source, const char* target, UTIStream* inner,
                                uint32_t step, int* worst = nullptr) {
        CharsetConverter converter(locale, row(target), row(source));
        converter.held()->reset();
        CSConvIStream stream(&converter, inner);
        std::string out;
        // Limits step to 16, the most that one read may deliver here.
        char buffer[16];
        // The cap turns a stream that never closes into a failed expectation below instead of a
        // hang.
        for (int reads = 0; reads < 100000 && !stream.closed; ++reads) {
            uint32_t got = stream.read(buffer, step);
            out.append(buffer, got);
        }
        EXPECT_TRUE(stream.closed);
        EXPECT_EQ(stream.read(buffer, step), 0u);
        // Counts bytes delivered to the reader, so it has to match the collected text.
        EXPECT_EQ(stream.output_total, out.size());
        if (worst != nullptr) *worst = stream.status();
        return out;
    }

    static ConversionTestEnv* env;
    static UTLocale* locale;
};
ConversionTestEnv* StreamTest::env = nullptr;
UTLocale* StreamTest::locale = nullptr;

TEST_F(StreamTest, CharacterSplitAcrossWritesComesOutOnce) {
    // The three bytes e6 97 a5 are U+65E5, in little-endian UTF-16 e5 65. The first write holds
    // only e6 and yields nothing by itself.
    EXPECT_EQ(write_pieces("UTF-8", "UTF-16LE", {"\xe6", "\x97\xa5"}), "\xe5\x65");
}

TEST_F(StreamTest, FlushAfterAnIncompleteCharacterSubstitutesAndCloses) {
    CharsetConverter converter(locale, row("UTF-16LE"), row("UTF-8"));
    converter.held()->reset();
    char out[16];
    UTBufOStream memory(out, sizeof out);
    CSConvOStream stream(&converter, &memory);
    // All 3 bytes count as consumed although e6 97 is only the start of a character; the converter
    // keeps them until the flush.
    EXPECT_EQ(stream.write("A\xe6\x97", 3), 3);
    stream.flush(1);
    EXPECT_TRUE(stream.closed);
    // A gives 41 00 and the cut character U+FFFD, fd ff. The explicit length 4 is needed because
    // the literal contains a zero byte.
    EXPECT_EQ(std::string(out, memory.length()), std::string("A\x00\xfd\xff", 4));
    EXPECT_EQ(stream.write("B", 1), 0);
}

TEST_F(StreamTest, UnmappableWithStopClosesAndKeepsTheWorst) {
    CharsetConverter converter(locale, row("US-ASCII"), row("UTF-16LE"));
    converter.held()->reset();
    // Without this bit the unmappable character would be substituted and the conversion would go
    // on.
    converter.held()->stop_on = UT_CONV_STATUS_SUBSTITUTED;
    char out[16];
    UTBufOStream memory(out, sizeof out);
    CSConvOStream stream(&converter, &memory);
    // Three UTF-16 units: A, U+00E9, which US-ASCII lacks, and B. The literal is split so that B
    // is not read as another hex digit of the escape.
    stream.write("A\x00\xe9\x00" "B\x00", 6);
    EXPECT_EQ(stream.status(), UT_CONV_UNMAPPABLE);
    EXPECT_TRUE(stream.closed);
    EXPECT_EQ(stream.write("C\x00", 2), 0);
    // Flushing a closed stream returns at once, so neither the output nor the total changes.
    stream.flush(1);
    EXPECT_EQ(std::string(out, memory.length()), "A");
    EXPECT_EQ(stream.output_total, 1u);
}

TEST_F(StreamTest, IncompleteFinalCharacterReadsAsSubstitutionThenNothing) {
    UTBufIStream memory("A\xe6\x97", 3);
    // Starts at -1, so the 0 expected below must have come from the stream.
    int worst = -1;
    EXPECT_EQ(read_all("UTF-8", "UTF-16LE", &memory, 16, &worst), std::string("A\x00\xfd\xff", 4));
    // A substitution without a stop bit is no stop, so worst stays 0.
    EXPECT_EQ(worst, 0);
}

TEST_F(StreamTest, DestructorEndsTheText) {
    CharsetConverter converter(locale, row("UTF-16LE"), row("UTF-8"));
    converter.held()->reset();
    char out[16];
    UTBufOStream memory(out, sizeof out);
    {
        CSConvOStream stream(&converter, &memory);
        stream.write("A\xe6", 2);
        // Only A has come out, as 2 bytes; e6 is still in the converter. Leaving the scope ends
        // the text and adds the 2 bytes of U+FFFD.
        EXPECT_EQ(memory.length(), 2u);
    }
    EXPECT_EQ(std::string(out, memory.length()), std::string("A\x00\xfd\xff", 4));
}

TEST_F(StreamTest, InnerStreamWithoutWindowAndOneThatCloses) {
    CharsetConverter converter(locale, row("UTF-8"), row("windows-1252"));
    converter.held()->reset();
    // Room for exactly the 3 bytes of the first write: 41 and c3 a9.
    SinkOStream sink(3);
    CSConvOStream stream(&converter, &sink);
    EXPECT_EQ(stream.write("A\xe9", 2), 2);
    // Ends the text but leaves the stream open, so the next write still reaches the sink.
    stream.flush(0);
    EXPECT_FALSE(stream.closed);
    EXPECT_EQ(sink.bytes, "A\xc3\xa9");
    stream.write("\xe9", 1);  // the sink takes no more
    EXPECT_TRUE(stream.closed);
    // The refused bytes are not counted, so the total stays at 3.
    EXPECT_EQ(stream.output_total, 3u);

    char small[3];
    UTBufOStream memory(small, sizeof small);
    // The converter is used for a second text and must not carry over state from the first.
    converter.held()->reset();
    CSConvOStream into_memory(&converter, &memory);
    // ABC fills the 3-byte window; no room can be made for D, so the stream closes with 3 bytes
    // counted.
    into_memory.write("ABCDE", 5);
    EXPECT_TRUE(into_memory.closed);
    EXPECT_EQ(into_memory.output_total, 3u);
}

TEST_F(StreamTest, ReadingFromAStreamWithoutWindow) {
    // One byte per read forces a staging round per character. The result is 1 + 2 + 3 = 6 bytes,
    // collected in reads of at most 3.
    SourceIStream source("A\xe9\x80", 1);
    EXPECT_EQ(read_all("windows-1252", "UTF-8", &source, 3), "A\xc3\xa9\xe2\x82\xac");
}

TEST_F(StreamTest, ReadStopsAtInvalidInput) {
    CharsetConverter converter(locale, row("UTF-16LE"), row("UTF-8"));
    converter.held()->reset();
    converter.held()->stop_on = UT_CONV_STATUS_INVALID;
    // f4 90 80 80 would encode a value above U+10FFFF and is therefore invalid; A before it yields
    // 2 bytes, and B must not appear.
    UTBufIStream memory("A\xf4\x90\x80\x80" "B", 6);
    CSConvIStream stream(&converter, &memory);
    char buffer[16];
    EXPECT_EQ(stream.read(buffer, sizeof buffer), 2u);
    EXPECT_EQ(stream.status(), UT_CONV_INVALID);
    // The 16-byte buffer has room left after the held output, so the same read that meets the stop
    // also closes the stream.
    EXPECT_TRUE(stream.closed);
    EXPECT_EQ(stream.read(buffer, sizeof buffer), 0u);
}

// Mixed-script text as the source character set.
struct SplitCase {
    const char* source;
    const char* target;
    std::string text;
};

// The texts mix characters of one to four bytes, so cuts fall inside characters as well as between
// them. Literals are split where a following letter would extend a hex escape.
std::vector<SplitCase> split_cases() {
    return {
        {"windows-1252", "UTF-8", "Gr\xfc\xdf" "e \x80 \xbd caf\xe9 \x93quote\x94 \x81 end"},
        {"Shift_JIS", "UTF-8", "A\x93\xfa\x96\x7b\x8c\xea \xb1\xb2 x\x82\xa0\x81\x40" "z"},
        {"UTF-8", "UTF-16LE",
         "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xce\x95\xce\xbb \xe6\x97\xa5\xe6\x9c\xac "
         "\xf0\x9f\x98\x80 \xd7\xa2 end"},
    };
}

TEST_F(StreamTest, WritesCutAtEveryByteGiveTheSameBytes) {
    for (const SplitCase& c : split_cases()) {
        const std::string whole = write_pieces(c.source, c.target, {c.text});
        // Guards against comparing one empty or badly shortened result with another.
        ASSERT_GT(whole.size(), c.text.size() / 2) << c.source;
        // Both ends are included, so at cut 0 and at the full length one piece is empty and its
        // write answers 0.
        for (size_t cut = 0; cut <= c.text.size(); ++cut) {
            int worst = -1;
            EXPECT_EQ(write_pieces(c.source, c.target, {c.text.substr(0, cut), c.text.substr(cut)},
                                   &worst),
                      whole)
                << c.source << " cut at " << cut;
            EXPECT_EQ(worst, 0);
        }
    }
}

TEST_F(StreamTest, ReadsOfEverySizeGiveTheSameBytes) {
    for (const SplitCase& c : split_cases()) {
        const std::string whole = write_pieces(c.source, c.target, {c.text});
        // Steps this small also split output characters: a surrogate pair of 4 bytes needs four
        // reads at step 1.
        for (uint32_t step = 1; step <= 7; ++step) {
            UTBufIStream memory(c.text.data(), static_cast<uint32_t>(c.text.size()));
            EXPECT_EQ(read_all(c.source, c.target, &memory, step), whole)
                << c.source << " read by " << step;
            // The same text again through the staging buffer, with the source delivering step
            // bytes at a time.
            SourceIStream unwindowed(c.text, step);
            EXPECT_EQ(read_all(c.source, c.target, &unwindowed, step), whole)
                << c.source << " read by " << step << " without window";
        }
    }
}

// What a conversion gives: the bytes, the converter's status bits and the
// worst answer.
struct Outcome {
    std::string bytes;
    int status;
    int worst;
    bool operator==(const Outcome& o) const {
        return bytes == o.bytes && status == o.status && worst == o.worst;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    out << "status=" << o.status << " worst=" << o.worst << " bytes=";
    // Prints hex because the bytes need not be printable. The unsigned char keeps the index in
    // range: e9 gives 14 and 9, printed as e9.
    for (unsigned char c : o.bytes) out << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
    return out;
}

Outcome one_shot(CharsetConverter& converter, const std::string& text) {
    // Generous room, so that the one-shot call is not cut short by its output: 2 bytes of text get
    // 96, and an empty text still gets 64.
    std::string out(16 * text.size() + 64, '\0');
    size_t written = 0;
    int answer = converter.convert(&out[0], out.size(), &written, text.data(), text.size());
    out.resize(written);
    return {out, converter.held()->status, answer};
}

// Reads text through a converting stream over an inner window of in bytes,
// out bytes per read.
Outcome read_in_pieces(CharsetConverter& converter, const std::string& text, uint32_t in, uint32_t out) {
    converter.held()->reset();
    UTBufIStream source(text.data(), static_cast<uint32_t>(text.size()));
    // Declared before inner, so the window outlives the stream that reads through it.
    std::vector<uint8_t> window(in);
    UTIStreamBuffer inner(&source, window.data(), in);
    CSConvIStream stream(&converter, &inner);
    std::string bytes;
    // Bounds out to 8, the largest read size the tests use.
    char buffer[8];
    for (int reads = 0; reads < 10000 && !stream.closed; ++reads)
        bytes.append(buffer, stream.read(buffer, out));
    // The status bits are taken after the last read, when the end of the text has been converted
    // too.
    return {bytes, converter.held()->status, stream.status()};
}

// Texts that end inside a character of many sets, in bytes and in UTF-16.
const std::vector<std::string>& piece_texts() {
    // Explicit lengths keep the zero bytes. Read as UTF-16LE, the fourth text ends in the lone
    // high surrogate D83D, and the last has the pair D800 DC00 followed by half a unit.
    static const std::vector<std::string> texts = {
        std::string("\x00\xa4", 2),
        "A\x93",
        "A\xa4\xa1\x82\xa0z\xe9\xe6\x97",
        std::string("A\x00\xe9\x00\x42\x30\xac\x20\x3d\xd8", 10),
        std::string("\xb1\x03\x00\xd8\x00\xdc" "B", 7),
    };
    return texts;
}

TEST_F(StreamTest, ReadsInPiecesGiveTheOneShotConversion) {
    // Pairing the charset table with three hubs in both directions keeps the number of pairs
    // linear in the table size.
    const UTCharsetInfo* hubs[] = {row("UTF-16LE"), row("Shift_JIS"), row("UTF-8")};
    int pairs = 0;
    for (int r = 0; r < UTLocale::charset_count(); ++r) {
        const UTCharsetInfo* other = &UTLocale::_charset_info[r];
        for (const UTCharsetInfo* hub : hubs) {
            for (int direction = 0; direction < 2; ++direction) {
                const UTCharsetInfo* source = direction == 0 ? other : hub;
                const UTCharsetInfo* target = direction == 0 ? hub : other;
                CharsetConverter converter(locale, nullptr, nullptr);
                // Pairs for which select does not answer 1 are skipped, which is why the pairs are
                // counted.
                if (converter.select(target, source) != 1) continue;
                ++pairs;
                for (const std::string& text : piece_texts()) {
                    const Outcome whole = one_shot(converter, text);
                    for (uint32_t in = 1; in <= 8; ++in) {
                        for (uint32_t out = 1; out <= 8; ++out) {
                            // 64 combinations of window and read size per text. The text is
                            // wrapped in an Outcome only to have it printed in hex.
                            ASSERT_EQ(read_in_pieces(converter, text, in, out), whole)
                                << source->canonical->name << " to " << target->canonical->name
                                << " in " << in << " out " << out << " text " << Outcome{text, 0, 0};
                        }
                    }
                }
            }
        }
    }
    // Fails if nearly all pairs were skipped, when the loops above would have compared next to
    // nothing.
    EXPECT_GT(pairs, 100);
}

TEST_F(StreamTest, TextEndingInsideACharacterIsNeverASilentSuccess) {
    struct Case {
        const char* source;
        const char* target;
        std::string text;
        std::string before;  // what precedes the cut character
    } cases[] = {
        {"Shift_JIS", "UTF-16LE", "A\x93", std::string("A\x00", 2)},
        {"GBK", "UTF-16LE", std::string("\x00\xa4", 2), std::string("\x00\x00", 2)},
        {"UTF-16LE", "Shift_JIS", std::string("A\x00\x3d\xd8", 4), "A"},
        {"Shift_JIS", "UTF-8", "A\x93", "A"},
        {"UTF-16LE", "GBK", std::string("\x00\xd8", 2), ""},
        {"GBK", "Shift_JIS", "A\xa4", "A"},
    };
    for (const Case& c : cases) {
        CharsetConverter converter(locale, row(c.target), row(c.source));
        // Each text runs twice: substituting the cut character, then stopping at it.
        for (uint8_t stop_on : {uint8_t{0}, uint8_t{UT_CONV_STATUS_INVALID}}) {
            converter.held()->stop_on = stop_on;
            const Outcome whole = one_shot(converter, c.text);
            if (stop_on != 0) {
                // With the stop bit, only the text before the cut character comes out and the
                // answer is UT_CONV_TRUNCATED.
                EXPECT_EQ(whole, (Outcome{c.before, UT_CONV_STATUS_INVALID, UT_CONV_TRUNCATED}))
                    << c.source << " to " << c.target;
            } else {
                EXPECT_EQ(whole.worst, 0) << c.source << " to " << c.target;
                EXPECT_NE(whole.status & UT_CONV_STATUS_INVALID, 0) << c.source << " to " << c.target;
                // Without it the answer is 0, but the status bit is set and something is written
                // for the cut character: for Shift_JIS to UTF-8, more than the single byte A.
                EXPECT_GT(whole.bytes.size(), c.before.size()) << c.source << " to " << c.target;
            }
            int worst = -1;
            // write_pieces makes its own converter, so the stop bits have to be passed along.
            std::string written = write_pieces(c.source, c.target, {c.text}, &worst, stop_on);
            // write_pieces reports no status bits; whole.status is filled in so that only bytes
            // and answer are compared.
            EXPECT_EQ((Outcome{written, whole.status, worst}), whole)
                << c.source << " to " << c.target << " written, stop " << int{stop_on};
            for (uint32_t piece : {1u, 8u})
                EXPECT_EQ(read_in_pieces(converter, c.text, piece, piece), whole)
                    << c.source << " to " << c.target << " read by " << piece << ", stop " << int{stop_on};
        }
    }
}

// Writes text through a converting stream into an inner window of room bytes.
Outcome write_in_small_window(CharsetConverter& converter, const std::string& text, uint32_t room) {
    converter.held()->reset();
    SinkOStream sink(4096);
    std::vector<uint8_t> window(room);
    int worst;
    {
        UTOStreamBuffer inner(&sink, window.data(), room);
        CSConvOStream stream(&converter, &inner);
        stream.write(text.data(), static_cast<uint32_t>(text.size()));
        stream.flush(1);
        worst = stream.status();
        // Flushing the converting stream does not flush the inner one. Closing it here has to
        // bring the bytes left in its window to the sink before sink.bytes is read.
        inner.close();
    }
    return {sink.bytes, converter.held()->status, worst};
}

TEST_F(StreamTest, StopInSmallReadsAndWindowsKeepsTheTextBeforeIt) {
    struct Case {
        const char* source;
        const char* target;
        std::string text;
        // Cases that name no stop bits stop at invalid input only.
        uint8_t stop_on = UT_CONV_STATUS_INVALID;
    } cases[] = {
        {"UTF-16LE", "UTF-8", std::string("A\x00" "B\x00" "\x3d\xd8" "C\x00", 8)},
        {"CESU-8", "UTF-16LE", "ff`fff\xed" "fff"},
        {"UTF-8", "UTF-16LE", "abc\xf4\x90\x80\x80z"},
        {"UTF-16LE", "Shift_JIS", std::string("A\x00\x42\x30\x00\xdc", 6)},
        {"CESU-8", "UTF-16BE",
         std::string("\x02\xff\x08\x10" "86\x07\x1b\x03\x01" "ar\x00\x80\xed%\xa0\xbd\xebp\x00\x00" "en\x80 x", 27),
         UT_CONV_STATUS_INVALID | UT_CONV_STATUS_SUBSTITUTED},
        // The text after a stop of the second half never goes out.
        {"windows-1252", "US-ASCII", "abc\xe9" "def", UT_CONV_STATUS_SUBSTITUTED},
        // After the one-shot stop, each text starts afresh inside ICU.
        {"CESU-8", "GB2312", "\xed\xbd\xbd\xbd", UT_CONV_STATUS_SUBSTITUTED},
        // A stop of the second half comes before the first half's.
        {"Shift_JIS", "windows-1250", std::string("\0\0\0\0\0\0\xaf\xa5\xdd\x83", 10)},
        // The first half stops while the pivot buffer is nearly full.
        {"CESU-8", "UTF-16BE", std::string(600, 'a') + "b\xc0" + std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        CharsetConverter converter(locale, row(c.target), row(c.source));
        converter.held()->stop_on = c.stop_on;
        const Outcome whole = one_shot(converter, c.text);
        // Proves that the case really stops; the next check proves that there is text before the
        // stop to be lost.
        ASSERT_GE(whole.worst, UT_CONV_INVALID) << c.source << " to " << c.target;
        ASSERT_FALSE(whole.bytes.empty()) << c.source << " to " << c.target;
        for (uint32_t in = 1; in <= 8; ++in) {
            for (uint32_t out = 1; out <= 8; ++out) {
                EXPECT_EQ(read_in_pieces(converter, c.text, in, out), whole)
                    << c.source << " to " << c.target << " in " << in << " out " << out;
            }
            // Here the same number is the room of the output window, so at 1 the output passes
            // through a single-byte window.
            EXPECT_EQ(write_in_small_window(converter, c.text, in), whole)
                << c.source << " to " << c.target << " written into " << in;
        }
    }
}

// Writes a fixed text for convert_to_stream.
class GreetingWriter : public CharsetTextWriter {
public:
    void write_text(UTOStream* out, void* argument) override {
        const char* text = static_cast<const char*>(argument);
        // The argument must be a zero-terminated string; its terminator is not written.
        ut_stream_write(out, text, static_cast<uint32_t>(std::char_traits<char>::length(text)));
    }
};

TEST_F(StreamTest, ConvertToStream) {
    CharsetConverter converter(locale, row("UTF-16LE"), row("windows-1252"));
    char out[16];
    UTBufOStream memory(out, sizeof out);
    GreetingWriter writer;
    uint32_t written = 0;
    // An array rather than a literal pointer, because the argument is a void* without const.
    char text[] = "h\xe9!";
    // No reset is needed here, as convert_to_stream does it itself.
    EXPECT_EQ(converter.convert_to_stream(&memory, &written, &writer, text), 0);
    // Three windows-1252 characters become three 2-byte units.
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(std::string(out, memory.length()), std::string("h\0\xe9\0!\0", 6));
}

}  // namespace
