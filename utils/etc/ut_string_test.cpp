/*
 * Checks UTString through its public methods, comparing text, length and exact capacity after each
 * step. The tests take it through its states: null, empty, growing, appending from its own block,
 * cut and detached. A need beyond 32 bits is tried twice, since a null string reports it with 0
 * while a string with a block ends the process and so runs in a child.
 */
#include "utils/etc/ut_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unistd.h>

#include "utils/etc/ut_memory.h"

namespace {

TEST(UTStringNull, NullDiffersFromEmpty)
{
    UTString s;
    EXPECT_EQ(nullptr, s.text());
    EXPECT_EQ(1, s.equals(static_cast<const char*>(nullptr)));
    EXPECT_EQ(0, s.equals(""));
    EXPECT_EQ(1, s.equals(UTString()));

    // Even zero bytes get a block, which is what separates empty from null.
    s.assign("");
    ASSERT_NE(nullptr, s.text());
    EXPECT_EQ(0u, s.length());
    EXPECT_EQ(1, s.equals(""));
    EXPECT_EQ(0, s.equals(static_cast<const char*>(nullptr)));
    EXPECT_EQ(0, s.equals(UTString()));
    EXPECT_TRUE(s != UTString());

    UTString from_null(static_cast<const char*>(nullptr));
    EXPECT_EQ(nullptr, from_null.text());
    // Neither call has bytes to add, so both return before any block is made.
    from_null.append("", 0);
    from_null.append(static_cast<const char*>(nullptr));
    EXPECT_EQ(nullptr, from_null.text());
}

TEST(UTStringNull, AssignOfEmptyRangeIsEmptyNotNull)
{
    UTString s("abc");
    s.assign("xyz", 0);
    EXPECT_TRUE(s.equals(""));
    // A NULL source wins over the length: nothing is read and the old text is dropped.
    s.assign(nullptr, 3);
    EXPECT_EQ(nullptr, s.text());
}

TEST(UTStringEquality, CaseAndNegation)
{
    UTString s("Hello");
    EXPECT_EQ(1, s.equals("Hello"));
    EXPECT_EQ(0, s.equals("hello"));
    EXPECT_EQ(1, s.equals_nocase("hELLO"));
    EXPECT_EQ(1, s.equals_nocase(UTString("HELLO")));
    EXPECT_EQ(0, s.equals_nocase(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(s != "hello");
    EXPECT_FALSE(s != UTString("Hello"));
}

struct GrowthCase {
    size_t need;
    uint32_t capacity;
};

TEST(UTStringGrowth, ReserveFollowsTheGrowthRule)
{
    // The cases sit at the turns of the rule: 10 + 5 just meets the floor of 15, 512 + 256 and 513
    // + 256 reach the largest slack, and 600 would add 300 but gets 256.
    const GrowthCase cases[] = {
        {0, 15}, {3, 15}, {10, 15}, {16, 24}, {512, 768}, {513, 769}, {600, 856},
    };
    for (const GrowthCase& c : cases) {
        UTString s;
        EXPECT_EQ(1, s.reserve(c.need));
        EXPECT_EQ(c.capacity, s.capacity()) << "need " << c.need;
    }
}

TEST(UTStringGrowth, AppendsGrowTheBlock)
{
    UTString s;
    s.append("abc");
    EXPECT_EQ(15u, s.capacity());
    EXPECT_EQ(3u, s.length());
    // 3 + 13 = 16 bytes no longer fit in 15, so the capacity becomes 16 + 8 = 24.
    s.append("defghijklmnop");
    EXPECT_EQ(16u, s.length());
    EXPECT_EQ(24u, s.capacity());
    // 16 + 584 = 600, which gets the full slack of 256.
    s.append(std::string(584, 'x').c_str());
    EXPECT_EQ(600u, s.length());
    EXPECT_EQ(856u, s.capacity());
    // Enough room already: nothing changes.
    EXPECT_EQ(1, s.reserve(700));
    EXPECT_EQ(856u, s.capacity());
}

TEST(UTStringGrowth, NullStringBeyond32BitsStaysNull)
{
    UTString s;
    // One more than the largest capacity, because the terminator needs a byte too; it is refused
    // before any allocation.
    EXPECT_EQ(0, s.reserve(UINT32_MAX));
    EXPECT_EQ(nullptr, s.text());
    EXPECT_EQ(0, s.resize(UINT32_MAX, 'x'));
    EXPECT_EQ(nullptr, s.text());
}

TEST(UTStringDeathTest, NeedBeyond32BitsIsOutOfMemory)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Length 3 plus 2^32 - 1 more bytes cannot be held; nothing is read.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            UTString s("abc");
            s.append(s.text(), UINT32_MAX);
        },
        testing::ExitedWithCode(1), "Out of memory");
}

TEST(UTStringAppend, NumbersAndCharacters)
{
    UTString s("n=");
    s.append('\0');
    EXPECT_TRUE(s.equals("n="));
    // The type of each value picks the overload, hence the casts where a plain literal would
    // choose another.
    s += -5;
    s += ',';
    s += static_cast<uint32_t>(4294967295u);
    s += ',';
    s += INT64_MIN;
    s += ',';
    s += UINT64_MAX;
    EXPECT_TRUE(s.equals("n=-5,4294967295,-9223372036854775808,18446744073709551615"));
}

