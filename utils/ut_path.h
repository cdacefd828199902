#ifndef UT_PATH_H
#define UT_PATH_H
// Path helpers that never split a multibyte character. Functions taking a
// collation step characters by its class table (a NULL collation steps byte
// by byte); ut_splitpath steps by LSCharFunctions. Separators and dots count
// only as one-byte characters. Path buffers are 4096 bytes.
#include <cstddef>
#include <sys/types.h>

class UTCollation;
class UTLocale;
struct LSCharTable;

// Separator modes: '/' only, or any of '/', '\' and ':'.
enum {
    UT_SEPARATOR_SLASH = 0,
    UT_SEPARATOR_SLASH_ONLY = 1,
    UT_SEPARATOR_ANY = 2,
};

// At least two bytes and a leading '/' ("/" alone is not absolute).
bool ut_is_absolute_path(const char* path);

// Last or first separator of the mode; NULL when none (or text is NULL).
const char* ut_find_last_separator(const UTCollation* c, const char* text, int mode);
const char* ut_find_first_separator(const UTCollation* c, const char* text, int mode);
// First '/', stepping by the table's character lengths (NULL: byte by byte).
const char* ut_find_first_slash(const LSCharTable* table, const char* text);
// Just after the last separator, or text itself.
const char* ut_path_name_part(const UTCollation* c, const char* text, int mode);

inline char* ut_find_last_separator(const UTCollation* c, char* text, int mode) {
    return const_cast<char*>(ut_find_last_separator(c, static_cast<const char*>(text), mode));
}
inline char* ut_find_first_separator(const UTCollation* c, char* text, int mode) {
    return const_cast<char*>(ut_find_first_separator(c, static_cast<const char*>(text), mode));
}
inline char* ut_path_name_part(const UTCollation* c, char* text, int mode) {
    return const_cast<char*>(ut_path_name_part(c, static_cast<const char*>(text), mode));
}

// Cuts the path just after its last '/'; empty when there is none.
void ut_path_strip_name(const UTCollation* c, char* path);
// The part after the last '/' into buffer; 1 = fitted, 0 = cut.
int ut_path_copy_name(const UTCollation* c, const char* path, char* buffer, size_t size);
// The last '.' of the name part, or NULL.
const char* ut_path_find_extension(const UTCollation* c, const char* path);
// Replaces the extension: the old one is cut off, then (when extension is
// neither NULL nor empty) "." unless it begins with one, and the extension.
// 1 = fitted, 0 = cut.
int ut_path_set_extension(const UTCollation* c, char* path, size_t size, const char* extension);
// Appends the extension as above only when the path has none.
int ut_path_default_extension(const UTCollation* c, char* path, size_t size, const char* extension);
// The name part without its extension into buffer; 1 = fitted, 0 = cut.
int ut_path_copy_base_name(const UTCollation* c, const char* path, char* buffer, size_t size);
// Makes the path end in '/' (appended unless present, cut to fit). Returns
// the terminator's position; room (optional) gets the bytes left after it.
char* ut_path_add_separator(const UTCollation* c, char* path, size_t size, size_t* room);
// Removes a final '/' unless it is the path's only '/'.
void ut_path_strip_trailing_separator(const UTCollation* c, char* path);

// Splits into drive (always empty), directory (up to the last '/'), name
// and extension (from the name's last '.'). NULL buffers are skipped.
// 1 when every requested piece fitted.
int ut_splitpath(const char* path, char* drive, size_t drive_size, char* dir, size_t dir_size,
                 char* name, size_t name_size, char* ext, size_t ext_size);
// Composes directory, name and extension (drive ignored). A directory gets
// separator (0: '/') appended, or its final '/' replaced by a given one.
// 1 = fitted, 0 = cut (the buffer holds what fitted).
int ut_makepath(char* buffer, size_t size, const char* drive, const char* dir, const char* name,
                const char* ext, char separator);

// Creates the directory and missing parents (c NULL: the default collation
// of the operating system's character set). 1 when it exists now; a path
// naming something else gives 0 and ENOTDIR.
int ut_mkdir_path(const char* path, mode_t mode, const UTCollation* c);

// Removes every '"' in place.
void ut_remove_quotes(char* text);
// Replaces the path by its realpath, cut to size; NULL (path unchanged)
// when realpath fails.
char* ut_realpath_in_place(char* path, size_t size);
bool ut_is_readable(const char* path);

// First position where pattern matches under ASCII case folding, trying only
// character starts of the locale's default collation; NULL when none.
const char* ut_find_text_nocase(const char* text, size_t length, const char* pattern,
                                size_t pattern_length, UTLocale* locale);

#endif
