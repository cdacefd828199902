/*
 * Checks SHA-1 against known digests, a hand-padded reference and itself with the input cut into
 * pieces. Most comparisons go through words_hex, which turns the five state words into the usual
 * 40 digits, and digest_of supplies the one-shot result to compare with. File tests work in a
 * temporary directory that the fixture makes and removes. The last test switches the compression
 * for the whole process, so it collects the portable results first and then repeats the same work
 * with the processor's instructions.
 */
#include "net/ut_sha1.h"
#include "utils/ut_codec_choice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string words_hex(const uint32_t digest[5]) {
    // Five words of 8 digits and one terminator.
    char text[41];
    for (int i = 0; i < 5; ++i) {
        // Each call writes 8 digits and a zero that the next call overwrites; the last zero lands
        // in byte 40.
        snprintf(text + 8 * i, 9, "%08x", digest[i]);
    }
    return text;
}

std::string digest_of(const void* data, size_t size) {
    uint32_t digest[5];
    EXPECT_EQ(0, ut_sha1_buffer(data, static_cast<int32_t>(size), digest));
    return words_hex(digest);
}

std::string digest_of(const std::string& text) { return digest_of(text.data(), text.size()); }

// The C++ standard fixes the output of mt19937, so a seed gives the same bytes on each platform
// and failures can be repeated.
std::vector<uint8_t> pattern(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

TEST(Sha1, StandardExamples) {
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", digest_of(std::string("abc")));
    // This message is 56 bytes long, the shortest length whose padding needs a second block.
    EXPECT_EQ("84983e441c3bd26ebaae4aa1f95129e5e54670f1",
              digest_of(std::string("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")));
    EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", digest_of(std::string()));
    uint32_t digest[5];
    EXPECT_EQ(0, ut_sha1_text("abc", digest));
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", words_hex(digest));
}

TEST(Sha1, MillionAsInRandomPieces) {
    const std::string a(1000000, 'a');
    std::mt19937 random(20240611);
    a_sha1_context ctx;
    ut_sha1_init(&ctx);
    for (size_t at = 0; at < a.size();) {
        // Pieces are 0 to 299 bytes, so some are empty, some stay within a block and some span
        // several. An empty piece does not advance at; the loop just draws again.
        size_t piece = std::min<size_t>(random() % 300, a.size() - at);
        ut_sha1_update(&ctx, a.data() + at, static_cast<int32_t>(piece));
        at += piece;
    }
    ut_sha1_final(&ctx);
    EXPECT_EQ("34aa973cd4c4daa4f61eeb2bdbad27316534016f", words_hex(ctx.state));
}

TEST(Sha1, PiecesEqualOneUpdate) {
    const std::vector<uint8_t> data = pattern(1000, 7);
    const std::string whole = digest_of(data.data(), data.size());
    // 1 fills the buffer byte by byte, 63 and 65 shift the block boundary with each call, and 64
    // finds the buffer empty each time.
    for (size_t piece : {1, 63, 64, 65}) {
        a_sha1_context ctx;
        ut_sha1_init(&ctx);
        for (size_t at = 0; at < data.size(); at += piece) {
            ut_sha1_update(&ctx, data.data() + at, static_cast<int32_t>(std::min(piece, data.size() - at)));
        }
        ut_sha1_final(&ctx);
        EXPECT_EQ(whole, words_hex(ctx.state)) << piece;
    }
}

TEST(Sha1, NegativeAndZeroLengthsAddNothing) {
    a_sha1_context ctx;
    ut_sha1_init(&ctx);
    ut_sha1_update(&ctx, "abc", 0);
    // A length below 0 must be refused before it is turned into an unsigned count, which would be
    // huge.
    ut_sha1_update(&ctx, "abc", -5);
    ut_sha1_update(&ctx, "abc", 3);
    ut_sha1_final(&ctx);
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", words_hex(ctx.state));
}

// Pads a message by hand into big-endian blocks and compresses each one.
std::string digest_by_hand(const std::vector<uint8_t>& message, int* compressions) {
    std::vector<uint8_t> padded = message;
    padded.push_back(0x80);
    // Stops 8 bytes short of a block end to leave room for the length. 55 bytes need no zeros and
    // make 64; 56 bytes are filled up to 120 and make 128.
    while (padded.size() % 64 != 56) {
        padded.push_back(0);
    }
    const uint64_t bits = uint64_t{message.size()} * 8;
    // Appends the bit count as eight bytes, most significant first.
    for (int shift = 56; shift >= 0; shift -= 8) {
        padded.push_back(static_cast<uint8_t>(bits >> shift));
    }
    // Uses just init and the bare compression, so the buffering in update and the padding in final
    // are checked against separate code.
    a_sha1_context ctx;
    ut_sha1_init(&ctx);
    *compressions = 0;
    for (size_t block = 0; block < padded.size(); block += 64) {
        for (int i = 0; i < 16; ++i) {
            const uint8_t* p = &padded[block + 4 * i];
            // The casts come before the shifts because a byte would otherwise be promoted to int,
            // where a shift by 24 can reach the sign bit.
            ctx.block[i] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        }
        ut_sha1_transform(&ctx);
        ++*compressions;
    }
    return words_hex(ctx.state);
}

TEST(Sha1, FiftyFiveBytesNeedOneBlockFiftySixNeedTwo) {
    // 55 and 56 lie on either side of the padding limit, 63 is the most that can be held, and 64
    // leaves the buffer empty so that the padding forms a block of its own.
    for (size_t size : {55, 56, 63, 64}) {
        const std::vector<uint8_t> message = pattern(size, static_cast<unsigned>(size));
        int compressions = 0;
        EXPECT_EQ(digest_by_hand(message, &compressions), digest_of(message.data(), size)) << size;
        EXPECT_EQ(size == 55 ? 1 : 2, compressions) << size;
    }
}

TEST(Sha1, InitStateAndFinishWord) {
    const uint32_t chain[5] = {1, 2, 3, 4, 5};
    a_sha1_context ctx;
    // A nonzero fill shows that the zeros checked below were written by the call.
    memset(&ctx, 0xee, sizeof ctx);
    EXPECT_EQ(0, ut_sha1_init_state(&ctx, chain));
    EXPECT_EQ(0u, ctx.held);
    EXPECT_EQ(0u, ctx.blocks_high);
    EXPECT_EQ(0u, ctx.blocks_low);
    EXPECT_EQ(0, memcmp(chain, ctx.state, sizeof chain));
    for (uint32_t word : ctx.block) {
        EXPECT_EQ(0u, word);
    }

    // 0 clears all the words before the last, 14 clears one, and 15 takes the path with two
    // compressions.
    for (int first_free : {0, 3, 14, 15}) {
        SCOPED_TRACE(first_free);
        a_sha1_context actual;
        ut_sha1_init_state(&actual, chain);
        for (int i = 0; i < 16; ++i) {
            // Each word gets its own nonzero value, from 0x01010101 to 0x10101010, so a word
            // wrongly kept or cleared changes the digest.
            actual.block[i] = 0x01010101u * static_cast<uint32_t>(i + 1);
        }
        a_sha1_context expected = actual;
        // Rebuilds the expected state step by step from the public compression alone.
        if (first_free == 15) {
            expected.block[15] = 0;
            ut_sha1_transform(&expected);
            memset(expected.block, 0, sizeof expected.block);
        } else {
            for (int i = first_free; i < 15; ++i) {
                expected.block[i] = 0;
            }
        }
        expected.block[15] = 0xcafef00du;
        ut_sha1_transform(&expected);
        EXPECT_EQ(0, ut_sha1_finish_word(&actual, first_free, 0xcafef00du));
        EXPECT_EQ(words_hex(expected.state), words_hex(actual.state));
    }

    // Comparing raw bytes works because the context consists of uint32_t members and has no
    // padding.
    a_sha1_context before = ctx;
    EXPECT_EQ(-1, ut_sha1_finish_word(&ctx, 16, 1));
    EXPECT_EQ(-1, ut_sha1_finish_word(&ctx, -1, 1));
    EXPECT_EQ(0, memcmp(&before, &ctx, sizeof ctx));
}

TEST(Sha1, SwapWords) {
    uint32_t words[3] = {0x11223344u, 0xa1b2c3d4u, 0x55667788u};
    // 11 / 4 = 2, so the third word, just partly covered by the byte count, must stay as it was.
    EXPECT_EQ(2u, ut_swap_words(words, 11));
    EXPECT_EQ(0x44332211u, words[0]);
    EXPECT_EQ(0xd4c3b2a1u, words[1]);
    EXPECT_EQ(0x55667788u, words[2]);
}

// Gives each test its own directory. Files made through write are remembered and removed
// afterwards, even when a check has failed.
class Sha1File : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern_text = ::testing::TempDir() + "sha1-XXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs a writable copy ending in a
        // zero.
        std::vector<char> buffer(pattern_text.begin(), pattern_text.end());
        buffer.push_back('\0');
        // A fatal failure in SetUp keeps the test body from running without a directory.
        ASSERT_NE(nullptr, mkdtemp(buffer.data()));
        dir = buffer.data();
    }
    void TearDown() override {
        // The files go first because rmdir removes only an empty directory.
        for (const std::string& path : files) {
            chmod(path.c_str(), 0600);
            unlink(path.c_str());
        }
        rmdir(dir.c_str());
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = dir + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, f);
        if (f != nullptr) {
            // data() of an empty vector may be null, so the write is skipped; opening with "wb"
            // has already created the empty file.
            if (!bytes.empty()) {
                fwrite(bytes.data(), 1, bytes.size(), f);
            }
            fclose(f);
        }
        files.push_back(path);
        return path;
    }
    std::string dir;
    std::vector<std::string> files;
};

