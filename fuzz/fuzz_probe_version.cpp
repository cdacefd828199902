// buildprobe's version-block reader: the input after a marker, behind a gap
// that the first byte chooses (some put the marker across the reader's
// pieces), read from a file as the file report reads one. It agrees with
// the shared reader on the same bytes; a refusal is one message about the
// file; an accepted block prints in every report form.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_version_same.h"
#include "fuzz/fuzz_memfile.h"
#include "fuzz/fuzz_probe_sink.h"
#include "probe_report.h"
#include "probe_text_table.h"
#include "probe_version.h"
#include "utils/ut_version_block.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Gaps of up to 9 KiB, or ending just before the reader's second piece.
size_t gap_of(uint8_t choice)
{
    return choice < 128 ? size_t(choice) * 73 : 65536 - size_t(choice - 128);
}

}  // namespace

// Input: the gap choice, a byte of report switches (bit 0 list, 1 list all,
// 2 dump, 3 a key asked for: the first key of the block, or "missing"),
// then the bytes after the marker.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool texts = probe_texts_init();
    FUZZ_CHECK(texts);
    static FuzzMemFile file("probe_version");
    static std::unique_ptr<a_version_block> read(new a_version_block);
    static std::unique_ptr<a_version_block> mem(new a_version_block);
    if (size < 2 || size > 6000)
        return 0;
    const size_t gap = gap_of(data[0]);
    const uint8_t switches = data[1];
    const std::string tail = std::string(ut_version_marker()) + std::string((const char*)data + 2, size - 2);
    const std::string& path = file.write(tail, gap);

    std::string messages;
    a_probe_sink* err = fuzz_string_sink_new(&messages);
    const bool ok = probe_read_version_block(err, path.c_str(), read.get());
    probe_sink_close(err);

    const std::string whole = std::string(gap, '\0') + tail;
    memset(mem.get(), 0, sizeof *mem);
    const int after = ut_find_version_marker(whole.data(), uint32_t(whole.size()), mem.get());
    const bool expected = after >= 0 && mem->collected >= 2 && mem->parse() == 1;
    FUZZ_CHECK(ok == expected);
    if (!ok) {
        FUZZ_CHECK(messages.compare(0, path.size(), path) == 0 && messages.back() == '\n');
        FUZZ_CHECK(messages.find('\n') == messages.size() - 1);
        return 0;
    }
    FUZZ_CHECK(messages.empty());
    FUZZ_CHECK(read->file_offset == after);
    fuzz_check_same_blocks(*read, *mem);

    const char* key = nullptr;
    if (switches & 8)
        key = read->key_count > 0 && read->entries[0].key[0] != '\0' ? read->entries[0].key : "missing";
    for (const char* name : {path.c_str(), (const char*)nullptr}) {
        std::string report;
        a_probe_sink* out = fuzz_string_sink_new(&report);
        probe_print_file_report(out, name, read.get(), key, switches & 1, switches & 2, switches & 4);
        probe_sink_close(out);
        FUZZ_CHECK(!report.empty() && report.back() == '\n');
    }
    return 0;
}
