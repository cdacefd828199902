/*
 * Turns a key of up to 16 bytes into masking and rotation subkeys and runs 8-byte blocks through
 * 12 or 16 rounds with them. cast_set_key has to fill the schedule first; the cipher functions
 * only read it, so one schedule serves many blocks. The block functions convert bytes to two
 * big-endian words and leave the rounds to the word functions, which cast_cbc_chain also calls
 * directly.
 */
#include "unixdist/setupkit/tic/cast128.h"

#include <cstring>
#include <strings.h>

namespace {

// S1 to S4 serve the round functions, S5 to S8 only the key schedule.
#define S1 cast_sbox[0]
#define S2 cast_sbox[1]
#define S3 cast_sbox[2]
#define S4 cast_sbox[3]
#define S5 cast_sbox[4]
#define S6 cast_sbox[5]
#define S7 cast_sbox[6]
#define S8 cast_sbox[7]

// r must be 0 to 31. For r = 0 the mask turns the right shift of 32, which is undefined for a
// 32-bit value, into 0, and the result is x.
inline uint32_t rotl(uint32_t x, uint32_t r)
{
    return (x << r) | (x >> ((32 - r) & 31));
}

// The three round functions.
inline uint32_t f1(uint32_t d, uint32_t km, uint32_t kr)
{
    // The rotated word gives one index byte to each table, the highest to S1. Sums and differences
    // wrap modulo 2^32, so the brackets and the order of the operators are part of the cipher.
    uint32_t i = rotl(km + d, kr);
    return ((S1[i >> 24] ^ S2[(i >> 16) & 0xff]) - S3[(i >> 8) & 0xff]) + S4[i & 0xff];
}

inline uint32_t f2(uint32_t d, uint32_t km, uint32_t kr)
{
    uint32_t i = rotl(km ^ d, kr);
    return ((S1[i >> 24] - S2[(i >> 16) & 0xff]) + S3[(i >> 8) & 0xff]) ^ S4[i & 0xff];
}

inline uint32_t f3(uint32_t d, uint32_t km, uint32_t kr)
{
    uint32_t i = rotl(km - d, kr);
    return ((S1[i >> 24] + S2[(i >> 16) & 0xff]) ^ S3[(i >> 8) & 0xff]) - S4[i & 0xff];
}

// z0..zF from x0..xF, and back: the two halves of one step of the schedule.
void z_from_x(const uint8_t* x, uint8_t* z)
{
    // Each later line reads bytes of z that an earlier one has just stored, such as z[0] to z[3]
    // in the second. The four lines must keep their order, and x and z must be separate buffers.
    cast_store_be(z, cast_load_be(x) ^ S5[x[13]] ^ S6[x[15]] ^ S7[x[12]] ^ S8[x[14]] ^ S7[x[8]]);
    cast_store_be(z + 4, cast_load_be(x + 8) ^ S5[z[0]] ^ S6[z[2]] ^ S7[z[1]] ^ S8[z[3]] ^ S8[x[10]]);
    cast_store_be(z + 8, cast_load_be(x + 12) ^ S5[z[7]] ^ S6[z[6]] ^ S7[z[5]] ^ S8[z[4]] ^ S5[x[9]]);
    cast_store_be(z + 12, cast_load_be(x + 4) ^ S5[z[10]] ^ S6[z[9]] ^ S7[z[11]] ^ S8[z[8]] ^ S6[x[11]]);
}

void x_from_z(const uint8_t* z, uint8_t* x)
{
    cast_store_be(x, cast_load_be(z + 8) ^ S5[z[5]] ^ S6[z[7]] ^ S7[z[4]] ^ S8[z[6]] ^ S7[z[0]]);
    cast_store_be(x + 4, cast_load_be(z) ^ S5[x[0]] ^ S6[x[2]] ^ S7[x[1]] ^ S8[x[3]] ^ S8[z[2]]);
    cast_store_be(x + 8, cast_load_be(z + 4) ^ S5[x[7]] ^ S6[x[6]] ^ S7[x[5]] ^ S8[x[4]] ^ S5[z[1]]);
    cast_store_be(x + 12, cast_load_be(z + 12) ^ S5[x[10]] ^ S6[x[9]] ^ S7[x[11]] ^ S8[x[8]] ^ S6[z[3]]);
}

// Sixteen subkeys; x holds the key state and is advanced.
void expand(uint8_t* x, uint8_t* z, uint32_t* k)
{
    // Each half step replaces a whole buffer, and four subkeys are drawn from it before the next
    // one overwrites the other. z is scratch space; x carries the state on to the next call.
    z_from_x(x, z);
    k[0] = S5[z[8]] ^ S6[z[9]] ^ S7[z[7]] ^ S8[z[6]] ^ S5[z[2]];
    k[1] = S5[z[10]] ^ S6[z[11]] ^ S7[z[5]] ^ S8[z[4]] ^ S6[z[6]];
    k[2] = S5[z[12]] ^ S6[z[13]] ^ S7[z[3]] ^ S8[z[2]] ^ S7[z[9]];
    k[3] = S5[z[14]] ^ S6[z[15]] ^ S7[z[1]] ^ S8[z[0]] ^ S8[z[12]];
    x_from_z(z, x);
    k[4] = S5[x[3]] ^ S6[x[2]] ^ S7[x[12]] ^ S8[x[13]] ^ S5[x[8]];
    k[5] = S5[x[1]] ^ S6[x[0]] ^ S7[x[14]] ^ S8[x[15]] ^ S6[x[13]];
    k[6] = S5[x[7]] ^ S6[x[6]] ^ S7[x[8]] ^ S8[x[9]] ^ S7[x[3]];
    k[7] = S5[x[5]] ^ S6[x[4]] ^ S7[x[10]] ^ S8[x[11]] ^ S8[x[7]];
    z_from_x(x, z);
    k[8] = S5[z[3]] ^ S6[z[2]] ^ S7[z[12]] ^ S8[z[13]] ^ S5[z[9]];
    k[9] = S5[z[1]] ^ S6[z[0]] ^ S7[z[14]] ^ S8[z[15]] ^ S6[z[12]];
    k[10] = S5[z[7]] ^ S6[z[6]] ^ S7[z[8]] ^ S8[z[9]] ^ S7[z[2]];
    k[11] = S5[z[5]] ^ S6[z[4]] ^ S7[z[10]] ^ S8[z[11]] ^ S8[z[6]];
    x_from_z(z, x);
    k[12] = S5[x[8]] ^ S6[x[9]] ^ S7[x[7]] ^ S8[x[6]] ^ S5[x[3]];
    k[13] = S5[x[10]] ^ S6[x[11]] ^ S7[x[5]] ^ S8[x[4]] ^ S6[x[7]];
    k[14] = S5[x[12]] ^ S6[x[13]] ^ S7[x[3]] ^ S8[x[2]] ^ S7[x[8]];
    k[15] = S5[x[14]] ^ S6[x[15]] ^ S7[x[1]] ^ S8[x[0]] ^ S8[x[13]];
}

}  // namespace

