// Path helpers that step characters by a collation's class table.
#include "utils/ut_path.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_collation.h"
#include "utils/ut_syscall.h"

namespace {

// Position of the character after the one at p in a terminated text; a
// character cut by the terminator ends there.
const char* next_char(const UTCollation* c, const char* p) {
    // The first byte alone decides the length, which must be at least 1 because it is decremented
    // before the test. A three-byte character with one byte left before the terminator gives p +
    // 2, so the scan cannot run past the end.
    size_t length = c != nullptr ? c->impl()->char_length(static_cast<uint8_t>(*p)) : 1;
    const char* next = p + 1;
    while (--length > 0 && *next != '\0') ++next;
    return next;
}

// Modes other than UT_SEPARATOR_ANY accept just the slash.
bool is_separator(char ch, int mode) {
    if (ch == '/') return true;
    return mode == UT_SEPARATOR_ANY && (ch == '\\' || ch == ':');
}

// Calls visit(position) for every one-byte character of text, in order;
// stops early when visit answers false.
template <typename Visit>
void for_each_single(const UTCollation* c, const char* text, Visit visit) {
    for (const char* p = text; *p != '\0';) {
        const char* next = next_char(c, p);
        // A distance of one byte marks a one-byte character. In Shift-JIS the pair 0x95 0x5C is
        // one character whose second byte equals a backslash; it is stepped over whole and never
        // taken for a separator.
        if (next == p + 1 && !visit(p)) return;
        p = next;
    }
}

// Start of the last character of a non-empty terminated text.
const char* last_char(const UTCollation* c, const char* text) {
    // Walks from the start, because in a multibyte text a byte seen from the end does not tell
    // whether it begins a character.
    const char* last = text;
    for (const char* p = text; *p != '\0'; p = next_char(c, p)) last = p;
    return last;
}

bool ends_in_slash(const UTCollation* c, const char* path) {
    if (*path == '\0') return false;
    const char* last = last_char(c, path);
    // The second test makes sure the slash is a whole character and not the first byte of a longer
    // one.
    return *last == '/' && last[1] == '\0';
}

}  // namespace

const char* ut_find_last_separator(const UTCollation* c, const char* text, int mode) {
    if (text == nullptr) return nullptr;
    const char* found = nullptr;
    // Always answers true, so the scan reaches the end and the last match wins.
    for_each_single(c, text, [&](const char* p) {
        if (is_separator(*p, mode)) found = p;
        return true;
    });
    return found;
}

const char* ut_find_first_separator(const UTCollation* c, const char* text, int mode) {
    if (text == nullptr) return nullptr;
    const char* found = nullptr;
    for_each_single(c, text, [&](const char* p) {
        if (is_separator(*p, mode)) found = p;
        // Answers false at the first match, which ends the scan.
        return found == nullptr;
    });
    return found;
}

// A path ending in a separator gives an empty name, and NULL gives NULL.
const char* ut_path_name_part(const UTCollation* c, const char* text, int mode) {
    const char* separator = ut_find_last_separator(c, text, mode);
    return separator != nullptr ? separator + 1 : text;
}

// Keeps the separator: "/a/b" becomes "/a/". A path that already ends in a slash is therefore
// unchanged, which matters to make_directories.
void ut_path_strip_name(const UTCollation* c, char* path) {
    if (path == nullptr) return;
    char* separator = ut_find_last_separator(c, path, UT_SEPARATOR_SLASH);
    if (separator != nullptr) separator[1] = '\0';
    else path[0] = '\0';
}

int ut_path_copy_name(const UTCollation* c, const char* path, char* buffer, size_t size) {
    if (path == nullptr) path = "";
    return ut_strcpy_bounded(buffer, size, ut_path_name_part(c, path, UT_SEPARATOR_SLASH), nullptr,
                             nullptr);
}

const char* ut_path_find_extension(const UTCollation* c, const char* path) {
    if (path == nullptr) return nullptr;
    const char* found = nullptr;
    // Searching the name part alone keeps a dot in a directory out: "a.d/file" has no extension. A
    // leading dot does count, so ".rc" is all extension.
    for_each_single(c, ut_path_name_part(c, path, UT_SEPARATOR_SLASH), [&](const char* p) {
        if (*p == '.') found = p;
        return true;
    });
    return found;
}

namespace {

// "log" and ".log" both append ".log". When the dot does not fit, the extension is not tried.
int append_extension(char* path, size_t size, const char* extension) {
    if (extension == nullptr || *extension == '\0') return 1;
    if (*extension != '.' && !ut_strcat_bounded(path, size, ".", nullptr, nullptr)) return 0;
    return ut_strcat_bounded(path, size, extension, nullptr, nullptr);
}

}  // namespace

int ut_path_set_extension(const UTCollation* c, char* path, size_t size, const char* extension) {
    if (path == nullptr || size == 0) return 0;
    char* old = const_cast<char*>(ut_path_find_extension(c, path));
    // Cut before appending, so a NULL or empty extension simply removes the old one, and the old
    // one is lost even when the new one does not fit.
    if (old != nullptr) *old = '\0';
    return append_extension(path, size, extension);
}

