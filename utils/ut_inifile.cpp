/*
 * Holds an ini file in memory as a list of sections with key=value entries and writes that list
 * back as a whole. Reading takes the bytes from the descriptor, unwraps them if they are hidden
 * and parses them line by line; writing renders the sections, wraps them if asked and replaces the
 * file's content. The modification time and size of the last parse or write tell whether the list
 * still matches the file. The file must be open before sections are fetched or stored, and callers
 * work on copies of sections. Public operations take the object's lock, and the internal helpers
 * expect it to be held.
 */
#include "utils/ut_inifile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_hidden.h"
#include "utils/ut_install_search.h"
#include "utils/ut_path.h"
#include "utils/ut_product_dirs.h"
#include "utils/ut_secret.h"
#include "utils/ut_syscall.h"

namespace {

constexpr size_t PATH_ROOM = 4097;
constexpr mode_t FILE_MODE = 0660;
constexpr int READ_ATTEMPTS = 5;
// Limits the reparsing of a file that keeps changing while it is read.
constexpr int RELOAD_ROUNDS = 10;

// The range covers tab, line feed, vertical tab, form feed and carriage return, whatever the
// locale.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Narrows the range without touching the text; a range of blanks alone ends up empty, with both
// pointers equal.
void trim(const char** start, const char** end) {
    while (*start < *end && is_blank(**start)) ++*start;
    while (*end > *start && is_blank((*end)[-1])) --*end;
}

// Asks the descriptor and not the path, so the answer describes the file that is open even if the
// name now leads to another one.
bool read_version(int fd, a_cfg_file_version* version) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    version->seconds = st.st_mtim.tv_sec;
    version->nanoseconds = st.st_mtim.tv_nsec;
    version->size = st.st_size;
    return true;
}

}  // namespace

// ---- entries, sections, names ----

c_cfg_entry::c_cfg_entry(const char* k, const char* v) : key(ut_strdup(k)), value(ut_strdup(v)) {}

c_cfg_entry::~c_cfg_entry() {
    ut_free_secret_text(key);
    ut_free_secret_text(value);
}

// The text must not point into the current value, which is freed before the copy is made.
void c_cfg_entry::set_value(const char* text) {
    ut_free_secret_text(value);
    value = ut_strdup(text);
}

c_cfg_section_base::c_cfg_section_base(const char* text) : name(ut_strdup(text)) {}

c_cfg_section_base::~c_cfg_section_base() {
    while (c_cfg_entry* entry = take_first()) delete entry;
    ut_free_secret_text(name);
}

void c_cfg_section::set_name(const char* text) {
    ut_free_secret_text(name);
    name = ut_strdup(text);
}

// A deep copy with the entries in the same order, owned by the caller. The iterator wants a
// non-const section, hence the cast; nothing is changed through it.
c_cfg_section* c_cfg_section::copy() const {
    c_cfg_section* result = new c_cfg_section(name);
    c_cfg_entry_iter it(const_cast<c_cfg_section*>(this));
    while (c_cfg_entry* entry = it.next()) result->add_entry(entry->key, entry->value);
    return result;
}

// Each key is followed by a NUL and the list by one more: keys "a" and "bc" give 2 + 3 + 1 = 6
// bytes. A section without entries gives a single NUL. The caller owns the result.
char* c_cfg_section::get_key_list() const {
    size_t total = 1;
    c_cfg_entry_iter sizes(const_cast<c_cfg_section*>(this));
    while (c_cfg_entry* entry = sizes.next()) total += strlen(entry->key) + 1;
    char* list = static_cast<char*>(ut_malloc_or_die(total));
    char* out = list;
    c_cfg_entry_iter it(const_cast<c_cfg_section*>(this));
    while (c_cfg_entry* entry = it.next()) {
        size_t n = strlen(entry->key) + 1;
        memcpy(out, entry->key, n);
        out += n;
    }
    *out = '\0';
    return list;
}

// Must count exactly what render writes, since render copies without checking room. Section "db"
// with port=1 takes 2 + 4 for the header and blank line and 4 + 1 + 2 for the entry, 13 in all.
size_t c_cfg_section::text_length() const {
    size_t total = strlen(name != nullptr ? name : "") + 4;  // "[", "]\n", "\n"
    c_cfg_entry_iter it(const_cast<c_cfg_section*>(this));
    while (c_cfg_entry* entry = it.next()) total += strlen(entry->key) + strlen(entry->value) + 2;
    return total;
}

