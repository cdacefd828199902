// Resource files: header checks, lookups through the levels, bounds, the
// charset message and file names.
#include "utils/locale/ut_resfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "utils/locale/messages/res_writer.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_test_env.h"

namespace {

// Exercises UTZQResFile on real files written to a temporary directory made for each test. Most
// tests build valid bytes with res_build, patch single header fields, offsets or lengths, and read
// the result back through message, which opens a new file object on a new path. The file name test
// needs no files and instead varies the environment that selects the character-set suffix.
class ResFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/resfileXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload does not throw, so a failed cleanup does not fail the test.
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string write(const std::string& bytes) {
        std::string path = dir_ + "/f" + std::to_string(++count_) + ".res";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a caller opens it.
        std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
        return path;
    }
    std::string build(const ResMessages& messages, const uint8_t widths[4] = DEFAULT_WIDTHS) {
        std::string bytes, error;
        EXPECT_TRUE(res_build(messages, widths, &bytes, &error)) << error;
        return bytes;
    }
    static void put_u32(std::string& bytes, size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    static uint32_t get_u32(const std::string& bytes, size_t at) {
        uint32_t v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    }
    std::string message(const std::string& bytes, unsigned number, size_t size = 256) {
        UTZQResFile file;
        if (!file.open(write(bytes).c_str())) return "<not loaded>";
        // The filler is not zero, so the check of buffer[n] proves that get_message wrote the
        // terminator. A refused file gives "<not loaded>", distinct from the empty text of a
        // missing message.
        std::string buffer(size, '\x7f');
        size_t n = file.get_message(number, &buffer[0], size);
        EXPECT_EQ(buffer[n], '\0');
        return buffer.substr(0, n);
    }

    static constexpr uint8_t DEFAULT_WIDTHS[4] = {8, 8, 0, 0};
    std::string dir_;
    int count_ = 0;
};

// 1 and 0xFFFF reach the first and last entries of the root table. 0x1234 has differing digits, so
// levels taken in the wrong order would miss it.
const ResMessages SAMPLE = {{1, "one"}, {0x1234, "hex"}, {0xFFFF, "last"},
                            {8643, "charset=UTF-8;language=en"}};

TEST_F(ResFileTest, LooksUpThroughEveryLevelLayout) {
    // Covers one to four levels. Under 3, 5, 8 the number 0x1234 splits into indexes 0, 18 and 52.
    const uint8_t layouts[][4] = {{8, 8, 0, 0}, {16, 0, 0, 0}, {4, 4, 4, 4}, {3, 5, 8, 0}};
    for (const auto& widths : layouts) {
        std::string bytes = build(SAMPLE, widths);
        EXPECT_EQ(message(bytes, 1), "one");
        EXPECT_EQ(message(bytes, 0x1234), "hex");
        EXPECT_EQ(message(bytes, 0xFFFF), "last");
        EXPECT_EQ(message(bytes, 2), "");
        // One past the 16-bit range; it must not wrap round to message 0.
        EXPECT_EQ(message(bytes, 0x10000), "");
    }
}

TEST_F(ResFileTest, RefusesBadHeaders) {
    std::string good = build(SAMPLE);
    // The replacements keep the other fields in place, so one check is tested at a time. Strings
    // with zero bytes are given explicit lengths, as they would otherwise end at the first zero.
    // Widths 8, 8, 1, 0 sum to 17, and 19 bytes is one short of a header.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"magic", "RESX" + good.substr(4)},
        {"constant", good.substr(0, 4) + std::string("\x78\x56\x34\x13", 4) + good.substr(8)},
        {"zero field", good.substr(0, 8) + std::string("\1\0\0\0", 4) + good.substr(12)},
        {"widths 8,8,1,0", good.substr(0, 14) + std::string("\1", 1) + good.substr(15)},
        {"short", good.substr(0, 19)},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        UTZQResFile file;
        EXPECT_EQ(file.open(write(c.bytes).c_str()), 0) << c.what;
        EXPECT_EQ(file.loaded, 0) << c.what;
        EXPECT_EQ(file.map, nullptr) << c.what;
    }
    std::string at_end = good;
    put_u32(at_end, 16, static_cast<uint32_t>(good.size()));
    UTZQResFile file;
    EXPECT_EQ(file.open(write(at_end).c_str()), 0);
    // A root on the last byte still opens, because attach checks just where the table starts;
    // lookups in it then find nothing.
    put_u32(at_end, 16, static_cast<uint32_t>(good.size() - 1));
    EXPECT_EQ(file.open(write(at_end).c_str()), 1);
    EXPECT_EQ(file.open((dir_ + "/missing.res").c_str()), 0);
}

TEST_F(ResFileTest, EntriesAndRecordsOutsideTheMappingAreMissing) {
    std::string bytes = build({{0x0101, "abcdef"}});
    // 0x0101 has index 1 at both levels, so the entries to patch lie 4 bytes into the root table
    // and 4 bytes into the second one.
    uint32_t root = get_u32(bytes, 16);
    uint32_t table = get_u32(bytes, root + 4 * 1);
    uint32_t record = get_u32(bytes, table + 4 * 1);
    EXPECT_EQ(message(bytes, 0x0101), "abcdef");
    // The record still announces 6 bytes but 5 remain, so the text is refused whole rather than
    // cut.
    EXPECT_EQ(message(bytes.substr(0, bytes.size() - 1), 0x0101), "");  // truncated record
    std::string far = bytes;
    put_u32(far, table + 4, 0xFFFFFFF0u);  // record past the end
    EXPECT_EQ(message(far, 0x0101), "");
    std::string straddle = bytes;
    // Entry 1 would still lie within the last 8 bytes, but a table of 256 entries needs 1024, so
    // the lookup is refused.
    put_u32(straddle, root + 4, static_cast<uint32_t>(bytes.size() - 8));  // table across the end
    EXPECT_EQ(message(straddle, 0x0101), "");
    std::string odd = bytes;  // records need not be aligned
    // Moves the record up by one byte, and the entry patched next follows it to the new offset.
    odd.insert(odd.begin() + record, 'x');
    put_u32(odd, table + 4, record + 1);
    EXPECT_EQ(message(odd, 0x0101), "abcdef");
    std::string empty = bytes;
    // Clears the low byte of the length 6; its high byte is already 0, so the record is present
    // but empty and reads like a missing one.
    empty[record] = 0;
    EXPECT_EQ(message(empty, 0x0101), "");
}

