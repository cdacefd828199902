/*
 * Zeroes secrets with explicit_bzero, which the compiler may not optimise away, before their
 * memory is released.
 */
#include "utils/ut_secret.h"

#include <string.h>

#include "utils/etc/ut_memory.h"

void (*ut_secret_free_hook)(const void* block, size_t size) = nullptr;

void ut_free_secret(void* block, size_t size) {
    if (block == nullptr) return;
    explicit_bzero(block, size);
    if (ut_secret_free_hook != nullptr) ut_secret_free_hook(block, size);
    ut_free(block);
}

void ut_free_secret_text(char* text) {
    if (text != nullptr) ut_free_secret(text, strlen(text) + 1);
}

void ut_wipe_secret(std::string& text) {
    // Resizing to the capacity does not reallocate, so the wipe reaches old bytes past the length.
    text.resize(text.capacity());
    if (!text.empty()) explicit_bzero(&text[0], text.size());
    text.clear();
}
