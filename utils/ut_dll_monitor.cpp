/*
 * Counts users so that the first acquire loads and the last release unloads. In threaded builds
 * the mutex is held through the hooks as well, so a second caller cannot return before loading has
 * finished.
 */
#include "utils/ut_dll.h"

#if UT_THREADED
#include "os/workcore.h"
#endif

DLLLoadingMonitor::DLLLoadingMonitor() : handle(NULL), use_count(0)
{
#if UT_THREADED
    mutex = NULL;
    ut_safe_pthread_mutex_init(&mutex, NULL);
#endif
}

DLLLoadingMonitor::~DLLLoadingMonitor()
{
#if UT_THREADED
    ut_safe_pthread_mutex_destroy(&mutex);
#endif
}

int DLLLoadingMonitor::unload() { return 0; }

int DLLLoadingMonitor::load() { return 1; }

void DLLLoadingMonitor::before_unload() {}

int DLLLoadingMonitor::acquire_unlocked()
{
    if (use_count++ != 0)
        return 1;
    if (load() != 0)
        return 1;
    // Back to 0 so that the next acquire tries load again.
    use_count = 0;
    return 0;
}

int DLLLoadingMonitor::release_unlocked()
{
    if (--use_count != 0)
        return use_count;
    // Runs while handle is still set; it is cleared only after unload.
    before_unload();
    int result = unload();
    handle = NULL;
    return result;
}

#if UT_THREADED

int DLLLoadingMonitor::acquire()
{
    pthread_mutex_lock(mutex);
    int result = acquire_unlocked();
    pthread_mutex_unlock(mutex);
    return result;
}

int DLLLoadingMonitor::release()
{
    pthread_mutex_lock(mutex);
    // The remaining count is dropped here, so threaded callers cannot learn it from release.
    release_unlocked();
    return pthread_mutex_unlock(mutex);
}

#else

int DLLLoadingMonitor::acquire() { return acquire_unlocked(); }

int DLLLoadingMonitor::release() { return release_unlocked(); }

#endif
