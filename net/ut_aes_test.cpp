/*
 * Checks AES key setup, block and CBC calls against published vectors, against each other and
 * across the processor paths. context_for expands a key into the context that the block and CBC
 * calls then take. The last test collects the outputs of cbc_results once for the table code and
 * again for each faster level, and compares them. cbc_results takes no level: it runs on whichever
 * path ut_aes_select chose last, so the selection must come before the call.
 */
#include "net/ut_aes.h"
#include "utils/ut_codec_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "net/zqci_test_util.h"

namespace {

const char* const plain_block = "00112233445566778899aabbccddeeff";

// key holds bits / 4 hex digits, 48 of them for 192 bits; cipher is plain_block encrypted under
// that key.
struct cipher_vector {
    int bits;
    const char* key;
    const char* cipher;
};

// The example vectors of the AES standard's appendix.
const cipher_vector standard_vectors[] = {
    {128, "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {192, "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "8ea2b7ca516745bfeafc49904b496089"},
};

// The bit count comes from the vector, so 24 bytes ask for 192 bits. A refused key is recorded as
// a failure and the context is still returned, because ASSERT cannot be used in a function that
// returns a value.
a_aes_context context_for(const std::vector<uint8_t>& key) {
    a_aes_context ctx;
    EXPECT_EQ(1, ut_aes_set_key(&ctx, key.data(), static_cast<int>(key.size() * 8)));
    return ctx;
}

TEST(Aes, StandardVectorsBothDirectionsApartAndInPlace) {
    for (const cipher_vector& v : standard_vectors) {
        SCOPED_TRACE(v.bits);
        a_aes_context ctx = context_for(from_hex(v.key));
        // The round count grows with the key: 128 / 32 + 6 = 10, then 12 for 192 bits and 14 for
        // 256.
        EXPECT_EQ(v.bits / 32 + 6, ctx.rounds);
        std::vector<uint8_t> in = from_hex(plain_block), out(16);
        EXPECT_EQ(1, ut_aes_encrypt_block(&ctx, in.data(), out.data()));
        EXPECT_EQ(v.cipher, to_hex(out));
        // The input must be unchanged here, also because the in-place pass below starts from it.
        EXPECT_EQ(plain_block, to_hex(in));
        std::vector<uint8_t> back(16);
        EXPECT_EQ(1, ut_aes_decrypt_block(&ctx, out.data(), back.data()));
        EXPECT_EQ(plain_block, to_hex(back));

        EXPECT_EQ(1, ut_aes_encrypt_block(&ctx, in.data(), in.data()));
        EXPECT_EQ(v.cipher, to_hex(in));
        EXPECT_EQ(1, ut_aes_decrypt_block(&ctx, in.data(), in.data()));
        EXPECT_EQ(plain_block, to_hex(in));
    }
}

TEST(Aes, UnsupportedKeySizesLeaveTheContextAlone) {
    // 64 bytes are 512 bits, so even the largest size tried below has real key bytes behind it.
    const std::vector<uint8_t> key(64, 0x11);
    // 127 would pass a check that first rounds up to whole bytes, since it rounds to 16 bytes.
    for (int bits : {0, 64, 127, 512}) {
        a_aes_context ctx;
        // A nonzero fill makes a stray write of zeros show up too.
        memset(&ctx, 0xa5, sizeof ctx);
        a_aes_context before = ctx;
        EXPECT_EQ(0, ut_aes_set_key(&ctx, key.data(), bits)) << bits;
        EXPECT_EQ(0, memcmp(&before, &ctx, sizeof ctx)) << bits;
    }
}

// The CBC example of the block-cipher modes recommendation, AES-128.
TEST(Aes, CbcKnownAnswer) {
    a_aes_context ctx = context_for(from_hex("2b7e151628aed2a6abf7158809cf4f3c"));
    const std::vector<uint8_t> iv = from_hex("000102030405060708090a0b0c0d0e0f");
    const std::string plain =
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
    const std::string cipher =
        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
    // Both directions work in place on this buffer, so the decryption reads exactly what the
    // encryption left.
    std::vector<uint8_t> buffer = from_hex(plain);
    EXPECT_EQ(1, ut_aes_cbc_encrypt(&ctx, iv.data(), buffer.data(), 64));
    EXPECT_EQ(cipher, to_hex(buffer));
    EXPECT_EQ(1, ut_aes_cbc_decrypt(&ctx, iv.data(), buffer.data(), 64));
    EXPECT_EQ(plain, to_hex(buffer));
}

TEST(Aes, CbcOfOneBlockIsTheBlockXorIvEncrypted) {
    a_aes_context ctx = context_for(from_hex(standard_vectors[2].key));
    const std::vector<uint8_t> iv = from_hex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
    std::vector<uint8_t> buffer = from_hex(plain_block), expected(16);
    // This is the first CBC step done by hand. The iv is picked so that each byte comes to 0xf0,
    // for example 0x11 ^ 0xe1.
    for (int i = 0; i < 16; ++i) {
        expected[i] = buffer[i] ^ iv[i];
    }
    ut_aes_encrypt_block(&ctx, expected.data(), expected.data());
    EXPECT_EQ(1, ut_aes_cbc_encrypt(&ctx, iv.data(), buffer.data(), 16));
    EXPECT_EQ(to_hex(expected), to_hex(buffer));
}

TEST(Aes, CbcRoundTripKeepsTheIv) {
    a_aes_context ctx = context_for(from_hex(standard_vectors[0].key));
    const std::vector<uint8_t> iv = from_hex("0f0e0d0c0b0a09080706050403020100");
    std::vector<uint8_t> iv_copy = iv;
    std::vector<uint8_t> plain(48);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    std::vector<uint8_t> buffer = plain;
    EXPECT_EQ(1, ut_aes_cbc_encrypt(&ctx, iv_copy.data(), buffer.data(), 48));
    // A caller may reuse its iv, so the chaining value must not be written back through the
    // pointer.
    EXPECT_EQ(iv, iv_copy);
    EXPECT_NE(plain, buffer);
    // Equal plain blocks give different cipher blocks under chaining.
    EXPECT_NE(0, memcmp(buffer.data(), buffer.data() + 16, 16));
    EXPECT_EQ(1, ut_aes_cbc_decrypt(&ctx, iv_copy.data(), buffer.data(), 48));
    EXPECT_EQ(iv, iv_copy);
    EXPECT_EQ(plain, buffer);
}

TEST(Aes, CbcRefusesPartialBlocksAndTouchesNothing) {
    a_aes_context ctx = context_for(from_hex(standard_vectors[0].key));
    const uint8_t iv[16] = {};
    // Lengths below one block and one byte past one or two blocks: both a missing block and a
    // remainder must be refused.
    for (uint32_t length : {1u, 15u, 17u, 33u}) {
        // The data starts at offset 16 and leaves 16 bytes after it, so the comparison of the
        // whole area covers both sides as well as the data.
        std::vector<uint8_t> area(length + 32, 0x5c);
        const std::vector<uint8_t> before = area;
        EXPECT_EQ(0, ut_aes_cbc_encrypt(&ctx, iv, area.data() + 16, length)) << length;
        EXPECT_EQ(0, ut_aes_cbc_decrypt(&ctx, iv, area.data() + 16, length)) << length;
        EXPECT_EQ(before, area) << length;
    }
    // Length 0 is a whole number of blocks and succeeds, unlike the partial lengths above, but
    // must write nothing.
    std::vector<uint8_t> guard(16, 0x5c);
    EXPECT_EQ(1, ut_aes_cbc_encrypt(&ctx, iv, guard.data(), 0));
    EXPECT_EQ(1, ut_aes_cbc_decrypt(&ctx, iv, guard.data(), 0));
    EXPECT_EQ(std::vector<uint8_t>(16, 0x5c), guard);
}

}  // namespace

