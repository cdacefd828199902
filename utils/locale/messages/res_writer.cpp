// Message sources and the resource-file writer.
#include "utils/locale/messages/res_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "utils/locale/ut_converter_select.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_message_format.h"
#include "utils/locale/ut_resfile.h"

namespace {

// Message numbers are 16 bits wide; level_index takes its bit groups from the top of those 16.
constexpr unsigned MAX_NUMBER = 0xFFFF;
// A record's length is stored in two bytes.
constexpr size_t MAX_RECORD = 0xFFFF;

std::string where(const std::string& path, int line) { return path + ":" + std::to_string(line) + ": "; }

bool unescape(const std::string& raw, std::string* text) {
    text->clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            *text += raw[i];
            continue;
        }
        char next = i + 1 < raw.size() ? raw[i + 1] : '\0';
        if (next == 'n') *text += '\n';
        else if (next == 't') *text += '\t';
        else if (next == '\\') *text += '\\';
        else return false;
        // Skips the escape letter; the loop's own step skips the backslash.
        ++i;
    }
    return true;
}

bool valid_utf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        unsigned c = *p++;
        int trail;
        uint32_t value;
        if (c < 0x80) continue;
        // Leads 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII,
        // and leads above 0xF4 because they exceed U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) trail = 1, value = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) trail = 2, value = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) trail = 3, value = c & 0x07;
        else return false;
        // Checked before the trail bytes are read, so a sequence cut off at the end of the text is
        // not read past its end.
        if (end - p < trail) return false;
        for (int i = 0; i < trail; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
            value = value << 6 | (*p & 0x3F);
        }
        // Refuses overlong forms, surrogates and values above U+10FFFF. E0 80 80, for instance,
        // has the right shape but decodes to 0. Two-byte forms need no test, since 0xC2 already
        // gives at least 0x80.
        if ((trail == 2 && value < 0x800) || (trail == 3 && (value < 0x10000 || value > 0x10FFFF)) ||
            (value >= 0xD800 && value <= 0xDFFF))
            return false;
    }
    return true;
}

// The placeholders of a text as (number, type) pairs.
std::set<std::pair<int, int>> placeholders(const std::string& text) {
    // A set ignores order and repetition, so a translation may move a placeholder or use it twice.
    std::set<std::pair<int, int>> found;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') continue;
        // Steps over both signs, so the 1 in "%%1" is not taken for a placeholder.
        if (text[i + 1] == '%') {
            ++i;
            continue;
        }
        // Numbers have one digit: "%10" is placeholder 1 followed by the character 0.
        if (text[i + 1] < '1' || text[i + 1] > '9') continue;
        int type = UT_PARAM_TEXT;
        // The code must directly follow the digit, and the first matching row wins. Without a
        // match the placeholder counts as text. The position i + 2 is at most the text's size,
        // which compare accepts.
        for (const UTParamType* row = paramTypeTable; row->code != nullptr; ++row)
            if (text.compare(i + 2, std::strlen(row->code), row->code) == 0) {
                type = row->type;
                break;
            }
        found.insert({text[i + 1] - '0', type});
    }
    return found;
}

// Takes the group of bits that belongs to one level, highest bits first. With widths 8,8 the
// number 300 (0x012C) gives 1 at level 0 and 44 at level 1.
unsigned level_index(unsigned number, const uint8_t widths[4], int level) {
    unsigned used = 0;
    for (int i = 0; i <= level; ++i) used += widths[i];
    return (number >> (16 - used)) & ((1u << widths[level]) - 1);
}

