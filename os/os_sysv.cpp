// SysV semaphores shared out slot by slot from private kernel sets of N
// semaphores each. Sets with a free slot stand before full ones, so an open
// looks only at the first set. In a forked child only the sets it made are
// its own: it takes slots and removes kernel sets only in those.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1  // SEM_INFO and struct seminfo
#endif

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include "os/os_internal.h"
#include "os/workcore.h"
#include "utils/etc/ut_list.h"
#include "utils/etc/ut_memory.h"

namespace {

union semun {
    int val;
    struct semid_ds* buf;
    unsigned short* array;
    struct seminfo* __buf;
};

const int32_t kCleanupPriority = 1000;
const int kSetMode = 0777;  // shared with other users' processes

int remove_kernel_set(int32_t semid)
{
    return semctl(semid, 0, IPC_RMID);
}

bool owns_everything()
{
    return UnixForkProtection_IsChild() == 0;
}

class c_sysv_semaphore_set : public c_utils_link {
public:
    c_sysv_semaphore_set(int32_t semid, int32_t size) : semid(semid), m_creator(getpid())
    {
        if (size != 1) {
            bit_count = size;
            word_count = (size + 31) / 32;
            bits = static_cast<uint32_t*>(ut_malloc_or_die(sizeof(uint32_t) * static_cast<size_t>(word_count)));
            memset(bits, 0, sizeof(uint32_t) * static_cast<size_t>(word_count));
        }
    }

    // Removes the kernel set when the process owns it.
    ~c_sysv_semaphore_set() override
    {
        if (semid > 0 && is_own())
            remove_kernel_set(semid);
        ut_free(bits);
        semid = 0;
        used = 0;
    }

    bool is_own() const { return owns_everything() || m_creator == getpid(); }

    // The lowest free slot, now taken.
    int32_t take_slot()
    {
        ++used;
        if (bits == nullptr)
            return 0;
        for (int32_t word = 0; word < word_count; ++word) {
            if (bits[word] == UINT32_MAX)
                continue;
            int32_t bit = __builtin_ctz(~bits[word]);
            bits[word] |= 1u << bit;
            return word * 32 + bit;
        }
        return 0;  // unreachable while used stays below the size
    }

    // False when the slot was not handed out.
    bool give_slot(int32_t semnum)
    {
        if (bits == nullptr) {
            if (semnum != 0 || used == 0)
                return false;
        } else {
            if (semnum < 0 || semnum >= bit_count)
                return false;
            uint32_t mask = 1u << (semnum % 32);
            if ((bits[semnum / 32] & mask) == 0)
                return false;
            bits[semnum / 32] &= ~mask;
        }
        --used;
        return true;
    }

    int32_t semid;
    int32_t used = 0;
    uint32_t* bits = nullptr;
    int32_t bit_count = 0;
    int32_t word_count = 0;

private:
    pid_t m_creator;
};

class c_sysv_semaphore_set_iter : public c_utils_iter_base {
public:
    explicit c_sysv_semaphore_set_iter(c_utils_list_base* list) : c_utils_iter_base(list) {}
    ~c_sysv_semaphore_set_iter() override = default;

    c_sysv_semaphore_set* next() { return static_cast<c_sysv_semaphore_set*>(c_utils_iter_base::next()); }
};

class c_sysv_semaphore_set_list : public c_utils_list_base {
public:
    ~c_sysv_semaphore_set_list() override = default;

    c_sysv_semaphore_set* first_set() const { return static_cast<c_sysv_semaphore_set*>(first()); }

    void add(c_sysv_semaphore_set* set, bool at_head)
    {
        if (at_head)
            prepend(set);
        else
            append(set);
        __atomic_add_fetch(&m_count, 1, __ATOMIC_RELAXED);
    }

    void move(c_sysv_semaphore_set* set, bool to_head)
    {
        set->unlink();
        if (to_head)
            prepend(set);
        else
            append(set);
    }

    void destroy(c_sysv_semaphore_set* set)
    {
        delete set;
        __atomic_sub_fetch(&m_count, 1, __ATOMIC_RELAXED);
    }

    // Sets in the list; read without the lock by the fatal clean-up.
    int32_t count() const { return __atomic_load_n(&m_count, __ATOMIC_RELAXED); }

    c_sysv_semaphore_set* find(int32_t semid)
    {
        c_sysv_semaphore_set_iter iter(this);
        while (c_sysv_semaphore_set* set = iter.next())
            if (set->semid == semid)
                return set;
        return nullptr;
    }

private:
    int32_t m_count = 0;
};

class c_sysv_sema_set_list : public c_sysv_semaphore_set_list {
public:
#if UT_THREADED
    c_sysv_sema_set_list() { pthread_mutex_init(&m_mutex, nullptr); }
    ~c_sysv_sema_set_list() override { pthread_mutex_destroy(&m_mutex); }
    void lock() { pthread_mutex_lock(&m_mutex); }
    void unlock() { pthread_mutex_unlock(&m_mutex); }
    bool try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }

private:
    pthread_mutex_t m_mutex;
#else
    ~c_sysv_sema_set_list() override = default;
    void lock() {}
    void unlock() {}
    bool try_lock() { return true; }
#endif
};

class list_guard {
public:
    explicit list_guard(c_sysv_sema_set_list* list) : m_list(list) { m_list->lock(); }
    ~list_guard() { m_list->unlock(); }
    list_guard(const list_guard&) = delete;
    list_guard& operator=(const list_guard&) = delete;

private:
    c_sysv_sema_set_list* m_list;
};

c_sysv_sema_set_list* the_list = nullptr;
ut_onsig_handle cleanup_slot = nullptr;
int32_t set_size = 0;  // N; 0 until fixed, under the list's lock

