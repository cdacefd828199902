#ifndef NET_ZQCI_MESSAGE_FORMAT_H
#define NET_ZQCI_MESSAGE_FORMAT_H
// The one place where the crypto-interface client fills a catalog message.
#include <cstddef>

#include "net/zqci_client.h"

// Message of code 39: the library name and "LD_LIBRARY_PATH".
const int32_t zqci_missing_library_message = 29152;

// Formats message values.number of the catalog with the values into the
// buffer (always terminated; empty for message 0). Without a catalog, or
// when it has no text for the number, zqci_describe_message stands in.
void zqci_format_catalog_message(UTMessageCatalog* catalog, const zqci_message_values& values,
                                 char* buffer, size_t size);

// A plain rendering of the values, "message N: TEXT" (with the second text,
// or the native code, as the message takes them).
void zqci_describe_message(const zqci_message_values& values, char* buffer, size_t size);

#endif
