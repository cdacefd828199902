/*
 * Builds small byte images of version blocks, writes them to a temporary directory and checks what
 * the reader, the copier and the patcher make of them. Most images come from block_of; the
 * fixture's write stores them on disk, read_file parses them into a block, and the patch tests
 * then hand that same block to ut_patch_version_block, so a read has to come before a patch. The
 * later tests check version number parsing, then the block inside a built program and what a
 * fixture program prints when an environment variable is set.
 */
#include "utils/ut_version_block.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The marker is 16 bytes long, which the file_offset check in ValuesOffsetsAndLinks depends on.
// Neither literal holds the whole marker; it exists only once the halves are joined.
const std::string marker = std::string("@@==Vers") + "ion==@1@";

// Lays out the marker, each entry with its own NUL, one more NUL that ends the list, then the raw
// area bytes. With no entries the marker is followed directly by a NUL, a form the reader does not
// accept as a block.
std::string block_of(const std::vector<std::string> &entries, const std::string &areas = "")
{
    std::string b = marker;
    for (const std::string &e : entries)
        b += e + '\0';
    return b + '\0' + areas;
}

class VersionFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/vxvbXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0); }

    // Replaces an existing file of the same name. The explicit size keeps embedded NULs, which
    // c_str() handling would cut off.
    std::string write(const std::string &name, const std::string &bytes)
    {
        std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return path;
    }

    std::string dir;
    a_version_block block;
};

// One input image with the expected return value and counts. The counts are checked on failure
// too: a rejected block still reports the entries parsed before the error.
struct reader_case {
    const char *name;
    std::string bytes;
    int result;
    uint32_t keys;
    uint32_t areas;
};

TEST_F(VersionFiles, ReaderCases)
{
    std::vector<std::string> hundred;
    for (int i = 0; i < 100; ++i)
        hundred.push_back("K" + std::to_string(i) + "=v");
    std::vector<std::string> hundred_one = hundred;
    hundred_one.push_back("K100=v");
    std::string letters;
    // Yields "A1B1..." with 33 one-byte areas, running from 'A' through 'Z' and punctuation to
    // 'a'. The reader keeps 32 and still succeeds, whereas a 101st key makes it fail.
    for (int i = 0; i < 33; ++i)
        letters += std::string(1, (char)('A' + i)) + "1";
    // The straddling marker covers offsets 4090 to 4105, so it crosses 4096. In the last case A
    // takes 8 of the 9 bytes and B's 9000 run past the end, so only A counts, yet the read
    // succeeds.
    const reader_case cases[] = {
        {"plain", "junk" + block_of({"MODULE=m", "EXTENSIONS=A8"}, std::string(8, '\0')), 1, 2, 1},
        {"straddling", std::string(4090, 'x') + block_of({"MODULE=m"}), 1, 1, 0},
        {"marker then NUL, block later", marker + '\0' + "zz" + block_of({"MODULE=m"}), 1, 1, 0},
        {"marker then NUL only", marker + '\0' + "MODULE=m", 0, 0, 0},
        {"no marker", "MODULE=m", 0, 0, 0},
        {"equals in value", block_of({"MODULE=a=b"}), 0, 1, 0},
        {"100 entries", block_of(hundred), 1, 100, 0},
        {"101 entries", block_of(hundred_one), 0, 100, 0},
        {"cut inside a key", marker + "MODULE=m" + '\0' + "HO", 0, 2, 0},
        {"cut after an entry", marker + "MODULE=m" + '\0', 1, 1, 0},
        {"33 areas", block_of({"EXTENSIONS=" + letters}, std::string(40, '\0')), 1, 1, 32},
        {"area past the bytes", block_of({"EXTENSIONS=A8:B9000,C1"}, std::string(9, '\0')), 1, 1, 1},
    };
    // The same block is reused throughout, so the reader must reset its counts even when it fails:
    // "marker then NUL only" expects 0 keys right after a case that left 1.
    for (const reader_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = write("f", c.bytes);
        EXPECT_EQ(a_version_block::read_file(path.c_str(), &block, 0), c.result);
        EXPECT_EQ(block.key_count, c.keys);
        EXPECT_EQ(block.extension_count, c.areas);
    }
}

