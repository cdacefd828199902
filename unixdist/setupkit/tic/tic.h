#ifndef TIC_TIC_H
#define TIC_TIC_H
// Tic containers: the header, the table of contents, option masks, the
// reader of one tic (Tic) and of several read as one (MultiTic).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "unixdist/setupkit/tic/tic_cipher.h"

// Process-wide failure record: (code << 8) | errno, sign-extended; -1 for
// "all ones". 0 while nothing failed.
extern int64_t setupkit_failure_code;
void tic_fail(int code);

enum {
    TIC_HEADER_SIZE = 104,
    TIC_ENTRY_SIZE = 104,
    TIC_OPTION_SIZE = 24,
    TIC_STRING_MAX = 4096,
    TIC_TABLES_MAX = 256 * 1024 * 1024
};
// Every offset in a tic, and every stream end, lies below this.
constexpr uint64_t TIC_OFFSET_LIMIT = uint64_t(1) << 31;
// The size a written tic stays below (lowered by tests).
extern uint64_t tic_size_limit;

struct TicHeader {
    uint8_t mac[TIC_MAC_LENGTH] = {};
    uint64_t entries_offset = 0;
    uint64_t entries_count = 0;
    uint64_t options_offset = 0;
    uint64_t options_count = 0;
    uint64_t strings_offset = 0;
    uint64_t strings_count = 0;
    uint64_t version_offset = 0;
    uint64_t version_length = 0;
    uint32_t build_number = 4224;
    uint8_t version_major = 12;
    uint8_t version_minor = 0;
    uint8_t version_patch = 1;
    uint8_t reserved = 0;

    void encode(uint8_t out[TIC_HEADER_SIZE]) const;
    void decode(const uint8_t in[TIC_HEADER_SIZE]);
};

struct TicTocEntry {
    uint8_t mac[TIC_MAC_LENGTH] = {};
    uint64_t offset = 0;  // 0: no stream
    uint64_t size = 0;
    uint64_t stored_length = 0;
    uint64_t any_bits_1 = UINT64_MAX;
    uint64_t any_bits_2 = 0;
    uint64_t select_mask = UINT64_MAX;
    uint64_t anchor_mask = 0;
    uint64_t all_bits = 0;
    uint64_t path_index = 0;

    void encode(uint8_t out[TIC_ENTRY_SIZE]) const;
    void decode(const uint8_t in[TIC_ENTRY_SIZE]);
};

struct TicOption {
    uint64_t name_index = 0;
    uint64_t anchor_index = 0;
    uint64_t bit = 0;

    void encode(uint8_t out[TIC_OPTION_SIZE]) const;
    void decode(const uint8_t in[TIC_OPTION_SIZE]);
};

// (uint64_t)(int64_t)(int32_t)(1u << (bit % 32)).
uint64_t tic_option_mask(uint64_t bit);

class TicOptions {
public:
    virtual ~TicOptions() = default;

    std::map<std::string, TicOption> options;
    std::map<std::string, std::string> anchors;  // option name -> anchor path

    // The mask of a '|'-separated option string; "*" is every bit.
    static uint64_t mask_of(const TicOptions& options, const std::string& text);
    // The same, registering unknown names ("*" is a name here).
    static uint64_t register_mask(TicOptions& options, const std::string& text);
};

class TicToc {
public:
    virtual ~TicToc() = default;

    std::map<std::string, TicTocEntry> entries;
    TicOptions options;

    // Parses the tables from `tables`, the file's bytes from the header's
    // entries_offset to its end. Every table must lie inside them.
    static bool read(TicToc& toc, const uint8_t* tables, size_t length, const TicHeader& header);
    static void merge(TicToc& into, const TicToc& from);
    // Builds the TOC of a tic to be written from a list file.
    static bool load_list(TicToc& toc, const char* path);
    // Writes the tables at fd's position and fills their places in header;
    // false (errno EFBIG) when the file would reach limit.
    static bool write(TicToc& toc, int fd, TicHeader& header, bool include_all,
                      uint64_t limit = TIC_OFFSET_LIMIT);
};

