// Character set conversion: for a pair of sets chosen by the input, the
// one-shot conversion, the converting input stream read in pieces over an
// inner window of the input's choosing and the converting output stream
// written in pieces give the same bytes, status and answer, and each stops
// when its status holds what it was asked to stop on. Texts that
// convert cleanly between UTF-8, CESU-8 and UTF-16 come back unchanged.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_locale.h"
#include "fuzz/fuzz_streams.h"
#include "utils/locale/ut_converter_select.h"
#include "utils/locale/ut_csconv_stream.h"
#include "utils/locale/ut_locale.h"

namespace {

struct Outcome {
    std::string bytes;
    int status;
    int worst;
};

// The same bytes and answer; the same status unless the conversion stopped:
// then the status also holds what a half of a pivot met past the stop while
// reading ahead, which depends on how much input it was given.
bool agrees(const Outcome& pieces, const Outcome& whole)
{
    return pieces.bytes == whole.bytes && pieces.worst == whole.worst &&
           (pieces.status == whole.status || whole.worst >= 2);
}

// What the caller asked to stop on, once met, ends the conversion.
bool honours_stop(const Outcome& outcome, uint8_t stop_on)
{
    return (outcome.status & stop_on) == 0 || outcome.worst >= 2;
}

Outcome one_shot(CharsetConverter& converter, const std::string& text, uint8_t stop_on)
{
    converter.held()->reset();
    converter.held()->stop_on = stop_on;
    std::string out(16 * text.size() + 64, '\0');
    size_t written = 0;
    int answer = converter.convert(&out[0], out.size(), &written, text.data(), text.size());
    out.resize(written);
    // The stream records only the answers 2-5.
    return {out, converter.held()->status, answer >= 2 && answer <= 5 ? answer : 0};
}

// Through a CSConvIStream over an inner window of in bytes, reads of out bytes.
Outcome read_in_pieces(CharsetConverter& converter, const std::string& text, uint8_t stop_on, uint32_t in,
                       uint32_t out)
{
    converter.held()->reset();
    converter.held()->stop_on = stop_on;
    UTBufIStream source(text.data(), uint32_t(text.size()));
    std::vector<uint8_t> window(in);
    UTIStreamBuffer inner(&source, window.data(), in);
    CSConvIStream stream(&converter, &inner);
    std::string bytes;
    char buffer[64];
    const size_t bound = 16 * text.size() + 64;
    while (!stream.closed) {
        uint32_t got = stream.read(buffer, out);
        bytes.append(buffer, got);
        FUZZ_CHECK(bytes.size() <= bound);
    }
    FUZZ_CHECK(stream.output_total == bytes.size());
    return {bytes, converter.held()->status, stream.status()};
}

// Through a CSConvOStream: writes of the text in pieces into a windowed sink.
Outcome write_in_pieces(CharsetConverter& converter, const std::string& text, uint8_t stop_on,
                        const std::string& seed)
{
    converter.held()->reset();
    converter.held()->stop_on = stop_on;
    FuzzPieceOStream sink(FuzzPieces(seed, 64), 16 * text.size() + 64);
    int worst;
    {
        CSConvOStream stream(&converter, &sink);
        FuzzPieces pieces(seed, 16);
        for (size_t at = 0; at < text.size();) {
            uint32_t n = pieces.next();
            if (n > text.size() - at)
                n = uint32_t(text.size() - at);
            stream.write(text.data() + at, n);
            at += n;
        }
        stream.flush(1);
        worst = stream.status();
    }
    sink.close();
    return {sink.text, converter.held()->status, worst};
}

const UTCharsetInfo* row(const char* name)
{
    return UTLocale::find_charset(name, 0xFFFFFFFFu);
}

// Well-formed UTF-8 (cesu false) or CESU-8 (cesu true): shortest forms
// only; UTF-8 holds no surrogate and no four-byte form in CESU-8, whose
// surrogates pair up. The decoders accept more (stray bytes stand for
// themselves), which does not come back byte for byte.
bool well_formed(const std::string& text, bool cesu)
{
    bool want_low = false;
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = uint8_t(text[i]);
        size_t n = b < 0x80 ? 0 : b >= 0xC2 && b < 0xE0 ? 1 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xF0 && b < 0xF5 ? 3 : 9;
        if (n == 9 || (cesu && n == 3) || i + n >= text.size())
            return false;
        uint32_t value = n == 0 ? b : b & (0x3F >> n);
        for (size_t k = 1; k <= n; k++) {
            const uint8_t t = uint8_t(text[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            value = value << 6 | (t & 0x3F);
        }
        static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (value < least[n] || value > 0x10FFFF)
            return false;
        const bool high = value >= 0xD800 && value < 0xDC00;
        const bool low = value >= 0xDC00 && value < 0xE000;
        if ((high || low) && !cesu)
            return false;
        if (want_low != low)
            return false;
        want_low = high;
        i += 1 + n;
    }
    return !want_low;
}

// text converted from source to target and back is unchanged when the way
// there was clean and the text is in the source's shortest form.
void check_round_trip(const char* source, const char* target, const std::string& text)
{
    const bool utf8 = std::string(source) == "UTF-8";
    const bool cesu = std::string(source) == "CESU-8";
    if ((utf8 || cesu) && !well_formed(text, cesu))
        return;
    CharsetConverter there(fuzz_icu_locale(), row(target), row(source));
    CharsetConverter back(fuzz_icu_locale(), row(source), row(target));
    FUZZ_CHECK(there.is_valid() && back.is_valid());
    const Outcome middle = one_shot(there, text, 0);
    if (middle.status != 0 || middle.worst != 0)
        return;
    const Outcome again = one_shot(back, middle.bytes, 0);
    FUZZ_CHECK(again.status == 0 && again.worst == 0 && again.bytes == text);
}

}  // namespace

// Input: the source row, the target row, the stop-on bits, the inner window
// size, the read size, then the text. The text also serves as piece seed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5 || size > 4096)
        return 0;
    UTLocale* locale = fuzz_icu_locale();
    const int count = UTLocale::charset_count();
    const UTCharsetInfo* source = &UTLocale::_charset_info[data[0] % count];
    const UTCharsetInfo* target = &UTLocale::_charset_info[data[1] % count];
    const uint8_t stop_on = data[2] & 3;
    const uint32_t in = 1 + data[3] % 16;
    const uint32_t out = 1 + data[4] % 16;
    const std::string text(reinterpret_cast<const char*>(data) + 5, size - 5);

    CharsetConverter converter(locale, nullptr, nullptr);
    if (converter.select(target, source) == 1) {
        const Outcome whole = one_shot(converter, text, stop_on);
        FUZZ_CHECK(honours_stop(whole, stop_on));
        const Outcome read = read_in_pieces(converter, text, stop_on, in, out);
        FUZZ_CHECK(honours_stop(read, stop_on));
        FUZZ_CHECK(agrees(read, whole));
        const Outcome written = write_in_pieces(converter, text, stop_on, text.substr(0, 8));
        FUZZ_CHECK(honours_stop(written, stop_on));
        FUZZ_CHECK(agrees(written, whole));
    }

    static const char* const round_trips[][2] = {
        {"UTF-8", "UTF-16LE"}, {"UTF-8", "UTF-16BE"}, {"CESU-8", "UTF-16LE"},
        {"UTF-16LE", "UTF-8"}, {"UTF-16LE", "CESU-8"}, {"UTF-16BE", "UTF-8"},
    };
    const auto& pair = round_trips[((data[2] >> 2) & 7) % 6];
    check_round_trip(pair[0], pair[1], text);
    return 0;
}