TEST_F(VersionFiles, ValuesOffsetsAndLinks)
{
    std::string path = write("f", "1234" + block_of({"MODULE=m", "Host=h", "EXTENSIONS=A8"}, "abcdefgh"));
    ASSERT_EQ(a_version_block::read_file(path.c_str(), &block, 0), 1);
    // The offset points just past the marker: 4 leading bytes plus 16.
    EXPECT_EQ(block.file_offset, 4 + 16);
    // Key lookup ignores case, as the entry is stored as "Host".
    EXPECT_STREQ(block.get_value("host"), "h");
    EXPECT_EQ(block.get_value("missing"), nullptr);
    EXPECT_STREQ(block.get_value_or("missing", "d"), "d");
    // With a null default, the requested name itself comes back.
    EXPECT_STREQ(block.get_value_or("missing", nullptr), "missing");
    ASSERT_EQ(block.find_extension("A"), 0);
    EXPECT_EQ(std::string(block.extensions[0].area, 8), "abcdefgh");

    static a_version_block copy;
    a_version_block::copy(&block, &copy);
    // Wiping the source shows that the copy's pointers refer to its own data array and not to the
    // original's.
    memset(block.data, 0, sizeof block.data);
    EXPECT_STREQ(copy.get_value("MODULE"), "m");
    EXPECT_EQ(std::string(copy.extensions[0].area, 8), "abcdefgh");
    EXPECT_TRUE(copy.list_end > copy.data && copy.list_end < copy.data + sizeof copy.data);

    std::string link = dir + "/link";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    EXPECT_EQ(a_version_block::read_file(link.c_str(), &block, 0), 0);
    EXPECT_EQ(a_version_block::read_file(link.c_str(), &block, 1), 1);
    EXPECT_EQ(a_version_block::read_file((dir + "/none").c_str(), &block, 1), 0);
}

TEST_F(VersionFiles, PatchClearsKeyAndArea)
{
    std::string path = write("f", "xx" + block_of({"MODULE=m", "HOST=builder", "THREADS=nothr", "EXTENSIONS=A8"},
                                                  "abcdefgh") + "tail");
    ASSERT_EQ(a_version_block::read_file(path.c_str(), &block, 0), 1);
    ASSERT_EQ(ut_patch_version_block(path.c_str(), &block, "HOST", "A"), 1);

    static a_version_block patched;
    ASSERT_EQ(a_version_block::read_file(path.c_str(), &patched, 0), 1);
    EXPECT_EQ(patched.key_count, 4u);
    EXPECT_EQ(patched.find_key("HOST"), -1);
    // The cleared entry keeps its slot, so the count stays 4 and later indexes do not shift; only
    // its separator is gone.
    EXPECT_EQ(patched.entries[1].separator, nullptr);
    EXPECT_STREQ(patched.get_value("MODULE"), "m");
    EXPECT_STREQ(patched.get_value("THREADS"), "nothr");
    // The area's letter becomes '?' but its size stays, so the area is still counted and its 8
    // bytes read back as zeros.
    EXPECT_STREQ(patched.get_value("EXTENSIONS"), "?8");
    ASSERT_EQ(patched.extension_count, 1u);
    EXPECT_EQ(std::string(patched.extensions[0].area, 8), std::string(8, '\0'));
}

TEST_F(VersionFiles, PatchOfShortenedFileChangesNothing)
{
    std::string bytes = block_of({"MODULE=m", "HOST=h"});
    std::string path = write("f", bytes);
    ASSERT_EQ(a_version_block::read_file(path.c_str(), &block, 0), 1);
    // Twenty bytes leave the marker and "MODU". The HOST entry began at offset 25, so the offsets
    // held in block now point past the end of the file.
    ASSERT_EQ(truncate(path.c_str(), 20), 0);
    EXPECT_EQ(ut_patch_version_block(path.c_str(), &block, "HOST", NULL), 0);
    EXPECT_EQ(a_version_block::read_file(path.c_str(), &block, 0), 0);
    FILE *f = fopen(path.c_str(), "rb");
    char head[20];
    ASSERT_EQ(fread(head, 1, sizeof head, f), sizeof head);
    fclose(f);
    EXPECT_EQ(std::string(head, 20), bytes.substr(0, 20));
}

