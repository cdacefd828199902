// Message catalog: loads, search list, conversion, placeholders, tables,
// built-in texts and the English catalog.
#include "utils/locale/ut_message_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "utils/locale/messages/res_writer.h"
#include "utils/locale/ut_date_format.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_test_env.h"

namespace {

// Runs a template through ut_vformat_message without a converter, so texts arrive byte for byte.
// Arguments must have the width that their type code reads, and a result over 255 bytes would be
// cut.
std::string format(const char* templ, ...) {
    char buffer[256];
    va_list args;
    va_start(args, templ);
    ut_vformat_message(buffer, sizeof buffer, templ, args);
    va_end(args);
    return buffer;
}

TEST(MessageFormat, Placeholders) {
    EXPECT_EQ(format("%2!d! of %1", "files", 3), "3 of files");
    EXPECT_EQ(format("%1 and %1", "x"), "%1 and x");
    // Nothing here is a placeholder from 1 to 9, so no argument is read. "%%" shrinks to one '%',
    // while "%x", "% " and "%0" come out as they stand.
    EXPECT_EQ(format("100%% %x % 1 %0"), "100% %x % 1 %0");
    // !4x! keeps the low 16 bits, so 0x12345 prints as 2345; !8x! below pads to eight digits, so
    // 255 gives 000000ff.
    EXPECT_EQ(format("%1!4x!", 0x12345), "2345");
    EXPECT_EQ(format("%1!8x!", 255), "000000ff");
    EXPECT_EQ(format("%1!lld! %2!llu!", int64_t{-1}, uint64_t{18446744073709551615u}),
              "-1 18446744073709551615");
    EXPECT_EQ(format("%1!u! %2!ld! %3!lu! %4!c!", 4294967295u, -7, 7u, 'Q'), "4294967295 -7 7 Q");
    EXPECT_EQ(format("%1!s!|%2!at!|%3", nullptr, "raw", "t"), "???|raw|t");
    // %1 does not occur but still takes its argument.
    EXPECT_EQ(format("%2!d!", 11, 22), "22");
    char small[5];
    EXPECT_EQ(ut_format_message(small, sizeof small, "%1", "abcdefgh"), 4);
    EXPECT_STREQ(small, "abcd");
    EXPECT_EQ(ut_format_message(small, 0, "x"), 0);
}

TEST(MessageFormat, ArrayAndStringForms) {
    char buffer[64];
    const char* texts[] = {"a", nullptr, "c"};
    ut_format_message_argv(buffer, sizeof buffer, "%1 %2!d! %3 %4", texts);
    EXPECT_STREQ(buffer, "a 0 ??? ???");
    ut_format_message_argv(buffer, sizeof buffer, "%1", nullptr);
    EXPECT_STREQ(buffer, "???");
    const char range[] = {'o', 'n', 'e', '\0', 't', 'w', 'o', 'X'};
    ut_format_message_strings(buffer, sizeof buffer, "%1-%2-%3", range, 7);
    EXPECT_STREQ(buffer, "one-two-???");
}

int wide(wchar_t* buffer, size_t size, const wchar_t* templ, ...) {
    va_list args;
    va_start(args, templ);
    int n = ut_vformat_message_wide(buffer, size, templ, args);
    va_end(args);
    return n;
}

TEST(MessageFormat, Wide) {
    wchar_t buffer[32];
    EXPECT_EQ(wide(buffer, sizeof buffer, L"%2!d! of %1", "files", 3), 10);
    EXPECT_EQ(std::wstring(buffer), L"3 of files");
    buffer[0] = L'x';
    EXPECT_EQ(wide(buffer, 16, L"abc"), 0);
    EXPECT_EQ(buffer[0], 0);
    // 16 bytes stay free: 28 bytes hold two characters and the terminator.
    EXPECT_EQ(wide(buffer, 28, L"abcdef"), 2);
}

TEST(MessageTables, ErrorKindsAndSqlcodes) {
    EXPECT_EQ(UTMessageCatalog::error_kind_message(0), 5017u);
    EXPECT_EQ(UTMessageCatalog::error_kind_message(11), 18086u);
    EXPECT_EQ(UTMessageCatalog::error_kind_message(36), 18185u);
    EXPECT_EQ(UTMessageCatalog::error_kind_message(1), 5039u);
    EXPECT_EQ(UTMessageCatalog::sqlcode_message_id(-29967), 5039u);
    // Starts non-zero to show that a code without a message also sets the number to 0.
    // sqlcode_message_id differs: for the same code it answers 5039, the number of error kind 1.
    unsigned number = 9;
    EXPECT_EQ(UTMessageCatalog::sqlcode_message(-29967, &number), 0);
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(UTMessageCatalog::sqlcode_message(0, &number), 1);
    EXPECT_EQ(number, 5309u);
    EXPECT_EQ(UTMessageCatalog::sqlcode_message_id(-29943), 18476u);
    EXPECT_EQ(UTMessageCatalog::sqlcode_category(-29993), 5);
    EXPECT_EQ(UTMessageCatalog::sqlcode_alt_code(-29993), 571);
    EXPECT_EQ(UTMessageCatalog::sqlcode_category(-30001), 10);  // the end row matches nothing
    EXPECT_EQ(UTMessageCatalog::sqlcode_alt_code(-30001), 1052);
    EXPECT_EQ(UTMessageCatalog::sqlcode_category(0), 9);
    EXPECT_EQ(UTMessageCatalog::sqlcode_alt_code(0), 0);
    EXPECT_EQ(UTMessageCatalog::sqlcode_category(12345), 10);
    EXPECT_EQ(UTMessageCatalog::conversion_error_message(7), 14000u);
    EXPECT_EQ(UTMessageCatalog::conversion_error_message(3), 14001u);
}

// Returns the built-in text for a load result. A null language leaves the choice to the
// environment, as the ZQLANG case below shows; second_set 1 switches to the _ov12 file names.
std::string load_text(int result, const char* language, int second_set) {
    char buffer[256];
    UTMessageCatalog::load_error_text(result, buffer, sizeof buffer, language, second_set);
    return buffer;
}

// Walks the result numbers 0 to 7. Results 2 and 7 give an empty text; 2 is also what the load
// tests below expect when messages were loaded. For the other languages tried here the text names
// the user's file first, then the English one.
TEST(MessageCatalogTexts, BuiltInTexts) {
    EXPECT_EQ(load_text(0, "en", 0), "An error occurred loading the language resource file (lgrsen12.res).");
    EXPECT_EQ(load_text(1, "en", 0), "Language resource file (lgrsen12.res) version mismatch.");
    EXPECT_EQ(load_text(2, "en", 0), "");
    EXPECT_EQ(load_text(3, "de", 0), "Cannot find the language resource file (lgrsde12_utf8.res, lgrsen12.res).");
    EXPECT_EQ(load_text(4, "en", 0), "An error occurred parsing the SQLLOCALE environment variable.");
    EXPECT_EQ(load_text(5, "en", 1), "Cannot find the language resource file (lgrsen_ov12.res).");
    EXPECT_EQ(load_text(6, "es", 1),
              "An error occurred loading the language resource file (lgrses_ov12.res, lgrsen12.res).");
    EXPECT_EQ(load_text(7, "en", 0), "");
    EXPECT_EQ(run_in_env({{"ZQLANG", "fr"}}, [] { return load_text(3, nullptr, 0); }),
              "Cannot find the language resource file (lgrsfr12_utf8.res, lgrsen12.res).");
}

// A temporary installation root with res/ fixtures and the tree's ICU.
class CatalogFixture : public ::testing::Test {
protected:
    // Gives each test a directory of its own, so fixtures never mix. mkdtemp fills in the X
    // characters in place, which is why pattern is a writable array and not a pointer to a
    // literal.
    void SetUp() override {
        char pattern[] = "/tmp/catalogXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_EQ(mkdir((root_ + "/res").c_str(), 0755), 0);
        ASSERT_EQ(symlink(VX_BUILD_DIR "/" VX_LIBDIR, (root_ + "/" VX_LIBDIR).c_str()), 0);
    }
    void TearDown() override {
        std::error_code ignored;
        // remove_all deletes the symbolic link itself and does not follow it, so the build tree's
        // library directory survives.
        std::filesystem::remove_all(root_, ignored);
    }

