/*
 * Turns argv into a_probe_options and derives the mode from the option group that was used.
 * probe_parse_options walks the words up to the first without a leading '-' or just past "--",
 * tests the case-sensitive ones itself and leaves the rest to parse_word. a_parse holds the state
 * of one parse: the group joined and the value options already given. A failed parse can leave
 * key_text allocated, so probe_options_free is needed then as well.
 */
#include "probe_options.h"

#include <cstdlib>
#include <cstring>

#include "utils/etc/ut_stricmp.h"

namespace {

// Option groups that must not be mixed.
enum group { no_group, report_group, scan_group, check_group };

struct a_parse {
    a_probe_options* options;
    group seen;
    bool given[5];  // -p -r -o -O -K
};

// The first grouped option fixes the group and later ones must match it: -v with -a passes, -v
// with -i fails.
bool join_group(a_parse* parse, group g)
{
    if (parse->seen != no_group && parse->seen != g)
        return false;
    parse->seen = g;
    return true;
}

// The value of option `slot` from argv[*index + 1]; null on a usage error.
char* take_value(a_parse* parse, int slot, int argc, char** argv, int* index)
{
    // A repeated option, a missing value or a value that starts with '-' fails; an empty value
    // passes. Advancing *index on success makes the caller's loop step over the value.
    if (parse->given[slot] || *index + 1 >= argc || argv[*index + 1][0] == '-')
        return nullptr;
    parse->given[slot] = true;
    return argv[++*index];
}

bool copy_key(a_probe_options* o, char* value)
{
    size_t length = strlen(value);
    o->key_text = (char*)malloc(length + 1);
    if (o->key_text == nullptr)
        return false;
    memcpy(o->key_text, value, length + 1);
    memset(value, 0, length);
    return true;
}

// Words compared without regard to case.
bool parse_word(a_parse* parse, const char* word, int argc, char** argv, int* index)
{
    a_probe_options* o = parse->options;
    if (ut_stricmp(word, "-a") == 0 || ut_stricmp(word, "-v") == 0) {
        (ut_stricmp(word, "-a") == 0 ? o->list_all : o->list) = true;
        return join_group(parse, report_group);
    }
    if (ut_stricmp(word, "-p") == 0)
        return join_group(parse, report_group) && (o->key = take_value(parse, 0, argc, argv, index));
    if (ut_stricmp(word, "-i") == 0)
        return join_group(parse, scan_group);
    if (ut_stricmp(word, "-iv") == 0 || ut_stricmp(word, "-ia") == 0 || ut_stricmp(word, "-ie") == 0) {
        // scan_list starts as true, so one -iv turns it off and a second turns it on again.
        bool* toggled = ut_stricmp(word, "-iv") == 0   ? &o->scan_list
                        : ut_stricmp(word, "-ia") == 0 ? &o->scan_list_all
                                                       : &o->scan_dump;
        *toggled = !*toggled;
        return join_group(parse, scan_group);
    }
    if (ut_stricmp(word, "-ic") == 0)
        return join_group(parse, check_group);
    if (ut_stricmp(word, "-r") == 0) {
        const char* root = take_value(parse, 1, argc, argv, index);
        if (root == nullptr)
            return false;
        // With an empty value the root is looked up in the environment as if -r were absent, yet a
        // second -r still fails.
        o->root = root[0] != '\0' ? root : nullptr;
        return true;
    }
    if (ut_stricmp(word, "-o") == 0)
        return (o->out_path = take_value(parse, 2, argc, argv, index)) != nullptr;
    if (ut_stricmp(word, "-q") == 0)
        return o->quiet = true;
    if (ut_stricmp(word, "-e") == 0 && o->extra)
        return o->extension = true;
    return false;
}

}  // namespace

bool probe_parse_options(int argc, char** argv, a_probe_options* o)
{
    memset(o, 0, sizeof *o);
    o->scan_list = true;
    a_parse parse = {o, no_group, {}};
    int i = 1;
    bool ok = true;
    for (; ok && i < argc && argv[i][0] == '-'; ++i) {
        const char* word = argv[i];
        if (strcmp(word, "--") == 0) {
            ++i;
            break;
        }
        // The exact tests must come before parse_word, which ignores case and would take -O for
        // -o. A word such as -k matches nothing there and is a usage error.
        if (strcmp(word, "-K") == 0) {
            char* value = take_value(&parse, 4, argc, argv, &i);
            ok = value != nullptr && copy_key(o, value);
        } else if (strcmp(word, "-O") == 0) {
            ok = (o->err_path = take_value(&parse, 3, argc, argv, &i)) != nullptr;
        } else if (strcmp(word, "-E") == 0) {
            (o->extra ? o->extension : o->encipher) = true;
        } else if (strcmp(word, "-Extra") == 0) {
            // Position counts: -E before this word sets encipher, after it extension, and -e is
            // refused until this word has been seen.
            o->extra = true;
        } else {
            ok = parse_word(&parse, word, argc, argv, &i);
        }
    }
    o->first_file = i;
    o->mode = parse.seen == scan_group ? PROBE_SCAN : parse.seen == check_group ? PROBE_CHECK : PROBE_FILE_REPORT;
    return ok;
}

void probe_options_free(a_probe_options* o)
{
    if (o->key_text != nullptr) {
        explicit_bzero(o->key_text, strlen(o->key_text));
        free(o->key_text);
        o->key_text = nullptr;
    }
}
