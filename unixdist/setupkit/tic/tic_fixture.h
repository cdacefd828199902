/*
 * Assembles a tic in memory as a string. add_entry and add_option append names to the shared
 * string list and refer to them by index; build then lays out the tables, records where each one
 * landed and computes the MAC over them. Entries and options may be altered before build, and
 * header fields after it, with with_header applying the change without a new MAC.
 */
#ifndef TIC_FIXTURE_H
#define TIC_FIXTURE_H
// Test-side builder of tic files: a header, a filler standing for the
// streams, and the tables at chosen places, with the header MAC.
#include <cstring>
#include <string>
#include <vector>

#include "unixdist/setupkit/tic/tic.h"

struct TicFixture {
    std::vector<std::string> strings;
    std::vector<TicTocEntry> entries;
    std::vector<TicOption> options;
    // A table whose letter is left out is not written, and its header fields keep their earlier
    // values.
    std::string order = "eos";  // e(ntries), o(ptions), s(trings) in file order
    size_t stream_bytes = 16;
    TicHeader header;

    // An entry for strings[index] with a stream of `stored` bytes at 104.
    TicTocEntry& add_entry(const std::string& entry_path, uint64_t select, uint64_t stored = 0)
    {
        strings.push_back(entry_path);
        TicTocEntry entry;
        entry.path_index = strings.size() - 1;
        entry.select_mask = select;
        entry.any_bits_1 = 0;
        if (stored) {
            // All streams share offset 104, the start of the filler; without stored, the offset
            // stays 0, which means no stream.
            entry.offset = TIC_HEADER_SIZE;
            entry.size = stored * 10;
            entry.stored_length = stored;
        }
        entries.push_back(entry);
        // The reference points into the vector, so it may dangle after the next add_entry.
        return entries.back();
    }

    void add_option(const std::string& name, uint64_t bit, const std::string& anchor)
    {
        strings.push_back(name);
        strings.push_back(anchor);
        TicOption option;
        // The name and its anchor are the last two strings: on an empty fixture they get indexes 0
        // and 1.
        option.name_index = strings.size() - 2;
        option.anchor_index = strings.size() - 1;
        option.bit = bit;
        options.push_back(option);
    }

    // The file; the header's offsets, counts and MAC are filled in.
    std::string build(const uint8_t* key = nullptr, size_t key_length = 0)
    {
        // The header's place is held by filler until with_header. With 16 stream bytes the string
        // is 120 long, so the first table starts at 120.
        std::string file(TIC_HEADER_SIZE + stream_bytes, '\x5a');
        for (char table : order) {
            if (table == 'e') {
                header.entries_offset = file.size();
                header.entries_count = entries.size();
                for (const TicTocEntry& entry : entries) {
                    uint8_t record[TIC_ENTRY_SIZE];
                    entry.encode(record);
                    file.append(reinterpret_cast<char*>(record), sizeof record);
                }
            } else if (table == 'o') {
                header.options_offset = file.size();
                header.options_count = options.size();
                for (const TicOption& option : options) {
                    uint8_t record[TIC_OPTION_SIZE];
                    option.encode(record);
                    file.append(reinterpret_cast<char*>(record), sizeof record);
                }
            } else {
                header.strings_offset = file.size();
                header.strings_count = strings.size();
                for (const std::string& text : strings) {
                    uint32_t n = (uint32_t)text.size();
                    // The length goes before the text, low byte first: 300 is stored as 2c 01 00
                    // 00.
                    char length[4] = {(char)n, (char)(n >> 8), (char)(n >> 16), (char)(n >> 24)};
                    file.append(length, 4);
                    file += text;
                }
            }
        }
        // The MAC runs from the entries table to the end, so a table placed ahead of it, as the
        // options in "oes", is not covered.
        uint64_t first = header.entries_offset;
        a_sha256_context hash;
        tic_hmac_begin(&hash, key, key_length);
        ut_sha256_update(&hash, reinterpret_cast<const uint8_t*>(file.data()) + first,
                         (uint32_t)(file.size() - first));
        tic_hmac_end(&hash, key, key_length, header.mac);
        return with_header(file);
    }

    // file with the current header written over its first 104 bytes.
    std::string with_header(std::string file) const
    {
        uint8_t raw[TIC_HEADER_SIZE];
        header.encode(raw);
        memcpy(&file[0], raw, sizeof raw);
        return file;
    }
};

#endif
