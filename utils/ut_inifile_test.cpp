/*
 * Drives the ini classes through real files in a scratch directory and checks parsing, the exact
 * bytes written back, hidden storage, path lookup and locking between processes. A typical test
 * writes a file, opens a c_cfg_inifile on it, queries or changes sections, and closes it before
 * comparing raw bytes. The helpers copy results into standard strings and free what the interface
 * returned. The locking tests fork, since record locks do not conflict within one process, and a
 * pipe byte tells the parent when a child holds its lock.
 */
#include "utils/ut_inifile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "utils/etc/ut_memory.h"
#include "utils/ut_hidden.h"
#include "utils/ut_syscall.h"
#include "utils/ut_test_dir.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> names_of(c_cfg_inifile& file) {
    std::vector<std::string> out;
    c_cfg_name_list* list = file.get_section_names();
    c_utils_iter<c_cfg_name> it(list);
    while (c_cfg_name* n = it.next()) out.push_back(n->name);
    delete list;
    return out;
}

std::string value_of(c_cfg_inifile& file, const char* section, const char* key) {
    c_cfg_section* s = file.get_section(section);
    std::string v = s != nullptr && s->get_value(key) != nullptr ? s->get_value(key) : "<none>";
    file.free_section(s);
    return v;
}

bool put(c_cfg_inifile& file, const char* name, const char* key, const char* value) {
    c_cfg_section s(name);
    s.set_value(key, value);
    return file.put_section(&s);
}

TEST(IniSyntax, FixtureTable) {
    TestDir dir;
    // names lists the expected sections in file order; value is what the lookup of key in section
    // must give. Looking up "s" in the text with [S], [t] and [s] gives "first", because names
    // fold case and the first match wins, yet all three names are listed.
    struct Case {
        const char* text;
        std::vector<std::string> names;
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"a=1\n[s]\n  k \t=  v w \r\n", {"s"}, "s", "k", "v w"},
        {"a=1\n[s]\n", {"s"}, "s", "a", "<none>"},
        {"\r\n\r\n[x]\r\n\n\nk=v\r\r", {"x"}, "x", "k", "v"},
        {"  [ a b ]  \nk=1\n", {" a b "}, " a b ", "k", "1"},
        {"[s]\n=x\nk=\n", {"s"}, "s", "k", ""},
        {"[S]\nk=first\n[t]\n[s]\nk=second\n", {"S", "t", "s"}, "s", "k", "first"},
        {"[s]\nk=a=b\nk=c\nnoise line\n", {"s"}, "s", "k", "a=b"},
        {"[s]\nk=v", {"s"}, "s", "k", "v"},
        {"[s]\nk=v   ", {"s"}, "s", "k", "v"},
        {"[s]\nk=v \t\n", {"s"}, "s", "k", "v"},
        {"[s]\nk=v\n[t]", {"s", "t"}, "s", "k", "v"},
        {"", {}, "s", "k", "<none>"},
        {"[s\nk=v\n", {}, "s", "k", "<none>"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Each text is read as it is and from a hidden file made of it.
        for (bool hide : {false, true}) {
            std::string bytes = c.text;
            if (hide && !bytes.empty()) {
                uint32_t size = ut_hidden_wrapped_size(uint32_t(bytes.size() + 1));
                std::string wrapped(size, '\0');
                ASSERT_EQ(ut_wrap_hidden_buffer(bytes.data(), uint32_t(bytes.size()), &wrapped[0], &size,
                                                UT_HIDDEN_WRAP), 1);
                bytes = wrapped.substr(0, size);
            }
            std::string path = dir.write("f" + std::to_string(i++) + ".ini", bytes);
            // After the path come no_user_dir, max_sections, search, search_kind, fileops_mode and
            // hidden. With search 0 the path is used as given.
            c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, 0);
            ASSERT_TRUE(file.open_read()) << c.text;
            EXPECT_EQ(names_of(file), c.names) << c.text << (hide ? " (hidden)" : "");
            EXPECT_EQ(value_of(file, c.section, c.key), c.value) << c.text << (hide ? " (hidden)" : "");
            file.close();
        }
    }
    // "=x" is no entry.
    std::string path = dir.write("eq.ini", "[s]\n=x\n");
    c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, 0);
    ASSERT_TRUE(file.open_read());
    c_cfg_section* s = file.get_section("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->first(), nullptr);
    file.free_section(s);
}

