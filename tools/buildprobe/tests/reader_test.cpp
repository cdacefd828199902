/*
 * Writes small files with a version block at chosen places and in chosen states, then runs
 * probe_read_version_block on them. The fixture gives a test one scratch directory and one block;
 * file replaces the test file, and read returns the result and collects the messages. The tests
 * cover the search across read pieces, the messages for bad data, the layout of extension areas,
 * and paths that are not regular files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "probe_capture.h"
#include "probe_version.h"
#include "utils/ut_syscall.h"

namespace {

const std::string marker = "@@==Version==@1@";

class ProbeReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        probe_texts_init();
        dir = make_temp_dir("probe_reader");
        ASSERT_NE("", dir);
        block.reset(new a_version_block);
    }
    void TearDown() override { ASSERT_EQ(0, remove_temp_dir(dir)); }

    std::string file(const std::string& bytes)
    {
        // The same name each time: "wb" empties the file, so the previous contents are gone.
        std::string path = dir + "/f";
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return path;
    }

    // The reader's result and its messages.
    bool read(const std::string& path, std::string* messages)
    {
        a_probe_sink* err = capture_sink_new(messages);
        // The reader zeroes the block first, so nothing of an earlier read stays in it.
        bool ok = probe_read_version_block(err, path.c_str(), block.get());
        probe_sink_close(err);
        return ok;
    }

    std::string dir;
    std::unique_ptr<a_version_block> block;
};

std::string entries(const std::string& text)
{
    // Appends the NUL that ends an entry; one more NUL after it ends the list.
    return text + std::string(1, '\0');
}

TEST_F(ProbeReader, MarkerAnywhereInTheFile)
{
    std::string data = entries("MODULE=x") + entries("A=1") + std::string(1, '\0');
    // The offsets put the marker next to and across the edges of the 65536-byte pieces. At 65521
    // the first piece holds 15 marker bytes; its last 16 bytes are kept, so the buffer then starts
    // at file offset 65520, the data begins at index 17, and 65520 + 17 is the expected 65537.
    for (size_t offset : {0ul, 4080ul, 4095ul, 65520ul, 65521ul, 65530ul, 65536ul, 65536ul + 65520ul}) {
        std::string messages;
        std::string path = file(std::string(offset, 'z') + marker + data);
        ASSERT_TRUE(read(path, &messages)) << offset << messages;
        EXPECT_EQ((int32_t)(offset + 16), block->file_offset) << offset;
        EXPECT_STREQ("x", block->get_value("module")) << offset;
        EXPECT_EQ("", messages);
    }
}

TEST_F(ProbeReader, Results)
{
    std::string nul(1, '\0');
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += entries("K" + std::to_string(i) + "=v");
    // A marker with no byte after it does not count as a block. The 101st key is refused as it
    // starts, while exactly 100 pass. Data may end right after an entry without the second NUL,
    // but not inside a text, and an entry that starts with byte 1 may lack its =.
    struct {
        const char* name;
        std::string bytes;
        bool ok;
        std::string message;  // after "<path>: "
    } cases[] = {
        {"marker and NUL, then a block", marker + nul + "junk" + marker + entries("M=1") + nul, true, ""},
        {"marker as the last bytes", "abc" + marker, false, "no version block\n"},
        {"no marker", std::string(5000, 'q'), false, "no version block\n"},
        {"one data byte", marker + "M", false, "malformed version block (only 1 bytes of data)\n"},
        {"text without =", marker + entries("M=1") + entries("plain") + nul, false,
         "malformed version block (text without '=')\n"},
        {"= first", marker + entries("=1") + nul, false, "malformed version block (misplaced '=')\n"},
        {"second =", marker + entries("M=1=2") + nul, false, "malformed version block (misplaced '=')\n"},
        {"101 keys", marker + hundred + entries("X=1") + nul, false,
         "malformed version block (more than 100 keys)\n"},
        {"100 keys", marker + hundred + nul, true, ""},
        {"ends inside a value", marker + entries("M=1") + "N=2", false,
         "malformed version block (data ends inside a text)\n"},
        {"4096 bytes without a double NUL", marker + std::string(4096, 'k'), false,
         "malformed version block (data ends inside a text)\n"},
        {"ends right after an entry", marker + entries("M=1"), true, ""},
        {"cleared entry", marker + entries("M=1") + entries("\x01\x01\x01\x01") + nul, true, ""},
    };
    for (const auto& c : cases) {
        std::string messages;
        std::string path = file(c.bytes);
        EXPECT_EQ(c.ok, read(path, &messages)) << c.name;
        EXPECT_EQ(c.message.empty() ? "" : path + ": " + c.message, messages) << c.name;
    }
}

TEST_F(ProbeReader, ClearedEntryIsMissingAndAreasAreLaidOut)
{
    std::string nul(1, '\0');
    std::string areas;
    for (int i = 0; i < 33; ++i)
        areas += std::string(i ? ":" : "") + "B1";
    // The areas follow the closing NUL without gaps: A takes 8 bytes, B the next 3.
    std::string path = file(marker + entries("EXTENSIONS=A8:B3") + entries("\x01\x01\x01") + nul +
                            "12345678abc");
    std::string messages;
    ASSERT_TRUE(read(path, &messages));
    // The cleared entry still counts as a key but has no separator.
    ASSERT_EQ(2u, block->key_count);
    EXPECT_EQ(nullptr, block->entries[1].separator);
    ASSERT_EQ(2u, block->extension_count);
    EXPECT_EQ(std::string("12345678"), std::string(block->extensions[0].area, 8));
    EXPECT_EQ(std::string("abc"), std::string(block->extensions[1].area, 3));

    path = file(marker + entries("EXTENSIONS=" + areas) + nul + std::string(40, 'x'));
    ASSERT_TRUE(read(path, &messages));
    // 33 areas are named and 40 bytes are there, so the limit of 32 decides, not the data.
    EXPECT_EQ(32u, block->extension_count);

    // An area reaching past the data is dropped with those after it.
    path = file(marker + entries("EXTENSIONS=A2:B9:C1") + nul + "xyz");
    // A takes x and y; B wants 9 bytes with one left, so B goes, and C with it, though one byte
    // would do for C.
    ASSERT_TRUE(read(path, &messages));
    EXPECT_EQ(1u, block->extension_count);
}

TEST_F(ProbeReader, OnlyRegularFilesAreRead)
{
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Nothing writes to the FIFO, so a blocking open would wait here without end.
    for (const std::string& path : {dir, fifo, std::string("/dev/zero")}) {
        std::string messages;
        uint64_t start = ut_monotonic_ms();
        EXPECT_FALSE(read(path, &messages)) << path;
        EXPECT_EQ(path + ": no version block\n", messages);
        EXPECT_LT(ut_monotonic_ms() - start, 2000u) << path;
    }
    std::string messages;
    EXPECT_FALSE(read(dir + "/missing", &messages));
    EXPECT_EQ(dir + "/missing: No such file or directory\n", messages);
}

}  // namespace