void cast_set_key(a_cast_schedule* schedule, const uint8_t* key, size_t length)
{
    uint8_t x[16] = {};
    uint8_t z[16];
    uint32_t rotations[16];
    // Has to come before the round count and the copy: a 20-byte key then gives the same schedule
    // as its first 16 bytes.
    if (length > 16)
        length = 16;
    if (length > 0)
        memcpy(x, key, length);
    // The length decides, not the content: five bytes give 12 rounds, but the same bytes padded
    // with zeros to 11 give 16.
    schedule->rounds = length <= 10 ? 12 : 16;
    // The second call continues from the x that the first one left, so the order of the two
    // determines which subkeys mask and which rotate.
    expand(x, z, schedule->km);
    expand(x, z, rotations);
    // Only the low five bits count, which also keeps the value in the range that rotl accepts.
    for (int i = 0; i < 16; i++)
        schedule->kr[i] = rotations[i] & 31;
    // These buffers hold key material. A plain memset just before they go out of scope could be
    // optimised away.
    explicit_bzero(x, sizeof x);
    explicit_bzero(z, sizeof z);
    explicit_bzero(rotations, sizeof rotations);
}

// One round: the right half goes left, the left half takes the function.
#define CAST_ROUND(f, i, l, r) (l) ^= f((r), km[i], kr[i])

