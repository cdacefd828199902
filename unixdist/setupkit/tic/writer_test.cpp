/*
 * Tests path collection, class stamping, key building and the writing of tics, with real files
 * under a TestDir. The Writer fixture changes into its directory, and prepare() loads a list and
 * names out.tic; a test then fills a FileSet, calls create() and opens the result with a second
 * Tic. read_entry() unpacks one stream of it through libarchive, so that contents can be compared
 * with the disk. The working directory, environment, failure code and size limit belong to the
 * whole process, so tests must put back what they change and cannot share a process in parallel.
 */
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

#include "builtin_keys.h"
#include "unixdist/setupkit/tic/file_set.h"
#include "unixdist/setupkit/tic/tic.h"
#include "unixdist/setupkit/tic/tic_key.h"
#include "unixdist/setupkit/tic/version_stamper.h"
#include "utils/ut_test_dir.h"
#include "utils/ut_version_block.h"

using namespace std::string_literals;

namespace {

// Joined from two literals at run time, so the 16 bytes do not stand as one literal that a search
// for version blocks could find in the test program.
const std::string kMarker = std::string("@@==Vers") + "ion==@1@";

// The fixed seed gives the same bytes on every run. Such data hardly compresses, which the size
// limit test relies on.
std::string random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string data(n, '\0');
    for (auto& c : data)
        c = (char)random();
    return data;
}

std::string slurp(const std::string& file)
{
    std::string data;
    FILE* f = fopen(file.c_str(), "rb");
    // A file that cannot be opened gives the same empty string as an empty one.
    if (!f)
        return data;
    char piece[65536];
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, f)) > 0)
        data.append(piece, got);
    fclose(f);
    return data;
}

// Runs fn in the directory, then goes back.
template <typename Fn>
void in_directory(const std::string& dir, Fn fn)
{
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    // A failed ASSERT returns from the function it stands in. One inside fn leaves just the
    // lambda, so the change back below still runs.
    ASSERT_EQ(0, chdir(dir.c_str()));
    fn();
    ASSERT_EQ(0, chdir(cwd));
}

// Folds each file's state into its name: "?" for one not present, "+v" for one with a version
// block, so one set comparison checks all three.
std::set<std::string> paths_of(const FileSet& set)
{
    std::set<std::string> paths;
    for (const auto& f : set.files)
        paths.insert(f.first + (f.second.present ? "" : "?") + (f.second.version ? "+v" : ""));
    return paths;
}

TEST(FileSetTest, WalksListsAndMissingPaths)
{
    TestDir dir;
    mkdir(dir.path("d").c_str(), 0755);
    mkdir(dir.path("d/sub").c_str(), 0755);
    // A directory whose name ends in a dot is not walked: hidden is in none of the expected sets,
    // while the plain file bar. is.
    mkdir(dir.path("d/foo.").c_str(), 0755);
    dir.write("d/a", "a");
    // One NUL ends the MODULE field and the second ends the block.
    dir.write("d/sub/b", kMarker + "MODULE=m" + std::string(2, '\0'));
    dir.write("d/foo./hidden", "x");
    dir.write("d/bar.", "dot");
    symlink("a", dir.path("d/l").c_str());
    // Names in a list are taken as they stand: d is not walked and @q is not opened as another
    // list. The 5000 characters come back as two names of 4095 and 905.
    dir.write("files.lst", "bin/x\nd\n@q\n" + std::string(5000, 'n') + "\n");

    FileSet walked;
    EXPECT_EQ(0, walked.add_path(dir.path("d")));
    std::string d = dir.path("d");
    EXPECT_EQ((std::set<std::string>{d + "/a", d + "/bar.", d + "/l", d + "/sub/b+v"}), paths_of(walked));

    // Walking "." must give names without a leading "./".
    in_directory(dir.path("d"), [] {
        FileSet here;
        EXPECT_EQ(0, here.add_path("."));
        EXPECT_EQ((std::set<std::string>{"a", "bar.", "l", "sub/b+v"}), paths_of(here));
    });

    in_directory(dir.path(""), [] {
        FileSet listed;
        EXPECT_EQ(0, listed.add_path("@files.lst"));
        // No name carries "?", though bin/x does not exist: listed names count as present without
        // a look at the disk.
        EXPECT_EQ((std::set<std::string>{"bin/x", "d", "@q", std::string(4095, 'n'),
                                         std::string(905, 'n')}),
                  paths_of(listed));
        // A list that cannot be opened is an error, but a plain path that does not exist is
        // recorded as not present and gives 0.
        EXPECT_EQ(-1, listed.add_path("@missing.lst"));
        EXPECT_EQ(0, listed.add_path("nothere"));
        EXPECT_EQ(0, listed.files["nothere"].present);
        listed.add_names({"d/a"});
        listed.add_file("d/sub/b");
        listed.add_file("d/sub/b");  // one entry, the latest block
        EXPECT_TRUE(listed.files["d/sub/b"].version != nullptr);
        EXPECT_EQ(1, listed.files["d/a"].present);
    });
    FileSet unreadable;
    // d/a is a file, so the lookup fails with something other than ENOENT, and that is an error,
    // not a missing path.
    EXPECT_EQ(-1, unreadable.add_path(dir.path("d/a/x")));  // ENOTDIR
}

