#ifndef PROBE_TEXT_TABLE_H
#define PROBE_TEXT_TABLE_H
// buildprobe's user-visible words, stored enciphered and deciphered once.
#include "probe_texts.h"

// Deciphers the table in place; a second call does nothing. False when a
// text could not be allocated.
bool probe_texts_init();
// The deciphered text; call probe_texts_init first.
const char* probe_text(probe_text_id id);
// Frees the deciphered texts (the table is unusable afterwards).
void probe_texts_free();

#endif
