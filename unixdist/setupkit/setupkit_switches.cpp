/*
 * Applies a table of switches to an argument list, storing constants and converted values through
 * the table's target pointers, and reports through out_index where it stopped.
 */
#include "unixdist/setupkit/setupkit_switches.h"

#include <cstdlib>
#include <cstring>

namespace {

const a_cmd_switch* find_switch(const a_cmd_switch* table, const char* name)
{
    a_cmd_switch_iter iter(table);
    while (const a_cmd_switch* entry = iter.next())
        if (strcmp(entry->name, name) == 0)
            return entry;
    return nullptr;
}

}  // namespace

int ut_parse_switches(int argc, char** argv, const a_cmd_switch* table, int* out_index)
{
    int i = 0;
    while (i < argc) {
        if (argv[i][0] != '-') {
            *out_index = i;
            return 0;
        }
        const a_cmd_switch* entry = find_switch(table, argv[i] + 1);
        if (!entry) {
            *out_index = i;
            return -1;
        }
        // Both tables end at a kind of 0 or, when full, after CMD_SWITCH_MAX entries.
        for (const a_cmd_assignment* a = entry->assignments; a < entry->assignments + CMD_SWITCH_MAX && a->kind != 0; a++)
            *a->target = a->constant;
        for (const a_cmd_value_slot* slot = entry->values; slot < entry->values + CMD_SWITCH_MAX && slot->kind != 0; slot++) {
            if (i + 1 >= argc)
                break;
            // Kind 4 takes all the remaining words: with three arguments and the switch at index
            // 0, it stores 1 and returns 2.
            if (slot->kind == 4) {
                *static_cast<int*>(slot->target) = i + 1;
                *out_index = i + 1;
                return argc - (i + 1);
            }
            const char* word = argv[++i];
            // A value may not begin with a dash, so a number such as -5 is refused with -1 and its
            // own index.
            if (word[0] == '-') {
                *out_index = i;
                return -1;
            }
            if (slot->kind == 2)
                *static_cast<int*>(slot->target) = (int)strtol(word, nullptr, 10);
            else if (slot->kind == 3)
                *static_cast<const char**>(slot->target) = word;
        }
        i++;
    }
    *out_index = argc;
    return 0;
}
