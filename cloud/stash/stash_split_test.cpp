/*
 * Checks how a command line text is cut into arguments, and how an argv is built from it. The
 * table cases go through split(), which hands the splitter a writable heap copy and gathers the
 * entries as strings, so that whole argument lists can be compared. The character functions must
 * be set up before any splitting. The fixture does this in the test process, while the multibyte
 * test does it in a child process under another character set.
 */
#include "cloud/stash/stash_split.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/stash/stash_test_util.h"
#include "utils/etc/ut_memory.h"
#include "utils/locale/ls_char_functions.h"
#include "utils/ut_string_vector.h"

namespace {

using Args = std::vector<std::string>;

// Splits an exactly sized heap copy, so that a read past its end is seen.
Args split(const std::string& text, bool escape)
{
    char* copy = static_cast<char*>(ut_malloc_or_die(text.size() + 1));
    memcpy(copy, text.c_str(), text.size() + 1);
    char** vector = nullptr;
    int count = split_command_line(copy, &vector, 0, escape);
    Args args;
    for (int i = 0; i < count; ++i)
        args.push_back(vector[i]);
    // The entry just past the count must be null, as in an argv; a text without arguments may
    // leave the vector null.
    EXPECT_TRUE(vector == nullptr || vector[count] == nullptr) << text;
    // Only the array is freed here. The entries were copied into args first, so nothing refers to
    // the text copy once it goes too.
    ut_free(vector);
    ut_free(copy);
    return args;
}

struct SplitCase {
    const char* text;
    bool escape;
    Args expected;
};

class StashSplitTest : public ::testing::Test {
protected:
    void SetUp() override { LSInitCharFunctions(&LSCharFunctions); }
};

TEST_F(StashSplitTest, Table)
{
    // Rows that differ only in escape show what the flag does: quoted a\\b becomes a\b with it and
    // stays a\\b without it.
    const SplitCase cases[] = {
        {"a \"b c\" d", true, {"a", "b c", "d"}},
        {"\"a\"b", true, {"a", "b"}},
        {"a\"b", true, {"a\"b"}},
        {"\"x\\\"y\" z", true, {"x\"y", "z"}},
        {"a\\\"b c", true, {"a\"b", "c"}},
        {"\\\"x", true, {"\"x"}},
        // Network paths: single backslashes keep the leading pair.
        {"\"\\\\srv\\share\" n", true, {"\\\\srv\\share", "n"}},
        {"\"\\\\srv\"", true, {"\\srv"}},
        {"\"\\\\srv\\\\share\"", true, {"\\srv\\share"}},
        {"\"a\\\\b\"", true, {"a\\b"}},
        {"\"a\\\\b\"", false, {"a\\\\b"}},
        {"\"\\\\srv\"", false, {"\\\\srv"}},
        {"@\"x y\" z", true, {"@x y", "z"}},
        {"@\"a\\\"b\\\\c\"", true, {"@a\"b\\\\c"}},
        {"@\"open end", true, {"@open end"}},
        {"@x", true, {"@x"}},
        {"\"\"", true, {""}},
        {"\"\" \"\"", true, {"", ""}},
        {"", true, {}},
        {" \t\r\n", true, {}},
        {"abc\\", true, {"abc\\"}},
        {"\"abc\\", true, {"abc\\"}},
        {"\"open", true, {"open"}},
        {"a\rb\nc\td  e", true, {"a", "b", "c", "d", "e"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(split(c.text, c.escape), c.expected) << "[" << c.text << "] escape=" << c.escape;
}

TEST_F(StashSplitTest, AppendsBehindExistingEntries)
{
    char text[] = "b c";
    char first[] = "a";
    // The array comes from the heap with two slots, and the result needs four, so the splitter
    // must be able to replace it through the pointer.
    char** vector = static_cast<char**>(ut_malloc_or_die(2 * sizeof(char*)));
    vector[0] = first;
    vector[1] = nullptr;
    ASSERT_EQ(split_command_line(text, &vector, 1, true), 3);
    EXPECT_STREQ(vector[0], "a");
    EXPECT_STREQ(vector[1], "b");
    EXPECT_STREQ(vector[2], "c");
    EXPECT_EQ(vector[3], nullptr);
    ut_free(vector);
}

TEST_F(StashSplitTest, BuildArgvOwnsItsStringsAndKeepsTheText)
{
    const char text[] = "-x \"a b\"";
    char** vector = nullptr;
    ASSERT_EQ(build_argv(text, "prog", &vector, true), 3);
    EXPECT_STREQ(vector[0], "prog");
    EXPECT_STREQ(vector[1], "-x");
    EXPECT_STREQ(vector[2], "a b");
    EXPECT_EQ(vector[3], nullptr);
    EXPECT_STREQ(text, "-x \"a b\"");
    ut_free_string_vector(vector);

    for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
        ASSERT_EQ(build_argv(empty, "prog", &vector, true), 1);
        EXPECT_STREQ(vector[0], "prog");
        EXPECT_EQ(vector[1], nullptr);
        ut_free_string_vector(vector);
    }
}

// Under Windows-31J, 0x95 0x5C is one character whose trail byte is no
// backslash.
TEST(StashSplitMultibyteTest, TrailBytesAreNeverSpecial)
{
    // The character set is process-wide state, so it is changed in a child only; the mismatch
    // count comes back as the exit status.
    int failures = in_child([] {
        setenv("ZQCHARSET", "Windows-31J", 1);
        ls_reset_char_functions(&LSCharFunctions);
        LSInitCharFunctions(&LSCharFunctions);
        int bad = 0;
        bad += split("\"\x95\x5C\" b", true) != Args{"\x95\x5C", "b"};
        bad += split("\x95\x5C\"x", true) != Args{"\x95\x5C\"x"};
        // If the trail byte counted as a single backslash, the leading pair would be kept, as in
        // the network path rows of the table.
        bad += split("\"\\\\s\x95\x5C\"", true) != Args{"\\s\x95\x5C"};
        // A lead byte right before the terminator has no trail byte; it must be kept without
        // stepping over the end.
        bad += split("ab\x95", true) != Args{"ab\x95"};
        bad += split("\"ab\x95", true) != Args{"ab\x95"};
        return bad;
    });
    EXPECT_EQ(failures, 0);
}

}  // namespace