TEST(FileSetTest, TreeRelative)
{
    TestDir dir;
    mkdir(dir.path("top").c_str(), 0755);
    mkdir(dir.path("top/mid").c_str(), 0755);
    mkdir(dir.path("top/mid/leaf").c_str(), 0755);
    dir.write("top/mid/leaf/f", "f");
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    // levels is how many of the last path components stay in front of the names found: 2 of
    // top/mid/leaf gives mid/leaf/f. Asking for 5 of a path with two keeps both, and 0 is refused.
    struct Case {
        std::string path;
        int levels;
        int result;
        std::set<std::string> paths;
    } cases[] = {
        {dir.path("top/mid/leaf"), 1, 0, {"leaf/f"}},
        {dir.path("top/mid/leaf"), 2, 0, {"mid/leaf/f"}},
        {dir.path("top/mid/leaf"), 0, -1, {}},
        {"top/mid", 5, 0, {"top/mid/leaf/f"}},
        {"nothere/mid/leaf", 1, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.levels));
        FileSet set;
        in_directory(dir.path(""), [&] {
            EXPECT_EQ(c.result, set.add_tree_relative(c.path, c.levels));
        });
        // A refused call must leave the set empty too.
        EXPECT_EQ(c.paths, paths_of(set));
        char now[4096];
        ASSERT_NE(nullptr, getcwd(now, sizeof now));
        EXPECT_STREQ(cwd, now);
    }
}

TEST(Stamper, SplitPointsAndMarkers)
{
    // The s suffix keeps the NULs inside the literals; a plain char pointer would end at the
    // first.
    const std::string block = "xx" + kMarker + "MODULE=m\0"s"VERSION_CLASS=xx\0"s"\0"s;
    const std::string stamped = "xx" + kMarker + "MODULE=m\0"s"VERSION_CLASS=GA\0"s"\0"s;
    size_t marker_at = 2, class_at = block.find("VERSION_CLASS=") + 14;
    // The marker is at 2 and the class at 41, so the cuts are 0, 3, 9, 18, 31, 40, 41, 42, 43 and
    // 45. They fall inside and right after the marker, inside VERSION_CLASS=, and at 42 between
    // the two class characters.
    std::vector<size_t> cuts = {0, marker_at + 1, marker_at + 7, marker_at + 16, class_at - 10,
                                class_at - 1, class_at, class_at + 1, class_at + 2, block.size()};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        std::string data = block;
        a_version_class_stamper stamper("GA");
        bool first = stamper((uint8_t*)&data[0], cut);
        // For the last cut the pointer is at the string's terminator and the length is 0, so
        // nothing is touched.
        bool second = stamper((uint8_t*)&data[cut], data.size() - cut);
        EXPECT_EQ(stamped, data);
        EXPECT_TRUE(first || second);
        // The first call finishes only if it holds bytes 41 and 42, that is from a cut of 43 on.
        // At 42 each call writes one character.
        EXPECT_EQ(cut >= class_at + 2, first);
    }
    // "@@" at a chunk's end, then the whole marker.
    std::string tricky = "@@" + kMarker + "VERSION_CLASS=xx";
    a_version_class_stamper one("GA");
    EXPECT_FALSE(one((uint8_t*)&tricky[0], 2));
    EXPECT_TRUE(one((uint8_t*)&tricky[2], tricky.size() - 2));
    EXPECT_EQ("@@" + kMarker + "VERSION_CLASS=GA", tricky);

    // In turn: a field before the marker is left alone, only the first block is stamped, an empty
    // class changes nothing, and neither does a file without a marker.
    struct Case {
        std::string in, out;
        const char* version_class;
    } cases[] = {
        {"VERSION_CLASS=xx" + kMarker + "VERSION_CLASS=xx",
         "VERSION_CLASS=xx" + kMarker + "VERSION_CLASS=GA", "GA"},
        {kMarker + "VERSION_CLASS=xx" + kMarker + "VERSION_CLASS=xx",
         kMarker + "VERSION_CLASS=GA" + kMarker + "VERSION_CLASS=xx", "GA"},
        {kMarker + "VERSION_CLASS=xx", kMarker + "VERSION_CLASS=xx", "\0\0"},
        {"no block VERSION_CLASS=xx", "no block VERSION_CLASS=xx", "GA"},
    };
    for (const Case& c : cases) {
        std::string data = c.in;
        a_version_class_stamper stamper(c.version_class);
        stamper((uint8_t*)&data[0], data.size());
        EXPECT_EQ(c.out, data);
    }
}

