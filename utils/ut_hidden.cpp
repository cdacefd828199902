/*
 * Wraps payloads into a scrambled buffer and unwraps them again, recognises such buffers and
 * files, and turns text into scrambled hex and back. A wrapped buffer is a header, holding a check
 * word and the payload length, followed by the payload; both run through one keystream, after
 * which the first byte is set to zero. The keystream state changes with the bytes it processes, so
 * header and payload must pass through the same state in that order. The start state is fixed,
 * which makes the scrambled check word the same in each buffer and lets it serve as a signature.
 * The text functions use a separate scheme.
 */
#include "utils/ut_hidden.h"

#include <fcntl.h>

#include <cstring>

#include "builtin_keys.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_syscall.h"

namespace {

const uint8_t check_word[4] = {HIDDEN_CHECK_WORD_BYTES};
const uint8_t keystream_start[1] = {HIDDEN_KEYSTREAM_START_BYTES};
const uint8_t keystream_step[1] = {HIDDEN_KEYSTREAM_STEP_BYTES};
const uint8_t scramble_table[14] = {TEXT_SCRAMBLE_TABLE_BYTES};

// The two running indices are kept behind the 256 table entries, so a later call goes on where the
// previous one stopped.
const int state_i = 256;
const int state_j = 257;

// The check word as every hidden buffer starts with it.
void scrambled_check_word(uint8_t out[4]) {
    uint8_t state[UT_HIDDEN_KEYSTREAM_STATE_SIZE];
    memcpy(out, check_word, 4);
    ut_hidden_keystream_init(state);
    ut_hidden_encipher(out, 4, state);
}

// size is that of the whole buffer or file, but only four bytes are read, so a caller may pass
// just the head. Byte 0 is compared with zero because wrapping overwrites its scrambled value.
bool has_signature(const uint8_t* buffer, uint64_t size) {
    if (size <= UT_HIDDEN_HEADER_SIZE) return false;
    uint8_t expected[4];
    scrambled_check_word(expected);
    return buffer[0] == 0 && memcmp(buffer + 1, expected + 1, 3) == 0;
}

// Scrambles or unscrambles in place; j always advances by the plain byte.
void keystream_run(uint8_t* buffer, uint32_t length, uint8_t* s, bool decipher) {
    uint8_t i = s[state_i];
    uint8_t j = s[state_j];
    for (uint32_t k = 0; k < length; ++k) {
        uint8_t a = s[static_cast<uint8_t>(i + 1)];
        uint8_t b = s[static_cast<uint8_t>(j + a)];
        s[static_cast<uint8_t>(i + 1)] = b;
        s[static_cast<uint8_t>(j + a)] = a;
        uint8_t key = s[static_cast<uint8_t>(a + b)];
        // Taken before buffer[k] is overwritten. Later keys depend on earlier plain bytes, so both
        // directions must feed the same value into j or they would drift apart.
        uint8_t plain = decipher ? static_cast<uint8_t>(buffer[k] ^ key) : buffer[k];
        buffer[k] = static_cast<uint8_t>(buffer[k] ^ key);
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + a + plain);
    }
    s[state_i] = i;
    s[state_j] = j;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void ut_hidden_keystream_init(uint8_t state[UT_HIDDEN_KEYSTREAM_STATE_SIZE]) {
    // The cast wraps the difference modulo 256, so the entries step downward and go round below
    // zero.
    for (int k = 0; k < 256; ++k) state[k] = static_cast<uint8_t>(keystream_start[0] - k * keystream_step[0]);
    state[state_i] = 0;
    state[state_j] = 0;
}

void ut_hidden_encipher(uint8_t* buffer, uint32_t length, uint8_t state[UT_HIDDEN_KEYSTREAM_STATE_SIZE]) {
    keystream_run(buffer, length, state, false);
}

void ut_hidden_decipher(uint8_t* buffer, uint32_t length, uint8_t state[UT_HIDDEN_KEYSTREAM_STATE_SIZE]) {
    keystream_run(buffer, length, state, true);
}

// The sum is cut to 16 bits, so the result is the true size only while it does not exceed 65535.
uint16_t ut_hidden_wrapped_size(uint32_t payload_length) {
    return static_cast<uint16_t>(payload_length + UT_HIDDEN_HEADER_SIZE);
}

// Answers 0 for a matching signature, 1 when there is no room for a header and at least one
// payload byte, and 2 for a mismatch. The stored length is not looked at, so unwrapping can still
// fail after a 0.
int ut_hidden_check_signature(const char* buffer, uint32_t size) {
    if (size <= UT_HIDDEN_HEADER_SIZE) return 1;
    return has_signature(reinterpret_cast<const uint8_t*>(buffer), size) ? 0 : 2;
}

int ut_hidden_buffer_kind(const char* buffer, uint32_t size) {
    if (buffer == nullptr) return 0;
    return ut_hidden_check_signature(buffer, size) == 0 ? 2 : 1;
}

int ut_hidden_wrap_in_place(char* buffer, uint32_t total_size, uint32_t payload_length) {
    // Added in 64 bits, so a huge payload_length cannot wrap round and match total_size. The
    // buffer must have room for total_size bytes, with the payload at its start.
    if (uint64_t{payload_length} + UT_HIDDEN_HEADER_SIZE != total_size || total_size > UT_HIDDEN_MAX_SIZE) return 1;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer);
    // The payload moves up before the header is written over its old place; the two ranges may
    // overlap.
    memmove(bytes + UT_HIDDEN_HEADER_SIZE, bytes, payload_length);
    memcpy(bytes, check_word, 4);
    // The length is stored low byte first: 300 becomes 0x2c, 0x01.
    bytes[4] = static_cast<uint8_t>(payload_length & 0xff);
    bytes[5] = static_cast<uint8_t>(payload_length >> 8);
    uint8_t state[UT_HIDDEN_KEYSTREAM_STATE_SIZE];
    ut_hidden_keystream_init(state);
    ut_hidden_encipher(bytes, total_size, state);
    // Must follow the enciphering. Nothing is lost, because unwrapping can work out the scrambled
    // first byte from the check word.
    bytes[0] = 0;
    return 0;
}

