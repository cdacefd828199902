/*
 * Copies numbered catalog messages into strings through a fixed buffer, with or without an
 * argument.
 */
#include "cloud/fetch/cloud_text.h"

#include "utils/locale/ut_message_catalog.h"

std::string CloudMessageText(UTMessageCatalog& catalog, unsigned number) {
    char buffer[CLOUD_MESSAGE_SIZE];
    // Terminated beforehand, so a lookup that writes nothing gives an empty string.
    buffer[0] = '\0';
    catalog.get_message(number, buffer, sizeof buffer);
    return buffer;
}

std::string CloudMessageFormat(UTMessageCatalog& catalog, unsigned number, const char* argument) {
    if (argument == nullptr) return CloudMessageText(catalog, number);
    char buffer[CLOUD_MESSAGE_SIZE];
    buffer[0] = '\0';
    catalog.format_message(number, buffer, sizeof buffer, argument);
    return buffer;
}