// One stream of a written tic read back (a link gives its target).
std::string read_entry(Tic& tic, const std::string& entry_path)
{
    const TicTocEntry* entry = tic.find_entry(entry_path);
    int fd = tic.open_entry(entry_path);
    // Both results are tested before entry is used. The text returned differs from what the tests
    // store, so a missing entry fails the comparison.
    if (!entry || fd < 0)
        return "<missing>";
    TicStream stream;
    stream.fd = fd;
    stream.count = entry->stored_length;
    stream.cipher.mode = TIC_CBC_DECIPHER;
    tic.init_cipher(stream);
    struct archive* a = archive_read_new();
    archive_read_support_filter_bzip2(a);
    archive_read_support_format_tar(a);
    std::string out;
    struct archive_entry* e;
    if (archive_read_open(a, &stream, tic_open_cb, tic_read_cb, tic_close_cb) == ARCHIVE_OK &&
        archive_read_next_header(a, &e) == ARCHIVE_OK) {
        if (archive_entry_filetype(e) == AE_IFLNK) {
            // The arrow keeps a link to random from looking like a file that holds that word.
            out = "->" + std::string(archive_entry_symlink(e));
        } else {
            char piece[65536];
            la_ssize_t got;
            // A read error also ends the loop; the shorter text then fails the caller's
            // comparison.
            while ((got = archive_read_data(a, piece, sizeof piece)) > 0)
                out.append(piece, (size_t)got);
        }
    }
    archive_read_free(a);
    return out;
}

class Writer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The code is global, so a failure provoked by an earlier test could still be in it.
        setupkit_failure_code = 0;
        ASSERT_TRUE(dir.ok());
        ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
        // The tests use relative names such as t/empty, in the lists as well as on disk, so both
        // must resolve here.
        ASSERT_EQ(0, chdir(dir.path("").c_str()));
    }
    void TearDown() override
    {
        setupkit_failure_code = 0;
        // Undoes the lowered limit of the size test, even if that test stopped early.
        tic_size_limit = TIC_OFFSET_LIMIT;
        // Members are destroyed after TearDown(), so the process leaves the directory while dir
        // still exists.
        ASSERT_EQ(0, chdir(cwd));
    }
    // Loads `list` into a writer for out.tic.
    void prepare(Tic& tic, const std::string& list)
    {
        std::string list_path = dir.write("list", list);
        // Only the table is filled and the output named here; the tic itself is written by
        // create().
        ASSERT_TRUE(TicToc::load_list(tic.toc(), list_path.c_str()));
        tic.set_path(dir.path("out.tic").c_str());
    }
    TestDir dir;
    char cwd[4096];
};

