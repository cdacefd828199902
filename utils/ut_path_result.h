#ifndef UT_PATH_RESULT_H
#define UT_PATH_RESULT_H
// Handing a found path to a caller's buffer.
#include <cstddef>
#include <cstring>

// Empties the buffer (when there is room) and returns 0.
inline size_t ut_path_result_none(char* buffer, size_t size) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
}

// Returns the path's length; copies the path only when it fits, else
// empties the buffer.
inline size_t ut_path_result(const char* path, char* buffer, size_t size) {
    size_t length = strlen(path);
    if (buffer != nullptr && size > 0) {
        if (length < size) memcpy(buffer, path, length + 1);
        else buffer[0] = '\0';
    }
    return length;
}

#endif
