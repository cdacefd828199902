// Language resource files mapped into memory.
#include "utils/locale/ut_resfile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "utils/etc/ut_bounded.h"
#include "utils/locale/ut_locale.h"
#include "utils/ut_install_search.h"
#include "utils/ut_syscall.h"

namespace {

// Finds a language's resource file, maps it into memory and copies message texts out of it.
// open_language_info builds the file name from the language and the environment's character set,
// has the installed path searched, and passes it to open, which maps the file and lets attach
// check the header and derive the shifts and masks. Lookups then walk the offset tables from root,
// with bounds checked at each step, since attach does not check the tables themselves. The
// mapping, root and level data belong together and last until close.
constexpr uint32_t RES_CONSTANT = 0x12345678u;
constexpr size_t CHARSET_MESSAGE_SIZE = 96;
constexpr size_t CHARSET_PREFIX = 8;
constexpr size_t VERSION_MESSAGE_SIZE = 256;
const char LANGUAGE_MARK[] = ";language=";

// Copies the bytes because offsets in the file need not be aligned; a direct uint32_t access could
// fault or be undefined.
uint32_t read_u32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;  // the platform is little-endian, as the files are
}

uint16_t read_u16(const uint8_t* p) {
    uint16_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

bool os_charset_is(const UTCharsetInfo* os, const char* name) {
    // Compares table rows, not names, so aliases of one character set match. The null test keeps
    // an undetermined set from equalling a name that is not found.
    return os != nullptr && os == UTLocale::find_charset(name, 0xFFFFFFFFu);
}

// The character-set suffix of a language's file under the environment's
// operating-system character set.
const char* charset_suffix(const char* code) {
    const UTCharsetInfo* os = UTLocale::charset_from_environment(1);
    if (strcasecmp(code, "ja") == 0) {
        if (os_charset_is(os, "Shift-JIS") || os_charset_is(os, "Windows-31J")) return "_sjis";
        if (os_charset_is(os, "EUC-JP")) return "_eucjis";
        return "_utf8";
    }
    if (strcasecmp(code, "zh") == 0) {
        if (os_charset_is(os, "GB18030") || os_charset_is(os, "GBK")) return "_cp936";
        if (os_charset_is(os, "GB2312")) return "_eucgb";
        return "_utf8";
    }
    // These two do not depend on the environment, unlike Japanese and Chinese above; other
    // languages get no suffix.
    if (strcasecmp(code, "de") == 0 || strcasecmp(code, "fr") == 0) return "_utf8";
    return "";
}
}

UTResFile::UTResFile() : loaded(0), charset(nullptr), language(nullptr) {}

UTResFile::~UTResFile() = default;

int UTResFile::open_language(const char* name, int second_set) {
    return open_language_info(UTLocale::find_language(name), second_set);
}

int UTResFile::open_language_info(const UTLanguageInfo* info, int second_set) {
    if (info == nullptr) return 0;
    char path[UT_RES_PATH_SIZE];
    // When this fails, a file loaded earlier stays open; once open is called, the earlier one is
    // closed whatever the outcome.
    if (!find_path(this, path, sizeof path, info->code, second_set)) return 0;
    if (!open(path)) return 0;
    language = info;
    return 1;
}

int UTResFile::find_path(UTResFile* file, char* path, size_t size, const char* code,
                         int second_set) {
    if (path == nullptr || size == 0) return 0;
    path[0] = '\0';
    char name[UT_RES_NAME_SIZE];
    if (code == nullptr || file->make_file_name(name, sizeof name, code, second_set) == 0) return 0;
    size_t length = ut_find_installed_file(UT_KIND_RESOURCE, name, path, size, defaultQualifyCB, 0);
    // A length of size or more means the path did not fit with its terminator, so it counts as not
    // found.
    return length > 0 && length < size ? 1 : 0;
}

long UTResFile::resource_version(UTResFile* file) {
    char text[VERSION_MESSAGE_SIZE];
    if (file->get_message(UT_RES_MESSAGE_VERSION, text, sizeof text) == 0) return 0;
    // Reads the leading digits, so a text without a number gives 0, the same as a missing message.
    return std::strtol(text, nullptr, 10);
}

UTZQResFile::UTZQResFile()
    : fd(-1), map(nullptr), map_length(0), levels(0), widths(), shifts(), masks(), root(nullptr) {}

UTZQResFile::~UTZQResFile() { close(); }

int UTZQResFile::open(const char* path) {
    if (loaded) close();
    if (path == nullptr) return 0;
    fd = ut_open(path, O_RDONLY, 0777);
    if (fd < 0) {
        fd = -1;
        return 0;
    }
    a_file_stat status;
    int64_t size = ut_fstat(fd, &status) == 0 ? status.size : -1;
    // A failed ut_fstat gives -1 and is refused here with files shorter than the header; map then
    // stays null and attach reports the failure.
    if (size >= static_cast<int64_t>(UT_RES_HEADER_SIZE) &&
        static_cast<uint64_t>(size) <= SIZE_MAX) {
        void* address = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (address != MAP_FAILED) {
            map = static_cast<const uint8_t*>(address);
            map_length = static_cast<size_t>(size);
        }
    }
    // The mapping outlives the descriptor, so no descriptor is held while the file is in use.
    ut_close(fd);
    fd = -1;
    return attach();
}

