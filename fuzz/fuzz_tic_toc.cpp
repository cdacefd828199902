// Tic tables of contents: the input as a container's header and tables,
// read as the installer reads them; what was read, written anew by the
// writer's table code, reads back the same.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_tic.h"
#include "unixdist/setupkit/tic/tic.h"

#include <cstdint>
#include <cstring>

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

    TicToc back;
    if (!fuzz_write_and_read_toc(toc, back))
        return 0;
    fuzz_check_same_toc(toc, back);
    return 0;
}
