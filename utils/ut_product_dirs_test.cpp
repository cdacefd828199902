/*
 * Checks the directory and file lookups against a scratch tree that holds a home and a working
 * directory. Lookups that depend on the environment run in a child through run_in_env, which hands
 * their result back as a string to compare. What a child creates on disk stays there, so the tests
 * inspect it afterwards and later steps build on it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

#include "utils/etc/ut_collation.h"
#include "utils/locale/ut_test_env.h"
#include "utils/ut_path_test_util.h"
#include "utils/ut_product_dirs.h"

namespace {

using PathFn = size_t (*)(const char*, char*, size_t);

// Runs fn(name) in a child with exactly vars set, in the directory cwd.
std::string path_in_env(const std::string& cwd, const EnvList& vars, PathFn fn, const char* name) {
    return run_in_env(vars, [&] {
        if (chdir(cwd.c_str()) != 0) return std::string("no cwd");
        // Prefilled so that a function returning 0 without clearing the buffer gives "length
        // mismatch" (0 against 4) and does not pass as an empty path.
        char path[4096] = "junk";
        size_t length = fn(name, path, sizeof path);
        return length == strlen(path) ? std::string(path) : "length mismatch";
    });
}

// Gives ut_get_diag_dir, which takes no name, the PathFn signature so that path_in_env can run it.
size_t diag_dir(const char*, char* buffer, size_t size) { return ut_get_diag_dir(buffer, size); }

class ProductDirs : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "home");
        std::filesystem::create_directories(dir / "cwd");
    }
    // HOME set, other variables as given.
    EnvList env(EnvList more = {}) {
        more.push_back({"HOME", home.c_str()});
        return more;
    }
    // A plain file under this name keeps the per-user directory from being created or used, even
    // for root, whom permission bits would not stop.
    void make_user_dir_a_file() { write_file(dir / "home/.veltrix12", "x"); }

    // Must stay declared before home and cwd, whose initialisers use it.
    TestDir dir;
    std::string home = dir / "home";
    std::string cwd = dir / "cwd";
};

TEST_F(ProductDirs, UserDirIsCreatedAndMustBeADirectory) {
    std::string out = run_in_env(env(), [] {
        char path[4096];
        int made = ut_get_user_dir(path, sizeof path, 1);
        return std::to_string(made) + "|" + path;
    });
    // The / binds tighter than +, so the path is built first and "1|" is then put in front.
    EXPECT_EQ("1|" + dir / "home/.veltrix12", out);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "home/.veltrix12"));

    // remove takes away a directory only when it is empty, which holds here as the child put
    // nothing in it.
    std::filesystem::remove(dir / "home/.veltrix12");
    make_user_dir_a_file();
    out = run_in_env(env(), [] {
        char path[4096] = "junk", plain[4096];
        int made = ut_get_user_dir(path, sizeof path, 1);
        int named = ut_get_user_dir(plain, sizeof plain, 0);
        return std::to_string(made) + "|" + path + "|" + std::to_string(named);
    });
    // With create the plain file gives 0 and an empty buffer; without it the path is still named
    // and the result is 1.
    EXPECT_EQ("0||1", out);
}

TEST_F(ProductDirs, UserFiles) {
    write_file(dir / "cwd/x", "");
    EXPECT_EQ(dir / "home/.veltrix12/a.ini", path_in_env(cwd, env(), ut_user_file_path, "a.ini"));
    EXPECT_EQ("", path_in_env(cwd, env(), ut_user_file_if_exists, "b.ini"));
    write_file(dir / "home/.veltrix12/b.ini", "");
    EXPECT_EQ(dir / "home/.veltrix12/b.ini", path_in_env(cwd, env(), ut_user_file_if_exists, "b.ini"));
    EXPECT_EQ(dir / "home/.veltrix12/c.cfg", path_in_env(cwd, env(), ut_config_file_path, "c.cfg"));
    // The directory now holds b.ini, so it must go with its contents before a file can take its
    // name.
    std::filesystem::remove_all(dir / "home/.veltrix12");
    make_user_dir_a_file();
    EXPECT_EQ("", path_in_env(cwd, env(), ut_user_file_path, "a.ini"));
    EXPECT_EQ("c.cfg", path_in_env(cwd, env(), ut_config_file_path, "c.cfg"));
}

TEST_F(ProductDirs, DiagnosticsFallBack) {
    std::filesystem::create_directories(dir / "diag");
    EXPECT_EQ(dir / "diag", path_in_env(cwd, env({{"ZQDIAGDIR", (dir / "diag").c_str()}}), diag_dir, ""));
    EXPECT_EQ(dir / "home/.veltrix12/diagnostics",
              path_in_env(cwd, env({{"ZQDIAGDIR", (dir / "missing").c_str()}}), diag_dir, ""));
    // The test never made this directory, so the lookup above must have created it.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "home/.veltrix12/diagnostics"));
    EXPECT_EQ(dir / "home/.veltrix12/diagnostics/d.txt", path_in_env(cwd, env(), ut_diag_file_path, "d.txt"));
    std::filesystem::remove_all(dir / "home/.veltrix12");
    make_user_dir_a_file();
    // With the per-user directory blocked too, the next choice is ".", the writable cwd that
    // path_in_env entered.
    EXPECT_EQ(".", path_in_env(cwd, env({{"ZQDIAGDIR", (dir / "missing").c_str()}}), diag_dir, ""));
}

TEST_F(ProductDirs, LogFileOrder) {
    std::filesystem::create_directories(dir / "logs");
    EXPECT_EQ(dir / "logs/x.log", path_in_env(cwd, env({{"ZQLOGDIR", (dir / "logs").c_str()}}), ut_log_file_path, "x.log"));
    EXPECT_EQ(dir / "home/.veltrix12/x.log",
              path_in_env(cwd, env({{"ZQLOGDIR", (dir / "none").c_str()}}), ut_log_file_path, "x.log"));
    std::filesystem::remove_all(dir / "home/.veltrix12");
    make_user_dir_a_file();
    EXPECT_EQ("./x.log", path_in_env(cwd, env(), ut_log_file_path, "x.log"));
}

TEST_F(ProductDirs, OdbcIniOrder) {
    // 200 characters, beyond the 150-byte limit, so rows using it fall through to the next
    // variable.
    std::string long_value = "/" + std::string(199, 'o');
    // The rows take away the preferred variable step by step to show the order. The fourth also
    // shows that a trailing '/' in ODBCHOME is not doubled.
    struct Case {
        EnvList vars;
        std::string expected;
    } cases[] = {
        {{{"ODBCINI", "/a/odbc.ini"}, {"ODBC_INI", "/b/odbc.ini"}, {"ODBCHOME", "/c"}}, "/a/odbc.ini"},
        {{{"ODBC_INI", "/b/odbc.ini"}, {"ODBCHOME", "/c"}}, "/b/odbc.ini"},
        {{{"ODBCINI", long_value.c_str()}, {"ODBC_INI", "/b/odbc.ini"}}, "/b/odbc.ini"},
        {{{"ODBCINI", long_value.c_str()}, {"ODBCHOME", "/c/"}}, "/c/.odbc.ini"},
        {{}, home + "/.odbc.ini"},
    };
    for (Case& c : cases) {
        EnvList vars = env(c.vars);
        EXPECT_EQ(c.expected, path_in_env(cwd, vars, ut_find_odbc_ini, ".odbc.ini"));
        EXPECT_EQ(c.expected, path_in_env(cwd, vars, ut_config_file_path, ".odbc.ini"));
    }
}

TEST_F(ProductDirs, SmallBuffersGiveLengthAndEmptyText) {
    std::string out = run_in_env(env(), [] {
        // Nonempty at the start, so empty texts afterwards prove that the functions cleared the
        // buffers.
        char small[4] = "xyz", smaller[2] = "x", shared[8] = "junk";
        size_t diag = ut_get_diag_dir(small, sizeof small);
        std::string result = std::to_string(diag) + "|" + small;
        size_t odbc = ut_find_odbc_ini(".odbc.ini", smaller, sizeof smaller);
        result += "|" + std::to_string(odbc) + "|" + smaller;
        size_t none = ut_get_shared_install_dir(shared, sizeof shared);
        return result + "|" + std::to_string(none) + "|" + shared;
    });
    std::string diag = dir / "home/.veltrix12/diagnostics";
    std::string odbc = dir / "home/.odbc.ini";
    EXPECT_EQ(std::to_string(diag.size()) + "||" + std::to_string(odbc.size()) + "||0|", out);
    // The name exceeds the 4096 bytes in path_in_env. Here the result must be 0, not the full
    // length as above, or the length check would report a mismatch.
    EXPECT_EQ("", path_in_env(cwd, env(), ut_log_file_path, std::string(5000, 'n').c_str()));
}

TEST_F(ProductDirs, WritableDirectory) {
    UTCollation c(nullptr);
    write_file(dir / "file", "");
    EXPECT_EQ(1, ut_is_writable_dir(&c, dir.path().c_str()));
    EXPECT_EQ(1, ut_is_writable_dir(&c, (dir.path() + "/").c_str()));
    // A file can be written to but is no directory, so write access alone must not be enough.
    EXPECT_EQ(0, ut_is_writable_dir(&c, (dir / "file").c_str()));
    EXPECT_EQ(0, ut_is_writable_dir(&c, (dir / "missing").c_str()));
    EXPECT_EQ(0, ut_is_writable_dir(&c, nullptr));
}

}  // namespace
