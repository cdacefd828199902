// Streamed case mapping against ICU's mapping of the whole text.
#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <string>

#include "utils/locale/ut_icu_entry_points.h"

namespace {

// Checks the streamed case mappings by running ICU's own functions over the same text in one call
// and comparing the bytes. Input and Output stand at the two ends of the stream: one hands out
// little-endian bytes in chunks of a chosen size, the other collects them and can refuse some.
// Both count what passed through, so the tests also see how far the input was read when a call
// stops early or is refused.
std::string utf16le_of(const std::u16string& units) {
    std::string bytes;
    for (char16_t u : units) {
        bytes.push_back(char(u & 0xFF));
        bytes.push_back(char(u >> 8));
    }
    return bytes;
}

std::u16string utf16_of(const std::string& utf8) {
    // UTF-16 needs no more units than UTF-8 needs bytes, so this size is enough, with one unit for
    // the terminator.
    std::u16string units(utf8.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(units.data(), int32_t(units.size()), &length, utf8.data(), int32_t(utf8.size()),
                  &status);
    units.resize(size_t(length));
    return units;
}

// Hands out the input in chunks of `chunk` bytes.
struct Input {
    std::string bytes;
    size_t chunk;
    size_t at = 0;
    static uint32_t read(uint8_t* buffer, uint32_t size, void* context) {
        Input* in = static_cast<Input*>(context);
        // The smallest of the caller's room, the chunk and the remaining bytes; once nothing
        // remains this is 0, which the mapper takes as the end.
        size_t n = std::min({size_t(size), in->chunk, in->bytes.size() - in->at});
        std::copy_n(in->bytes.data() + in->at, n, buffer);
        in->at += n;
        return uint32_t(n);
    }
};

// Accepts everything, or stops after `limit` bytes.
struct Output {
    std::string bytes;
    size_t limit = std::string::npos;
    static uint32_t write(const uint8_t* data, uint32_t length, void* context) {
        Output* out = static_cast<Output*>(context);
        // With the default limit the whole length fits. With limit 5 and 8 bytes offered to an
        // empty Output, it takes 5.
        size_t n = std::min(size_t(length), out->limit - out->bytes.size());
        out->bytes.append(reinterpret_cast<const char*>(data), n);
        return uint32_t(n);
    }
};

typedef int32_t (*StreamMapping)(IntlOutputFunction, void*, IntlInputFunction, void*, const char*,
                                 UErrorCode*);
typedef int32_t (*WholeMapping)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::u16string map_whole(WholeMapping mapping, const std::u16string& text, const char* locale) {
    // Case mapping can lengthen text, as when the single unit of a ligature becomes several
    // letters, so three units are allowed for each one.
    std::u16string out(text.size() * 3 + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = mapping(out.data(), int32_t(out.size()), text.data(), int32_t(text.size()), locale,
                        &status);
    EXPECT_TRUE(U_SUCCESS(status));
    out.resize(size_t(n));
    return out;
}

TEST(IntlcoreCaseTest, ChunkedStreamMapsLikeTheWholeText) {
    const struct {
        StreamMapping stream;
        WholeMapping whole;
        const char* name;
    } mappings[] = {{Qva_strToUpper, u_strToUpper, "upper"}, {Qva_strToLower, u_strToLower, "lower"}};
    const struct {
        const char* locale;
        std::string text;
    } texts[] = {
        {"", "Stra\xC3\x9F" "e und \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\xA3\xCE\x91\xCE\xA3."},
        {"", "Deseret \xF0\x90\x90\x80\xF0\x90\x90\xA8 and \xEF\xAC\x81sh"},
        {"tr", "Istanbul \xC4\xB0zmir i\xCC\x87 I"},
        {"el", "\xCE\x8C\xCE\xBB\xCE\xB1 \xCE\xAC\xCE\xBB\xCE\xBB\xCE\xB1"},
        {"", std::string(5000, 'x') + "\xF0\x90\x90\xA8" + std::string(3000, 'y')},
    };
    // The last text opens with 5000 letters without white space, more than the mapper's 4096
    // units, so a piece is cut without waiting for a space.
    for (const auto& m : mappings)
        for (const auto& t : texts) {
            std::u16string units = utf16_of(t.text);
            std::string expected = utf16le_of(map_whole(m.whole, units, t.locale));
            // Odd chunk sizes split units between reads. A chunk of 4096 exceeds the 2048 bytes
            // the mapper asks for, so there its request sets the size.
            for (size_t chunk : {size_t(1), size_t(3), size_t(5), size_t(4096)}) {
                Input in{utf16le_of(units), chunk};
                Output out;
                UErrorCode status = U_ZERO_ERROR;
                int32_t n = m.stream(Output::write, &out, Input::read, &in, t.locale, &status);
                EXPECT_EQ(status, U_ZERO_ERROR);
                EXPECT_EQ(size_t(n), expected.size()) << m.name << " chunk " << chunk;
                EXPECT_TRUE(out.bytes == expected) << m.name << " chunk " << chunk << ": " << t.text.substr(0, 40);
            }
        }
}

TEST(IntlcoreCaseTest, StopsWhenTheOutputTakesLess) {
    // Each read brings one unit. The fourth is the space, which releases "ABC " as 8 bytes; the
    // output takes 5 and the run ends with 8 of the 22 input bytes read.
    Input in{utf16le_of(u"abc def ghi"), 2};
    Output out;
    out.limit = 5;
    UErrorCode status = U_ZERO_ERROR;
    EXPECT_EQ(Qva_strToUpper(Output::write, &out, Input::read, &in, "", &status), 5);
    EXPECT_EQ(out.bytes, utf16le_of(u"ABC").substr(0, 5));
    EXPECT_LT(in.at, in.bytes.size()) << "input read on after the output stopped";
}

TEST(IntlcoreCaseTest, BadArguments) {
    Input in{"a\0", 2};
    Output out;
    UErrorCode status = U_ZERO_ERROR;
    EXPECT_EQ(Qva_strToLower(nullptr, &out, Input::read, &in, "", &status), 0);
    EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
    // Reset before each call, since a failure left in status would return before the arguments are
    // checked.
    status = U_ZERO_ERROR;
    EXPECT_EQ(Qva_strToLower(Output::write, &out, nullptr, &in, "", &status), 0);
    EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
    status = U_ZERO_ERROR;
    EXPECT_EQ(Qva_strToLower(Output::write, &out, Input::read, &in, nullptr, &status), 0);
    EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
    status = U_BUFFER_OVERFLOW_ERROR;
    EXPECT_EQ(Qva_strToUpper(Output::write, &out, Input::read, &in, "", &status), 0);
    // None of the calls above may have touched the input, neither those with a null argument nor
    // the one that starts with a failed status.
    EXPECT_EQ(in.at, 0u);
    EXPECT_EQ(Qva_strToUpper(Output::write, &out, Input::read, &in, "", nullptr), 0);
}

}  // namespace