// Keys compare without regard to case and the first match wins, so a later duplicate is not
// reached while the first exists.
c_cfg_entry* c_cfg_section::find_entry(const char* key) const {
    if (key == nullptr) return nullptr;
    c_cfg_entry_iter it(const_cast<c_cfg_section*>(this));
    while (c_cfg_entry* entry = it.next())
        if (strcasecmp(entry->key, key) == 0) return entry;
    return nullptr;
}

// Deleting nullptr does nothing, so a key that is absent needs no check. Of duplicates, the first
// goes.
void c_cfg_section::remove_entry(const char* key) { delete find_entry(key); }

void c_cfg_section::set_value(const char* key, const char* value) {
    if (c_cfg_entry* entry = find_entry(key)) entry->set_value(value != nullptr ? value : "");
    else add_entry(key, value);
}

void c_cfg_section::set_uint_value(const char* key, unsigned long value) {
    // A 64-bit value has at most 20 digits, so 24 bytes leave room for the NUL.
    char digits[24];
    ut_snprintf(digits, sizeof digits, "%lu", value);
    set_value(key, digits);
}

// Does not look for an existing key: the parser and copy() rely on this to keep duplicates and
// their order.
void c_cfg_section::add_entry(const char* key, const char* value) {
    append(new c_cfg_entry(key != nullptr ? key : "", value != nullptr ? value : ""));
}

// The pointer belongs to the entry and is valid until its value is set again or the entry is
// deleted.
const char* c_cfg_section::get_value(const char* key) const {
    c_cfg_entry* entry = find_entry(key);
    return entry != nullptr ? entry->value : nullptr;
}

c_cfg_name::c_cfg_name(const char* text) : name(ut_strdup(text)) {}

c_cfg_name::~c_cfg_name() { ut_free(name); }

c_cfg_name_list::~c_cfg_name_list() {
    while (c_cfg_name* name = take_first()) delete name;
}

// ---- descriptor part ----

c_cfg_fileops::c_cfg_fileops(int m) : mode(m) {}

c_cfg_fileops::~c_cfg_fileops() { fd_close(); }

// The default filters accept the text unchanged. A 0 from an override makes the read or write
// fail; the text can be altered in place, but there is no way to report a new length.
int c_cfg_fileops::filter_write(char*, uint32_t) { return 1; }

int c_cfg_fileops::filter_read(char*, uint32_t) { return 1; }

// A failed open is stored too, which leaves the object closed. A size that is unknown or above
// INT_MAX is recorded as 0, and the position ends at the start of the file.
bool c_cfg_fileops::record_open(int descriptor, int flags) {
    fd = descriptor;
    if (fd < 0) return false;
    open_flags = flags;
    int64_t size = ut_lseek(fd, 0, SEEK_END);
    ut_lseek(fd, 0, SEEK_SET);
    length = size > 0 && size <= INT_MAX ? static_cast<int>(size) : 0;
    hidden_state = HIDDEN_UNKNOWN;
    return true;
}

// The previous descriptor is closed first, so it is gone even when the new open fails.
bool c_cfg_fileops::open(const char* path, int flags, mode_t create_mode) {
    fd_close();
    return path != nullptr && record_open(ut_open(path, flags, create_mode), flags);
}

bool c_cfg_fileops::open_shared(const char* path, int flags, int share, mode_t create_mode) {
    fd_close();
    return path != nullptr && record_open(ut_sopen(path, flags, share, create_mode), flags);
}

// The access mode is a field of values and not a set of flags, so it has to be masked out before
// the comparison.
bool c_cfg_fileops::is_writable() const { return fd >= 0 && (open_flags & O_ACCMODE) != O_RDONLY; }

