/*
 * Checks the built-in texts from both ends: the table compiled into the program against the text
 * file it comes from, and the generator against texts made up here. For the second check the
 * generator runs as a separate program in a temporary directory, its array is parsed out of the
 * source it wrote, and the blocks are decrypted with the same key to give the text back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_keys.h"
#include "probe_capture.h"
#include "unixdist/setupkit/tic/cast128.h"

namespace {

// The table is freed when the test program ends, so the leak check sees
// nothing left.
struct texts_freed {
    ~texts_freed() { probe_texts_free(); }
} freed_at_exit;

std::string unescape(const std::string& raw)
{
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // A backslash at the very end is kept. Before a character other than n or t the backslash
        // is dropped, so two of them give one.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out.push_back(raw[i]);
            continue;
        }
        char c = raw[++i];
        out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c);
    }
    return out;
}

TEST(ProbeTexts, EveryNameDeciphersToItsLine)
{
    ASSERT_TRUE(probe_texts_init());
    const char* first = probe_text(PT_MARKER);
    // A second init must keep the table, so the marker text has to stay at the same address.
    ASSERT_TRUE(probe_texts_init());
    EXPECT_EQ(first, probe_text(PT_MARKER));

    std::ifstream in(PROBE_TEXTS_FILE);
    std::string line;
    int index = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t tab = line.find('\t');
        // The index counts text lines only, so the order of lines in the file must match the order
        // of the ids.
        EXPECT_EQ(unescape(line.substr(tab + 1)), probe_text((probe_text_id)index)) << line;
        ++index;
    }
    EXPECT_EQ(PT_DEFAULT_KEY_TEXT, index);
    EXPECT_STREQ("vtx12-report-key", probe_text(PT_DEFAULT_KEY_TEXT));
    EXPECT_EQ(PT_COUNT, index + 1);
}

// Runs the generator over one text; its .cpp output, or "" on failure.
std::string generate(const std::string& text, int* status)
{
    std::string base = make_temp_dir("probe_textgen");
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the generator reads it.
    std::ofstream(base + "/texts.txt") << "T\t" << text << "\n";
    std::string command = std::string(PROBE_TEXTGEN) + " " PROBE_TEXT_KEY " " + base + "/texts.txt k " +
                          base + "/t.cpp " + base + "/t.h 2>/dev/null";
    *status = system(command.c_str());
    std::stringstream source;
    source << std::ifstream(base + "/t.cpp").rdbuf();
    EXPECT_EQ(0, remove_temp_dir(base));
    return source.str();
}

// The bytes of the first array in a generated source.
std::vector<uint8_t> first_array(const std::string& source)
{
    std::vector<uint8_t> bytes;
    size_t open = source.find('{', source.find("text_0[]"));
    size_t close = source.find('}', open);
    std::stringstream numbers(source.substr(open + 1, close - open - 1));
    std::string item;
    // Without a base argument stoul reads decimal, so the generator has to write the array in
    // decimal.
    while (std::getline(numbers, item, ','))
        bytes.push_back((uint8_t)std::stoul(item));
    return bytes;
}

TEST(ProbeTexts, GeneratorRoundTripsAndRefusesLongTexts)
{
    const uint8_t key[] = {BUILDPROBE_TEXT_KEY_BYTES};
    a_cast_schedule schedule;
    cast_set_key(&schedule, key, sizeof key);
    for (size_t length : {0ul, 7ul, 8ul, 9ul, 53ul}) {
        std::string text(length, 'a');
        // The characters run from '!' up to 'U' at most, below the backslash, so no text contains
        // an escape.
        for (size_t i = 0; i < length; ++i)
            text[i] = (char)('!' + i);
        if (length > 0)
            text[0] = 'A';
        int status = 0;
        std::vector<uint8_t> bytes = first_array(generate(text, &status));
        ASSERT_EQ(0, status) << length;
        ASSERT_EQ(length, bytes[0]);
        // A length byte, then whole 8-byte blocks with at least one byte of padding: 7 gives 9
        // bytes, 8 gives 17 and 53 gives 57.
        ASSERT_EQ((length & ~7ul) + 8 + 1, bytes.size()) << length;
        for (size_t at = 1; at < bytes.size(); at += 8)
            cast_decrypt_block(&schedule, &bytes[at]);
        EXPECT_EQ(text, std::string((const char*)&bytes[1], length));
        for (size_t i = 1 + length; i < bytes.size(); ++i)
            EXPECT_EQ(0, bytes[i]) << length;
    }
    int status = 0;
    generate(std::string(54, 'x'), &status);
    EXPECT_NE(0, status);
}

}  // namespace
