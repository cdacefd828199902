/*
 * Tests the wrapping and unwrapping of hidden buffers, the keystream under them, the
 * classification of files and the hex text scrambler. Two helpers carry most of the buffer cases:
 * one asks for the size and then wraps, the other unwraps into a marked destination and hands back
 * result, status and bytes together. The wrapper stores the payload with its NUL, so unwrapped
 * bytes are compared with the payload plus one NUL. The golden file needs the default built-in
 * values, and its case is skipped when the build sets others.
 */
#include "utils/ut_hidden.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builtin_keys.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_test_dir.h"

namespace {

// The first call is a size query: it returns 0 yet sets size, which the second call then takes as
// the room available. For "payload" that is 7 + 7 = 14 bytes: 6 of header, 7 of text and the NUL.
std::vector<char> wrap(const std::string& payload) {
    uint32_t size = 0;
    EXPECT_EQ(ut_wrap_hidden_buffer(payload.data(), payload.size(), nullptr, &size, UT_HIDDEN_WRAP), 0);
    EXPECT_EQ(size, payload.size() + 7);
    std::vector<char> buffer(size);
    EXPECT_EQ(ut_wrap_hidden_buffer(payload.data(), payload.size(), buffer.data(), &size, UT_HIDDEN_WRAP), 1);
    return buffer;
}

struct Unwrapped {
    int result;
    int status;
    std::string bytes;  // the destination's first `size` bytes
};

// Offers exactly the source size, the least the call accepts, while the vector has one byte more
// so that destination[size] can be read. The '#' fill proves that a NUL found there was written by
// the call.
Unwrapped unwrap(const std::vector<char>& source) {
    std::vector<char> destination(source.size() + 1, '#');
    uint32_t size = source.size();
    Unwrapped u{};
    u.result = ut_unwrap_hidden_buffer(source.data(), source.size(), destination.data(), &size, &u.status);
    u.bytes.assign(destination.data(), size);
    if (u.status == 1) {
        EXPECT_EQ(destination[size], '\0');
    }
    return u;
}

// The NUL needs an explicit count; appending the literal "\0" would add nothing, since a C string
// ends at its first NUL.
std::string with_nul(const std::string& text) { return text + std::string(1, '\0'); }

TEST(HiddenBuffer, RoundTripsUpToTheLargestPayload) {
    // 65528 is the limit because 65528 + 7 = 65535, the largest wrapped size.
    for (size_t length : {size_t{0}, size_t{1}, size_t{65528}}) {
        std::string payload(length, 'p');
        // Steps of 7 run through all 256 byte values, NUL included, so the payload must be handled
        // by length and not as a C string.
        for (size_t k = 0; k < length; ++k) payload[k] = static_cast<char>(k * 7);
        std::vector<char> wrapped = wrap(payload);
        EXPECT_EQ(ut_hidden_buffer_kind(wrapped.data(), wrapped.size()), 2);
        Unwrapped u = unwrap(wrapped);
        EXPECT_EQ(u.result, 1);
        EXPECT_EQ(u.status, 1);
        EXPECT_EQ(u.bytes, with_nul(payload)) << "length " << length;
    }
}

TEST(HiddenBuffer, RefusesAPayloadBeyondTheSizeField) {
    // One byte over the limit: 65529 + 7 = 65536. Both the size query and the call with ample room
    // must report size 0.
    std::string payload(65529, 'x');
    std::vector<char> destination(70000, 'd');
    for (uint32_t given : {0u, 70000u}) {
        uint32_t size = given;
        EXPECT_EQ(ut_wrap_hidden_buffer(payload.data(), payload.size(), destination.data(), &size, UT_HIDDEN_WRAP), 0);
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(std::string(destination.begin(), destination.end()), std::string(70000, 'd'));
    // In 32 bits 0xFFFFFFFF + 7 wraps round to 6, which would pass for a small buffer. The length
    // must be refused before the payload, here an empty text, is read.
    uint32_t huge = 0xFFFFFFFFu;
    uint32_t size = 1;
    EXPECT_EQ(ut_wrap_hidden_buffer("", huge, destination.data(), &size, UT_HIDDEN_WRAP), 0);
    EXPECT_EQ(size, 0u);
}

TEST(HiddenBuffer, WrapNeedsTheFlagAndRoom) {
    char destination[16] = "untouched";
    uint32_t size = sizeof destination;
    EXPECT_EQ(ut_wrap_hidden_buffer("abc", 3, destination, &size, 0), 0);
    EXPECT_EQ(size, sizeof destination);
    size = 9;  // one short of 3 + 7
    EXPECT_EQ(ut_wrap_hidden_buffer("abc", 3, destination, &size, UT_HIDDEN_WRAP), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_STREQ(destination, "untouched");
}

TEST(HiddenBuffer, SignatureIsSharedAndShortBuffersArePlain) {
    std::vector<char> a = wrap("first payload");
    std::vector<char> b = wrap("another");
    // The strings are built with an explicit length of 4 because byte 0 is NUL.
    EXPECT_EQ(std::string(a.data(), 4), std::string(b.data(), 4));
    EXPECT_EQ(a[0], '\0');
    EXPECT_EQ(ut_hidden_check_signature(a.data(), a.size()), 0);
    // The buffer does carry the signature, so the answer 1 comes from the size alone.
    for (uint32_t size = 0; size <= 6; ++size) {
        EXPECT_EQ(ut_hidden_check_signature(a.data(), size), 1);
        EXPECT_EQ(ut_hidden_buffer_kind(a.data(), size), 1);
    }
    EXPECT_EQ(ut_hidden_buffer_kind(nullptr, 10), 0);
    const char plain[] = "plain text, long enough";
    EXPECT_EQ(ut_hidden_check_signature(plain, sizeof plain), 2);
    EXPECT_EQ(ut_hidden_buffer_kind(plain, sizeof plain), 1);
}

TEST(HiddenBuffer, DamageNeverGivesTheOriginal) {
    const std::string payload = "UID=dba;PWD=secret;ENG=demo";
    const std::vector<char> wrapped = wrap(payload);
    // Byte 0 has its own case below. A changed payload byte may still unwrap with status 1, and
    // then the bytes must differ from the original.
    for (size_t k = 1; k < wrapped.size(); ++k) {
        for (int flip : {0x01, 0x80, 0xff}) {
            std::vector<char> damaged = wrapped;
            damaged[k] = static_cast<char>(damaged[k] ^ flip);
            Unwrapped u = unwrap(damaged);
            EXPECT_EQ(u.result, 1);
            if (u.status == 1) {
                EXPECT_NE(u.bytes, with_nul(payload)) << "byte " << k;
            } else {
                EXPECT_EQ(u.bytes, std::string(damaged.begin(), damaged.end())) << "status 2 keeps the source";
            }
            // Bytes 4 and 5 hold the payload length, which must agree with the buffer size, so a
            // change there is always noticed. One byte appended or removed below breaks the same
            // agreement.
            if (k == 4 || k == 5) {
                EXPECT_EQ(u.status, 2) << "length field byte " << k;
            }
        }
    }
    std::vector<char> longer = wrapped;
    longer.push_back('x');
    EXPECT_EQ(unwrap(longer).status, 2);
    std::vector<char> shorter(wrapped.begin(), wrapped.end() - 1);
    EXPECT_EQ(unwrap(shorter).status, 2);
    std::vector<char> first_byte = wrapped;
    first_byte[0] = 1;
    EXPECT_EQ(unwrap(first_byte).status, 2);
}

TEST(HiddenBuffer, UnwrapOfPlainAndIntoSmallBuffers) {
    const std::string text = "just a plain file\n";
    Unwrapped u = unwrap(std::vector<char>(text.begin(), text.end()));
    EXPECT_EQ(u.result, 1);
    EXPECT_EQ(u.status, 2);
    EXPECT_EQ(u.bytes, text);

    std::vector<char> wrapped = wrap("payload");
    char small[8] = "keep me";
    uint32_t size = sizeof small;
    // Starts at -1 to show that the refused call sets the status to 0; 8 bytes are too few for the
    // 14 of the source.
    int status = -1;
    EXPECT_EQ(ut_unwrap_hidden_buffer(wrapped.data(), wrapped.size(), small, &size, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(small, "keep me");

    // In place, as the argument reader does it.
    size = wrapped.size();
    EXPECT_EQ(ut_unwrap_hidden_buffer(wrapped.data(), wrapped.size(), wrapped.data(), &size, &status), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(std::string(wrapped.data(), size), with_nul("payload"));
}

TEST(HiddenBuffer, InPlaceFormsCheckTheirSizes) {
    char buffer[32] = "abcdef";
    // The in-place forms add no NUL, so 6 bytes of payload need 6 + 6 = 12 and not 13.
    EXPECT_EQ(ut_hidden_wrap_in_place(buffer, 11, 6), 1);
    EXPECT_STREQ(buffer, "abcdef");
    EXPECT_EQ(ut_hidden_wrap_in_place(buffer, 12, 6), 0);
    uint16_t length = 0;
    // These two refused calls must leave the buffer as it was, or the unwrap with the right size
    // after them would fail.
    EXPECT_EQ(ut_hidden_unwrap_in_place(buffer, 11, &length), 2);
    EXPECT_EQ(ut_hidden_unwrap_in_place(buffer, 6, &length), 1);
    EXPECT_EQ(ut_hidden_unwrap_in_place(buffer, 12, &length), 0);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    // The sizes agree with each other but exceed 65535. The buffer has just 32 bytes, so the
    // refusal must come before any access to the payload.
    EXPECT_EQ(ut_hidden_wrap_in_place(buffer, 65536, 65530), 1);
    EXPECT_EQ(ut_hidden_wrapped_size(10), 16);
    EXPECT_EQ(ut_hidden_wrapped_size(65530), 0);  // the 16-bit answer
}

TEST(HiddenBuffer, KeystreamCarriesItsStateAcrossCalls) {
    std::string text = "a text scrambled in two pieces";
    std::vector<uint8_t> whole(text.begin(), text.end());
    std::vector<uint8_t> pieces = whole;
    uint8_t state[UT_HIDDEN_KEYSTREAM_STATE_SIZE];
    ut_hidden_keystream_init(state);
    ut_hidden_encipher(whole.data(), whole.size(), state);
    ut_hidden_keystream_init(state);
    ut_hidden_encipher(pieces.data(), 11, state);
    ut_hidden_encipher(pieces.data() + 11, pieces.size() - 11, state);
    EXPECT_EQ(whole, pieces);
    EXPECT_NE(std::string(whole.begin(), whole.end()), text);
    // Deciphering has to start from a fresh state. The split at 5 instead of 11 shows that the
    // pieces need not match those used for enciphering.
    ut_hidden_keystream_init(state);
    ut_hidden_decipher(pieces.data(), 5, state);
    ut_hidden_decipher(pieces.data() + 5, pieces.size() - 5, state);
    EXPECT_EQ(std::string(pieces.begin(), pieces.end()), text);
}

TEST(HiddenBuffer, GoldenFileUnwrapsToItsPayload) {
    if (!(HIDDEN_CHECK_WORD_IS_DEFAULT && HIDDEN_KEYSTREAM_START_IS_DEFAULT && HIDDEN_KEYSTREAM_STEP_IS_DEFAULT))
        GTEST_SKIP() << "the hidden-file keys of this build differ from the shipped ones";
    auto slurp = [](const char* name) {
        std::ifstream in(std::string(UT_TESTDATA_DIR) + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    std::string hidden = slurp("hidden_golden.hid");
    std::string payload = slurp("hidden_golden.txt");
    // A file that cannot be opened reads as an empty string, so this stops the test when the
    // expected text is absent.
    ASSERT_FALSE(payload.empty());
    Unwrapped u = unwrap(std::vector<char>(hidden.begin(), hidden.end()));
    EXPECT_EQ(u.status, 1);
    EXPECT_EQ(u.bytes, with_nul(payload));
}

TEST(HiddenFile, KindOfFiles) {
    TestDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<char> wrapped = wrap("payload");
    EXPECT_EQ(ut_is_hidden_file(dir.write("hidden", std::string(wrapped.begin(), wrapped.end())).c_str()), 2);
    EXPECT_EQ(ut_is_hidden_file(dir.write("plain", "plain text\n").c_str()), 1);
    EXPECT_EQ(ut_is_hidden_file(dir.write("short", std::string(wrapped.data(), 6)).c_str()), 1);
    EXPECT_EQ(ut_is_hidden_file(dir.write("empty", "").c_str()), 0);
    EXPECT_EQ(ut_is_hidden_file(dir.path("missing").c_str()), 0);
    std::string fifo = dir.path("fifo");
    // Opening a FIFO for reading normally waits for a writer; a blocking open would hang the test
    // here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ut_is_hidden_file(fifo.c_str()), 0);  // at once, without a writer
}

TEST(TextScrambler, Cases) {
    char* empty = ut_scramble_text("");
    ASSERT_NE(empty, nullptr);
    // The NUL is scrambled too, so an empty text gives one byte, two digits; the 30 characters
    // below give 31 * 2 = 62.
    EXPECT_EQ(strlen(empty), 2u);
    char* back = ut_unscramble_text(empty);
    EXPECT_STREQ(back, "");
    ut_free(back);

    const std::string text = "thirty bytes of text, scramble";
    ASSERT_EQ(text.size(), 30u);
    char* hex = ut_scramble_text(text.c_str());
    ASSERT_EQ(strlen(hex), 62u);
    EXPECT_EQ(strspn(hex, "0123456789abcdef"), 62u);
    back = ut_unscramble_text(hex);
    EXPECT_EQ(back, text);
    ut_free(back);
    // The scrambler writes lower case, but the inverse must take upper-case digits as well.
    for (char* p = hex; *p != '\0'; ++p) *p = static_cast<char>(toupper(*p));
    back = ut_unscramble_text(hex);
    EXPECT_EQ(back, text);
    ut_free(back);
    ut_free(hex);
    ut_free(empty);

    EXPECT_EQ(ut_unscramble_text("abc"), nullptr);
    EXPECT_EQ(ut_unscramble_text("zz"), nullptr);
    EXPECT_EQ(ut_unscramble_text(nullptr), nullptr);
    EXPECT_EQ(ut_scramble_text(nullptr), nullptr);
}

}  // namespace
