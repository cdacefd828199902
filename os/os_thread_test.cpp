/*
 * Exercises the thread registry, the recursive mutex and the engine mutex through their public
 * calls. Apart from the stack-size test, the registry and engine scenarios run in forked children,
 * so their records and init counts do not leak into other tests; a child passes by returning 0,
 * and CHILD_CHECK returns 1 at the first failure. The visitors at the top look into the registry
 * through OS_ThreadWalk, and live counts taken before and after show whether records and pooled
 * objects were given back. The mutex tests run in the test process on mutexes of their own.
 */
#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/os_test_child.h"

namespace {

using os_test::child_exit_code;
using os_test::child_status;

// Waits, boundedly, until the condition holds.
template <class Condition>
bool eventually(Condition condition)
{
    // Up to 1000 sleeps of 5 ms, so about 5 seconds, and one last look after the final sleep.
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        ut_sleep_ms(5);
    }
    return condition();
}

int count_visit(os_thread*, void* user)
{
    ++*static_cast<int*>(user);
    // 0 lets the walk go on; any other value would stop it.
    return 0;
}

int listed_count()
{
    int count = 0;
    OS_ThreadWalk(count_visit, &count);
    return count;
}

struct search {
    os_thread* wanted;
    bool found;
};

int find_visit(os_thread* record, void* user)
{
    search* s = static_cast<search*>(user);
    // Keeps an earlier match, since the walk goes on over the remaining records.
    s->found = s->found || record == s->wanted;
    return 0;
}

// The pointer is compared but not followed, so the tests can ask about a record that was already
// freed.
bool is_listed(os_thread* record)
{
    search s = {record, false};
    OS_ThreadWalk(find_visit, &s);
    return s.found;
}

// Equal snapshots before and after a scenario show that the mutexes and conditions it took from
// the pools went back.
struct pool_live {
    int32_t mutexes;
    int32_t conds;
    bool operator==(const pool_live& other) const { return mutexes == other.mutexes && conds == other.conds; }
};

pool_live pools_now()
{
    return {os_mutex_pool_stats().live, os_cond_pool_stats().live};
}

TEST(ThreadRegistry, InitFiniPairsAndAFreshStartAfterTheLast)
{
    EXPECT_EQ(0, child_exit_code([] {
        const pool_live before = pools_now();
        CHILD_CHECK(OS_Fini() == 0);  // unmatched: nothing
        os_thread* me = OS_Init();
        CHILD_CHECK(me != nullptr && OS_Me() == me);
        // The second init returns null but still counts, so two OS_Fini calls are needed below.
        CHILD_CHECK(OS_Init() == nullptr);
        CHILD_CHECK(OS_Fini() == 0);
        // The count went from 2 to 1, so the record must have survived.
        CHILD_CHECK(os_thread_live_records() == 1 && is_listed(me) && OS_Me() == me);
        CHILD_CHECK(OS_Fini() == 0);
        CHILD_CHECK(os_thread_live_records() == 0 && pools_now() == before);
        CHILD_CHECK(OS_Fini() == 0 && pools_now() == before);

        // Registers without any init, which also makes the registry lock; the OS_Fini below has to
        // clear up both.
        os_thread* again = OS_Me();
        CHILD_CHECK(again != nullptr && os_thread_live_records() == 1);
        CHILD_CHECK(OS_Init() == again);  // the first init keeps the record
        CHILD_CHECK(os_thread_live_records() == 1);
        CHILD_CHECK(OS_Fini() == 0);
        CHILD_CHECK(os_thread_live_records() == 0 && pools_now() == before);
        return 0;
    }));
}

TEST(ThreadRegistry, AttachCountsAndTheLastDetachFrees)
{
    EXPECT_EQ(0, child_exit_code([] {
        OS_Init();
        // The init count is still 1; detaching frees the record without touching it.
        CHILD_CHECK(OS_Detach_Thread() == 0);  // frees the init record
        CHILD_CHECK(OS_Detach_Thread() == 0 && os_thread_live_records() == 0);
        os_thread* me = OS_Me();
        CHILD_CHECK(OS_Attach_Thread() == me && OS_Attach_Thread() == me);
        // OS_Me starts the count at 1 and the two attaches make it 3, so the detaches give 2, 1
        // and then 0.
        CHILD_CHECK(OS_Detach_Thread() == 2 && OS_Detach_Thread() == 1);
        CHILD_CHECK(os_thread_live_records() == 1);
        CHILD_CHECK(OS_Detach_Thread() == 0);
        CHILD_CHECK(os_thread_live_records() == 0 && !is_listed(me));
        CHILD_CHECK(OS_Fini() == 0);
        return 0;
    }));
}

