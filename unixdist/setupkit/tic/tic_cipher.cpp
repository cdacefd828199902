/*
 * Implements the chained cipher, the keyed hash and the callbacks through which libarchive reads
 * or writes one stream. A TicStream carries the state between calls: open starts the hash, each
 * read or write adds the stored bytes to it and moves the cipher chain on, and close leaves the
 * result in mac. The cipher must be initialised before open, because the hash takes its key from
 * there. Blocks must pass in stream order, since both chain and hash depend on what came before.
 */
#include "unixdist/setupkit/tic/tic_cipher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "utils/ut_syscall.h"

void CastCbc::init(int mode_, const uint8_t* key_, size_t key_length_)
{
    mode = mode_;
    key = key_;
    key_length = key_length_;
    memset(iv, 0, sizeof iv);
    // With no key the pointer may be null, so the copy is skipped and the IV stays zero.
    if (key_length > 0)
        memcpy(iv, key, key_length < 8 ? key_length : 8);
    cast_set_key(&schedule, key, key_length < 16 ? key_length : 16);
}

bool CastCbc::process(uint8_t* buffer, size_t length)
{
    if (length % 8 != 0)
        return false;
    if (mode == TIC_CBC_PASS)
        return true;
    uint32_t prev_l = cast_load_be(iv);
    uint32_t prev_r = cast_load_be(iv + 4);
    for (size_t at = 0; at < length; at += 8) {
        uint8_t* block = buffer + at;
        uint32_t l = cast_load_be(block);
        uint32_t r = cast_load_be(block + 4);
        // Enciphering runs the block cipher's decrypt direction and deciphering its encrypt
        // direction. The two branches are inverses only as a pair, so neither can be switched
        // alone.
        if (mode == TIC_CBC_ENCIPHER) {
            l ^= prev_l;
            r ^= prev_r;
            cast_decrypt_words(&schedule, &l, &r);
            prev_l = l;
            prev_r = r;
        } else {
            // The buffer is overwritten in place, so the stored words are kept: the next block is
            // chained to them, not to the plain text.
            uint32_t stored_l = l;
            uint32_t stored_r = r;
            cast_encrypt_words(&schedule, &l, &r);
            l ^= prev_l;
            r ^= prev_r;
            prev_l = stored_l;
            prev_r = stored_r;
        }
        cast_store_be(block, l);
        cast_store_be(block + 4, r);
    }
    // The last stored block becomes the IV of the next call, so a stream handled in several calls
    // gives the same bytes as in one.
    cast_store_be(iv, prev_l);
    cast_store_be(iv + 4, prev_r);
    return true;
}

void CastCbc::wipe()
{
    explicit_bzero(&schedule, sizeof schedule);
    explicit_bzero(iv, sizeof iv);
}

namespace {

enum { HMAC_BLOCK = 64 };

// One HMAC pad: `fill` XORed with the key (a key over 64 bytes by its hash).
void hmac_pad(uint8_t pad[HMAC_BLOCK], uint8_t fill, const uint8_t* key, size_t key_length)
{
    uint8_t digest[32];
    if (key_length > HMAC_BLOCK) {
        a_sha256_context hash;
        ut_sha256_init(&hash);
        ut_sha256_update(&hash, key, (uint32_t)key_length);
        ut_sha256_final(&hash, digest);
        explicit_bzero(&hash, sizeof hash);
        // key now points into digest, which is why digest is wiped only after the loop below.
        key = digest;
        key_length = sizeof digest;
    }
    // Filling first has the effect of padding a short key with zeros, since a zero byte XORed with
    // fill is fill.
    memset(pad, fill, HMAC_BLOCK);
    for (size_t i = 0; i < key_length; i++)
        pad[i] ^= key[i];
    explicit_bzero(digest, sizeof digest);
}

}  // namespace

bool tic_hmac_begin(a_sha256_context* hash, const uint8_t* key, size_t key_length)
{
    uint8_t pad[HMAC_BLOCK];
    hmac_pad(pad, 0x36, key, key_length);
    // The inner hash is left open for the message; tic_hmac_end must later get the same key to
    // close it.
    bool ok = ut_sha256_init(hash) == 1 && ut_sha256_update(hash, pad, HMAC_BLOCK) == 1;
    explicit_bzero(pad, sizeof pad);
    return ok;
}

bool tic_hmac_end(a_sha256_context* hash, const uint8_t* key, size_t key_length,
                  uint8_t mac[TIC_MAC_LENGTH])
{
    uint8_t inner[32];
    uint8_t pad[HMAC_BLOCK];
    hmac_pad(pad, 0x5c, key, key_length);
    // The same context finishes the inner hash and then starts the outer one. A failure skips the
    // remaining steps, but the wiping below still runs.
    bool ok = ut_sha256_final(hash, inner) == 1 && ut_sha256_init(hash) == 1 &&
              ut_sha256_update(hash, pad, HMAC_BLOCK) == 1 &&
              ut_sha256_update(hash, inner, sizeof inner) == 1 && ut_sha256_final(hash, mac) == 1;
    explicit_bzero(pad, sizeof pad);
    explicit_bzero(inner, sizeof inner);
    explicit_bzero(hash, sizeof *hash);
    return ok;
}

bool tic_hmac_fd(int fd, uint64_t offset, uint64_t length, const uint8_t* key,
                 size_t key_length, uint8_t mac[TIC_MAC_LENGTH])
{
    a_sha256_context hash;
    if (!tic_hmac_begin(&hash, key, key_length))
        return false;
    std::vector<uint8_t> piece(64 * 1024);
    while (length > 0) {
        size_t want = length < piece.size() ? (size_t)length : piece.size();
        // pread takes its own offset, so the descriptor's position, on which stream reads rely,
        // does not move.
        ssize_t got = ut_pread(fd, piece.data(), want, (int64_t)offset);
        if (got <= 0)
            break;
        ut_sha256_update(&hash, piece.data(), (uint32_t)got);
        offset += (uint64_t)got;
        length -= (uint64_t)got;
    }
    return tic_hmac_end(&hash, key, key_length, mac);
}

