/*
 * Checks CRC-32, MD5 and SHA-256 against published values, and checks that data fed in pieces
 * gives the same result as one call. Repeatable pseudo-random buffers supply the input, and
 * digests are compared as hex so that a failure prints readable text. For CRC-32 and SHA-256, the
 * tests also switch between the portable and the processor path and require equal results. Those
 * tests declare a restore object before the first switch.
 */
#include "utils/ut_crc32.h"
#include "utils/ut_codec_choice.h"
#include "utils/ut_md5.h"
#include "utils/ut_sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

const uint8_t* bytes_of(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

std::string md5_hex(const std::string& s) {
    a_md5_context ctx;
    ut_md5_init(&ctx);
    ut_md5_update(&ctx, bytes_of(s), int32_t(s.size()));
    uint8_t digest[16];
    ut_md5_final(&ctx, digest);
    return hex(digest, 16);
}

std::string sha256_hex(const std::string& s) {
    uint8_t digest[32];
    // A non-fatal check is needed here: the fatal ASSERT_ forms return without a value and do not
    // compile in a function that returns a string.
    EXPECT_EQ(ut_sha256(digest, bytes_of(s), int32_t(s.size())), 1);
    return hex(digest, 32);
}

// A linear congruential generator with a fixed seed, so every run sees the same bytes and a
// shorter sample is a prefix of a longer one.
std::vector<uint8_t> sample(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (auto& b : v) {
        x = x * 1103515245 + 12345;
        // Takes bits 16 to 23, since the low bits of such a generator repeat after short periods.
        b = uint8_t(x >> 16);
    }
    return v;
}

// Feeds data in pieces of 1, 2, 3, ... bytes.
template <typename Feed>
void feed_unevenly(const std::vector<uint8_t>& data, Feed feed) {
    size_t pos = 0;
    for (size_t piece = 1; pos < data.size(); ++piece) {
        // Cuts the last piece to what is left. For 64 bytes the pieces are 1 to 10, which make 55,
        // and then 9; for no bytes feed is not called at all.
        size_t n = std::min(piece, data.size() - pos);
        feed(data.data() + pos, n);
        pos += n;
    }
}

// Lengths around the 64-byte block edges. Padding needs at least 9 bytes, so 55 still fits in one
// block while 56 spills into a second; 119 and 120 repeat this one block later.
const size_t boundary_lengths[] = {0, 1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000};

TEST(Crc32, StandardCheckValue) {
    const std::string digits = "123456789";
    // The function works on the raw register, so the caller supplies the all-ones start and
    // inverts the result.
    EXPECT_EQ(~ut_crc32_update(0xFFFFFFFFu, bytes_of(digits), 9), 0xCBF43926u);
    EXPECT_EQ(ut_crc32_update(0, nullptr, 0), 0u);
}

TEST(Crc32, ChainsThroughItsRegister) {
    for (size_t length : boundary_lengths) {
        auto data = sample(length);
        uint32_t whole = ut_crc32_update(0xFFFFFFFFu, data.data(), int32_t(length));
        uint32_t pieces = 0xFFFFFFFFu;
        // The returned register goes back in unchanged; inverting it between pieces would break
        // the chain.
        feed_unevenly(data, [&](const uint8_t* p, size_t n) { pieces = ut_crc32_update(pieces, p, int32_t(n)); });
        EXPECT_EQ(whole, pieces) << length;
        // The byte-wise definition gives the same register.
        uint32_t bytewise = 0xFFFFFFFFu;
        for (uint8_t b : data) {
            bytewise = ut_crc32_update(bytewise, &b, 1);
        }
        EXPECT_EQ(whole, bytewise) << length;
    }
}

TEST(Crc32, NegativeLengthLeavesTheRegister) {
    const uint8_t byte = 0x55;
    EXPECT_EQ(ut_crc32_update(0x12345678u, &byte, -1), 0x12345678u);
    // INT32_MIN has no positive int32_t counterpart, so it is tried besides -1.
    EXPECT_EQ(ut_crc32_update(0x12345678u, &byte, INT32_MIN), 0x12345678u);
}

TEST(Md5, PublishedDigests) {
    EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5_hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(md5_hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Md5, PiecesEqualOneCall) {
    for (size_t length : boundary_lengths) {
        auto data = sample(length);
        uint8_t whole[16];
        uint8_t pieces[16];
        a_md5_context ctx;
        ut_md5_init(&ctx);
        ut_md5_update(&ctx, data.data(), int32_t(length));
        ut_md5_final(&ctx, whole);
        // Reuses the finished context, so this also shows that init clears whatever final left
        // behind.
        ut_md5_init(&ctx);
        feed_unevenly(data, [&](const uint8_t* p, size_t n) { ut_md5_update(&ctx, p, int32_t(n)); });
        ut_md5_final(&ctx, pieces);
        EXPECT_EQ(hex(whole, 16), hex(pieces, 16)) << length;
    }
}

TEST(Md5, OddAddressGivesTheSameDigest) {
    auto data = sample(300);
    // Three spare bytes let the 300-byte copy start at offsets 1, 2 and 3, which covers the
    // misaligned positions of a 4-byte word.
    std::vector<uint8_t> shifted(data.size() + 3);
    for (size_t offset = 1; offset <= 3; ++offset) {
        memcpy(shifted.data() + offset, data.data(), data.size());
        a_md5_context a;
        a_md5_context b;
        ut_md5_init(&a);
        ut_md5_init(&b);
        ut_md5_update(&a, data.data(), int32_t(data.size()));
        ut_md5_update(&b, shifted.data() + offset, int32_t(data.size()));
        uint8_t da[16];
        uint8_t db[16];
        ut_md5_final(&a, da);
        ut_md5_final(&b, db);
        EXPECT_EQ(hex(da, 16), hex(db, 16)) << offset;
    }
}

TEST(Md5, NegativeLengthChangesNothing) {
    a_md5_context ctx;
    ut_md5_init(&ctx);
    ut_md5_update(&ctx, bytes_of("abc"), 3);
    // Taken while three bytes are pending, so a changed count or buffer would show up in the
    // comparison.
    a_md5_context before = ctx;
    ut_md5_update(&ctx, bytes_of("abc"), -3);
    EXPECT_EQ(memcmp(&before, &ctx, sizeof ctx), 0);
}

// Kept apart from the tests so that it can be run again after a particular path has been selected.
void expect_published_sha256() {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes are exactly 15625 blocks, so the padding falls in a block of its own.
    EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PublishedDigests) {
    expect_published_sha256();
}

TEST(Sha256, PiecesEqualOneCall) {
    for (size_t length : boundary_lengths) {
        auto data = sample(length);
        uint8_t whole[32];
        uint8_t pieces[32];
        ut_sha256(whole, data.data(), int32_t(length));
        a_sha256_context ctx;
        EXPECT_EQ(ut_sha256_init(&ctx), 1);
        feed_unevenly(data, [&](const uint8_t* p, size_t n) { EXPECT_EQ(ut_sha256_update(&ctx, p, uint32_t(n)), 1); });
        EXPECT_EQ(ut_sha256_final(&ctx, pieces), 1);
        EXPECT_EQ(hex(whole, 32), hex(pieces, 32)) << length;
    }
}

TEST(Sha256, NegativeLengthHashesTheEmptyMessage) {
    uint8_t digest[32];
    EXPECT_EQ(ut_sha256(digest, bytes_of("abc"), -1), 1);
    EXPECT_EQ(hex(digest, 32), sha256_hex(""));
}

TEST(Sha256, PaddingEndsInTheBitCount) {
    struct {
        uint64_t total;
        uint32_t length;
    } cases[] = {{0, 64}, {3, 61}, {55, 9}, {56, 72}, {63, 65}, {64, 64}};
    for (const auto& c : cases) {
        a_sha256_context ctx;
        ut_sha256_init(&ctx);
        // Sets the byte count directly, so the padding is tested without hashing that many bytes.
        ctx.total = c.total;
        uint8_t tail[72];
        EXPECT_EQ(ut_sha256_padding(&ctx, tail), c.length) << c.total;
        EXPECT_EQ(tail[0], 0x80);
        EXPECT_EQ((c.total + c.length) % 64, 0u);
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            // Reads the last eight bytes as a big-endian number, which must be the message length
            // in bits.
            bits = bits << 8 | tail[c.length - 8 + i];
        }
        EXPECT_EQ(bits, c.total * 8);
    }
}

TEST(Sha256, ByteCountCarriesPastFourGigabytes) {
    a_sha256_context ctx;
    ut_sha256_init(&ctx);
    ctx.total = (uint64_t(1) << 32) - 10;  // 54 bytes held in the block
    auto data = sample(20);
    ut_sha256_update(&ctx, data.data(), 20);
    EXPECT_EQ(ctx.total, (uint64_t(1) << 32) + 10);
    uint8_t tail[72];
    uint32_t length = ut_sha256_padding(&ctx, tail);
    // Ten of the 20 bytes complete the block and ten remain, so 54 bytes of padding reach 64. The
    // bit count is 8 times 2^32 + 10, giving a high word of 8 and a low word of 80.
    EXPECT_EQ(length, 54u);
    const uint8_t expected_field[8] = {0, 0, 0, 8, 0, 0, 0, 80};
    EXPECT_EQ(hex(tail + length - 8, 8), hex(expected_field, 8));
}

}  // namespace