struct stopper {
    int calls = 0;
};

int stop_at_second(os_thread*, void* user)
{
    // Nonzero at the second record ends the walk there.
    return ++static_cast<stopper*>(user)->calls == 2 ? 1 : 0;
}

// Calls back into the registry while the walk holds its lock. It gets the walking thread's record,
// whichever record is being visited.
int call_me(os_thread*, void* user)
{
    *static_cast<os_thread**>(user) = OS_Me();
    return 0;
}

void wait_for_wake(void*)
{
    OS_Wait();
}

TEST(ThreadRegistry, WalkFindsStartedThreadsAndStops)
{
    EXPECT_EQ(0, child_exit_code([] {
        os_thread* host = OS_Init();
        os_thread* started[2];
        for (os_thread*& record : started)
            CHILD_CHECK((record = OS_Begin_Thread_Attachable(wait_for_wake, nullptr, 0, nullptr, 0, 1)) != nullptr);
        // The host and the two started threads make 3; each thread is listed before its start call
        // returns.
        CHILD_CHECK(is_listed(started[0]) && is_listed(started[1]) && listed_count() == 3);

        stopper s;
        // Stopping early is not an error: the walk still returns 0, and with three records listed
        // a count of 2 proves the stop.
        CHILD_CHECK(OS_ThreadWalk(stop_at_second, &s) == 0 && s.calls == 2);
        os_thread* seen = nullptr;
        CHILD_CHECK(OS_ThreadWalk(call_me, &seen) == 0 && seen == host);
        CHILD_CHECK(OS_ThreadWalk(nullptr, nullptr) == 0);

        for (os_thread* record : started) {
            // The wake may come before the thread reaches OS_Wait, so the test relies on the event
            // keeping it.
            OS_Wakeup(record, 1);
            CHILD_CHECK(OS_WaitOnThreadTermination(record) == 0);
        }
        CHILD_CHECK(OS_Fini() == 0 && os_thread_live_records() == 0);
        return 0;
    }));
}

// Each forked child changes its own copy, so a count from one test does not show up in another.
std::atomic<int> finished{0};

void finish(void*)
{
    finished.fetch_add(1);
}

TEST(ThreadRegistry, JoinableRecordsStayUntilJoinedOnce)
{
    EXPECT_EQ(0, child_exit_code([] {
        OS_Init();
        os_thread* record = OS_Begin_Thread_Attachable(finish, nullptr, 0, nullptr, 0, 1);
        CHILD_CHECK(record != nullptr);
        CHILD_CHECK(eventually([] { return finished.load() == 1; }));
        ut_sleep_ms(50);  // the thread detaches after its function
        // The host's record and that of the ended thread, which is kept for its join.
        CHILD_CHECK(is_listed(record) && os_thread_live_records() == 2);
        CHILD_CHECK(OS_WaitOnThreadTermination(record) == 0);
        CHILD_CHECK(!is_listed(record) && os_thread_live_records() == 1);
        // The record is freed by now; the second call finds it unlisted and returns 0 without
        // joining.
        CHILD_CHECK(OS_WaitOnThreadTermination(record) == 0 && os_thread_live_records() == 1);

        // Two joiners at once: one join, one free.
        os_thread* waiting = OS_Begin_Thread_Attachable(wait_for_wake, nullptr, 0, nullptr, 0, 1);
        CHILD_CHECK(waiting != nullptr);
        // Both calls return 0, one from the real join and one turned away, so the live count below
        // is what shows a single free.
        std::atomic<int> results{0};
        std::thread a([&] { results += OS_WaitOnThreadTermination(waiting) == 0 ? 1 : 0; });
        std::thread b([&] { results += OS_WaitOnThreadTermination(waiting) == 0 ? 1 : 0; });
        // Gives both joiners time to get in while the thread still waits; the expected results
        // hold in either order.
        ut_sleep_ms(50);
        OS_Wakeup(waiting, 1);
        a.join();
        b.join();
        CHILD_CHECK(results.load() == 2 && os_thread_live_records() == 1);
        CHILD_CHECK(OS_Fini() == 0 && os_thread_live_records() == 0);
        return 0;
    }));
}

