/*
 * Deciphers the words of probe_texts into heap copies and swaps each table pointer for its copy,
 * so that probe_text is a plain lookup. The flag deciphered keeps a finished init from running
 * again and tells the free function that there are copies to release.
 */
#include "probe_text_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "builtin_keys.h"
#include "unixdist/setupkit/tic/cast128.h"

namespace {

bool deciphered = false;

const uint8_t table_key[] = {BUILDPROBE_TEXT_KEY_BYTES};

}  // namespace

bool probe_texts_init()
{
    if (deciphered)
        return true;
    uint8_t key[sizeof table_key];
    memcpy(key, table_key, sizeof key);
    a_cast_schedule schedule;
    cast_set_key(&schedule, key, sizeof key);
    explicit_bzero(key, sizeof key);
    bool ok = true;
    for (int i = 0; probe_texts[i] != nullptr; ++i) {
        size_t length = probe_texts[i][0];
        // Whole 8-byte blocks with room for the NUL: length 7 gives 8 bytes, length 8 gives 16.
        size_t size = (length & ~(size_t)7) + 8;
        unsigned char* text = (unsigned char*)malloc(size);
        if (text == nullptr) {
            ok = false;
            break;
        }
        // Byte 0 holds the length; the cipher blocks follow it.
        memcpy(text, probe_texts[i] + 1, size);
        for (size_t at = 0; at <= length; at += 8)
            cast_decrypt_block(&schedule, text + at);
        text[length] = '\0';
        probe_texts[i] = text;
    }
    explicit_bzero(&schedule, sizeof schedule);
    // Entries already replaced stay replaced; a failed run ends anyway.
    deciphered = ok;
    return ok;
}

const char* probe_text(probe_text_id id)
{
    return (const char*)probe_texts[id];
}

void probe_texts_free()
{
    if (!deciphered)
        return;
    for (int i = 0; probe_texts[i] != nullptr; ++i) {
        free((void*)probe_texts[i]);
        probe_texts[i] = nullptr;
    }
    deciphered = false;
}