    // Builds a resource file under res/, replacing one of the same name. messages is a copy
    // because entries are added: 8643 with charset and language, and 5000 with the version unless
    // that is null. A failed ASSERT leaves just this helper, not the calling test.
    void write_res(const std::string& name, const char* language, ResMessages messages,
                   const char* version = "120", const char* charset = "UTF-8") {
        messages[8643] = std::string("charset=") + charset + ";language=" + language;
        if (version != nullptr) messages[5000] = version;
        const uint8_t widths[4] = {8, 8, 0, 0};
        std::string bytes, error;
        ASSERT_TRUE(res_build(messages, widths, &bytes, &error));
        std::ofstream(root_ + "/res/" + name, std::ios::binary).write(bytes.data(), bytes.size());
    }
    // Runs body in the fixture root, with ZQDIR there, HOME empty and the
    // given extra variables (the search also tries the current directory).
    std::string in_root(EnvList vars, const std::function<std::string()>& body) {
        vars.emplace_back("ZQDIR", root_.c_str());
        vars.emplace_back("HOME", "");
        // A failed chdir yields "no chdir", which matches no expected text, so the test fails
        // instead of searching some other directory.
        return run_in_env(vars, [&] { return chdir(root_.c_str()) == 0 ? body() : "no chdir"; });
    }

