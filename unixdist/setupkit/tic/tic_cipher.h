#ifndef TIC_CIPHER_H
#define TIC_CIPHER_H
// Stream protection: CAST-128 CBC over each stream, HMAC-SHA-256 over the
// stored bytes, and the libarchive callbacks that apply both.
#include <archive.h>

#include <cstddef>
#include <cstdint>

#include "unixdist/setupkit/tic/cast128.h"
#include "utils/ut_sha256.h"

enum {
    TIC_CBC_PASS = 0,
    TIC_CBC_ENCIPHER = 1,  // written: C = D(P ^ C-1)
    TIC_CBC_DECIPHER = 2,  // read:    P = E(C) ^ C-1
    TIC_STREAM_BLOCK = 8192,
    TIC_MAC_LENGTH = 32
};

struct CastCbc {
    int mode = TIC_CBC_PASS;
    a_cast_schedule schedule = {};
    uint8_t iv[8] = {};
    const uint8_t* key = nullptr;  // borrowed; also the HMAC key
    size_t key_length = 0;

    // IV: the first min(length, 8) key bytes, zero-padded; cipher key: the
    // first min(length, 16).
    void init(int mode, const uint8_t* key, size_t key_length);
    // False, with nothing changed, when length is not a multiple of 8.
    bool process(uint8_t* buffer, size_t length);
    void wipe();
};

// HMAC-SHA-256 in steps; keys over 64 bytes are hashed first.
bool tic_hmac_begin(a_sha256_context* hash, const uint8_t* key, size_t key_length);
bool tic_hmac_end(a_sha256_context* hash, const uint8_t* key, size_t key_length,
                  uint8_t mac[TIC_MAC_LENGTH]);
// The HMAC of at most `length` bytes of fd from offset (to the end of the
// file for UINT64_MAX), read with pread; a read error ends the data.
bool tic_hmac_fd(int fd, uint64_t offset, uint64_t length, const uint8_t* key,
                 size_t key_length, uint8_t mac[TIC_MAC_LENGTH]);

// The client data of one libarchive stream.
struct TicStream {
    int fd = -1;
    CastCbc cipher;
    uint8_t buffer[TIC_STREAM_BLOCK];
    // Reading: stream bytes not yet read. Writing: bytes written so far.
    uint64_t count = 0;
    a_sha256_context hash = {};
    uint8_t mac[TIC_MAC_LENGTH] = {};
    // Writing: bytes that may still be written before the file would reach
    // its size limit.
    uint64_t room = UINT64_MAX;
    // Writing: the close callback's result (libarchive drops it).
    int close_status = ARCHIVE_OK;
    bool padded = false;  // the last write was padded; no more may follow
    uint8_t enciphered[TIC_STREAM_BLOCK + 8];

    TicStream();
    ~TicStream();
    TicStream(const TicStream&) = delete;
    TicStream& operator=(const TicStream&) = delete;
};

int tic_open_cb(struct archive* archive, void* stream);
la_ssize_t tic_read_cb(struct archive* archive, void* stream, const void** buffer);
la_ssize_t tic_write_cb(struct archive* archive, void* stream, const void* data, size_t length);
int tic_close_cb(struct archive* archive, void* stream);

#endif
