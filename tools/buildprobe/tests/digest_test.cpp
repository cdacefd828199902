/*
 * Tests the report digest and the cipher sink by passing bytes through them into a string.
 * make_report builds a digested report, and check runs the verifier over a possibly altered copy
 * and returns its messages. cipher sends bytes through a cipher sink in one mode, so that the two
 * modes can be set against each other. The last test makes probe_allocate fail and looks at what
 * the caller is left with.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "probe_capture.h"
#include "probe_cipher.h"
#include "probe_digest.h"
#include "probe_program.h"

namespace {

const std::string start = "--- begin of installation report ---\n";
const std::string end = "--- end of installation report ---\n";

// A report as the scan writes it: banner, covered part, digest line.
std::string make_report(const std::string& body)
{
    probe_texts_init();
    // Put in the string before the digest sink exists, so the digest does not cover it.
    std::string text = "banner line\n";
    a_probe_sink* out = capture_sink_new(&text);
    a_probe_sink* digest = probe_digest_sink_new(out, out);
    digest->put_text(digest, start.c_str());
    digest->write(digest, body.data(), body.size());
    digest->put_char(digest, end[0]);
    digest->put_text(digest, end.c_str() + 1);
    // The digest sink writes to out, so out is closed after it.
    probe_sink_close(digest);
    probe_sink_close(out);
    return text;
}

std::string check(const std::string& input)
{
    FILE* stream = fmemopen((void*)input.data(), input.size(), "rb");
    // fmemopen may refuse a size of zero, so an empty report is read from /dev/null.
    if (input.empty())
        stream = fopen("/dev/null", "rb");
    std::string text;
    a_probe_sink* out = capture_sink_new(&text);
    probe_verify_report("r", probe_reader_new(nullptr, stream), out);
    probe_sink_close(out);
    fclose(stream);
    return text;
}

std::string replace(std::string s, const std::string& from, const std::string& to)
{
    // Changes the first match only. from must occur in s, or find returns npos and
    // std::string::replace throws.
    return s.replace(s.find(from), from.size(), to);
}

TEST(ProbeDigest, LineShape)
{
    std::string report = make_report("x\n");
    size_t at = report.find("Report digest: ");
    ASSERT_NE(std::string::npos, at);
    // 15 bytes of prefix, 44 of digest and the newline: the last 60 bytes of the report.
    EXPECT_EQ(15u + 44u + 1u, report.size() - at);
    EXPECT_EQ('\n', report.back());
}

TEST(ProbeDigest, CheckTable)
{
    const std::string body = "System:\n  path = /opt/\xe9t\xe9\n" + std::string(200, 'w') + "\n";
    const std::string report = make_report(body);
    const std::string digest_line = report.substr(report.find("Report digest: "));
    const std::string changed = "r: report changed\n";
    // Changes before the start marker or after the digest line lie outside the digest and leave
    // the report verified. The long line is the 36-byte marker text plus 164 dashes, 200 bytes in
    // all: a line that merely begins like the marker must not pass for it.
    struct {
        const char* name;
        std::string input;
        std::string expected;  // "changed" checks the prefix and both lines
    } cases[] = {
        {"unchanged", report, "r: report verified\n"},
        {"byte changed", replace(report, "path", "pbth"), "changed"},
        {"byte added", replace(report, "path", "paath"), "changed"},
        {"byte removed", replace(report, "path", "pth"), "changed"},
        {"before the start marker", replace(report, "banner", "BANNER"), "r: report verified\n"},
        {"after the digest line", report + "trailing\n", "r: report verified\n"},
        {"digest line changed", report.substr(0, report.size() - 2) + "0\n", "changed"},
        {"start marker changed", replace(report, "begin", "bEgin"), "r: no start marker\n"},
        {"end marker changed", replace(report, "end of", "End of"), "r: no end marker\n"},
        {"no digest line", report.substr(0, report.find("Report digest")), "r: no digest line\n"},
        {"empty", "", "r: no start marker\n"},
        {"long line like the marker", start.substr(0, start.size() - 1) + std::string(164, '-') + "\n" + body,
         "r: no start marker\n"},
        {"digest line without newline", report.substr(0, report.size() - 1), "changed"},
    };
    for (const auto& c : cases) {
        std::string got = check(c.input);
        if (c.expected != "changed") {
            EXPECT_EQ(c.expected, got) << c.name;
            continue;
        }
        // A changed report gives the message first, then one line marked = and one marked >. The
        // output ends in a newline even for the row whose input does not.
        ASSERT_EQ(0u, got.find(changed)) << c.name << ": " << got;
        EXPECT_NE(std::string::npos, got.find("\n=Report digest: ")) << c.name;
        EXPECT_NE(std::string::npos, got.find("\n>Report digest: ")) << c.name;
        EXPECT_EQ('\n', got.back()) << c.name;
        // Picks the three byte rows; "before the start marker" also begins with b but has left
        // through the continue above.
        if (c.name[0] == 'b') {  // the digest line itself is intact
            EXPECT_NE(std::string::npos, got.find(">" + digest_line)) << c.name;
        }
    }
}

// Runs bytes through a cipher sink of this mode and key.
std::string cipher(const std::string& bytes, int mode, const std::string& key)
{
    std::string out;
    a_probe_sink* down = capture_sink_new(&out);
    a_probe_sink* sink = probe_cipher_sink_new(down, true, mode, key.data(), key.size());
    // Mixed operations, so that block edges fall inside writes.
    if (!bytes.empty())
        sink->put_char(sink, bytes[0]);
    // Starts one byte into a block: of 16 bytes this write carries 15 and crosses the block edge
    // at byte 8.
    if (bytes.size() > 1)
        sink->write(sink, bytes.data() + 1, bytes.size() - 1);
    probe_sink_close(sink);
    return out;
}

TEST(ProbeCipher, Table)
{
    std::mt19937 random(7);
    auto noise = [&](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s.push_back((char)(random() & 0xff));
        return s;
    };
    const std::string key = "0123456789abcdefXYZ";
    // Lengths around the 8-byte block. Output is as long as input, so 13 bytes are one whole block
    // and a tail of 5.
    for (size_t n : {0ul, 1ul, 7ul, 8ul, 9ul, 13ul, 16ul, 1000ul}) {
        std::string plain = noise(n);
        std::string enciphered = cipher(plain, PROBE_ENCIPHER, key);
        EXPECT_EQ(n, enciphered.size());
        EXPECT_EQ(plain, cipher(enciphered, PROBE_DECIPHER, key)) << n;
        if (n >= 8) {
            EXPECT_NE(plain.substr(0, 8), enciphered.substr(0, 8));
        }
    }
    std::string plain = noise(13);
    std::string enciphered = cipher(plain, PROBE_ENCIPHER, key);
    // Each tail byte is XORed with the enciphered byte 8 places before it: byte 8 with byte 0,
    // byte 12 with byte 4.
    for (size_t i = 8; i < 13; ++i)
        EXPECT_EQ((char)(plain[i] ^ enciphered[i - 8]), enciphered[i]) << i;

    std::string text = noise(40);
    // A difference in key byte 17 or later changes nothing, while one in byte 16 shows.
    EXPECT_EQ(cipher(text, PROBE_ENCIPHER, "0123456789abcdefX"), cipher(text, PROBE_ENCIPHER, "0123456789abcdefY"));
    EXPECT_NE(cipher(text, PROBE_ENCIPHER, "0123456789abcdef"), cipher(text, PROBE_ENCIPHER, "0123456789abcdeX"));
    std::string long_key(64, 'k');
    std::string other = long_key;
    other[63] = 'z';
    EXPECT_EQ(cipher(text, PROBE_ENCIPHER, long_key), cipher(text, PROBE_ENCIPHER, other));

    // An empty key leaves a zero chain: a short tail passes unchanged.
    EXPECT_EQ("abcde", cipher("abcde", PROBE_ENCIPHER, ""));
}

TEST(ProbeCipher, AllocationFailureIsReported)
{
    void* (*saved)(size_t) = probe_allocate;
    // The capture sink uses new and the text table malloc, so neither is touched by this.
    probe_allocate = [](size_t) -> void* { return nullptr; };
    std::string out;
    a_probe_sink* down = capture_sink_new(&out);
    EXPECT_EQ(nullptr, probe_cipher_sink_new(down, true, PROBE_ENCIPHER, "k", 1));

    probe_texts_init();
    a_probe_program program = {};
    program.options.encipher = true;
    program.out = down;
    testing::internal::CaptureStderr();
    EXPECT_EQ(255, probe_wrap_cipher(&program));
    std::string messages = testing::internal::GetCapturedStderr();
    probe_allocate = saved;
    // A failed wrap leaves the program's sink in place and open, so the test still has to close
    // it.
    EXPECT_EQ(down, program.out);
    EXPECT_NE(std::string::npos, messages.find("Internal error 3171: buildprobe cannot continue\n")) << messages;
    probe_sink_close(down);
}

}  // namespace