// The length 50 is passed because a plain C string would end at the first NUL. "key \0x = w"
// shrinks to "key", which has no '=' left, so each section keeps exactly one entry. "[t] \0x"
// still counts as a header once cut and trimmed.
TEST(IniSyntax, LinesEndAtNul) {
    TestDir dir;
    // Cut at the NUL, then trimmed: what is written back reads the same.
    const std::string text("[s]\nk=v \0junk\nkey \0x = w\n\0=lost\n[t] \0x\nk=[1]=1]\0y\n", 50);
    std::string path = dir.write("nul.ini", text);
    c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, 0);
    ASSERT_TRUE(file.open_read());
    EXPECT_EQ(names_of(file), (std::vector<std::string>{"s", "t"}));
    for (const char* name : {"s", "t"}) {
        c_cfg_section* s = file.get_section(name);
        ASSERT_NE(s, nullptr);
        std::vector<std::string> entries;
        c_cfg_entry_iter it(s);
        while (c_cfg_entry* e = it.next()) entries.push_back(std::string(e->key) + "=" + e->value);
        EXPECT_EQ(entries, std::vector<std::string>{name[0] == 's' ? "k=v" : "k=[1]=1]"}) << name;
        file.free_section(s);
    }
}

TEST(IniSyntax, BinaryAndLongLinesDoNotCrash) {
    TestDir dir;
    // The NUL after the x's cuts that line before "[s]", so no section starts there. The value of
    // 100000 characters has no newline after it and must come back whole.
    std::string junk(70000, 'x');
    junk += std::string("\0[s]\n\xff\xfe=\x01\n", 10) + "[t]\nk=" + std::string(100000, 'v');
    std::string path = dir.write("bin.ini", junk);
    c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, 0);
    ASSERT_TRUE(file.open_read());
    EXPECT_EQ(value_of(file, "t", "k").size(), 100000u);
}

TEST(IniWrite, ExactFormAndCaseFoldedReplace) {
    TestDir dir;
    std::string path = dir.write("a.ini", "[S]\nk=1\n[other]\nx=y\n[s]\nk=2\n");
    c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, 0);
    ASSERT_TRUE(file.open_update());
    c_cfg_section s("s");
    s.set_value("host", "h1");
    s.set_uint_value("port", 2638);
    s.set_value("HOST", "h2");
    // 4 + 8 + 10 + 1 = 23 bytes, the last being the blank line that ends a section.
    EXPECT_EQ(s.text_length(), std::string("[s]\nhost=h2\nport=2638\n\n").size());
    ASSERT_TRUE(file.put_section(&s));
    file.close();
    EXPECT_EQ(slurp(path), "[other]\nx=y\n\n[s]\nhost=h2\nport=2638\n\n");
    char* keys = s.get_key_list();
    EXPECT_EQ(std::string(keys, 11), std::string("host\0port\0\0", 11));
    ut_free(keys);
}

TEST(IniWrite, RemoveMaxAndShorterRewrite) {
    TestDir dir;
    std::string path = dir.write("a.ini", "[a]\nk=1\n\n[b]\nk=" + std::string(200, 'z') + "\n\n");
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    std::string old_bytes = slurp(path);
    {
        c_cfg_inifile file(path.c_str(), 1, 2, 0, 0, 0, 0);
        ASSERT_TRUE(file.open_update());
        EXPECT_FALSE(file.remove_section("missing"));
        file.close();
    }
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(slurp(path), old_bytes);
    // An unmoved nanosecond part shows that the file was not rewritten with the same bytes, which
    // would make other processes reread it.
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    {
        c_cfg_inifile file(path.c_str(), 1, 2, 0, 0, 0, 0);
        ASSERT_TRUE(file.open_update());
        // With max_sections 2, adding "c" to "a" and "b" pushes out the first section, "a".
        ASSERT_TRUE(put(file, "c", "k", "3"));
        EXPECT_EQ(names_of(file), (std::vector<std::string>{"b", "c"}));
        ASSERT_TRUE(file.remove_section("B"));
        file.close();
    }
    // The old text held over 200 bytes, so this fails unless the shorter rewrite also truncates
    // the file.
    EXPECT_EQ(slurp(path), "[c]\nk=3\n\n");
}

