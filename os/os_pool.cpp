// Process-wide pools of pthread mutexes and condition variables (threaded
// build). Objects are made fifty at a time, kept when given back, and all
// destroyed once nothing is handed out.
#if UT_THREADED

#include <cstring>

#include "os/os_internal.h"
#include "os/workcore.h"
#include "utils/etc/ut_memory.h"

namespace {

const int32_t kRefillCount = 50;

// The object comes first, so a node's address is the object's address.
template <class Object>
struct pool_node {
    Object object;
    pool_node* next;
};

// Left undefined for other types, so a pool of anything else does not compile.
template <class Object>
struct pool_kind;

template <>
struct pool_kind<pthread_mutex_t> {
    static const bool zero_filled = true;
    static void init(pthread_mutex_t* mutex) { pthread_mutex_init(mutex, nullptr); }
    static void destroy(pthread_mutex_t* mutex) { pthread_mutex_destroy(mutex); }
};

template <>
struct pool_kind<pthread_cond_t> {
    static const bool zero_filled = false;
    static void init(pthread_cond_t* cond) { pthread_cond_init(cond, nullptr); }
    static void destroy(pthread_cond_t* cond) { pthread_cond_destroy(cond); }
};

// The guard is initialised statically, so no caller ever finds it missing,
// and a late give-back from another library's destructor still finds it.
template <class Object>
struct object_pool {
    typedef pool_node<Object> node;
    typedef pool_kind<Object> kind;

    pthread_mutex_t guard = PTHREAD_MUTEX_INITIALIZER;
    node* free_list = nullptr;
    // While the guard is free, made equals free plus live plus destroyed: take and give_back move
    // an object between free and live, destroy_free_list from free to destroyed.
    os_pool_counters counters = {0, 0, 0, 0};

    // Caller holds the guard.
    void add_new(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i) {
            node* fresh = static_cast<node*>(ut_malloc_or_die(sizeof(node)));
            // Must come before init, whose work it would otherwise wipe.
            if (kind::zero_filled)
                memset(static_cast<void*>(fresh), 0, sizeof(node));
            kind::init(&fresh->object);
            push(fresh);
            ++counters.made;
        }
    }

    void push(node* item)
    {
        item->next = free_list;
        free_list = item;
        ++counters.free;
    }

    // Caller holds the guard. Objects handed out are not on the list and stay untouched.
    void destroy_free_list()
    {
        while (free_list != nullptr) {
            node* item = free_list;
            // The link is read before the node is released.
            free_list = item->next;
            kind::destroy(&item->object);
            ut_free(item);
            --counters.free;
            ++counters.destroyed;
        }
    }

    // The first call on an empty pool makes 50 objects and leaves 49 free and 1 live; later calls
    // reuse the newest free one. The caller owns it until give_back.
    int take(Object** holder)
    {
        pthread_mutex_lock(&guard);
        if (free_list == nullptr)
            add_new(kRefillCount);
        node* item = free_list;
        free_list = item->next;
        --counters.free;
        ++counters.live;
        pthread_mutex_unlock(&guard);
        *holder = &item->object;
        return 0;
    }

    // The object must be idle, neither locked nor waited on, because it may be destroyed here. The
    // holder is cleared, so a second call with it does nothing.
    int give_back(Object** holder)
    {
        if (holder == nullptr || *holder == nullptr)
            return 0;
        pthread_mutex_lock(&guard);
        push(reinterpret_cast<node*>(*holder));
        // Once nothing is handed out the whole list goes: with 50 made and 1 live, the last
        // give-back brings free to 50 and destroys them all.
        if (--counters.live == 0)
            destroy_free_list();
        pthread_mutex_unlock(&guard);
        *holder = nullptr;
        return 0;
    }

    // Stocks the pool ahead of use; unused objects last until clean or until a give-back drops
    // live to 0.
    int alloc(int32_t count)
    {
        pthread_mutex_lock(&guard);
        if (count > 0)
            add_new(count);
        return pthread_mutex_unlock(&guard);
    }

    int clean()
    {
        pthread_mutex_lock(&guard);
        destroy_free_list();
        return pthread_mutex_unlock(&guard);
    }

    // Copied under the guard, so the four numbers belong together.
    os_pool_counters stats()
    {
        pthread_mutex_lock(&guard);
        os_pool_counters now = counters;
        pthread_mutex_unlock(&guard);
        return now;
    }
};

object_pool<pthread_mutex_t> mutex_pool;
object_pool<pthread_cond_t> cond_pool;

}  // namespace

// The attributes are ignored; a mutex from the pool has the default ones.
int ut_safe_pthread_mutex_init(pthread_mutex_t** holder, const pthread_mutexattr_t*)
{
    return mutex_pool.take(holder);
}

int ut_safe_pthread_mutex_destroy(pthread_mutex_t** holder)
{
    return mutex_pool.give_back(holder);
}

int ut_safe_pthread_mutex_alloc(int32_t count)
{
    return mutex_pool.alloc(count);
}

int ut_safe_pthread_mutex_clean(void)
{
    return mutex_pool.clean();
}

// As with mutexes, the attributes are ignored.
int ut_safe_pthread_cond_init(pthread_cond_t** holder, const pthread_condattr_t*)
{
    return cond_pool.take(holder);
}

int ut_safe_pthread_cond_destroy(pthread_cond_t** holder)
{
    return cond_pool.give_back(holder);
}

int ut_safe_pthread_cond_alloc(int32_t count)
{
    return cond_pool.alloc(count);
}

int ut_safe_pthread_cond_clean(void)
{
    return cond_pool.clean();
}

os_pool_counters os_mutex_pool_stats()
{
    return mutex_pool.stats();
}

os_pool_counters os_cond_pool_stats()
{
    return cond_pool.stats();
}

#endif
