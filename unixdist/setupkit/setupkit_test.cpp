/*
 * Checks the installer from its command line down to the files it leaves on disk. The first tests
 * feed word lists to the parsers and compare the chosen command, its fields, the exit status and
 * the printed text. The Engine tests pack small archives in a temporary directory, step into its
 * dst directory, install by relative path and read back files, backups, hook calls and
 * setupkit_failure_code. The working directory, that code and install_progress_stream belong to
 * the whole process, so Engine resets the first two around its tests and the progress test clears
 * the third.
 */
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "unixdist/setupkit/install_progress.h"
#include "unixdist/setupkit/setupkit_commands.h"
#include "unixdist/setupkit/setupkit_switches.h"
#include "unixdist/setupkit/tic/file_set.h"
#include "unixdist/setupkit/tic/tic.h"
#include "unixdist/setupkit/tic/mode_string.h"
#include "utils/ut_test_dir.h"

namespace {

// A file that cannot be opened reads as an empty string, so a match with non-empty text also
// proves that the file exists.
std::string slurp(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The separator depends on the text gathered so far, not on the position, so empty words at the
// front leave no trace in the result.
std::string joined(const std::vector<std::string>& words)
{
    std::string all;
    for (const std::string& w : words)
        all += (all.empty() ? "" : " ") + w;
    return all;
}

TEST(CommandLineTest, ChoosesCommandAndOptions)
{
    // The rows fix the scanning rules. Options end at the first word that is not a known switch,
    // so "list x.tic -a" keeps all at 0 and passes "-a" on as an argument. A value is taken as it
    // stands, even "-d" after "-o", and of two "-o" the last wins. A switch that the command lacks
    // stays in the arguments, as "-o a t" does for options.
    struct Case {
        std::vector<const char*> argv;
        const char* kind;
        const char* fields;  // directory|options|backup|log|all
        const char* rest;
        bool missing;
    } cases[] = {
        {{"setupkit", "INSTALL", "x.tic"}, "install", "||||", "x.tic", false},
        {{"setupkit", "Install", "x.tic"}, "install", "||||", "x.tic", false},
        {{"setupkit", "installer", "x"}, "usage", "||||", "setupkit installer x", false},
        {{"setupkit", "list", "-a", "-o", "base", "x.tic"}, "list", "|base|||1", "x.tic", false},
        {{"setupkit", "list", "x.tic", "-a"}, "list", "||||0", "x.tic -a", false},
        {{"setupkit", "space", "-o"}, "space", "||||", "", true},
        {{"setupkit", "space", "-o", "a", "-o", "b", "x.tic"}, "space", "|b|||", "x.tic", false},
        {{"setupkit", "install", "-o", "-d", "x.tic"}, "install", "|-d|||", "x.tic", false},
        {{"setupkit", "install", "--log", "l", "--backup", "b", "--directory", "d", "--options", "o", "t"},
         "install", "d|o|b|l|", "t", false},
        {{"setupkit", "list", "--all", "t"}, "list", "||||1", "t", false},
        {{"setupkit", "install", "-x", "t"}, "install", "||||", "-x t", false},
        {{"setupkit", "install", "--", "t"}, "install", "||||", "-- t", false},
        {{"setupkit", "install", "-", "t"}, "install", "||||", "- t", false},
        {{"setupkit", "options", "-o", "a", "t"}, "options", "||||", "-o a t", false},
        {{"setupkit", "options", "-d", "dir", "t"}, "options", "dir||||", "t", false},
        {{"setupkit", "validate", "-d", "t"}, "validate", "||||", "-d t", false},
        {{"setupkit", "version"}, "version", "||||", "", false},
        {{"setupkit", "version", "MODULE"}, "version", "||||", "MODULE", false},
        {{"setupkit"}, "usage", "||||", "setupkit", false},
        {{}, "usage", "||||", "", false},
    };
    for (const Case& c : cases) {
        // This vector has no closing null, so the parser has to go by the count alone; for the row
        // without words data() may even be null.
        std::vector<char*> argv;
        for (const char* word : c.argv)
            argv.push_back(const_cast<char*>(word));
        SCOPED_TRACE(joined(std::vector<std::string>(c.argv.begin(), c.argv.end())));
        CommandLine line = parse_command_line((int)argv.size(), argv.data());
        Command* command = line.command.get();
        // The first cast that succeeds names the command, and "?" marks a type that none of them
        // matches.
        std::string kind = dynamic_cast<CommandInstall*>(command)    ? "install"
                           : dynamic_cast<CommandList*>(command)     ? "list"
                           : dynamic_cast<CommandSpace*>(command)    ? "space"
                           : dynamic_cast<CommandOptions*>(command)  ? "options"
                           : dynamic_cast<CommandValidate*>(command) ? "validate"
                           : dynamic_cast<CommandVersion*>(command)  ? "version"
                           : dynamic_cast<CommandUsage*>(command)    ? "usage"
                                                                      : "?";
        EXPECT_EQ(c.kind, kind);
        // A cast that yields null adds empty text, so an option the command does not have looks
        // the same as one left unset. Only the last field tells them apart: list prints 0 or 1,
        // other commands nothing. For "list -a -o base x.tic" the result is "|base|||1".
        std::string fields;
        auto* with_directory = dynamic_cast<CommandWithDirectory*>(command);
        auto* with_options = dynamic_cast<CommandWithOptions*>(command);
        auto* install = dynamic_cast<CommandInstall*>(command);
        auto* list = dynamic_cast<CommandList*>(command);
        fields += with_directory ? with_directory->directory : "";
        fields += "|" + (with_options ? with_options->options : "");
        fields += "|" + (install ? install->backup : "");
        fields += "|" + (install ? install->log : "");
        fields += "|" + std::string(list ? (list->all ? "1" : "0") : "");
        EXPECT_EQ(c.fields, fields);
        EXPECT_EQ(c.rest, joined(command->args));
        EXPECT_EQ(c.missing, line.missing_value);
    }
}

TEST(CommandLineTest, StatusesAndUsageTexts)
{
    // An empty usage means that stderr must stay silent. The rows pin a difference between
    // commands: install without a tic ends with 255 and its usage text, while list and validate
    // without one return 0 and print nothing.
    struct Case {
        std::vector<const char*> argv;
        int status;
        const char* usage;
    } cases[] = {
        {{"setupkit"}, 0, "usage: setupkit <command> [options] [args [...]]\n"},
        {{"./sk", "nothing"}, 0, "usage: ./sk <command> [options] [args [...]]\n"},
        {{}, 0, "usage: setupkit <command> [options] [args [...]]\n"},
        {{"s", "space", "-o"}, 255, "usage: space [-d <install_dir>] [-o <options>] <tic> [<tic> [...]]\n"},
        {{"s", "version", "x"}, 255, "usage: version <parameter> <file>\n"},
        {{"s", "install"}, 255,
         "usage: install [-l <log>] [-b <backup_dir>] [-d <install_dir>] [-o <options>] <tic> [<tic> [...]]\n"},
        {{"s", "list", "-o"}, 255, "usage: list [-a] [-d <install_dir>] [-o <options>] <tic> [<tic> [...]]\n"},
        {{"s", "options", "-d"}, 255, "usage: options [-d <install_dir>] <tic> [<tic> [...]]\n"},
        {{"s", "list"}, 0, ""},
        {{"s", "validate"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        for (const char* word : c.argv)
            argv.push_back(const_cast<char*>(word));
        // The closing null follows the convention for main and is left out of the count passed
        // below. It also gives the row without words a valid pointer.
        argv.push_back(nullptr);
        // Both streams are captured so that the command's output does not mix with the test
        // report; each capture must be fetched before the next row starts another.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        int status = setupkit_dispatch((int)c.argv.size(), argv.data());
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.status, status);
        if (*c.usage)
            EXPECT_EQ(std::string("Veltrix Install Utility Version 12.0.1.4224\n") + c.usage, err);
        else
            EXPECT_EQ("", err);
    }
}

TEST(InstallProgressTest, LinesWidthsAndFinish)
{
    TestDir dir;
    std::string file = dir.path("progress");
    // The progress code writes to this global stream, so pointing it at a file lets the test
    // compare the exact bytes, carriage returns included.
    install_progress_stream = fopen(file.c_str(), "w+");
    InstallProgress progress;
    progress.clear();
    // The second argument of update is added up against this total: 10 of 200 gives 5%, then 100
    // of 200 gives 50%, then 200 of 200 gives 100%.
    progress.total = 200;
    progress.update("bin/a", 10);
    progress.update("bin/b", 90);
    progress.update("bin/c", 100);
    // A shorter line must cover the one before it: "100% bin/c" has ten characters, so "100% x" is
    // padded with four spaces.
    progress.update("x", 0);
    progress.update(std::string(100, 'p').c_str(), 0);
    progress.finish();
    InstallProgress empty;
    empty.clear();
    empty.update("e", 0);  // total 0: no division
    empty.finish();
    // With no update before it, finish must write nothing, which is why the expected text ends
    // with the line of the second object.
    InstallProgress unused;
    unused.clear();
    unused.finish();
    // Closing flushes the text before slurp reads it, and the reset keeps later code from writing
    // to a closed stream.
    fclose(install_progress_stream);
    install_progress_stream = nullptr;
    // The name of 100 characters is cut to 74, which with the five of "100% " makes a line of 79.
    // finish then blanks exactly those 79 columns.
    std::string long_line = "100% " + std::string(74, 'p');
    EXPECT_EQ("  5% bin/a\r 50% bin/b\r100% bin/c\r100% x    \r" + long_line + "\r" +
                  std::string(79, ' ') + "\n" + "100% e\r      \n",
              slurp(file));
}

TEST(InstallLogTest, LogLine)
{
    TestDir dir;
    std::string file = dir.path("log");
    FILE* log = fopen(file.c_str(), "w");
    // No archive is needed here, because the hook is called directly. The mode 0100644 becomes the
    // text "-rw-r--r--", and the last two arguments, 7 and 9, do not show up in the line.
    SetupkitTic tic({}, false, nullptr, 0);
    tic.set_log(log);
    tic.on_extract("bin/x", 1234, 0100644, 7, 9);
    fclose(log);
    EXPECT_EQ("-rw-r--r--       1234 bin/x\n", slurp(file));
}

TEST(MakeDirs, CreatesAndRefuses)
{
    TestDir dir;
    EXPECT_EQ(0, make_dirs(dir.path("a/b/c").c_str()));
    struct stat status;
    EXPECT_EQ(0, stat(dir.path("a/b/c").c_str(), &status));
    // A directory that already exists counts as success, so callers need not look first.
    EXPECT_EQ(0, make_dirs(dir.path("a/b").c_str()));
    dir.write("f", "x");
    // errno is cleared before each refusal so that ENOTDIR can only come from the call under test.
    // A plain file gives that error both in the middle of the path and at its end.
    errno = 0;
    EXPECT_EQ(-1, make_dirs(dir.path("f/b/c").c_str()));
    EXPECT_EQ(ENOTDIR, errno);
    errno = 0;
    EXPECT_EQ(-1, make_dirs(dir.path("f").c_str()));
    EXPECT_EQ(ENOTDIR, errno);
}

TEST(ParseSwitches, TableDriven)
{
    int flag = 0, other = 0, number = -1, rest = -1;
    const char* text = nullptr;
    // Slots that are not written out are zero, and kind 0 ends each list. Switch f fills two
    // targets at once, n takes two words, and r stops the scan. The targets are the locals above,
    // so every scan writes into the same variables.
    const a_cmd_switch table[] = {
        {"f", {{1, &flag, 7}, {3, &other, 9}}, {}},
        {"n", {}, {{2, &number, nullptr}, {3, &text, nullptr}}},
        {"r", {}, {{4, &rest, nullptr}}},
        {nullptr, {}, {}},
    };
    // index is the place where the scan stopped. In "-n -5" that is 1, the refused value; in "-n
    // 42 t -f" it is 4, the end. "-n 3" runs out of words for its second slot and still returns 0.
    // "-r a b" returns 2, the number of words after the switch.
    struct Case {
        std::vector<const char*> words;
        int result;
        int index;
    } cases[] = {
        {{"-f", "x"}, 0, 1},
        {{"-n", "42", "t", "-f"}, 0, 4},
        {{"-n", "-5"}, -1, 1},
        {{"-q"}, -1, 0},
        {{"-n", "3"}, 0, 2},
        {{"-r", "a", "b"}, 2, 1},
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        // The table points at these variables, so values from the previous row would otherwise
        // carry over.
        flag = other = 0;
        number = rest = -1;
        text = nullptr;
        std::vector<char*> argv;
        for (const char* w : c.words)
            argv.push_back(const_cast<char*>(w));
        // A start value that no row expects shows that the parser sets the index in each case,
        // failures included.
        int index = -9;
        SCOPED_TRACE(joined(std::vector<std::string>(c.words.begin(), c.words.end())));
        EXPECT_EQ(c.result, ut_parse_switches((int)argv.size(), argv.data(), table, &index));
        EXPECT_EQ(c.index, index);
    }
    // The rows above check only result and index; these two scans check what is stored.
    std::vector<const char*> words = {"-f", "-n", "42", "t"};
    int index;
    ut_parse_switches(4, const_cast<char**>(words.data()), table, &index);
    EXPECT_EQ(7, flag);
    EXPECT_EQ(9, other);
    EXPECT_EQ(42, number);
    EXPECT_STREQ("t", text);
    words = {"-n", "3"};
    number = -1;
    text = nullptr;
    ut_parse_switches(2, const_cast<char**>(words.data()), table, &index);
    EXPECT_EQ(3, number);
    EXPECT_EQ(nullptr, text);  // words ran out
}

// Records what the engine reports.
class RecordingTic : public MultiTic {
public:
    using MultiTic::MultiTic;
    void on_extract(const char* path, uint32_t size, uint32_t, uint64_t done, uint64_t total) override
    {
        // done is the sum of the sizes before this file, not including it, and the mode is left
        // out. A call reads, for example, "b1 300 150/450".
        calls.push_back(std::string(path) + " " + std::to_string(size) + " " + std::to_string(done) +
                        "/" + std::to_string(total));
    }
    std::vector<std::string> calls;
};

// Gives each test a src directory to pack from and a dst directory to install into. A test first
// creates files with src, then calls pack, and only then enter_dst, because pack ends by returning
// to the starting directory.
class Engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The code is global and a failing install leaves it set, so each test starts and ends
        // with zero.
        setupkit_failure_code = 0;
        ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
        mkdir(dir.path("src").c_str(), 0755);
        mkdir(dir.path("dst").c_str(), 0755);
        // A fixed mask makes the permissions of created files independent of the environment the
        // tests run in.
        umask(022);
    }
    void TearDown() override
    {
        setupkit_failure_code = 0;
        ASSERT_EQ(0, chdir(cwd));
    }
    // The name may contain directories, which are created first. The unnamed stream is destroyed
    // at the end of its statement, so the bytes are in the file before the path is returned.
    std::string src(const std::string& name, const std::string& bytes)
    {
        std::string p = dir.path("src/" + name);
        size_t slash = p.find_last_of('/');
        make_dirs(p.substr(0, slash).c_str());
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // Packs the listed source paths into tic (in src), every one "base".
    std::string pack(const std::string& tic_name, const std::vector<std::string>& paths,
                     const std::string& extra_list = "")
    {
        // Each path becomes one list line, such as "b1;base;;0;0;0". extra_list adds entries that
        // have no file in the set handed to create.
        std::string list;
        for (const std::string& p : paths)
            list += p + ";base;;0;0;0\n";
        std::ofstream(dir.path("list"), std::ios::binary) << list << extra_list;
        std::string tic_path = dir.path(tic_name);
        // The names in paths are relative, so the files can be found only from within src. The
        // archive and the list are addressed through dir instead.
        EXPECT_EQ(0, chdir(dir.path("src").c_str()));
        Tic tic(nullptr, false, key, sizeof key);
        EXPECT_TRUE(TicToc::load_list(tic.toc(), dir.path("list").c_str()));
        tic.set_path(tic_path.c_str());
        FileSet files;
        files.add_names(paths);
        // create reports failure with true, hence the inverted check; the code is printed in hex
        // because its parts are packed at a bit boundary.
        EXPECT_FALSE(tic.create(files, false)) << std::hex << setupkit_failure_code;
        EXPECT_EQ(0, chdir(cwd));
        return tic_path;
    }
    // Installed files and backup trees are given as relative paths, so they land wherever the
    // process stands at that moment.
    void enter_dst() { ASSERT_EQ(0, chdir(dir.path("dst").c_str())); }

    TestDir dir;
    char cwd[4096];
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

TEST_F(Engine, OrderHookArgumentsAndSelection)
{
    src("b1", std::string(300, 'b'));
    src("a1", std::string(100, 'a'));
    src("c2", std::string(50, 'c'));
    // The extra entries are one without an option and an anchor under "docs". Neither has file
    // data, so they can be selected or skipped without anything being extracted.
    std::string one = pack("1.tic", {"b1", "a1"}, "none;;;0;0;0\n#anchor;;docs;0;0;0\n");
    std::string two = pack("2.tic", {"c2"});
    enter_dst();
    // The archives are handed over in reverse to show that neither this order nor that of the
    // packed names decides: a1 still comes first.
    RecordingTic tics({two, one}, false, key, sizeof key);
    ASSERT_EQ(0, tics.validate());
    EXPECT_EQ(0, tics.install("base", ""));
    // Stream order: a1 (104 in 1.tic), c2 (104 in 2.tic), then b1.
    ASSERT_EQ(3u, tics.calls.size());
    EXPECT_EQ("a1 100 0/450", tics.calls[0]);
    // The total is 100 + 300 + 50 = 450 over both archives, and a1 and c2 account for the 150 done
    // before b1.
    EXPECT_EQ("b1 300 150/450", tics.calls[2]);
    EXPECT_EQ(std::string(300, 'b'), slurp("b1"));
    EXPECT_EQ(std::string(50, 'c'), slurp("c2"));
    struct stat status;
    EXPECT_NE(0, lstat("none", &status));

    // "docs" selects just the anchor and the empty option list selects nothing. Both succeed
    // without a hook call, and no backup directory is created when there is nothing to back up.
    RecordingTic nothing({one}, false, key, sizeof key);
    EXPECT_EQ(0, nothing.install("docs", ""));
    EXPECT_EQ(0, nothing.install("", "bak"));
    EXPECT_TRUE(nothing.calls.empty());
    EXPECT_NE(0, lstat("bak", &status));
}

TEST_F(Engine, FailureKeepsEarlierFilesAndBackups)
{
    src("a", "new a");
    src("b", "new b");
    std::string tic = pack("t.tic", {"a", "b"});
    // Damage the second stream.
    Tic reader(tic.c_str(), false, nullptr, 0);
    // The offset from the table of contents is where the stream of b starts, so three bytes
    // further is inside its data. Flipping one bit there keeps all lengths and offsets as they
    // were.
    uint64_t at = reader.find_entry("b")->offset + 3;
    int fd = open(tic.c_str(), O_RDWR);
    char byte;
    ASSERT_EQ(1, pread(fd, &byte, 1, (off_t)at));
    byte ^= 1;
    ASSERT_EQ(1, pwrite(fd, &byte, 1, (off_t)at));
    close(fd);
    enter_dst();
    std::ofstream("a") << "old a";
    std::ofstream("b") << "old b";
    RecordingTic tics({tic}, false, key, sizeof key);
    EXPECT_EQ(0, tics.validate());  // the TOC is intact
    EXPECT_EQ(-1, tics.install("base", "bak"));
    // The code sits above the low eight bits, which other checks here compare with an errno value.
    EXPECT_EQ(1407, setupkit_failure_code >> 8);
    EXPECT_EQ("new a", slurp("a"));
    EXPECT_EQ("old a", slurp("bak/a"));
    EXPECT_EQ("old b", slurp("b"));  // neither written nor backed up
    struct stat status;
    EXPECT_NE(0, lstat("bak/b", &status));
    // The hook ran for a alone, so a file whose stream fails is not reported as extracted.
    EXPECT_EQ(1u, tics.calls.size());
}

TEST_F(Engine, ReusedBackupTreeKeepsTheFirstBackup)
{
    src("lib/a", "new a");
    src("lib/new", "new file");
    src("c", "new c");
    std::string tic = pack("t.tic", {"lib/a", "lib/new", "c"});
    enter_dst();
    mkdir("lib", 0755);
    std::ofstream("lib/a") << "old a";
    // A check that follows links would call c absent and lose it; the backup has to hold the link
    // itself.
    symlink("nowhere", "c");  // a dangling link is moved, not taken as absent
    {
        MultiTic tics({tic}, false, key, sizeof key);
        ASSERT_EQ(0, tics.install("base", "bak"));
    }
    char target[64] = {};
    // "nowhere" has seven characters. readlink adds no terminator, so the length is what gets
    // compared.
    EXPECT_EQ(7, readlink("bak/c", target, sizeof target));
    EXPECT_EQ("old a", slurp("bak/lib/a"));
    // lib/new did not exist before the install, so the backup tree holds a note in its place
    // instead of an old file.
    EXPECT_EQ("created as lib/new\n", slurp("bak/lib/new"));
    EXPECT_EQ("new c", slurp("c"));

    // Again into the same tree, with one more path it lacks.
    std::ofstream("lib/a") << "changed";
    // The second run now meets both cases: bak/lib/a is present and must survive, so "changed" is
    // overwritten without a copy, while lib/new has no backup any more and gets one.
    unlink("bak/lib/new");
    {
        MultiTic tics({tic}, false, key, sizeof key);
        ASSERT_EQ(0, tics.install("base", "bak"));
    }
    EXPECT_EQ("old a", slurp("bak/lib/a"));
    EXPECT_EQ("new a", slurp("lib/a"));
    EXPECT_EQ(7, readlink("bak/c", target, sizeof target));
    EXPECT_EQ("new file", slurp("bak/lib/new"));  // lacked: the current file moved there

    // A directory where a backup belongs fails the install.
    mkdir("bak2", 0755);
    mkdir("bak2/c", 0755);
    MultiTic tics({tic}, false, key, sizeof key);
    EXPECT_EQ(-1, tics.install("base", "bak2"));
    EXPECT_EQ((1385 << 8) | EISDIR, setupkit_failure_code);
}

TEST_F(Engine, BackupTreeRefusesLinksAndDotDot)
{
    src("lib/a", "new a");
    std::string tic = pack("t.tic", {"lib/a"});
    enter_dst();
    mkdir("outside", 0755);
    mkdir("bak", 0755);
    // The link target is resolved from bak, so it leads to dst/outside. Following it would put the
    // backup at outside/a, which the last check rules out.
    symlink("../outside", "bak/lib");
    mkdir("lib", 0755);
    std::ofstream("lib/a") << "old a";
    MultiTic tics({tic}, false, key, sizeof key);
    EXPECT_EQ(-1, tics.install("base", "bak"));
    EXPECT_EQ(1385, setupkit_failure_code >> 8);
    // The refusal has to come before the original is moved or replaced, so the old file is still
    // in place.
    EXPECT_EQ("old a", slurp("lib/a"));
    struct stat status;
    EXPECT_NE(0, lstat("outside/a", &status));
}

// A tic whose one stream is made by `fill` (an archive entry of our own),
// under the TOC path `toc_path`.
std::string custom_tic(const std::string& file, const std::string& toc_path,
                       void (*fill)(struct archive*))
{
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // Space for the header is skipped and filled last, because its offset and MAC are known only
    // once the rest has been written.
    lseek(fd, TIC_HEADER_SIZE, SEEK_SET);
    TicStream stream;
    stream.fd = fd;
    struct archive* a = archive_write_new();
    archive_write_add_filter_bzip2(a);
    archive_write_set_format_pax(a);
    archive_write_set_bytes_per_block(a, 8192);
    // With a last block size of 1, libarchive does not pad the end of the stream, so the stored
    // length is that of the compressed data.
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(a, &stream, tic_open_cb, tic_write_cb, tic_close_cb);
    fill(a);
    // Closing pushes the remaining output through the callbacks. stream.count and stream.mac are
    // final only after this, and fd has to stay open for the table of contents.
    archive_write_close(a);
    archive_write_free(a);
    TicToc toc;
    TicTocEntry& entry = toc.entries[toc_path];
    entry.offset = TIC_HEADER_SIZE;
    entry.stored_length = stream.count;
    entry.size = 5;
    memcpy(entry.mac, stream.mac, sizeof entry.mac);
    // base is the first option registered, so it has the lowest bit, and the mask 1 below selects
    // the entry under it.
    TicOptions::register_mask(toc.options, "base");
    entry.select_mask = 1;
    TicHeader header;
    TicToc::write(toc, fd, header, false);
    close(fd);
    Tic writer(nullptr, false, nullptr, 0);
    writer.set_path(file.c_str());
    // The MAC is computed from the finished file, starting from the offset that TicToc::write put
    // into the header, so it cannot be taken earlier.
    writer.compute_mac(header.entries_offset, header.mac, sizeof header.mac);
    uint8_t raw[TIC_HEADER_SIZE];
    header.encode(raw);
    // Opened without truncation, so the write at offset 0 fills only the gap left for the header.
    fd = open(file.c_str(), O_WRONLY);
    pwrite(fd, raw, sizeof raw, 0);
    close(fd);
    return file;
}

void write_entry(struct archive* a, const char* path, mode_t type, const char* hardlink)
{
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path);
    archive_entry_set_filetype(e, type);
    archive_entry_set_perm(e, 0644);
    if (hardlink)
        archive_entry_set_hardlink(e, hardlink);
    // The size in the header has to match the data that follows: five bytes for "hello", and zero
    // for a link or a fifo, which carry none.
    archive_entry_set_size(e, type == AE_IFREG && !hardlink ? 5 : 0);
    archive_write_header(a, e);
    if (type == AE_IFREG && !hardlink)
        archive_write_data(a, "hello", 5);
    archive_entry_free(e);
}

TEST_F(Engine, ExtractsOnlyWhatTheTocNames)
{
    // Each archive is consistent in its lengths and MACs, so validate accepts it and only the
    // extraction can refuse. In the last row the entry and the table of contents agree on the
    // path, which shows that agreement alone is not enough.
    struct Case {
        const char* name;
        const char* toc_path;
        void (*fill)(struct archive*);
        bool ok;
    } cases[] = {
        {"plain", "f", [](struct archive* a) { write_entry(a, "f", AE_IFREG, nullptr); }, true},
        {"other path", "f", [](struct archive* a) { write_entry(a, "../g", AE_IFREG, nullptr); }, false},
        {"hard link", "f", [](struct archive* a) { write_entry(a, "f", AE_IFREG, "/etc/passwd"); }, false},
        {"fifo", "f", [](struct archive* a) { write_entry(a, "f", AE_IFIFO, nullptr); }, false},
        {"dot dot", "../f", [](struct archive* a) { write_entry(a, "../f", AE_IFREG, nullptr); }, false},
    };
    enter_dst();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused row leaves the code set, and the next one must not inherit it.
        setupkit_failure_code = 0;
        std::string tic = custom_tic(dir.path("c.tic"), c.toc_path, c.fill);
        MultiTic tics({tic}, false, nullptr, 0);
        ASSERT_EQ(0, tics.validate());
        EXPECT_EQ(c.ok ? 0 : -1, tics.install("base", ""));
        struct stat status;
        // f may exist only after the accepted row; a link or fifo created under that name would
        // count as a failure too, since lstat does not follow links.
        EXPECT_EQ(c.ok, lstat("f", &status) == 0);
        EXPECT_NE(0, lstat("../g", &status));
        EXPECT_NE(0, lstat("../f", &status));
        if (!c.ok) {
            EXPECT_EQ((1393 << 8) | EINVAL, setupkit_failure_code);
        }
        // Clears the way for the next row; where nothing was extracted the call simply fails.
        unlink("f");
    }
}

}  // namespace
