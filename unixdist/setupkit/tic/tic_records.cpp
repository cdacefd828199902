// Little-endian encoding of the tic records, and the failure record.
#include <cerrno>
#include <cstring>

#include "unixdist/setupkit/tic/tic.h"

int64_t setupkit_failure_code = 0;

// Code 1407 with errno 74 becomes 1407 * 256 + 74 = 360266, and shifting right by 8 gives 1407
// again. errno must be set before the call. A later failure replaces an earlier one.
void tic_fail(int code)
{
    setupkit_failure_code = (int64_t)(int32_t)(((uint32_t)code << 8) | (uint32_t)errno);
}

// Option numbers repeat after 32, so 32 shares a mask with 0. Number 31 is sign-extended to
// 0xFFFFFFFF80000000 and thus overlaps all the high bits too.
uint64_t tic_option_mask(uint64_t bit)
{
    return (uint64_t)(int64_t)(int32_t)(1u << (bit % 32));
}

namespace {

// Shifts make the stored order the same on every host: 0x0102 is stored as 02, 01 and six zeros.
void put64(uint8_t* at, uint64_t value)
{
    for (int i = 0; i < 8; i++)
        at[i] = (uint8_t)(value >> (8 * i));
}

uint64_t get64(const uint8_t* at)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; i--)
        value = value << 8 | at[i];
    return value;
}

}  // namespace

// The layout is 32 bytes of MAC, eight 64-bit fields up to 96, the build number up to 100, then
// four single bytes, 104 in all. decode must list the fields in the same order.
void TicHeader::encode(uint8_t out[TIC_HEADER_SIZE]) const
{
    memcpy(out, mac, TIC_MAC_LENGTH);
    const uint64_t fields[] = {entries_offset, entries_count, options_offset, options_count,
                               strings_offset, strings_count, version_offset, version_length};
    for (int i = 0; i < 8; i++)
        put64(out + 32 + 8 * i, fields[i]);
    for (int i = 0; i < 4; i++)
        out[96 + i] = (uint8_t)(build_number >> (8 * i));
    out[100] = version_major;
    out[101] = version_minor;
    out[102] = version_patch;
    out[103] = reserved;
}

void TicHeader::decode(const uint8_t in[TIC_HEADER_SIZE])
{
    memcpy(mac, in, TIC_MAC_LENGTH);
    uint64_t* fields[] = {&entries_offset, &entries_count, &options_offset, &options_count,
                          &strings_offset, &strings_count, &version_offset, &version_length};
    for (int i = 0; i < 8; i++)
        *fields[i] = get64(in + 32 + 8 * i);
    // Each byte is widened to uint32_t first, because a shift by 24 in int could reach the sign
    // bit.
    build_number = (uint32_t)in[96] | (uint32_t)in[97] << 8 | (uint32_t)in[98] << 16 |
                   (uint32_t)in[99] << 24;
    version_major = in[100];
    version_minor = in[101];
    version_patch = in[102];
    reserved = in[103];
}

void TicTocEntry::encode(uint8_t out[TIC_ENTRY_SIZE]) const
{
    memcpy(out, mac, TIC_MAC_LENGTH);
    const uint64_t fields[] = {offset, size, stored_length, any_bits_1, any_bits_2,
                               select_mask, anchor_mask, all_bits, path_index};
    for (int i = 0; i < 9; i++)
        put64(out + 32 + 8 * i, fields[i]);
}

// Copies values without range checks, so offsets and indexes must be checked before use. The
// record is 32 + 9 * 8 = 104 bytes.
void TicTocEntry::decode(const uint8_t in[TIC_ENTRY_SIZE])
{
    memcpy(mac, in, TIC_MAC_LENGTH);
    uint64_t* fields[] = {&offset, &size, &stored_length, &any_bits_1, &any_bits_2,
                          &select_mask, &anchor_mask, &all_bits, &path_index};
    for (int i = 0; i < 9; i++)
        *fields[i] = get64(in + 32 + 8 * i);
}

void TicOption::encode(uint8_t out[TIC_OPTION_SIZE]) const
{
    put64(out, name_index);
    put64(out + 8, anchor_index);
    put64(out + 16, bit);
}

void TicOption::decode(const uint8_t in[TIC_OPTION_SIZE])
{
    name_index = get64(in);
    anchor_index = get64(in + 8);
    bit = get64(in + 16);
}
