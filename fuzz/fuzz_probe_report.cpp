// Install-scan reports: a report written through the digest sink, as the
// scan writes one, checks as unchanged; one byte changed in the covered part
// never does; the input itself checked as a report gives one message. The
// report enciphered under a key from the input deciphers to itself, the key
// counting only up to its sixteenth character.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_fields.h"
#include "fuzz/fuzz_probe_sink.h"
#include "fuzz/fuzz_streams.h"
#include "probe_cipher.h"
#include "probe_digest.h"
#include "probe_reader.h"
#include "probe_text_table.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The body handed to the sink in pieces through each of its three
// operations in turn (a text piece stops at a NUL, as put_text does).
void put_in_pieces(a_probe_sink* sink, const std::string& body, FuzzPieces pieces)
{
    size_t at = 0;
    for (int op = 0; at < body.size(); op = (op + 1) % 3) {
        size_t n = pieces.next();
        if (n > body.size() - at)
            n = body.size() - at;
        if (op == 0) {
            sink->put_char(sink, body[at]);
            n = 1;
        } else if (op == 1) {
            sink->write(sink, body.data() + at, n);
        } else {
            const std::string piece = body.substr(at, n);
            sink->put_text(sink, piece.c_str());
            n = strlen(piece.c_str());
            if (n == 0) {
                sink->put_char(sink, 0);
                n = 1;
            }
        }
        at += n;
    }
}

// The report as the scan writes it: a banner line, then the covered part
// and the digest line through one digest sink.
std::string write_report(const std::string& banner, const std::string& body, const std::string& seed)
{
    std::string text = banner + "\n";
    a_probe_sink* out = fuzz_string_sink_new(&text);
    a_probe_sink* digest = probe_digest_sink_new(out, out);
    FUZZ_CHECK(digest != nullptr);
    digest->put_text(digest, probe_text(PT_START_LINE));
    put_in_pieces(digest, body, FuzzPieces(seed, 64));
    digest->put_text(digest, probe_text(PT_END_LINE));
    probe_sink_close(digest);
    probe_sink_close(out);
    return text;
}

// The check's message for text read as the report "r", as the check reads
// a file.
std::string check(const std::string& text)
{
    // An empty text: a one-byte stream read past its byte (fmemopen takes
    // no empty buffer).
    static char empty;
    FILE* stream = fmemopen(text.empty() ? &empty : (void*)text.data(), text.empty() ? 1 : text.size(), "rb");
    FUZZ_CHECK(stream != nullptr);
    if (text.empty())
        getc(stream);
    std::string message;
    a_probe_sink* out = fuzz_string_sink_new(&message);
    a_probe_reader* reader = probe_reader_new(nullptr, stream);
    FUZZ_CHECK(reader != nullptr);
    probe_verify_report("r", reader, out);
    probe_sink_close(out);
    fclose(stream);
    return message;
}

std::string message(probe_text_id id)
{
    std::string text = probe_text(id);
    return text.replace(text.find("%s"), 2, "r");
}

std::string cipher(int mode, const std::string& key, const std::string& text, const std::string& seed)
{
    std::string out;
    a_probe_sink* downstream = fuzz_string_sink_new(&out);
    a_probe_sink* sink = probe_cipher_sink_new(downstream, true, mode, key.data(), key.size());
    FUZZ_CHECK(sink != nullptr);
    put_in_pieces(sink, text, FuzzPieces(seed, 16));
    probe_sink_close(sink);
    return out;
}

}  // namespace

// Input: NUL-separated texts: the banner, the covered body, a piece seed, a
// key, the position of the changed byte (two bytes), then a report to check
// as it is.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool texts = probe_texts_init();
    FUZZ_CHECK(texts);
    if (size > 8192)
        return 0;
    const std::vector<std::string> f = fuzz_fields(data, size, 6, 6);
    const std::string& banner = f[0];
    const std::string& body = f[1];
    const std::string& seed = f[2];
    const std::string& key = f[3];

    // An outside report: exactly one message, about "r".
    const std::string outside = check(f[5]);
    FUZZ_CHECK(outside.compare(0, 3, "r: ") == 0);

    if (banner.find('\n') != std::string::npos)
        return 0;
    const std::string report = write_report(banner, body, seed);
    const std::string digest_label = probe_text(PT_DIGEST_LABEL);
    FUZZ_CHECK(report.size() >= 45 + digest_label.size());
    FUZZ_CHECK(report.compare(report.size() - 45 - digest_label.size(), digest_label.size(), digest_label) == 0);
    // A body that holds a marker line of its own ends the covered part early;
    // one without a final line end runs into the end marker line.
    const std::string start = probe_text(PT_START_LINE), end = probe_text(PT_END_LINE);
    const bool plain = (body.empty() || body.back() == '\n') && ("\n" + body).find("\n" + end) == std::string::npos &&
                       ("\n" + banner + "\n").find("\n" + start) == std::string::npos;
    if (plain)
        FUZZ_CHECK(check(report) == message(PT_VERIFIED));

    // One byte changed between the start of the covered part and its end
    // marker line.
    const size_t covered = banner.size() + 1;
    const size_t span = start.size() + body.size() + end.size();
    const size_t at = covered + (f[4].size() >= 2 ? (uint8_t(f[4][0]) << 8 | uint8_t(f[4][1])) : 0) % span;
    std::string changed = report;
    changed[at] = char(changed[at] ^ (f[4].size() >= 3 && f[4][2] ? f[4][2] : 1));
    if (plain)
        FUZZ_CHECK(check(changed) != message(PT_VERIFIED));

    // Enciphered: as long as the report, deciphering gives it back; the key
    // is used up to its sixteenth character.
    const std::string enciphered = cipher(PROBE_ENCIPHER, key, report, seed);
    FUZZ_CHECK(enciphered.size() == report.size());
    FUZZ_CHECK(cipher(PROBE_DECIPHER, key, enciphered, seed) == report);
    if (key.size() > 16)
        FUZZ_CHECK(cipher(PROBE_ENCIPHER, key.substr(0, 16), report, "") == enciphered);
    return 0;
}