TEST_F(ResFileTest, CutsToTheBuffer) {
    std::string bytes = build({{7, "abcdef"}});
    // Size 4 leaves room for 3 characters, and size 1 for the terminator alone.
    EXPECT_EQ(message(bytes, 7, 4), "abc");
    EXPECT_EQ(message(bytes, 7, 1), "");
    UTZQResFile file;
    ASSERT_EQ(file.open(write(bytes).c_str()), 1);
    char none[1] = {'x'};
    EXPECT_EQ(file.get_message(7, none, 0), 0u);
    // With size 0 not even a terminator may be written.
    EXPECT_EQ(none[0], 'x');
    uint16_t wide[4] = {9, 9, 9, 9};
    EXPECT_EQ(file.get_message_wide(7, wide, 4), 0u);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(file.is_wide(), 0);
}

TEST_F(ResFileTest, CharsetMessage) {
    // The second case shows that any 8 characters serve as prefix and that an alias leads to the
    // canonical name. The last three lack the language mark, have too short a prefix, or name an
    // unknown set.
    struct Case {
        const char* text;
        const char* charset;  // canonical name, or null
    } cases[] = {
        {"charset=UTF-8;language=en", "UTF-8"},
        {"12345678ISO-8859-1;language=de", "ISO_8859-1:1987"},
        {"charset=UTF-8", nullptr},
        {"short;language=en", nullptr},
        {"charset=NOSUCH;language=en", nullptr},
    };
    for (const Case& c : cases) {
        UTZQResFile file;
        ASSERT_EQ(file.open(write(build({{8643, c.text}, {5000, "120"}})).c_str()), 1);
        if (c.charset == nullptr)
            EXPECT_EQ(file.charset, nullptr) << c.text;
        else
            EXPECT_STREQ(UTLocale::charset_name(file.charset, 1), c.charset) << c.text;
        EXPECT_EQ(UTResFile::resource_version(&file), 120);
    }
    UTZQResFile file;
    // Both special messages are optional: without them the file still loads, with a null charset
    // and version 0.
    ASSERT_EQ(file.open(write(build({{1, "x"}})).c_str()), 1);
    EXPECT_EQ(file.charset, nullptr);
    EXPECT_EQ(UTResFile::resource_version(&file), 0);
    file.close();
    EXPECT_EQ(file.loaded, 0);
    EXPECT_EQ(file.get_message(1, nullptr, 0), 0u);
}

TEST(ResFileName, ByLanguageAndOperatingSystemCharset) {
    // English has no suffix even under Shift-JIS, while German keeps _utf8 under ISO8859-1.
    // Japanese and Chinese follow the locale, and "_ov" goes before the 12.
    struct Case {
        const char* lang;
        const char* locale;
        int second_set;
        const char* name;
    } cases[] = {
        {"en", "ja_JP.SJIS", 0, "lgrsen12.res"},
        {"ja", "ja_JP.SJIS", 1, "lgrsja_ov12_sjis.res"},
        {"ja", "ja_JP.eucJP", 0, "lgrsja12_eucjis.res"},
        {"ja", "en_US.UTF-8", 0, "lgrsja12_utf8.res"},
        {"zh", "zh_CN.GB18030", 0, "lgrszh12_cp936.res"},
        {"zh", "zh_CN.GB2312", 0, "lgrszh12_eucgb.res"},
        {"de", "de_DE.ISO8859-1", 0, "lgrsde12_utf8.res"},
        {"fr", "fr_FR.UTF-8", 1, "lgrsfr_ov12_utf8.res"},
        {"es", "es_ES.UTF-8", 0, "lgrses12.res"},
    };
    for (const Case& c : cases) {
        std::string name = run_in_env({{"LANG", c.locale}}, [&] {
            UTZQResFile file;
            char buffer[UT_RES_NAME_SIZE];
            // Returns a string by value because buffer ends with the lambda.
            return file.make_file_name(buffer, sizeof buffer, c.lang, c.second_set) ? std::string(buffer)
                                                                                  : std::string("<cut>");
        });
        EXPECT_EQ(name, c.name) << c.lang << " " << c.locale;
    }
    // Here ZQCHARSET names the set instead of a locale; Windows-31J shares the _sjis suffix with
    // Shift-JIS.
    std::string windows = run_in_env({{"ZQCHARSET", "Windows-31J"}}, [] {
        UTZQResFile file;
        char buffer[UT_RES_NAME_SIZE];
        file.make_file_name(buffer, sizeof buffer, "ja", 0);
        return std::string(buffer);
    });
    EXPECT_EQ(windows, "lgrsja12_sjis.res");
    UTZQResFile file;
    // "lgrsen12.res" needs 13 bytes with its terminator, so the name is refused and the buffer
    // emptied instead of holding a cut name.
    char small[8];
    EXPECT_EQ(file.make_file_name(small, sizeof small, "en", 0), 0u);
    EXPECT_STREQ(small, "");
}

}  // namespace
