// The thread registry (threaded build): every registered thread has a record
// with a wait/wake event, found through a thread key and listed newest first
// under the registry lock, a recursive mutex.
#if UT_THREADED

#include <cstring>

#include "os/os_internal.h"
#include "os/workcore.h"
#include "utils/etc/ut_memory.h"

// A record belongs to one thread, but others reach into it by pointer. The wake and tls values are
// therefore read and written atomically, while the list link and being_joined change under the
// registry lock once the record is listed.
struct os_thread {
    os_thread* next;
    int32_t reserved;
    int32_t wake;
    a_ut_event event;
    pthread_t thread;
    // Changed by the owning thread alone, so it needs no lock; it starts at 1 for the registration
    // itself.
    int32_t attach_count;
    int32_t tls;
    // Nonzero keeps the record listed after its thread has ended, until a join or the last OS_Fini
    // frees it.
    int32_t joinable;
    int32_t being_joined;  // under the registry lock
};

namespace {

// In bytes; a smaller nonzero request is raised to this.
const size_t kMinimumStackSize = 262144;

// Serialises making and returning the registry lock and the init count's
// steps from and to 0.
pthread_mutex_t registry_guard = PTHREAD_MUTEX_INITIALIZER;
// A null holder means that the lock does not exist at the moment.
a_os_mutex registry_lock = {nullptr, 0, 0};
int32_t init_count = 0;  // under the registry lock
os_thread* registry_head = nullptr;
pthread_key_t thread_key;
// Includes joinable records whose threads have ended but were not yet joined.
int32_t live_records = 0;

class guard_scope {
public:
    guard_scope() { pthread_mutex_lock(&registry_guard); }
    ~guard_scope() { pthread_mutex_unlock(&registry_guard); }
    guard_scope(const guard_scope&) = delete;
    guard_scope& operator=(const guard_scope&) = delete;
};

// Caller holds the guard.
void make_registry_lock()
{
    if (registry_lock.holder != nullptr)
        return;
    // Built aside and then published by one release store, because ensure_registry_lock tests the
    // holder without the guard and must not see a half-made lock.
    a_os_mutex fresh = {nullptr, 0, 0};
    OS_MutexInit(&fresh);
    __atomic_store_n(&registry_lock.holder, fresh.holder, __ATOMIC_RELEASE);
}

// The test before the guard is more than a shortcut: OS_Init and OS_Fini get here through
// register_thread and detach_record with the guard already held, and the guard is not recursive.
void ensure_registry_lock()
{
    if (__atomic_load_n(&registry_lock.holder, __ATOMIC_ACQUIRE) != nullptr)
        return;
    guard_scope guard;
    make_registry_lock();
}

// Holds the registry lock, made first when it does not exist.
class registry_scope {
public:
    registry_scope()
    {
        ensure_registry_lock();
        OS_MutexGet(&registry_lock);
    }
    ~registry_scope() { OS_MutexGive(&registry_lock); }
    registry_scope(const registry_scope&) = delete;
    registry_scope& operator=(const registry_scope&) = delete;
};

// Read afresh at each use, since the last OS_Fini replaces the key.
pthread_key_t current_key()
{
    return __atomic_load_n(&thread_key, __ATOMIC_ACQUIRE);
}

os_thread* current_record()
{
    return static_cast<os_thread*>(pthread_getspecific(current_key()));
}

// Caller holds the registry lock.
void unlink_record(os_thread* record)
{
    // Walks the links rather than the records, so removing the head needs no case of its own; a
    // record that is not listed changes nothing.
    for (os_thread** link = &registry_head; *link != nullptr; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            record->next = nullptr;
            return;
        }
    }
}

// Compares addresses without reading the record, so a pointer to a freed one can be asked about.
// Caller holds the registry lock.
bool is_listed(const os_thread* record)
{
    for (const os_thread* r = registry_head; r != nullptr; r = r->next)
        if (r == record)
            return true;
    return false;
}

// The record must be off the list first, or a walk would follow its link into freed memory.
void free_record(os_thread* record)
{
    ut_pthread_close_semaphore(&record->event);
    ut_free(record);
    __atomic_sub_fetch(&live_records, 1, __ATOMIC_RELAXED);
}

// Makes the calling thread's record, stores it under the key and puts it at the head of the list.
// Callers first check that the thread has none, as a second record would replace the first under
// the key.
os_thread* register_thread(int32_t joinable)
{
    os_thread* record = static_cast<os_thread*>(ut_malloc_or_die(sizeof(os_thread)));
    memset(static_cast<void*>(record), 0, sizeof *record);
    record->thread = static_cast<pthread_t>(-1);
    record->attach_count = 1;
    record->joinable = joinable;
    ut_pthread_open_semaphore(&record->event, 0);
    __atomic_add_fetch(&live_records, 1, __ATOMIC_RELAXED);

    record->thread = pthread_self();
    pthread_setspecific(current_key(), record);
    registry_scope lock;
    record->next = registry_head;
    registry_head = record;
    return record;
}

