// The character functions table.
#include "utils/locale/ls_char_functions.h"

#include <cctype>

#include "utils/locale/ut_locale.h"

// Static storage starts zeroed, so built is 0 and the first LSInitCharFunctions call fills it.
LSCharTable LSCharFunctions;

namespace {

struct LeadRange {
    const char* charset;
    uint8_t first;
    uint8_t last;
};

const LeadRange lead_ranges[] = {
    {"Shift-JIS", 0x81, 0x9F},   {"Shift-JIS", 0xE0, 0xEF},   {"Windows-31J", 0x81, 0x9F},
    {"Windows-31J", 0xE0, 0xFC}, {"GBK", 0x81, 0xFE},         {"GB18030", 0x81, 0xFE},
};

bool is_lead_byte(const UTCharsetInfo* charset, int b) {
    // Compares rows, not names, so an alias in the environment matches as long as it finds the
    // same row.
    for (const LeadRange& range : lead_ranges)
        if (b >= range.first && b <= range.last &&
            UTLocale::find_charset(range.charset, 0xFFFFFFFFu) == charset)
            return true;
    return false;
}

}  // namespace

LSCharTable* LSInitCharFunctions(LSCharTable* table) {
    if (table->built) return table;
    const UTCharsetInfo* charset = UTLocale::charset_from_environment(1);
    // Cleared first, because a table being refilled may still hold 1 from the previous character
    // set.
    table->multibyte = 0;
    for (int b = 0; b < 256; ++b) {
        LSCharEntry& entry = table->entries[b];
        bool letter = std::isalpha(b) != 0;
        entry.upper = letter ? static_cast<uint8_t>(std::toupper(b)) : 0;
        entry.lower = letter ? static_cast<uint8_t>(std::tolower(b)) : 0;
        bool lead = is_lead_byte(charset, b);
        // Replaces the three length bits and keeps the rest: 0x40 becomes 0x41 for a single byte.
        entry.flags = static_cast<uint8_t>((entry.flags & ~7u) | (lead ? 2u : 1u));
        if (lead) table->multibyte = 1;
    }
    table->built = 1;
    return table;
}

// The old entries stay readable until the next fill.
void ls_reset_char_functions(LSCharTable* table) { table->built = 0; }

const char* ls_prev_char(const LSCharTable* table, const char* start, const char* position) {
    if (position == start) return position;
    if (!table->multibyte) return position - 1;
    const char* previous = start;
    // Scans forward from start because a trail byte can equal an ordinary character, so looking
    // backwards is ambiguous.
    for (const char* p = start; p < position;) {
        previous = p;
        int length = ls_char_length(table, static_cast<uint8_t>(*p));
        // An entry without a positive length still advances one byte, which keeps the loop finite.
        p += length > 0 ? length : 1;
    }
    return previous;
}

void LSExitHook(LSCharTable*) {}
