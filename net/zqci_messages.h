#ifndef NET_ZQCI_MESSAGES_H
#define NET_ZQCI_MESSAGES_H
// Message numbers of the crypto-interface error codes, with what fills the
// message's placeholder.
#include <cstdint>

enum zqci_placeholder {
    ZQCI_PLACEHOLDER_NONE,
    ZQCI_PLACEHOLDER_TEXT,    // the record's first text parameter, or the caller's text
    ZQCI_PLACEHOLDER_NATIVE,  // the native code
};

struct zqci_error_message {
    int32_t message_number;  // 0 for code 0, which has no message
    zqci_placeholder placeholder;
};

// Codes 11, 16 and 38, codes above 40 and negative codes share message 17587
// with the native code. Code 39's message takes the library name as %1 and
// the text "LD_LIBRARY_PATH" as %2.
zqci_error_message zqci_error_message_of(int32_t code);

#endif
