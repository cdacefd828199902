/*
 * Checks splitting and composing of paths, the small text helpers and realpath on real files. The
 * split and compose tests run tables of cases, with extra tests for buffers that are too small.
 * Double-byte text is split inside run_in_env with its own character set, because ut_splitpath
 * reads the global LSCharFunctions table. The realpath test works in a TestDir, which is removed
 * when the test ends.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "utils/locale/ls_char_functions.h"
#include "utils/locale/ut_test_env.h"
#include "utils/ut_path.h"
#include "utils/ut_path_test_util.h"

namespace {

struct SplitCase {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
};

TEST(SplitPath, Pieces) {
    const SplitCase cases[] = {
        {"dir/sub/name.tar.gz", "dir/sub/", "name.tar", ".gz"},
        {"name", "", "name", ""},
        {"dir/", "dir/", "", ""},
        {".ext", "", "", ".ext"},
        {"a.d/b", "a.d/", "b", ""},
        {"/x/.profile.bak", "/x/", ".profile", ".bak"},
        {"", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        // drive starts with text so that the check below shows it is emptied.
        char drive[8] = "junk", dir[64], name[64], ext[64];
        EXPECT_EQ(1, ut_splitpath(c.path, drive, sizeof drive, dir, sizeof dir, name, sizeof name, ext,
                                  sizeof ext))
            << c.path;
        EXPECT_STREQ("", drive) << c.path;
        EXPECT_STREQ(c.dir, dir) << c.path;
        EXPECT_STREQ(c.name, name) << c.path;
        EXPECT_STREQ(c.ext, ext) << c.path;
    }
}

TEST(SplitPath, SmallPieceAndSkippedPieces) {
    // Four bytes hold three characters and the terminator, so "long/dir/" is cut to "lon" and the
    // result is 0.
    char dir[4], name[64], ext[64];
    EXPECT_EQ(0, ut_splitpath("long/dir/file.c", nullptr, 0, dir, sizeof dir, name, sizeof name, ext,
                              sizeof ext));
    EXPECT_STREQ("lon", dir);
    EXPECT_STREQ("file", name);
    EXPECT_STREQ(".c", ext);
    // Pieces not asked for never fail.
    EXPECT_EQ(1, ut_splitpath("a/b.c", nullptr, 0, nullptr, 0, name, sizeof name, nullptr, 0));
    EXPECT_STREQ("b", name);
}

TEST(SplitPath, StepsOverDoubleByteCharacters) {
    // In Windows-31J 0x81 is a lead byte: the '.' after it is its trail
    // byte, not an extension, and a lead byte cut by the terminator ends
    // the walk.
    std::string out = run_in_env({{"ZQCHARSET", "Windows-31J"}}, [] {
        // The table has to be rebuilt here, under the ZQCHARSET just set, before ut_splitpath uses
        // it.
        ls_reset_char_functions(&LSCharFunctions);
        LSInitCharFunctions(&LSCharFunctions);
        char dir[32], name[32], ext[32], cut_name[32];
        ut_splitpath("d/a\x81.b", nullptr, 0, dir, sizeof dir, name, sizeof name, ext, sizeof ext);
        ut_splitpath("d/a\x81", nullptr, 0, nullptr, 0, cut_name, sizeof cut_name, nullptr, 0);
        // The bars show where each piece ends; the empty ext appears as two in a row.
        return std::string(dir) + "|" + name + "|" + ext + "|" + cut_name;
    });
    EXPECT_EQ("d/|a\x81.b||a\x81", out);
}

// A separator of 0 means that '/' is used, and a slash already ending dir is kept.
struct MakeCase {
    const char* dir;
    const char* name;
    const char* ext;
    char separator;
    const char* result;
};

TEST(MakePath, Composition) {
    const MakeCase cases[] = {
        {"a", "b", "txt", 0, "a/b.txt"},
        {"a", "b", ".txt", 0, "a/b.txt"},
        {"a/", "b", "txt", 0, "a/b.txt"},
        {"a/", "b", "txt", '\\', "a\\b.txt"},
        {"a", "b", "txt", '\\', "a\\b.txt"},
        {nullptr, "b", "txt", 0, "b.txt"},
        {"", "b", nullptr, 0, "b"},
        {"d", nullptr, nullptr, 0, "d/"},
    };
    for (const MakeCase& c : cases) {
        char buffer[32];
        // The drive "C:" is passed in each case and appears in no result.
        EXPECT_EQ(1, ut_makepath(buffer, sizeof buffer, "C:", c.dir, c.name, c.ext, c.separator))
            << c.result;
        EXPECT_STREQ(c.result, buffer);
    }
}

TEST(MakePath, CutResult) {
    char buffer[6] = "xxxxx";
    // "dir/" takes four of the six bytes, leaving room for one character of "name"; the extension
    // is then not tried.
    EXPECT_EQ(0, ut_makepath(buffer, sizeof buffer, nullptr, "dir", "name", "txt", 0));
    EXPECT_STREQ("dir/n", buffer);
    EXPECT_EQ(0, ut_makepath(buffer, 0, nullptr, "d", "n", nullptr, 0));
}

TEST(PathText, AbsoluteQuotesAndFirstSlash) {
    EXPECT_FALSE(ut_is_absolute_path("/"));
    EXPECT_TRUE(ut_is_absolute_path("/a"));
    EXPECT_FALSE(ut_is_absolute_path("a/b"));
    EXPECT_FALSE(ut_is_absolute_path(nullptr));

    char quoted[] = "\"/a b\"/\"c\"";
    ut_remove_quotes(quoted);
    EXPECT_STREQ("/a b/c", quoted);

    const char* text = "ab/cd";
    EXPECT_EQ(text + 2, ut_find_first_slash(nullptr, text));
    EXPECT_EQ(nullptr, ut_find_first_slash(nullptr, "abc"));
}

TEST(PathText, RealpathInPlace) {
    TestDir dir;
    write_file(dir / "f", "x");
    // canonical resolves links in the temporary directory's own path too, as realpath does, so the
    // two can be compared.
    std::string expected = std::filesystem::canonical(dir / "f").string();
    std::string dotted = dir.path() + "/./f";
    char path[4096];
    strcpy(path, dotted.c_str());
    EXPECT_EQ(path, ut_realpath_in_place(path, sizeof path));
    EXPECT_EQ(expected, path);

    std::string missing = dir / "missing";
    strcpy(path, missing.c_str());
    EXPECT_EQ(nullptr, ut_realpath_in_place(path, sizeof path));
    // A failed call leaves the path as it was.
    EXPECT_EQ(missing, path);

    EXPECT_TRUE(ut_is_readable((dir / "f").c_str()));
    EXPECT_FALSE(ut_is_readable(missing.c_str()));
    EXPECT_FALSE(ut_is_readable(nullptr));
}

}  // namespace
