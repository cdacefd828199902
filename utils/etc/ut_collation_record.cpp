// The collation definition record: building, files, tokens and hex text.
#include "utils/etc/ut_collation_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_collation_tailoring.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_syscall.h"

// The record goes to files, tokens and hex text as raw bytes, so its layout is the stored format.
// These checks stop the build when a changed field would move the others and make existing records
// unreadable.
static_assert(UT_COLLATION_RECORD_SIZE == 1828, "record size");
static_assert(offsetof(UTCollationDefinition, charset_name) == 51, "charset name offset");
static_assert(offsetof(UTCollationDefinition, description) == 204, "description offset");
static_assert(offsetof(UTCollationDefinition, icu_locale) == 333, "ICU locale offset");
static_assert(offsetof(UTCollationDefinition, case_option) == 528, "case option offset");
static_assert(offsetof(UTCollationDefinition, punctuation_option) == 536, "punctuation option offset");
static_assert(offsetof(UTCollationDefinition, reserved) == 544, "reserved offset");

namespace {

// Length of the token header, written as its own first byte; collation_record_accept uses that
// byte to find the record.
constexpr uint8_t TOKEN_HEADER = 2;

// The size is deduced from the field, so the bound cannot differ from the array. A null text is
// stored as an empty one.
template <size_t N>
void copy_text(char (&field)[N], const char* text) {
    ut_strcpy_bounded(field, N, text != nullptr ? text : "", nullptr, nullptr);
}

// The integers go through collation_record_set_int to get the record's byte order; assigning the
// fields directly would store the host's.
void set_options(UTCollationDefinition* record, int32_t case_value, int32_t accent_value,
                 int32_t punctuation_value) {
    collation_record_set_int(&record->case_option, case_value);
    collation_record_set_int(&record->accent_option, accent_value);
    collation_record_set_int(&record->punctuation_option, punctuation_value);
}

// Writes the whole record to a new file at path; 1 when it was all written
// and closed.
int write_new_file(const char* path, const UTCollationDefinition* record) {
    // O_EXCL makes the open fail when the file exists, so no file is overwritten here;
    // collation_record_write looks for the resulting EEXIST.
    int fd = ut_open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return 0;
    ssize_t written = ut_write(fd, record, UT_COLLATION_RECORD_SIZE);
    // Closed before the result is judged, so a failed write leaves no descriptor open. The close
    // counts too, because some write errors are only reported then.
    int closed = ut_close(fd);
    return written == static_cast<ssize_t>(UT_COLLATION_RECORD_SIZE) && closed == 0;
}

}  // namespace