namespace {

// A linear congruential generator: equal seeds give equal bytes, which lets runs on different
// paths be compared. Each byte comes from bits 16 to 23, because the low bits of such a generator
// repeat after short periods.
std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// For each key size and every run of 0..40 blocks (past every width the
// processor code works in), at an odd address between guard bytes: the CBC
// ciphertext and the single-block encryption of the first block, after
// checking that decryption in one call and in two calls split at each block
// gives the plaintext back.
std::vector<std::vector<uint8_t>> cbc_results(const std::vector<uint8_t>& plain) {
    // plain must hold at least 16 * 40 = 640 bytes, the length of the longest run.
    const uint32_t most = 40;
    std::vector<std::vector<uint8_t>> results;
    const std::vector<uint8_t> iv = random_bytes(16, 3);
    for (int bits : {128, 192, 256}) {
        const a_aes_context ctx = context_for(random_bytes(size_t(bits / 8), uint32_t(bits)));
        for (uint32_t blocks = 0; blocks <= most; ++blocks) {
            const uint32_t length = 16 * blocks;
            // One guard byte goes before the data and 32 after it; the single byte in front is
            // what makes the data address odd.
            std::vector<uint8_t> area(length + 33, 0x5c);
            uint8_t* at = area.data() + 1;
            std::copy(plain.begin(), plain.begin() + length, at);
            EXPECT_EQ(1, ut_aes_cbc_encrypt(&ctx, iv.data(), at, length));
            // The ciphertext is copied out because each decryption below overwrites the buffer.
            const std::vector<uint8_t> cipher(at, at + length);
            results.push_back(cipher);
            // Splits at 0 and at length pair a full-length call with an empty one, which covers
            // decryption in one call.
            for (uint32_t split = 0; split <= length; split += 16) {
                std::copy(cipher.begin(), cipher.end(), at);
                ut_aes_cbc_decrypt(&ctx, iv.data(), at, split);
                // A CBC block is decrypted with the ciphertext block before it. That must come
                // from the copy, since the first call has already turned the buffer into
                // plaintext; a split at 32 chains from bytes 16 to 31.
                const uint8_t* chain = split == 0 ? iv.data() : cipher.data() + split - 16;
                ut_aes_cbc_decrypt(&ctx, chain, at + split, length - split);
                EXPECT_TRUE(std::equal(at, at + length, plain.begin()))
                    << bits << " bits, " << blocks << " blocks split at " << split;
                EXPECT_EQ(0x5c, area[0]);
                EXPECT_TRUE(std::all_of(at + length, area.data() + area.size(),
                                        [](uint8_t b) { return b == 0x5c; }))
                    << bits << " bits, " << blocks << " blocks: bytes after the buffer changed";
            }
        }
        std::vector<uint8_t> block(16);
        ut_aes_encrypt_block(&ctx, plain.data(), block.data());
        results.push_back(block);
        ut_aes_decrypt_block(&ctx, block.data(), block.data());
        EXPECT_TRUE(std::equal(block.begin(), block.end(), plain.begin())) << bits;
    }
    // Each key size adds 41 ciphertexts and one single block, 126 entries in all, in a fixed order
    // that lets two runs be compared with ==.
    return results;
}

// Level 1 is the AES instructions on 128-bit vectors, level 2 adds their
// 256-bit form; each falls back to the one below where the processor lacks it.
TEST(Aes, ProcessorPathsMatchTables) {
    // Declared before the first selection so that its lifetime spans the whole test, including the
    // early return made by GTEST_SKIP.
    a_codec_restore<ut_aes_select> restore;
    const std::vector<uint8_t> plain = random_bytes(16 * 40, 7);
    EXPECT_EQ(0, ut_aes_select(0));
    const auto tables = cbc_results(plain);
    for (int level : {1, 2}) {
        const int in_use = ut_aes_select(level);
        // A lower answer means a fallback is in use, and comparing would only repeat a level
        // already checked. If level 1 is lacking, the test ends before trying level 2.
        if (in_use < level) {
            GTEST_SKIP() << "no AES instructions of level " << level << " on this processor";
        }
        SCOPED_TRACE(level);
        EXPECT_EQ(cbc_results(plain), tables);
    }
}

}  // namespace
