/*
 * Runs the ut_ wrappers for files, environment, text, clocks and sleeping against the real system.
 * File tests work in a directory that the fixture makes in SetUp and deletes in TearDown; the
 * environment fixture builds on it and puts variables back before that deletion. Conflicting locks
 * need a second process, so a forked child holds one while the parent tries to open the file. The
 * time tests compare the wrappers with clock_gettime or with one another, and one loads a library
 * to see which clock() it reaches.
 */
#include "utils/ut_syscall.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A failed F_GETFD gives -1, which has every bit set, so it is ruled out before the flag is
// tested. A bad descriptor therefore counts as false.
bool has_cloexec(int fd)
{
    int flags = fcntl(fd, F_GETFD);
    return flags != -1 && (flags & FD_CLOEXEC) != 0;
}

class UtSyscallFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // dir_ may be set only after the call.
        char pattern[] = "/tmp/ut_syscall_testXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Goes through the wrappers under test, so a broken ut_open or ut_write also shows in the
    // tests that only need a file. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value. A name such as "b/x" needs its directory to exist already.
    std::string make_file(const std::string& name, const std::string& text) const
    {
        std::string p = path(name);
        int fd = ut_open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ut_write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ut_close(fd);
        return p;
    }
    std::string dir_;
};

TEST_F(UtSyscallFiles, EveryOpenerIsCloseOnExec)
{
    std::string file = make_file("data", "abc");
    struct Opener {
        const char* name;
        // The calls are deferred so that the loop opens one descriptor at a time and closes it
        // before the next.
        std::function<int()> open;
    } const openers[] = {
        {"ut_open", [&] { return ut_open(file.c_str(), O_RDONLY, 0); }},
        {"ut_creat", [&] { return ut_creat(path("created").c_str(), 0600); }},
        {"ut_sopen read", [&] { return ut_sopen(file.c_str(), O_RDONLY, UT_SHARE_DENY_WRITE, 0); }},
        {"ut_sopen write", [&] { return ut_sopen(file.c_str(), O_RDWR, UT_SHARE_DENY_NONE, 0); }},
        {"ut_sopen share 48", [&] { return ut_sopen(file.c_str(), O_RDONLY, UT_SHARE_DENY_READ, 0); }},
        {"ut_sopen share 64", [&] { return ut_sopen(file.c_str(), O_RDONLY, UT_SHARE_DENY_NONE, 0); }},
    };
    for (const Opener& o : openers) {
        SCOPED_TRACE(o.name);
        int fd = o.open();
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(has_cloexec(fd));
        ut_close(fd);
    }
    FILE* stream = ut_fopen(file.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(has_cloexec(fileno(stream)));
    fclose(stream);
    EXPECT_EQ(ut_fopen(path("missing").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(UtSyscallFiles, ReadsAndWritesWholeCountsAndReportsErrors)
{
    std::string file = make_file("data", "hello");
    int fd = ut_open(file.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    // Zeroed so that the five bytes read below end in a NUL for the string comparison.
    char buffer[16] = {};
    EXPECT_EQ(ut_read(fd, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_EQ(ut_read(fd, buffer, 0), 0);
    // The position is at the end by now, so 0 means end of file here, while the 0 above comes from
    // asking for no bytes.
    EXPECT_EQ(ut_read(fd, buffer, sizeof buffer), 0);
    // Both calls name their own offset. Writing "J" at 0 turns "hello" into "Jello", whose first
    // three bytes are "Jel".
    EXPECT_EQ(ut_pwrite(fd, "J", 1, 0), 1);
    EXPECT_EQ(ut_pread(fd, buffer, 3, 0), 3);
    EXPECT_EQ(std::string(buffer, 3), "Jel");

    // Parking the position at 2 shows that asking for the size does not move it: the size is 5 and
    // the position is still 2.
    EXPECT_EQ(ut_lseek(fd, 2, SEEK_SET), 2);
    EXPECT_EQ(ut_file_size(fd), 5);
    EXPECT_EQ(ut_file_position(fd), 2);
    EXPECT_EQ(ut_ftruncate(fd, 3), 0);
    EXPECT_EQ(ut_file_size(fd), 3);
    EXPECT_EQ(ut_fdatasync(fd), 0);
    EXPECT_EQ(ut_fsync(fd), 0);
    ut_close(fd);

    EXPECT_EQ(ut_read(-1, buffer, 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(ut_write(-1, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(ut_file_size(-1), -1);
}

TEST_F(UtSyscallFiles, StatusRecordsAndPathCalls)
{
    std::string file = make_file("data", "12345");
    a_file_stat st = {};
    ASSERT_EQ(ut_stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.size, 5);
    EXPECT_TRUE(S_ISREG(st.mode));
    EXPECT_EQ(st.uid, getuid());

    // Two different times, so that swapped access and modification fields would be noticed.
    struct utimbuf times = {1000000, 2000000};
    EXPECT_EQ(ut_utime(file.c_str(), &times), 0);
    EXPECT_EQ(ut_chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(symlink(file.c_str(), path("link").c_str()), 0);
    a_file_stat link = {};
    ASSERT_EQ(ut_lstat(path("link").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.mode));
    // Reuses the record that held the link itself; this call follows the link, so inode and device
    // must now equal those taken from the file before.
    ASSERT_EQ(ut_stat(path("link").c_str(), &link), 0);
    EXPECT_EQ(link.inode, st.inode);
    EXPECT_EQ(link.device, st.device);
    // The mask removes the file type bits, which share the field with the permissions.
    EXPECT_EQ(link.mode & 07777, 0600u);
    EXPECT_EQ(link.access_time, 1000000);
    EXPECT_EQ(link.modification_time, 2000000);

    EXPECT_EQ(ut_mkdir(path("sub").c_str(), 0700), 0);
    EXPECT_EQ(ut_rename(file.c_str(), path("sub/moved").c_str()), 0);
    EXPECT_EQ(ut_access(path("sub/moved").c_str(), R_OK), 0);
    EXPECT_EQ(ut_truncate(path("sub/moved").c_str(), 1), 0);
    int fd = ut_open(path("sub/moved").c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ut_fstat(fd, &st), 0);
    EXPECT_EQ(st.size, 1);
    ut_close(fd);
    EXPECT_EQ(ut_unlink(path("sub/moved").c_str()), 0);
    EXPECT_EQ(ut_stat(path("sub/moved").c_str(), &st), -1);
    EXPECT_EQ(errno, ENOENT);

    // umask can only be read by setting it, and it belongs to the whole process. The second call
    // both restores the old mask and proves that 077 was in force.
    mode_t old = ut_umask(077);
    EXPECT_EQ(ut_umask(old), 077u);
}

// A child that holds a write lock on path until the parent is done.
class LockHolder {
public:
    // Returns only after the child has reported by one byte through ready whether it got the lock.
    // Nothing is ever written to done_; closing its write end is the signal to leave.
    explicit LockHolder(const std::string& path)
    {
        int ready[2];
        if (pipe(ready) != 0 || pipe(done_) != 0)
            ADD_FAILURE() << "pipe failed";
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // If the child kept its own copy of this write end, its read below would never see end
            // of file and the destructor would wait forever.
            close(done_[1]);
            int fd = open(path.c_str(), O_RDWR);
            // Start and length stay 0, which covers the whole file whatever its size.
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            // F_SETLK fails at once instead of waiting. The descriptor is left open on purpose,
            // since closing it would drop the lock.
            char ok = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1)
                _exit(1);
            char c;
            // Blocks until the parent closes its end, which keeps the lock alive for that long.
            ssize_t ignored = read(done_[0], &c, 1);
            (void)ignored;
            // _exit skips the exit handlers and stdio buffers inherited from the parent, so no
            // test output is printed twice.
            _exit(0);
        }
        // With this copy closed, a child that dies before writing makes the read below return 0
        // rather than hang, and locked_ stays false.
        close(ready[1]);
        close(done_[0]);
        char ok = 'n';
        locked_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
        close(ready[0]);
    }
    ~LockHolder()
    {
        // Must come before waitpid: the child leaves only when this end closes.
        close(done_[1]);
        int status;
        waitpid(pid_, &status, 0);
    }
    bool locked() const { return locked_; }

private:
    pid_t pid_;
    // After construction only the write end, done_[1], is still open in the parent.
    int done_[2];
    bool locked_ = false;
};

TEST_F(UtSyscallFiles, ShareModesAgainstAnotherProcessesWriteLock)
{
    std::string file = make_file("locked", "data");
    LockHolder holder(file);
    ASSERT_TRUE(holder.locked());

    // open hands out the lowest free number. Taken after the holder has its pipe, this number must
    // come back after each refused open, or ut_sopen has leaked a descriptor.
    int lowest = open("/dev/null", O_RDONLY);
    close(lowest);
    // Against a foreign write lock only the plain read with UT_SHARE_DENY_NONE gets through; the
    // same share value with O_RDWR is refused, so the outcome depends on flags and share together.
    struct Case {
        int flags;
        int share;
        bool opens;
    } const cases[] = {
        {O_RDONLY, UT_SHARE_DENY_READ, false},
        {O_RDONLY, UT_SHARE_DENY_NONE, true},
        {O_RDONLY, UT_SHARE_DENY_WRITE, false},
        {O_RDONLY, UT_SHARE_DENY_READ_WRITE, false},
        {O_RDWR, UT_SHARE_DENY_NONE, false},
        {O_WRONLY, UT_SHARE_DENY_READ, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags) + " share " + std::to_string(c.share));
        // Cleared so that an error left by an earlier case cannot satisfy the checks below.
        errno = 0;
        int fd = ut_sopen(file.c_str(), c.flags, c.share, 0);
        if (c.opens) {
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(has_cloexec(fd));
            ut_close(fd);
            continue;
        }
        EXPECT_EQ(fd, -1);
        // This combination must give exactly EAGAIN. The others may give either value, as POSIX
        // lets a refused lock report both.
        if (c.share == UT_SHARE_DENY_READ && c.flags == O_RDONLY) {
            EXPECT_EQ(errno, EAGAIN);
        } else {
            EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << strerror(errno);
        }
        int next = open("/dev/null", O_RDONLY);
        EXPECT_EQ(next, lowest) << "the refused descriptor stayed open";
        close(next);
    }
}

TEST_F(UtSyscallFiles, ShareModesWithoutOtherLocks)
{
    std::string file = make_file("free", "data");
    for (int share : {16, 32, 48, 64}) {
        SCOPED_TRACE(share);
        // The reader stays open while the writer is opened, so both requests on the file overlap
        // within this process.
        int reader = ut_sopen(file.c_str(), O_RDONLY, share, 0);
        EXPECT_GE(reader, 0);
        int writer = ut_sopen(file.c_str(), O_WRONLY, share, 0);
        EXPECT_GE(writer, 0) << "locks of one process do not exclude each other";
        ut_close(writer);
        ut_close(reader);
    }
    // Without O_CREAT a missing file must surface as the plain open error.
    EXPECT_EQ(ut_sopen(path("missing").c_str(), O_RDONLY, 64, 0), -1);
    EXPECT_EQ(errno, ENOENT);
}

// Sets environment variables for one test and restores them afterwards.
class UtSyscallEnv : public UtSyscallFiles {
protected:
    // The flag tells a variable that was unset from one that was set but empty; the first is
    // removed again, the second is set back to "".
    void TearDown() override
    {
        for (const auto& saved : saved_) {
            if (saved.second.first)
                setenv(saved.first.c_str(), saved.second.second.c_str(), 1);
            else
                unsetenv(saved.first.c_str());
        }
        UtSyscallFiles::TearDown();
    }
    void set(const char* name, const char* value)
    {
        // Only the first change of a name saves its value. A loop that sets the same name
        // repeatedly would otherwise restore an interim value.
        if (saved_.find(name) == saved_.end()) {
            const char* old = getenv(name);
            // Copied into a string before the change below, because setenv may invalidate the
            // pointer from getenv.
            saved_[name] = {old != nullptr, old != nullptr ? old : ""};
        }
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

TEST_F(UtSyscallEnv, GetenvCopyCutsAndTerminates)
{
    set("UT_TEST_VALUE", "abcdef");
    // Filled with 'x' so that a missing terminator shows. Four bytes leave room for "abc" and the
    // NUL out of "abcdef".
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(ut_getenv_copy("UT_TEST_VALUE", buffer, sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "abc");
    set("UT_TEST_VALUE", nullptr);
    EXPECT_EQ(ut_getenv_copy("UT_TEST_VALUE", buffer, sizeof buffer), nullptr);
}

TEST_F(UtSyscallEnv, TempDirTakesTheFirstUsableVariable)
{
    // The two lengths lie on either side of the limit: 149 characters are accepted, while 150 make
    // the search go on to the next variable. A variable that is set but empty is different: it
    // ends the search with an empty result, even when TMP is set.
    const std::string longest(149, 'l');
    const std::string too_long(150, 'c');
    struct Case {
        const char* zqtmp;
        const char* tmp;
        const char* tmpdir;
        const char* temp;
        std::string expected;
    } const cases[] = {
        {"/zq", "/tmp1", "/tmp2", "/temp", "/zq"},
        {nullptr, "/tmp1", "/tmp2", "/temp", "/tmp1"},
        {nullptr, nullptr, "/tmp2", "/temp", "/tmp2"},
        {nullptr, nullptr, nullptr, "/temp", "/temp"},
        {nullptr, nullptr, nullptr, nullptr, ""},
        {"", "/tmp1", nullptr, nullptr, ""},
        {too_long.c_str(), "/tmp1", nullptr, nullptr, "/tmp1"},
        {too_long.c_str(), nullptr, nullptr, nullptr, ""},
        {longest.c_str(), "/tmp1", nullptr, nullptr, longest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        set("ZQTMP", c.zqtmp);
        set("TMP", c.tmp);
        set("TMPDIR", c.tmpdir);
        set("TEMP", c.temp);
        // Preset text makes the cases that expect "" fail if the buffer is left untouched.
        char buffer[200] = "junk";
        EXPECT_EQ(ut_temp_dir_from_env(buffer, sizeof buffer), c.expected.size());
        EXPECT_EQ(buffer, c.expected);
    }
    set("ZQTMP", "/a/long/dir");
    // Room for four characters and the NUL, so the 11 characters of "/a/long/dir" become "/a/l"
    // and the result is the cut length 4.
    char small[5];
    EXPECT_EQ(ut_temp_dir_from_env(small, sizeof small), 4u);
    EXPECT_STREQ(small, "/a/l");
}

TEST_F(UtSyscallEnv, SearchEnvPathFindsTheFirstHit)
{
    make_file("here", "");
    ASSERT_EQ(ut_mkdir(path("a").c_str(), 0700), 0);
    ASSERT_EQ(ut_mkdir(path("b").c_str(), 0700), 0);
    // x exists only in b and y in both, so x tests moving on to a later directory and y tests that
    // the first one wins.
    make_file("b/x", "");
    make_file("a/y", "");
    make_file("b/y", "");
    // The working directory belongs to the process, so it is saved here and put back before
    // TearDown removes the directory.
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(ut_chdir(dir_.c_str()), 0);

    const std::string a = path("a");
    const std::string b = path("b");
    // The cases fix the finer rules: a trailing slash on a directory is not doubled, empty items
    // are passed over, and quotes around a directory are dropped. A bare name found in the working
    // directory comes back as a full path, but "./here" comes back as given.
    struct Case {
        std::string file;
        std::string list;  // "-" leaves the variable unset
        std::string expected;
    } const cases[] = {
        {"x", a + ":" + b, b + "/x"},
        {"y", a + "/:" + b, a + "/y"},
        {"x", "::/nonexistent:\"" + b + "\"", b + "/x"},
        {"here", a, path("here")},
        {"./here", a, "./here"},
        {path("here"), "-", path("here")},
        {"x", "", ""},
        {"x", "-", ""},
        {"x", a, ""},
        {"b/x", "-", path("b/x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " in " + c.list);
        set("UT_TEST_SEARCH", c.list == "-" ? nullptr : c.list.c_str());
        char buffer[4096] = "junk";
        // A value the search has no cause to set: failed probes along the way must not leak into
        // the caller's errno, whether or not a file is found.
        errno = EDOM;
        EXPECT_EQ(ut_search_env_path(c.file.c_str(), "UT_TEST_SEARCH", buffer), c.expected.size());
        EXPECT_EQ(buffer, c.expected);
        EXPECT_EQ(errno, EDOM);
    }
    ASSERT_EQ(ut_chdir(old_cwd), 0);
}

TEST(UtSyscallText, ComparesFoldedAndTestsAscii)
{
    EXPECT_EQ(ut_memicmp("ABC", "abc", 3), 0);
    // The NUL at index 1 does not end the comparison, so the third bytes decide: 'x' - 'y' is -1.
    // With length 2 they are not reached.
    EXPECT_EQ(ut_memicmp("a\0x", "A\0y", 3), 'x' - 'y');
    EXPECT_EQ(ut_memicmp("a\0x", "A\0y", 2), 0);
    // '[' is 0x5B and 'a' is 0x61, so the result is negative only when letters fold to lower case;
    // folded to upper case, 'a' would be 0x41 and sort first.
    EXPECT_LT(ut_memicmp("[", "a", 1), 0) << "'[' is not folded";
    // These bytes differ by 0x20, just like an ASCII letter pair, so folding by that bit alone
    // would wrongly equate them.
    EXPECT_NE(ut_memicmp("\xC4", "\xE4", 1), 0) << "only ASCII letters fold";
    EXPECT_TRUE(ut_is_ascii("plain text", 10));
    EXPECT_FALSE(ut_is_ascii("caf\xC3\xA9", 5));
    // The length stops before the two high bytes at index 3 and 4.
    EXPECT_TRUE(ut_is_ascii("caf\xC3\xA9", 3));
    EXPECT_TRUE(ut_is_ascii(nullptr, 5));
    EXPECT_EQ(ut_wcslen16(u"h\u00e9llo"), 5u);
    EXPECT_EQ(ut_wcslen16(u""), 0u);
}

TEST(UtTick, StartsAboutAnHourIn)
{
    // The first tick call in the process sets the origin one hour back, so the count starts at
    // 3600 * 1000 ms; the upper bound allows for earlier tests having made that call.
    uint64_t first = ut_tick_ms();
    EXPECT_GE(first, 3600000u);
    EXPECT_LT(first, 3600000u + 600000u) << "the test process has not run ten minutes";
    EXPECT_GE(ut_tick_ms(), first);
}

TEST(UtMonotonic, FollowsTheMonotonicClockAndNeverGoesBack)
{
    timespec now;
    // Read before the wrapper and cut to milliseconds the same way, so the wrapper's value cannot
    // be lower.
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t expected = static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
    uint64_t first = ut_monotonic_ms();
    EXPECT_GE(first, expected);
    EXPECT_LT(first, expected + 1000);
    ut_sleep_ms(20);
    // Cutting to whole milliseconds keeps a difference of 20: from 5.9 to 25.9 ms the readings are
    // 5 and 25.
    EXPECT_GE(ut_monotonic_ms(), first + 20);
}

int g_alarms = 0;

void count_alarm(int)
{
    ++g_alarms;
}

double monotonic_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

TEST(UtSleep, SleepsItsTimeThroughInterruptions)
{
    struct sigaction action = {};
    struct sigaction old_action;
    action.sa_handler = count_alarm;
    ASSERT_EQ(sigaction(SIGALRM, &action, &old_action), 0);
    // Fires every 20000 microseconds, so a sleep of 200 ms is interrupted several times and has to
    // resume with the time left.
    struct itimerval every = {{0, 20000}, {0, 20000}};
    struct itimerval stop = {};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
    double start = monotonic_ms();
    ut_sleep_ms(200);
    double slept = monotonic_ms() - start;
    // The timer stops before the old handler returns, as a late SIGALRM under the default action
    // would end the process.
    setitimer(ITIMER_REAL, &stop, nullptr);
    sigaction(SIGALRM, &old_action, nullptr);
    EXPECT_GT(g_alarms, 0);
    EXPECT_GE(slept, 199.0);
}

TEST(UtClock, LoadedLibrariesGetTheTickInMicroseconds)
{
    void* library = dlopen(UT_CLOCK_PROBE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto probe = reinterpret_cast<clock_t (*)()>(dlsym(library, "ut_test_clock_probe"));
    ASSERT_NE(probe, nullptr);
    // The probe runs between two ticks, so its value must lie between before * 1000 and after *
    // 1000.
    uint64_t before = ut_tick_ms();
    clock_t seen = probe();
    uint64_t after = ut_tick_ms();
    // Unsigned arithmetic in the width of clock_t handles the cut on i386.
    unsigned long offset = static_cast<unsigned long>(seen) - static_cast<unsigned long>(before * 1000);
    // One comparison checks both bounds: a value below before * 1000 wraps to a huge offset. With
    // ticks 3600005 and 3600006 the offset may be at most 1000.
    EXPECT_LE(offset, static_cast<unsigned long>((after - before) * 1000));
    // An hour is 3600000000 microseconds, more than a signed 32-bit clock_t can hold, so the
    // absolute check needs the wider type.
    if (sizeof(clock_t) >= 8) {
        EXPECT_GE(static_cast<uint64_t>(seen), 3600000u * 1000ull);
    }
    dlclose(library);
}

}  // namespace
