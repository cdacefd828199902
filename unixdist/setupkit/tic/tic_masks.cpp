// Option masks, option strings and the list file of a tic to be written.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "unixdist/setupkit/tic/tic.h"
#include "utils/ut_syscall.h"

// Appends to `out` without clearing it. Empty pieces are kept, so n delimiters give n + 1 pieces:
// "a|" yields "a" and "", and an empty text yields one empty piece.
bool split(const std::string& text, const std::string& delimiter, std::vector<std::string>& out)
{
    if (delimiter.empty()) {
        out.push_back(text);
        return true;
    }
    size_t start = 0;
    for (;;) {
        size_t at = text.find(delimiter, start);
        if (at == std::string::npos)
            break;
        out.push_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
    out.push_back(text.substr(start));
    return true;
}

// Only looks names up: unknown and empty ones add no bits. With a at bit 0 and b at bit 1, "a||b"
// gives 3, while a "*" anywhere gives all 64 bits.
uint64_t TicOptions::mask_of(const TicOptions& options, const std::string& text)
{
    if (text.empty())
        return 0;
    std::vector<std::string> names;
    split(text, "|", names);
    uint64_t mask = 0;
    for (const std::string& name : names) {
        if (name == "*")
            return UINT64_MAX;
        auto found = options.options.find(name);
        if (found != options.options.end())
            mask |= tic_option_mask(found->second.bit);
    }
    return mask;
}

// Gives unknown names a new bit. Here "*" is an ordinary name, unlike in mask_of.
uint64_t TicOptions::register_mask(TicOptions& options, const std::string& text)
{
    if (text.empty())
        return 0;
    std::vector<std::string> names;
    split(text, "|", names);
    uint64_t mask = 0;
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        auto found = options.options.find(name);
        if (found == options.options.end()) {
            TicOption option;
            // The count before insertion is the next bit, so the third name gets bit 2. This
            // relies on names never being removed singly.
            option.bit = options.options.size();
            found = options.options.emplace(name, option).first;
        }
        mask |= tic_option_mask(found->second.bit);
    }
    return mask;
}

// Returns false only at end of file with nothing read, so a last line without a newline still
// counts. An empty line returns true with no fields, which load_list rejects as too short.
bool read_list_line(FILE* stream, std::vector<std::string>& fields, std::string* raw)
{
    fields.clear();
    std::string line;
    int c;
    bool any = false;
    while ((c = getc(stream)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back((char)c);
    }
    if (!any)
        return false;
    if (raw)
        *raw = line;
    if (line.empty())
        return true;
    split(line, ";", fields);
    // Drops one empty last field, so "a;b;c;0;0;" has five fields.
    if (fields.size() > 1 && fields.back().empty())
        fields.pop_back();
    return true;
}

namespace {

uint64_t list_number(const std::string& text)
{
    // Base 0 follows the C prefixes: "0x10" is 16 and "010" is 8. Parsing stops at the first bad
    // character, so "12abc" is 12 and "x" is 0.
    return strtoull(text.c_str(), nullptr, 0);
}

}  // namespace

// Stops at the first bad line and returns false; entries from the lines before it stay in `toc`.
bool TicToc::load_list(TicToc& toc, const char* path)
{
    FILE* list = ut_fopen(path, "r");
    if (!list) {
        fprintf(stderr, "load: cannot open %s\n", path);
        return false;
    }
    toc.entries.clear();
    toc.options.options.clear();
    std::vector<std::string> fields;
    std::string raw;
    bool ok = true;
    while (ok && read_list_line(list, fields, &raw)) {
        const char* first = fields.empty() ? "" : fields[0].c_str();
        // A path no tic can store is as invalid as a short line.
        if (fields.size() < 6 || raw.find('\0') != std::string::npos ||
            fields[0].size() > TIC_STRING_MAX) {
            fprintf(stderr, "load: invalid entry found: %s\n", first);
            ok = false;
            break;
        }
        TicTocEntry entry;
        // Names get bits in order of appearance, select field first: "base;base|docs" in a new
        // table gives masks 1 and 3.
        entry.select_mask = TicOptions::register_mask(toc.options, fields[1]);
        entry.anchor_mask = TicOptions::register_mask(toc.options, fields[2]);
        entry.any_bits_1 = list_number(fields[3]);
        entry.any_bits_2 = list_number(fields[4]);
        entry.all_bits = list_number(fields[5]);
        entry.offset = entry.size = entry.stored_length = entry.path_index = 0;
        // emplace keeps the first entry of a repeated path, but the names on the repeated line are
        // already registered.
        if (!toc.entries.emplace(fields[0], entry).second) {
            fprintf(stderr, "load: duplicate file found: %s\n", first);
            ok = false;
        }
    }
    fclose(list);
    return ok;
}
