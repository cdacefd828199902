/*
 * Wraps malloc, realloc and free with one policy for zero sizes and failure. Allocations pass
 * through with_retry; since ut_release_memory returns 0, a single attempt decides. The plain forms
 * then return NULL, while the "_or_die" forms call ut_fatal_exit.
 */
#include "utils/etc/ut_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "utils/etc/ut_assert.h"

namespace {

const char kOutOfMemory[] = "Out of memory";

// One attempt, and exactly one more when ut_release_memory gave memory back.
// A failed attempt leaves the caller's block untouched.
template <typename Attempt>
void* with_retry(Attempt attempt)
{
    void* block = attempt();
    if (block == nullptr && ut_release_memory() != 0)
        block = attempt();
    return block;
}

void* malloc_with_retry(size_t size)
{
    return with_retry([size] { return malloc(size); });
}

}  // namespace

int ut_release_memory()
{
    return 0;
}

void* ut_malloc(size_t size)
{
    if (size == 0)
        return nullptr;
    return malloc_with_retry(size);
}

void* ut_malloc_or_die(size_t size)
{
    if (size == 0)
        return nullptr;
    void* block = malloc_with_retry(size);
    if (block == nullptr)
        ut_fatal_exit(kOutOfMemory);
    return block;
}

void* ut_malloc_zero(size_t size)
{
    void* block = ut_malloc(size);
    if (block != nullptr)
        memset(block, 0, size);
    return block;
}

void* ut_calloc(size_t count, size_t element_size)
{
    uint64_t total = static_cast<uint64_t>(count) * element_size;
    // Dividing back detects a wrapped product: with a 64-bit size_t, SIZE_MAX * 2 wraps to
    // SIZE_MAX - 1, and half of that is not count.
    if (element_size != 0 && total / element_size != count)
        return nullptr;
    if (total > UINT32_MAX)
        return nullptr;
    return ut_malloc_zero(static_cast<size_t>(total));
}

void* ut_memdup(const void* source, size_t size)
{
    if (source == nullptr)
        return nullptr;
    void* copy = ut_malloc(size);
    if (copy != nullptr)
        memcpy(copy, source, size);
    return copy;
}

void* ut_realloc_or_die(void* block, size_t size)
{
    // Without a block this acts as the plain form: failure gives NULL and does not end the
    // process. UTString relies on this for its first block.
    if (block == nullptr)
        return ut_malloc(size);
    // Handled here because what realloc does with size 0 depends on the implementation.
    if (size == 0) {
        free(block);
        return nullptr;
    }
    void* grown = with_retry([block, size] { return realloc(block, size); });
    if (grown == nullptr)
        ut_fatal_exit(kOutOfMemory);
    return grown;
}

void ut_free(void* block)
{
    if (block != nullptr)
        free(block);
}

char* ut_strdup(const char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(ut_malloc_or_die(size));
    memcpy(copy, text, size);
    return copy;
}

char* ut_strndup(const char* text, size_t n)
{
    if (text == nullptr)
        return nullptr;
    // Reads at most n bytes, so text needs no terminator within them.
    size_t length = strnlen(text, n);
    char* copy = static_cast<char*>(ut_malloc_or_die(length + 1));
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}