namespace {

// Digests of every length 0..200 on one path: in one call, and in two
// pieces split at each point.
std::vector<std::string> sha256_of_prefixes(const std::vector<uint8_t>& data) {
    std::vector<std::string> digests;
    for (size_t length = 0; length <= 200; ++length) {
        uint8_t whole[32];
        ut_sha256(whole, data.data(), int32_t(length));
        digests.push_back(hex(whole, 32));
        // Includes both ends, so an empty first piece and an empty second piece are covered too.
        // The data must hold at least 200 bytes.
        for (size_t split = 0; split <= length; ++split) {
            a_sha256_context ctx;
            ut_sha256_init(&ctx);
            ut_sha256_update(&ctx, data.data(), uint32_t(split));
            ut_sha256_update(&ctx, data.data() + split, uint32_t(length - split));
            uint8_t pieces[32];
            ut_sha256_final(&ctx, pieces);
            EXPECT_EQ(hex(pieces, 32), digests.back()) << length << " split at " << split;
        }
    }
    return digests;
}

TEST(Sha256, ProcessorPathMatchesPortable) {
    a_codec_restore<ut_sha256_select> restore;
    auto data = sample(200);
    ut_sha256_select(0);
    // Computed before the switch, while the portable path is still selected, to serve as the
    // reference.
    auto portable = sha256_of_prefixes(data);
    if (!ut_sha256_select(1)) {
        // The skip returns from the test at once; the restore object is still destroyed on the way
        // out.
        GTEST_SKIP() << "no SHA instructions on this processor";
    }
    // Agreement between the paths would not reveal an error they share, so the published digests
    // are checked as well.
    expect_published_sha256();
    EXPECT_EQ(sha256_of_prefixes(data), portable);
}

TEST(Sha256, PortablePathGivesPublishedDigests) {
    a_codec_restore<ut_sha256_select> restore;
    ut_sha256_select(0);
    expect_published_sha256();
}

// Registers over every length 0..200 from each of a few starting values, in
// one call and in two pieces split at each point; then over a long buffer at
// every alignment.
std::vector<uint32_t> crc32_results(const std::vector<uint8_t>& data) {
    std::vector<uint32_t> results;
    // A register may hold any value between pieces, so the start is not limited to all ones.
    for (uint32_t start : {0u, 0xFFFFFFFFu, 0x1234ABCDu}) {
        for (size_t length = 0; length <= 200; ++length) {
            results.push_back(ut_crc32_update(start, data.data(), int32_t(length)));
            for (size_t split = 0; split <= length; ++split) {
                uint32_t crc = ut_crc32_update(start, data.data(), int32_t(split));
                crc = ut_crc32_update(crc, data.data() + split, int32_t(length - split));
                EXPECT_EQ(crc, results.back()) << length << " split at " << split;
            }
        }
    }
    for (size_t offset = 0; offset < 16; ++offset) {
        // The length shrinks as the offset grows, so the reads end at the buffer's last byte. The
        // data must be at least 16 bytes long.
        results.push_back(ut_crc32_update(0xFFFFFFFFu, data.data() + offset, int32_t(data.size() - offset)));
    }
    return results;
}

TEST(Crc32, ProcessorPathMatchesPortable) {
    a_codec_restore<ut_crc32_select> restore;
    auto data = sample(100000);
    ut_crc32_select(0);
    // Holds 3 times 201 results for the short lengths and 16 for the offsets, compared in order
    // with the second run.
    auto portable = crc32_results(data);
    if (!ut_crc32_select(1)) {
        GTEST_SKIP() << "no carry-less multiplication on this processor";
    }
    EXPECT_EQ(crc32_results(data), portable);
    // A 64 KiB run of zeros has a known CRC.
    std::vector<uint8_t> zeros(65536);
    EXPECT_EQ(~ut_crc32_update(0xFFFFFFFFu, zeros.data(), int32_t(zeros.size())), 0xD7978EEBu);
}

}  // namespace
