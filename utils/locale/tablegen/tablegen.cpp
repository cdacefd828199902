// Writes the per-row character-set tables (high maps and legacy collation
// tables) from the converters and character properties of the system ICU.
//   tablegen OUTPUT.cpp
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "utils/locale/ut_icu_table_names.h"
#include "utils/locale/ut_charset_tables.h"
#include "utils/locale/ut_locale.h"

// The rows refer to the generated tables; the generator only needs their
// addresses to tell which rows carry which table.
const uint16_t ut_charset_high_maps[UT_HIGH_MAP_ROWS][128] = {};
const uint8_t ut_charset_legacy_tables[UT_LEGACY_TABLE_ROWS][UT_LEGACY_TABLE_SIZE] = {};

namespace {

constexpr uint8_t CLASS_LETTER = 0x20;
constexpr uint8_t CLASS_DIGIT = 0x40;
constexpr uint8_t CLASS_SPACE = 0x80;
constexpr size_t WEIGHTS_CS = 0, WEIGHTS_CI = 256, LOWER = 512, UPPER = 768;

struct TrailRule {
    int row;
    uint8_t first, last, trails;
};

const TrailRule trail_rules[] = {
    {53, 0xC2, 0xDF, 1}, {53, 0xE0, 0xEF, 2}, {53, 0xF0, 0xF4, 3},
    {56, 0xC2, 0xDF, 1}, {56, 0xE0, 0xEF, 2},
    {6, 0x81, 0x9F, 1},  {6, 0xE0, 0xFC, 1},  {7, 0x81, 0x9F, 1}, {7, 0xE0, 0xFC, 1},
    {8, 0x8E, 0x8E, 1},  {8, 0x8F, 0x8F, 2},  {8, 0xA1, 0xFE, 1},
    {9, 0xA1, 0xFE, 1},  {26, 0xA1, 0xFE, 1},
    {10, 0x8E, 0x8E, 3}, {10, 0xA1, 0xFE, 1},
    {24, 0x81, 0xFE, 1}, {25, 0x81, 0xFE, 1}, {40, 0x81, 0xFE, 1}, {41, 0x81, 0xFE, 1},
    {42, 0x81, 0xFE, 1}, {43, 0x81, 0xFE, 1},
};

unsigned trail_count(int row, int b) {
    for (const TrailRule& rule : trail_rules)
        if (rule.row == row && b >= rule.first && b <= rule.last) return rule.trails;
    return 0;
}

bool uses_byte_for_undefined(int row) { return row == 39 || (row >= 44 && row <= 52); }

// Records whether ICU met an unassigned or illegal sequence; writes nothing
// for it.
void note_undefined(const void* context, UConverterToUnicodeArgs*, const char*, int32_t,
                    UConverterCallbackReason reason, UErrorCode* error) {
    if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
        *static_cast<bool*>(const_cast<void*>(context)) = true;
        *error = U_ZERO_ERROR;
    }
}

class Codepage {
public:
    explicit Codepage(const char* name) {
        UErrorCode error = U_ZERO_ERROR;
        converter_ = ucnv_open(intl_table_name(name), &error);
        if (U_FAILURE(error)) {
            converter_ = nullptr;
            return;
        }
        ucnv_setFallback(converter_, 1);
        ucnv_setToUCallBack(converter_, note_undefined, &undefined_, nullptr, nullptr, &error);
        ucnv_setFromUCallBack(converter_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                              &error);
        if (U_FAILURE(error)) close();
    }
    ~Codepage() { close(); }
    Codepage(const Codepage&) = delete;
    Codepage& operator=(const Codepage&) = delete;
    bool ok() const { return converter_ != nullptr; }

    // The code point of byte b as a character of its own, or -1 when the
    // code page leaves it undefined.
    UChar32 decode(uint8_t b) {
        char source[1] = {static_cast<char>(b)};
        const char* in = source;
        UChar out[4];
        UChar* target = out;
        UErrorCode error = U_ZERO_ERROR;
        undefined_ = false;
        ucnv_resetToUnicode(converter_);
        ucnv_toUnicode(converter_, &target, out + 4, &in, source + 1, nullptr, 1, &error);
        if (U_FAILURE(error) || undefined_ || target == out) return -1;
        UChar32 c;
        int32_t i = 0;
        U16_NEXT(out, i, target - out, c);
        return i == target - out ? c : -1;
    }

    // The single byte that encodes c, or -1.
    int encode(UChar32 c) {
        UChar source[2];
        int32_t length = 0;
        U16_APPEND_UNSAFE(source, length, c);
        const UChar* in = source;
        char out[8];
        char* target = out;
        UErrorCode error = U_ZERO_ERROR;
        ucnv_resetFromUnicode(converter_);
        ucnv_fromUnicode(converter_, &target, out + sizeof out, &in, source + length, nullptr, 1,
                         &error);
        if (U_FAILURE(error) || target - out != 1) return -1;
        return static_cast<uint8_t>(out[0]);
    }

private:
    void close() {
        if (converter_ != nullptr) ucnv_close(converter_);
        converter_ = nullptr;
    }
    UConverter* converter_ = nullptr;
    bool undefined_ = false;
};

void build_high_map(int row, Codepage& page, uint16_t* map) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        UChar32 c = page.decode(static_cast<uint8_t>(b));
        if (c < 0 || c > 0xFFFF)
            map[b - 0x80] = uses_byte_for_undefined(row) ? static_cast<uint16_t>(b) : 0xFFFD;
        else
            map[b - 0x80] = static_cast<uint16_t>(c);
    }
}

