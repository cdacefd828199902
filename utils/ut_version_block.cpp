/*
 * Finds a marker in a file, copies up to 4096 bytes behind it into a record and splits them in
 * place into keys, values and byte areas. read_file searches piece by piece, tops up the data and
 * hands over to parse, which lays out the areas once the list has ended. The resulting pointers
 * lead into the record's own data, so a record is duplicated with copy, not by assignment.
 * Patching takes a record read earlier and turns those pointers back into offsets within the file.
 */
#include "utils/ut_version_block.h"

#include <ctype.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_convert.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_syscall.h"

namespace {

const uint32_t piece_size = 4096;

// Scan states of the entry list.
enum scan_state { between_entries, in_key, in_value };

bool points_into(const char *p, const char *data)
{
    // The end itself counts as inside, because list_end or an empty area may stand just past the
    // last byte.
    return p >= data && p <= data + UT_VERSION_DATA_SIZE;
}

char *rebase(char *p, const char *from, char *to)
{
    return p != NULL && points_into(p, from) ? to + (p - from) : p;
}

// Lays out the areas of the EXTENSIONS value behind the list. Areas past the
// record's room are ignored; one reaching past the collected bytes is dropped
// with all after it.
void lay_out_areas(a_version_block *block, char *pairs)
{
    // Areas follow one another without gaps. For "A5,B10" A gets the 5 bytes at list_end and B the
    // 10 after them.
    char *area = block->list_end;
    const char *limit = block->data + block->collected;
    char *p = pairs;
    while (isprint((unsigned char)*p) && block->extension_count < UT_VERSION_MAX_AREAS) {
        char *letter = p++;
        uint64_t length = 0;
        while (isdigit((unsigned char)*p)) {
            // Stops growing once past 4096, so a long run of digits cannot overflow; the value is
            // then already too large for the room check below.
            if (length <= UT_VERSION_DATA_SIZE)
                length = length * 10 + (uint64_t)(*p - '0');
            ++p;
        }
        if (*p == ':' || *p == ',')
            ++p;
        if (length > (uint64_t)(limit - area))
            break;
        a_version_area &slot = block->extensions[block->extension_count++];
        slot.letter = letter;
        slot.length = (uint32_t)length;
        slot.area = area;
        area += length;
    }
    block->used = (uint32_t)(area - block->data);
}

}  // namespace

namespace {

struct marker_text {
    char text[UT_VERSION_MARKER_LENGTH + 1];
};

// Two halves joined at run time, so that this code holds no marker.
marker_text compose_marker()
{
    // The volatile pointers have to be loaded at run time, which keeps the compiler from merging
    // the halves into one constant.
    static const char *volatile halves[2] = {"@@==Vers", "ion==@1@"};
    marker_text m;
    memcpy(m.text, halves[0], 8);
    memcpy(m.text + 8, halves[1], 8);
    m.text[UT_VERSION_MARKER_LENGTH] = '\0';
    return m;
}

}  // namespace

const char *ut_version_marker()
{
    static const marker_text marker = compose_marker();
    return marker.text;
}

int ut_find_version_marker(const char *buffer, uint32_t length, a_version_block *block)
{
    const char *marker = ut_version_marker();
    if (length <= UT_VERSION_MARKER_LENGTH)
        return -1;
    // The last start that leaves room for the marker and one byte behind it; with 17 bytes that is
    // the buffer's first byte.
    const char *last = buffer + length - UT_VERSION_MARKER_LENGTH - 1;
    for (const char *p = buffer; p <= last; ++p) {
        p = (const char *)memchr(p, marker[0], (size_t)(last - p) + 1);
        if (p == NULL)
            return -1;
        // A marker followed by a NUL carries no entries, so the search goes on behind it.
        if (memcmp(p, marker, UT_VERSION_MARKER_LENGTH) != 0 || p[UT_VERSION_MARKER_LENGTH] == '\0')
            continue;
        uint32_t after = (uint32_t)(p - buffer) + UT_VERSION_MARKER_LENGTH;
        uint32_t n = length - after;
        if (n > UT_VERSION_DATA_SIZE)
            n = UT_VERSION_DATA_SIZE;
        memcpy(block->data, buffer + after, n);
        block->collected = n;
        return (int)after;
    }
    return -1;
}