int ut_path_default_extension(const UTCollation* c, char* path, size_t size, const char* extension) {
    if (path == nullptr || size == 0) return 0;
    // A final dot counts as an extension, so "name." is left alone.
    if (ut_path_find_extension(c, path) != nullptr) return 1;
    return append_extension(path, size, extension);
}

int ut_path_copy_base_name(const UTCollation* c, const char* path, char* buffer, size_t size) {
    if (path == nullptr) path = "";
    const char* name = ut_path_name_part(c, path, UT_SEPARATOR_SLASH);
    const char* extension = ut_path_find_extension(c, name);
    // Both pointers lie in the same text, so their difference is the base length: "x.tar.gz" gives
    // 5, for "x.tar".
    size_t length = extension != nullptr ? size_t(extension - name) : strlen(name);
    return ut_strncpy_bounded(buffer, size, name, length, nullptr, nullptr);
}

char* ut_path_add_separator(const UTCollation* c, char* path, size_t size, size_t* room) {
    if (!ends_in_slash(c, path)) ut_strcat_bounded(path, size, "/", nullptr, nullptr);
    // Measured again because the slash may have been added, or may not have fitted.
    size_t length = strlen(path);
    // The test keeps the unsigned subtraction from wrapping. With size 10 and "/ab/" the room is
    // 5, the terminator's own byte not included.
    if (room != nullptr) *room = size > length + 1 ? size - length - 1 : 0;
    return path + length;
}

void ut_path_strip_trailing_separator(const UTCollation* c, char* path) {
    if (path == nullptr || !ends_in_slash(c, path)) return;
    char* last = ut_find_last_separator(c, path, UT_SEPARATOR_SLASH);
    // Equal positions mean a single slash, so "/" survives while "/a/" becomes "/a". One call
    // removes one slash: "/a//" becomes "/a/".
    if (ut_find_first_separator(c, path, UT_SEPARATOR_SLASH) != last) *last = '\0';
}

namespace {

constexpr size_t PATH_ROOM = 4097;

// Creates path (a 4097-byte buffer) and its missing parents.
int make_directories(char* path, mode_t mode, const UTCollation* c) {
    a_file_stat status;
    // An existing directory ends the recursion successfully.
    if (ut_stat(path, &status) == 0) {
        if (S_ISDIR(status.mode)) return 1;
        errno = ENOTDIR;
        return 0;
    }
    // Must come before the parent is derived: for "/a/b/" ut_path_strip_name would return the same
    // path, and the recursion would make no progress.
    ut_path_strip_trailing_separator(c, path);
    if (ut_mkdir(path, mode) == 0) return 1;
    // Only a missing parent is worth another try; for other errors errno is left for the caller.
    if (errno != ENOENT) return 0;

    char parent[PATH_ROOM];
    ut_strcpy_bounded(parent, sizeof parent, path, nullptr, nullptr);
    ut_path_strip_name(c, parent);
    // An empty parent means a name without a slash, which leaves nothing further to create. With
    // only "/a" present, "/a/b/c" recurses once to make "/a/b", and the second mkdir then makes
    // "c".
    if (parent[0] == '\0' || !make_directories(parent, mode, c)) return 0;
    return ut_mkdir(path, mode) == 0;
}

}  // namespace

int ut_mkdir_path(const char* path, mode_t mode, const UTCollation* c) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return 0;
    }
    // make_directories edits its path, so it works on a copy. A path that does not fit is refused,
    // as a cut one would name another directory.
    char copy[PATH_ROOM];
    if (!ut_strcpy_bounded(copy, sizeof copy, path, nullptr, nullptr)) {
        errno = ENAMETOOLONG;
        return 0;
    }
    if (c != nullptr) return make_directories(copy, mode, c);
    // Lives on this stack frame, which outlasts the recursion using it.
    UTCollation fallback(nullptr);
    fallback.reset_to_default(UT_CASE_IGNORE);
    return make_directories(copy, mode, &fallback);
}

const char* ut_find_text_nocase(const char* text, size_t length, const char* pattern,
                                size_t pattern_length, UTLocale* locale) {
    if (text == nullptr || pattern == nullptr) return nullptr;
    UTCollation collation(locale);
    const UTCollationImplementationBase* impl = collation.impl();
    // i never passes length, so length - i cannot wrap. With length 5, a pattern of 3 and one-byte
    // characters, positions 0, 1 and 2 are tried. An empty pattern matches at once.
    for (size_t i = 0; pattern_length <= length - i;) {
        if (strncasecmp(text + i, pattern, pattern_length) == 0) return text + i;
        size_t step = impl->char_length(static_cast<uint8_t>(text[i]));
        // A character cut off by length ends the search; stepping over it would push i past
        // length.
        if (step > length - i) break;
        i += step;
    }
    return nullptr;
}