// Returns the unwrapped, filtered text with a NUL behind it; the caller frees it with *allocated,
// not with the text length. An empty file gives nullptr, as a failure does, with both outputs 0. A
// short read starts again with the new size, up to READ_ATTEMPTS times.
char* c_cfg_fileops::read_all(uint32_t* text_length, size_t* allocated) {
    *text_length = 0;
    *allocated = 0;
    if (fd < 0) return nullptr;
    for (int attempt = 0; attempt < READ_ATTEMPTS; ++attempt) {
        int64_t size = ut_lseek(fd, 0, SEEK_END);
        if (size <= 0 || size >= INT_MAX || ut_lseek(fd, 0, SEEK_SET) != 0) return nullptr;
        size_t room = static_cast<size_t>(size) + 1;
        char* buffer = static_cast<char*>(ut_malloc(room));
        if (buffer == nullptr) return nullptr;
        ssize_t got = ut_read(fd, buffer, static_cast<size_t>(size));
        if (got != size) {
            ut_free_secret(buffer, room);
            if (got < 0) return nullptr;
            continue;  // the file shrank meanwhile
        }
        uint32_t source_size = static_cast<uint32_t>(size);
        // Noted before the unwrap overwrites the buffer in place. Content that has the signature
        // but does not unwrap is an error; without this check its scrambled bytes would be parsed
        // as plain text.
        bool signed_hidden = ut_hidden_buffer_kind(buffer, source_size) == 2;
        uint32_t out_size = static_cast<uint32_t>(room);
        int status = 0;
        if (ut_unwrap_hidden_buffer(buffer, source_size, buffer, &out_size, &status) != 1 ||
            (signed_hidden && status != 1)) {
            ut_free_secret(buffer, room);
            return nullptr;
        }
        hidden_state = status == 1 ? HIDDEN_YES : HIDDEN_NO;
        if (status == 1) {
            // The wrapper stores the text with its terminator, which is no part of the last line.
            if (out_size > 0 && buffer[out_size - 1] == '\0') --out_size;
            length = static_cast<int>(out_size);
        }
        if (!filter_read(buffer, out_size)) {
            ut_free_secret(buffer, room);
            return nullptr;
        }
        buffer[out_size] = '\0';
        *text_length = out_size;
        *allocated = room;
        return buffer;
    }
    return nullptr;
}

// The answer needs a full read the first time and is kept until the next successful open. If the
// read fails the state stays HIDDEN_UNKNOWN, and that is what is returned.
int c_cfg_fileops::is_hidden() {
    if (hidden_state == HIDDEN_UNKNOWN) {
        uint32_t n;
        size_t room;
        char* text = read_all(&n, &room);
        ut_free_secret(text, room);
    }
    return hidden_state;
}

bool c_cfg_fileops::truncate_to_length() {
    if (!is_writable()) return false;
    return ut_lseek(fd, 0, SEEK_SET) == 0 && ut_ftruncate(fd, length) == 0;
}

// Moves everything from offset from to the end of the file so that it starts at offset to. Moving
// towards the start does not shorten the file; the surplus bytes stay until truncate_to_length.
bool c_cfg_fileops::shift_tail(int64_t from, int64_t to) {
    if (fd < 0 || from < 0 || to < 0) return false;
    int64_t end = ut_lseek(fd, 0, SEEK_END);
    if (end < from) return false;
    char block[1024];
    int64_t tail = end - from;
    for (int64_t done = 0; done < tail;) {
        // The ranges may overlap, so the order keeps a block from overwriting bytes not yet read.
        // With 5000 bytes moved from 1000 to 1100, the first block goes from 3976 to 4076 and the
        // last 928 bytes from 1000 to 1100.
        size_t n = static_cast<size_t>(tail - done < 1024 ? tail - done : 1024);
        // Towards the end the last block moves first, towards the start the first.
        int64_t offset = to > from ? end - done - static_cast<int64_t>(n) : from + done;
        if (ut_pread(fd, block, n, offset) != static_cast<ssize_t>(n) ||
            ut_pwrite(fd, block, n, offset - from + to) != static_cast<ssize_t>(n))
            return false;
        done += static_cast<int64_t>(n);
    }
    length = static_cast<int>(length + (to - from));
    return true;
}

int c_cfg_fileops::fd_lockf(int command, int64_t size) { return ut_lockf(fd, command, size); }
int c_cfg_fileops::fd_ftruncate(int64_t size) { return ut_ftruncate(fd, size); }
int64_t c_cfg_fileops::fd_lseek(int64_t offset, int whence) { return ut_lseek(fd, offset, whence); }
ssize_t c_cfg_fileops::fd_read(void* buffer, size_t n) { return ut_read(fd, buffer, n); }
ssize_t c_cfg_fileops::fd_write(const void* data, size_t n) { return ut_write(fd, data, n); }

