/*
 * Checks backups, the rename that never replaces, file copies, temporary names and free space on
 * real files, judging by the names, contents and modes left behind. The backup date and the forced
 * rename fallback are process-wide settings, so the tests that change them also put them back.
 * Conditions that belong to a whole process, such as lacking root rights or having a file size
 * limit, are set in a forked child, which answers through its exit status and leaves the test
 * process unchanged.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "utils/locale/ut_datetime.h"
#include "utils/ut_file_utils.h"
#include "utils/ut_path_test_util.h"

namespace {

std::string numbered(const std::string& path, int n) { return path + "." + std::to_string(n); }

TEST(RotateBackups, FullSetShiftsOldestToLowestNumber) {
    TestDir dir;
    std::string p = dir / "p";
    write_file(p, "new");
    // Each content names its original number, which makes the shift visible: b1 is dropped, b2 and
    // b3 move down to 1 and 2, and the current file takes 3.
    for (int n = 1; n <= 3; ++n) write_file(numbered(p, n), "b" + std::to_string(n));
    EXPECT_EQ(1, ut_rotate_backups(p.c_str(), 3));
    EXPECT_FALSE(file_exists(p));
    EXPECT_EQ("b2", read_file(numbered(p, 1)));
    EXPECT_EQ("b3", read_file(numbered(p, 2)));
    EXPECT_EQ("new", read_file(numbered(p, 3)));
}

TEST(RotateBackups, FirstFreeNumberAndOld) {
    TestDir dir;
    std::string p = dir / "p";
    write_file(p, "new");
    write_file(numbered(p, 1), "b1");
    // Leaves 2 as a gap. Count 0 searches upward from 1 and stops at the first free number, so the
    // file lands there and nothing is shifted.
    write_file(numbered(p, 3), "b3");
    EXPECT_EQ(1, ut_rotate_backups(p.c_str(), 0));
    EXPECT_EQ("new", read_file(numbered(p, 2)));
    EXPECT_EQ("b3", read_file(numbered(p, 3)));

    write_file(p, "newer");
    write_file(p + ".old", "stale");
    // A negative count uses the single name path.old, whose earlier file is removed before the
    // rename.
    EXPECT_EQ(1, ut_rotate_backups(p.c_str(), -1));
    EXPECT_EQ("newer", read_file(p + ".old"));
    EXPECT_FALSE(file_exists(p));
}

TEST(RotateBackups, FailuresRenameNothing) {
    TestDir dir;
    std::string p = dir / "p";
    EXPECT_EQ(0, ut_rotate_backups(p.c_str(), 3));
    EXPECT_EQ(0, ut_rotate_backups(nullptr, 3));

    write_file(p, "new");
    // Count 0 stops searching at 1000 and never shifts, so a full set leaves the file where it is.
    // A positive count with a full set would drop number 1 instead.
    for (int n = 1; n <= 1000; ++n) write_file(numbered(p, n), "");
    EXPECT_EQ(0, ut_rotate_backups(p.c_str(), 0));
    EXPECT_EQ("new", read_file(p));
}

// Months count from zero. The backup code adds one to the month and takes 2000 from the year, so
// this day gives the prefix 240305 in the expected names.
void fixed_day(a_datetime* datetime) {
    *datetime = a_datetime{};
    datetime->year = 2024;
    datetime->month = 2;  // March
    datetime->day = 5;
}

class DatedBackup : public ::testing::Test {
protected:
    void SetUp() override { ut_set_backup_today_fn(fixed_day); }
    void TearDown() override { ut_set_backup_today_fn(nullptr); }
    TestDir dir;
};

TEST_F(DatedBackup, NamesCountOnAfterNinetyNine) {
    std::string p = dir / "log.txt";
    write_file(p, "one");
    EXPECT_EQ(1, ut_backup_rename_dated(p.c_str(), "bak"));
    EXPECT_EQ("one", read_file(dir / "24030500.bak"));

    write_file(p, "two");
    // The dot before the extension is optional. Both spellings give the same suffix, so this call
    // finds 00 taken and moves on to 01.
    EXPECT_EQ(1, ut_backup_rename_dated(p.c_str(), ".bak"));
    EXPECT_EQ("two", read_file(dir / "24030501.bak"));

    // Occupies 02 to 99, padding the numbers below 10 by hand. The next counter, 100, is printed
    // without padding, so the stem grows from eight digits to nine.
    for (int n = 2; n < 100; ++n) write_file(dir / (std::string(n < 10 ? "2403050" : "240305") + std::to_string(n) + ".bak"), "");
    write_file(p, "three");
    char name[4096];
    EXPECT_EQ(1, ut_backup_copy_dated(p.c_str(), "bak", name, sizeof name));
    EXPECT_EQ(dir / "240305100.bak", name);
    EXPECT_EQ("three", read_file(name));
    EXPECT_EQ("three", read_file(p));
}

TEST_F(DatedBackup, MissingFileOrSmallBuffer) {
    std::string p = dir / "none";
    EXPECT_EQ(0, ut_backup_rename_dated(p.c_str(), "bak"));
    write_file(p, "x");
    char name[8];
    // The file name 24030500.bak alone is longer than eight bytes, so building the name fails
    // before anything is copied.
    EXPECT_EQ(0, ut_backup_copy_dated(p.c_str(), "bak", name, sizeof name));
    EXPECT_EQ("x", read_file(p));
}

// Runs check in a child, as uid and gid 65534 when this process is root;
// true when it answered true.
template <typename Check>
bool in_unprivileged_child(Check check) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // Groups and gid have to change while the process is still root, since setuid takes that
        // right away. Exit code 2 marks a failed drop, which the parent also reports as false.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        // _exit skips destructors and exit handlers, so the child does not clean up the directory
        // that the parent is still using.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(DatedBackup, UnwritableFileIsKept) {
    // The directory lets the child rename; only the file is not its to write.
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0777));
    std::string p = dir / "ro";
    write_file(p, "x", 0444);
    // Root would pass the write check in spite of mode 0444, hence the child. It inherits the
    // fixed date through fork, and whatever it did to the files would be visible here.
    EXPECT_TRUE(in_unprivileged_child([&] { return ut_backup_rename_dated(p.c_str(), "bak") == 0; }));
    EXPECT_TRUE(file_exists(p));
    EXPECT_FALSE(file_exists(dir / "24030500.bak"));
}

// Both ways of taking a name: renameat2 and, where its flag is refused, link and unlink.
class NoReplaceRename : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ut_set_rename_no_replace_refused(GetParam()); }
    void TearDown() override { ut_set_rename_no_replace_refused(0); }
    TestDir dir;
};

TEST_P(NoReplaceRename, TakenNamesAreKept) {
    std::string from = dir / "from", to = dir / "to", link = dir / "link";
    write_file(from, "new");
    write_file(to, "old");
    // The link points to nothing, so a check that follows links would wrongly find the name free.
    ASSERT_EQ(0, symlink("nowhere", link.c_str()));
    for (const std::string& taken : {to, link}) {
        errno = 0;
        EXPECT_EQ(-1, ut_rename_no_replace(from.c_str(), taken.c_str())) << taken;
        EXPECT_EQ(EEXIST, errno) << taken;
    }
    EXPECT_EQ("old", read_file(to));
    EXPECT_EQ("new", read_file(from));
    EXPECT_EQ(0, ut_rename_no_replace(from.c_str(), (dir / "free").c_str()));
    EXPECT_FALSE(file_exists(from));
    EXPECT_EQ("new", read_file(dir / "free"));
    // The file has already moved to free, so with an unused target the missing source is what the
    // call must report.
    EXPECT_EQ(-1, ut_rename_no_replace(from.c_str(), (dir / "other").c_str()));
    EXPECT_EQ(ENOENT, errno);
}

TEST_P(NoReplaceRename, DatedBackupSkipsTakenNames) {
    // This fixture handles only the rename switch, so the date is set and reset here. Number 00 is
    // a file and 01 a dangling link; both answer EEXIST, and the search goes on to 02.
    ut_set_backup_today_fn(fixed_day);
    std::string p = dir / "log";
    write_file(p, "current");
    write_file(dir / "24030500.bak", "first");
    ASSERT_EQ(0, symlink("nowhere", (dir / "24030501.bak").c_str()));
    EXPECT_EQ(1, ut_backup_rename_dated(p.c_str(), "bak"));
    ut_set_backup_today_fn(nullptr);
    EXPECT_EQ("first", read_file(dir / "24030500.bak"));
    EXPECT_EQ("current", read_file(dir / "24030502.bak"));
    EXPECT_FALSE(file_exists(p));
}

INSTANTIATE_TEST_SUITE_P(Ways, NoReplaceRename, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LinkAndUnlink" : "Renameat2";
                         });

TEST(CopyFile, ContentsAndModes) {
    TestDir dir;
    long page = sysconf(_SC_PAGESIZE);
    std::string contents;
    // Three pages and one byte end the copy with a one-byte block. A period of 23 does not divide
    // the page size, so neighbouring pages differ and a misplaced block would show.
    for (long i = 0; i < 3 * page + 1; ++i) contents += char('a' + i % 23);
    write_file(dir / "src", contents, 0644);
    EXPECT_EQ(1, ut_copy_file((dir / "src").c_str(), (dir / "dst").c_str()));
    EXPECT_EQ(contents, read_file(dir / "dst"));
    EXPECT_EQ(0644u, file_mode(dir / "dst"));

    // A private source never gives a readable copy, also over an old target.
    write_file(dir / "secret", "s", 0600);
    // The old text is longer than the new one, so a missing truncation would leave a tail. The
    // mode must shrink from 0666 to 0644 & 0600, which is 0600.
    write_file(dir / "old", "previous contents", 0666);
    EXPECT_EQ(1, ut_copy_file((dir / "secret").c_str(), (dir / "old").c_str()));
    EXPECT_EQ("s", read_file(dir / "old"));
    EXPECT_EQ(0600u, file_mode(dir / "old"));

    EXPECT_EQ(0, ut_copy_file((dir / "missing").c_str(), (dir / "x").c_str()));
    EXPECT_EQ(0, ut_copy_file((dir / "src").c_str(), (dir / "no/such/dir").c_str()));
}

TEST(CopyFile, ShortWriteFails) {
    TestDir dir;
    write_file(dir / "src", std::string(3 * 4096, 'z'));
    std::string from = dir / "src", to = dir / "dst";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exceeding the limit raises SIGXFSZ, which would kill the child. Ignored, it lets the
        // write stop at 1000 of 12288 bytes, and the copy has to answer 0.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(ut_copy_file(from.c_str(), to.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(TempFileName, ReservesDistinctPrivateFiles) {
    TestDir dir;
    ScopedEnv tmp("ZQTMP", dir.path().c_str());
    char first[4096], second[4096];
    ASSERT_EQ(first, ut_temp_file_name(first, sizeof first, nullptr));
    ASSERT_EQ(second, ut_temp_file_name(second, sizeof second, nullptr));
    EXPECT_STRNE(first, second);
    for (const char* name : {first, second}) {
        // The three extra characters are the slash and the two-letter prefix; the random part
        // after them is not compared.
        EXPECT_EQ(0, strncmp(name, (dir.path() + "/_T").c_str(), dir.path().size() + 3)) << name;
        EXPECT_TRUE(file_exists(name));
        EXPECT_EQ(0600u, file_mode(name));
    }
    char custom[4096];
    ASSERT_NE(nullptr, ut_temp_file_name(custom, sizeof custom, "zz"));
    EXPECT_EQ(0, strncmp(custom, (dir.path() + "/zz").c_str(), dir.path().size() + 3));

    // Filled beforehand so that the empty string afterwards shows that a failure clears the
    // buffer.
    char small[8] = "junk";
    EXPECT_EQ(nullptr, ut_temp_file_name(small, sizeof small, nullptr));
    EXPECT_STREQ("", small);

    // /tmp stands in only when the lookup yields no directory. One that is named but missing makes
    // the call fail.
    ScopedEnv missing("ZQTMP", (dir / "missing").c_str());
    char none[4096];
    EXPECT_EQ(nullptr, ut_temp_file_name(none, sizeof none, nullptr));
    EXPECT_STREQ("", none);
}

TEST(DiskFreeSpace, FillsOrFails) {
    TestDir dir;
    // With these starting values an unfilled total would fail the first check.
    uint64_t available = 1, total = 0;
    ASSERT_EQ(1, ut_disk_free_space(dir.path().c_str(), &available, &total));
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, total);
    EXPECT_EQ(0, ut_disk_free_space(nullptr, &available, &total));
    EXPECT_EQ(0, ut_disk_free_space((dir / "missing").c_str(), &available, &total));
}

}  // namespace
