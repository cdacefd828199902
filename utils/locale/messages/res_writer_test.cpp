// The generator: deterministic output, widths, and refused sources.
#include "utils/locale/messages/res_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "utils/locale/ut_resfile.h"

namespace {

// Gives each test its own directory for sources and output, so runs do not see each other's files.
class ResGenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/resgenXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload does not throw, so a failed cleanup does not fail the test.
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string file(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Writes the source as src.txt, the name the expected errors contain, and replaces out.res on
    // each successful call. Version and widths keep their defaults.
    bool generate(const std::string& source, std::string* error, const char* charset = "UTF-8",
                  const std::string& reference = "") {
        ResGenOptions options;
        options.language = "de";
        options.charset = charset;
        options.source = file("src.txt", source);
        options.reference = reference;
        options.output = dir_ + "/out.res";
        return res_generate(options, error);
    }
    std::string dir_;
};

TEST_F(ResGenTest, DeterministicWithWidthsAndCharset) {
    std::string error;
    // Numbers 1 and 300 differ in their high byte (0 and 1), so with widths 8,8 they land in
    // different second-level tables. The comment and the blank line must be skipped.
    ASSERT_TRUE(generate("# c\n\n1\tone\\ttab\n300\tGr\xc3\xbc\xc3\x9f\n", &error)) << error;
    std::string first = read(dir_ + "/out.res");
    ASSERT_TRUE(generate("# c\n\n1\tone\\ttab\n300\tGr\xc3\xbc\xc3\x9f\n", &error));
    EXPECT_EQ(read(dir_ + "/out.res"), first);
    // The widths sit at offset 12. The explicit length 4 is needed because the expected bytes
    // include zeros.
    EXPECT_EQ(first.substr(12, 4), std::string("\x08\x08\0\0", 4));
    UTZQResFile res;
    ASSERT_EQ(res.open((dir_ + "/out.res").c_str()), 1);
    char buffer[64];
    res.get_message(1, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "one\ttab");
    // This message is not in the source; the generator adds it from the character set and language
    // options.
    res.get_message(8643, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "charset=UTF-8;language=de");
    EXPECT_EQ(UTResFile::resource_version(&res), 120);
    uint8_t widths[4];
    EXPECT_TRUE(res_parse_widths("4,4,4,4", widths));
    // The sum is 17 here; the next two fail on an empty first level and on missing values.
    EXPECT_FALSE(res_parse_widths("8,8,1,0", widths));
    EXPECT_FALSE(res_parse_widths("0,16,0,0", widths));
    EXPECT_FALSE(res_parse_widths("8,8", widths));
}

TEST_F(ResGenTest, RefusedSources) {
    // 70000 bytes exceed the two-byte record length. Reading accepts the line, and the length test
    // after conversion refuses it.
    static const std::string long_line = "4\t" + std::string(70000, 'x') + "\n";
    struct Case {
        const char* source;
        const char* error;  // expected part of the message
    } cases[] = {
        {"1 one\n", "src.txt:1: not NUMBER<TAB>TEXT"},
        {"x\tone\n", "src.txt:1: not NUMBER<TAB>TEXT"},
        {"1\tbad \\q escape\n", "src.txt:1: not NUMBER<TAB>TEXT"},
        {"1\tone\n1\tagain\n", "src.txt:2: number repeats"},
        {"65536\tbig\n", "src.txt:1: number above 65535"},
        {"2\t\n", "src.txt:1: empty text"},
        {"3\t\xc3(\n", "src.txt:1: invalid UTF-8"},
        {"8643\tcharset=x;language=de\n", "src.txt:1: message 8643"},
        {"5000\t120\n", "src.txt:1: message 8643 and 5000"},
        {long_line.c_str(), "src.txt:1: text longer than 65535"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(generate(c.source, &error)) << c.error;
        // Searches for a part only, since the message starts with the random directory's path.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::string error;
    // The letter is valid UTF-8, so the source reads well and the failure comes from the
    // conversion.
    EXPECT_FALSE(generate("1\t\xc3\xa4\n", &error, "US-ASCII"));
    EXPECT_NE(error.find("src.txt:1: text cannot be written in US-ASCII"), std::string::npos) << error;
    std::string reference = file("ref.txt", "1\t%2!d! of %1\n");
    // The order differs from the reference but numbers and types agree, so this passes.
    EXPECT_TRUE(generate("1\t%1: %2!d!\n", &error, "UTF-8", reference)) << error;
    // A plain %2 has the text type, while the reference has %2!d!; the same number with another
    // type is refused.
    EXPECT_FALSE(generate("1\t%1 %2\n", &error, "UTF-8", reference));
    EXPECT_NE(error.find("src.txt:1: placeholder %2"), std::string::npos) << error;
    // The reference has no message 2, so its allowed set is empty and even %1 is refused.
    EXPECT_FALSE(generate("2\t%1\n", &error, "UTF-8", reference));
}

}  // namespace
