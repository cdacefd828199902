// Resource files: the input as a file, every message it holds looked up
// whole and cut, and formatted through the catalog; the input as messages
// written by the generator's builder and read back, each the same.
#include "fuzz/fuzz_check.h"
#include "utils/locale/messages/res_writer.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_message_catalog.h"
#include "utils/locale/ut_message_format.h"
#include "utils/locale/ut_resfile.h"
#include "utils/ut_test_dir.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One folder serves every run of the process, so each run writes its files again under the same
// two names.
const TestDir& dir() {
    static TestDir d;
    FUZZ_CHECK(d.ok());
    return d;
}

UTLocale& locale() {
    // Never deleted, so the reference stays valid for every catalog built on it.
    static UTLocale* l = new UTLocale;
    return *l;
}

// The formatters get no count, so the null entry marks the end.
const char* const arguments[] = {"one", "two", "three", nullptr};

void check_message(UTZQResFile& file, UTMessageCatalog& catalog, unsigned number) {
    char whole[70000];
    size_t length = file.get_message(number, whole, sizeof whole);
    FUZZ_CHECK(length < sizeof whole && whole[length] == '\0');
    char cut[8];
    size_t cut_length = file.get_message(number, cut, sizeof cut);
    // A message of 20 bytes must come back as 7 bytes and a NUL, one of 3 bytes as all 3.
    FUZZ_CHECK(cut_length == std::min(length, sizeof cut - 1));
    FUZZ_CHECK(memcmp(cut, whole, cut_length) == 0 && cut[cut_length] == '\0');

    char formatted[512];
    int n = catalog.format_message_argv(number, formatted, sizeof formatted, arguments);
    FUZZ_CHECK(n >= 0 && size_t(n) < sizeof formatted && memchr(formatted, '\0', sizeof formatted) != nullptr);
    // The template itself, formatted directly.
    char direct[512];
    int d = ut_format_message_argv(direct, sizeof direct, whole, arguments);
    FUZZ_CHECK(d >= 0 && size_t(d) < sizeof direct && direct[d] == '\0');
    char small[9];
    int s = ut_format_message_argv(small, sizeof small, whole, arguments);
    // Only s bytes are compared, because direct may run on: with d at 20, s is 8. A text too long
    // for direct gives d = 511, and s is still 8.
    FUZZ_CHECK(s == std::min(d, int(sizeof small) - 1) && memcmp(small, direct, size_t(s)) == 0);
}

// A file that open refuses is a normal outcome and ends only this half of the run.
void read_as_file(const std::string& bytes) {
    const std::string path = dir().write("input.res", bytes);
    UTZQResFile file;
    if (file.open(path.c_str()) != 1)
        return;
    UTMessageCatalog catalog(&locale());
    UTResFile* files[] = {&file};
    catalog.set_files(files, 1);
    UTResFile::resource_version(&file);
    // The numbers the input's first bytes spell, and the two every file has.
    std::vector<unsigned> numbers = {UT_RES_MESSAGE_VERSION, UT_RES_MESSAGE_CHARSET};
    // Pairs are read low byte first, so 0x34 0x12 asks for 0x1234. At most 20 numbers are taken,
    // and an odd last byte is left out.
    for (size_t i = 0; i + 1 < bytes.size() && i < 40; i += 2)
        numbers.push_back(uint8_t(bytes[i]) | unsigned(uint8_t(bytes[i + 1])) << 8);
    for (unsigned number : numbers)
        check_message(file, catalog, number);
    // The catalog was given a pointer to the local file, so it is emptied before that file closes.
    catalog.set_files(files, 0);
    file.close();
}

// Records of number (2 bytes), length (1 byte) and text; a width set.
void build_and_read(const std::string& bytes) {
    // The four widths of each set add up to 16.
    static const uint8_t width_sets[][4] = {{8, 8, 0, 0}, {4, 4, 4, 4}, {16, 0, 0, 0}, {2, 6, 8, 0}, {1, 15, 0, 0}};
    if (bytes.empty())
        return;
    const uint8_t* widths = width_sets[uint8_t(bytes[0]) % 5];
    ResMessages messages;
    for (size_t i = 1; i + 3 <= bytes.size();) {
        unsigned number = uint8_t(bytes[i]) | unsigned(uint8_t(bytes[i + 1])) << 8;
        // The loop condition keeps the subtraction from wrapping. With 10 bytes, i = 1 and a
        // length byte of 200, the text is cut to 6.
        size_t length = std::min(size_t(uint8_t(bytes[i + 2])), bytes.size() - i - 3);
        std::string text = bytes.substr(i + 3, length);
        // The read-back below compares C strings, which an inner NUL would end early.
        for (char& c : text)
            if (c == '\0')
                c = ' ';
        // A repeated number keeps its last text.
        messages[number] = text;
        i += 3 + length;
    }
    // Set after the loop, so that input records with these two numbers cannot replace them.
    messages[UT_RES_MESSAGE_VERSION] = "120";
    messages[UT_RES_MESSAGE_CHARSET] = "charset=UTF-8;language=en";
    std::string built, error;
    FUZZ_CHECK(res_build(messages, widths, &built, &error));
    const std::string path = dir().write("built.res", built);
    UTZQResFile file;
    FUZZ_CHECK(file.open(path.c_str()) == 1);
    for (const auto& m : messages) {
        // Room for exactly the text and its NUL.
        std::vector<char> buffer(m.second.size() + 1);
        FUZZ_CHECK(file.get_message(m.first, buffer.data(), buffer.size()) == m.second.size());
        FUZZ_CHECK(m.second == buffer.data());
    }
    file.close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    read_as_file(bytes);
    build_and_read(bytes);
    return 0;
}