TEST(ThreadRegistry, DetachedThreadsFreeTheirRecords)
{
    EXPECT_EQ(0, child_exit_code([] {
        OS_Init();
        os_thread* record = OS_Begin_Thread_Attachable(finish, nullptr, 0, nullptr, 0, 0);
        CHILD_CHECK(record != nullptr);
        // The new record was counted before the start call returned, so a count of 1 means that
        // the thread has freed it again.
        CHILD_CHECK(eventually([] { return os_thread_live_records() == 1; }));
        CHILD_CHECK(!is_listed(record));
        CHILD_CHECK(OS_WaitOnThreadTermination(record) == 0);  // not joinable, not listed
        CHILD_CHECK(OS_Fini() == 0);
        return 0;
    }));
}

struct stack_probe {
    size_t size;
};

// Asks for the attributes the running thread really has; 0 means they could not be read.
size_t own_stack_size()
{
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

void measure_stack(void* user)
{
    static_cast<stack_probe*>(user)->size = own_stack_size();
}

size_t started_stack(uint32_t request)
{
    stack_probe probe = {0};
    os_thread* record = OS_Begin_Thread_Attachable(measure_stack, nullptr, request, &probe, 0, 1);
    // The join comes before the probe is read, so the thread has written its size and no longer
    // uses this stack frame. A failed start gives 0, which is below every row's lower bound.
    if (record == nullptr || OS_WaitOnThreadTermination(record) != 0)
        return 0;
    return probe.size;
}

TEST(ThreadRegistry, StackSizes)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer enlarges every thread's stack";
#endif
    // Runs in the test process itself, so the OS_Fini at the end must leave the registry empty for
    // later tests.
    OS_Init();
    size_t standard = 0;
    // A plain thread shows the platform's default, which a request of 0 must match exactly: the
    // last row allows standard up to, but not including, standard + 1.
    std::thread([&] { standard = own_stack_size(); }).join();
    const size_t slack = 64 * 1024;
    struct row {
        uint32_t request;
        size_t at_least;
        size_t below;
    };
    // The first row asks for 65536 and must get the minimum of 262144; the slack accepts sizes up
    // to 327679, in case the system adds to the request.
    const row rows[] = {
        {65536, 262144, 262144 + slack},
        {1048576, 1048576, 1048576 + slack},
        {0, standard, standard + 1},
    };
    for (const row& r : rows) {
        const size_t size = started_stack(r.request);
        EXPECT_GE(size, r.at_least) << r.request;
        EXPECT_LT(size, r.below) << r.request;
    }
    EXPECT_EQ(0, OS_Fini());
}

// Runs one call on a thread of its own.
template <class Call>
int32_t on_other_thread(Call call)
{
    // A value that none of the calls made through this helper returns, so a call that did not run
    // would show.
    int32_t result = -100;
    std::thread([&] { result = call(); }).join();
    return result;
}