void cast_encrypt_words(const a_cast_schedule* schedule, uint32_t* left, uint32_t* right)
{
    const uint32_t* km = schedule->km;
    const uint32_t* kr = schedule->kr;
    uint32_t l = *left;
    uint32_t r = *right;
    // The halves are not swapped between rounds; instead l and r trade places in the arguments.
    // The functions repeat in the order f1, f2, f3, so round 12 starts again with f1.
    CAST_ROUND(f1, 0, l, r);
    CAST_ROUND(f2, 1, r, l);
    CAST_ROUND(f3, 2, l, r);
    CAST_ROUND(f1, 3, r, l);
    CAST_ROUND(f2, 4, l, r);
    CAST_ROUND(f3, 5, r, l);
    CAST_ROUND(f1, 6, l, r);
    CAST_ROUND(f2, 7, r, l);
    CAST_ROUND(f3, 8, l, r);
    CAST_ROUND(f1, 9, r, l);
    CAST_ROUND(f2, 10, l, r);
    CAST_ROUND(f3, 11, r, l);
    if (schedule->rounds > 12) {
        CAST_ROUND(f1, 12, l, r);
        CAST_ROUND(f2, 13, r, l);
        CAST_ROUND(f3, 14, l, r);
        CAST_ROUND(f1, 15, r, l);
    }
    // The halves leave exchanged.
    *left = r;
    *right = l;
}

void cast_decrypt_words(const a_cast_schedule* schedule, uint32_t* left, uint32_t* right)
{
    const uint32_t* km = schedule->km;
    const uint32_t* kr = schedule->kr;
    uint32_t l = *left;
    uint32_t r = *right;
    // The subkeys run backwards, so the four extra rounds come first here. Each round undoes
    // itself because XOR with the same value cancels, and the exchange at the end of encryption
    // puts the half changed last into l.
    if (schedule->rounds > 12) {
        CAST_ROUND(f1, 15, l, r);
        CAST_ROUND(f3, 14, r, l);
        CAST_ROUND(f2, 13, l, r);
        CAST_ROUND(f1, 12, r, l);
    }
    CAST_ROUND(f3, 11, l, r);
    CAST_ROUND(f2, 10, r, l);
    CAST_ROUND(f1, 9, l, r);
    CAST_ROUND(f3, 8, r, l);
    CAST_ROUND(f2, 7, l, r);
    CAST_ROUND(f1, 6, r, l);
    CAST_ROUND(f3, 5, l, r);
    CAST_ROUND(f2, 4, r, l);
    CAST_ROUND(f1, 3, l, r);
    CAST_ROUND(f3, 2, r, l);
    CAST_ROUND(f2, 1, l, r);
    CAST_ROUND(f1, 0, r, l);
    *left = r;
    *right = l;
}

void cast_encrypt_block(const a_cast_schedule* schedule, uint8_t block[8])
{
    uint32_t l = cast_load_be(block);
    uint32_t r = cast_load_be(block + 4);
    cast_encrypt_words(schedule, &l, &r);
    cast_store_be(block, l);
    cast_store_be(block + 4, r);
}

void cast_decrypt_block(const a_cast_schedule* schedule, uint8_t block[8])
{
    uint32_t l = cast_load_be(block);
    uint32_t r = cast_load_be(block + 4);
    cast_decrypt_words(schedule, &l, &r);
    cast_store_be(block, l);
    cast_store_be(block + 4, r);
}

void cast_cbc_chain(const a_cast_schedule* schedule, uint8_t* blocks, size_t length)
{
    uint32_t previous_l = 0;
    uint32_t previous_r = 0;
    // Only whole blocks are processed: with a length of 20 those at 0 and 8 are enciphered, and
    // bytes 16 to 19 stay as they are.
    for (size_t at = 0; at + 8 <= length; at += 8) {
        uint32_t l = cast_load_be(blocks + at) ^ previous_r;
        uint32_t r = cast_load_be(blocks + at + 4) ^ previous_l;
        cast_encrypt_words(schedule, &l, &r);
        cast_store_be(blocks + at, l);
        cast_store_be(blocks + at + 4, r);
        previous_l = l;
        previous_r = r;
    }
}
