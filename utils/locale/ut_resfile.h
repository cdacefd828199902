#ifndef UT_RESFILE_H
#define UT_RESFILE_H
// Language resource files: numbered message texts, looked up by their
// 16-bit number through up to four levels of offset tables.
//
// Layout (little-endian, offsets from the file start): "RESO", u32
// 0x12345678, u32 0, four level widths in bits (summing to 16), u32 root
// table offset. A table holds 2^width u32 entries (0 = missing); the last
// level's entry is the offset of a record: u16 length, then the text.
#include <cstddef>
#include <cstdint>

struct UTCharsetInfo;
struct UTLanguageInfo;

// Messages every file carries.
enum : unsigned {
    UT_RES_MESSAGE_VERSION = 5000,  // decimal resource version
    UT_RES_MESSAGE_CHARSET = 8643,  // 8-character prefix, charset name, ";language=", code
};
constexpr size_t UT_RES_HEADER_SIZE = 20;
constexpr size_t UT_RES_NAME_SIZE = 80;
constexpr size_t UT_RES_PATH_SIZE = 4097;

class UTResFile {
public:
    UTResFile();
    virtual ~UTResFile();
    UTResFile(const UTResFile&) = delete;
    UTResFile& operator=(const UTResFile&) = delete;

    // Opens and checks the file at path; 1 when loaded.
    virtual int open(const char* path) = 0;
    // The language row by name, then open_language_info.
    virtual int open_language(const char* name, int second_set);
    // Finds the language's file by name and opens it; remembers the
    // language on success.
    virtual int open_language_info(const UTLanguageInfo* language, int second_set);
    virtual void close() = 0;
    virtual int reserved_query() = 0;
    // 1 when the texts are 16-bit units.
    virtual int is_wide() = 0;
    // The text of a message, cut to size - 1 bytes and terminated; its
    // length, 0 when missing (or size 0).
    virtual size_t get_message(unsigned number, char* buffer, size_t size) = 0;
    // The same into 16-bit units; size counts units.
    virtual size_t get_message_wide(unsigned number, uint16_t* buffer, size_t size) = 0;
    // "lgrs" CODE ["_ov"] "12" [charset suffix] ".res"; its length, 0 when
    // it does not fit.
    virtual size_t make_file_name(char* buffer, size_t size, const char* code, int second_set) = 0;

    // The installed path of the file of a language (resource kind); 1 when
    // found and it fitted.
    static int find_path(UTResFile* file, char* path, size_t size, const char* code,
                         int second_set);
    // Message 5000 as a decimal number; 0 when missing.
    static long resource_version(UTResFile* file);

    int loaded;
    const UTCharsetInfo* charset;  // null when the file names none
    const UTLanguageInfo* language;
};

// A resource file mapped into memory, read-only and private.
class UTZQResFile : public UTResFile {
public:
    UTZQResFile();
    ~UTZQResFile() override;

    int open(const char* path) override;
    void close() override;
    int reserved_query() override;
    int is_wide() override;
    size_t get_message(unsigned number, char* buffer, size_t size) override;
    size_t get_message_wide(unsigned number, uint16_t* buffer, size_t size) override;
    size_t make_file_name(char* buffer, size_t size, const char* code, int second_set) override;

    int fd;  // -1 when none; closed right after mapping
    const uint8_t* map;
    size_t map_length;
    uint8_t levels;
    uint8_t widths[4];
    uint8_t shifts[4];
    uint16_t masks[4];
    const uint8_t* root;

private:
    // Checks the header of the mapping and sets up the levels; 0 (and the
    // file closed) when it is not valid.
    int attach();
    void read_charset();
    // The record of a message: its text and length; false when missing or
    // outside the mapping.
    bool find_record(unsigned number, const uint8_t** text, size_t* length) const;
    bool read_entry(uint64_t table, unsigned index, unsigned width, uint32_t* entry) const;
};

#endif
