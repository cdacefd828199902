// The line writer of CloudOutput and the conversion of what it writes.

#include <cctype>
#include <string>
#include <vector>

#include "cloud/fetch/cloud_output.h"

namespace {

// A line holds at most this many columns before its last character.
constexpr uint32_t MEASURE_LIMIT = 77;
// Padding and the fresh-line retry read the indentation up to this column,
// so every line takes at least one character.
constexpr uint32_t INDENT_LIMIT = 76;

// Any multi-byte character counts as two columns, whatever its real display width; a single byte
// counts as one.
uint32_t characterWidth(size_t length) { return length == 1 ? 1 : 2; }

bool isBlank(unsigned char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

}  // namespace

// Takes the length from the first byte and cuts it at the end of the text, so a lone lead byte at
// the end has length 1. The bytes that follow are not examined. pos must lie inside the text.
size_t CloudOutput::characterLength(const std::string& text, size_t pos) const {
    size_t length = locale->utf8->trail_count(static_cast<uint8_t>(text[pos])) + 1;
    size_t left = text.size() - pos;
    return length < left ? length : left;
}

void CloudOutput::lineBreak() {
    *current << std::endl;
    column = 0;
}

std::string CloudOutput::convertForOutput(const std::string& text) {
    if (converter.is_identity()) {
        // Passes NUL bytes through as well; the conversion below stops at the first one.
        return text;
    }
    size_t length = text.find('\0');
    if (length == std::string::npos) {
        length = text.size();
    }
    size_t unit = converter.source_width();
    // Source units rounded up, times the longest target character, plus a terminator: 5 bytes in
    // 1-byte units at up to 4 bytes each need 21.
    size_t size = (length + unit - 1) / unit * converter.target_max_bytes() + 1;
    std::vector<char> buffer(size);
    size_t written = 0;
    int result = converter.convert_cstring(buffer.data(), size, &written, text.c_str());
    if (result == UT_CONV_OK) {
        return std::string(buffer.data(), written);
    }
    char failure[256];
    messages.format_conversion_error(result, failure, sizeof failure);
    return failure;
}

// Each round writes one piece of at most one line. Unwrapped, a piece ends at a line feed or at
// the end of the text; wrapped, it is also cut to the line width. The column carries over between
// calls, so a text can continue a line begun earlier.
void CloudOutput::writeWrapped(const std::string& text, bool endLine, bool wrap) {
    const size_t end = text.size();
    const uint32_t lineIndent = indent < INDENT_LIMIT ? indent : INDENT_LIMIT;
    size_t pos = 0;
    while (pos < end) {
        size_t start = pos;
        size_t stop = pos;
        uint32_t width = 0;
        if (!wrap) {
            while (stop < end && text[stop] != '\n') {
                size_t length = characterLength(text, stop);
                width += characterWidth(length);
                stop += length;
            }
        } else {
            // Line feeds count as blanks here, so a text of blanks alone writes nothing except the
            // closing break.
            while (start < end && characterLength(text, start) == 1 &&
                   isBlank(static_cast<unsigned char>(text[start]))) {
                ++start;
            }
            if (start == end) {
                break;
            }
            // This break comes on top of one already made for a line feed, so "a\nb" gives "a", an
            // empty line and "b".
            if (pos != 0) {
                lineBreak();
            }
            if (column < lineIndent) {
                *current << convertForOutput(std::string(lineIndent - column, ' '));
                column = lineIndent;
            }
            // Start offsets and widths of the measured characters.
            std::vector<size_t> starts;
            std::vector<uint32_t> widths;
            stop = start;
            // The last character measured may pass the limit: 78 letters are taken from a run of
            // 100. That is why fits tests the width again.
            while (stop < end && text[stop] != '\n' && column + width <= MEASURE_LIMIT) {
                size_t length = characterLength(text, stop);
                starts.push_back(stop);
                widths.push_back(characterWidth(length));
                width += widths.back();
                stop += length;
            }
            bool fits = (stop == end || text[stop] == '\n') && column + width <= MEASURE_LIMIT;
            if (!fits) {
                size_t cut = stop;
                uint32_t cutWidth = width;
                bool found = false;
                // Walks back from the first unmeasured character to one in breakChars, which then
                // starts the next piece. After 76 letters, ",bcd" is cut before the comma. The
                // first character of the piece is never tested, so a cut leaves something to
                // write.
                for (size_t i = starts.size(); cutWidth > 0;) {
                    unsigned char byte = static_cast<unsigned char>(text[cut]);
                    if (cut < end && characterLength(text, cut) == 1 &&
                        breakChars.find(static_cast<char>(byte)) != std::string::npos) {
                        found = true;
                        break;
                    }
                    --i;
                    cut = starts[i];
                    cutWidth -= widths[i];
                }
                if (found) {
                    stop = cut;
                    width = cutWidth;
                } else if (column > lineIndent) {
                    lineBreak();
                    pos = start;
                    continue;
                }
            }
        }
        *current << convertForOutput(text.substr(start, stop - start));
        column += width;
        if (stop < end && text[stop] == '\n') {
            lineBreak();
            pos = stop + 1;
        } else {
            pos = stop;
        }
    }
    if (endLine) {
        lineBreak();
    }
}
