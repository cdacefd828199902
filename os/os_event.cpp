// Auto-reset events over a pooled mutex and condition (threaded build).
// The flag is written under the event's mutex only; the lock-free reads use
// acquire loads so they see what the setter wrote before it.
#if UT_THREADED

#include <cerrno>

#include "os/os_internal.h"
#include "os/workcore.h"

namespace {

int32_t flag_of(const a_ut_event* event)
{
    return __atomic_load_n(&event->signalled, __ATOMIC_ACQUIRE);
}

void set_flag(a_ut_event* event, int32_t value)
{
    __atomic_store_n(&event->signalled, value, __ATOMIC_RELEASE);
}

}  // namespace

timespec os_event_deadline(const timeval& now, uint32_t milliseconds)
{
    time_t seconds = now.tv_sec + static_cast<time_t>(milliseconds / 1000);
    long microseconds = now.tv_usec + static_cast<long>(milliseconds % 1000) * 1000;
    if (microseconds > 999999) {
        seconds += microseconds / 1000000;
        microseconds %= 1000000;
    }
    timespec deadline;
    deadline.tv_sec = seconds;
    deadline.tv_nsec = microseconds * 1000;
    return deadline;
}

int ut_pthread_open_semaphore(a_ut_event* event, int32_t initial_state)
{
    set_flag(event, initial_state != 0 ? 1 : 0);
    ut_safe_pthread_cond_init(&event->cond, nullptr);
    int rc = ut_safe_pthread_mutex_init(&event->mutex, nullptr);
    if (rc != 0)
        ut_safe_pthread_cond_destroy(&event->cond);
    return rc;
}

int ut_pthread_close_semaphore(a_ut_event* event)
{
    set_flag(event, 0);
    ut_safe_pthread_cond_destroy(&event->cond);
    ut_safe_pthread_mutex_destroy(&event->mutex);
    return 0;
}

int ut_pthread_signal_semaphore(a_ut_event* event)
{
    if (flag_of(event) != 0)
        return 1;
    pthread_mutex_lock(event->mutex);
    if (event->signalled == 0) {
        set_flag(event, 1);
        pthread_cond_broadcast(event->cond);
    }
    pthread_mutex_unlock(event->mutex);
    return 1;
}

int ut_pthread_waiton_semaphore(a_ut_event* event)
{
    pthread_mutex_lock(event->mutex);
    while (event->signalled == 0)
        pthread_cond_wait(event->cond, event->mutex);
    set_flag(event, 0);
    pthread_mutex_unlock(event->mutex);
    return 1;
}

// A time-out leaves the flag as it is: a signal that came with it stays for
// the next wait.
int ut_pthread_waiton_semaphore_timed(a_ut_event* event, uint32_t milliseconds)
{
    timeval now;
    gettimeofday(&now, nullptr);
    const timespec deadline = os_event_deadline(now, milliseconds);

    pthread_mutex_lock(event->mutex);
    int result = 1;
    while (event->signalled == 0) {
        if (pthread_cond_timedwait(event->cond, event->mutex, &deadline) == ETIMEDOUT) {
            result = 0;
            break;
        }
    }
    if (result == 1)
        set_flag(event, 0);
    pthread_mutex_unlock(event->mutex);
    return result;
}

int ut_pthread_reset_semaphore(a_ut_event* event)
{
    pthread_mutex_lock(event->mutex);
    set_flag(event, 0);
    pthread_mutex_unlock(event->mutex);
    return 1;
}

int32_t ut_pthread_test_semaphore(a_ut_event* event)
{
    return flag_of(event);
}

#endif