// Can be called repeatedly. Length and hidden state keep their last values.
void c_cfg_fileops::fd_close() {
    if (fd >= 0) ut_close(fd);
    fd = -1;
    open_flags = 0;
}

// ---- ini file ----

c_cfg_inifile_base::c_cfg_inifile_base(const char* path, int no_user_dir, int max, int search,
                                       int search_kind, int fileops_mode, int hide)
    : c_cfg_fileops(fileops_mode), max_sections(max), hidden(hide) {
    // Without a path file_name stays NULL, and each later attempt to open fails.
    if (path == nullptr) return;
    if (search) resolve_path(path, no_user_dir, search_kind);
    else file_name = ut_strdup(path);
}

c_cfg_inifile_base::~c_cfg_inifile_base() {
    drop_sections();
    ut_free(sections);
    ut_free(file_name);
}

// Settles which file this object stands for. A path that can be opened as given, or is absolute,
// is taken unchanged; then come an existing file in the user's directory and an installed one.
void c_cfg_inifile_base::resolve_path(const char* path, int no_user_dir, int search_kind) {
    char found[PATH_ROOM];
    int probe = ut_open(path, O_RDONLY, 0);
    if (probe >= 0) ut_close(probe);
    bool no_user = no_user_dir || search_kind == SEARCH_KIND_NO_USER;
    size_t n = 0;
    if (probe >= 0 || ut_is_absolute_path(path)) {
        file_name = ut_strdup(path);
        return;
    }
    if (!no_user) n = ut_user_file_if_exists(path, found, sizeof found);
    if (n == 0) n = ut_find_installed_file(UT_KIND_INI, path, found, sizeof found, defaultQualifyCB, 0);
    // Nothing exists yet, so choose a place where the file could be created; if no directory can
    // be found either, the path stays as given.
    if (n == 0) {
        errno = 0;
        if (search_kind != SEARCH_KIND_NO_USER) n = ut_user_file_path(path, found, sizeof found);
        if (n == 0) n = ut_config_file_path(path, found, sizeof found);
    }
    file_name = ut_strdup(n != 0 ? found : path);
}

// Going from the end, each deletion has nothing to move up.
void c_cfg_inifile_base::drop_sections() {
    while (count > 0) delete_section_at(count - 1);
}

void c_cfg_inifile_base::delete_section_at(int index) {
    delete sections[index];
    memmove(sections + index, sections + index + 1, sizeof *sections * (count - index - 1));
    --count;
}

// Takes ownership of the section. The array grows 8, 16, 32 and so on, and keeps its room when
// sections are dropped.
void c_cfg_inifile_base::append_section(c_cfg_section* section) {
    if (count == room) {
        room = room == 0 ? 8 : room * 2;
        sections = static_cast<c_cfg_section**>(ut_realloc_or_die(sections, sizeof *sections * room));
    }
    sections[count++] = section;
}

int c_cfg_inifile_base::remove_sections_named(const char* name) {
    int removed = 0;
    // Backwards, because a deletion shifts the later sections down and a forward loop would skip
    // the one after it.
    for (int i = count - 1; i >= 0; --i) {
        if (strcasecmp(sections[i]->get_name(), name) == 0) {
            delete_section_at(i);
            ++removed;
        }
    }
    return removed;
}

// The result still belongs to the list and is lost at the next reload, which is why get_section
// hands out a copy.
c_cfg_section* c_cfg_inifile_base::find_section(const char* name) const {
    for (int i = 0; i < count; ++i)
        if (strcasecmp(sections[i]->get_name(), name) == 0) return sections[i];
    return nullptr;
}