    std::string root_;
};

// Packs the outcome of a load in one string: the result, the number of files in use, then the text
// of each requested number. "2:1:Monday" means result 2, one file and one text. A number without a
// message adds an empty text.
std::string load_and_get(const char* language, const char* output, std::vector<unsigned> numbers) {
    UTLocale locale;
    UTMessageCatalog catalog(&locale);
    int result = catalog.load_language(language, output ? UTLocale::find_charset(output, 0xFFFFFFFFu) : nullptr);
    std::string text = std::to_string(result) + ":" + std::to_string(catalog.count);
    for (unsigned number : numbers) {
        char buffer[128];
        catalog.get_message(number, buffer, sizeof buffer);
        text += std::string(":") + buffer;
    }
    return text;
}

TEST_F(CatalogFixture, LanguageAndFallBack) {
    write_res("lgrsen12.res", "en", {{6628, "Monday"}, {7, "seven"}});
    EXPECT_EQ(in_root({{"LANG", "de_DE.UTF-8"}}, [] { return load_and_get(nullptr, nullptr, {6628}); }),
              "2:1:Monday");
    EXPECT_EQ(in_root({{"ZQLANG", "xx"}}, [] { return load_and_get(nullptr, nullptr, {6628}); }),
              "2:1:Monday");
    // Now both files load and the count becomes 2. 6628 is in both and the German text wins; 7 is
    // missing from the German file and comes from the English one.
    write_res("lgrsde12_utf8.res", "de", {{6628, "Montag"}, {8, "Gr\xc3\xbc\xc3\x9f"}});
    EXPECT_EQ(in_root({{"ZQLANG", "de"}}, [] { return load_and_get(nullptr, "UTF-8", {6628, 7, 8}); }),
              "2:2:Montag:seven:Gr\xc3\xbc\xc3\x9f");
    // The full language name works as well as the short one. The file's UTF-8 bytes c3 bc c3 9f
    // come out as fc df in the requested charset.
    EXPECT_EQ(in_root({}, [] { return load_and_get("german", "ISO-8859-1", {8}); }), "2:2:Gr\xfc\xdf");
    // Only the user's file when the English one is refused.
    write_res("lgrsen12.res", "en", {{6628, "Monday"}}, "119");
    EXPECT_EQ(in_root({}, [] { return load_and_get("de", "UTF-8", {6628}); }), "2:1:Montag");
    // With the English file refused for its version, the load answers 1, the result whose built-in
    // text reports a version mismatch.
    EXPECT_EQ(in_root({}, [] { return load_and_get("en", "UTF-8", {6628}); }), "1:0:");
}

TEST_F(CatalogFixture, Versions) {
    // Version 120 is accepted, and so are 0, a text that is no number and a missing entry. The
    // numbers 1 here and 119 above are refused.
    for (const char* version : std::vector<const char*>{"120", "0", "abc", nullptr}) {
        write_res("lgrsen12.res", "en", {{1, "x"}}, version);
        EXPECT_EQ(in_root({}, [] { return load_and_get("en", "UTF-8", {1}); }), "2:1:x") << version;
    }
    write_res("lgrsen12.res", "en", {{1, "x"}}, "1");
    EXPECT_EQ(in_root({}, [] { return load_and_get("en", "UTF-8", {1}); }), "1:0:");
}

TEST_F(CatalogFixture, NoFileLeavesAnEmptyUsableCatalog) {
    // Reads as result 3, formatted length 0, two zero bytes and 0 from get_message. The buffer
    // starts out full of x, so the zeros must have been written by the catalog.
    EXPECT_EQ(in_root({{"ZQLANG", "de"}}, [] {
        UTLocale locale;
        UTMessageCatalog catalog(&locale);
        int result = catalog.load_language(nullptr, nullptr);
        char buffer[8] = "xxxxxxx";
        int n = catalog.format_message(6628, buffer, sizeof buffer, "a");
        return std::to_string(result) + ":" + std::to_string(n) + ":" + std::to_string(buffer[0]) +
               std::to_string(buffer[1]) + ":" + std::to_string(catalog.get_message(6628, buffer, 8));
    }),
              "3:0:00:0");
}

TEST_F(CatalogFixture, FormattingAndConverters) {
    write_res("lgrsen12.res", "en",
              {{1, "%2!d! of %1"}, {2, "[%1]"}, {13990, "overrun %1!d!"}, {5039, "kind %1!d!"},
               {9406, " K1"}, {9407, " F"}, {9408, " v"}, {25948, " K2"}, {25949, "Banner"}});
    EXPECT_EQ(in_root({}, [] {
        UTLocale locale;
        UTMessageCatalog catalog(&locale);
        catalog.load_language("en", UTLocale::find_charset("ISO-8859-1", 0xFFFFFFFFu));
        std::string out;
        char buffer[300];
        catalog.format_message(1, buffer, sizeof buffer, "files", 3);
        out += buffer;
        // The arguments are declared to be UTF-8 and the converters chosen anew, in that order.
        // The argument c3 a9 then comes out as the single byte e9 of ISO-8859-1.
        catalog.argument_charset = locale.utf8;
        catalog.select_converters();
        catalog.format_message(2, buffer, sizeof buffer, "\xc3\xa9");
        out += std::string("|") + buffer;
        catalog.format_conversion_error(1, buffer, sizeof buffer);
        out += std::string("|") + buffer;
        // Type 1 with code -29967 leads to message 5039, whose placeholder takes the code: "kind
        // -29967". Type 2 below answers 0.
        UTErrorRecord record{1, -29967};
        catalog.format_error_record(&record, buffer, sizeof buffer);
        out += std::string("|") + buffer;
        record.type = 2;
        out += "|" + std::to_string(catalog.format_error_record(&record, buffer, sizeof buffer));
        // The banner is put together from fragments that carry their own leading blank: "Banner",
        // " v" with the version, then " F" and " K2" for the arguments 1 and 2.
        catalog.format_version_banner(UT_MSG_BANNER, UT_BANNER_VERSION, 1, 2, buffer);
        out += std::string("|") + buffer;
        // Message 2 goes in front as a raw template, so its %1 stays unfilled. Here the arguments
        // 0 and 1 leave out " F" and pick " K1".
        catalog.compose_version_line(2, UT_MSG_BANNER, "1.2", 0, 1, buffer);
        out += std::string("|") + buffer;
        std::string long_text(300, 'x');
        catalog.compose_with_suffixes(long_text.c_str(), 1, 1, buffer);
        out += "|" + std::to_string(strlen(buffer));
        char path[4097];
        out += "|" + std::to_string(catalog.resource_file_path(path, sizeof path));
        // Five entries probe the capacity: set_files keeps 4, and add_file then answers 0. With
        // two files set there is room and it answers 1. An empty list leaves a count of 0 and no
        // message 1. These five digits are the 40100 that ends the expected text.
        UTResFile* files[5] = {&catalog.primary_file, &catalog.primary_file, &catalog.primary_file,
                               &catalog.primary_file, &catalog.primary_file};
        catalog.set_files(files, 5);
        out += "|" + std::to_string(catalog.count);
        out += std::to_string(catalog.add_file(files[0]));
        catalog.set_files(files, 2);
        out += std::to_string(catalog.add_file(files[0]));
        catalog.set_files(files, 0);
        out += std::to_string(catalog.count) + std::to_string(catalog.get_message(1, buffer, 300));
        return out;
    }),
              "3 of files|[\xe9]|overrun 1|kind -29967|0|Banner v1.0.0.4224 F K2|[%1]Banner v1.2 K1|255|1|40100");
}

// Placeholder types the code passes for the messages it formats.
TEST(EnglishCatalog, EveryFormattedMessageIsPresentWithMatchingPlaceholders) {
    ResMessages english;
    std::string error;
    ASSERT_TRUE(res_read_source(VX_ENGLISH_SOURCE, &english, &error)) << error;
    struct Use {
        unsigned number;
        const char* placeholders;  // what may appear
    };
    std::vector<Use> uses;
    for (unsigned n : {13990u, 13993u, 13994u, 13998u, 14000u, 14001u, 18086u, 18185u}) uses.push_back({n, "%1!d!"});
    for (unsigned n = 5017; n <= 5039; ++n) uses.push_back({n, "%1!d!"});
    for (unsigned n : {9406u, 9407u, 9408u, 25948u, 25949u}) uses.push_back({n, ""});
    // Keeps the codes from -30000 to 0 that have a message, so a new one in that range is covered
    // without a change here.
    for (int code = -30000; code <= 0; ++code) {
        unsigned n;
        // format_sqlcode passes texts; the crypto-provider text 13972 names one.
        if (UTMessageCatalog::sqlcode_message(code, &n)) uses.push_back({n, "%1"});
    }
    for (const UTCollationInfo& row : UTLocale::_collation_info) uses.push_back({row.message_id, ""});
    for (unsigned id : JDT_name_message_ids)
        if (id != 0) uses.push_back({id, ""});
    for (const Use& use : uses) {
        auto found = english.find(use.number);
        ASSERT_NE(found, english.end()) << use.number;
        // Works on a copy, so that a failure can show the full text. The permitted placeholder is
        // removed once, and a '%' still left fails the check. A text without the placeholder
        // passes, since it need not use its argument.
        std::string rest = found->second;
        if (*use.placeholders != '\0') {
            size_t at = rest.find(use.placeholders);
            if (at != std::string::npos) rest.erase(at, strlen(use.placeholders));
        }
        EXPECT_EQ(rest.find('%'), std::string::npos) << use.number << ": " << found->second;
    }
    for (int i = 0; i < JDT_NAME_COUNT; ++i) {
        if (JDT_name_message_ids[i] == 0) continue;
        EXPECT_EQ(english[JDT_name_message_ids[i]], JDT_english_langstrings.text[i]);
    }
}

TEST(EnglishCatalog, ReadsBackFromTheGeneratedFile) {
    ResMessages english;
    std::string error;
    ASSERT_TRUE(res_read_source(VX_ENGLISH_SOURCE, &english, &error)) << error;
    UTZQResFile file;
    ASSERT_EQ(file.open(VX_BUILD_DIR "/res/lgrsen12.res"), 1);
    EXPECT_STREQ(UTLocale::charset_name(file.charset, 1), "UTF-8");
    EXPECT_EQ(UTResFile::resource_version(&file), 120);
    for (const auto& message : english) {
        // A message of 1024 bytes or more would not fit and would fail the comparison, so the
        // buffer has to grow with the longest text.
        char buffer[1024];
        file.get_message(message.first, buffer, sizeof buffer);
        EXPECT_EQ(buffer, message.second) << message.first;
    }
    UTLocale locale;
    UTMessageCatalog catalog(&locale);
    const UTCollationInfo& row = UTLocale::_collation_info[0];
    char buffer[128] = "x";
    EXPECT_EQ(row.description(&catalog, buffer, sizeof buffer), 0u);  // nothing loaded
    UTResFile* files[] = {&file};
    // The file is declared before the catalog and so outlives it. With it set, the call that
    // answered 0 above answers the length of the collation's text.
    catalog.set_files(files, 1);
    EXPECT_EQ(row.description(&catalog, buffer, sizeof buffer), english[row.message_id].size());
}

TEST_F(CatalogFixture, ThreadsFormatLikeOneThread) {
    write_res("lgrsen12.res", "en", {{1, "%1 \xc3\xa9 %2!d!"}});
    EXPECT_EQ(in_root({}, [] {
        UTLocale locale;
        UTMessageCatalog catalog(&locale);
        catalog.load_language("en", UTLocale::find_charset("ISO-8859-1", 0xFFFFFFFFu));
        // The setup is finished before the first thread starts; from then on the threads share the
        // catalog and do nothing with it but call format_message.
        catalog.argument_charset = locale.utf8;
        catalog.select_converters();
        std::vector<std::thread> threads;
        std::vector<int> bad(4, 0);
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    char buffer[64];
                    catalog.format_message(1, buffer, sizeof buffer, "\xc3\xbc", i);
                    // The template's e9 and the argument's fc come from separate conversions, and
                    // i changes with each round, so bytes mixed in from another thread would show
                    // up. Each thread counts in its own element of bad, which is read after join.
                    if (std::string(buffer) != "\xfc \xe9 " + std::to_string(i)) ++bad[t];
                }
            });
        for (auto& thread : threads) thread.join();
        return std::to_string(bad[0] + bad[1] + bad[2] + bad[3]);
    }),
              "0");
}

}  // namespace
