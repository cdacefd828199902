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

// Gives each handled signal its saved action back, when installed.
void os_onsig_restore_handlers();
// Marks the library loaded for ut_onsig_install_signal_handlers(1).
void os_onsig_set_initialised();
// Notes whether the kernel is Linux 2.4 or older; then marks the library
// loaded.
void os_onsig_probe_kernel();
// True for a release text of Linux 2.0 to 2.4 ("%d.%d.%d", missing parts 0).
bool os_release_is_old(const char* release);
// Seconds to wait before abort() for a set ZQ_LINUX_COREDUMP_DELAY.
unsigned os_coredump_delay_seconds(const char* value);

// The semaphore-set list and its clean-up slot. Unload in a forked child
// removes only the sets the child made and keeps the list.
void os_sysv_load();
void os_sysv_unload();

#if UT_THREADED
// The thread registry's own hook: makes the thread key at load (reason 1)
// and deletes it at unload (reason 0), every time.
void os_thread_module_hook(int32_t reason, int32_t module);
// Thread records in existence.
int32_t os_thread_live_records();

// Test hook: locks the semaphore-set list and never unlocks it.
void os_sysv_hold_list_lock();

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
