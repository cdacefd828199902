// Tic tables of contents: the input as a container's header and tables,
// read as the installer reads them; what was read, written anew by the
// writer's table code, reads back the same.
#include "fuzz/fuzz_check.h"
#include "unixdist/setupkit/tic/tic.h"
#include "utils/ut_test_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const TestDir& dir() {
    static TestDir d;
    FUZZ_CHECK(d.ok());
    return d;
}

bool same_entry(const TicTocEntry& a, const TicTocEntry& b) {
    return memcmp(a.mac, b.mac, sizeof a.mac) == 0 && a.offset == b.offset && a.size == b.size &&
           a.stored_length == b.stored_length && a.any_bits_1 == b.any_bits_1 && a.any_bits_2 == b.any_bits_2 &&
           a.select_mask == b.select_mask && a.anchor_mask == b.anchor_mask && a.all_bits == b.all_bits;
}

void check_same(const TicToc& a, const TicToc& b) {
    FUZZ_CHECK(a.entries.size() == b.entries.size());
    for (auto i = a.entries.begin(), j = b.entries.begin(); i != a.entries.end(); ++i, ++j)
        FUZZ_CHECK(i->first == j->first && same_entry(i->second, j->second));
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < TIC_HEADER_SIZE || size > 65536)
        return 0;
    TicHeader header;
    header.decode(data);
    uint8_t encoded[TIC_HEADER_SIZE];
    header.encode(encoded);
    TicHeader again;
    again.decode(encoded);
    uint8_t twice[TIC_HEADER_SIZE];
    again.encode(twice);
    FUZZ_CHECK(memcmp(encoded, twice, sizeof encoded) == 0);
    // As the reader takes them: from the entries' offset to the end.
    if (header.entries_offset == 0 || header.entries_offset > size)
        return 0;
    TicToc toc;
    if (!TicToc::read(toc, data + header.entries_offset, size - size_t(header.entries_offset), header))
        return 0;

    const std::string path = dir().path("toc.tic");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    FUZZ_CHECK(fd >= 0);
    const std::vector<uint8_t> room(TIC_HEADER_SIZE, 0);
    FUZZ_CHECK(write(fd, room.data(), room.size()) == ssize_t(room.size()));
    TicHeader written;
    const bool ok = TicToc::write(toc, fd, written, true);
    std::vector<uint8_t> bytes;
    if (ok) {
        off_t end = lseek(fd, 0, SEEK_END);
        bytes.resize(size_t(end));
        FUZZ_CHECK(pread(fd, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()));
    }
    close(fd);
    if (!ok)
        return 0;
    FUZZ_CHECK(written.entries_offset == TIC_HEADER_SIZE && written.entries_offset <= bytes.size());
    TicToc back;
    FUZZ_CHECK(TicToc::read(back, bytes.data() + written.entries_offset, bytes.size() - written.entries_offset, written));
    check_same(toc, back);
    return 0;
}