int ut_hidden_unwrap_in_place(char* buffer, uint32_t size, uint16_t* length) {
    if (size <= UT_HIDDEN_HEADER_SIZE) return 1;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer);
    if (bytes[0] != 0) return 2;
    // The header alone decides validity, so check it on a copy first and
    // leave a buffer that does not unwrap as it was.
    uint8_t header[UT_HIDDEN_HEADER_SIZE];
    memcpy(header, bytes, sizeof header);
    uint8_t expected[4];
    scrambled_check_word(expected);
    // Restores the byte that wrapping set to zero. Otherwise the first plain byte would come out
    // wrong and put the keystream out of step for the rest.
    header[0] = expected[0];
    uint8_t state[UT_HIDDEN_KEYSTREAM_STATE_SIZE];
    ut_hidden_keystream_init(state);
    ut_hidden_decipher(header, sizeof header, state);
    uint32_t stored = header[4] | (uint32_t{header[5]} << 8);
    if (memcmp(header, check_word, 4) != 0 || stored + UT_HIDDEN_HEADER_SIZE != size) return 2;
    // The state has already passed through the header, so the payload continues with the next key.
    ut_hidden_decipher(bytes + UT_HIDDEN_HEADER_SIZE, stored, state);
    memmove(bytes, bytes + UT_HIDDEN_HEADER_SIZE, stored);
    if (length != nullptr) *length = static_cast<uint16_t>(stored);
    return 0;
}

// Returns 1 whenever destination was filled: status 1 means unwrapped, status 2 a plain copy of a
// source that is not wrapped. Unusable arguments give 0 for both. The destination must hold
// source_size bytes even though the payload is shorter.
int ut_unwrap_hidden_buffer(const char* source, uint32_t source_size, char* destination,
                            uint32_t* destination_size, int* status) {
    int ignored_status;
    if (status == nullptr) status = &ignored_status;
    if (destination == nullptr || destination_size == nullptr || *destination_size < source_size ||
        (source == nullptr && source_size > 0)) {
        *status = 0;
        return 0;
    }
    if (source_size > 0) memmove(destination, source, source_size);
    uint16_t length = 0;
    if (ut_hidden_check_signature(destination, source_size) != 0 ||
        ut_hidden_unwrap_in_place(destination, source_size, &length) != 0) {
        *destination_size = source_size;
        *status = 2;
        return 1;
    }
    // Fits because the removed header leaves at least its own size free; the terminator is not
    // counted in destination_size.
    destination[length] = '\0';
    *destination_size = length;
    *status = 1;
    return 1;
}