TEST_F(Writer, RoundTripWithAndWithoutKey)
{
    mkdir("t", 0755);
    dir.write("t/empty", "");
    dir.write("t/random", random_bytes(9000, 1));
    // The marker lies at 8180 to 8195, across the 8192 mark, so a reader working in 8 KiB pieces
    // meets it in two parts.
    dir.write("t/block", random_bytes(8180, 2) + kMarker + "MODULE=m\0"s"VERSION_CLASS=xx\0"s"\0"s);
    dir.write("t/script", "#!/bin/sh\n");
    chmod("t/script", 0755);
    symlink("random", "t/link");
    // The target does not exist, so the writer has to store the link itself and not follow it.
    symlink("gone", "t/dangling");
    // A lone 0xe9 is not valid UTF-8; the name must come back byte for byte.
    dir.write("t/caf\xe9", "latin-1");
    std::string list;
    for (const char* name : {"empty", "random", "block", "script", "link", "dangling", "caf\xe9"})
        list += std::string("t/") + name + ";base;;0;0;0\n";
    std::vector<uint8_t> key(24, 0x5c), other(24, 0x5d);
    for (bool with_key : {true, false}) {
        SCOPED_TRACE(with_key);
        Tic writer(nullptr, false, with_key ? key.data() : nullptr, with_key ? key.size() : 0);
        prepare(writer, list);
        writer.set_version_class("GA");
        FileSet files("t");
        // create() returns true on failure. The code is shown in hex because errno is in its low
        // byte.
        ASSERT_FALSE(writer.create(files, false)) << std::hex << setupkit_failure_code;

        Tic tic(dir.path("out.tic").c_str(), false, with_key ? key.data() : nullptr, key.size() * with_key);
        ASSERT_EQ(7u, tic.toc().entries.size());
        EXPECT_EQ(0, tic.validate());
        tic.set_key(other.data(), other.size());
        // Must fail for the tic written without a key as well, so giving a key is not ignored. The
        // right key is set again before the entries are read.
        EXPECT_NE(0, tic.validate());
        tic.set_key(with_key ? key.data() : nullptr, with_key ? key.size() : 0);

        // The streams must fill the file without gaps: the first starts after the header and each
        // next one where the last ended. The table is ordered by path, hence the sort by offset.
        uint64_t next = TIC_HEADER_SIZE;
        std::vector<std::pair<uint64_t, std::string>> by_offset;
        for (const auto& [p, e] : tic.toc().entries)
            by_offset.emplace_back(e.offset, p);
        std::sort(by_offset.begin(), by_offset.end());
        for (const auto& [offset, p] : by_offset) {
            SCOPED_TRACE(p);
            const TicTocEntry& e = *tic.find_entry(p);
            EXPECT_EQ(next, offset);
            next = offset + e.stored_length;
            if (with_key) {
                // CBC works on 8-byte blocks, so a keyed stream has to be padded. Without a key
                // any length will do.
                EXPECT_EQ(0u, e.stored_length % 8);
            }
            struct stat status;
            ASSERT_EQ(0, lstat(p.c_str(), &status));
            // For a link, lstat gives the length of its target: 6 for t/link, which points to
            // random.
            EXPECT_EQ((uint64_t)status.st_size, e.size);
            std::string expected = S_ISLNK(status.st_mode) ? "" : slurp(p);
            if (S_ISLNK(status.st_mode)) {
                char target[256];
                // readlink adds no terminator, so the length must come from n.
                ssize_t n = readlink(p.c_str(), target, sizeof target);
                expected = "->" + std::string(target, (size_t)n);
            }
            std::string got = read_entry(tic, p);
            if (p == "t/block") {
                // The file on disk still says xx; only the stored copy was stamped. 14 is the
                // length of VERSION_CLASS=.
                size_t at = expected.find("VERSION_CLASS=") + 14;
                ASSERT_NE(std::string::npos, at);
                expected.replace(at, 2, "GA");
            }
            EXPECT_EQ(expected, got);
        }
        // The version block follows the last stream, and the entry table follows the block.
        EXPECT_EQ(next, tic.header().version_offset);
        EXPECT_EQ(next + tic.header().version_length, tic.header().entries_offset);
    }
}