c_sysv_sema_set_list* current_list()
{
    return __atomic_load_n(&the_list, __ATOMIC_ACQUIRE);
}

// N from Qva_MAX_NSEMS, else the system's per-set maximum, checked by making
// one such set; 1 when that fails.
int32_t fix_set_size()
{
    long long size = 0;
    const char* wanted = getenv("Qva_MAX_NSEMS");
    if (wanted != nullptr && wanted[0] != '\0')
        size = strtoll(wanted, nullptr, 10);
    if (size <= 0) {
        struct seminfo info;
        memset(&info, 0, sizeof info);
        union semun arg;
        arg.__buf = &info;
        size = semctl(0, 0, SEM_INFO, arg) >= 0 && info.semmsl > 0 ? info.semmsl : 1;
    }
    if (size > INT_MAX)
        return 1;
    int probe = semget(IPC_PRIVATE, static_cast<int>(size), IPC_CREAT | kSetMode);
    if (probe < 0)
        return 1;
    remove_kernel_set(probe);
    return static_cast<int32_t>(size);
}

// A kernel set with an id above 0 (0 and less name no set in a handle).
int32_t make_kernel_set()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int semid = semget(IPC_PRIVATE, set_size, IPC_CREAT | kSetMode);
        if (semid > 0)
            return semid;
        if (semid == 0)
            remove_kernel_set(semid);
    }
    return 0;
}

// Takes a slot for the handle under the list's lock; false when no set
// could be made.
bool take_slot(c_sysv_sema_set_list* list, a_sysv_semaphore* handle)
{
    list_guard guard(list);
    c_sysv_semaphore_set* set = list->first_set();
    bool fresh = false;
    if (set == nullptr || set->semid <= 0 || set->used >= set_size || !set->is_own()) {
        if (set_size == 0)
            set_size = fix_set_size();
        int32_t semid = make_kernel_set();
        if (semid <= 0)
            return false;
        set = new c_sysv_semaphore_set(semid, set_size);
        fresh = true;
    }
    handle->semid = set->semid;
    handle->semnum = set->take_slot();
    const bool full = set->used >= set_size;
    if (fresh)
        list->add(set, !full);
    else if (full)
        list->move(set, false);
    return true;
}

// Kernel sets go at once; no object is freed or unlinked, since this runs
// in a signal handler. The list's lock may be held by the interrupted code.
void remove_sets_for_signal(int, int32_t, int, int, int terminating, siginfo_t*, void*)
{
    c_sysv_sema_set_list* list = current_list();
    if (terminating == 0 || list == nullptr)
        return;
    const bool locked = list->try_lock();
    c_utils_link* link = list->head.next;
    for (int32_t steps = list->count() + 1; steps > 0 && link != &list->head; --steps, link = link->next) {
        c_sysv_semaphore_set* set = static_cast<c_sysv_semaphore_set*>(link);
        if (set->semid > 0 && set->is_own()) {
            remove_kernel_set(set->semid);
            set->semid = 0;
        }
    }
    if (locked)
        list->unlock();
}

}  // namespace

int sysv_open_semaphore(a_sysv_semaphore* handle, int32_t initial_value)
{
    if (handle == nullptr)
        return 0;
    handle->semid = 0;
    handle->semnum = 0;
    c_sysv_sema_set_list* list = current_list();
    if (list == nullptr || ut_onsig_will_do_cleanup() != 0 || !take_slot(list, handle))
        return 0;
    union semun arg;
    arg.val = initial_value;
    if (semctl(handle->semid, handle->semnum, SETVAL, arg) == -1) {
        sysv_close_semaphore(handle);
        handle->semid = 0;
        handle->semnum = 0;
        return 0;
    }
    return 1;
}

void sysv_close_semaphore(a_sysv_semaphore* handle)
{
    c_sysv_sema_set_list* list = current_list();
    if (handle == nullptr || list == nullptr || handle->semid <= 0)
        return;
    list_guard guard(list);
    c_sysv_semaphore_set* set = list->find(handle->semid);
    if (set == nullptr || !set->give_slot(handle->semnum))
        return;
    if (set->used > 0)
        list->move(set, true);
    else
        list->destroy(set);
}

int sysv_list_is_empty(void)
{
    c_sysv_sema_set_list* list = current_list();
    if (list == nullptr)
        return 0;
    list_guard guard(list);
    return list->is_empty() ? 1 : 0;
}

void os_sysv_load()
{
    __atomic_store_n(&the_list, new c_sysv_sema_set_list, __ATOMIC_RELEASE);
    cleanup_slot = ut_onsig_call_add(kCleanupPriority, remove_sets_for_signal, 0);
}

void os_sysv_unload()
{
    c_sysv_sema_set_list* list = current_list();
    if (list == nullptr)
        return;
    if (!owns_everything()) {
        // A forked child removes the sets it made and leaves the rest.
        list_guard guard(list);
        c_sysv_semaphore_set_iter iter(list);
        while (c_sysv_semaphore_set* set = iter.next())
            if (set->is_own())
                list->destroy(set);
        return;
    }
    ut_onsig_call_del(cleanup_slot, remove_sets_for_signal);
    cleanup_slot = nullptr;
    __atomic_store_n(&the_list, static_cast<c_sysv_sema_set_list*>(nullptr), __ATOMIC_RELEASE);
    {
        list_guard guard(list);
        while (c_utils_link* set = list->take_first())
            delete static_cast<c_sysv_semaphore_set*>(set);
    }
    delete list;
}

#if UT_THREADED
void os_sysv_hold_list_lock()
{
    c_sysv_sema_set_list* list = current_list();
    if (list != nullptr)
        list->lock();
}
#endif