// Lowest byte first on every host: bytes 01 02 00 00 give 1 + 2 * 256 = 513.
int32_t collation_record_get_int(const int32_t* field) {
    uint8_t b[4];
    std::memcpy(b, field, 4);
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// The inverse of collation_record_get_int: 258 is stored as 02 01 00 00. Going through unsigned
// makes the shifts well defined for negative values.
void collation_record_set_int(int32_t* field, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::memcpy(field, b, 4);
}

void collation_record_clear(UTCollationDefinition* record) {
    // Zeroes the bytes no later step fills as well, so equal contents give equal files and hex
    // texts.
    std::memset(record, 0, sizeof *record);
    set_options(record, UT_CASE_IGNORE, UT_ACCENT_IGNORE, UT_PUNCT_PRIMARY);
}

// tables must hold as many bytes as record->table. The options keep the defaults set by the clear.
void collation_record_make_custom(UTCollationDefinition* record, const char* label, const char* description,
                                  const uint8_t* tables, const char* charset_name) {
    collation_record_clear(record);
    copy_text(record->label, label);
    copy_text(record->charset_name, charset_name);
    copy_text(record->description, description);
    std::memcpy(record->table, tables, sizeof record->table);
    record->type = 'L';
}

// The description stays empty, as it is not taken from the row. tables must fill the whole of
// record->table.
void collation_record_from_info(UTCollationDefinition* record, const UTCollationInfo* row,
                                const char* charset_name, const uint8_t* tables,
                                const CollationTailoring& tailoring) {
    collation_record_clear(record);
    copy_text(record->label, row->label);
    copy_text(record->charset_name, charset_name);
    copy_text(record->case_order, row->case_order);
    copy_text(record->nocase_order, row->nocase_order);
    copy_text(record->icu_locale, tailoring.icu_locale_text());
    set_options(record, tailoring.case_option, tailoring.accent_option, tailoring.punctuation_option);
    record->type = static_cast<char>(row->type);
    std::memcpy(record->table, tables, sizeof record->table);
}

int collation_record_read(const char* path, UTCollationDefinition* record) {
    int fd = ut_open(path, O_RDONLY, 0);
    if (fd < 0) return 0;
    // Read into a local record first, so that a missing or short file leaves the caller's record
    // untouched.
    UTCollationDefinition read_record;
    ssize_t got = ut_read(fd, &read_record, sizeof read_record);
    ut_close(fd);
    if (got != static_cast<ssize_t>(sizeof read_record)) return 0;
    std::memcpy(record, &read_record, sizeof read_record);
    return 1;
}

// Writes a sibling file first and renames it over path, so that a failed
// write leaves the old file as it was.
int collation_record_write(const char* path, const UTCollationDefinition* record) {
    // The process id keeps writers in different processes apart. The name extends path, so both
    // files lie in the same directory and the rename stays within one file system.
    char temporary[4096];
    if (ut_snprintf(temporary, sizeof temporary, "%s.%ld.tmp", path, static_cast<long>(getpid())) < 0) return 0;
    // A leftover file of the same name is removed and the write tried once more; other failures
    // are not retried.
    if (!write_new_file(temporary, record) && !(errno == EEXIST && ut_unlink(temporary) == 0 &&
                                                 write_new_file(temporary, record))) {
        ut_unlink(temporary);
        return 0;
    }
    // The rename replaces path in one step, so a reader sees either the old record or the new one.
    if (ut_rename(temporary, path) != 0) {
        ut_unlink(temporary);
        return 0;
    }
    return 1;
}

int collation_record_accept(const uint8_t* token, size_t length, UTCollationDefinition* record) {
    if (token == nullptr || length < 2) return 0;
    size_t header = token[0];
    // The exact length is checked before the copy, so it stays inside the token. With a header
    // byte of 2 the token must be 2 + 1828 = 1830 bytes long.
    if (length != header + UT_COLLATION_RECORD_SIZE || token[1] != 0) return 0;
    std::memcpy(record, token + header, UT_COLLATION_RECORD_SIZE);
    return 1;
}

// The caller owns the returned text, which comes from ut_malloc; null means no memory.
char* collation_record_to_hex(const UTCollationDefinition* record) {
    static const char DIGITS[] = "0123456789abcdef";
    // The text takes 2 characters for "0x" and 2 for each of the 2 + 1828 bytes, 3662 in all, plus
    // the terminator; the constant must cover that.
    char* text = static_cast<char*>(ut_malloc(UT_COLLATION_RECORD_HEX_LENGTH + 1));
    if (text == nullptr) return nullptr;
    char* p = text;
    *p++ = '0';
    *p++ = 'x';
    // High half first: 0x2A becomes "2a".
    auto put = [&p](uint8_t b) {
        *p++ = DIGITS[b >> 4];
        *p++ = DIGITS[b & 15];
    };
    // The header bytes 02 00 are what collation_record_accept expects once the text is turned back
    // into bytes, so every text starts with "0x0200".
    put(TOKEN_HEADER);
    put(0);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
    for (size_t i = 0; i < UT_COLLATION_RECORD_SIZE; ++i) put(bytes[i]);
    *p = '\0';
    return text;
}
