/*
 * Turns a message number and its values into text. The catalog is tried first, with the arguments
 * chosen by the placeholder kind; if there is no catalog or it yields nothing, a plain English
 * line is written into the same buffer instead.
 */
#include "net/zqci_message_format.h"

#include "utils/etc/ut_bounded.h"
#include "utils/locale/ut_message_catalog.h"

namespace {

// The catalog's text of the message with the values filled; 0 when the
// catalog has no such message.
int format_from_catalog(UTMessageCatalog* catalog, const zqci_message_values& values,
                        char* buffer, size_t size) {
    const unsigned number = static_cast<unsigned>(values.number);
    switch (values.placeholder) {
    case ZQCI_PLACEHOLDER_TEXT:
        return catalog->format_message(number, buffer, size, values.text, values.second);
    case ZQCI_PLACEHOLDER_NATIVE:
        // The native code is passed unsigned, so -1 reaches the catalog as 4294967295, while
        // zqci_describe_message prints it as -1.
        return catalog->format_message(number, buffer, size,
                                       static_cast<uint32_t>(values.native_code));
    case ZQCI_PLACEHOLDER_NONE:
        break;
    }
    return catalog->format_message(number, buffer, size);
}

}  // namespace

void zqci_format_catalog_message(UTMessageCatalog* catalog, const zqci_message_values& values,
                                 char* buffer, size_t size) {
    // Number 0 skips the catalog, and zqci_describe_message then leaves the buffer empty.
    if (values.number != 0 && catalog != nullptr &&
        format_from_catalog(catalog, values, buffer, size) > 0) {
        return;
    }
    zqci_describe_message(values, buffer, size);
}

void zqci_describe_message(const zqci_message_values& values, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    buffer[0] = '\0';
    if (values.number == 0) {
        return;
    }
    const char* text = values.text != nullptr ? values.text : "???";
    switch (values.placeholder) {
    case ZQCI_PLACEHOLDER_TEXT:
        // For number 29152, text "libssl.so" and second "LD_LIBRARY_PATH" this gives "message
        // 29152: libssl.so (LD_LIBRARY_PATH)".
        if (values.second != nullptr) {
            ut_snprintf(buffer, size, "message %d: %s (%s)", values.number, text, values.second);
        } else {
            ut_snprintf(buffer, size, "message %d: %s", values.number, text);
        }
        break;
    case ZQCI_PLACEHOLDER_NATIVE:
        ut_snprintf(buffer, size, "message %d: %d", values.number, values.native_code);
        break;
    case ZQCI_PLACEHOLDER_NONE:
        ut_snprintf(buffer, size, "message %d", values.number);
        break;
    }
}