// Only regular files are read: a FIFO or /dev/zero answers 0 at once (a
// child under an alarm, so that a hang fails the test).
TEST_F(VersionFiles, SpecialFilesAnswerAtOnce)
{
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::string link = dir + "/link";
    std::string target = write("target", block_of({"MODULE=x"}));
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    struct Case {
        std::string path;
        int follow;
        int found;
    } cases[] = {{fifo, 1, 0}, {fifo, 0, 0}, {"/dev/zero", 1, 0}, {link, 0, 0}, {link, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A blocked read is ended by SIGALRM, which makes WIFEXITED false in the parent.
            alarm(5);
            static a_version_block block;
            // The result travels back as the exit status. _exit skips the exit handlers and stdio
            // buffers inherited from the parent test process.
            _exit(a_version_block::read_file(c.path.c_str(), &block, c.follow));
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(c.found, WEXITSTATUS(status));
    }
}

TEST(VersionNumber, ParseAndText)
{
    a_version_number v;
    ASSERT_EQ(v.parse("12.0.1.4224"), 1);
    EXPECT_STREQ(v.to_string(), "12.0.1.4224");
    EXPECT_EQ(v.parse("12.0.1"), 0);
    // A failed parse leaves the earlier fields untouched.
    EXPECT_EQ(v.build, 4224);
    // Each part follows C prefixes: 0x10 is 16 and 010 is octal 8.
    ASSERT_EQ(v.parse("0x10.010.9.0"), 1);
    EXPECT_EQ(v.major, 16);
    EXPECT_EQ(v.minor, 8);
}

TEST(BuiltBlocks, ProgramBlockHasKeysInOrder)
{
    static a_version_block block;
    ASSERT_EQ(a_version_block::read_file(UTPROBE_PATH, &block, 1), 1);
    const char *keys[] = {"MODULE", "VERSION_CLASS", "VERSION_MAJOR", "VERSION_MINOR", "VERSION_PATCH",
                          "BUILD_NUMBER", "POINTERSIZE", "PLATFORM", "DATE", "TIME", "HOST", "THREADS",
                          "PRODUCTION", "COMPILER", "UNAME", "IDENT", "COPYRIGHT", "EXTENSIONS"};
    // This must stop the test on a mismatch, since the loop below indexes both arrays up to 18. A
    // new key needs the list and both numbers changed.
    ASSERT_EQ(block.key_count, 18u);
    for (uint32_t i = 0; i < 18; ++i)
        EXPECT_STREQ(block.entries[i].key, keys[i]);
    EXPECT_STREQ(block.get_value("MODULE"), "utprobe");
    EXPECT_STREQ(block.get_value("THREADS"), "nothr");
    // The value is in bits and is compared with this test's own pointer width, so both programs
    // must be built for the same width.
    EXPECT_EQ(atoi(block.get_value("POINTERSIZE")), (int)sizeof(void *) * 8);
    EXPECT_EQ(block.extension_count, 1u);
    a_version_number v;
    ASSERT_EQ(v.read_from_file(UTPROBE_PATH), 1);
    EXPECT_STREQ(v.to_string(), "12.0.1.4224");
}

// Returns the command's standard output, read to end of file before pclose waits for the exit
// status. A nonzero status fails the calling test but the text is still returned.
std::string run_output(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    EXPECT_EQ(pclose(p), 0);
    return out;
}

// Counts only lines that begin with the prefix: "UNAME=a\nxUNAME=b" gives 1.
int count_uname_lines(const std::string &text)
{
    int lines = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (text.compare(at, 6, "UNAME=") == 0)
            ++lines;
        // A last line without a newline must be handled apart, because npos + 1 wraps to 0 and
        // would restart the scan forever.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(BuiltBlocks, StartupHookPrintsOneLinePerFile)
{
    EXPECT_EQ(count_uname_lines(run_output("env QORVA_VERSION_INFO=1 " VB_FIXTURE_PROGRAM)), 2);
    // env -u removes a value inherited from the caller's environment, which would otherwise
    // produce output here.
    EXPECT_EQ(run_output("env -u QORVA_VERSION_INFO " VB_FIXTURE_PROGRAM), "");
}

}  // namespace
