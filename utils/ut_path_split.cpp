// Path helpers that need no collation: splitting and composing by the
// character table, quotes, realpath and access tests.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "utils/etc/ut_bounded.h"
#include "utils/locale/ls_char_functions.h"
#include "utils/ut_path.h"
#include "utils/ut_syscall.h"

namespace {

// Length of the character at p by the table; a table not built (length
// below 1) or none at all steps one byte; the terminator ends a character.
const char* next_char(const LSCharTable* table, const char* p) {
    int length = table != nullptr ? ls_char_length(table, static_cast<uint8_t>(*p)) : 1;
    // p must not stand on the terminator, because the step to p + 1 is taken before any test;
    // callers check *p first.
    const char* next = p + 1;
    while (--length > 0 && *next != '\0') ++next;
    return next;
}

int copy_piece(char* buffer, size_t size, const char* text, size_t length) {
    // A null buffer means the piece is not wanted and counts as fitted, so it cannot spoil the
    // combined result.
    if (buffer == nullptr) return 1;
    return ut_strncpy_bounded(buffer, size, text, length, nullptr, nullptr);
}

}  // namespace

// A lone "/" does not count; something has to follow the slash.
bool ut_is_absolute_path(const char* path) {
    return path != nullptr && path[0] == '/' && path[1] != '\0';
}

const char* ut_find_first_slash(const LSCharTable* table, const char* text) {
    if (text == nullptr) return nullptr;
    for (const char* p = text; *p != '\0';) {
        const char* next = next_char(table, p);
        if (*p == '/' && next == p + 1) return p;
        p = next;
    }
    return nullptr;
}

// One pass keeps two marks: rest, just after the last slash, and dot, the last dot since then. For
// "dir/sub/name.tar.gz" rest ends at offset 8 and dot at 16, giving "dir/sub/", "name.tar" and
// ".gz".
int ut_splitpath(const char* path, char* drive, size_t drive_size, char* dir, size_t dir_size,
                 char* name, size_t name_size, char* ext, size_t ext_size) {
    if (path == nullptr) path = "";
    const char* rest = path;
    const char* dot = nullptr;
    const char* p = path;
    while (*p != '\0') {
        const char* next = next_char(&LSCharFunctions, p);
        if (next == p + 1) {
            if (*p == '/') {
                rest = next;
                // A dot before this slash belongs to a directory, so "a.d/b" has no extension.
                dot = nullptr;
            } else if (*p == '.') {
                dot = p;
            }
        }
        p = next;
    }
    const char* end = p;
    if (dot == nullptr) dot = end;

    int fitted = copy_piece(drive, drive_size, "", 0);
    // The right side of &= runs even after a failure, so the later pieces are still filled when an
    // earlier one is cut.
    fitted &= copy_piece(dir, dir_size, path, size_t(rest - path));
    fitted &= copy_piece(name, name_size, rest, size_t(dot - rest));
    fitted &= copy_piece(ext, ext_size, dot, size_t(end - dot));
    return fitted;
}

int ut_makepath(char* buffer, size_t size, const char* /*drive*/, const char* dir, const char* name,
                const char* ext, char separator) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    int fitted = 1;
    if (dir != nullptr && *dir != '\0') {
        size_t length = strlen(dir);
        bool slash = dir[length - 1] == '/';
        // A given separator takes the place of the slash that ends dir: "a/" with a backslash as
        // separator becomes "a\".
        if (slash && separator != '\0') --length;
        fitted &= ut_strncat_bounded(buffer, size, dir, length, nullptr, nullptr);
        if (!slash || separator != '\0') {
            char piece[2] = {separator != '\0' ? separator : '/', '\0'};
            // The test of fitted stops all appending after the first cut, so no later piece lands
            // behind a truncated one.
            fitted &= fitted && ut_strcat_bounded(buffer, size, piece, nullptr, nullptr);
        }
    }
    if (name != nullptr && *name != '\0')
        fitted &= fitted && ut_strcat_bounded(buffer, size, name, nullptr, nullptr);
    if (ext != nullptr && *ext != '\0') {
        if (*ext != '.') fitted &= fitted && ut_strcat_bounded(buffer, size, ".", nullptr, nullptr);
        fitted &= fitted && ut_strcat_bounded(buffer, size, ext, nullptr, nullptr);
    }
    return fitted;
}

void ut_remove_quotes(char* text) {
    if (text == nullptr) return;
    // out never runs ahead of p, so the text can be compacted in place without losing unread
    // characters.
    char* out = text;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p != '"') *out++ = *p;
    *out = '\0';
}

char* ut_realpath_in_place(char* path, size_t size) {
    if (path == nullptr || size == 0) return nullptr;
    // With a null second argument realpath allocates the result, which is freed below; on failure
    // path keeps its old text.
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr) return nullptr;
    ut_strcpy_bounded(path, size, resolved, nullptr, nullptr);
    free(resolved);
    return path;
}

bool ut_is_readable(const char* path) {
    return path != nullptr && ut_access(path, R_OK) == 0;
}
