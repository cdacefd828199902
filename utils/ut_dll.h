#ifndef UT_DLL_H
#define UT_DLL_H

#include <stddef.h>
#include <stdint.h>

#if UT_THREADED
#include <pthread.h>
#endif

#include "utils/etc/ut_export.h"

// Receives the load log of ut_dlopen when a host sets it.
typedef void (*ut_dll_print_fn)(const char *text);
UT_EXPORT_C ut_dll_print_fn g_DLL_print_fn;

// Stores fn in g_DLL_print_fn; returns the variable's address.
ut_dll_print_fn *ut_set_dll_print_fn(ut_dll_print_fn fn);

// dlopen with RTLD_NOW; with g_DLL_print_fn set, each successful load is
// logged with the loaded file's version.
void *ut_dlopen(const char *path);
// NULL handle means the default namespace.
void *ut_dlsym(void *handle, const char *name);
// 0 for a NULL handle.
int ut_dlclose(void *handle);
// The pending dlerror text, cut to the buffer; 1 when there was one.
int ut_dlerror(char *buffer, size_t size);

// Use-counted base: the first acquire loads, the last release unloads.
// Subclasses override load, unload and before_unload only; none of them may
// call acquire or release on the same monitor.
class DLLLoadingMonitor {
public:
    DLLLoadingMonitor();
    virtual ~DLLLoadingMonitor();
    // 1 when usable; 0 when the first load failed (the count goes back to 0).
    virtual int acquire() final;
    // The remaining count; after the last release unload's result (threaded
    // builds: the mutex unlock result).
    virtual int release() final;

    DLLLoadingMonitor(const DLLLoadingMonitor &) = delete;
    DLLLoadingMonitor &operator=(const DLLLoadingMonitor &) = delete;

protected:
    virtual int unload();
    virtual int load();  // non-zero on success
    virtual void before_unload();

    void *handle;
    int32_t use_count;
#if UT_THREADED
    pthread_mutex_t *mutex;
#endif

private:
    int acquire_unlocked();
    int release_unlocked();
};

#endif
