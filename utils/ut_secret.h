#ifndef UT_SECRET_H
#define UT_SECRET_H
// Freeing of blocks that may hold secrets: the bytes are zeroed first.
#include <cstddef>
#include <string>

// Zeroes size bytes of block, then frees it with ut_free; NULL is ignored.
void ut_free_secret(void* block, size_t size);
// The same for a text and its terminator.
void ut_free_secret_text(char* text);

// Zeroes every byte a text may hold (its whole capacity), then empties it.
void ut_wipe_secret(std::string& text);

// Test seam: when set, called with each block after zeroing, just before
// it is freed.
extern void (*ut_secret_free_hook)(const void* block, size_t size);

#endif
