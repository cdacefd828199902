// The list file of a tic to be written, loaded as the packer loads it: an
// accepted list has one entry for each of its lines, each path one that a
// tic can store, and every option name it registers; its tables, written
// by the writer's table code, read back the same.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_memfile.h"
#include "fuzz/fuzz_tic.h"
#include "unixdist/setupkit/tic/tic.h"

#include <algorithm>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzMemFile file("list");
    if (size > 16384)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    TicToc toc;
    if (!TicToc::load_list(toc, file.write(text).c_str()))
        return 0;
    const size_t lines = size_t(std::count(text.begin(), text.end(), '\n')) + (text.empty() || text.back() == '\n' ? 0 : 1);
    FUZZ_CHECK(toc.entries.size() == lines);
    for (const auto& entry : toc.entries) {
        FUZZ_CHECK(entry.first.size() <= TIC_STRING_MAX && entry.first.find('\0') == std::string::npos);
        FUZZ_CHECK(text.find(entry.first) != std::string::npos);
    }
    for (const auto& option : toc.options.options)
        FUZZ_CHECK(option.second.bit < toc.options.options.size() && text.find(option.first) != std::string::npos);

    TicToc back;
    if (fuzz_write_and_read_toc(toc, back))
        fuzz_check_same_toc(toc, back);
    return 0;
}