// The case form of byte b when it round-trips through the code page, else b.
uint8_t case_form(Codepage& page, UChar32 c, UChar32 mapped, int b) {
    if (c < 0 || mapped == c) return static_cast<uint8_t>(b);
    int byte = page.encode(mapped);
    if (byte < 0 || page.decode(static_cast<uint8_t>(byte)) != mapped) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(byte);
}

int find_root(int* parent, int b) {
    while (parent[b] != b) b = parent[b] = parent[parent[b]];
    return b;
}

void join(int* parent, int a, int b) {
    int ra = find_root(parent, a), rb = find_root(parent, b);
    if (ra < rb) parent[rb] = ra;
    else parent[ra] = rb;
}

void build_legacy_table(int row, Codepage& page, uint8_t* table) {
    int parent[256];
    for (int b = 0; b < 256; ++b) {
        parent[b] = b;
        unsigned trails = trail_count(row, b);
        UChar32 c = trails == 0 ? page.decode(static_cast<uint8_t>(b)) : -1;
        uint8_t klass = static_cast<uint8_t>(trails);
        if (c >= 0) {
            if (u_isUAlphabetic(c)) klass |= CLASS_LETTER;
            if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER) klass |= CLASS_DIGIT;
            if (u_isUWhiteSpace(c)) klass |= CLASS_SPACE;
        }
        table[UT_LEGACY_CLASS_OFFSET + b] = klass;
        table[LOWER + b] = case_form(page, c, c >= 0 ? u_tolower(c) : c, b);
        table[UPPER + b] = case_form(page, c, c >= 0 ? u_toupper(c) : c, b);
        table[WEIGHTS_CS + b] = static_cast<uint8_t>(b);
    }
    for (int b = 0; b < 256; ++b) {
        join(parent, b, table[LOWER + b]);
        join(parent, b, table[UPPER + b]);
    }
    for (int b = 0; b < 256; ++b) table[WEIGHTS_CI + b] = static_cast<uint8_t>(find_root(parent, b));
}

void write_values(FILE* out, const char* format, const void* values, size_t count, size_t width) {
    for (size_t i = 0; i < count; ++i) {
        unsigned v = width == 2 ? static_cast<const uint16_t*>(values)[i]
                                : static_cast<const uint8_t*>(values)[i];
        std::fprintf(out, i % 16 == 0 ? "\n        " : " ");
        std::fprintf(out, format, v);
        std::fputc(',', out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tablegen OUTPUT.cpp\n");
        return 2;
    }
    static uint16_t high_maps[UT_HIGH_MAP_ROWS][128];
    static uint8_t legacy_tables[UT_LEGACY_TABLE_ROWS][UT_LEGACY_TABLE_SIZE];
    const char* high_names[UT_HIGH_MAP_ROWS] = {};
    const char* legacy_names[UT_LEGACY_TABLE_ROWS] = {};
    for (int row = 0; row < UTLocale::CHARSET_COUNT; ++row) {
        const UTCharsetInfo& info = UTLocale::_charset_info[row];
        if (info.high_map == nullptr && info.legacy_table == nullptr) continue;
        const char* icu_name = info.icu_name->name ? info.icu_name->name : info.canonical->name;
        Codepage page(icu_name);
        if (!page.ok()) {
            std::fprintf(stderr, "tablegen: ICU has no converter for %s\n", icu_name);
            return 1;
        }
        if (info.high_map != nullptr) {
            size_t index = (info.high_map - ut_charset_high_maps[0]) / 128;
            build_high_map(row, page, high_maps[index]);
            high_names[index] = info.canonical->name;
        }
        if (info.legacy_table != nullptr) {
            size_t index = (info.legacy_table - ut_charset_legacy_tables[0]) / UT_LEGACY_TABLE_SIZE;
            build_legacy_table(row, page, legacy_tables[index]);
            legacy_names[index] = info.canonical->name;
        }
    }

    std::string temp = std::string(argv[1]) + ".tmp";
    FILE* out = std::fopen(temp.c_str(), "w");
    if (out == nullptr) {
        std::perror(temp.c_str());
        return 1;
    }
    std::fprintf(out, "// Generated by tablegen from the ICU converter tables; do not edit.\n"
                      "#include \"utils/locale/ut_charset_tables.h\"\n\n"
                      "const uint16_t ut_charset_high_maps[UT_HIGH_MAP_ROWS][128] = {\n");
    for (int i = 0; i < UT_HIGH_MAP_ROWS; ++i) {
        std::fprintf(out, "    {  // %s", high_names[i]);
        write_values(out, "0x%04X", high_maps[i], 128, 2);
        std::fprintf(out, "\n    },\n");
    }
    std::fprintf(out, "};\n\nconst uint8_t "
                      "ut_charset_legacy_tables[UT_LEGACY_TABLE_ROWS][UT_LEGACY_TABLE_SIZE] = {\n");
    for (int i = 0; i < UT_LEGACY_TABLE_ROWS; ++i) {
        std::fprintf(out, "    {  // %s", legacy_names[i]);
        write_values(out, "0x%02X", legacy_tables[i], UT_LEGACY_TABLE_SIZE, 1);
        std::fprintf(out, "\n    },\n");
    }
    std::fprintf(out, "};\n");
    if (std::fclose(out) != 0 || std::rename(temp.c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
