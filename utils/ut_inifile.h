#ifndef UT_INIFILE_H
#define UT_INIFILE_H
// Ini files: named sections of key=value entries, read and rewritten whole,
// shared between processes through record locks, re-read when another
// process changes them and optionally stored hidden. Names and keys compare
// without case; the first match wins. The classes hold no lock of their
// own: the lock and unlock hooks are the place for one.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "utils/etc/ut_list.h"

class c_cfg_entry : public c_utils_link {
public:
    c_cfg_entry(const char* key, const char* value);
    ~c_cfg_entry() override;  // zeroes both texts
    void set_value(const char* text);

    char* key;
    char* value;
};

class c_cfg_entry_list : public c_utils_list<c_cfg_entry> {};

class c_cfg_entry_iter : public c_utils_iter<c_cfg_entry> {
public:
    explicit c_cfg_entry_iter(c_cfg_entry_list* list) : c_utils_iter<c_cfg_entry>(list) {}
};

class c_cfg_section_base : public c_cfg_entry_list {
public:
    explicit c_cfg_section_base(const char* name);
    ~c_cfg_section_base() override;  // deletes every entry

    char* name;
};

class c_cfg_section : public c_cfg_section_base {
public:
    explicit c_cfg_section(const char* name) : c_cfg_section_base(name) {}

    const char* get_name() const { return name; }
    void set_name(const char* text);
    // A new section with the same name and copies of every entry.
    c_cfg_section* copy() const;
    // Every key followed by its NUL, then a final NUL; free with ut_free.
    char* get_key_list() const;
    // Length of the section as written: "[name]\n", "key=value\n"..., "\n".
    size_t text_length() const;
    c_cfg_entry* find_entry(const char* key) const;
    void remove_entry(const char* key);
    // Replaces the first matching entry's value, else appends an entry.
    void set_value(const char* key, const char* value);
    void set_uint_value(const char* key, unsigned long value);
    // Appends an entry even when the key exists.
    void add_entry(const char* key, const char* value);
    const char* get_value(const char* key) const;
};

class c_cfg_name : public c_utils_link {
public:
    explicit c_cfg_name(const char* text);
    ~c_cfg_name() override;

    char* name;
};

class c_cfg_name_list : public c_utils_list<c_cfg_name> {
public:
    ~c_cfg_name_list() override;  // deletes the names
};

// The configuration interface.
class c_cfg {
public:
    c_cfg() = default;
    c_cfg(const c_cfg&) = delete;
    c_cfg& operator=(const c_cfg&) = delete;
    virtual ~c_cfg() = default;

    virtual bool open_update() = 0;
    virtual bool open_read() = 0;
    // A copy of the first section of that name (free with free_section).
    virtual c_cfg_section* get_section(const char* name) = 0;
    virtual void free_section(c_cfg_section* section) = 0;
    virtual bool put_section(const c_cfg_section* section) = 0;
    // Every section name in file order (the caller deletes the list).
    virtual c_cfg_name_list* get_section_names() = 0;
    virtual bool remove_section(const char* name) = 0;
    virtual void close() = 0;
    virtual const char* get_file_name() const = 0;
};

// The descriptor part of an ini file.
class c_cfg_fileops {
public:
    enum { HIDDEN_UNKNOWN = 0, HIDDEN_YES = 1, HIDDEN_NO = 2 };

    explicit c_cfg_fileops(int mode);
    c_cfg_fileops(const c_cfg_fileops&) = delete;
    c_cfg_fileops& operator=(const c_cfg_fileops&) = delete;
    virtual ~c_cfg_fileops();  // closes the descriptor

    // Hooks around a plain write and after a read; non-zero goes on.
    virtual int filter_write(char* text, uint32_t length);
    virtual int filter_read(char* text, uint32_t length);

