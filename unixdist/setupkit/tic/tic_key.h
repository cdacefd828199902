#ifndef TIC_KEY_H
#define TIC_KEY_H
// The container key, built at run time by a stride walk over a table.
#include <cstddef>
#include <cstdint>

enum { TIC_KEY_BUFFER = 4096 };

// Clears buf and fills it with the key; returns its length. The caller
// zeroes buf after use.
size_t tic_build_key(uint8_t buf[TIC_KEY_BUFFER]);

#endif
