// Test-only stand-in for the OS layer's pooled mutexes: a fresh mutex per
// holder, counted while it is out.
#include "os/workcore.h"
#include "utils/testing/pooled_mutex_standin.h"

#include <atomic>

#include "utils/etc/ut_memory.h"

namespace {
std::atomic<int> live_count(0);
}

int pooled_mutex_standin_live_count() { return live_count.load(); }

UT_EXPORT_C int ut_safe_pthread_mutex_init(pthread_mutex_t **holder, const pthread_mutexattr_t *)
{
    pthread_mutex_t *mutex = (pthread_mutex_t *)ut_malloc_or_die(sizeof(pthread_mutex_t));
    pthread_mutex_init(mutex, NULL);
    *holder = mutex;
    ++live_count;
    return 0;
}

UT_EXPORT_C int ut_safe_pthread_mutex_destroy(pthread_mutex_t **holder)
{
    if (*holder == NULL)
        return 0;
    pthread_mutex_destroy(*holder);
    ut_free(*holder);
    *holder = NULL;
    --live_count;
    return 0;
}
