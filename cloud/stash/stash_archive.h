#ifndef STASH_ARCHIVE_H
#define STASH_ARCHIVE_H
// Self-extracting archive files: a stub program, the stored files' bytes,
// a table of records (files, environment variables, commands), a zero end
// marker and a 17-byte trailer ("VTRX_TOC", NUL, the 64-bit table offset).
// All integers are little-endian; records are at most 4096 bytes.
#include <stdint.h>
#include <sys/types.h>

#include "utils/etc/ut_list.h"

enum {
    STASH_MAX_RECORD = 4096,
    STASH_FILE_HEAD = 24,
    STASH_ENTRY_HEAD = 8,
    STASH_COPY_CHUNK = 16384,
    STASH_MAGIC_SIZE = 9,
    STASH_TRAILER_SIZE = 17,
    STASH_PATH_MAX = 4096
};

// Record types and flags.
enum : uint8_t {
    STASH_RECORD_FILE = 'F',
    STASH_RECORD_OPTIONAL = 'X',
    STASH_RECORD_ENV = 'E',
    STASH_RECORD_COMMAND = 'C',
    STASH_ENV_SET = 's',
    STASH_ENV_APPEND = 'a'
};

uint16_t stash_get_u16(const uint8_t* p);
uint64_t stash_get_u64(const uint8_t* p);
void stash_put_u16(uint8_t* p, uint16_t value);
void stash_put_u64(uint8_t* p, uint64_t value);

// The archive or stub file being read; one per process.
class TableOfContents : public c_utils_base {
public:
    TableOfContents() = default;
    TableOfContents(const TableOfContents&) = delete;
    TableOfContents& operator=(const TableOfContents&) = delete;
    virtual ~TableOfContents();

    // Opens name for reading (else the first hit along PATH) and takes its
    // size; recorded (default: the path opened) names it in messages. 0 and
    // a message when it cannot be opened or another file is open.
    int open(const char* name, const char* recorded = nullptr);
    void close();

    int fd = -1;
    char* path = nullptr;
    int64_t size = 0;
    int64_t table_offset = 0;
};

// Deletes every element of a list (which unlinks it).
template <class T>
void delete_all(c_utils_list<T>& list)
{
    while (T* element = list.take_first())
        delete element;
}

// The process's instance, made on first need.
TableOfContents* stash_table_of_contents();
// The instance when one was made, else NULL.
TableOfContents* stash_existing_table_of_contents();

// An entry of the table; it owns exactly one record's bytes.
class Content : public c_utils_link {
public:
    explicit Content(uint8_t* record) : record_(record) {}
    ~Content() override;

    virtual uint16_t record_length() const;
    // The process-wide list of the entry's class.
    virtual c_utils_list_base* entry_list() const = 0;
    // Appends the entry to list.
    virtual void set_entry_list(c_utils_list_base* list);
    virtual uint8_t* record() const;

    uint8_t type() const { return record_[2]; }
    uint8_t flag() const { return record_[3]; }

protected:
    // The record's two texts: the first, and the second or NULL when it
    // is missing or empty.
    const char* first_text(unsigned head) const;
    const char* second_text(unsigned head) const;

    uint8_t* record_;
};

// A file record ('F', or 'X' for a file that may be missing).
class FileContent : public Content {
public:
    explicit FileContent(uint8_t* record) : Content(record) {}
    c_utils_list_base* entry_list() const override;
    static c_utils_list<FileContent>& entries();

    // The byte after the type: 0, 'f' or 'r' (how the name is laid out).
    uint8_t mode() const { return flag(); }
    const char* name() const { return first_text(STASH_FILE_HEAD); }
    const char* destination() const { return second_text(STASH_FILE_HEAD); }
    uint64_t data_offset() const { return stash_get_u64(record_ + 4); }
    uint64_t size() const { return stash_get_u64(record_ + 12); }
    void set_data_offset(uint64_t offset) { stash_put_u64(record_ + 4, offset); }
    void set_size(uint64_t size) { stash_put_u64(record_ + 12, size); }

    // Recreates the file from the archive's data, with the directories it
    // needs; 1 or 0 and a message.
    int extract();
};

// An environment record: set ('s') or put in front of ('a') a variable.
class EnvVar : public Content {
public:
    explicit EnvVar(uint8_t* record) : Content(record) {}
    ~EnvVar() override;
    c_utils_list_base* entry_list() const override;
    static c_utils_list<EnvVar>& entries();