TEST(UTStringAppend, OwnTextAsSource)
{
    // Fifteen letters fill the minimum capacity exactly, so appending the string to itself must
    // grow the block.
    UTString s("abcdefghijklmno");
    uint32_t capacity = s.capacity();
    s.append(s);
    EXPECT_GT(s.capacity(), capacity);  // the block moved while copying
    EXPECT_TRUE(s.equals("abcdefghijklmnoabcdefghijklmno"));

    // Offset 28 of 30 is the final "no". The capacity is 45 by now, so this append stays within
    // the block.
    s.append(s.text() + 28, 2);
    EXPECT_TRUE(s.equals("abcdefghijklmnoabcdefghijklmnono"));

    // The source lies in the block being replaced; it is freed only after the six bytes from
    // offset 26 are copied.
    s.assign(s.text() + 26);
    EXPECT_TRUE(s.equals("lmnono"));
    s = s.text();
    EXPECT_TRUE(s.equals("lmnono"));
    const UTString& same = s;
    s = same;
    EXPECT_TRUE(s.equals("lmnono"));
}

TEST(UTStringAppend, OtherStringUpToItsFirstZeroByte)
{
    UTString other;
    // The explicit length stores all five bytes, while appending other measures its text and takes
    // two.
    other.assign("ab\0cd", 5);
    EXPECT_EQ(5u, other.length());
    UTString s("x");
    s += other;
    EXPECT_TRUE(s.equals("xab"));
    EXPECT_EQ(3u, s.length());
}

TEST(UTStringConcatenation, LeavesTheLeftOperandAlone)
{
    UTString left("v");
    // Runs through all seven operators, one for each type of right operand; -3 and 4 end up side
    // by side as "-34".
    UTString joined = left + 1 + '.' + static_cast<uint32_t>(2) + "-" + UTString("rc") +
                      static_cast<int64_t>(-3) + static_cast<uint64_t>(4);
    EXPECT_TRUE(joined.equals("v1.2-rc-34"));
    EXPECT_TRUE(left.equals("v"));
}

TEST(UTStringChange, ResizeFillsAndCuts)
{
    UTString s("ab");
    EXPECT_EQ(1, s.resize(5, 'x'));
    EXPECT_TRUE(s.equals("abxxx"));
    EXPECT_EQ(5u, s.length());
    // Cutting only moves the terminator; the fill byte is not used.
    EXPECT_EQ(1, s.resize(1, 'y'));
    EXPECT_TRUE(s.equals("a"));
    EXPECT_EQ(1u, s.length());

    UTString fresh;
    EXPECT_EQ(1, fresh.resize(3, 'z'));
    EXPECT_TRUE(fresh.equals("zzz"));
    // Exactly 3, not the floor of 15, because resize does not use the growth rule.
    EXPECT_EQ(3u, fresh.capacity());
}

TEST(UTStringChange, SetCapacityOnlyGrows)
{
    UTString s("abc");
    EXPECT_EQ(1, s.set_capacity(40));
    EXPECT_EQ(40u, s.capacity());
    EXPECT_EQ(1, s.set_capacity(2));
    EXPECT_EQ(40u, s.capacity());
    EXPECT_TRUE(s.equals("abc"));
}

TEST(UTStringChange, DetachHandsOverTheText)
{
    UTString s("abc");
    char* text = s.detach();
    EXPECT_STREQ("abc", text);
    EXPECT_EQ(nullptr, s.text());
    EXPECT_EQ(0u, s.length());
    EXPECT_EQ(0u, s.capacity());
    // The caller owns the text after detach; the string forgot it and will not free it again.
    ut_free(text);

    s.assign("def");
    s.clear();
    EXPECT_EQ(nullptr, s.text());
}

TEST(UTStringQuery, CharAt)
{
    UTString s("a\xe9");
    EXPECT_EQ('a', s.char_at(0));
    // The byte 0xE9 comes back as the negative value -23, not 233.
    EXPECT_EQ(static_cast<signed char>('\xe9'), s.char_at(1));
    EXPECT_EQ(0, s.char_at(s.length()));
    EXPECT_EQ(0, UTString().char_at(0));
}

TEST(UTStringContexts, OwnOrSuppliedContext)
{
    UTStringContext context;
    UTString with(&context);
    EXPECT_EQ(&context, with.context());
    UTString text_with("x", &context);
    EXPECT_EQ(&context, text_with.context());

    UTString own("x");
    UTString copy(own);
    EXPECT_NE(nullptr, own.context());
    // Each string points to the context inside itself, so copying must not carry over the address.
    EXPECT_NE(own.context(), copy.context());
    EXPECT_TRUE(copy.equals("x"));
    UTString copy_with(own, &context);
    EXPECT_EQ(&context, copy_with.context());
}

}  // namespace
