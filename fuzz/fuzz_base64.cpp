// Base64: text decoded in one call, as a whole stream and in pieces; bytes
// encoded in one call and as a stream, then decoded back.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_streams.h"
#include "utils/ut_base64.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct StreamResult {
    int result;
    int count;
    std::string bytes;
};

StreamResult decode_stream(const std::string& text, const FuzzPieces& in_pieces, const FuzzPieces& out_pieces) {
    FuzzPieceIStream in(text.data(), text.size(), in_pieces);
    FuzzPieceOStream out(out_pieces, text.size() + 4);
    StreamResult r;
    // Shows up in the caller's comparison with the number of bytes if the decoder never sets the
    // count.
    r.count = -1;
    r.result = ut_base64_decode_stream(&out, &in, &r.count);
    out.close();
    r.bytes = out.text;
    return r;
}

// Any bytes can be encoded, so a result other than 1 ends the run here, while decode_stream hands
// its result back because arbitrary text may fail to decode.
std::string encode_stream(const std::string& data, int line_length, int line_breaks, const FuzzPieces& in_pieces,
                          const FuzzPieces& out_pieces) {
    FuzzPieceIStream in(data.data(), data.size(), in_pieces);
    FuzzPieceOStream out(out_pieces, data.size() * 2 + 16);
    FUZZ_CHECK(ut_base64_encode_stream(&out, &in, line_length, line_breaks) == 1);
    out.close();
    return out.text;
}

std::string without_line_ends(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c != '\r' && c != '\n')
            r += c;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 65536)
        return 0;
    // A multiple of 4 from 0 to 80: a first byte of 25 gives 25 % 21 = 4, so lines of 16.
    const int line_length = (data[0] % 21) * 4;
    const int line_breaks = data[1] & 1;
    // The bits above the line-break flag give a number from 1 to 16: a second byte of 7 sets the
    // flag and gives 1 + 3 = 4.
    const FuzzPieces pieces(std::string(1, char(data[2])), 1 + data[1] / 2 % 16);
    const FuzzPieces whole("", 1u << 20);
    const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

    // The text as base64: one call, and streams whole and in pieces.
    size_t significant = without_line_ends(text).size();
    // One byte more than the text can decode to, as a guard: 4 significant characters give at most
    // 3 bytes, and the buffer has 4.
    std::vector<char> out(3 * significant / 4 + 1, '#');
    int n = ut_base64_decode(out.data(), text.data(), int(text.size()));
    // The answer -1 is allowed, since the text need not be base64; n + 1 keeps the guard byte out
    // of the count.
    FUZZ_CHECK(n >= -1 && size_t(n + 1) <= out.size());
    FUZZ_CHECK(out.back() == '#');
    StreamResult a = decode_stream(text, whole, whole);
    StreamResult b = decode_stream(text, pieces, pieces);
    // Holds for failed decodes too: the bytes delivered before the failure must not depend on how
    // the stream was cut.
    FUZZ_CHECK(a.result == b.result && a.count == b.count && a.bytes == b.bytes);
    FUZZ_CHECK(size_t(a.count) == a.bytes.size());
    // Up to the first padded group the one call reads what the stream reads.
    if (a.result == 1 && n >= 0)
        FUZZ_CHECK(std::string(out.data(), size_t(n)).compare(0, a.bytes.size(), a.bytes) == 0);

    // The text as bytes: encoded, then decoded back.
    std::vector<char> enc(4 * (text.size() / 3 + 1) + 2 * (text.size() + 1) + 1);
    int m = ut_base64_encode(enc.data(), text.data(), uint32_t(text.size()), line_length);
    // For 10 bytes the buffer has 4 * 4 + 2 * 11 + 1 = 39 places, against 16 characters of base64
    // without line ends.
    FUZZ_CHECK(m >= 0 && size_t(m) < enc.size());
    std::string encoded(enc.data(), size_t(m));
    std::vector<char> back(text.size() + 3);
    FUZZ_CHECK(ut_base64_decode(back.data(), encoded.data(), m) == int(text.size()));
    FUZZ_CHECK(std::string(back.data(), text.size()) == text);

    std::string streamed = encode_stream(text, line_length, line_breaks, whole, whole);
    FUZZ_CHECK(encode_stream(text, line_length, line_breaks, pieces, pieces) == streamed);
    // Only the stream encoder is given line_breaks, so the two are compared without their line
    // ends.
    FUZZ_CHECK(without_line_ends(streamed) == without_line_ends(encoded));
    // The line ends are left in, so the decoder has to skip them even where a piece ends beside
    // one.
    StreamResult c = decode_stream(streamed, pieces, whole);
    FUZZ_CHECK(c.result == 1 && c.bytes == text);
    return 0;
}
