/*
 * Gives qsort a user pointer by parking the comparison and its data in a global during the call.
 */
#include "utils/etc/ut_sort.h"

#include <cstdlib>

namespace {

struct sort_context {
    void* user_data;
    ut_context_compare_fn compare;
};

sort_context* g_sort_context = nullptr;

}  // namespace

int compare_helper(const void* a, const void* b)
{
    return g_sort_context->compare(g_sort_context->user_data, a, b);
}

void ut_qsort_with_context(void* base, size_t count, size_t element_size,
                           ut_context_compare_fn compare, void* user_data)
{
    sort_context context = {user_data, compare};
    // Restored afterwards, so a comparison may itself run a sort on the same thread.
    sort_context* outer = g_sort_context;
    g_sort_context = &context;
    qsort(base, count, element_size, compare_helper);
    g_sort_context = outer;
}
