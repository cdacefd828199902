/*
 * Checks the cipher against fixed ciphertexts, then its key handling, its inverse and its
 * chaining. Each test builds a schedule with cast_set_key and works on copies, because the block
 * and chain functions overwrite their input. The known answers tie the result to fixed values,
 * which the round trips alone cannot do, since a matching error in both directions would cancel
 * out.
 */
#include "unixdist/setupkit/tic/cast128.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The shorter keys in the known answers are the first 10 and 5 bytes of this one.
const uint8_t kRfcKey[16] = {0x01, 0x23, 0x45, 0x67, 0x12, 0x34, 0x56, 0x78,
                             0x23, 0x45, 0x67, 0x89, 0x34, 0x56, 0x78, 0x9a};
const uint8_t kPlain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

bool same_schedule(const a_cast_schedule& a, const a_cast_schedule& b)
{
    return a.rounds == b.rounds && memcmp(a.km, b.km, sizeof a.km) == 0 &&
           memcmp(a.kr, b.kr, sizeof a.kr) == 0;
}

TEST(CastBlock, KnownAnswers)
{
    struct Case {
        size_t key_length;
        uint8_t cipher[8];
    } cases[] = {
        {16, {0x23, 0x8b, 0x4f, 0xe5, 0x84, 0x7e, 0x44, 0xb2}},
        {10, {0xeb, 0x6a, 0x71, 0x1a, 0x2c, 0x02, 0x27, 0x1b}},
        {5, {0x7a, 0xc8, 0x16, 0xd1, 0x6e, 0x9b, 0x30, 0x2e}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key_length);
        a_cast_schedule schedule;
        cast_set_key(&schedule, kRfcKey, c.key_length);
        uint8_t block[8];
        memcpy(block, kPlain, 8);
        cast_encrypt_block(&schedule, block);
        EXPECT_EQ(0, memcmp(block, c.cipher, 8));
        cast_decrypt_block(&schedule, block);
        EXPECT_EQ(0, memcmp(block, kPlain, 8));
    }
}

TEST(CastBlock, KeyLengthsRoundsAndPadding)
{
    // The bytes step by 7 and wrap at 256, so the last is 0x16. All twenty differ and none is
    // zero, so a key byte wrongly used or dropped changes the schedule.
    uint8_t key[20];
    for (int i = 0; i < 20; i++)
        key[i] = (uint8_t)(0x91 + 7 * i);
    // 10 and 11 are the two sides of the change from 12 to 16 rounds, and 20 goes past the longest
    // key used.
    struct Case {
        size_t length;
        uint32_t rounds;
    } cases[] = {{1, 12}, {5, 12}, {10, 12}, {11, 16}, {16, 16}, {20, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        a_cast_schedule schedule;
        cast_set_key(&schedule, key, c.length);
        EXPECT_EQ(c.rounds, schedule.rounds);
        uint8_t block[8];
        memcpy(block, kPlain, 8);
        cast_encrypt_block(&schedule, block);
        EXPECT_NE(0, memcmp(block, kPlain, 8));
        cast_decrypt_block(&schedule, block);
        EXPECT_EQ(0, memcmp(block, kPlain, 8));
    }

    a_cast_schedule twenty, sixteen;
    cast_set_key(&twenty, key, 20);
    cast_set_key(&sixteen, key, 16);
    EXPECT_TRUE(same_schedule(twenty, sixteen));

    // Lengths 5 and 10 fill the key state alike and share a round count, so the schedules match.
    // Length 11 has the same state too, and only the round count sets it apart.
    uint8_t padded[16] = {};
    memcpy(padded, key, 5);
    a_cast_schedule five, ten, eleven;
    cast_set_key(&five, key, 5);
    cast_set_key(&ten, padded, 10);
    cast_set_key(&eleven, padded, 11);
    EXPECT_TRUE(same_schedule(five, ten));
    EXPECT_FALSE(same_schedule(five, eleven));  // 16 rounds
}

TEST(CastBlock, RandomKeysRoundTrip)
{
    // The fixed seed gives the same keys and blocks on each run, so a failure can be repeated.
    std::mt19937 random(2144);
    for (int n = 0; n < 2000; n++) {
        uint8_t key[16], block[8], original[8];
        for (auto& b : key)
            b = (uint8_t)random();
        for (auto& b : block)
            b = (uint8_t)random();
        memcpy(original, block, 8);
        a_cast_schedule schedule;
        // The length runs from 1 to 16, which covers both round counts.
        cast_set_key(&schedule, key, 1 + random() % 16);
        cast_encrypt_block(&schedule, block);
        cast_decrypt_block(&schedule, block);
        ASSERT_EQ(0, memcmp(block, original, 8));
    }
}

TEST(CastBlock, ChainFeedsSwappedPreviousBlock)
{
    a_cast_schedule schedule;
    cast_set_key(&schedule, kRfcKey, 16);
    // Two equal plaintext blocks, so a difference between their ciphertexts comes from the
    // chaining alone.
    uint8_t data[16];
    memcpy(data, kPlain, 8);
    memcpy(data + 8, kPlain, 8);
    cast_cbc_chain(&schedule, data, sizeof data);

    uint8_t first[8];
    memcpy(first, kPlain, 8);
    cast_encrypt_block(&schedule, first);  // zero starting value
    EXPECT_EQ(0, memcmp(data, first, 8));
    uint8_t second[8];
    // The index swaps the halves of the first ciphertext: byte 0 is combined with byte 4, and byte
    // 7 with byte 3.
    for (int i = 0; i < 8; i++)
        second[i] = kPlain[i] ^ first[(i + 4) % 8];
    cast_encrypt_block(&schedule, second);
    EXPECT_EQ(0, memcmp(data + 8, second, 8));
}

}  // namespace