TEST(RecursiveMutex, OwnerDepthAndOtherThreads)
{
    a_os_mutex mutex = {nullptr, 0, 0};
    ASSERT_EQ(0, OS_MutexInit(&mutex));
    auto other_try = [&] { return on_other_thread([&] { return OS_MutexTryGet(&mutex); }); };
    auto other_give = [&] { return on_other_thread([&] { return OS_MutexGive(&mutex); }); };
    struct step {
        const char* what;
        int32_t result;
        int32_t expected;
    };
    // The initialisers run from top to bottom, so the table is the script itself and moving a row
    // changes the depths after it. The first, second and fourth rows take the owner to depth 3;
    // the gives then return 2, 1, 0 and finally -1. A give by another thread returns -1 and must
    // leave the depth alone.
    const step steps[] = {
        {"get", OS_MutexGet(&mutex), 0},
        {"owner's try", OS_MutexTryGet(&mutex), 1},
        {"other's try while held", other_try(), 0},
        {"get again", OS_MutexGet(&mutex), 0},
        {"give at depth 3", OS_MutexGive(&mutex), 2},
        {"other's try at depth 2", other_try(), 0},
        {"other's give", other_give(), -1},
        {"give at depth 2", OS_MutexGive(&mutex), 1},
        {"last give", OS_MutexGive(&mutex), 0},
        {"give at depth 0", OS_MutexGive(&mutex), -1},
        {"other takes and gives", on_other_thread([&] {
             return OS_MutexTryGet(&mutex) == 1 && OS_MutexGive(&mutex) == 0 ? 1 : 0;
         }),
         1},
        {"get after the other", OS_MutexGet(&mutex), 0},
        {"give after the other", OS_MutexGive(&mutex), 0},
    };
    for (const step& s : steps)
        EXPECT_EQ(s.expected, s.result) << s.what;
    EXPECT_EQ(0, OS_MutexFini(&mutex));
    // The cleared holder marks the mutex as not made, the state tested next.
    EXPECT_EQ(nullptr, mutex.holder);
}

TEST(RecursiveMutex, NullAndUninitialisedMutexesDoNothing)
{
    a_os_mutex never = {nullptr, 0, 0};
    // One null pointer and one mutex that was not initialised; both must behave alike.
    for (a_os_mutex* m : {static_cast<a_os_mutex*>(nullptr), &never}) {
        EXPECT_EQ(0, OS_MutexGet(m));
        // 0 here means not taken, unlike the 1 of a successful try.
        EXPECT_EQ(0, OS_MutexTryGet(m));
        EXPECT_EQ(0, OS_MutexGive(m));
        EXPECT_EQ(0, OS_MutexFini(m));
    }
    EXPECT_EQ(0, OS_MutexInit(nullptr));
    EXPECT_EQ(0, never.depth);
}

TEST(RecursiveMutex, ContentionKeepsTheExactCount)
{
    a_os_mutex mutex = {nullptr, 0, 0};
    OS_MutexInit(&mutex);
    // Deliberately not atomic: if two threads were ever inside together, increments could be lost
    // and the sum would fall short of 800000.
    long long counter = 0;
    const int kThreads = 8;
    const int kRounds = 100000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                OS_MutexGet(&mutex);
                // The second get makes each round pass through depth 2, so a first give that
                // released the mutex too early could let another thread in.
                OS_MutexGet(&mutex);
                ++counter;
                OS_MutexGive(&mutex);
                OS_MutexGive(&mutex);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(static_cast<long long>(kThreads) * kRounds, counter);
    OS_MutexFini(&mutex);
}

void wake_host_and_end(void* host)
{
    // Does not return, so the detach happens inside this call and not in the code that started the
    // thread.
    OS_End_Thread_Wakeup(static_cast<os_thread*>(host), 7);
}

struct own_wait {
    int32_t seen;
};

void wait_on_self(void* user)
{
    static_cast<own_wait*>(user)->seen = OS_Wait();
}

TEST(ThreadRegistry, WakeValues)
{
    EXPECT_EQ(0, child_exit_code([] {
        os_thread* host = OS_Init();
        // The waking thread has no record and needs none. It is joined first, so the value is in
        // place before the wait starts.
        std::thread([host] { OS_Wakeup(host, 42); }).join();
        CHILD_CHECK(OS_WaitEx(host) == 42);

        const int32_t live = os_thread_live_records();
        CHILD_CHECK(OS_Begin_Thread_Attachable(wake_host_and_end, nullptr, 0, host, 0, 0) != nullptr);
        CHILD_CHECK(OS_WaitEx(host) == 7);
        // The started thread is not joinable, so its record must go by itself and bring the count
        // back.
        CHILD_CHECK(eventually([live] { return os_thread_live_records() == live; }));

        own_wait w = {0};
        os_thread* waiter = OS_Begin_Thread_Attachable(wait_on_self, nullptr, 0, &w, 0, 1);
        // The 1 is the result of signalling the event, not the value 5 that is passed on.
        CHILD_CHECK(waiter != nullptr && OS_Wakeup(waiter, 5) == 1);
        // The join makes sure that the thread has stored what it saw.
        CHILD_CHECK(OS_WaitOnThreadTermination(waiter) == 0 && w.seen == 5);

        CHILD_CHECK(OS_SetTLS(host, 9) == reinterpret_cast<intptr_t>(host) && OS_GetTLS(host) == 9);
        CHILD_CHECK(OS_Fini() == 0);
        return 0;
    }));
}