TEST(IniHidden, ReadRewriteAndRefuse) {
    TestDir dir;
    std::string path = dir.path("h.ini");
    {
        c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, 1);
        ASSERT_TRUE(file.open_update());
        ASSERT_TRUE(put(file, "s", "k", "v"));
        file.close();
    }
    EXPECT_EQ(ut_is_hidden_file(path.c_str()), 2);
    std::string hidden_bytes = slurp(path);
    {
        // Opened for update and closed unwritten: every byte stays.
        c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, 0);
        ASSERT_TRUE(file.open_update());
        EXPECT_EQ(value_of(file, "s", "k"), "v");
        // The object was built with hidden 0, so the state comes from the file's contents, not
        // from the argument.
        EXPECT_EQ(file.is_hidden(), c_cfg_fileops::HIDDEN_YES);
        file.close();
    }
    EXPECT_EQ(slurp(path), hidden_bytes);
    {
        // Too big to hide: false and the file unchanged.
        c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, 1);
        ASSERT_TRUE(file.open_update());
        EXPECT_FALSE(put(file, "big", "k", std::string(70000, 'b').c_str()));
        file.close();
    }
    EXPECT_EQ(slurp(path), hidden_bytes);
    {
        c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, 0);
        ASSERT_TRUE(file.open_update());
        ASSERT_TRUE(put(file, "t", "a", "b"));
        file.close();
    }
    // Writing with hidden 0 turns the file into plain text; the section read from the hidden form
    // is kept.
    EXPECT_EQ(slurp(path), "[s]\nk=v\n\n[t]\na=b\n\n");
    // Damaged: the signature stays, the payload does not unwrap.
    std::string damaged = hidden_bytes;
    damaged[damaged.size() / 2] ^= 0x5a;
    damaged[5] ^= 0x7f;
    std::string bad = dir.write("bad.ini", damaged);
    // The kind must still be 2; otherwise the damaged bytes would be parsed as plain text and the
    // test would miss the failing unwrap.
    ASSERT_EQ(ut_hidden_buffer_kind(damaged.data(), damaged.size()), 2);
    c_cfg_inifile file(bad.c_str(), 1, 0, 0, 0, 0, 0);
    ASSERT_TRUE(file.open_read());
    EXPECT_TRUE(names_of(file).empty());
}

TEST(IniResolve, SearchOrder) {
    TestDir dir;
    std::string home = dir.path("home");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    std::string saved_home = getenv("HOME") != nullptr ? getenv("HOME") : "";
    std::string saved_zq = getenv("ZQDIR") != nullptr ? getenv("ZQDIR") : "";
    setenv("HOME", home.c_str(), 1);
    setenv("ZQDIR", dir.path("none").c_str(), 1);
    std::string absolute = dir.path("abs.ini");
    c_cfg_inifile a(absolute.c_str(), 0, 0, 1, 0, 0, 0);
    EXPECT_EQ(std::string(a.get_file_name()), absolute);
    // Not found anywhere: the per-user path, or the configuration path with kind 2.
    c_cfg_inifile b("zz_resolve.ini", 0, 0, 1, 0, 0, 0);
    EXPECT_EQ(std::string(b.get_file_name()), home + "/.veltrix12/zz_resolve.ini");
    std::string user_copy = home + "/.veltrix12/zz_resolve.ini";
    // ofstream creates no directories, so this works only because resolving b already left
    // home/.veltrix12 behind.
    ASSERT_TRUE(std::ofstream(user_copy).good());
    c_cfg_inifile c("zz_resolve.ini", 0, 0, 1, 0, 0, 0);
    EXPECT_EQ(std::string(c.get_file_name()), user_copy);
    c_cfg_inifile d("zz_resolve.ini", 1, 0, 1, 64, 0, 0);
    EXPECT_EQ(std::string(d.get_file_name()), user_copy);  // per-user path again, not the copy search
    c_cfg_inifile e("zz_resolve.ini", 0, 0, 1, 2, 0, 0);
    EXPECT_EQ(std::string(e.get_file_name()), home + "/.veltrix12/zz_resolve.ini");
    c_cfg_inifile n(nullptr, 0, 0, 1, 0, 0, 0);
    EXPECT_EQ(n.get_file_name(), nullptr);
    EXPECT_FALSE(n.open_read_retry(3, 0));
    setenv("HOME", saved_home.c_str(), 1);
    // An unset variable was saved as an empty string, so empty means unset it again.
    if (saved_zq.empty()) unsetenv("ZQDIR");
    else setenv("ZQDIR", saved_zq.c_str(), 1);
}