// Appends the pieces of text between delimiters (empty ones included).
bool split(const std::string& text, const std::string& delimiter, std::vector<std::string>& out);
// One line of a list file split at ';' (a trailing empty field dropped).
// False at the end of the file; *raw receives the line as read.
bool read_list_line(FILE* stream, std::vector<std::string>& fields, std::string* raw = nullptr);

// True when the HMAC of the entry's stored stream, read through fd with
// pread, equals the entry's MAC.
bool tic_stream_authentic(int fd, const TicTocEntry& entry, const uint8_t* key, size_t key_length);

// Makes a directory and its missing parents (mode 0777 before the umask);
// 0, or -1 with errno (ENOTDIR where a part is not a directory).
int make_dirs(const char* path);

class FileSet;

class Tic {
public:
    // Opens and loads path unless it is null. The key is borrowed.
    Tic(const char* path, bool verbose, const uint8_t* key, size_t key_length);
    virtual ~Tic();
    Tic(const Tic&) = delete;
    Tic& operator=(const Tic&) = delete;

    // 0 when the header MAC matches the TOC loaded; else -1 or 1.
    virtual int validate();
    virtual int load_toc(bool force);
    // fd positioned at the entry's stream, or -1.
    virtual int open_entry(const std::string& path);
    virtual void on_compress(const char* path, uint32_t size, uint32_t mode, uint64_t done,
                             uint64_t total);
    virtual void on_extract(const char* path, uint32_t size, uint32_t mode, uint64_t done,
                            uint64_t total);

    int open(const char* path);
    void set_path(const char* path);  // names the file; opens nothing
    void set_verbose(bool value) { verbose = value; }
    void set_key(const uint8_t* key_bytes, size_t length);
    void set_module(const char* name) { module = name; }
    void set_version_class(const char value[2]);
    void set_log(FILE* stream) { log = stream; }
    FILE* log_stream() const { return log; }
    TicToc& toc() { return toc_; }
    const TicHeader& header() const { return header_; }
    bool is_same_file(const char* other) const;
    void init_cipher(TicStream& stream) const;
    TicTocEntry* find_entry(const std::string& entry_path);
    int list_streams();
    // HMAC with the key over the file from offset to its end.
    int compute_mac(uint64_t offset, uint8_t* out, size_t out_length);
    const uint8_t* key_bytes() const { return key; }
    size_t key_size() const { return key_length; }
    int descriptor() const { return fd; }

    // Writing (the TOC prepared first): false on success.
    bool create(const FileSet& files, bool include_all);
    int finish(bool include_all);
    size_t write_version_block(TicHeader& header);
    int copy_stamped(const char* file_path, struct archive* archive);

protected:
    std::string path;
    bool has_path = false;
    int fd = -1;
    bool verbose;
    const uint8_t* key;
    size_t key_length;
    char version_class[2] = {0, 0};
    std::string module = "veltrix";
    TicToc toc_;
    FILE* log;

private:
    void close_fd();
    bool write_stream(const std::string& entry_path, uint64_t done);

    // The header and the table bytes the TOC was parsed from; validate
    // authenticates exactly these.
    TicHeader header_;
    std::vector<uint8_t> tables_;
    bool loaded_ = false;
};

class MultiTic : public Tic {
public:
    MultiTic(const std::vector<std::string>& paths, bool verbose, const uint8_t* key,
             size_t key_length);
    ~MultiTic() override;

    int validate() override;
    int load_toc(bool force) override;
    int open_entry(const std::string& path) override;

    // Copies the entries the options select into out; true when
    // setupkit_failure_code is set afterwards.
    bool select(TicToc& out, const std::string& text, bool include_all);
    uint64_t space(const std::string& text);
    // Extracts the selection into the current directory, saving what it
    // replaces below backup (empty: no backup). 0 or -1.
    int install(const std::string& options, const std::string& backup);

protected:
    std::map<std::string, std::unique_ptr<Tic>> members;

private:
    // The member whose descriptor open_entry returns for path, or null.
    Tic* stream_member(const std::string& path);
    int install_one(const std::string& path, const TicTocEntry& entry, const std::string& backup,
                    uint64_t done, uint64_t total);
};

#endif
