#ifndef OS_INTERNAL_H
#define OS_INTERNAL_H

// Library-internal entry points of the OS layer; none is exported.

#include <stdint.h>
#include <sys/time.h>
#include <time.h>

// Module id the library's constructor and destructor pass to the hook.
const int32_t kOsModuleId = 65535;

// Runs the load (reason 1) or unload (reason 0) of the library; only the
// first load and the last unload act. Any other pair does nothing.
void os_module_hook(int32_t reason, int32_t module);

// How often the load and the unload have acted.
struct os_lifecycle_counters {
    int32_t loads;
    int32_t unloads;
};
os_lifecycle_counters os_lifecycle_stats();

#if UT_THREADED
// Objects a pool has made and destroyed so far, and those it holds now.
struct os_pool_counters {
    int64_t made;
    int64_t destroyed;
    int32_t free;
    int32_t live;
};
os_pool_counters os_mutex_pool_stats();
os_pool_counters os_cond_pool_stats();

// Absolute deadline `milliseconds` after `now`, for pthread_cond_timedwait.
timespec os_event_deadline(const timeval& now, uint32_t milliseconds);
#endif

#endif
