#ifndef TIC_MODE_STRING_H
#define TIC_MODE_STRING_H
// Ten-character listing form of a file mode ("-rw-r--r--").
#include <cstdint>

// The text lives in one static buffer, rewritten on every call.
const char* mode_string(uint32_t mode);

#endif