// Also answers size queries: with a null destination or a given size of 0 it returns 0 but leaves
// the needed size in destination_size. Other failures past the first check put 0 there.
int ut_wrap_hidden_buffer(const char* payload, uint32_t length, char* destination,
                          uint32_t* destination_size, int flags) {
    if ((flags & UT_HIDDEN_WRAP) == 0 || destination_size == nullptr) return 0;
    // The extra 1 is the terminating zero, which is wrapped as payload, so a text of 5 bytes
    // unwraps to a length of 6.
    uint64_t wrapped = uint64_t{length} + 1 + UT_HIDDEN_HEADER_SIZE;
    if (wrapped > UT_HIDDEN_MAX_SIZE) {
        *destination_size = 0;
        return 0;
    }
    uint32_t given = *destination_size;
    *destination_size = static_cast<uint32_t>(wrapped);
    if (destination == nullptr || given == 0) return 0;
    if (given < wrapped || (payload == nullptr && length > 0)) {
        *destination_size = 0;
        return 0;
    }
    if (length > 0) memmove(destination, payload, length);
    destination[length] = '\0';
    if (ut_hidden_wrap_in_place(destination, static_cast<uint32_t>(wrapped), length + 1) != 0) {
        *destination_size = 0;
        return 0;
    }
    return 1;
}

int ut_is_hidden_file(const char* path) {
    // The kind depends only on the size and the first four bytes.
    int fd = ut_open(path, O_RDONLY | O_NONBLOCK, 0);
    // Without O_NONBLOCK the open would wait on a FIFO that has no writer.
    if (fd < 0) return 0;
    int64_t size = ut_file_size(fd);
    uint8_t head[4] = {0, 0, 0, 0};
    ssize_t got = size > 0 ? ut_read(fd, head, sizeof head) : -1;
    ut_close(fd);
    if (size <= 0 || got <= 0) return 0;
    // Too short for a signature, so it counts as an ordinary file; 0 is kept for files that are
    // empty or cannot be read.
    if (got < static_cast<ssize_t>(sizeof head)) return 1;
    return has_signature(head, static_cast<uint64_t>(size)) ? 2 : 1;
}

// Each output byte mixes the text byte with a table byte and the previous output byte. The
// terminating zero is scrambled too, so three characters give eight hex digits. The caller owns
// the result.
char* ut_scramble_text(const char* text) {
    if (text == nullptr) return nullptr;
    static const char digits[] = "0123456789abcdef";
    size_t n = strlen(text) + 1;
    char* hex = static_cast<char*>(ut_malloc_or_die(2 * n + 1));
    uint8_t v = 0;
    for (size_t k = 0; k < n; ++k) {
        v = static_cast<uint8_t>(v ^ scramble_table[k % 14] ^ static_cast<uint8_t>(text[k]));
        hex[2 * k] = digits[v >> 4];
        hex[2 * k + 1] = digits[v & 15];
    }
    hex[2 * n] = '\0';
    return hex;
}

char* ut_unscramble_text(const char* hex) {
    if (hex == nullptr) return nullptr;
    size_t m = strlen(hex);
    if (m % 2 != 0) return nullptr;
    char* text = static_cast<char*>(ut_malloc_or_die(m / 2 + 1));
    uint8_t previous = 0;
    for (size_t k = 0; k < m / 2; ++k) {
        int high = hex_digit(hex[2 * k]);
        int low = hex_digit(hex[2 * k + 1]);
        if (high < 0 || low < 0) {
            ut_free(text);
            return nullptr;
        }
        uint8_t scrambled = static_cast<uint8_t>(high << 4 | low);
        text[k] = static_cast<char>(scrambled ^ scramble_table[k % 14] ^ previous);
        // The chain runs over scrambled bytes, as in ut_scramble_text, so the byte read is kept
        // and not the decoded one.
        previous = scrambled;
    }
    // Input from ut_scramble_text already decodes to a terminated text; this ends the string for
    // other input, including an empty one.
    text[m / 2] = '\0';
    return text;
}
