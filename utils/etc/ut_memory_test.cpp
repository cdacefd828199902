/*
 * Checks the heap wrappers at their edges: zero sizes, null sources, products beyond 32 bits and
 * requests that cannot be met. Ordinary cases run in the test process. Failing allocations run in
 * child processes, because some of them are expected to end the process and the exit code or
 * message is what gets compared.
 */
#include "utils/etc/ut_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Beyond the largest object size: every allocator refuses it at once.
const size_t kImpossibleSize = SIZE_MAX - 4096;

class MemoryDeathTest : public testing::Test {
protected:
    void SetUp() override
    {
        // In this style the child runs the test binary afresh, so it starts with the environment
        // set below.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Under AddressSanitizer an impossible size must fail like malloc does
        // instead of stopping the child; the re-executed child reads this.
        const char* options = getenv("ASAN_OPTIONS");
        std::string merged = options != nullptr ? options : "";
        // Appended to the existing options, so those are kept.
        merged += ":allocator_may_return_null=1";
        setenv("ASAN_OPTIONS", merged.c_str(), 1);
    }
};

TEST(Memory, SizeZeroGivesNullWithoutStopping)
{
    EXPECT_EQ(nullptr, ut_malloc(0));
    EXPECT_EQ(nullptr, ut_malloc_or_die(0));
    EXPECT_EQ(nullptr, ut_malloc_zero(0));
    EXPECT_EQ(nullptr, ut_realloc_or_die(nullptr, 0));
    EXPECT_EQ(0, ut_release_memory());
}

TEST(Memory, ZeroedAllocations)
{
    unsigned char* block = static_cast<unsigned char*>(ut_malloc_zero(64));
    ASSERT_NE(nullptr, block);
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(0, block[i]);
    ut_free(block);

    int* items = static_cast<int*>(ut_calloc(3, sizeof(int)));
    ASSERT_NE(nullptr, items);
    // The OR is 0 only when all three items are 0.
    EXPECT_EQ(0, items[0] | items[1] | items[2]);
    ut_free(items);
}

TEST(Memory, CallocBeyond32BitsGivesNull)
{
    // 65536 * 65537 is 4295032832, just above the 32-bit limit of 4294967295.
    EXPECT_EQ(nullptr, ut_calloc(0x10000, 0x10001));
    EXPECT_EQ(nullptr, ut_calloc(SIZE_MAX, 2));
}

TEST(Memory, MemdupAndStringCopies)
{
    EXPECT_EQ(nullptr, ut_memdup(nullptr, 4));
    // A size of 0 gives NULL even with a valid source, as ut_malloc(0) does.
    EXPECT_EQ(nullptr, ut_memdup("abc", 0));
    // The zero byte in the middle shows that the size, not a terminator, decides how much is
    // copied.
    char* bytes = static_cast<char*>(ut_memdup("a\0b", 3));
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ(0, memcmp("a\0b", bytes, 3));
    ut_free(bytes);

    EXPECT_EQ(nullptr, ut_strdup(nullptr));
    EXPECT_EQ(nullptr, ut_strndup(nullptr, 3));
    char* text = ut_strdup("hello");
    EXPECT_STREQ("hello", text);
    ut_free(text);
    text = ut_strndup("abcdef", 3);
    EXPECT_STREQ("abc", text);
    ut_free(text);
    text = ut_strndup("ab", 10);
    EXPECT_STREQ("ab", text);
    ut_free(text);
}

TEST(Memory, ReallocGrowsFreesAndStartsBlocks)
{
    char* block = static_cast<char*>(ut_realloc_or_die(nullptr, 4));
    ASSERT_NE(nullptr, block);
    // Four bytes include the terminator, so the grown block can be compared as a string.
    memcpy(block, "abc", 4);
    block = static_cast<char*>(ut_realloc_or_die(block, 4096));
    EXPECT_STREQ("abc", block);
    // This call frees the block, so no ut_free follows for it.
    EXPECT_EQ(nullptr, ut_realloc_or_die(block, 0));
    ut_free(nullptr);
}

TEST_F(MemoryDeathTest, FailedPlainFormsGiveNull)
{
    // The exit code tells which group failed: 2 for the malloc forms, 3 for realloc without a
    // block.
    EXPECT_EXIT(
        {
            if (ut_malloc(kImpossibleSize) != nullptr || ut_malloc_zero(kImpossibleSize) != nullptr)
                _exit(2);
            if (ut_realloc_or_die(nullptr, kImpossibleSize) != nullptr)
                _exit(3);
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(MemoryDeathTest, MustSucceedFormsStopWithOutOfMemory)
{
    // The message goes to standard output; send it where the check reads.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            ut_malloc_or_die(kImpossibleSize);
        },
        testing::ExitedWithCode(1), "Out of memory");
    // Starting from a real block matters: with NULL the realloc form would return NULL and not
    // stop.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            void* block = ut_malloc_or_die(16);
            ut_realloc_or_die(block, kImpossibleSize);
        },
        testing::ExitedWithCode(1), "Out of memory");
}

}  // namespace
