// Writes the character-set conversion file from the converters of the
// system ICU: every ordered pair of single-byte character sets whose map
// ICU builds exactly gets a table.
//   cvfgen OUTPUT
#include <unicode/ucnv.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "utils/locale/ut_icu_table_names.h"
#include "utils/locale/ut_cvf_file.h"
#include "utils/locale/ut_locale.h"

namespace {

// Both the number of source bytes 0x80-0xFF and the size of every buffer in pair_table, so the
// full-buffer checks there rely on it.
constexpr size_t HIGH_HALF = 128;

// An ICU converter opened as the library's ICU stand-in opens it.
class IcuConverter {
public:
    // On failure the converter stays null, and callers must test get() before use.
    explicit IcuConverter(const UTCharsetInfo* row) {
        UErrorCode error = U_ZERO_ERROR;
        converter_ = ucnv_open(intl_table_name(UTLocale::charset_name(row, UT_CHARSET_ICU)), &error);
        // Tests for anything but U_ZERO_ERROR, not U_FAILURE: ICU also returns a usable converter
        // with a warning, for example for an ambiguous alias, and such a match is refused here.
        if (converter_ != nullptr && error != U_ZERO_ERROR) close();
        // Lets ICU use its one-way fallback mappings as well, which changes which pairs get a
        // table and what the tables hold.
        if (converter_ != nullptr) ucnv_setFallback(converter_, 1);
    }
    ~IcuConverter() { close(); }
    // A copy would close the same ICU converter a second time.
    IcuConverter(const IcuConverter&) = delete;
    IcuConverter& operator=(const IcuConverter&) = delete;

    UConverter* get() const { return converter_; }

private:
    // Setting the pointer to null lets the constructor close early and the destructor run later
    // without a double close.
    void close() {
        if (converter_ != nullptr) ucnv_close(converter_);
        converter_ = nullptr;
    }
    UConverter* converter_;
};

// The source's bytes 0x80-0xFF in the target, when ICU converts all 128 of
// them into exactly 128 units and those into exactly 128 bytes.
bool pair_table(const UTCharsetInfo* target, const UTCharsetInfo* source, uint8_t* table) {
    // The target comes first in the parameters, but the source's converter does the first step,
    // from bytes to UTF-16.
    IcuConverter from(source);
    if (from.get() == nullptr) return false;
    IcuConverter to(target);
    if (to.get() == nullptr) return false;
    char bytes[HIGH_HALF];
    for (size_t i = 0; i < HIGH_HALF; ++i) bytes[i] = static_cast<char>(0x80 + i);
    UChar units[HIGH_HALF];
    UChar* unit_out = units;
    const char* byte_in = bytes;
    UErrorCode error = U_ZERO_ERROR;
    // Flush is 1 because the 128 bytes are the whole input; ICU then holds nothing back for a
    // later call.
    ucnv_toUnicode(from.get(), &unit_out, units + HIGH_HALF, &byte_in, bytes + HIGH_HALF, nullptr,
                   1, &error);
    // ICU moves both pointers as it works. Both at their ends means 128 units came from 128 bytes,
    // which gives each table position one byte of the source.
    if (U_FAILURE(error) || byte_in != bytes + HIGH_HALF || unit_out != units + HIGH_HALF)
        return false;
    char* table_out = reinterpret_cast<char*>(table);
    const UChar* unit_in = units;
    // The limit is computed from table_out before ICU advances it, which is why the check below
    // measures from table instead. After a false return the table may be partly filled and must
    // not be used.
    ucnv_fromUnicode(to.get(), &table_out, table_out + HIGH_HALF, &unit_in, units + HIGH_HALF,
                     nullptr, 1, &error);
    return U_SUCCESS(error) && unit_in == units + HIGH_HALF &&
           table_out == reinterpret_cast<char*>(table) + HIGH_HALF;
}

// Low byte first whatever the host's byte order: 0x00000102 is stored as 02 01 00 00.
void put_u32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

// Overwrites four bytes that must already exist; it does not grow the string.
void set_u32(std::string& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cvfgen OUTPUT\n");
        return 2;
    }
    std::vector<const UTCharsetInfo*> rows;
    for (const UTCharsetInfo& row : UTLocale::_charset_info) {
        // A table has one output byte for each high source byte, so multi-byte sets cannot be
        // expressed.
        if (row.max_bytes != 1) continue;
        // The file identifies its sets by canonical name alone. A name that finds another row
        // would tie the tables to the wrong set, so generation stops.
        if (UTLocale::find_charset(row.canonical->name, 0xFFFFFFFFu) != &row) {
            std::fprintf(stderr, "cvfgen: %s does not find its own row\n", row.canonical->name);
            return 1;
        }
        // The position in rows is the set's index, both in the name list and along each side of
        // the matrix.
        rows.push_back(&row);
    }
    const uint32_t count = static_cast<uint32_t>(rows.size());
    std::string out;
    put_u32(out, 0);  // the matrix offset, set below
    out.push_back(static_cast<char>(sizeof UT_CVF_VERSION_TAG - 1));
    out.append(UT_CVF_VERSION_TAG);
    put_u32(out, count);
    // Each name is a length byte followed by its characters without a terminating zero, so a name
    // must fit in 255 bytes.
    for (const UTCharsetInfo* row : rows) {
        size_t length = std::strlen(row->canonical->name);
        out.push_back(static_cast<char>(length));
        out.append(row->canonical->name, length);
    }
    const size_t matrix = out.size();
    set_u32(out, 0, static_cast<uint32_t>(matrix));
    // A cell left at zero means the pair has no table. The size_t factor comes first so that the
    // product is not computed in 32 bits.
    out.append(size_t(4) * count * count, '\0');
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t j = 0; j < count; ++j) {
            uint8_t table[UT_CVF_TABLE_SIZE];
            // i is the source and selects the matrix row, j is the target and selects the column.
            // A set paired with itself keeps a zero cell.
            if (i == j || !pair_table(rows[j], rows[i], table)) continue;
            // A cell holds the offset and the present bit together, so an offset above the mask
            // would spill into the bits kept for flags.
            if (out.size() > UT_CVF_OFFSET_MASK) {
                std::fprintf(stderr, "cvfgen: tables beyond the offset range\n");
                return 1;
            }
            // Must run before the append, while out.size() is still the place where the table will
            // start. With 3 sets, source 1 and target 2 use cell 1 * 3 + 2 = 5, at matrix + 20.
            set_u32(out, matrix + 4 * (size_t(i) * count + j),
                    UT_CVF_ENTRY_PRESENT_BIT | static_cast<uint32_t>(out.size()));
            out.append(reinterpret_cast<const char*>(table), sizeof table);
        }
    }
    // Written beside the output and renamed, so no half-written file stays.
    std::string temporary = std::string(argv[1]) + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    bool written = file != nullptr && std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // The file is closed even after a short write, and a failing close counts as a write error
    // because buffered data may reach the disk only then.
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written || std::rename(temporary.c_str(), argv[1]) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "cvfgen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
