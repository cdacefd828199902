// Tables of contents of tic containers written by the writer's table code
// and read back, for the targets that check the two agree.
#ifndef VX_FUZZ_TIC_H
#define VX_FUZZ_TIC_H

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_memfile.h"
#include "unixdist/setupkit/tic/tic.h"

inline bool fuzz_same_tic_entry(const TicTocEntry& a, const TicTocEntry& b)
{
    return memcmp(a.mac, b.mac, sizeof a.mac) == 0 && a.offset == b.offset && a.size == b.size &&
           a.stored_length == b.stored_length && a.any_bits_1 == b.any_bits_1 && a.any_bits_2 == b.any_bits_2 &&
           a.select_mask == b.select_mask && a.anchor_mask == b.anchor_mask && a.all_bits == b.all_bits;
}

// b, read back from what the writer made of a, holds the same entries and
// options.
inline void fuzz_check_same_toc(const TicToc& a, const TicToc& b)
{
    FUZZ_CHECK(a.entries.size() == b.entries.size());
    for (auto i = a.entries.begin(), j = b.entries.begin(); i != a.entries.end(); ++i, ++j)
        FUZZ_CHECK(i->first == j->first && fuzz_same_tic_entry(i->second, j->second));
    FUZZ_CHECK(a.options.options.size() == b.options.options.size());
    for (auto i = a.options.options.begin(), j = b.options.options.begin(); i != a.options.options.end(); ++i, ++j)
        FUZZ_CHECK(i->first == j->first && i->second.bit == j->second.bit);
    // The writer derives an option's anchor from the entries it anchors (the
    // last in path order); the anchors of other options are not carried.
    for (const auto& option : a.options.options) {
        const std::string* anchor = nullptr;
        for (const auto& entry : a.entries)
            if (tic_option_mask(option.second.bit) & entry.second.anchor_mask)
                anchor = &entry.first;
        if (anchor != nullptr)
            FUZZ_CHECK(b.options.anchors.at(option.first) == *anchor);
    }
}

// Writes toc's tables behind a header's room, as the writer does, and reads
// them back into back; false when the writer refuses the tables.
inline bool fuzz_write_and_read_toc(TicToc& toc, TicToc& back)
{
    static FuzzMemFile file("toc.tic");
    const int fd = file.fd();
    file.write(std::string(TIC_HEADER_SIZE, '\0'));
    FUZZ_CHECK(lseek(fd, TIC_HEADER_SIZE, SEEK_SET) == TIC_HEADER_SIZE);
    TicHeader written;
    if (!TicToc::write(toc, fd, written, true))
        return false;
    std::vector<uint8_t> bytes(size_t(lseek(fd, 0, SEEK_END)));
    FUZZ_CHECK(pread(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()));
    FUZZ_CHECK(written.entries_offset == TIC_HEADER_SIZE && written.entries_offset <= bytes.size());
    FUZZ_CHECK(TicToc::read(back, bytes.data() + written.entries_offset, bytes.size() - written.entries_offset,
                            written));
    return true;
}

#endif