// Rebuilds the list from the file. Lines that are neither a section header nor an entry are
// skipped, as are entries before the first header, so none of them come back when the file is
// written.
void c_cfg_inifile_base::parse_file() {
    drop_sections();
    uint32_t n = 0;
    size_t allocated = 0;
    char* text = read_all(&n, &allocated);
    if (text == nullptr) return;
    c_cfg_section* current = nullptr;
    const char* end = text + n;
    for (const char* line = text; line < end;) {
        const char* stop = line;
        while (stop < end && *stop != '\r' && *stop != '\n') ++stop;
        const char* first = line;
        // A line is a C text: it ends at its first NUL, so that what is
        // written back reads the same.
        const void* nul = memchr(line, '\0', static_cast<size_t>(stop - line));
        const char* last = nul != nullptr ? static_cast<const char*>(nul) : stop;
        trim(&first, &last);
        // Two characters at least, so that the brackets are not the same one. This test comes
        // before the search for '=', which makes "[a=b]" a section; blanks inside the brackets
        // stay in the name.
        if (last - first >= 2 && *first == '[' && last[-1] == ']') {
            char* name = ut_strndup(first + 1, static_cast<size_t>(last - first - 2));
            current = new c_cfg_section(name);
            ut_free(name);
            append_section(current);
        } else if (const char* equals = static_cast<const char*>(memchr(first, '=', static_cast<size_t>(last - first)))) {
            // The first '=' divides the line: "url = a=b" gives key "url" and value "a=b". An
            // empty value is kept, an empty key is not.
            const char* key_start = first;
            const char* key_end = equals;
            const char* value_start = equals + 1;
            const char* value_end = last;
            trim(&key_start, &key_end);
            trim(&value_start, &value_end);
            if (current != nullptr && key_end > key_start) {
                char* key = ut_strndup(key_start, static_cast<size_t>(key_end - key_start));
                char* value = ut_strndup(value_start, static_cast<size_t>(value_end - value_start));
                current->add_entry(key, value);
                ut_free_secret_text(key);
                ut_free_secret_text(value);
            }
        }
        // Continues from the end of the line and not from last, so text behind a NUL is passed
        // over. A run of CR and LF counts as one break, which covers CRLF and blank lines.
        line = stop;
        while (line < end && (*line == '\r' || *line == '\n')) ++line;
    }
    ut_free_secret(text, allocated);
}

void c_cfg_inifile_base::reload_once() {
    if (!c_cfg_fileops::is_open()) return;
    // Taken before the parse on purpose: if the file changes during it, the stored version is
    // already out of date and the next check parses again. Taken afterwards, it would vouch for
    // content that was never read.
    a_cfg_file_version now;
    if (!read_version(fd, &now)) {
        cache_valid = 0;
        cached_version = a_cfg_file_version();
        return;
    }
    if (cache_valid && now == cached_version) return;
    drop_sections();
    parse_file();
    cached_version = now;
    cache_valid = 1;
}

// Each pass after a parse checks that the file still has the version noted before it. If it never
// settles, the last parse stays but is marked invalid. Without an open descriptor the version
// cannot be read and the list ends up empty.
void c_cfg_inifile_base::reload_if_changed() {
    for (int round = 0; round < RELOAD_ROUNDS; ++round) {
        a_cfg_file_version now;
        if (cache_valid && read_version(fd, &now) && now == cached_version) return;
        cache_valid = 0;
        drop_sections();
        reload_once();
    }
    cache_valid = 0;
}

void c_cfg_inifile_base::reread() {
    cache_valid = 0;
    reload_if_changed();
}

// lockf counts from the current position, and size 0 reaches to the end of the file and beyond.
// The old position is restored on success; on failure the file is closed. close() takes the
// object's lock again, so that lock must allow nesting.
bool c_cfg_inifile_base::lock_file() {
    if (!c_cfg_fileops::is_open()) return false;
    // Lock from offset 0 so that the whole file is covered.
    int64_t position = ut_lseek(fd, 0, SEEK_CUR);
    if (ut_lseek(fd, 0, SEEK_SET) != 0 || ut_lockf(fd, F_LOCK, 0) != 0) {
        close();
        return false;
    }
    if (position > 0) ut_lseek(fd, position, SEEK_SET);
    return true;
}

bool c_cfg_inifile_base::open_and_lock(int flags) {
    if (!c_cfg_fileops::open(file_name, flags, FILE_MODE)) return false;
    // Forgets writes made through an earlier descriptor; otherwise close() would cut this file to
    // the old length.
    written = 0;
    reload_if_changed();
    if (!lock_file()) return false;
    reread();  // changes made while this object waited
    return true;
}