    const char* name() const { return first_text(STASH_ENTRY_HEAD); }
    const char* value() const { return second_text(STASH_ENTRY_HEAD); }

    // Owned; set when the entry is applied.
    char* previous = nullptr;
    char* combined = nullptr;
};

// A command record: a program and one argument text.
class Command : public Content {
public:
    explicit Command(uint8_t* record) : Content(record) {}
    c_utils_list_base* entry_list() const override;
    static c_utils_list<Command>& entries();

    const char* program() const { return first_text(STASH_ENTRY_HEAD); }
    const char* arguments() const { return second_text(STASH_ENTRY_HEAD); }
};

// Entries made since the start (or the last reset).
struct StashEntryCounts {
    int files;
    int environment;
    int commands;
};
extern StashEntryCounts stash_entry_counts;

// Something extraction made; deleting the object removes nothing.
class CreateList : public c_utils_link {
public:
    explicit CreateList(const char* path);
    ~CreateList() override;

    virtual c_utils_list_base* created_list() const = 0;
    // Links the object in at the front of list: lists run newest first.
    virtual void set_created_list(c_utils_list_base* list);
    // Removes the object from disk; 0 on success.
    virtual int remove() = 0;

    const char* path() const { return path_; }

protected:
    char* path_;
};

class CreateXFile : public CreateList {
public:
    // saved: where a file that was at path was moved aside, or NULL.
    explicit CreateXFile(const char* path, const char* saved = nullptr);
    ~CreateXFile() override;
    c_utils_list_base* created_list() const override;
    // Unlinks the file and moves a saved original back.
    int remove() override;
    static c_utils_list<CreateXFile>& entries();
    static int count;
    // True when this run made a file at path.
    static bool made(const char* path);
    // Forgets the paths made (a new run).
    static void forget_made();

    const char* saved() const { return saved_; }

private:
    char* saved_;
};

class CreateDir : public CreateList {
public:
    explicit CreateDir(const char* path);
    ~CreateDir() override;
    c_utils_list_base* created_list() const override;
    int remove() override;
    static c_utils_list<CreateDir>& entries();
    static int count;
};

// Settings of the run, filled from the command line.
struct StashSettings {
    const char* archive_path;        // -b
    const char* stub_path;           // -x, or the program's own file
    const char* stub_recorded_path;  // how messages name the stub (NULL: stub_path)
    bool verbose;                    // -v
    bool list;                       // -t
    bool keep;                       // -s
    int file_options;                // file options that select build mode
    // Each listing's header is printed (or passed over) once per run.
    bool files_header_done;
    bool environment_header_done;
    bool commands_header_done;
};
extern StashSettings stash_settings;

// Record builders: a new record block, or NULL when the first text is empty
// or the record would exceed 4096 bytes (also NULL, with message 2, when
// memory runs out). An empty second text counts as none.
uint8_t* make_file_record(uint8_t type, uint8_t mode, const char* name, const char* destination, uint64_t size);
uint8_t* make_env_record(uint8_t flag, const char* name, const char* value);
uint8_t* make_command_record(const char* program, const char* arguments);

// Makes the entry for a record of the given type and appends it to its
// list, taking the record over (an unknown type frees it, logs message 2
// and gives NULL).
Content* enter_record(uint8_t* record, uint8_t type);
int make_entry_from_record(uint8_t* record, uint8_t type);

// Opens path as an archive and appends its table's entries to the lists;
// the file stays open for the data. quiet: no messages for the trailer and
// table checks. recorded names the file in messages (default: path).
int read_table_of_contents(const char* path, bool quiet, const char* recorded = nullptr);
// The same; on failure the file is closed.
int load_table_of_contents(const char* path, bool quiet, const char* recorded = nullptr);

// Writes a new archive (never over an existing file) from the settings'
// stub and the three entry lists.
int write_archive(const char* archive_path);
// The stub and the stored files; sets each file's data offset and stored
// size and the table offset, then writes the file records.
int copy_archive_data(int fd, const char* archive_path);
int write_entry_records(c_utils_list_base* list, int fd, const char* archive_path);

// directory, '/' (unless it is empty or ends in one) and name, as a new
// text freed with ut_free; NULL directory counts as empty.
char* stash_join_path(const char* directory, const char* name);

// The one read routine: a negative count logs message 19 for path.
ssize_t stash_read(int fd, const char* path, void* buffer, size_t n);

#endif
