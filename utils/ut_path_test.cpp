/*
 * Checks the path helpers that take a collation, the caseless text search and the creation of
 * nested directories. The PathHelpers fixture uses a collation built from null, which steps byte
 * by byte, while ShiftJis supplies one that knows double-byte characters; one test runs both over
 * the same text to show the difference. The search test gets its Shift_JIS locale through
 * run_in_env, and the directory tests work in a TestDir.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "utils/etc/ut_collation.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_test_env.h"
#include "utils/ut_path.h"
#include "utils/ut_path_test_util.h"

namespace {

// The table-driven Shift-JIS collation.
class ShiftJis {
public:
    // Building can fail at the lookup or in create; built records the outcome, and a test must
    // check it before using collation.
    ShiftJis() {
        const UTCollationInfo* row = UTLocale::find_collation_by_label("SJIS");
        CollationTailoring tailoring;
        built = row != nullptr && UTCollation::create(&collation, 1, nullptr, row, row->charset,
                                                      nullptr, tailoring);
    }
    UTCollation collation{nullptr};
    bool built = false;
};

class PathHelpers : public ::testing::Test {
protected:
    UTCollation c{nullptr};
};

// The text has '/' at 1, a backslash at 3 and ':' at 5. Modes 0 and 1 give the '/' even when
// searching from the end, while mode 2 accepts all three.
TEST_F(PathHelpers, SeparatorModes) {
    const char* text = "a/b\\c:d";
    EXPECT_EQ(text + 1, ut_find_last_separator(&c, text, 0));
    EXPECT_EQ(text + 1, ut_find_last_separator(&c, text, 1));
    EXPECT_EQ(text + 5, ut_find_last_separator(&c, text, 2));
    EXPECT_EQ(text + 1, ut_find_first_separator(&c, text, 2));
    EXPECT_EQ(text + 3, ut_find_first_separator(&c, text + 2, 2));
    EXPECT_EQ(nullptr, ut_find_last_separator(&c, "abc", 2));
    EXPECT_EQ(nullptr, ut_find_last_separator(&c, static_cast<const char*>(nullptr), 0));
    // The name starts one past the last separator, or at the start of the text when there is none.
    EXPECT_EQ(text + 6, ut_path_name_part(&c, text, 2));
    EXPECT_EQ(text + 2, ut_path_name_part(&c, text, 0));
    const char* bare = "name";
    EXPECT_EQ(bare, ut_path_name_part(&c, bare, 0));
}

TEST_F(PathHelpers, NamesAndExtensions) {
    char path[32] = "/a.d/name.tar.gz";
    char out[32];
    EXPECT_STREQ(".gz", ut_path_find_extension(&c, path));
    // The dot lies before the last separator, so it starts no extension.
    EXPECT_EQ(nullptr, ut_path_find_extension(&c, "a.d/b"));
    EXPECT_EQ(1, ut_path_copy_name(&c, path, out, sizeof out));
    EXPECT_STREQ("name.tar.gz", out);
    EXPECT_EQ(1, ut_path_copy_base_name(&c, path, out, sizeof out));
    EXPECT_STREQ("name.tar", out);
    EXPECT_EQ(0, ut_path_copy_base_name(&c, path, out, 4));
    EXPECT_STREQ("nam", out);
    ut_path_strip_name(&c, path);
    EXPECT_STREQ("/a.d/", path);
    char bare[] = "name";
    ut_path_strip_name(&c, bare);
    EXPECT_STREQ("", bare);
}

// set is the text expected after forcing the extension, deflt the one after adding it only where
// none is present.
struct ExtensionCase {
    const char* path;
    const char* extension;
    const char* set;
    const char* deflt;
};

TEST_F(PathHelpers, SetAndDefaultExtension) {
    const ExtensionCase cases[] = {
        {"a.d/b", "txt", "a.d/b.txt", "a.d/b.txt"},
        {"a.d/b.c", "txt", "a.d/b.txt", "a.d/b.c"},
        {"a.d/b.c", ".txt", "a.d/b.txt", "a.d/b.c"},
        {"a.d/b.c", nullptr, "a.d/b", "a.d/b.c"},
        {"b", "", "b", "b"},
    };
    for (const ExtensionCase& e : cases) {
        char path[32];
        strcpy(path, e.path);
        EXPECT_EQ(1, ut_path_set_extension(&c, path, sizeof path, e.extension));
        EXPECT_STREQ(e.set, path);
        strcpy(path, e.path);
        EXPECT_EQ(1, ut_path_default_extension(&c, path, sizeof path, e.extension));
        EXPECT_STREQ(e.deflt, path);
    }
    // "dir/b.txt" needs ten bytes with its terminator; eight hold "dir/b.t".
    char small[8] = "dir/b";
    EXPECT_EQ(0, ut_path_set_extension(&c, small, sizeof small, "txt"));
    EXPECT_STREQ("dir/b.t", small);
}

TEST_F(PathHelpers, Separators) {
    char path[8] = "dir";
    size_t room = 0;
    char* end = ut_path_add_separator(&c, path, sizeof path, &room);
    EXPECT_STREQ("dir/", path);
    EXPECT_EQ(path + 4, end);
    // Of eight bytes four are used and one is kept for the terminator, which leaves 3.
    EXPECT_EQ(3u, room);
    // A text that already ends in a separator gets no second one.
    end = ut_path_add_separator(&c, path, sizeof path, &room);
    EXPECT_STREQ("dir/", path);
    EXPECT_EQ(path + 4, end);
    char full[4] = "abc";
    end = ut_path_add_separator(&c, full, sizeof full, &room);
    EXPECT_STREQ("abc", full);
    EXPECT_EQ(0u, room);

    // The '/' at the end stays when it is the only separator, as in "/" and "dir/"; "/a/b/" loses
    // it.
    const char* cases[][2] = {{"/", "/"}, {"dir/", "dir/"}, {"/a/b/", "/a/b"}, {"a/b", "a/b"}, {"", ""}};
    for (auto& e : cases) {
        char text[16];
        strcpy(text, e[0]);
        ut_path_strip_trailing_separator(&c, text);
        EXPECT_STREQ(e[1], text) << e[0];
    }
}

TEST(PathShiftJis, TrailByteIsNoSeparator) {
    ShiftJis sjis;
    ASSERT_TRUE(sjis.built);
    // 0x95 0x5C is one character whose trail byte equals '\'.
    const char* text = "d\\\x95\x5Cx";
    // The pair at offsets 2 and 3 is stepped over as one character, so the real backslash at 1 is
    // found; the byte-wise collation below stops at 3.
    EXPECT_EQ(text + 1, ut_find_last_separator(&sjis.collation, text, 2));
    UTCollation c(nullptr);
    EXPECT_EQ(text + 3, ut_find_last_separator(&c, text, 2));
}

TEST(FindTextNocase, FoldsCaseAndSkipsTrailBytes) {
    const char* text = "xxHello";
    EXPECT_EQ(text + 2, ut_find_text_nocase(text, strlen(text), "hELLO", 5, nullptr));
    // The first 6 bytes end at "xxHell", one short of a full match.
    EXPECT_EQ(nullptr, ut_find_text_nocase(text, 6, "hello", 5, nullptr));
    EXPECT_EQ(nullptr, ut_find_text_nocase(nullptr, 3, "a", 1, nullptr));
    EXPECT_EQ(nullptr, ut_find_text_nocase(text, 3, nullptr, 1, nullptr));

    std::string out = run_in_env({{"ZQCHARSET", "Shift_JIS"}, {"ZQLANG", "japanese"}}, [] {
        UTLocale locale;
        // 0x41 has the value of 'A' but is here the trail byte of 0x83, so the match must be the
        // 'a' at offset 2. The literal is split because that 'a' would otherwise be read as part
        // of the hex escape.
        const char* sjis = "\x83\x41" "a";
        const char* found = ut_find_text_nocase(sjis, 3, "A", 1, &locale);
        return std::to_string(found == nullptr ? -1 : int(found - sjis));
    });
    EXPECT_EQ("2", out);
}

TEST(MkdirPath, CreatesParents) {
    TestDir dir;
    UTCollation c(nullptr);
    std::string nested = dir / "x/y/z/";
    EXPECT_EQ(1, ut_mkdir_path(nested.c_str(), 0755, &c));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "x/y/z"));
    EXPECT_EQ(1, ut_mkdir_path(nested.c_str(), 0755, &c));
    EXPECT_EQ(1, ut_mkdir_path((dir / "p/q").c_str(), 0755, nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "p/q"));
}

TEST(MkdirPath, Failures) {
    TestDir dir;
    write_file(dir / "file", "x");
    // errno is cleared so that ENOTDIR can only come from this call.
    errno = 0;
    EXPECT_EQ(0, ut_mkdir_path((dir / "file").c_str(), 0755, nullptr));
    EXPECT_EQ(ENOTDIR, errno);
    EXPECT_EQ(0, ut_mkdir_path((dir / "file/sub/deeper").c_str(), 0755, nullptr));
    // 4100 characters exceed the 4096-byte limit Linux sets for a path.
    std::string long_path = dir.path() + "/" + std::string(4100, 'a');
    EXPECT_EQ(0, ut_mkdir_path(long_path.c_str(), 0755, nullptr));
    EXPECT_EQ(0, ut_mkdir_path("", 0755, nullptr));
}

}  // namespace
