/*
 * Walks a vector to its NULL terminator, freeing texts before the array.
 */
#include "utils/ut_string_vector.h"

#include "utils/etc/ut_memory.h"

void ut_free_string_vector(char** vector) {
    if (vector == nullptr) return;
    for (char** item = vector; *item != nullptr; ++item) ut_free(*item);
    ut_free(vector);
}
