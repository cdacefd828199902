// Error records of the crypto interface, kept in the environment's host memory.
#include <cstring>

#include "net/zqci_support.h"

namespace {

// Walks the list up to its NULL entry, so each stored list must be terminated. Clearing the
// pointer makes a second call return at once instead of freeing twice.
void free_parameters(ZQCIEnvironment* environment, ZQCIError* error) {
    if (error->parameters == nullptr) {
        return;
    }
    for (char** text = error->parameters; *text != nullptr; ++text) {
        ZQCIEnvironment_Free(environment, *text);
    }
    ZQCIEnvironment_Free(environment, error->parameters);
    error->parameters = nullptr;
}

// Counts the texts without the terminator; a null list counts as 0.
size_t parameter_count(char* const* parameters) {
    size_t count = 0;
    while (parameters != nullptr && parameters[count] != nullptr) {
        ++count;
    }
    return count;
}

// A NULL-terminated list of copies of count texts, or NULL with nothing kept.
char** copy_parameters(ZQCIEnvironment* environment, const char* const* texts, size_t count) {
    // One extra slot holds the terminator: two texts take three pointers.
    char** list = static_cast<char**>(ZQCIEnvironment_Alloc(environment, (count + 1) * sizeof(char*)));
    if (list == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < count; ++i) {
        list[i] = ZQCIEnvironment_StrDup(environment, texts[i]);
        if (list[i] == nullptr) {
            // Entries 0 to i-1 are the copies made so far. The list has no terminator yet, so
            // free_parameters could not walk it.
            for (size_t j = 0; j < i; ++j) {
                ZQCIEnvironment_Free(environment, list[j]);
            }
            ZQCIEnvironment_Free(environment, list);
            return nullptr;
        }
    }
    list[count] = nullptr;
    return list;
}

}  // namespace

extern "C" {

// Must run before the other calls on a record, which would otherwise free through an unset
// pointer. It releases nothing itself, so a record that still holds texts must be destroyed first.
void ZQCIError_Init(ZQCIError* error) {
    error->code = ZQCI_OK;
    error->native_code = 0;
    error->parameters = nullptr;
}

void ZQCIError_Set(ZQCIError* error, ZQCIEnvironment* environment, int32_t code,
                   int32_t native_code, const char* text) {
    free_parameters(environment, error);
    error->code = code;
    error->native_code = native_code;
    if (text != nullptr) {
        // The address of text serves as a list of one entry. If the copy fails, both codes still
        // stand and only the text is absent.
        error->parameters = copy_parameters(environment, &text, 1);
    }
}

void ZQCIError_SetIfClear(ZQCIError* error, ZQCIEnvironment* environment, int32_t code,
                          const char* text) {
    ZQCIError_SetNativeIfClear(error, environment, code, 0, text);
}

void ZQCIError_SetNativeIfClear(ZQCIError* error, ZQCIEnvironment* environment, int32_t code,
                                int32_t native_code, const char* text) {
    // Keeps the first error: a later failure, such as one during cleanup, does not replace it.
    if (error->code == ZQCI_OK) {
        ZQCIError_Set(error, environment, code, native_code, text);
    }
}

// Replaces an error that is already set and resets the native code to 0.
void ZQCIError_SetCode(ZQCIError* error, ZQCIEnvironment* environment, int32_t code,
                       const char* text) {
    ZQCIError_Set(error, environment, code, 0, text);
}

int32_t ZQCIError_Copy(ZQCIEnvironment* environment, ZQCIError* destination,
                       const ZQCIError* source) {
    // Copying a record onto itself would free the texts before they are read.
    if (destination == source) {
        return 0;
    }
    free_parameters(environment, destination);
    destination->code = source->code;
    destination->native_code = source->native_code;
    if (source->parameters == nullptr) {
        return 0;
    }
    destination->parameters = copy_parameters(environment, source->parameters,
                                              parameter_count(source->parameters));
    // A result of 1 means only that the texts could not be copied; the codes are already in place.
    return destination->parameters == nullptr ? 1 : 0;
}

// Releases the texts only. The codes keep their values, and the record's own memory stays with the
// caller.
void ZQCIError_Destroy(ZQCIEnvironment* environment, ZQCIError* error) {
    free_parameters(environment, error);
}

}  // extern "C"
