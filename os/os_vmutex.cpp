// The mutex object behind a_ut_vmutex: a pooled mutex in the threaded build,
// nothing in the non-threaded one.
#include <new>

#include "os/workcore.h"
#include "utils/etc/ut_memory.h"

namespace {

class a_ut_ivmutex final : public a_ut_vmutex {
public:
    a_ut_ivmutex()
    {
#if UT_THREADED
        ut_safe_pthread_mutex_init(&m_holder, nullptr);
#endif
    }

    int lock() override
    {
#if UT_THREADED
        return pthread_mutex_lock(m_holder);
#else
        return 0;
#endif
    }

    int unlock() override
    {
#if UT_THREADED
        return pthread_mutex_unlock(m_holder);
#else
        return 0;
#endif
    }

    // The holder goes back to the pool while the object is still alive. The memory came from
    // ut_malloc_or_die, so it is ended with an explicit destructor call and ut_free, not delete.
    // The caller's pointer is dead afterwards.
    void free() override
    {
#if UT_THREADED
        ut_safe_pthread_mutex_destroy(&m_holder);
#endif
        this->~a_ut_ivmutex();
        ut_free(this);
    }

private:
    // Private, so outside code can end the object only through free().
    ~a_ut_ivmutex() = default;

#if UT_THREADED
    pthread_mutex_t* m_holder = nullptr;
#endif
};

}  // namespace

a_ut_vmutex* UT_Vmutex_Create(void)
{
    void* block = ut_malloc_or_die(sizeof(a_ut_ivmutex));
    return new (block) a_ut_ivmutex;
}
