#ifndef LS_CHAR_FUNCTIONS_H
#define LS_CHAR_FUNCTIONS_H
// Process-wide per-byte table of case partners and character lengths in the
// operating system's character set, for stepping over whole characters.
#include <cstdint>

#include "utils/etc/ut_export.h"

struct LSCharEntry {
    uint8_t upper;  // 0 when the byte is not a letter
    uint8_t lower;  // 0 when the byte is not a letter
    uint8_t flags;  // low three bits: character length (1, or 2 for a lead byte)
    uint8_t unused;
};

struct LSCharTable {
    LSCharEntry entries[256];
    uint8_t built;
    uint8_t multibyte;
    uint8_t reserved[2];
};
static_assert(sizeof(LSCharTable) == 1028, "character table size");

UT_EXPORT_C LSCharTable LSCharFunctions;

// Fills the table once for the character set of the environment; a table
// already built is left alone. Returns the table.
LSCharTable* LSInitCharFunctions(LSCharTable* table);
// Lets the next LSInitCharFunctions fill the table again.
void ls_reset_char_functions(LSCharTable* table);
// Start of the character before position in the text that begins at start.
const char* ls_prev_char(const LSCharTable* table, const char* start, const char* position);
// Called before the program exits after an error; nothing to do here.
void LSExitHook(LSCharTable* table = nullptr);

// Length of the character that starts with byte b.
inline int ls_char_length(const LSCharTable* table, uint8_t b) {
    return ((table->entries[b].flags & 7) ^ 4) - 4;
}

#endif
