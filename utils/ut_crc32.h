#ifndef UT_CRC32_H
#define UT_CRC32_H

#include <cstdint>

// Runs the CRC-32 register (reflected polynomial 0xEDB88320) over the data,
// with no inversion on entry or exit: the standard CRC-32 starts at
// 0xFFFFFFFF and inverts the result. A negative length adds nothing.
uint32_t ut_crc32_update(uint32_t crc, const uint8_t* data, int32_t length);

// Runs on carry-less multiplication when native is nonzero and the processor
// has it, on tables otherwise; 1 when the instructions are in use. The first
// update chooses by itself.
int ut_crc32_select(int native);

#endif