// Detaches the calling thread's record; a joinable one stays listed for
// its join. The result is that of clearing the key.
int detach_record(os_thread* record)
{
    if (record->joinable == 0) {
        {
            registry_scope lock;
            unlink_record(record);
        }
        // By now no walk can reach the record, so freeing it needs no lock.
        free_record(record);
    }
    return pthread_setspecific(current_key(), nullptr);
}

// A new key reads as null in every thread, so threads that still held a pointer to a record freed
// by OS_Fini no longer find it.
void replace_key()
{
    pthread_key_t fresh;
    pthread_key_delete(current_key());
    pthread_key_create(&fresh, nullptr);
    __atomic_store_n(&thread_key, fresh, __ATOMIC_RELEASE);
}

// Lives on the creator's stack, so it is valid just until the creator has been signalled.
struct start_record {
    os_thread* creator;
    os_thread* result;
    a_ut_event started;
    os_thread_fn function;
    void* user;
    int32_t joinable;
};

void* start_routine(void* argument)
{
    start_record* start = static_cast<start_record*>(argument);
    start->result = register_thread(start->joinable);
    // Copied out before the signal, after which the creator may return and its stack frame be
    // gone.
    const os_thread_fn function = start->function;
    void* const user = start->user;
    ut_pthread_signal_semaphore(&start->started);  // the last touch of the start record
    function(user);
    // The function may have detached its own thread already. Otherwise the record goes whatever
    // its attach count is.
    if (os_thread* record = current_record())
        detach_record(record);
    return nullptr;
}

bool set_attributes(pthread_attr_t* attributes, uint32_t stack_size, int32_t joinable)
{
    pthread_attr_setscope(attributes, PTHREAD_SCOPE_SYSTEM);
    pthread_attr_setdetachstate(attributes, joinable != 0 ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
    if (stack_size == 0)
        return true;
    // A request of 65536 becomes 262144, one of 1048576 stays, and 0 has kept the platform's
    // default above.
    size_t size = stack_size > kMinimumStackSize ? stack_size : kMinimumStackSize;
    return pthread_attr_setstacksize(attributes, size) == 0;
}

}  // namespace

os_thread* OS_Init(void)
{
    // Held to the end, so a concurrent last OS_Fini cannot take the lock away between the count
    // and the registration.
    guard_scope guard;
    make_registry_lock();
    OS_MutexGet(&registry_lock);
    const bool first = init_count++ == 0;
    OS_MutexGive(&registry_lock);
    if (!first)
        return nullptr;  // later calls give the release's result, 0
    // A thread registered earlier through OS_Me keeps its record and gets it back here.
    os_thread* record = current_record();
    return record != nullptr ? record : register_thread(0);
}

int32_t OS_Fini(void)
{
    guard_scope guard;
    if (registry_lock.holder == nullptr)
        return 0;
    OS_MutexGet(&registry_lock);
    // A count of 0 stays 0, so an unmatched call does no harm to later pairs. With two inits the
    // first call leaves 1 and stops here.
    if (init_count == 0 || --init_count != 0)
        return OS_MutexGive(&registry_lock);
    // Clears the caller's key too; a joinable record stays listed and is freed by the loop below.
    if (os_thread* record = current_record())
        detach_record(record);
    while (os_thread* record = registry_head) {
        registry_head = record->next;
        free_record(record);
    }
    OS_MutexGive(&registry_lock);
    // Clears the holder, so the next use makes a fresh lock.
    OS_MutexFini(&registry_lock);
    replace_key();
    return 0;
}

os_thread* OS_Me(void)
{
    os_thread* record = current_record();
    return record != nullptr ? record : register_thread(0);
}

os_thread* OS_Attach_Thread(void)
{
    os_thread* record = current_record();
    if (record == nullptr)
        return register_thread(0);
    ++record->attach_count;
    return record;
}

int32_t OS_Detach_Thread(void)
{
    os_thread* record = current_record();
    if (record == nullptr)
        return 0;
    // With one registration and two attaches the count is 3, and three calls give 2, 1 and 0.
    if (record->attach_count > 1)
        return --record->attach_count;
    record->attach_count = 0;
    return detach_record(record);
}

void OS_End_Thread(void)
{
    OS_Detach_Thread();
    pthread_exit(nullptr);
}

