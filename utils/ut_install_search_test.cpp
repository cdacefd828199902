/*
 * Checks the installed-file search at two levels. The first tests call the functions directly,
 * mostly in a child process that has a chosen environment and current directory and hands its
 * findings back as one string joined by '|'. The later ones copy pathtool into a temporary tree,
 * run it there and compare exit code and output. Crafted ELF headers serve where just the class of
 * a library matters, while the loading tests copy a real fixture library.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <errno.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "utils/locale/ut_test_env.h"
#include "utils/ut_install_search.h"
#include "utils/ut_path_test_util.h"

namespace {

// The pointer size of this build picks which ELF class counts as its own, and with it the expected
// values and directory names below.
const bool k64 = sizeof(void*) == 8;
const std::string kLibDir = k64 ? "lib64" : "lib32";

// A crafted ELF header of the given class (1: 32-bit, 2: 64-bit).
std::string elf_header(char elf_class) { return std::string("\177ELF") + elf_class + std::string(47, '\0'); }
// Four magic bytes, one class byte and 47 zeros make 52 bytes, just the amount ut_get_elf_class
// needs to give an answer.
const std::string kOwnClass = elf_header(k64 ? 2 : 1);
const std::string kOtherClass = elf_header(k64 ? 1 : 2);

// Found while the test executable's static objects were built.
std::string found_during_static_init = [] {
    // Runs before main, when objects of other source files may not be constructed yet, so the
    // search must work without relying on them. The executable looks for its own file name beside
    // itself, a file sure to exist.
    char path[4096];
    ut_find_installed_file(UT_KIND_EXE_DIRS_ONLY, program_invocation_short_name, path, sizeof path,
                           defaultQualifyCB, 0);
    return std::string(path);
}();

TEST(InstallSearch, RunsFromStaticInitialiser) {
    std::string suffix = std::string("/") + program_invocation_short_name;
    // An empty result stops the test here. Without this check the subtraction in the next
    // statement would wrap around and substr would throw.
    ASSERT_GT(found_during_static_init.size(), suffix.size());
    EXPECT_EQ(suffix, found_during_static_init.substr(found_during_static_init.size() - suffix.size()));
}

TEST(InstallSearch, ElfClass) {
    TestDir dir;
    write_file(dir / "32", elf_header(1));
    write_file(dir / "64", elf_header(2));
    // One byte short of the 52 that are needed, so the class byte is present but must not be
    // reported.
    write_file(dir / "short", elf_header(2).substr(0, 51));
    // Long enough at 60 bytes, but without the ELF magic.
    write_file(dir / "text", std::string(60, 'x'));
    EXPECT_EQ(32, ut_get_elf_class((dir / "32").c_str()));
    EXPECT_EQ(64, ut_get_elf_class((dir / "64").c_str()));
    EXPECT_EQ(0, ut_get_elf_class((dir / "short").c_str()));
    EXPECT_EQ(0, ut_get_elf_class((dir / "text").c_str()));
    EXPECT_EQ(0, ut_get_elf_class((dir / "missing").c_str()));

    EXPECT_EQ(k64 ? 0 : 1, defaultQualifyCB(2, (dir / "32").c_str()));
    EXPECT_EQ(k64 ? 1 : 0, defaultQualifyCB(2, (dir / "64").c_str()));
    // Kinds other than 2 are accepted without looking at the file; this one does not even exist.
    EXPECT_EQ(1, defaultQualifyCB(64, (dir / "missing").c_str()));
    // Repeated slashes still name the same directory, so in a 64-bit build nothing but the length
    // of the path sets it apart from the file accepted above.
    std::string long_path = dir.path() + std::string(4096, '/') + "64";
    EXPECT_EQ(0, defaultQualifyCB(2, long_path.c_str()));
}

// Tells steps that ask the callback apart from steps that do not: whatever is still found with it
// came from a step that did not ask.
int reject_all(int, const char*) { return 0; }

// Runs body in a child with exactly vars set and the current directory cwd.
std::string in_child(const TestDir& dir, const EnvList& vars, const std::function<std::string()>& body) {
    // Changing directory in the child leaves the test process where it was. A failed chdir yields
    // a text that matches no expected value.
    return run_in_env(vars, [&] { return chdir(dir.path().c_str()) == 0 ? body() : "no cwd"; });
}

// The buffer starts as "junk" so that a search that finds nothing but forgets to empty it shows up
// as a length mismatch.
std::string find(int kind, const char* name, ut_accept_fn accept = defaultQualifyCB, int flags = 0) {
    char path[4096] = "junk";
    size_t length = ut_find_installed_file(kind, name, path, sizeof path, accept, flags);
    return length == strlen(path) ? path : "length mismatch";
}

TEST(InstallSearch, ArgvDirectory) {
    TestDir dir;
    std::filesystem::create_directories(dir / "a");
    write_file(dir / "a/prog", "", 0755);
    write_file(dir / "a/z_argv.dat", "z");
    std::string prog = dir / "a/prog";
    std::string out = in_child(dir, {}, [&] {
        char* argv[] = {const_cast<char*>(prog.c_str()), nullptr};
        // Set inside the child, so the pointer to this local array never reaches the test process
        // or later tests.
        _argv = argv;
        return find(64, "z_argv.dat");
    });
    EXPECT_EQ(dir / "a/z_argv.dat", out);

    // A bare program name is looked up along PATH first.
    std::string bare = in_child(dir, {{"PATH", (dir / "a").c_str()}}, [&] {
        char name[] = "prog";
        char* argv[] = {name, nullptr};
        _argv = argv;
        // PATH names the directory that holds z_argv.dat, so an ordinary kind could find it there
        // directly. Kind 0x200 stays with the executable directories, which proves that the file
        // was reached through the program name.
        return find(UT_KIND_EXE_DIRS_ONLY, "z_argv.dat");
    });
    EXPECT_EQ(dir / "a/z_argv.dat", bare);
}

TEST(InstallSearch, CurrentDirectoryWithoutCallback) {
    TestDir dir;
    write_file(dir / "c_search.ini", "");
    write_file(dir / "libc_search.so", kOwnClass);
    // Step 5 asks the callback; the path-variable step takes the name as
    // given without it, made absolute.
    std::string out = in_child(dir, {{"PATH", (dir / "none").c_str()}}, [] {
        // With reject_all the file comes back absolute, from the name-as-given part of the
        // path-variable step, as PATH names a missing directory. With the default callback the
        // earlier step accepts it and returns the bare name. The kind 2 search finds nothing
        // although a library of the right class lies in the current directory, hence the empty
        // text after the last '|'.
        return find(64, "c_search.ini", reject_all) + "|" + find(64, "c_search.ini") + "|" +
               find(2, "libc_search.so", nullptr);
    });
    EXPECT_EQ(dir / "c_search.ini" + "|c_search.ini|", out);
}

TEST(InstallSearch, PathVariable) {
    TestDir dir;
    std::filesystem::create_directories(dir / "p");
    std::filesystem::create_directories(dir / "q");
    write_file(dir / "q/t.cfg", "");
    write_file(dir / "p/other.so", kOtherClass);
    // Four entries: p in double quotes, an empty one, the relative "rel" and q. The quotes must be
    // stripped for p to be found, and the middle two must be passed over to reach q.
    std::string var = "\"" + dir.path() + "/p\"::rel:" + dir.path() + "/q";
    std::string out = in_child(dir, {{"V", var.c_str()}}, [&] {
        char path[4096];
        std::string result;
        ut_find_in_path_var("t.cfg", "V", path, sizeof path, 64, nullptr);
        result += path;
        // The same hit as before, but now refused by the callback, which leaves the buffer empty.
        ut_find_in_path_var("t.cfg", "V", path, sizeof path, 64, reject_all);
        result += std::string("|") + path;
        ut_find_in_path_var("other.so", "V", path, sizeof path, 64, nullptr);
        result += std::string("|") + path;
        // Same file and same NULL callback as the call before, but kind 2 refuses the foreign ELF
        // class, so the class check does not hang on the callback.
        ut_find_in_path_var("other.so", "V", path, sizeof path, 2, nullptr);
        result += std::string("|") + path;
        return result;
    });
    EXPECT_EQ(dir / "q/t.cfg" + "||" + dir / "p/other.so" + "|", out);
}

TEST(InstallSearch, SmallBufferGivesLengthAndEmptyText) {
    TestDir dir;
    write_file(dir / "s.ini", "");
    std::string out = in_child(dir, {{"ZQDIR", dir.path().c_str()}}, [] {
        // Filled to the last byte beforehand, so the empty text expected below must have been
        // written by the search.
        char path[4] = "xyz";
        size_t length = ut_find_installed_file(64, "s.ini", path, sizeof path, defaultQualifyCB, 0);
        return std::to_string(length) + "|" + path;
    });
    // The full length is reported even though the path was not copied: the directory plus 6 for
    // "/s.ini".
    EXPECT_EQ(std::to_string(dir.path().size() + 6) + "|", out);
}

TEST(InstallSearch, InstallRoot) {
    TestDir dir;
    std::string slashes = dir.path() + "///";
    // 4096 characters leave no room for the terminator in a buffer of 4096 bytes, so this is the
    // shortest value that is too long.
    std::string too_long(4096, 'r');
    std::string out = run_in_env({{"ZQDIR", slashes.c_str()}, {"MORVANE", too_long.c_str()}}, [] {
        char root[4096], maker[4096] = "junk";
        size_t length = ut_get_install_root(root);
        // Cleared so that an ENAMETOOLONG left by an earlier call cannot satisfy the check.
        errno = 0;
        size_t maker_length = ut_get_maker_dir(maker);
        return std::to_string(length) + "|" + root + "|" + std::to_string(maker_length) + "|" + maker +
               "|" + (errno == ENAMETOOLONG ? "ENAMETOOLONG" : "other");
    });
    EXPECT_EQ(std::to_string(dir.path().size()) + "|" + dir.path() + "|0||ENAMETOOLONG", out);
}

TEST(InstallSearch, JavaFiles) {
    TestDir dir;
    std::filesystem::create_directories(dir / "j1");
    std::filesystem::create_directories(dir / "j2");
    std::filesystem::create_directories(dir / "root/java");
    write_file(dir / "j2/app.jar", "");
    write_file(dir / "j2/Main.class", "");
    write_file(dir / "j1/notes.txt", "");
    write_file(dir / "root/java/inst.jar", "");
    write_file(dir / "here.zip", "");
    // The entries are a directory, an empty one, a jar named directly and the directory holding
    // that jar. For app.jar the last two lead to the same path.
    std::string cp = dir.path() + "/j1::" + dir.path() + "/j2/app.jar:" + dir.path() + "/j2";
    // The first entry is 4097 characters long. Main.class lies in j2 behind it, yet the expected
    // result is empty: the search does not go on past such an entry.
    std::string long_cp = std::string(4097, 'x') + ":" + dir.path() + "/j2";
    std::string out = in_child(dir, {{"ZQDIR", (dir / "root").c_str()}}, [&] {
        char path[4096];
        std::string result;
        // app.jar is found along the class path. notes.txt exists in j1 but has no Java suffix, so
        // it is refused. here.zip is in no entry and is taken as given from the current directory,
        // which is why its result stays relative.
        for (const char* name : {"app.jar", "Main.CLASS", "notes.txt", "here.zip"}) {
            ut_find_java_file(name, cp.c_str(), path, sizeof path);
            result += std::string(path) + "|";
        }
        ut_find_java_file("Main.class", long_cp.c_str(), path, sizeof path);
        result += std::string(path) + "|";
        // Without a class path the installed-file search takes over and finds the jar in the java
        // directory under ZQDIR.
        ut_find_java_file("inst.jar", nullptr, path, sizeof path);
        return result + path;
    });
    // Main.CLASS is looked for under its own name; no entry holds it.
    EXPECT_EQ(dir / "j2/app.jar" + "|||here.zip||" + dir / "root/java/inst.jar", out);
}

TEST(InstallSearch, LoadsLibraryFromPath) {
    TestDir dir;
    // A real library is needed here, since a bare header would pass the class check but could not
    // be loaded.
    std::filesystem::copy_file(PATH_FIXTURE_LIBRARY, dir / "libpathfixture.so");
    std::string out = in_child(dir, {{"LD_LIBRARY_PATH", dir.path().c_str()}}, [] {
        return std::string(ut_load_installed_library("libpathfixture.so") != nullptr ? "loaded" : "no") +
               (ut_load_installed_library("libabsent_fixture.so") == nullptr ? "|none" : "|found");
    });
    EXPECT_EQ("loaded|none", out);
}

// ---- end to end, on copies of pathtool in fixture trees ----

struct ToolResult {
    // The exit code of the tool; -1 when the pipe could not be made or the child did not exit
    // normally.
    int code;
    std::string out;
};

ToolResult run_tool(const std::string& tool, const std::vector<std::string>& args,
                    const std::vector<std::string>& env, const std::string& cwd) {
    int fds[2];
    if (pipe(fds) != 0) return {-1, "pipe failed"};
    // argv and envp point into the caller's strings, which outlive the call. envp is the whole
    // environment of the tool, so nothing from the test run leaks into the search.
    std::vector<char*> argv{const_cast<char*>(tool.c_str())}, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // The directory changes before execve, so tool has to be an absolute path.
        if (chdir(cwd.c_str()) == 0) execve(tool.c_str(), argv.data(), envp.data());
        // 127 differs from the 0 and 1 the tests expect of the tool. _exit skips the exit handlers
        // and buffered output inherited from the test process.
        _exit(127);
    }
    // While the parent holds its own write end open, read would never report end of file and the
    // loop below would hang.
    close(fds[1]);
    std::string out;
    char buffer[512];
    // Drained before waitpid, because a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// One run of pathtool. A NULL expected value demands exit code 1 and no output, any other one exit
// code 0 and exactly that path.
struct SearchCase {
    const char* title;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, contents
    std::vector<std::string> args;
    std::vector<std::string> env;  // "NAME=VALUE", "@" stands for the tree
    const char* expected;          // "@" stands for the tree; NULL: not found
};

class SearchTree : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"bin", "res", "w", "home"}) std::filesystem::create_directories(tree / d);
        std::filesystem::create_directories(tree / kLibDir);
        tool = tree / "bin/pathtool";
        // A copy rather than a reference to the built tool, because the search starts from the
        // directory the executable lies in.
        std::filesystem::copy_file(PATHTOOL_PATH, tool);
        chmod(tool.c_str(), 0755);
    }

    // With the tree at /tmp/t, "ZQDIR=@/r1" becomes "ZQDIR=/tmp/t/r1".
    std::string expand(const std::string& text) const {
        std::string out;
        for (char ch : text) out += ch == '@' ? tree.path() : std::string(1, ch);
        return out;
    }

    // The tool runs in w, so files placed under "w/" are those in its current directory. HOME
    // points into the tree to keep the real user directory out of the search.
    ToolResult run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        std::vector<std::string> full{"HOME=" + tree.path() + "/home"};
        for (const std::string& e : env) full.push_back(expand(e));
        return run_tool(tool, args, full, tree / "w");
    }

    TestDir tree;
    std::string tool;
};

TEST_F(SearchTree, Table) {
    const std::string lib = kLibDir;
    // Expected paths such as "@/bin/../res/x.res" keep their "..", as results are not normalised.
    // "e/bin/keep" is there just to create e/bin, without which "e/bin/.." would not resolve.
    // "ZQDIR=/" strips down to an empty root and still keeps VELTRIX12 from being used. In the
    // "ZQDIR=../w" row an absolute VELTRIX12 that holds the library does not help either.
    const SearchCase cases[] = {
        {"beside the executable", {{"bin/liba.so", kOwnClass}, {lib + "/liba.so", kOwnClass}},
         {"find", "2", "liba.so"}, {}, "@/bin/liba.so"},
        {"library directory", {{lib + "/libb.so", kOwnClass}}, {"find", "2", "libb.so"}, {},
         k64 ? "@/bin/../lib64/libb.so" : "@/bin/../lib32/libb.so"},
        {"other class skipped", {{"bin/libc.so", kOtherClass}, {lib + "/libc.so", kOwnClass}},
         {"find", "2", "libc.so"}, {}, k64 ? "@/bin/../lib64/libc.so" : "@/bin/../lib32/libc.so"},
        {"ZQDIR first", {{"r1/x.ini", ""}, {"r2/x.ini", ""}}, {"find", "64", "x.ini"},
         {"ZQDIR=@/r1", "VELTRIX12=@/r2"}, "@/r1/x.ini"},
        {"VELTRIX12", {{"r2/x.ini", ""}}, {"find", "64", "x.ini"}, {"VELTRIX12=@/r2/"}, "@/r2/x.ini"},
        {"ZQDIR=/ is empty", {{"r2/x.ini", ""}}, {"find", "64", "x.ini"}, {"ZQDIR=/", "VELTRIX12=@/r2"},
         nullptr},
        {"resource in ../res", {{"res/x.res", ""}}, {"find", "8", "x.res"}, {}, "@/bin/../res/x.res"},
        {"kind 2: LD_LIBRARY_PATH first", {{"l/libp.so", kOwnClass}, {"p/libp.so", kOwnClass}},
         {"find", "2", "libp.so"}, {"LD_LIBRARY_PATH=@/l", "PATH=@/p"}, "@/l/libp.so"},
        {"kind 64: PATH first", {{"l/p.cfg", ""}, {"p/p.cfg", ""}}, {"find", "64", "p.cfg"},
         {"LD_LIBRARY_PATH=@/l", "PATH=@/p"}, "@/p/p.cfg"},
        {"flags skip variables", {{"l/p.cfg", ""}, {"p/p.cfg", ""}}, {"find", "64", "p.cfg", "0x10"},
         {"LD_LIBRARY_PATH=@/l", "PATH=@/p"}, nullptr},
        {"table rows along a variable", {{"e/bin/keep", ""}, {"e/" + lib + "/libt.so", kOwnClass}}, {"find", "2", "libt.so"},
         {"PATH=@/e/bin"}, k64 ? "@/e/bin/../lib64/libt.so" : "@/e/bin/../lib32/libt.so"},
        {"kind 64 in the current directory", {{"w/libq.so", kOwnClass}}, {"find", "64", "libq.so"},
         {"PATH=.:/usr/bin"}, "libq.so"},
        {"kind 2 never from the current directory", {{"w/libq.so", kOwnClass}, {"w/sub/libq.so", kOwnClass}},
         {"find", "2", "libq.so"}, {"PATH=.:sub:/usr/bin", "LD_LIBRARY_PATH=.::sub"}, nullptr},
        {"kind 2 skips an other-class entry", {{"o/libr.so", kOtherClass}, {"l/libr.so", kOwnClass}},
         {"find", "2", "libr.so"}, {"LD_LIBRARY_PATH=@/o:@/l"}, "@/l/libr.so"},
        {"0x200 finds beside the executable", {{"bin/s.x", ""}}, {"find", "0x200", "s.x"}, {},
         "@/bin/s.x"},
        {"0x200 stops there", {{"r1/s.x", ""}}, {"find", "0x200", "s.x"}, {"ZQDIR=@/r1"}, nullptr},
        {"0x400 takes the user directory", {{"home/.veltrix12/u.sh", ""}}, {"find", "0x400", "u.sh"}, {},
         "@/home/.veltrix12/u.sh"},
        {"0x400 stops there", {{"p/u.sh", ""}}, {"find", "0x400", "u.sh"}, {"PATH=@/p"}, nullptr},
        {"a script along PATH", {{"p/u.sh", ""}}, {"find", "0x10", "u.sh"}, {"PATH=@/p"}, "@/p/u.sh"},
        {"0x80 returns a directory", {{"res/x.res", ""}}, {"find", "0x88", "res"}, {}, "@/bin/../res"},
        {"directories skipped without 0x80", {{"res/x.res", ""}}, {"find", "8", "res"}, {}, nullptr},
        {"unreadable name", {}, {"find", "64", "nowhere.ini"}, {"PATH=@/p"}, nullptr},
        {"kind 2 never through ZQDIR=.", {{"w/libz.so", kOwnClass}, {"w/" + lib + "/libz.so", kOwnClass}},
         {"find", "2", "libz.so"}, {"ZQDIR=."}, nullptr},
        {"kind 2 never through a relative ZQDIR", {{"w/sub/libz.so", kOwnClass}, {"w/sub/" + lib + "/libz.so", kOwnClass}},
         {"find", "2", "libz.so"}, {"ZQDIR=sub"}, nullptr},
        {"kind 2 never through ZQDIR=../w", {{"w/libz.so", kOwnClass}}, {"find", "2", "libz.so"},
         {"ZQDIR=../w", "VELTRIX12=@/w"}, nullptr},
        {"kind 2 through an absolute ZQDIR", {{"r1/libz.so", kOwnClass}}, {"find", "2", "libz.so"},
         {"ZQDIR=@/r1"}, "@/r1/libz.so"},
        {"data through a relative ZQDIR", {{"w/r/x.ini", ""}}, {"find", "64", "x.ini"}, {"ZQDIR=r"},
         "r/x.ini"},
    };
    // The rows share one tree and run in order, and the checks do not abort, so the clean-up at
    // the end of the loop is reached after a mismatch too.
    for (const SearchCase& c : cases) {
        for (const auto& file : c.files) {
            std::string path = tree / file.first;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            write_file(path, file.second);
        }
        ToolResult r = run(c.args, c.env);
        if (c.expected == nullptr) {
            EXPECT_EQ(1, r.code) << c.title;
            EXPECT_EQ("", r.out) << c.title;
        } else {
            EXPECT_EQ(0, r.code) << c.title;
            EXPECT_EQ(expand(c.expected), r.out) << c.title;
        }
        // Names such as x.ini return in several rows, so a file left behind could satisfy or
        // shadow a later one. The directories stay.
        for (const auto& file : c.files) std::filesystem::remove(tree / file.first);
    }
}

TEST_F(SearchTree, LoadAndElfClass) {
    // Placed in the library directory beside bin, so loading works with no variable but HOME set.
    std::filesystem::copy_file(PATH_FIXTURE_LIBRARY, tree / (kLibDir + "/libpathfixture.so"));
    EXPECT_EQ("loaded", run({"load", "libpathfixture.so"}, {}).out);
    ToolResult missing = run({"load", "libabsent_fixture.so"}, {});
    EXPECT_EQ(1, missing.code);
    EXPECT_EQ("", missing.out);
    write_file(tree / "w/h32", elf_header(1));
    EXPECT_EQ("32", run({"elfclass", tree / "w/h32"}, {}).out);
    EXPECT_EQ("0", run({"elfclass", tree / "w/none"}, {}).out);
}

TEST_F(SearchTree, Dirs) {
    std::filesystem::create_directories(tree / "logs");
    // @/r is never created, yet it is reported as root, without its trailing slash; exedir keeps
    // its own.
    ToolResult r = run({"dirs"}, {"ZQDIR=@/r/", "ZQLOGDIR=@/logs", "ODBCINI=@/o.ini"});
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(expand("exedir=@/bin/\nroot=@/r\nuser=@/home/.veltrix12\n"
                     "diag=@/home/.veltrix12/diagnostics\nlog=@/logs/x.log\nodbc=@/o.ini"),
              r.out);
}

}  // namespace
