// The ICU binding: its fall-backs, and in a process of its own per case the
// library found, absent, lacking an entry point, or lying where it must not
// be taken from.
#include "utils/locale/ut_icu_binding.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Calls the fall-backs directly, without a binding, and mostly with null arguments, so a fall-back
// that started to use one of them would crash here.
TEST(ICUFallbacks, ReportFailureAsTheCallersExpect) {
    UErrorCode err = U_ZERO_ERROR;
    EXPECT_EQ(fail_ucnv_open("ISO-8859-1", &err), nullptr);
    EXPECT_EQ(err, U_MISSING_RESOURCE_ERROR);

    // One row per fall-back that must set the status. Those returning a pointer store the result
    // of "!= nullptr", so an answer of 0 stands for null there and for a plain 0 elsewhere.
    struct StatusCase {
        const char* name;
        int answer;  // -2: no answer to check
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*call)(UErrorCode*, int*);
    } status_cases[] = {
        {"ucnv_toUnicode", -2, [](UErrorCode* e, int*) { fail_ucnv_toUnicode(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, e); }},
        {"ucnv_fromUnicode", -2, [](UErrorCode* e, int*) { fail_ucnv_fromUnicode(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, e); }},
        {"ucol_open", 0, [](UErrorCode* e, int* a) { *a = fail_ucol_open("de", e) != nullptr; }},
        {"ucol_setAttribute", -2, [](UErrorCode* e, int*) { fail_ucol_setAttribute(nullptr, UCOL_STRENGTH, UCOL_PRIMARY, e); }},
        {"ucol_getSortKeyPrefix", 0, [](UErrorCode* e, int* a) { *a = fail_ucol_getSortKeyPrefix(nullptr, nullptr, 0, nullptr, 0, 1, e); }},
        {"ucol_getSortKeyPrefixSBCS", 0, [](UErrorCode* e, int* a) { *a = fail_ucol_getSortKeyPrefixSBCS(nullptr, nullptr, 0, nullptr, 0, nullptr, 1, e); }},
        {"ucol_getSortKeyPrefixUTF8", 0, [](UErrorCode* e, int* a) { *a = fail_ucol_getSortKeyPrefixUTF8(nullptr, nullptr, 0, nullptr, 0, 1, e); }},
        {"ucol_strcollIter", -1, [](UErrorCode* e, int* a) { *a = fail_ucol_strcollIter(nullptr, nullptr, nullptr, e); }},
        {"Qva_strToUpper", 0, [](UErrorCode* e, int* a) { *a = fail_Qva_strToUpper(nullptr, nullptr, nullptr, nullptr, "", e); }},
        {"Qva_strToLower", 0, [](UErrorCode* e, int* a) { *a = fail_Qva_strToLower(nullptr, nullptr, nullptr, nullptr, "", e); }},
        {"u_strToLower", 0, [](UErrorCode* e, int* a) { *a = fail_u_strToLower(nullptr, 0, nullptr, 0, "", e); }},
        {"u_strToUpper", 0, [](UErrorCode* e, int* a) { *a = fail_u_strToUpper(nullptr, 0, nullptr, 0, "", e); }},
        {"uloc_canonicalize", 0, [](UErrorCode* e, int* a) { *a = fail_uloc_canonicalize("de", nullptr, 0, e); }},
        {"Qva_ucol_open", 0, [](UErrorCode* e, int* a) { UErrorCode s = U_ZERO_ERROR; *a = fail_Qva_ucol_open("de", e, &s) != nullptr; }},
    };
    for (const StatusCase& c : status_cases) {
        // A fresh status for each row keeps one row's failure from hiding that the next one
        // reported nothing.
        UErrorCode e = U_ZERO_ERROR;
        // Starts at the table's "no answer" mark, so a void fall-back, which never writes it,
        // passes the same comparison as the rest.
        int answer = -2;
        c.call(&e, &answer);
        EXPECT_EQ(e, U_MISSING_RESOURCE_ERROR) << c.name;
        EXPECT_EQ(answer, c.answer) << c.name;
    }

    EXPECT_EQ(fail_ucol_strcoll(nullptr, nullptr, 0, nullptr, 0), UCOL_LESS);
    EXPECT_EQ(fail_ucol_strcoll_sbcs(nullptr, nullptr, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(fail_QvaGetICUDataset(), 0);
    EXPECT_EQ(fail_u_isUAlphabetic('a'), 0);
    EXPECT_EQ(fail_u_getIntPropertyValue('1', UCHAR_NUMERIC_TYPE), 0);
    EXPECT_EQ(fail_u_isWhitespace(' '), 0);
    EXPECT_EQ(fail_u_isUWhiteSpace(' '), 0);

    // The callback setters leave the status alone.
    err = U_ZERO_ERROR;
    fail_ucnv_setToUCallBack(nullptr, nullptr, nullptr, nullptr, nullptr, &err);
    fail_ucnv_setFromUCallBack(nullptr, nullptr, nullptr, nullptr, nullptr, &err);
    EXPECT_EQ(err, U_ZERO_ERROR);
    // Those without a status accept anything.
    fail_ucnv_resetToUnicode(nullptr);
    fail_ucnv_resetFromUnicode(nullptr);
    fail_ucnv_close(nullptr);
    fail_ucnv_setFallback(nullptr, 1);
    fail_ucol_close(nullptr);
    fail_ucol_setStrength(nullptr, UCOL_PRIMARY);
    fail_uiter_setUTF8(nullptr, nullptr, 0);
    fail_uiter_setFragmentedSBCS(nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr);
    fail_uiter_setFragmentedUTF8Simple(nullptr, nullptr, 0, 0, nullptr, nullptr);
}

const std::string build_dir = VX_BUILD_DIR;
// The literal "/" and VX_LIBDIR are joined by the compiler before the addition, so VX_LIBDIR must
// be a string literal.
const std::string lib_dir = build_dir + "/" VX_LIBDIR;
const std::string system_path = "PATH=/usr/bin:/bin";

// Runs program in directory with exactly the environment given; answers
// its standard output.
std::string run(const char* program, const std::vector<std::string>& environment,
                const std::string& directory = "/") {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return "pipe failed";
    pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        std::vector<char*> env;
        // The pointers refer to the strings in environment, which stay alive until execve replaces
        // the process.
        for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
        env.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program), nullptr};
        // If either chdir or execve fails, control falls to _exit. The 127 then fails the parent's
        // status check, and the exit handlers and output buffers inherited from the test process
        // are not run or flushed a second time.
        if (chdir(directory.c_str()) == 0) execve(program, argv, env.data());
        _exit(127);
    }
    // The parent must give up its own write end, or the read loop below would never see end of
    // file.
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    // The output is drained before waiting. The other way round, a child with more output than the
    // pipe holds would block on writing while the parent waited for it.
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A failed child is recorded as a test failure, but whatever it printed is still returned for
    // the caller's comparison.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program;
    return output;
}

