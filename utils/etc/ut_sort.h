#ifndef UT_SORT_H
#define UT_SORT_H

#include <cstddef>

#include "utils/etc/ut_export.h"

typedef int (*ut_context_compare_fn)(void* user_data, const void* a, const void* b);

// qsort with a user pointer handed to every comparison. One process-wide
// context serves all sorts: sorts must not overlap across threads.
void ut_qsort_with_context(void* base, size_t count, size_t element_size,
                           ut_context_compare_fn compare, void* user_data);

// The comparison qsort calls; forwards to the running sort's compare.
UT_EXPORT_C int compare_helper(const void* a, const void* b);

#endif
