/*
 * Walks a scratch directory that holds one file under two hard-linked names and counts what the
 * section text says about them. The records in scan carry the files seen so far, so one test
 * starts with none and the other with a full table.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "probe_capture.h"
#include "probe_scan.h"

namespace {

class ProbeScanRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        probe_texts_init();
        dir = make_temp_dir("probe_scan");
        ASSERT_NE("", dir);
        // 16 bytes of marker, 11 of entry and 3 NULs, the last being the literal's own. The length
        // is given because the text would otherwise end at the first NUL.
        std::string block("@@==Version==@1@MODULE=tool\0\0", 30);
        FILE* f = fopen((dir + "/tool").c_str(), "wb");
        fwrite(block.data(), 1, block.size(), f);
        fclose(f);
        ASSERT_EQ(0, link((dir + "/tool").c_str(), (dir + "/again").c_str()));
        // Zeroed memory from calloc, which is why freer calls free.
        scan.reset((a_probe_scan*)calloc(1, sizeof(a_probe_scan)));
        scan->main = capture_sink_new(&main_text);
        scan->list = true;
    }
    void TearDown() override
    {
        probe_scan_free_records(scan.get());
        probe_sink_close(scan->main);
        ASSERT_EQ(0, remove_temp_dir(dir));
    }

    // A special walk of the directory; the section's text.
    std::string walk()
    {
        std::string text;
        a_probe_sink* sink = capture_sink_new(&text);
        probe_scan_directory(scan.get(), sink, dir.c_str(), "d/", 1, true, nullptr);
        probe_sink_close(sink);
        return text;
    }

    static size_t occurrences(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    struct freer {
        void operator()(a_probe_scan* s) const { free(s); }
    };
    std::string dir;
    std::string main_text;
    std::unique_ptr<a_probe_scan, freer> scan;
};

TEST_F(ProbeScanRecords, HardLinkToRecordedFileIsSameAs)
{
    std::string text = walk();
    EXPECT_EQ(1u, occurrences(text, "\tMODULE         : tool\n"));
    // The order of a directory walk is not fixed, so the name after d/ is left open.
    EXPECT_EQ(1u, occurrences(text, "\t\t\t...  same as d/"));
    EXPECT_EQ(1, scan->count);
}

TEST_F(ProbeScanRecords, PastTheLimitFilesAreNotRecorded)
{
    static char path[] = "held";
    for (int i = 0; i < probe_max_records; ++i) {
        scan->records[i].path = strdup(path);
        // A device number meant to match neither test file, so that only the full table affects
        // the result.
        scan->records[i].device = ~0ull;
        scan->records[i].inode = (uint64_t)i;
    }
    scan->count = probe_max_records;
    std::string text = walk();
    // With no room to record the first name, the second cannot be matched to it and is listed in
    // full too.
    EXPECT_EQ(2u, occurrences(text, "\tMODULE         : tool\n"));
    EXPECT_EQ(0u, occurrences(text, "same as"));
    EXPECT_EQ(probe_max_records, scan->count);
}

}  // namespace
