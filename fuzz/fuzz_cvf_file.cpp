// The conversion file: the input installed as the file, each pair of a few
// character sets read through the library and through a plain reading of
// the layout (the same answer and table); a failed read leaves the table.
#include "fuzz/fuzz_check.h"
#include "utils/locale/ut_cvf_file.h"
#include "utils/locale/ut_locale.h"
#include "utils/ut_test_dir.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const TestDir& dir() {
    static TestDir d;
    static bool ready = d.ok() && mkdir(d.path("res").c_str(), 0700) == 0 && setenv("ZQDIR", d.path("").c_str(), 1) == 0;
    FUZZ_CHECK(ready);
    return d;
}

// A cursor over the input that fails past its end.
struct Bytes {
    const std::string& s;
    size_t at = 0;
    bool take(size_t n, std::string* out) {
        if (n > s.size() - at)
            return false;
        if (out)
            *out = s.substr(at, n);
        at += n;
        return true;
    }
    bool u32(uint32_t* v) {
        std::string b;
        if (!take(4, &b))
            return false;
        *v = uint32_t(uint8_t(b[0])) | uint32_t(uint8_t(b[1])) << 8 | uint32_t(uint8_t(b[2])) << 16 |
             uint32_t(uint8_t(b[3])) << 24;
        return true;
    }
    bool text(std::string* out) {
        std::string n;
        return take(1, &n) && n[0] != '\0' && take(uint8_t(n[0]), out);
    }
};

// The layout read plainly, once for all pairs: the matrix offset, the
// number of names and the character set of each name up to the first
// damaged one (null for a name the library does not know); false when the
// header is not that of a conversion file.
struct Layout {
    uint32_t matrix = 0;
    uint32_t count = 0;
    std::vector<const UTCharsetInfo*> rows;
};

bool read_layout(const std::string& file, Layout* layout) {
    Bytes in{file};
    std::string header;
    if (!in.u32(&layout->matrix) || !in.text(&header) || header.find(UT_CVF_VERSION_TAG) == std::string::npos)
        return false;
    if (!in.u32(&layout->count) || layout->count == 0)
        return false;
    for (uint32_t i = 0; i < layout->count; ++i) {
        std::string name;
        if (!in.text(&name))
            break;  // a pair found before the damage still reads
        layout->rows.push_back(UTLocale::find_charset(name.c_str(), 0xFFFFFFFFu));
    }
    return true;
}

bool plain_reading(const std::string& file, const Layout& layout, const UTCharsetInfo* target,
                   const UTCharsetInfo* source, uint8_t* table) {
    const uint32_t none = 0xFFFFFFFFu;
    uint32_t s = none, t = none;
    for (uint32_t i = 0; i < layout.count && (s == none || t == none); ++i) {
        if (i >= layout.rows.size())
            return false;
        const UTCharsetInfo* row = layout.rows[i];
        if (row != nullptr && row == source)
            s = i;
        if (row != nullptr && row == target)
            t = i;
    }
    if (s == none || t == none)
        return false;
    const uint64_t at = uint64_t(layout.matrix) + 4 * (uint64_t(s) * layout.count + t);
    if (at + 4 > file.size())
        return false;
    Bytes in{file};
    in.at = size_t(at);
    uint32_t entry = 0;
    if (!in.u32(&entry) || (entry & UT_CVF_ENTRY_PRESENT) == 0)
        return false;
    const uint64_t offset = entry & UT_CVF_OFFSET_MASK;
    if (offset + UT_CVF_TABLE_SIZE > file.size())
        return false;
    memcpy(table, file.data() + offset, UT_CVF_TABLE_SIZE);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384)
        return 0;
    const std::string file(reinterpret_cast<const char*>(data), size);
    dir().write("res/" + std::string(UT_CVF_FILE_NAME), file);
    static const UTCharsetInfo* const sets[] = {
        UTLocale::find_charset("ISO-8859-1", 0xFFFFFFFFu), UTLocale::find_charset("IBM850", 0xFFFFFFFFu),
        UTLocale::find_charset("macintosh", 0xFFFFFFFFu), UTLocale::find_charset("ISO-8859-2", 0xFFFFFFFFu)};
    Layout layout;
    const bool laid_out = read_layout(file, &layout);
    for (const UTCharsetInfo* source : sets) {
        for (const UTCharsetInfo* target : sets) {
            FUZZ_CHECK(source != nullptr && target != nullptr);
            uint8_t table[UT_CVF_TABLE_SIZE], expected[UT_CVF_TABLE_SIZE];
            memset(table, 0xA5, sizeof table);
            memset(expected, 0xA5, sizeof expected);
            const int got = ut_read_cvf_map(table, target, source);
            FUZZ_CHECK(got == (laid_out && plain_reading(file, layout, target, source, expected) ? 1 : 0));
            FUZZ_CHECK(memcmp(table, expected, sizeof table) == 0);
        }
    }
    return 0;
}
