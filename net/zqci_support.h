/* Provider-side support routines of the crypto interface: error records,
 * host memory and printing, name lists and option lists. Every provider,
 * the built-in one included, links them (static library zqcisupport). They
 * have default visibility so that a program can export them as built-in
 * provider functions; a shared library keeps them local. */
#ifndef NET_ZQCI_SUPPORT_H
#define NET_ZQCI_SUPPORT_H

#include "net/zqci.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZQCI_SUPPORT_API __attribute__((visibility("default")))

/* Printf formats into a buffer of this size: at most 4096 characters. */
#define ZQCI_PRINTF_BUFFER_SIZE 4097

/* Error records. Parameter texts live in the environment's host memory. */
ZQCI_SUPPORT_API void ZQCIError_Init(ZQCIError* error);
/* Frees the old parameters; stores both codes; a text becomes the one
 * parameter (left out when the copy cannot be made). */
ZQCI_SUPPORT_API void ZQCIError_Set(ZQCIError* error, ZQCIEnvironment* environment, int32_t code,
                                    int32_t native_code, const char* text);
/* Set with native code 0, only while the code is 0: the first error wins. */
ZQCI_SUPPORT_API void ZQCIError_SetIfClear(ZQCIError* error, ZQCIEnvironment* environment,
                                           int32_t code, const char* text);
ZQCI_SUPPORT_API void ZQCIError_SetNativeIfClear(ZQCIError* error, ZQCIEnvironment* environment,
                                                 int32_t code, int32_t native_code,
                                                 const char* text);
/* Set with native code 0, overwriting any earlier error. */
ZQCI_SUPPORT_API void ZQCIError_SetCode(ZQCIError* error, ZQCIEnvironment* environment,
                                        int32_t code, const char* text);
/* Releases the destination's parameters, copies both codes and duplicates
 * the source's parameters through the host. 0, or 1 when an allocation
 * failed (the codes are copied, the parameters left out). */
ZQCI_SUPPORT_API int32_t ZQCIError_Copy(ZQCIEnvironment* environment, ZQCIError* destination,
                                        const ZQCIError* source);
/* Frees the parameters through the host; both codes stay. */
ZQCI_SUPPORT_API void ZQCIError_Destroy(ZQCIEnvironment* environment, ZQCIError* error);

/* Host memory and printing. A NULL callback means the host offers nothing:
 * Alloc and Realloc answer NULL, Free and the print forms do nothing. */
ZQCI_SUPPORT_API void ZQCIEnvironment_Destroy(ZQCIEnvironment* environment);
ZQCI_SUPPORT_API void* ZQCIEnvironment_Alloc(ZQCIEnvironment* environment, size_t size);
ZQCI_SUPPORT_API void* ZQCIEnvironment_Realloc(ZQCIEnvironment* environment, void* block,
                                               size_t size);
ZQCI_SUPPORT_API void ZQCIEnvironment_Free(ZQCIEnvironment* environment, void* block);
ZQCI_SUPPORT_API char* ZQCIEnvironment_StrDup(ZQCIEnvironment* environment, const char* text);
ZQCI_SUPPORT_API void ZQCIEnvironment_Printf(ZQCIEnvironment* environment, uint32_t level,
                                             const char* format, ...)
    __attribute__((format(printf, 3, 4)));
ZQCI_SUPPORT_API void ZQCIEnvironment_PrintfError(ZQCIEnvironment* environment, uint32_t level,
                                                  const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/* 1 when name equals an entry of the NULL-terminated list, ignoring case;
 * 0 for a NULL name or list. */
ZQCI_SUPPORT_API int32_t ZQCI_IsNameInList(const char* name, const char* const* list);

/* Value of the first node whose name matches ignoring case, which is marked
 * used; NULL when none does. */
ZQCI_SUPPORT_API const char* ZQCIOption_Find(ZQCIOption* options, const char* name);
/* Find for each alias of a NULL-terminated list in order; the first value. */
ZQCI_SUPPORT_API const char* ZQCIOption_FindAny(ZQCIOption* options, const char* const* names);
/* Parses "name=value;..." as a connection string into a new list in text
 * order (process heap). On a tokenizer failure the list is NULL, the code is
 * returned and *failed_keyword is a copy of the keyword last read (NULL
 * when the first keyword failed), which the caller frees with ut_free. */
ZQCI_SUPPORT_API int32_t ZQCIOption_ParseList(const char* text, ZQCIOption** list,
                                              char** failed_keyword);
/* Frees every node with its name and value (values are zeroed first). */
ZQCI_SUPPORT_API void ZQCIOption_FreeList(ZQCIOption* list);

#ifdef __cplusplus
}
#endif

#endif