TEST_F(Sha1File, EmptyMissingAndUnreadable) {
    uint32_t digest[5];
    EXPECT_EQ(0, ut_sha1_file(write("empty", {}).c_str(), digest));
    EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", words_hex(digest));
    EXPECT_EQ(1, ut_sha1_file((dir + "/missing").c_str(), digest));
    EXPECT_EQ(1, ut_sha1_file_with_value((dir + "/missing").c_str(), 7, digest));
    // Opening a directory for reading succeeds and the read then fails, so this reaches the read
    // error and not the open error of the missing file.
    EXPECT_EQ(1, ut_sha1_file(dir.c_str(), digest));  // a directory reads as an error
}

TEST_F(Sha1File, ReadOnlyFileIsHashed) {
    const std::string path = write("readonly", {'a', 'b', 'c'});
    ASSERT_EQ(0, chmod(path.c_str(), 0444));
    uint32_t digest[5];
    EXPECT_EQ(0, ut_sha1_file(path.c_str(), digest));
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", words_hex(digest));
}

TEST_F(Sha1File, SizesAroundTheReadPieceWithAndWithoutValue) {
    const uint32_t value = 0x12345678u;
    // The sizes sit around one and two reads of 6400 bytes. At 6399 the last block holds 63 bytes,
    // so the four bytes of value run across a block boundary.
    for (size_t size : {1, 6399, 6400, 6401, 12799, 12800, 12801}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> data = pattern(size, static_cast<unsigned>(size));
        const std::string path = write("data" + std::to_string(size), data);
        uint32_t digest[5];
        EXPECT_EQ(0, ut_sha1_file(path.c_str(), digest));
        EXPECT_EQ(digest_of(data.data(), data.size()), words_hex(digest));

        EXPECT_EQ(0, ut_sha1_file_with_value(path.c_str(), value, digest));
        // The expected digest is that of the same data with the value's bytes appended in memory.
        data.insert(data.end(), {0x12, 0x34, 0x56, 0x78});
        EXPECT_EQ(digest_of(data.data(), data.size()), words_hex(digest));
    }
}

}  // namespace