TicStream::TicStream()
{
    memset(buffer, 0, sizeof buffer);
    memset(enciphered, 0, sizeof enciphered);
}

TicStream::~TicStream()
{
    cipher.wipe();
    explicit_bzero(&hash, sizeof hash);
    explicit_bzero(buffer, sizeof buffer);
    explicit_bzero(enciphered, sizeof enciphered);
}

int tic_open_cb(struct archive* archive, void* client)
{
    TicStream* stream = static_cast<TicStream*>(client);
    if (!tic_hmac_begin(&stream->hash, stream->cipher.key, stream->cipher.key_length)) {
        archive_set_error(archive, -1, "Error initializing hash");
        return ARCHIVE_FATAL;
    }
    return ARCHIVE_OK;
}

la_ssize_t tic_read_cb(struct archive* archive, void* client, const void** out)
{
    TicStream* stream = static_cast<TicStream*>(client);
    // Capped by the bytes left in this stream, so a read never runs into what follows it in the
    // file. At count 0 nothing is read and the 0 returned tells libarchive the data has ended.
    size_t want = stream->count < TIC_STREAM_BLOCK ? (size_t)stream->count : (size_t)TIC_STREAM_BLOCK;
    ssize_t got = want > 0 ? ut_read(stream->fd, stream->buffer, want) : 0;
    if (got < 0) {
        archive_set_error(archive, errno, "Error reading TIC, fd %d", stream->fd);
        return ARCHIVE_FATAL;
    }
    // Hashed before deciphering, because the MAC covers the bytes as stored.
    if (got > 0 && ut_sha256_update(&stream->hash, stream->buffer, (uint32_t)got) != 1) {
        archive_set_error(archive, -1, "Error adding data to hash");
        return ARCHIVE_FATAL;
    }
    // Only whole blocks are deciphered; a short tail is padded with zeros.
    size_t blocks = ((size_t)got + 7) & ~(size_t)7;
    // With got 13, blocks is 16 and three zeros are added; got is at most 8192, itself a multiple
    // of 8, so this stays inside the buffer.
    memset(stream->buffer + got, 0, blocks - (size_t)got);
    stream->cipher.process(stream->buffer, blocks);
    stream->count -= (uint64_t)got;
    *out = stream->buffer;
    // The count read is returned, not the padded one, so the padding is not handed on.
    return got;
}

la_ssize_t tic_write_cb(struct archive* archive, void* client, const void* data, size_t length)
{
    TicStream* stream = static_cast<TicStream*>(client);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    size_t stored = length;
    if (stream->cipher.mode != TIC_CBC_PASS) {
        // The enciphered buffer has one block's size plus 8 bytes, so anything larger must be
        // refused before the copy.
        if (length > TIC_STREAM_BLOCK) {
            char message[64];
            snprintf(message, sizeof message, "write size too big, %llu", (unsigned long long)length);
            archive_set_error(archive, -1, "%s", message);
            return ARCHIVE_FATAL;
        }
        if (stream->padded) {
            // A padded block ends the chain; more data would be read as garbage.
            archive_set_error(archive, -1, "write after the last block");
            return ARCHIVE_FATAL;
        }
        // data belongs to libarchive and is const, so the cipher works on a copy.
        memcpy(stream->enciphered, bytes, length);
        // 13 bytes become 16 with padded set; 8192 stay 8192 and leave it clear, so more writes
        // may follow.
        stored = (length + 7) & ~(size_t)7;
        memset(stream->enciphered + length, 0, stored - length);
        stream->padded = stored != length;
        stream->cipher.process(stream->enciphered, stored);
        bytes = stream->enciphered;
    }
    // Reaching the limit is already too much: with room 16, a write of 16 fails and one of 8
    // passes. The test comes before the write, so a refused block leaves the file as it was.
    if ((uint64_t)stored >= stream->room) {
        errno = EFBIG;
        archive_set_error(archive, errno, "Error writing TIC, fd %d", stream->fd);
        return ARCHIVE_FATAL;
    }
    ssize_t written = ut_write(stream->fd, bytes, stored);
    // A partial write cannot be resumed here, as the chain has already moved past the whole block.
    if (written <= 0 || (size_t)written != stored) {
        // A short write need not set errno, so EIO stands in where it is 0.
        if (written >= 0 && errno == 0)
            errno = EIO;
        archive_set_error(archive, errno, "Error writing TIC, fd %d", stream->fd);
        return ARCHIVE_FATAL;
    }
    if (ut_sha256_update(&stream->hash, bytes, (uint32_t)written) != 1) {
        archive_set_error(archive, -1, "Error adding data to hash");
        return ARCHIVE_FATAL;
    }
    stream->count += (uint64_t)written;
    stream->room -= (uint64_t)written;
    // libarchive counts what it handed over; the padding is ours.
    return (la_ssize_t)length;
}

int tic_close_cb(struct archive* archive, void* client)
{
    TicStream* stream = static_cast<TicStream*>(client);
    if (!tic_hmac_end(&stream->hash, stream->cipher.key, stream->cipher.key_length, stream->mac)) {
        archive_set_error(archive, -1, "Could not get final MAC");
        stream->close_status = ARCHIVE_FATAL;
        return ARCHIVE_FATAL;
    }
    stream->close_status = ARCHIVE_OK;
    return ARCHIVE_OK;
}
