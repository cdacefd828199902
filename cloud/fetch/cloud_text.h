#ifndef CLOUD_TEXT_H
#define CLOUD_TEXT_H
// Numbered message texts of a catalog, each cut to its 256-byte buffer.

#include <string>

class UTMessageCatalog;

enum : unsigned { CLOUD_MESSAGE_SIZE = 256 };

std::string CloudMessageText(UTMessageCatalog& catalog, unsigned number);
// The text with argument (or none) as %1.
std::string CloudMessageFormat(UTMessageCatalog& catalog, unsigned number, const char* argument);

#endif
