#include "cloud/stash/stash_split.h"

#include <string.h>

#include "utils/etc/ut_memory.h"
#include "utils/locale/ls_char_functions.h"

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes of the character at p; a lead byte right before the end counts as one.
int char_size(const char* p)
{
    int length = ls_char_length(&LSCharFunctions, static_cast<uint8_t>(*p));
    int size = 1;
    while (size < length && p[size] != '\0')
        ++size;
    return size;
}

// Moves one character from *read to *write.
void copy_char(char** read, char** write)
{
    int size = char_size(*read);
    memmove(*write, *read, size);
    *read += size;
    *write += size;
}

// A quoted text that starts with two backslashes and a further character is
// a network path: its backslashes are doubled only when a later pair of them
// says so, or when it holds no single one.
bool network_path_escapes(const char* text)
{
    if (text[0] != '\\' || text[1] != '\\' || text[2] == '\\' || text[2] == '"' || text[2] == '\0')
        return true;
    bool single_seen = false;
    const char* p = text + 2;
    while (*p != '\0' && *p != '"') {
        if (*p != '\\') {
            p += char_size(p);
        } else if (p[1] != '\\') {
            single_seen = true;
            ++p;
        } else if (p[2] == '"') {
            single_seen = true;
            p += 2;
        } else {
            return true;
        }
    }
    return !single_seen;
}

// Copies up to the next quote or the end; \" gives a quote, and with
// escape_pairs \\ gives one backslash. Returns the read position behind.
char* copy_until_quote(char* read, char* write, bool escape_pairs)
{
    while (*read != '\0' && *read != '"') {
        if (*read == '\\' && (read[1] == '"' || (escape_pairs && read[1] == '\\'))) {
            *write++ = read[1];
            read += 2;
        } else {
            copy_char(&read, &write);
        }
    }
    char* next = *read == '"' ? read + 1 : read;
    *write = '\0';
    return next;
}

// An unquoted argument runs to the next blank; \" gives a quote.
char* copy_until_blank(char* read)
{
    char* write = read;
    while (*read != '\0' && !is_blank(*read)) {
        if (*read == '\\' && read[1] == '"') {
            *write++ = '"';
            read += 2;
        } else {
            copy_char(&read, &write);
        }
    }
    char* next = *read != '\0' ? read + 1 : read;
    *write = '\0';
    return next;
}

void append_argument(char*** vector, int* count, char* argument)
{
    *vector = static_cast<char**>(ut_realloc_or_die(*vector, (*count + 2) * sizeof(char*)));
    (*vector)[(*count)++] = argument;
    (*vector)[*count] = nullptr;
}

}  // namespace

int split_command_line(char* text, char*** vector, int count, bool escape)
{
    char* read = text;
    for (;;) {
        while (is_blank(*read))
            ++read;
        if (*read == '\0')
            return count;
        char* argument;
        if (*read == '"') {
            argument = read + 1;
            read = copy_until_quote(argument, argument, escape && network_path_escapes(argument));
        } else if (read[0] == '@' && read[1] == '"') {
            argument = read;
            read = copy_until_quote(read + 2, read + 1, false);
        } else {
            argument = read;
            read = copy_until_blank(read);
        }
        append_argument(vector, &count, argument);
    }
}

int build_argv(const char* text, const char* program, char*** vector, bool escape)
{
    char** result = static_cast<char**>(ut_malloc_or_die(2 * sizeof(char*)));
    result[0] = ut_strdup(program);
    result[1] = nullptr;
    int count = 1;
    if (text != nullptr && *text != '\0') {
        char* copy = ut_strdup(text);
        count = split_command_line(copy, &result, 1, escape);
        for (int i = 1; i < count; ++i)
            result[i] = ut_strdup(result[i]);
        ut_free(copy);
    }
    *vector = result;
    return count;
}
