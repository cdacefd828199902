/*
 * Renders a mode as a type letter and three read, write, execute triples, the execute places also
 * carrying the set-ID and sticky bits.
 */
#include "unixdist/setupkit/tic/mode_string.h"

namespace {

char type_letter(uint32_t mode)
{
    // The type is a four-bit value, not separate flags, so it is compared whole; values not listed
    // give '-'.
    switch (mode & 0xF000) {
    case 0x4000:
        return 'd';
    case 0xA000:
    case 0x2000:
        return 'l';
    case 0xC000:
        return 's';
    default:
        return '-';
    }
}

// The execute position: `special` shown as `set_letter` over execute, else
// `clear_letter` without it.
char execute_letter(uint32_t mode, uint32_t execute, uint32_t special, char set_letter,
                    char clear_letter)
{
    if (mode & execute)
        return (mode & special) ? set_letter : 'x';
    return (mode & special) ? clear_letter : '-';
}

}  // namespace

const char* mode_string(uint32_t mode)
{
    static char text[11];
    text[0] = type_letter(mode);
    text[1] = (mode & 0x100) ? 'r' : '-';
    text[2] = (mode & 0x80) ? 'w' : '-';
    text[3] = execute_letter(mode, 0x40, 0x800, 's', 'S');
    text[4] = (mode & 0x20) ? 'r' : '-';
    text[5] = (mode & 0x10) ? 'w' : '-';
    // The group place shows 'l', not 'S', for set-group-ID without execute: 02745 gives
    // "-rwxr-lr-x".
    text[6] = execute_letter(mode, 0x8, 0x400, 's', 'l');
    text[7] = (mode & 0x4) ? 'r' : '-';
    text[8] = (mode & 0x2) ? 'w' : '-';
    text[9] = execute_letter(mode, 0x1, 0x200, 't', 'T');
    text[10] = '\0';
    return text;
}
