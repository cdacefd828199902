// Version blocks: the input after a marker, at an offset that the first
// byte chooses, read from a file in pieces and from memory at once (the
// same block); every key found by its name, the copy answering the same.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_version_same.h"
#include "utils/ut_test_dir.h"
#include "utils/ut_version_block.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The static is built on the first call and shared by later inputs, so block.bin is rewritten in
// one directory instead of a new directory being made per run.
const TestDir& dir() {
    static TestDir d;
    FUZZ_CHECK(d.ok());
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 6000)
        return 0;
    // First byte 100 gives 13100 % 8192 = 4908 filler bytes; 255 gives 637.
    const std::string junk((data[0] * 131u) % 8192, 'x');
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string file = junk + ut_version_marker() + body;
    const std::string path = dir().write("block.bin", file);

    std::unique_ptr<a_version_block> read(new a_version_block);
    const int from_file = a_version_block::read_file(path.c_str(), read.get(), 0);

    std::unique_ptr<a_version_block> mem(new a_version_block);
    memset(mem.get(), 0, sizeof *mem);
    const int after = ut_find_version_marker(file.data(), uint32_t(file.size()), mem.get());
    // Without a usable body there is nothing to parse; the one thing still required is that the
    // file reader did not succeed where the memory search found no marker.
    if (after < 0 || body.empty() || body[0] == '\0') {
        FUZZ_CHECK(from_file == 0 || after >= 0);
        return 0;
    }
    // The offset must be the one just past the first marker, even when the body holds a second
    // one.
    FUZZ_CHECK(after == int(junk.size() + UT_VERSION_MARKER_LENGTH));
    FUZZ_CHECK(mem->collected == std::min(body.size(), size_t(UT_VERSION_DATA_SIZE)));
    const int from_memory = mem->parse();
    // parse() has to run before the blocks are compared, since it is what fills the entries of the
    // in-memory block.
    FUZZ_CHECK(from_file == from_memory);
    if (!from_file)
        return 0;
    fuzz_check_same_blocks(*read, *mem);

    std::unique_ptr<a_version_block> copied(new a_version_block);
    a_version_block::copy(read.get(), copied.get());
    fuzz_check_same_blocks(*read, *copied);
    for (uint32_t i = 0; i < read->key_count; ++i) {
        const a_version_entry& e = read->entries[i];
        if (e.key == nullptr || e.separator == nullptr)
            continue;
        int found = read->find_key(e.key);
        // A key may occur twice: with the same name at entries 2 and 5, the lookup for entry 5 may
        // answer 2, but not a later index.
        FUZZ_CHECK(found >= 0 && uint32_t(found) <= i);
        FUZZ_CHECK(fuzz_text_of(read->get_value(e.key)) == fuzz_text_of(copied->get_value(e.key)));
    }
    for (uint32_t i = 0; i < read->extension_count; ++i) {
        // Extension areas point into the block's own data array, so both ends are checked against
        // it.
        FUZZ_CHECK(read->extensions[i].area >= read->data &&
                   read->extensions[i].area + read->extensions[i].length <= read->data + UT_VERSION_DATA_SIZE);
    }
    return 0;
}