// Loads the sections from the original, then makes file_name point to the same base name in the
// user's directory and writes them there. No reload may come between, since it would replace the
// sections with the content of the new file. Later opens use the copy.
bool c_cfg_inifile_base::copy_to_user_dir() {
    if (!c_cfg_fileops::open(file_name, O_RDONLY, 0)) return false;
    reread();
    fd_close();
    char directory[PATH_ROOM], path[PATH_ROOM];
    const char* slash = strrchr(file_name, '/');
    // The path is built before file_name is freed because slash points into it.
    if (!ut_get_user_dir(directory, sizeof directory, 1) ||
        ut_snprintf(path, sizeof path, "%s/%s", directory, slash != nullptr ? slash + 1 : file_name) < 0)
        return false;
    ut_free(file_name);
    file_name = ut_strdup(path);
    if (!c_cfg_fileops::open(file_name, O_RDWR | O_CREAT, FILE_MODE)) return false;
    written = 0;
    return write_file_unlocked();
}

// When the file cannot be opened for writing or locked, and per_user_copy is set, the update goes
// to a copy in the user's directory, which is then locked instead.
bool c_cfg_inifile_base::open_update() {
    lock();
    bool ok = open_and_lock(O_RDWR | O_CREAT);
    if (!ok && per_user_copy && copy_to_user_dir()) ok = lock_file();
    unlock();
    return ok;
}

bool c_cfg_inifile_base::open_read() {
    lock();
    bool ok = c_cfg_fileops::open(file_name, O_RDONLY, 0);
    if (ok) {
        written = 0;
        reload_if_changed();
    }
    unlock();
    return ok;
}

// Pauses a second between attempts, not before the first or after the last: 3 tries wait 2 seconds
// at most. With only_while_readable it gives up as soon as the file is missing or unreadable.
// Other users are kept out by the share mode; no lockf lock is taken.
bool c_cfg_inifile_base::retry_open(int tries, int only_while_readable, int flags, int share) {
    lock();
    bool ok = false;
    for (int i = 0; i < tries && !ok; ++i) {
        if (file_name == nullptr || (only_while_readable && !ut_is_readable(file_name))) break;
        if (i > 0) ut_sleep_ms(1000);
        ok = c_cfg_fileops::open_shared(file_name, flags, share, FILE_MODE);
    }
    if (ok) {
        written = 0;
        reload_if_changed();
    }
    unlock();
    return ok;
}

bool c_cfg_inifile_base::open_read_retry(int tries, int only_while_readable) {
    return retry_open(tries, only_while_readable, O_RDONLY, UT_SHARE_DENY_WRITE);
}

bool c_cfg_inifile_base::open_update_retry(int tries, int only_while_readable) {
    return retry_open(tries, only_while_readable, O_RDWR | O_CREAT, UT_SHARE_DENY_READ_WRITE);
}

// Lacks O_CREAT, unlike open_update_retry, so a missing file is a failure and is not created.
bool c_cfg_inifile_base::open_rw_retry(int tries) {
    return retry_open(tries, 0, O_RDWR, UT_SHARE_DENY_READ_WRITE);
}

bool c_cfg_inifile_base::open_create_retry(int tries) {
    return retry_open(tries, 0, O_RDWR | O_CREAT | O_TRUNC, UT_SHARE_DENY_READ_WRITE);
}

bool c_cfg_inifile_base::create_locked() {
    lock();
    bool ok = open_and_lock(O_RDWR | O_CREAT | O_TRUNC);
    unlock();
    return ok;
}

bool c_cfg_inifile_base::open_locked() {
    lock();
    bool ok = open_and_lock(O_RDWR);
    unlock();
    return ok;
}

// Returns a copy that later reloads cannot touch, to be released with free_section. Changes to it
// reach the file through put_section.
c_cfg_section* c_cfg_inifile_base::get_section(const char* name) {
    if (name == nullptr) return nullptr;
    lock();
    reload_if_changed();
    c_cfg_section* found = find_section(name);
    c_cfg_section* result = found != nullptr ? found->copy() : nullptr;
    unlock();
    return result;
}

void c_cfg_inifile_base::free_section(c_cfg_section* section) { delete section; }

// Replaces every section of that name and puts the new one at the end, where a limit on the number
// of sections drops it last. It does not reload first, so the list as last loaded is what gets
// written. If the write fails, the change stays in memory.
bool c_cfg_inifile_base::put_section(const c_cfg_section* section) {
    if (section == nullptr || section->get_name() == nullptr) return false;
    lock();
    remove_sections_named(section->get_name());
    append_section(section->copy());
    bool ok = write_file_unlocked();
    unlock();
    return ok;
}