void put_u32(std::string* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

// Writes the table of one level for the numbers in [first, last) of the
// sorted list, then what its entries point at; the table's offset.
uint32_t write_level(const std::vector<std::pair<unsigned, const std::string*>>& list, size_t first,
                     size_t last, const uint8_t widths[4], int level, int levels, std::string* bytes) {
    // Past the last level the range holds a single number, provided the level widths add up to 16
    // and numbers do not repeat. Its record is a two-byte length, low byte first, and then the
    // text.
    if (level == levels) {
        const std::string& text = *list[first].second;
        uint32_t offset = static_cast<uint32_t>(bytes->size());
        bytes->push_back(static_cast<char>(text.size() & 0xFF));
        bytes->push_back(static_cast<char>(text.size() >> 8));
        *bytes += text;
        return offset;
    }
    uint32_t table = static_cast<uint32_t>(bytes->size());
    // One four-byte entry for each index, so a width of 8 takes 1024 bytes. Entries left at zero
    // have no message below them.
    bytes->append(size_t{4} << widths[level], '\0');
    // The list is sorted, so numbers with the same index at this level are neighbours and each run
    // [i, j) becomes one child.
    for (size_t i = first; i < last;) {
        unsigned index = level_index(list[i].first, widths, level);
        size_t j = i;
        while (j < last && level_index(list[j].first, widths, level) == index) ++j;
        // The child is appended to the same string, which may move its memory. The table is
        // therefore kept as an offset and its entry is filled in after the child returns.
        uint32_t child = write_level(list, i, j, widths, level + 1, levels, bytes);
        put_u32(bytes, table + 4 * size_t{index}, child);
        i = j;
    }
    return table;
}
}

// Stops at the first bad line; messages then still holds the lines accepted before it.
bool res_read_source(const std::string& path, ResMessages* messages, std::string* error,
                     std::map<unsigned, int>* lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::string line;
    for (int line_no = 1; std::getline(in, line); ++line_no) {
        // Skipped lines still advance line_no, so reported positions match the file.
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
        std::string text;
        // The digits must run from the line start right up to the first tab; later tabs belong to
        // the text. Six digits at most keep stoul in range, so 65536 reaches the range check below
        // while a seven-digit number is reported as a malformed line.
        if (tab == std::string::npos || digits == 0 || digits != tab || digits > 6 ||
            !unescape(line.substr(tab + 1), &text)) {
            *error = where(path, line_no) + "not NUMBER<TAB>TEXT";
            return false;
        }
        unsigned number = static_cast<unsigned>(std::stoul(line.substr(0, digits)));
        const char* problem = nullptr;
        if (number > MAX_NUMBER) problem = "number above 65535";
        else if (messages->count(number)) problem = "number repeats";
        else if (number == UT_RES_MESSAGE_CHARSET || number == UT_RES_MESSAGE_VERSION)
            problem = "message 8643 and 5000 are written by the generator";
        else if (text.empty()) problem = "empty text";
        else if (!valid_utf8(text)) problem = "invalid UTF-8";
        // The tests above form a chain, so a line reports only its first problem.
        if (problem != nullptr) {
            *error = where(path, line_no) + problem;
            return false;
        }
        (*messages)[number] = text;
        // res_generate uses this to name the source line when a later check fails.
        if (lines != nullptr) (*lines)[number] = line_no;
    }
    return true;
}

bool res_build(const ResMessages& messages, const uint8_t widths[4], std::string* bytes,
               std::string* error) {
    // Levels are counted up to the first zero width: 8,8,0,0 gives two.
    int levels = 0;
    while (levels < 4 && widths[levels] != 0) ++levels;
    std::vector<std::pair<unsigned, const std::string*>> list;
    for (const auto& message : messages) {
        // Checked before anything is written, because write_level stores the length in two bytes
        // without testing it.
        if (message.second.size() > MAX_RECORD) {
            *error = "message " + std::to_string(message.first) + " is longer than 65535 bytes";
            return false;
        }
        // Points into the caller's map, which must stay unchanged until the build ends. The map's
        // order supplies the sorted list that write_level needs.
        list.emplace_back(message.first, &message.second);
    }
    bytes->assign("RESO", 4);
    // The header is 20 bytes: the tag at 0, a fixed value at 4, the widths at 12 and the root
    // table's offset at 16. Bytes 8 to 11 stay zero.
    bytes->append(16, '\0');
    put_u32(bytes, 4, 0x12345678u);
    for (int i = 0; i < 4; ++i) (*bytes)[12 + i] = static_cast<char>(widths[i]);
    // For an empty list the root is the current end, taken before the empty table is appended
    // there on the next line.
    uint32_t root = list.empty() ? static_cast<uint32_t>(bytes->size())
                                 : write_level(list, 0, list.size(), widths, 0, levels, bytes);
    if (list.empty()) bytes->append(size_t{4} << widths[0], '\0');
    put_u32(bytes, 16, root);
    return true;
}