int UTZQResFile::attach() {
    if (map == nullptr || map_length < UT_RES_HEADER_SIZE || std::memcmp(map, "RESO", 4) != 0 ||
        read_u32(map + 4) != RES_CONSTANT || read_u32(map + 8) != 0) {
        close();
        return 0;
    }
    unsigned sum = 0;
    // The sum of 16 checked below bounds the widths, which keeps 16 - used from going negative and
    // the masks within 16 bits.
    for (unsigned i = 0; i < 4; ++i) sum += widths[i] = map[12 + i];
    uint32_t root_offset = read_u32(map + 16);
    if (sum != 16 || root_offset >= map_length) {
        close();
        return 0;
    }
    root = map + root_offset;
    levels = 0;
    unsigned used = 0;
    // Gives the first level the highest bits: widths 8, 8 make shifts 8, 0 and masks 0xFF, while
    // 4, 4, 4, 4 make shifts 12, 8, 4, 0 and masks 0xF.
    while (levels < 4 && widths[levels] != 0) {
        used += widths[levels];
        shifts[levels] = static_cast<uint8_t>(16 - used);
        masks[levels] = static_cast<uint16_t>((1u << widths[levels]) - 1);
        ++levels;
    }
    // Must come before read_charset, whose get_message finds nothing while loaded is 0.
    loaded = 1;
    read_charset();
    return 1;
}

void UTZQResFile::read_charset() {
    char text[CHARSET_MESSAGE_SIZE];
    get_message(UT_RES_MESSAGE_CHARSET, text, sizeof text);
    char* mark = std::strstr(text, LANGUAGE_MARK);
    charset = nullptr;
    // The prefix is skipped by length, not compared. In "charset=UTF-8;language=en" the mark is at
    // 13, leaving "UTF-8"; in "short;language=en" it is at 5, so there is no name to read.
    if (mark == nullptr || static_cast<size_t>(mark - text) < CHARSET_PREFIX) return;
    *mark = '\0';
    charset = UTLocale::find_charset(text + CHARSET_PREFIX, 0xFFFFFFFFu);
}

// Resets what it releases, so a second call, or the destructor after it, does nothing more.
void UTZQResFile::close() {
    if (map != nullptr) munmap(const_cast<uint8_t*>(map), map_length);
    if (fd >= 0) ut_close(fd);
    map = nullptr;
    map_length = 0;
    fd = -1;
    loaded = 0;
    levels = 0;
    root = nullptr;
    charset = nullptr;
}

int UTZQResFile::reserved_query() { return 0; }

int UTZQResFile::is_wide() { return 0; }

bool UTZQResFile::read_entry(uint64_t table, unsigned index, unsigned width,
                             uint32_t* entry) const {
    // The whole table must lie inside the mapping, and with it the entry.
    uint64_t table_end = table + (uint64_t{4} << width);
    // The sum is taken in 64 bits, where a 32-bit offset plus at most 256 KB cannot wrap. The mask
    // keeps index below 2^width, so this check covers the entry too.
    if (table_end > map_length) return false;
    *entry = read_u32(map + table + uint64_t{4} * index);
    return *entry != 0;
}

bool UTZQResFile::find_record(unsigned number, const uint8_t** text, size_t* length) const {
    // Larger numbers would lose their high bits in the masks: 0x10000 would be looked up as
    // message 0.
    if (!loaded || number > 0xFFFFu) return false;
    uint64_t offset = static_cast<uint64_t>(root - map);
    for (unsigned level = 0; level < levels; ++level) {
        uint32_t entry;
        // With widths 8, 8, number 0x1234 takes entry 0x12 of the root table and then entry 0x34
        // of the table that entry points to.
        unsigned index = (number >> shifts[level]) & masks[level];
        if (!read_entry(offset, index, widths[level], &entry)) return false;
        offset = entry;
    }
    // The length field must be inside the mapping before it is read, and the text it announces is
    // checked after.
    if (offset + 2 > map_length) return false;
    uint64_t n = read_u16(map + offset);
    if (offset + 2 + n > map_length) return false;
    *text = map + offset + 2;
    *length = static_cast<size_t>(n);
    return true;
}

size_t UTZQResFile::get_message(unsigned number, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    const uint8_t* text;
    size_t length;
    if (!find_record(number, &text, &length)) return 0;
    // Leaves room for the terminator: 6 bytes into a buffer of 4 copy 3. The result is the copied
    // length, so a cut text is not reported as such.
    size_t copied = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    return copied;
}

size_t UTZQResFile::get_message_wide(unsigned, uint16_t* buffer, size_t size) {
    // The texts are bytes, as is_wide tells, so this answers like a missing message.
    if (buffer != nullptr && size != 0) buffer[0] = 0;
    return 0;
}

size_t UTZQResFile::make_file_name(char* buffer, size_t size, const char* code, int second_set) {
    if (buffer == nullptr || size == 0) return 0;
    // Japanese with second_set under Shift-JIS gives "lgrsja_ov12_sjis.res".
    int length = ut_snprintf(buffer, size, "lgrs%s%s12%s.res", code, second_set ? "_ov" : "",
                             charset_suffix(code));
    if (length < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(length);
}
