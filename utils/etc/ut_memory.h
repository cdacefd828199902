#ifndef UT_MEMORY_H
#define UT_MEMORY_H

#include <cstddef>

// Heap wrappers. Every block they return is freed with ut_free. A failed
// allocation is retried once when ut_release_memory gave memory back; the
// "_or_die" forms end the process with "Out of memory" when it still fails.

void* ut_malloc(size_t size);
void* ut_malloc_or_die(size_t size);
void* ut_malloc_zero(size_t size);
void* ut_calloc(size_t count, size_t element_size);
void* ut_memdup(const void* source, size_t size);
void* ut_realloc_or_die(void* block, size_t size);
void ut_free(void* block);

char* ut_strdup(const char* text);
char* ut_strndup(const char* text, size_t n);

// Asked to give memory back before the one retry; non-zero when it did.
// Nothing here is held back, so it always answers 0.
int ut_release_memory();

#endif