TEST_F(Writer, SetMembersAndIncludeAll)
{
    dir.write("a", "a");
    dir.write("empty", "");
    // The second field names options. The third makes the path the anchor of the option named
    // there, so "anchor" becomes the anchor of docs; bare has neither.
    const std::string list = "a;base;;0;0;0\nempty;base;;0;0;0\nout.tic;base;;0;0;0\n"
                             "anchor;;docs;0;0;0\nbare;;;0;0;0\n";
    for (bool include_all : {false, true}) {
        SCOPED_TRACE(include_all);
        Tic writer(nullptr, false, nullptr, 0);
        prepare(writer, list);
        symlink("out.tic", "alias.tic");
        FileSet files;
        // The tic is a member of its own file set. It cannot hold itself, so create() must pass
        // over it and still succeed.
        files.add_names({"a", "empty", "out.tic"});
        ASSERT_FALSE(writer.create(files, include_all));
        // Listed through a link, the tic is still itself.
        Tic relinked(nullptr, false, nullptr, 0);
        prepare(relinked, list);
        // Replaces the path set by prepare(), so the output is now named by the link while the set
        // still says out.tic.
        relinked.set_path("alias.tic");
        ASSERT_FALSE(relinked.create(files, include_all));

        Tic tic("out.tic", false, nullptr, 0);
        // Streams start after the header, so offset 0 means that nothing was stored.
        EXPECT_EQ(0u, tic.find_entry("out.tic") ? tic.find_entry("out.tic")->offset : 0);
        EXPECT_EQ(0u, tic.find_entry("empty")->size);
        // An empty file still gets a stream, for its tar header, so its offset is not 0 even
        // though its size is.
        EXPECT_NE(0u, tic.find_entry("empty")->offset);
        // Neither path is in the file set, so they reach the table only when include_all is set.
        EXPECT_EQ(include_all, tic.find_entry("anchor") != nullptr);
        EXPECT_EQ(include_all, tic.find_entry("bare") != nullptr);
        EXPECT_EQ("anchor", tic.toc().options.anchors["docs"]);
        // Otherwise symlink() in the next round would fail with EEXIST.
        unlink("alias.tic");
    }
}

TEST_F(Writer, FailuresStopTheWrite)
{
    mkdir("dir", 0755);
    // A plain open of a fifo for reading waits for a writer, so the test would hang if the file
    // type were not handled.
    mkfifo("fifo", 0600);
    struct Case {
        const char* path;
        // The low byte is errno and a number stands above it: with ENOENT = 2, (1055 << 8) | 2 is
        // 270082. A path that is not in the table gives -1 instead.
        int64_t code;
    } cases[] = {{"dir", (1072 << 8) | EISDIR}, {"fifo", (1072 << 8) | EINVAL},
                 {"missing", (1055 << 8) | ENOENT}, {"unlisted", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        setupkit_failure_code = 0;
        Tic writer(nullptr, false, nullptr, 0);
        prepare(writer, "dir;b;;0;0;0\nfifo;b;;0;0;0\nmissing;b;;0;0;0\n");
        FileSet files;
        files.add_names({c.path});
        testing::internal::CaptureStderr();
        EXPECT_TRUE(writer.create(files, false));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.code, setupkit_failure_code);
        if (c.code == -1) {
            EXPECT_EQ("File not in toc: unlisted\n", err);
        }
        // A file may be left behind, but it must not open as a tic.
        Tic partial("out.tic", false, nullptr, 0);
        EXPECT_EQ(-1, partial.descriptor());
    }
}

TEST_F(Writer, SizeLimitRefusesTheWrite)
{
    // 3 MiB that do not shrink under bzip2, against a limit of 1 MiB, so the limit is met in the
    // middle of the stream.
    dir.write("big", random_bytes(3 << 20, 4));
    tic_size_limit = 1 << 20;
    Tic writer(nullptr, false, nullptr, 0);
    prepare(writer, "big;b;;0;0;0\n");
    FileSet files;
    files.add_names({"big"});
    EXPECT_TRUE(writer.create(files, false));
    EXPECT_EQ(EFBIG, setupkit_failure_code & 0xff);
    struct stat status;
    ASSERT_EQ(0, stat("out.tic", &status));
    // The bytes written so far remain, but stay under the limit of 1048576.
    EXPECT_LT(status.st_size, 1 << 20);
    Tic partial("out.tic", false, nullptr, 0);
    EXPECT_EQ(-1, partial.descriptor());
}

