/*
 * Checks the bounded text helpers for their result, the text left in the buffer, and the reported
 * end and room. A table drives the four copy and append functions through one parameterized test,
 * and separate tests cover null sources, chained calls, raw copies, appending at an offset,
 * comparing and formatting. Buffers are often filled with a sentinel character first, so a byte
 * written past the stated size shows up as a change.
 */
#include "utils/etc/ut_bounded.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Differs from the terminator and from the characters the tests write, so an untouched byte can be
// recognised.
const char kSentinel = '#';
// Larger than every size in the table, which leaves real bytes behind the stated end to check for
// stray writes.
const size_t kBufferSize = 16;

enum class Op { Copy, CopyN, Append, AppendN };

// One call and all it should leave behind. end is kept as an offset, because the buffer's address
// is known only inside the test.
struct CopyCase {
    const char* name;
    Op op;
    const char* initial;  // text placed in the buffer first, or NULL
    size_t size;
    const char* src;
    size_t src_len;  // for the N forms
    int result;
    const char* text;  // expected buffer text, NULL when the buffer is untouched
    size_t end;        // offset of the end pointer
    size_t room;
};

// Pairs of rows sit on either side of a limit: "abc" needs 4 bytes, so size 4 succeeds with room 0
// and size 3 is cut to "ab". A source that ends at an inner terminator before src_len still counts
// as complete. "abcdefgh" with size 4 has no terminator in its first 4 bytes, so the append writes
// nothing.
const CopyCase kCopyCases[] = {
    {"copy_fits", Op::Copy, nullptr, 10, "abc", 0, 1, "abc", 3, 7},
    {"copy_fills_exactly", Op::Copy, nullptr, 4, "abc", 0, 1, "abc", 4, 0},
    {"copy_cut", Op::Copy, nullptr, 3, "abc", 0, 0, "ab", 3, 0},
    {"copy_empty_into_one", Op::Copy, nullptr, 1, "", 0, 1, "", 1, 0},
    {"copy_into_size_zero", Op::Copy, nullptr, 0, "abc", 0, 0, nullptr, 0, 0},
    {"copyn_prefix", Op::CopyN, nullptr, 10, "abcdef", 3, 1, "abc", 3, 7},
    {"copyn_stops_at_nul", Op::CopyN, nullptr, 10, "ab\0cd", 5, 1, "ab", 2, 8},
    {"copyn_cut", Op::CopyN, nullptr, 4, "abcdef", 5, 0, "abc", 4, 0},
    {"copyn_null_zero_length", Op::CopyN, nullptr, 10, nullptr, 0, 1, nullptr, 0, 10},
    {"copyn_null_with_length", Op::CopyN, nullptr, 10, nullptr, 3, 0, nullptr, 0, 10},
    {"append_fits", Op::Append, "abc", 8, "def", 0, 1, "abcdef", 6, 2},
    {"append_cut", Op::Append, "abc", 6, "def", 0, 0, "abcde", 6, 0},
    {"append_fills_exactly", Op::Append, "abc", 7, "def", 0, 1, "abcdef", 7, 0},
    {"append_to_full_buffer", Op::Append, "abcdefgh", 4, "x", 0, 0, nullptr, 4, 0},
    {"append_into_size_zero", Op::Append, "abc", 0, "x", 0, 0, nullptr, 0, 0},
    {"appendn_prefix", Op::AppendN, "abc", 8, "defgh", 2, 1, "abcde", 5, 3},
    {"appendn_cut", Op::AppendN, "abc", 5, "defgh", 4, 0, "abcd", 5, 0},
};

class BoundedCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(BoundedCopy, ResultTextEndAndRoom)
{
    const CopyCase& c = GetParam();
    char buffer[kBufferSize];
    memset(buffer, kSentinel, sizeof buffer);
    if (c.initial != nullptr)
        memcpy(buffer, c.initial, strlen(c.initial) + 1);
    char before[kBufferSize];
    // Taken after the initial text is placed, so later comparisons show only what the tested call
    // changed.
    memcpy(before, buffer, sizeof buffer);