// Forked children end with _exit and report through their status.
template <class F>
pid_t spawn(F body) {
    pid_t pid = fork();
    // _exit skips exit handlers and stdio flushing, so the child cannot repeat output the parent
    // had buffered.
    if (pid == 0) _exit(body() ? 0 : 1);
    return pid;
}

// Gives the child's exit code, or -1 when a signal ended it, so a crash is told from a body that
// returned false.
int wait_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(IniProcesses, SameSecondSameSizeRewriteIsSeen) {
    TestDir dir;
    std::string path = dir.write("a.ini", "[s]\nk=1\n");
    c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, 0);
    ASSERT_TRUE(file.open_read());
    EXPECT_EQ(value_of(file, "s", "k"), "1");
    // Both texts are 8 bytes long, so only the modification time can reveal the change; the pause
    // lets the file system's clock move on.
    ut_sleep_ms(20);
    pid_t child = spawn([&] {
        // "r+" overwrites in place and takes no lock; record locks are advisory, so the one held
        // by the parent does not stop it.
        FILE* f = fopen(path.c_str(), "r+");
        bool ok = f != nullptr && fputs("[s]\nk=2\n", f) >= 0;
        if (f != nullptr) fclose(f);
        return ok;
    });
    ASSERT_EQ(wait_status(child), 0);
    EXPECT_EQ(value_of(file, "s", "k"), "2");
}

TEST(IniProcesses, WaitingUpdaterKeepsTheOtherUpdate) {
    TestDir dir;
    std::string path = dir.write("a.ini", "[base]\nk=0\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t a = spawn([&] {
        c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, 0);
        if (!file.open_update()) return false;
        // Sent only once the lock is held, so b starts while the file is locked; the sleep then
        // keeps it waiting.
        if (write(ready[1], "x", 1) != 1) return false;
        ut_sleep_ms(500);
        bool ok = put(file, "X", "k", "1");
        file.close();
        return ok;
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    pid_t b = spawn([&] {
        c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, 0);
        bool ok = file.open_update() && put(file, "Y", "k", "2");
        file.close();
        return ok;
    });
    EXPECT_EQ(wait_status(a), 0);
    EXPECT_EQ(wait_status(b), 0);
    close(ready[0]);
    close(ready[1]);
    // b has to parse the file after it gets the lock. Had it kept an earlier reading, its rewrite
    // would drop [X].
    EXPECT_EQ(slurp(path), "[base]\nk=0\n\n[X]\nk=1\n\n[Y]\nk=2\n\n");
}

TEST(IniProcesses, ReadRetryAgainstHeldLock) {
    TestDir dir;
    std::string path = dir.write("a.ini", "[s]\nk=1\n");
    // Three tries one second apart fall at about 0, 1 and 2 seconds. A lock held for 800 ms is
    // gone by the second try; one held for 3500 ms outlasts all three.
    for (unsigned hold_ms : {3500u, 800u}) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t holder = spawn([&] {
            c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, 0);
            if (!file.open_update() || write(ready[1], "x", 1) != 1) return false;
            ut_sleep_ms(hold_ms);
            file.close();
            return true;
        });
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        c_cfg_inifile file(path.c_str(), 1, 0, 0, 0, 0, 0);
        uint64_t start = ut_tick_ms();
        bool opened = file.open_read_retry(3, 0);
        uint64_t took = ut_tick_ms() - start;
        EXPECT_EQ(opened, hold_ms < 2000) << hold_ms;
        if (!opened) {
            // Three failed tries contain two pauses, about 2000 ms; 1900 leaves some slack.
            EXPECT_GE(took, 1900u);
        }
        file.close();
        EXPECT_EQ(wait_status(holder), 0);
        close(ready[0]);
        close(ready[1]);
    }
}

}  // namespace
