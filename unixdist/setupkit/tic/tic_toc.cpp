// Reading, merging and writing the table of contents.
#include <cerrno>
#include <cstring>

#include "unixdist/setupkit/tic/tic.h"
#include "utils/ut_syscall.h"

namespace {

// A table of `count` records of `size` bytes at file offset `offset`, inside
// the bytes from `base` (the entries offset) of length `length`. Sets *at to
// the table's start in those bytes; false when it does not fit.
bool locate_table(uint64_t offset, uint64_t count, uint64_t size, uint64_t base, size_t length,
                  size_t* at)
{
    // The order of tests matters: once offset is known to be at least base, the unsigned
    // subtraction cannot wrap, and the last test keeps *at within length.
    if (offset < base || offset >= TIC_OFFSET_LIMIT || offset - base > length)
        return false;
    *at = (size_t)(offset - base);
    // Dividing the room instead of multiplying count by size keeps a huge count from overflowing.
    // With length 100, *at 40 and size 8, 60 / 8 gives 7, so seven records pass and eight fail.
    return count <= (length - *at) / size;
}

// Reads a little-endian value, the inverse of append32: bytes 05 01 00 00 give 5 + 256 = 261.
uint32_t get32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Strings are length-prefixed and packed, so they can only be found by walking from the start. A
// string's position in the vector is the index that the option and entry records use.
bool read_strings(const uint8_t* tables, size_t length, const TicHeader& header,
                  std::vector<std::string>& strings)
{
    // Offset 0 stands for no table, not an error. Strings then stays empty, and each record that
    // names a string index is rejected later.
    if (header.strings_offset == 0)
        return true;
    size_t at;
    // Each string takes at least its four length bytes.
    if (!locate_table(header.strings_offset, header.strings_count, 4, header.entries_offset,
                      length, &at))
        return false;
    for (uint64_t i = 0; i < header.strings_count; i++) {
        // at never passes length, so the subtraction cannot wrap. This is tested for each string
        // because the earlier check only covered the minimum of four bytes apiece.
        if (length - at < 4)
            return false;
        uint32_t size = get32(tables + at);
        at += 4;
        if (size > TIC_STRING_MAX || size > length - at)
            return false;
        // Built with an explicit size, so a NUL byte inside the string does not end it.
        strings.emplace_back(reinterpret_cast<const char*>(tables + at), size);
        at += size;
    }
    return true;
}

// Needs the strings already loaded, since both the name and the anchor are stored as indexes into
// them.
bool read_options(const uint8_t* tables, size_t length, const TicHeader& header,
                  const std::vector<std::string>& strings, TicOptions& options)
{
    if (header.options_offset == 0)
        return true;
    size_t at;
    // This one check covers the whole table, so the loop can decode record after record without
    // testing bounds again.
    if (!locate_table(header.options_offset, header.options_count, TIC_OPTION_SIZE,
                      header.entries_offset, length, &at))
        return false;
    for (uint64_t i = 0; i < header.options_count; i++, at += TIC_OPTION_SIZE) {
        TicOption option;
        option.decode(tables + at);
        if (option.name_index >= strings.size() || option.anchor_index >= strings.size())
            return false;
        const std::string& name = strings[(size_t)option.name_index];
        // A repeated name makes the table invalid; accepting it would leave two records competing
        // for one map key.
        if (!options.options.emplace(name, option).second)
            return false;
        options.anchors[name] = strings[(size_t)option.anchor_index];
    }
    return true;
}

bool read_entries(const uint8_t* tables, size_t length, const TicHeader& header,
                  const std::vector<std::string>& strings, TicToc& toc)
{
    size_t at;
    // Unlike the other two tables, this one is required: offset 0 fails. As its offset is also the
    // base, at starts at 0.
    if (header.entries_offset == 0 ||
        !locate_table(header.entries_offset, header.entries_count, TIC_ENTRY_SIZE,
                      header.entries_offset, length, &at))
        return false;
    for (uint64_t i = 0; i < header.entries_count; i++, at += TIC_ENTRY_SIZE) {
        TicTocEntry entry;
        entry.decode(tables + at);
        // Offset and length are each bounded before they are added, so the sum is taken only of
        // two values already in range.
        if (entry.path_index >= strings.size() || entry.offset >= TIC_OFFSET_LIMIT ||
            entry.stored_length >= TIC_OFFSET_LIMIT ||
            entry.offset + entry.stored_length >= TIC_OFFSET_LIMIT)
            return false;
        if (!toc.entries.emplace(strings[(size_t)entry.path_index], entry).second)
            return false;
    }
    return true;
}

}  // namespace

// tables must begin at the byte that header.entries_offset refers to, because every table is
// located relative to it. Strings are read first since the other readers resolve indexes through
// them. On false, toc may hold part of the data and must not be used.
bool TicToc::read(TicToc& toc, const uint8_t* tables, size_t length, const TicHeader& header)
{
    toc.entries.clear();
    toc.options.options.clear();
    toc.options.anchors.clear();
    std::vector<std::string> strings;
    return read_strings(tables, length, header, strings) &&
           read_options(tables, length, header, strings, toc.options) &&
           read_entries(tables, length, header, strings, toc);
}