    char* end = nullptr;
    // A value no row expects, so a call that fails to set room is noticed.
    size_t room = 12345;
    int result = 0;
    switch (c.op) {
    case Op::Copy: result = ut_strcpy_bounded(buffer, c.size, c.src, &end, &room); break;
    case Op::CopyN: result = ut_strncpy_bounded(buffer, c.size, c.src, c.src_len, &end, &room); break;
    case Op::Append: result = ut_strcat_bounded(buffer, c.size, c.src, &end, &room); break;
    case Op::AppendN: result = ut_strncat_bounded(buffer, c.size, c.src, c.src_len, &end, &room); break;
    }

    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.end, static_cast<size_t>(end - buffer));
    EXPECT_EQ(c.room, room);
    if (c.text == nullptr)
        EXPECT_EQ(0, memcmp(before, buffer, sizeof buffer));
    else
        EXPECT_STREQ(c.text, buffer);
    // Nothing past the buffer's size is touched.
    for (size_t i = c.size; i < kBufferSize; ++i)
        EXPECT_EQ(before[i], buffer[i]) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundedCopy, testing::ValuesIn(kCopyCases),
                         [](const testing::TestParamInfo<CopyCase>& info) {
                             // The row's name becomes part of the test's name, so it must be
                             // unique and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// The forms without a length return at once on a null source, unlike the N forms, which still
// report the untouched buffer.
TEST(BoundedCopy, NullSourceLeavesOutParametersAlone)
{
    char buffer[4] = "ab";
    char* end = buffer + 3;
    size_t room = 99;
    EXPECT_EQ(0, ut_strcpy_bounded(buffer, sizeof buffer, nullptr, &end, &room));
    EXPECT_EQ(0, ut_strcat_bounded(buffer, sizeof buffer, nullptr, &end, &room));
    EXPECT_EQ(buffer + 3, end);
    EXPECT_EQ(99u, room);
    EXPECT_STREQ("ab", buffer);
}

// With 6 bytes, "ab" leaves room 4 and "cd" leaves 2. Of "ef" only the e fits, so end moves to
// buffer + 6 and room to 0, and the calls after that write nothing.
TEST(BoundedCopy, ChainedCallsStopAtFullBuffer)
{
    char buffer[kBufferSize];
    memset(buffer, kSentinel, sizeof buffer);
    const size_t size = 6;
    char* end = buffer;
    size_t room = size;
    EXPECT_EQ(1, ut_strcpy_bounded(end, room, "ab", &end, &room));
    EXPECT_EQ(1, ut_strcpy_bounded(end, room, "cd", &end, &room));
    EXPECT_EQ(2u, room);
    EXPECT_EQ(0, ut_strcpy_bounded(end, room, "ef", &end, &room));
    EXPECT_EQ(buffer + size, end);
    EXPECT_EQ(0u, room);
    EXPECT_EQ(0, ut_strcpy_bounded(end, room, "gh", &end, &room));
    EXPECT_EQ(0, ut_strcat_bounded(end, room, "gh", &end, &room));
    EXPECT_EQ(buffer + size, end);
    EXPECT_EQ(0u, room);
    EXPECT_STREQ("abcde", buffer);
    EXPECT_EQ(kSentinel, buffer[size]);
}

TEST(BoundedCopy, MemcpyCopiesWithoutTerminator)
{
    char buffer[8];
    memset(buffer, kSentinel, sizeof buffer);
    void* end = nullptr;
    size_t room = 0;
    EXPECT_EQ(1, ut_memcpy_bounded(buffer, 8, "abc", 3, &end, &room));
    EXPECT_EQ(buffer + 3, end);
    EXPECT_EQ(5u, room);
    // The byte right after the copy still holds the sentinel, which shows that no terminator was
    // added.
    EXPECT_EQ(kSentinel, buffer[3]);

    // Only 4 of the 6 bytes fit, so the result is 0, although those 4 are copied.
    EXPECT_EQ(0, ut_memcpy_bounded(buffer, 4, "wxyz12", 6, &end, &room));
    EXPECT_EQ(buffer + 4, end);
    EXPECT_EQ(0u, room);
    EXPECT_EQ(0, memcmp(buffer, "wxyz", 4));
    EXPECT_EQ(kSentinel, buffer[4]);
}

TEST(BoundedCopy, AppendAtOffset)
{
    char buffer[8];
    memset(buffer, kSentinel, sizeof buffer);
    memcpy(buffer, "ab", 3);
    // Size 6 at offset 2 leaves 3 characters and the terminator: "cde" is added and the new offset
    // is 5.
    EXPECT_EQ(5u, ut_strcat_at(buffer, 6, 2, "cdefgh"));
    EXPECT_STREQ("abcde", buffer);
    EXPECT_EQ(kSentinel, buffer[6]);
    // Offset 5 is the last byte of the 6 and offset 7 lies beyond them; both come back unchanged
    // with nothing written.
    EXPECT_EQ(5u, ut_strcat_at(buffer, 6, 5, "x"));
    EXPECT_EQ(7u, ut_strcat_at(buffer, 6, 7, "x"));
    EXPECT_EQ(2u, ut_strcat_at(buffer, 6, 2, nullptr));
    EXPECT_STREQ("abcde", buffer);
}

TEST(BoundedText, StrnlenAndNullSafeCompare)
{
    EXPECT_EQ(3u, ut_strnlen("abc", 10));
    // The limit is reached before the terminator, so the limit itself is returned.
    EXPECT_EQ(2u, ut_strnlen("abc", 2));
    EXPECT_EQ(0, ut_strcasecmp_null(nullptr, nullptr));
    EXPECT_EQ(1, ut_strcasecmp_null(nullptr, "a"));
    EXPECT_EQ(-1, ut_strcasecmp_null("a", nullptr));
    EXPECT_EQ(0, ut_strcasecmp_null("ABC", "abc"));
    EXPECT_LT(ut_strcasecmp_null("abc", "abd"), 0);
}

TEST(BoundedFormat, LengthWhenItFitsElseMinusOne)
{
    char buffer[8];
    // Seven characters and the terminator fill the 8 bytes exactly, the longest text that still
    // counts as fitting.
    EXPECT_EQ(7, ut_snprintf(buffer, sizeof buffer, "%s-%d", "abcd", 12));
    EXPECT_STREQ("abcd-12", buffer);
    EXPECT_EQ(-1, ut_snprintf(buffer, sizeof buffer, "%s", "abcdefgh"));
    // A result of -1 for a cut text still leaves its first 7 characters in the buffer, terminated.
    EXPECT_STREQ("abcdefg", buffer);
    EXPECT_EQ(0, ut_snprintf(buffer, sizeof buffer, "%s", ""));
    EXPECT_STREQ("", buffer);
}

TEST(BoundedFormat, SizeZeroWritesNothing)
{
    char buffer[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    // Size 0 has to return before the forced terminator, which would otherwise be stored at size -
    // 1, outside the buffer.
    EXPECT_EQ(-1, ut_snprintf(buffer, 0, "%s", "x"));
    EXPECT_EQ(kSentinel, buffer[0]);
}

}  // namespace