// Expects key_count and list_end to be zero, as read_file leaves them. It overwrites each '=' with
// a NUL so that keys and values become C strings, and therefore cannot be run twice on the same
// bytes.
int a_version_block::parse()
{
    if (collected < 2)
        return 0;
    scan_state state = between_entries;
    a_version_entry *entry = NULL;
    uint32_t i = 0;
    for (; i < collected; ++i) {
        char *c = &data[i];
        if (state == between_entries) {
            if (*c == '\0') {
                if (key_count == 0)
                    return 0;
                list_end = c + 1;
                break;
            }
            if (*c == '=' || key_count == UT_VERSION_MAX_KEYS)
                return 0;
            entry = &entries[key_count++];
            entry->key = c;
            state = in_key;
        } else if (state == in_key) {
            if (*c == '=') {
                *c = '\0';
                entry->separator = c;
                entry->value = c + 1;
                state = in_value;
            } else if (*c == '\0') {
                // An entry without '=' is accepted only when it starts with 0x01, the form
                // ut_patch_version_block leaves behind. Its value is the empty text at its end.
                if (entry->key[0] != '\x01')
                    return 0;
                entry->value = c;
                state = between_entries;
            }
        } else {
            if (*c == '=')
                return 0;
            if (*c == '\0')
                state = between_entries;
        }
    }
    // The bytes ran out before an empty text. That is accepted if the last entry was terminated,
    // but then there are no areas.
    if (list_end == NULL) {
        if (state != between_entries)
            return 0;
        used = i;
        return 1;
    }
    used = (uint32_t)(list_end - data);
    char *pairs = get_value("EXTENSIONS");
    if (pairs != NULL)
        lay_out_areas(this, pairs);
    return 1;
}

int a_version_block::read_file(const char *path, a_version_block *block, int follow_links)
{
    memset(block, 0, sizeof *block);
    // Only regular files carry a block: a FIFO or device would block the
    // open or never end. O_NOFOLLOW makes a link fail when links are not
    // followed; a followed link to a regular file still counts.
    int fd = ut_open(path, O_RDONLY | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW), 0);
    if (fd < 0)
        return 0;
    a_file_stat status;
    if (ut_fstat(fd, &status) != 0 || !S_ISREG(status.mode)) {
        ut_close(fd);
        return 0;
    }

    char buffer[UT_VERSION_MARKER_LENGTH + piece_size];
    uint32_t kept = 0;
    int64_t start = 0;  // file offset of buffer[0]
    int found = 0;
    for (;;) {
        int n = (int)ut_read(fd, buffer + kept, piece_size);
        if (n <= 0)
            break;
        uint32_t length = kept + (uint32_t)n;
        int after = ut_find_version_marker(buffer, length, block);
        if (after >= 0) {
            block->file_offset = (int32_t)(start + after);
            found = 1;
            break;
        }
        // A marker not yet recognised needs 17 bytes, so it can begin no earlier than the last 16.
        // After a first piece of 4096 bytes those 16 are kept and start becomes 4080.
        kept = length < (uint32_t)UT_VERSION_MARKER_LENGTH ? length : (uint32_t)UT_VERSION_MARKER_LENGTH;
        memmove(buffer, buffer + length - kept, kept);
        start += length - kept;
    }
    int complete = found;
    // The marker may lie near the end of a piece. The file position is just behind the buffer, so
    // further reads continue the data without a gap; end of file is fine here, a read error is
    // not.
    while (found && block->collected < UT_VERSION_DATA_SIZE) {
        int n = (int)ut_read(fd, block->data + block->collected, UT_VERSION_DATA_SIZE - block->collected);
        if (n < 0)
            complete = 0;
        if (n <= 0)
            break;
        block->collected += (uint32_t)n;
    }
    ut_close(fd);
    return complete ? block->parse() : 0;
}

void a_version_block::copy(const a_version_block *source, a_version_block *destination)
{
    memcpy(destination, source, sizeof *destination);
    const char *from = source->data;
    char *to = destination->data;
    // The raw copy still points into the source. A key at offset 12 there is moved to offset 12
    // here; unused slots hold NULL and pass through unchanged.
    for (uint32_t i = 0; i < UT_VERSION_MAX_KEYS; ++i) {
        a_version_entry &e = destination->entries[i];
        e.key = rebase(e.key, from, to);
        e.separator = rebase(e.separator, from, to);
        e.value = rebase(e.value, from, to);
    }
    for (uint32_t i = 0; i < UT_VERSION_MAX_AREAS; ++i) {
        a_version_area &a = destination->extensions[i];
        a.letter = rebase(a.letter, from, to);
        a.area = rebase(a.area, from, to);
    }
    destination->list_end = rebase(destination->list_end, from, to);
}

int a_version_block::find_key(const char *key) const
{
    // With duplicate keys the first entry wins.
    for (uint32_t i = 0; i < key_count; ++i) {
        if (strcasecmp(entries[i].key, key) == 0)
            return (int)i;
    }
    return -1;
}

char *a_version_block::get_value(const char *key) const
{
    int i = find_key(key);
    return i < 0 ? NULL : entries[i].value;
}