// The caller owns the list; a name that occurs twice in the file appears twice.
c_cfg_name_list* c_cfg_inifile_base::get_section_names() {
    lock();
    reload_if_changed();
    c_cfg_name_list* names = new c_cfg_name_list;
    for (int i = 0; i < count; ++i) names->append(new c_cfg_name(sections[i]->get_name()));
    unlock();
    return names;
}

bool c_cfg_inifile_base::remove_section(const char* name) {
    if (name == nullptr) return false;
    lock();
    // When no section matches, the file is not rewritten and the result is false.
    bool ok = remove_sections_named(name) > 0 && write_file_unlocked();
    unlock();
    return ok;
}

void c_cfg_inifile_base::close() {
    lock();
    // Has to come before fd_close, which gives up the descriptor it needs.
    if (written) truncate_to_length();
    written = 0;
    fd_close();
    unlock();
}

bool c_cfg_inifile_base::write_file() {
    lock();
    bool ok = write_file_unlocked();
    unlock();
    return ok;
}

// Measures first and then copies, relying on text_length to match the output byte for byte. The
// size leaves out the final NUL; an empty list gives an empty text.
char* c_cfg_inifile_base::render(size_t* size) const {
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += sections[i]->text_length();
    char* text = static_cast<char*>(ut_malloc(total + 1));
    if (text == nullptr) return nullptr;
    char* out = text;
    auto put = [&out](const char* s) {
        size_t n = strlen(s);
        memcpy(out, s, n);
        out += n;
    };
    for (int i = 0; i < count; ++i) {
        c_cfg_section* section = sections[i];
        put("[");
        put(section->get_name());
        put("]\n");
        c_cfg_entry_iter it(section);
        while (c_cfg_entry* entry = it.next()) {
            put(entry->key);
            put("=");
            put(entry->value);
            put("\n");
        }
        put("\n");
    }
    *out = '\0';
    *size = total;
    return text;
}

bool c_cfg_inifile_base::write_file_unlocked() {
    // Checked before the trimming below, so a refused write loses no sections. The trimming
    // deletes from the front: with a limit of 3 and 5 sections the first two go, and a limit of 0
    // means none.
    if (!is_writable()) return false;
    while (max_sections > 0 && count > max_sections) delete_section_at(0);
    size_t size = 0;
    char* text = render(&size);
    if (text == nullptr || size >= UINT32_MAX) {
        ut_free_secret(text, size + 1);
        return false;
    }
    // For a plain file bytes is the rendered text itself, and filter_write may veto it; for a
    // hidden file it becomes a separate buffer and the text is freed early. The single release
    // after the write fits both cases.
    char* bytes = text;
    size_t byte_count = size;
    size_t bytes_room = size + 1;
    if (hidden) {
        // A size query. It leaves 0 for a text of more than 65528 bytes, and the write is then
        // refused.
        uint32_t wrapped = 0;
        ut_wrap_hidden_buffer(text, static_cast<uint32_t>(size), nullptr, &wrapped, UT_HIDDEN_WRAP);
        bytes = wrapped != 0 ? static_cast<char*>(ut_malloc(wrapped)) : nullptr;
        bytes_room = wrapped;
        if (bytes == nullptr ||
            ut_wrap_hidden_buffer(text, static_cast<uint32_t>(size), bytes, &wrapped, UT_HIDDEN_WRAP) != 1) {
            ut_free_secret(bytes, bytes_room);
            ut_free_secret(text, size + 1);
            return false;
        }
        byte_count = wrapped;
        ut_free_secret(text, size + 1);
    } else if (!filter_write(text, static_cast<uint32_t>(size))) {
        ut_free_secret(text, size + 1);
        return false;
    }
    // The file is emptied once the new bytes are ready, so failures up to this point leave the old
    // content in place.
    bool ok = ut_lseek(fd, 0, SEEK_SET) == 0 && ut_ftruncate(fd, 0) == 0 &&
              ut_write(fd, bytes, byte_count) == static_cast<ssize_t>(byte_count);
    ut_free_secret(bytes, bytes_room);
    if (!ok) return false;
    length = static_cast<int>(byte_count);
    hidden_state = hidden ? HIDDEN_YES : HIDDEN_NO;
    written = 1;
    // Records the version this write produced, so that the next check does not parse the object's
    // own output again.
    cache_valid = read_version(fd, &cached_version) ? 1 : 0;
    return true;
}