TEST_F(Writer, VersionBlock)
{
    // Fixes the +0000 in TIME and the UTC in IDENT that are checked below; tzset makes the C
    // library read the variable again.
    setenv("TZ", "UTC", 1);
    tzset();
    dir.write("a", "a");
    for (const char* module : {"veltrix", "nimbra"}) {
        // Two NULs stand for an empty class. The test of the first character below tells the two
        // cases apart.
        for (const char* version_class : {"GA", "\0\0"}) {
            SCOPED_TRACE(std::string(module) + " " + version_class);
            Tic writer(nullptr, false, nullptr, 0);
            prepare(writer, "a;b;;0;0;0\n");
            writer.set_module(module);
            writer.set_version_class(version_class);
            // The variable is set in one case and unset in the other, where the PLATFORM field
            // must still be there but empty.
            if (*version_class)
                setenv("PLATFORM", "linux-x", 1);
            else
                unsetenv("PLATFORM");
            FileSet files;
            files.add_names({"a"});
            ASSERT_FALSE(writer.create(files, false));

            Tic tic("out.tic", false, nullptr, 0);
            std::string file = slurp("out.tic");
            std::string block = file.substr(tic.header().version_offset, tic.header().version_length);
            EXPECT_EQ(0, block.compare(0, 16, kMarker));
            EXPECT_EQ(std::string(2, '\0'), block.substr(block.size() - 2));
            std::vector<std::string> keys, values;
            size_t at = 16;
            // The fields start after the 16 marker bytes, each ended by a NUL, and a NUL where a
            // field should start ends the block. MODULE=veltrix has 14 characters, so at goes from
            // 16 to 31.
            while (at < block.size() && block[at] != '\0') {
                std::string text(block.c_str() + at);
                keys.push_back(text.substr(0, text.find('=')));
                // Cut at the first "=", so a value may hold further ones.
                values.push_back(text.substr(text.find('=') + 1));
                at += text.size() + 1;
            }
            // The order is checked too, and the indexes below rest on it: 6 is PLATFORM, 12
            // MACHINE and 15 IDENT.
            EXPECT_EQ((std::vector<std::string>{"MODULE", "VERSION_CLASS", "VERSION_MAJOR",
                                                "VERSION_MINOR", "VERSION_PATCH", "BUILD_NUMBER",
                                                "PLATFORM", "DATE", "TIME", "HOST", "THREADS",
                                                "POINTERSIZE", "MACHINE", "PRODUCTION", "UNAME",
                                                "IDENT"}),
                      keys);
            bool nimbra = std::string(module) == "nimbra";
            EXPECT_EQ(module, values[0]);
            EXPECT_EQ(*version_class ? "GA" : "", values[1]);
            EXPECT_EQ(nimbra ? "1" : "12", values[2]);
            EXPECT_EQ(*version_class ? "linux-x" : "", values[6]);
            EXPECT_TRUE(testing::internal::RE::FullMatch(values[7], "[0-9]{4}/[0-9]{2}/[0-9]{2}")) << values[7];
            EXPECT_TRUE(testing::internal::RE::FullMatch(values[8], "[0-9]{2}:[0-9]{2}:[0-9]{2}[+]0000")) << values[8];
            EXPECT_EQ("nothr", values[10]);
            EXPECT_EQ("0", values[11]);
            EXPECT_EQ("production", values[13]);
            // IDENT repeats the module, version and machine, so for veltrix it must begin with
            // veltrix/12.0.1/P/ and the MACHINE value.
            std::string ident_start = std::string(module) + (nimbra ? "/1.0.0/P/" : "/12.0.1/P/") + values[12] + "/";
            EXPECT_EQ(0, values[15].compare(0, ident_start.size(), ident_start)) << values[15];
            EXPECT_NE(std::string::npos, values[15].find("/4224/OPT/")) << values[15];
            EXPECT_NE(std::string::npos, values[15].find(" UTC ")) << values[15];
            uint8_t version[3];
            // Read from the raw file and not through header(), which pins the place: byte 100 is
            // the major version and byte 102 the patch.
            memcpy(version, file.data() + 100, 3);
            EXPECT_EQ(nimbra ? 1 : 12, version[0]);
            EXPECT_EQ(nimbra ? 0 : 1, version[2]);

            // Static, so one object off the stack serves all four rounds, and each read has to
            // replace the values of the last.
            static a_version_block read;
            ASSERT_EQ(1, a_version_block::read_file("out.tic", &read, 0));
            EXPECT_STREQ(module, read.get_value("MODULE"));
        }
    }
    unsetenv("PLATFORM");
}

TEST(TicKey, BuiltFromTheTable)
{
    const uint8_t expected[] = {TIC_KEY_BYTES};
    uint8_t first[TIC_KEY_BUFFER], second[TIC_KEY_BUFFER];
    size_t length = tic_build_key(first);
    ASSERT_EQ(sizeof expected, length);
    EXPECT_EQ(0, memcmp(expected, first, length));
    // The key must hold no zero byte within its length.
    EXPECT_EQ(nullptr, memchr(first, 0, length));
    EXPECT_EQ(length, tic_build_key(second));
    // Compares the whole buffers, which start uninitialized, so tic_build_key must also give the
    // bytes after the key the same values each time.
    EXPECT_EQ(0, memcmp(first, second, sizeof first));
}

}  // namespace