namespace {

// Digests of every length 0..200 in one call, and in two pieces split at each
// point, which must agree.
std::vector<std::string> digests_of_prefixes(const std::vector<uint8_t>& data) {
    std::vector<std::string> digests;
    // data must hold at least 200 bytes. The range crosses the padding limit three times, at 56,
    // 120 and 184 bytes.
    for (size_t length = 0; length <= 200; ++length) {
        digests.push_back(digest_of(data.data(), length));
        // A split at 0 or at length makes one of the two updates empty.
        for (size_t split = 0; split <= length; ++split) {
            a_sha1_context ctx;
            ut_sha1_init(&ctx);
            ut_sha1_update(&ctx, data.data(), static_cast<int32_t>(split));
            ut_sha1_update(&ctx, data.data() + split, static_cast<int32_t>(length - split));
            ut_sha1_final(&ctx);
            EXPECT_EQ(words_hex(ctx.state), digests.back()) << length << " split at " << split;
        }
    }
    return digests;
}

TEST(Sha1, ProcessorPathMatchesPortable) {
    // Lives until the test returns, also by way of the skip below.
    a_codec_restore<ut_sha1_select> restore;
    const std::vector<uint8_t> data = pattern(200, 11);
    ut_sha1_select(0);
    const std::vector<std::string> portable = digests_of_prefixes(data);
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", digest_of(std::string("abc")));
    // An answer of 0 means the portable code is still in use, and comparing it with itself would
    // prove nothing.
    if (!ut_sha1_select(1)) {
        GTEST_SKIP() << "no SHA instructions on this processor";
    }
    EXPECT_EQ(digests_of_prefixes(data), portable);
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", digest_of(std::string("abc")));
    // A million bytes are 15625 whole blocks in one call, while the prefixes reach three at most,
    // so this tests state carried across a long run.
    EXPECT_EQ("34aa973cd4c4daa4f61eeb2bdbad27316534016f", digest_of(std::string(1000000, 'a')));
}

}  // namespace