    // ut_open / ut_sopen, recording the flags and the size; true = open.
    bool open(const char* path, int flags, mode_t mode);
    bool open_shared(const char* path, int flags, int share, mode_t mode);
    // The whole file (a hidden one as its payload), NUL-terminated, or NULL
    // for an empty, unreadable or damaged file. *length receives the text's
    // length, *allocated the block's size; free it with ut_free_secret.
    char* read_all(uint32_t* length, size_t* allocated);
    // The hidden state, reading the file first while it is unknown.
    int is_hidden();
    bool is_open() const { return fd >= 0; }
    bool is_writable() const;
    // Rewinds and truncates to the recorded length, when open for writing.
    bool truncate_to_length();
    // Moves the part behind from to offset to; adjusts the length.
    bool shift_tail(int64_t from, int64_t to);

    int fd_lockf(int command, int64_t size);
    int fd_ftruncate(int64_t size);
    int64_t fd_lseek(int64_t offset, int whence);
    ssize_t fd_read(void* buffer, size_t n);
    ssize_t fd_write(const void* data, size_t n);
    void fd_close();

    int fd = -1;
    int open_flags = 0;
    int length = 0;
    int mode;
    int hidden_state = HIDDEN_UNKNOWN;

private:
    bool record_open(int descriptor, int flags);
};

// Modification time (with nanoseconds) and size of an open file.
struct a_cfg_file_version {
    int64_t seconds = 0;
    long nanoseconds = 0;
    int64_t size = -1;
    bool operator==(const a_cfg_file_version& o) const {
        return seconds == o.seconds && nanoseconds == o.nanoseconds && size == o.size;
    }
};

class c_cfg_inifile_base : public c_cfg, private c_cfg_fileops {
public:
    enum { SEARCH_KIND_NO_USER = 2 };

    // Without search the file name is a copy of path; with it the path is
    // resolved (see resolve_path). A NULL path leaves no file name.
    c_cfg_inifile_base(const char* path, int no_user_dir, int max_sections, int search,
                       int search_kind, int fileops_mode, int hidden);
    ~c_cfg_inifile_base() override;

    bool open_update() override;
    bool open_read() override;
    c_cfg_section* get_section(const char* name) override;
    void free_section(c_cfg_section* section) override;
    bool put_section(const c_cfg_section* section) override;
    c_cfg_name_list* get_section_names() override;
    bool remove_section(const char* name) override;
    void close() override;
    const char* get_file_name() const override { return file_name; }

    virtual void lock() {}
    virtual void unlock() {}

    // Shared read lock; up to count tries one second apart.
    bool open_read_retry(int count, int only_while_readable);
    // Read-write with create and an exclusive lock, the same way.
    bool open_update_retry(int count, int only_while_readable);
    bool open_rw_retry(int count);
    bool open_create_retry(int count);
    bool create_locked();
    bool open_locked();
    // Waits for a lock on the whole file; closes the file when that fails.
    bool lock_file();
    bool write_file();

    using c_cfg_fileops::is_hidden;
    using c_cfg_fileops::is_open;
    int section_count() const { return count; }

protected:
    int per_user_copy = 0;

private:
    void resolve_path(const char* path, int no_user_dir, int search_kind);
    bool retry_open(int count, int only_while_readable, int flags, int share);
    bool open_and_lock(int flags);
    bool copy_to_user_dir();
    void reload_once();
    void reload_if_changed();
    void reread();
    void parse_file();
    void drop_sections();
    void append_section(c_cfg_section* section);
    void delete_section_at(int index);
    int remove_sections_named(const char* name);
    c_cfg_section* find_section(const char* name) const;
    bool write_file_unlocked();
    char* render(size_t* size) const;

    c_cfg_section** sections = nullptr;
    int count = 0;
    int room = 0;
    char* file_name = nullptr;
    a_cfg_file_version cached_version;
    int cache_valid = 0;
    int max_sections;
    int hidden;
    int written = 0;  // this object wrote the file since opening it
};

class c_cfg_inifile : public c_cfg_inifile_base {
public:
    using c_cfg_inifile_base::c_cfg_inifile_base;
    ~c_cfg_inifile() override = default;
};

#endif