void TicToc::merge(TicToc& into, const TicToc& from)
{
    // Options go first so that every option name in from has its bit in into before the entry
    // masks are translated below.
    for (const auto& [name, option] : from.options.options) {
        if (into.options.options.count(name))
            continue;
        TicOption copy = option;
        // Bits are numbered per TOC, so the copied one is replaced by the next number: with three
        // options present, bits 0 to 2 are taken and the new one gets 3. Reading the size before
        // the emplace is what makes this work.
        copy.bit = into.options.options.size();
        into.options.options.emplace(name, copy);
        auto anchor = from.options.anchors.find(name);
        if (anchor != from.options.anchors.end())
            into.options.anchors[name] = anchor->second;
    }
    for (const auto& [entry_path, entry] : from.entries) {
        auto found = into.entries.find(entry_path);
        if (found == into.entries.end()) {
            found = into.entries.emplace(entry_path, entry).first;
            // The copied mask uses the bit numbers of from. It is cleared here and rebuilt in the
            // loop below with those of into.
            found->second.select_mask = 0;
        } else {
            TicTocEntry& target = found->second;
            // Offset 0 marks an entry with no stored stream. Content already present in into wins;
            // otherwise MAC, offset and both lengths are taken together, as they describe one
            // stream.
            if (target.offset == 0 && entry.offset != 0) {
                memcpy(target.mac, entry.mac, sizeof target.mac);
                target.offset = entry.offset;
                target.size = entry.size;
                target.stored_length = entry.stored_length;
            }
            // The any masks collect bits seen in either entry, while all_bits keeps those common
            // to both: 011 and 110 give 111 for any and 010 for all.
            target.any_bits_1 |= entry.any_bits_1;
            target.any_bits_2 |= entry.any_bits_2;
            target.all_bits &= entry.all_bits;
        }
        TicTocEntry& target = found->second;
        // Translates the mask by option name, since one name can have different bits in the two
        // TOCs. Copying the raw mask would select unrelated options.
        for (const auto& option : from.options.options) {
            if ((tic_option_mask(option.second.bit) & entry.select_mask) == 0)
                continue;
            uint64_t mask = TicOptions::register_mask(into.options, option.first);
            target.select_mask |= mask;
            target.anchor_mask |= mask;
        }
    }
}

namespace {

void append32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(value >> (8 * i)));
}

// A short write counts as failure too, as the tables are useless when cut.
bool write_all(int fd, const std::vector<uint8_t>& bytes)
{
    return ut_write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
}

}  // namespace

// Builds the three tables in memory, then writes them at the current position of fd as entries,
// options, strings. Offsets and counts go into header, which the caller must store itself. The
// index fields inside toc are overwritten along the way.
bool TicToc::write(TicToc& toc, int fd, TicHeader& header, bool include_all, uint64_t limit)
{
    int64_t position = ut_file_position(fd);
    if (position < 0)
        return false;
    std::vector<std::string> strings;
    std::vector<uint8_t> entries;
    header.entries_offset = (uint64_t)position;
    header.entries_count = 0;
    // Anchors come from the entries written now; an index kept from the
    // tables the TOC was read from would point into the old strings.
    for (auto& option : toc.options.options)
        option.second.anchor_index = 0;
    for (auto& [entry_path, entry] : toc.entries) {
        bool recorded = include_all || entry.offset != 0;
        // An entry that is not recorded still adds its path when it anchors an option, because the
        // option record needs a string to point at.
        if (recorded || entry.anchor_mask != 0) {
            if (entry_path.size() > TIC_STRING_MAX)
                return false;
            // Must be set before encode below, which puts the index in the record.
            entry.path_index = strings.size();
            strings.push_back(entry_path);
            // If several entries anchor one option, the last one visited supplies the index.
            for (auto& option : toc.options.options)
                if (tic_option_mask(option.second.bit) & entry.anchor_mask)
                    option.second.anchor_index = entry.path_index;
        }
        if (recorded) {
            uint8_t record[TIC_ENTRY_SIZE];
            entry.encode(record);
            entries.insert(entries.end(), record, record + sizeof record);
            header.entries_count++;
        }
    }
    std::vector<uint8_t> options;
    // Tables follow each other without gaps: entries at 1000 taking 300 bytes put the options at
    // 1300.
    header.options_offset = header.entries_offset + entries.size();
    header.options_count = 0;
    // Runs after the entry loop because anchor_index is final only then. Names are appended after
    // the paths in the same string list.
    for (auto& [name, option] : toc.options.options) {
        if (name.size() > TIC_STRING_MAX)
            return false;
        option.name_index = strings.size();
        strings.push_back(name);
        uint8_t record[TIC_OPTION_SIZE];
        option.encode(record);
        options.insert(options.end(), record, record + sizeof record);
        header.options_count++;
    }
    std::vector<uint8_t> table;
    header.strings_offset = header.options_offset + options.size();
    header.strings_count = strings.size();
    for (const std::string& text : strings) {
        append32(table, (uint32_t)text.size());
        table.insert(table.end(), text.begin(), text.end());
    }
    // Checked before the first byte goes out, so a TOC that is too large leaves the file as it
    // was. The end must stay strictly below limit.
    if (header.strings_offset + table.size() >= limit) {
        errno = EFBIG;
        return false;
    }
    // This order must match the offsets computed above.
    return write_all(fd, entries) && write_all(fd, options) && write_all(fd, table);
}
