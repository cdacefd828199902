#ifndef UT_HIDDEN_H
#define UT_HIDDEN_H
// Hidden (scrambled) buffers and files, and the hex text scrambler.
//
// A hidden buffer is a 4-byte check word, the payload length (uint16, least
// significant byte first) and the payload, all passed through a keystream
// scrambler; byte 0 is then set to 0. Its first four bytes are the same in
// every hidden buffer and serve as its signature. The built-in values come
// from the build setting (builtin_keys.h).
#include <cstdint>

enum {
    UT_HIDDEN_HEADER_SIZE = 6,
    UT_HIDDEN_MAX_SIZE = 65535,  // whole wrapped buffer
    UT_HIDDEN_KEYSTREAM_STATE_SIZE = 258,
    UT_HIDDEN_WRAP = 1,  // flag of ut_wrap_hidden_buffer
};

// 0 for NULL, 2 when the buffer carries the signature, 1 (plain) otherwise;
// 6 bytes or fewer are always plain.
int ut_hidden_buffer_kind(const char* buffer, uint32_t size);
// ut_hidden_buffer_kind of the file's bytes; 0 when it cannot be opened or
// read or is empty.
int ut_is_hidden_file(const char* path);

// Unwraps source into destination (which may be the source itself). A
// *destination_size below source_size: status 0, result 0, nothing written.
// Otherwise result 1 and either status 1, the payload followed by a NUL in
// destination and its length in *destination_size, or status 2 (not hidden or
// damaged) with an unchanged copy of the source and *destination_size =
// source_size.
int ut_unwrap_hidden_buffer(const char* source, uint32_t source_size, char* destination,
                            uint32_t* destination_size, int* status);
// With UT_HIDDEN_WRAP in flags, wraps the payload and its NUL (length + 1
// bytes); *destination_size becomes the wrapped size, length + 7. Returns 1
// when wrapped into destination; 0 for a size query (NULL destination or
// *destination_size 0), for a destination that is too small and for a payload
// whose wrapped size exceeds UT_HIDDEN_MAX_SIZE (size then 0, nothing written).
int ut_wrap_hidden_buffer(const char* payload, uint32_t length, char* destination,
                          uint32_t* destination_size, int flags);

// payload_length + 6 as a 16-bit value.
uint16_t ut_hidden_wrapped_size(uint32_t payload_length);
// 0 when the buffer carries the signature, 1 when it has 6 bytes or fewer,
// 2 otherwise.
int ut_hidden_check_signature(const char* buffer, uint32_t size);
// Unwraps in place: the payload moves to the start and *length receives its
// length. 0 ok, 1 too short, 2 not a valid hidden buffer (left unchanged).
int ut_hidden_unwrap_in_place(char* buffer, uint32_t size, uint16_t* length);
// Wraps the payload at the start of buffer in place. 0 ok; 1 (nothing
// changed) unless total_size == payload_length + 6 <= UT_HIDDEN_MAX_SIZE.
int ut_hidden_wrap_in_place(char* buffer, uint32_t total_size, uint32_t payload_length);

// Keystream state: 256-byte table, then the indexes i and j.
void ut_hidden_keystream_init(uint8_t state[UT_HIDDEN_KEYSTREAM_STATE_SIZE]);
void ut_hidden_encipher(uint8_t* buffer, uint32_t length, uint8_t state[UT_HIDDEN_KEYSTREAM_STATE_SIZE]);
void ut_hidden_decipher(uint8_t* buffer, uint32_t length, uint8_t state[UT_HIDDEN_KEYSTREAM_STATE_SIZE]);

// Scrambles the text and its NUL into lower-case hex (2 * (n + 1) digits).
// NULL for NULL. Free the result with ut_free.
char* ut_scramble_text(const char* text);
// The inverse; NULL for NULL, an odd length or a non-hex character.
char* ut_unscramble_text(const char* hex);

#endif