bool res_parse_widths(const std::string& text, uint8_t widths[4]) {
    unsigned values[4];
    char tail;
    // The extra %c catches trailing text: "8,8,0,0x" converts five items and is refused, as is a
    // list with too few numbers.
    if (std::sscanf(text.c_str(), "%u,%u,%u,%u%c", &values[0], &values[1], &values[2], &values[3],
                    &tail) != 4)
        return false;
    unsigned sum = 0;
    for (int i = 0; i < 4; ++i) {
        // Bounding each value keeps the sum from wrapping and the narrowing to a byte exact.
        // widths may already be changed when the result is false.
        if (values[i] > 16) return false;
        sum += values[i];
        widths[i] = static_cast<uint8_t>(values[i]);
    }
    // The widths must divide all 16 bits, and the first level cannot be empty because the root
    // table is built from it.
    return sum == 16 && widths[0] != 0;
}

bool res_generate(const ResGenOptions& options, std::string* error) {
    ResMessages source;
    std::map<unsigned, int> lines;
    if (!res_read_source(options.source, &source, error, &lines)) return false;
    if (!options.reference.empty()) {
        ResMessages reference;
        if (!res_read_source(options.reference, &reference, error)) return false;
        // Each placeholder must occur in the reference under the same number with the same type.
        // Leaving one out is accepted. A message missing from the reference may have no
        // placeholders at all.
        for (const auto& message : source) {
            auto known = reference.find(message.first);
            auto allowed = known != reference.end() ? placeholders(known->second)
                                                    : std::set<std::pair<int, int>>();
            for (const auto& placeholder : placeholders(message.second))
                if (!allowed.count(placeholder)) {
                    *error = where(options.source, lines[message.first]) + "placeholder %" +
                             std::to_string(placeholder.first) + " does not match the reference";
                    return false;
                }
        }
    }
    UTLocale locale;
    const UTCharsetInfo* target = UTLocale::find_charset(options.charset.c_str(), 0xFFFFFFFFu);
    if (target == nullptr) {
        *error = "unknown character set " + options.charset;
        return false;
    }
    CharsetConverter converter(&locale, target, locale.utf8);
    // From here on, every return must close the converter first.
    if (converter.select(target, locale.utf8) != 1) {
        *error = "no converter from UTF-8 to " + options.charset;
        converter.close();
        return false;
    }
    ResMessages converted;
    for (const auto& message : source) {
        // Leaves room for text that grows in the target set: four bytes for each UTF-8 byte and 16
        // to spare, so a one-byte text gets 20.
        std::string out(message.second.size() * 4 + 16, '\0');
        size_t written = 0;
        // A zero return is not enough by itself; the status of the held converter, read after the
        // call, must be zero too.
        bool converted_whole = converter.convert(&out[0], out.size(), &written,
                                                 message.second.data(), message.second.size()) == 0 &&
                               converter.held()->status == 0;
        if (!converted_whole) {
            *error = where(options.source, lines[message.first]) + "text cannot be written in " +
                     options.charset;
            converter.close();
            return false;
        }
        out.resize(written);
        // The limit applies to the converted bytes. Testing it here as well as in res_build lets
        // the error name the source line.
        if (out.size() > MAX_RECORD) {
            *error = where(options.source, lines[message.first]) + "text longer than 65535 bytes";
            converter.close();
            return false;
        }
        converted[message.first] = out;
    }
    converter.close();
    // Added after the source texts; res_read_source refuses both numbers, so no translation is
    // overwritten. The canonical name is stored even if the options gave an alias.
    converted[UT_RES_MESSAGE_CHARSET] = std::string("charset=") +
                                        UTLocale::charset_name(target, UT_CHARSET_CANONICAL) +
                                        ";language=" + options.language;
    converted[UT_RES_MESSAGE_VERSION] = std::to_string(options.version);
    std::string bytes;
    if (!res_build(converted, options.widths, &bytes, error)) return false;
    // Lies beside the output, so the rename stays within one directory and a failed write leaves
    // an existing output untouched.
    std::string temporary = options.output + ".tmp";
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Also catches a failed open, since the stream's error state persists through write.
        if (!out.flush()) {
            *error = temporary + ": cannot be written";
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), options.output.c_str()) != 0) {
        *error = options.output + ": cannot be written";
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