TEST(ThreadRegistry, NullRecordsAndFunctionsDoNothing)
{
    EXPECT_EQ(0, child_exit_code([] {
        os_thread* host = OS_Init();
        const int32_t live = os_thread_live_records();
        int local = 0;
        CHILD_CHECK(OS_Wakeup(nullptr, 1) == 0 && OS_WaitEx(nullptr) == 0);
        CHILD_CHECK(OS_SetTLS(nullptr, 1) == 0 && OS_GetTLS(nullptr) == 0);
        CHILD_CHECK(OS_TerminateThread(nullptr) == 0);
        CHILD_CHECK(OS_WaitOnThreadTermination(nullptr) == 0);
        // The address of a local int is not on the list, so the call must return before reading it
        // as a record.
        CHILD_CHECK(OS_WaitOnThreadTermination(reinterpret_cast<os_thread*>(&local)) == 0);
        CHILD_CHECK(OS_WaitOnThreadTermination(host) == 0);  // not joinable
        CHILD_CHECK(OS_Begin_Thread_Attachable(nullptr, nullptr, 0, nullptr, 0, 1) == nullptr);
        CHILD_CHECK(os_thread_live_records() == live && is_listed(host));
        // The thread has no record, and detaching gives 0.
        int32_t detached = on_other_thread([] { return OS_Detach_Thread(); });
        CHILD_CHECK(detached == 0);
        CHILD_CHECK(OS_Fini() == 0);
        return 0;
    }));
}

void sleep_long(void*)
{
    // Outlasts the 5 seconds for which the child's main thread waits, so the sleeper does not end
    // by itself first.
    sleep(30);
}

TEST(ThreadRegistry, TerminateThreadEndsTheProcess)
{
    // Uses the wait status because a child killed by a signal has no exit code. The helper returns
    // -1 when it kills a child for running too long, so its own SIGKILL cannot pass for the
    // expected one.
    const int status = child_status([] {
        OS_Init();
        os_thread* sleeper = OS_Begin_Thread_Attachable(sleep_long, nullptr, 0, nullptr, 0, 1);
        if (sleeper != nullptr)
            OS_TerminateThread(sleeper);
        // Time for the signal to take effect; a child that survives it returns 1 and fails the
        // test.
        ut_sleep_ms(5000);
        return 1;
    });
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST(EngineMutex, ExistsExactlyWhileRunningAsEngine)
{
    EXPECT_EQ(0, child_exit_code([] {
        const int32_t before = os_mutex_pool_stats().live;
        OS_GetTmpCleanerMutex();  // flag clear: nothing
        OS_GiveTmpCleanerMutex();
        CHILD_CHECK(os_mutex_pool_stats().live == before);
        CHILD_CHECK(OS_SetRunningAsEngine(1) == 0);
        // Setting the flag again gives 1 and must not make another mutex: the live count rises by
        // one in all.
        CHILD_CHECK(OS_SetRunningAsEngine(1) == 1);
        CHILD_CHECK(os_mutex_pool_stats().live == before + 1);
        OS_GetTmpCleanerMutex();
        // Taken twice by the same thread, which would block here if the mutex were not recursive.
        OS_GetTmpCleanerMutex();
        OS_GiveTmpCleanerMutex();
        OS_GiveTmpCleanerMutex();
        // A missing give would leave this thread blocked until the helper's time limit kills the
        // child, and the test would fail.
        CHILD_CHECK(on_other_thread([] {
                        OS_GetTmpCleanerMutex();  // free again: does not block
                        OS_GiveTmpCleanerMutex();
                        return 1;
                    }) == 1);
        CHILD_CHECK(OS_SetRunningAsEngine(0) == 0);
        // Clearing the flag must give the mutex back to the pool.
        CHILD_CHECK(os_mutex_pool_stats().live == before);
        return 0;
    }));
}

}  // namespace
