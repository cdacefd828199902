/*
 * Passes a byte stream to another sink in its enciphered or deciphered form. Writes of any length
 * gather in pending, and each eighth byte runs process_block, which sends 8 bytes downstream and
 * moves the chain on. Bytes left over go out at close, so the output is complete only then.
 */
#include "probe_cipher.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "unixdist/setupkit/tic/cast128.h"

namespace {

struct a_cipher_sink {
    a_probe_sink sink;
    a_probe_sink* downstream;
    bool owned;
    int mode;
    a_cast_schedule schedule;
    uint8_t chain[8];
    uint8_t pending[8];
    size_t count;
};

void process_block(a_cipher_sink* s)
{
    uint8_t block[8];
    // Enciphering runs the cipher's decrypt direction and deciphering its encrypt direction. They
    // are inverses, so a change to one branch needs its mirror in the other. Both leave the
    // enciphered block in the chain.
    if (s->mode == PROBE_ENCIPHER) {
        for (int i = 0; i < 8; ++i)
            block[i] = s->pending[i] ^ s->chain[i];
        cast_decrypt_block(&s->schedule, block);
        memcpy(s->chain, block, 8);
    } else {
        memcpy(block, s->pending, 8);
        cast_encrypt_block(&s->schedule, block);
        for (int i = 0; i < 8; ++i)
            block[i] ^= s->chain[i];
        memcpy(s->chain, s->pending, 8);
    }
    s->downstream->write(s->downstream, (const char*)block, 8);
    s->count = 0;
}

void cipher_write(a_probe_sink* sink, const char* bytes, size_t length)
{
    a_cipher_sink* s = (a_cipher_sink*)sink->state;
    for (size_t i = 0; i < length; ++i) {
        s->pending[s->count++] = (uint8_t)bytes[i];
        if (s->count == 8)
            process_block(s);
    }
}

void cipher_close(a_probe_sink* sink)
{
    a_cipher_sink* s = (a_cipher_sink*)sink->state;
    // Since the chain is the same in both modes, one XOR makes and undoes the tail: 19 bytes give
    // two blocks and a 3-byte tail.
    if (s->count > 0) {
        uint8_t tail[8];
        for (size_t i = 0; i < s->count; ++i)
            tail[i] = s->pending[i] ^ s->chain[i];
        s->downstream->write(s->downstream, (const char*)tail, s->count);
    }
    if (s->owned)
        probe_sink_close(s->downstream);
    explicit_bzero(s, sizeof *s);
    free(s);
}

}  // namespace

a_probe_sink* probe_cipher_sink_new(a_probe_sink* downstream, bool owned, int mode, const char* key, size_t length)
{
    a_cipher_sink* s = (a_cipher_sink*)probe_allocate(sizeof(a_cipher_sink));
    if (s == nullptr)
        return nullptr;
    s->sink = {s, cipher_close, probe_put_char_by_write, cipher_write, probe_put_text_by_write};
    s->downstream = downstream;
    s->owned = owned;
    s->mode = mode;
    if (length > probe_cipher_key_max)
        length = probe_cipher_key_max;
    // count and the chain bytes past a short key are not set here and rely on zeroed memory from
    // probe_allocate. A 10-byte key gives 8 bytes to the chain and 10 to the schedule.
    memcpy(s->chain, key, length < 8 ? length : 8);
    cast_set_key(&s->schedule, (const uint8_t*)key, length < 16 ? length : 16);
    return &s->sink;
}