// The fixture's report, the same for both of its locales.
std::string both(const std::string& line) {
    // For the line "x" this gives "main x\nunit x\n".
    return "main " + line + "\nunit " + line + "\n";
}

// Gives each test a new temporary directory and removes it afterwards. Files must be created
// through place() or copy_of(), since TearDown deletes just the recorded ones.
class ICUBindingProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/icu_binding_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The files go first, since rmdir refuses a directory that is not empty.
        for (const std::string& file : files_) unlink(file.c_str());
        rmdir(dir_.c_str());
    }
    std::string place(const char* name, const std::string& bytes) {
        std::string path = dir_ + "/" + name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
        files_.push_back(path);
        return path;
    }
    // Reads the whole source into memory, then lets place() write it and record it for removal.
    std::string copy_of(const std::string& source, const char* name) {
        std::string bytes;
        int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[65536];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(n));
        close(fd);
        return place(name, bytes);
    }

    std::string dir_;
    std::vector<std::string> files_;
};

const std::string found_line = "library=" + lib_dir + "/libintlcore_r.so available=1 missing=0 fallbacks=none count=0 ucnv=0";
// Stops after "fallbacks=" so that one test can append the full symbol list and another can use it
// as a prefix. missing is 0 here because no library was loaded to lack anything.
const std::string absent_line = "library=none available=0 missing=0 fallbacks=";

