#ifndef UT_VERSION_BLOCK_H
#define UT_VERSION_BLOCK_H

#include <stddef.h>
#include <stdint.h>

// A file's embedded version block: a marker, NUL-terminated KEY=VALUE texts,
// an empty text, then the byte areas listed by the EXTENSIONS entry.
enum {
    UT_VERSION_MARKER_LENGTH = 16,
    UT_VERSION_MAX_KEYS = 100,
    UT_VERSION_MAX_AREAS = 32,
    UT_VERSION_DATA_SIZE = 4096
};

// The marker text, composed at run time so that no file holds it as a block.
const char *ut_version_marker();

struct a_version_entry {
    char *key;
    char *separator;  // where the '=' stood; NULL for a cleared entry
    char *value;
};

struct a_version_area {
    char *letter;     // inside the EXTENSIONS value
    uint32_t length;
    char *area;       // inside data
};

struct a_version_block {
    uint32_t key_count;
    a_version_entry entries[UT_VERSION_MAX_KEYS];
    uint32_t extension_count;
    a_version_area extensions[UT_VERSION_MAX_AREAS];
    int32_t file_offset;  // first byte after the marker
    uint32_t collected;   // bytes copied into data
    uint32_t used;        // bytes of data taken by entries and areas
    char *list_end;       // first byte after the double NUL
    char data[UT_VERSION_DATA_SIZE];

    // 1 when the file holds a well-formed block; the record is cleared first.
    static int read_file(const char *path, a_version_block *block, int follow_links);
    // Copies the record, moving every pointer into the source's data along.
    static void copy(const a_version_block *source, a_version_block *destination);

    int find_key(const char *key) const;  // keys compared ignoring case
    char *get_value(const char *key) const;
    // The value; when missing the fallback, or the key itself for a NULL
    // fallback; the fallback when the record holds no block.
    const char *get_value_or(const char *key, const char *fallback) const;
    int find_extension(const char *letter) const;

    // Parses the collected bytes; 1 when they form a block.
    int parse();
};

// Offset after the first marker in buffer that a non-NUL byte follows; the
// bytes after it (at most 4096) go into block->data. -1 when none.
int ut_find_version_marker(const char *buffer, uint32_t length, a_version_block *block);

// VERSION_MAJOR, _MINOR, _PATCH and BUILD_NUMBER of the file's block (links
// followed); 0 when the block or one of them is missing.
int ut_get_file_version(const char *path, int *major, int *minor, int *patch, int *build);

// Clears the entry `key` (may be NULL) and the areas of `letters` (may be
// NULL) of the block read from path, in place; 1 on success.
int ut_patch_version_block(const char *path, const a_version_block *block,
                           const char *key, const char *letters);

struct a_version_number {
    int32_t major;
    int32_t minor;
    int32_t patch;
    int32_t build;
    char text[32];

    a_version_number();
    void set(int32_t major, int32_t minor, int32_t patch, int32_t build);
    char *to_string();                  // "a.b.c.d", kept in text
    int read_from_file(const char *path);
    int parse(const char *text);        // "%i.%i.%i.%i"; unchanged on failure
};

// The start-up hook: every program and library holds one static object,
// built over its own block. With QORVA_VERSION_INFO set it prints the
// block's fifteenth text (UNAME) on standard output.
class buildprobe_info {
public:
    buildprobe_info(const char *block, size_t size);
};

#endif
