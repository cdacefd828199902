// Reading one pair's table from the character-set conversion file.
#include "utils/locale/ut_cvf_file.h"

#include <cstdio>
#include <cstring>

#include "utils/ut_install_search.h"
#include "utils/ut_syscall.h"

namespace {

constexpr size_t PATH_SIZE = 4096;
constexpr size_t TEXT_SIZE = 256;  // a length byte never exceeds 255
constexpr uint32_t NOT_FOUND = 0xFFFFFFFFu;

// The open file and its size, taken once; every read stays within it.
class CvfFile {
public:
    explicit CvfFile(const char* path) : file_(ut_fopen(path, "rb")) {
        a_file_stat status;
        if (file_ != nullptr && ut_fstat(fileno(file_), &status) == 0 && status.size >= 0)
            size_ = static_cast<uint64_t>(status.size);
    }
    ~CvfFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    CvfFile(const CvfFile&) = delete;
    CvfFile& operator=(const CvfFile&) = delete;

    bool is_open() const { return file_ != nullptr; }
    uint64_t size() const { return size_; }

    bool read(void* buffer, size_t n) { return std::fread(buffer, 1, n, file_) == n; }

    bool read_u8(uint8_t* value) { return read(value, 1); }

    bool read_u32(uint32_t* value) {
        uint8_t b[4];
        if (!read(b, sizeof b)) return false;
        *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }

    // Reads a length byte and that many bytes of text, terminated; false
    // for a zero length or a cut text.
    bool read_text(char (&text)[TEXT_SIZE], uint8_t* length) {
        if (!read_u8(length) || *length == 0 || !read(text, *length)) return false;
        text[*length] = '\0';
        return true;
    }

    // Positions at offset when n bytes from there lie within the file.
    bool seek_within(uint64_t offset, uint64_t n) {
        if (offset > size_ || n > size_ - offset) return false;
        return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
    }

private:
    FILE* file_;
    uint64_t size_ = 0;
};

struct PairIndexes {
    uint32_t source = NOT_FOUND;
    uint32_t target = NOT_FOUND;
};

// Walks the names: a name that finds one side records its index; the walk
// ends as soon as the other side is already known.
bool find_pair_indexes(CvfFile& file, uint32_t count, const UTCharsetInfo* target,
                       const UTCharsetInfo* source, PairIndexes* found) {
    for (uint32_t i = 0; i < count; ++i) {
        char name[TEXT_SIZE];
        uint8_t length = 0;
        if (!file.read_text(name, &length)) return false;
        const UTCharsetInfo* row = UTLocale::find_charset(name, 0xFFFFFFFFu);
        if (row == nullptr) continue;
        if (row == source) {
            found->source = i;
            if (found->target != NOT_FOUND) return true;
        }
        if (row == target) {
            found->target = i;
            if (found->source != NOT_FOUND) return true;
        }
    }
    return found->source != NOT_FOUND && found->target != NOT_FOUND;
}

bool read_table(CvfFile& file, uint8_t* table, const UTCharsetInfo* target,
                const UTCharsetInfo* source) {
    uint32_t matrix_offset = 0, count = 0;
    uint8_t header_length = 0;
    char header[TEXT_SIZE];
    if (!file.read_u32(&matrix_offset) || !file.read_text(header, &header_length)) return false;
    if (memmem(header, header_length, UT_CVF_VERSION_TAG, sizeof UT_CVF_VERSION_TAG - 1) == nullptr)
        return false;
    if (!file.read_u32(&count) || count == 0) return false;
    PairIndexes pair;
    if (!find_pair_indexes(file, count, target, source, &pair)) return false;
    // Both indexes are below count < 2^32, so the index fits 64 bits.
    uint64_t index = uint64_t(pair.source) * count + pair.target;
    if (matrix_offset > file.size() || index >= (file.size() - matrix_offset) / 4) return false;
    uint32_t entry = 0;
    if (!file.seek_within(matrix_offset + 4 * index, 4) || !file.read_u32(&entry)) return false;
    if ((entry & UT_CVF_ENTRY_PRESENT) == 0) return false;
    return file.seek_within(entry & UT_CVF_OFFSET_MASK, UT_CVF_TABLE_SIZE) &&
           file.read(table, UT_CVF_TABLE_SIZE);
}

}  // namespace

int ut_read_cvf_map(uint8_t* destination, const UTCharsetInfo* target, const UTCharsetInfo* source) {
    if (destination == nullptr || target == nullptr || source == nullptr) return 0;
    char path[PATH_SIZE];
    size_t length = ut_find_installed_file(UT_KIND_RESOURCE, UT_CVF_FILE_NAME, path, sizeof path,
                                           defaultQualifyCB, 0);
    if (length == 0 || length >= sizeof path) return 0;
    CvfFile file(path);
    if (!file.is_open()) return 0;
    uint8_t table[UT_CVF_TABLE_SIZE];
    if (!read_table(file, table, target, source)) return 0;
    std::memcpy(destination, table, sizeof table);
    return 1;
}
