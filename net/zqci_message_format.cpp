#include "net/zqci_message_format.h"

#include "utils/etc/ut_bounded.h"

// The message catalog is not part of the tree yet, so no catalog object can
// be made and this is never reached with one; until it is, the values are
// rendered plainly. With the catalog this becomes:
//   text:    catalog->format_message(number, buffer, size, text[, second])
//   native:  catalog->format_message(number, buffer, size, native_code)
//   none:    catalog->format_message(number, buffer, size)
void zqci_format_catalog_message(UTMessageCatalog*, const zqci_message_values& values,
                                 char* buffer, size_t size) {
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