TEST_F(ICUBindingProcessTest, LibraryFoundUnderTheInstallRoot) {
    std::vector<std::string> env = {system_path, "ZQDIR=" + build_dir};
    EXPECT_EQ(run(ICU_FIXTURE, env), both(found_line));
    EXPECT_EQ(run(ICU_FIXTURE_THREADED, env), both(found_line));
}

TEST_F(ICUBindingProcessTest, NoLibraryLeavesEveryFallback) {
    std::string symbols;
// Builds the comma-separated list in table order from the symbol names, not the stems:
// "ucnv_open_3_4,ucnv_resetToUnicode_3_4,...". The "ucnv=2" expected after it is the number of
// U_MISSING_RESOURCE_ERROR.
#define ICU_TEST_SYMBOL(stem, symbol) symbols += std::string(symbols.empty() ? "" : ",") + symbol;
    UT_ICU_ENTRY_POINTS(ICU_TEST_SYMBOL)
#undef ICU_TEST_SYMBOL
    EXPECT_EQ(run(ICU_FIXTURE, {system_path}), both(absent_line + symbols + " count=33 ucnv=2"));
}

// One missing symbol out of 33 must turn available to 0, although the others were resolved from
// the library and the path is still reported.
TEST_F(ICUBindingProcessTest, LibraryLackingAnEntryPoint) {
    std::string fixture_lib = std::string(ICU_MISSING_FIXTURE) + "/" VX_LIBDIR;
    std::string out = run(ICU_FIXTURE, {system_path, "LD_LIBRARY_PATH=" + fixture_lib});
    EXPECT_EQ(out, both("library=" + fixture_lib +
                        "/libintlcore_r.so available=0 missing=1 "
                        "fallbacks=uiter_setFragmentedUTF8Simple count=1 ucnv=0"));
}

// The copy lies in the child's working directory, and both search variables contain "." and an
// empty entry, so a search that honoured relative entries would find it.
TEST_F(ICUBindingProcessTest, CopyInTheCurrentDirectoryIsNotLoaded) {
    copy_of(lib_dir + "/libintlcore_r.so", "libintlcore_r.so");
    std::string out = run(ICU_FIXTURE, {"PATH=:.:/usr/bin:/bin", "LD_LIBRARY_PATH=.::lib"}, dir_);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(out.rfind("main " + absent_line, 0), 0u) << out;
}

TEST_F(ICUBindingProcessTest, WrongClassCopyIsSkipped) {
    // An ELF header of the other class under the library's name.
    std::string header(52, '\0');
    // The literal is split because "\x7FELF" would take the E as a further hex digit.
    header.replace(0, 4, "\x7F" "ELF");
    // Byte 4 of an ELF header is its class, 1 for 32-bit and 2 for 64-bit, so a 64-bit test writes
    // 1.
    header[4] = sizeof(void*) == 8 ? 1 : 2;
    place("libintlcore_r.so", header);
    std::string out =
        run(ICU_FIXTURE, {system_path, "LD_LIBRARY_PATH=" + dir_ + ":" + lib_dir});
    // The unusable copy's directory comes first in LD_LIBRARY_PATH, so reporting the one in
    // lib_dir proves that the search went on past it.
    EXPECT_EQ(out, both(found_line));
}

}  // namespace