const char *a_version_block::get_value_or(const char *key, const char *fallback) const
{
    if (key_count == 0)
        return fallback;
    const char *value = get_value(key);
    if (value != NULL)
        return value;
    return fallback != NULL ? fallback : key;
}

int a_version_block::find_extension(const char *letter) const
{
    for (uint32_t i = 0; i < extension_count; ++i) {
        // Looks at one character only and minds its case, so the patch loop can pass a pointer
        // into the middle of its letters.
        if (*extensions[i].letter == letter[0])
            return (int)i;
    }
    return -1;
}

int ut_get_file_version(const char *path, int *major, int *minor, int *patch, int *build)
{
    a_version_block *block = (a_version_block *)ut_malloc(sizeof(a_version_block));
    if (block == NULL)
        return 0;
    static const char *const keys[4] = {"VERSION_MAJOR", "VERSION_MINOR", "VERSION_PATCH", "BUILD_NUMBER"};
    int *targets[4] = {major, minor, patch, build};
    int found = a_version_block::read_file(path, block, 1);
    // Numbers are stored as they are found, so after a result of 0 some targets may already have
    // changed.
    for (int i = 0; found && i < 4; ++i) {
        const char *value = block->get_value(keys[i]);
        if (value == NULL)
            found = 0;
        else
            *targets[i] = (int)ut_strtol(value, NULL, 10);
    }
    ut_free(block);
    return found;
}

int ut_patch_version_block(const char *path, const a_version_block *block,
                           const char *key, const char *letters)
{
    int fd = ut_open(path, O_RDWR, 0);
    if (fd < 0)
        return 0;
    // The bytes are read afresh because block->data no longer matches the file: parse replaced
    // each '=' with a NUL.
    char bytes[UT_VERSION_DATA_SIZE];
    int64_t n = -1;
    if (ut_lseek(fd, block->file_offset, SEEK_SET) == block->file_offset)
        n = ut_read(fd, bytes, sizeof bytes);
    // A file now shorter than the collected data is refused, as the record's offsets could lie
    // beyond what was read.
    int ok = n >= (int64_t)block->collected;
    bool changed = false;
    int index = key != NULL ? block->find_key(key) : -1;
    if (ok && index >= 0) {
        const a_version_entry &e = block->entries[index];
        size_t from = (size_t)(e.key - block->data);
        // Covers key, '=' and value but not the final NUL, so "A=xy" becomes four 0x01 bytes and
        // the next entry stays separate.
        size_t to = (size_t)(e.value - block->data) + strlen(e.value);
        memset(bytes + from, 0x01, to - from);
        changed = true;
    }
    for (const char *l = letters; ok && l != NULL && *l != '\0'; ++l) {
        int area = block->find_extension(l);
        if (area < 0)
            continue;
        const a_version_area &a = block->extensions[area];
        // Only the letter changes. The length digits stay, so the cleared area keeps its place and
        // later areas are still found.
        bytes[a.letter - block->data] = '?';
        memset(bytes + (a.area - block->data), 0, a.length);
        changed = true;
    }
    // When neither the key nor a letter is present, nothing is written and the call still
    // succeeds.
    if (ok && changed) {
        ok = ut_lseek(fd, block->file_offset, SEEK_SET) == block->file_offset
             && ut_write(fd, bytes, (size_t)n) == n;
    }
    ut_close(fd);
    return ok;
}

a_version_number::a_version_number() : major(0), minor(0), patch(0), build(0), text{} {}

void a_version_number::set(int32_t major_, int32_t minor_, int32_t patch_, int32_t build_)
{
    major = major_;
    minor = minor_;
    patch = patch_;
    build = build_;
}

char *a_version_number::to_string()
{
    ut_snprintf(text, sizeof text, "%i.%i.%i.%i", major, minor, patch, build);
    return text;
}

int a_version_number::read_from_file(const char *path)
{
    // Read into locals first, so a failure part way leaves the object as it was.
    int parts[4] = {0, 0, 0, 0};
    if (!ut_get_file_version(path, &parts[0], &parts[1], &parts[2], &parts[3]))
        return 0;
    set(parts[0], parts[1], parts[2], parts[3]);
    return 1;
}

int a_version_number::parse(const char *source)
{
    int parts[4];
    // All four numbers are needed: "1.2.3" fails. %i also honours prefixes, so "010" is read as 8,
    // unlike the base 10 used for file entries.
    if (source == NULL || sscanf(source, "%i.%i.%i.%i", &parts[0], &parts[1], &parts[2], &parts[3]) != 4)
        return 0;
    set(parts[0], parts[1], parts[2], parts[3]);
    return 1;
}
