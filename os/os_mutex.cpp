// Recursive mutexes over pooled mutexes (threaded build), and the temp-cleaner
// mutex that exists while the process runs as the engine. Only the owner
// writes the depth; the owner word is read without the lock, atomically.
#if UT_THREADED

#include "os/workcore.h"

namespace {

int32_t running_as_engine = 0;
a_os_mutex tmp_cleaner = {nullptr, 0, 0};

bool usable(const a_os_mutex* mutex)
{
    return mutex != nullptr && mutex->holder != nullptr;
}

bool held_by_caller(const a_os_mutex* mutex)
{
    pthread_t owner = __atomic_load_n(&mutex->owner, __ATOMIC_RELAXED);
    return owner != 0 && pthread_equal(owner, pthread_self());
}

void set_owner(a_os_mutex* mutex, pthread_t owner)
{
    __atomic_store_n(&mutex->owner, owner, __ATOMIC_RELAXED);
}

}  // namespace

int32_t OS_MutexInit(a_os_mutex* mutex)
{
    if (mutex == nullptr)
        return 0;
    set_owner(mutex, 0);
    mutex->depth = 0;
    return ut_safe_pthread_mutex_init(&mutex->holder, nullptr);
}

int32_t OS_MutexFini(a_os_mutex* mutex)
{
    if (!usable(mutex))
        return 0;
    return ut_safe_pthread_mutex_destroy(&mutex->holder);
}

int32_t OS_MutexGet(a_os_mutex* mutex)
{
    if (!usable(mutex))
        return 0;
    if (!held_by_caller(mutex)) {
        pthread_mutex_lock(mutex->holder);
        set_owner(mutex, pthread_self());
    }
    ++mutex->depth;
    return 0;
}

int32_t OS_MutexTryGet(a_os_mutex* mutex)
{
    if (!usable(mutex))
        return 0;
    if (held_by_caller(mutex)) {
        ++mutex->depth;
        return 1;
    }
    if (pthread_mutex_trylock(mutex->holder) != 0)
        return 0;
    set_owner(mutex, pthread_self());
    mutex->depth = 1;
    return 1;
}

// -1 for a caller that does not hold the mutex.
int32_t OS_MutexGive(a_os_mutex* mutex)
{
    if (!usable(mutex))
        return 0;
    if (!held_by_caller(mutex) || mutex->depth <= 0)
        return -1;
    if (mutex->depth > 1)
        return --mutex->depth;
    mutex->depth = 0;
    set_owner(mutex, 0);
    return pthread_mutex_unlock(mutex->holder);
}

int32_t OS_SetRunningAsEngine(int32_t flag)
{
    if ((flag != 0) == (running_as_engine != 0))
        return flag;
    running_as_engine = flag;
    return flag != 0 ? OS_MutexInit(&tmp_cleaner) : OS_MutexFini(&tmp_cleaner);
}

void OS_GetTmpCleanerMutex(void)
{
    if (running_as_engine != 0)
        OS_MutexGet(&tmp_cleaner);
}

void OS_GiveTmpCleanerMutex(void)
{
    if (running_as_engine != 0)
        OS_MutexGive(&tmp_cleaner);
}

#endif
