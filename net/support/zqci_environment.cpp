// Host memory and printing of a provider environment.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "net/zqci_support.h"

namespace {

// Folds a null environment and one without callbacks into a single null result, so callers test
// once before they read host_user.
const ZQCIHostCallbacks* callbacks_of(const ZQCIEnvironment* environment) {
    return environment == nullptr ? nullptr : environment->host_callbacks;
}

// Both variadic entry points pass their started va_list here and call va_end themselves.
void print_formatted(ZQCIEnvironment* environment, uint32_t level, const char* format,
                     va_list args) {
    const ZQCIHostCallbacks* callbacks = callbacks_of(environment);
    if (callbacks == nullptr || callbacks->print == nullptr) {
        return;
    }
    char text[ZQCI_PRINTF_BUFFER_SIZE];
    // Text longer than the buffer is cut but still terminated. A negative result means formatting
    // failed, and the host then gets an empty text at the same level.
    if (vsnprintf(text, sizeof text, format, args) < 0) {
        text[0] = '\0';
    }
    callbacks->print(environment->host_user, level, text, 0, 0);
}

}  // namespace

extern "C" {

// The environment is both the context and the block to free, so it must come from the host's own
// allocator. Its pointer is dead afterwards.
void ZQCIEnvironment_Destroy(ZQCIEnvironment* environment) {
    ZQCIEnvironment_Free(environment, environment);
}

void* ZQCIEnvironment_Alloc(ZQCIEnvironment* environment, size_t size) {
    const ZQCIHostCallbacks* callbacks = callbacks_of(environment);
    if (callbacks == nullptr || callbacks->alloc == nullptr) {
        return nullptr;
    }
    return callbacks->alloc(environment->host_user, size);
}

// When the callback is missing, the null result leaves the old block untouched and still owned by
// the caller.
void* ZQCIEnvironment_Realloc(ZQCIEnvironment* environment, void* block, size_t size) {
    const ZQCIHostCallbacks* callbacks = callbacks_of(environment);
    if (callbacks == nullptr || callbacks->realloc == nullptr) {
        return nullptr;
    }
    return callbacks->realloc(environment->host_user, block, size);
}

// A null block stops here and does not reach the host callback.
void ZQCIEnvironment_Free(ZQCIEnvironment* environment, void* block) {
    const ZQCIHostCallbacks* callbacks = callbacks_of(environment);
    if (block == nullptr || callbacks == nullptr || callbacks->free == nullptr) {
        return;
    }
    callbacks->free(environment->host_user, block);
}

char* ZQCIEnvironment_StrDup(ZQCIEnvironment* environment, const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    // The terminator is counted, so "abc" takes 4 bytes. The caller releases the copy with
    // ZQCIEnvironment_Free.
    size_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(ZQCIEnvironment_Alloc(environment, size));
    if (copy != nullptr) {
        memcpy(copy, text, size);
    }
    return copy;
}

void ZQCIEnvironment_Printf(ZQCIEnvironment* environment, uint32_t level, const char* format,
                            ...) {
    va_list args;
    va_start(args, format);
    print_formatted(environment, level, format, args);
    va_end(args);
}

void ZQCIEnvironment_PrintfError(ZQCIEnvironment* environment, uint32_t level,
                                 const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The error flag is added to the caller's level, whose own bits stay set.
    print_formatted(environment, level | ZQCI_LEVEL_ERROR, format, args);
    va_end(args);
}

}  // extern "C"