void OS_End_Thread_Wakeup(os_thread* thread, int32_t value)
{
    // Detaching comes first, so the woken thread finds this one's detach already done.
    OS_Detach_Thread();
    OS_Wakeup(thread, value);
    pthread_exit(nullptr);
}

int32_t OS_Wakeup(os_thread* thread, int32_t value)
{
    if (thread == nullptr)
        return 0;
    // Stored before the signal so that the woken thread reads it. A second wake before the wait
    // overwrites the first value.
    __atomic_store_n(&thread->wake, value, __ATOMIC_RELEASE);
    return ut_pthread_signal_semaphore(&thread->event);
}

int32_t OS_WaitEx(os_thread* thread)
{
    if (thread == nullptr)
        return 0;
    ut_pthread_waiton_semaphore(&thread->event);
    return __atomic_load_n(&thread->wake, __ATOMIC_ACQUIRE);
}

int32_t OS_Wait(void)
{
    return OS_WaitEx(OS_Me());
}

// Only a listed joinable record that nobody else is joining is joined, so
// no thread is joined twice and no record in use is freed.
int32_t OS_WaitOnThreadTermination(os_thread* thread)
{
    if (thread == nullptr)
        return 0;
    pthread_t joined;
    {
        registry_scope lock;
        if (!is_listed(thread) || thread->joinable == 0 || thread->being_joined != 0)
            return 0;
        // Stays set until the record is freed, which turns away later joiners.
        thread->being_joined = 1;
        joined = thread->thread;
    }
    // Joined without the registry lock, because the thread may still need that lock before it
    // ends.
    int rc = pthread_join(joined, nullptr);
    {
        registry_scope lock;
        unlink_record(thread);
    }
    free_record(thread);
    return rc;
}

int32_t OS_TerminateThread(os_thread* thread)
{
    if (thread == nullptr)
        return 0;
    // SIGKILL ends the whole process, not just the thread it is sent to.
    return pthread_kill(thread->thread, SIGKILL) == 0 ? 1 : 0;
}

int32_t OS_ThreadWalk(os_thread_visitor visitor, void* user)
{
    if (visitor == nullptr)
        return 0;
    ensure_registry_lock();
    // Held during the visits; being recursive, it lets a visitor register, detach or walk again. A
    // nested walk returns the depth left, 1, instead of 0.
    OS_MutexGet(&registry_lock);
    for (os_thread* record = registry_head; record != nullptr;) {
        os_thread* next = record->next;  // the visitor may detach its own record
        if (visitor(record, user) != 0)
            break;
        record = next;
    }
    return OS_MutexGive(&registry_lock);
}

os_thread* OS_Begin_Thread_Attachable(os_thread_fn function, void*, uint32_t stack_size, void* user, int32_t,
                                      int32_t joinable)
{
    if (function == nullptr)
        return nullptr;
    start_record start;
    // Registers the caller as well when it has no record yet.
    start.creator = OS_Me();
    start.result = nullptr;
    start.function = function;
    start.user = user;
    start.joinable = joinable;
    ut_pthread_open_semaphore(&start.started, 0);

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int rc = -1;
    pthread_t thread;
    if (set_attributes(&attributes, stack_size, joinable))
        rc = pthread_create(&thread, &attributes, start_routine, &start);
    pthread_attr_destroy(&attributes);
    // Waits until the new thread has registered itself and filled in the result, and keeps the
    // start record alive until then.
    if (rc == 0)
        ut_pthread_waiton_semaphore(&start.started);
    ut_pthread_close_semaphore(&start.started);
    return rc == 0 ? start.result : nullptr;
}

intptr_t OS_SetTLS(os_thread* thread, int32_t value)
{
    if (thread == nullptr)
        return 0;
    __atomic_store_n(&thread->tls, value, __ATOMIC_RELAXED);
    // The result is the record's address, not the value.
    return reinterpret_cast<intptr_t>(thread);
}

int32_t OS_GetTLS(os_thread* thread)
{
    return thread != nullptr ? __atomic_load_n(&thread->tls, __ATOMIC_RELAXED) : 0;
}

void os_thread_module_hook(int32_t reason, int32_t module)
{
    if (module != kOsModuleId)
        return;
    if (reason == 1) {
        pthread_key_t fresh;
        // Without a destructor, a thread's exit does not free its record; that takes a detach, a
        // join or the last OS_Fini.
        pthread_key_create(&fresh, nullptr);
        __atomic_store_n(&thread_key, fresh, __ATOMIC_RELEASE);
    } else if (reason == 0) {
        pthread_key_delete(current_key());
    }
}

int32_t os_thread_live_records()
{
    return __atomic_load_n(&live_records, __ATOMIC_RELAXED);
}

#endif
