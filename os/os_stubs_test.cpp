/*
 * Calls the thread and mutex functions in turn and compares their results with a table of fixed
 * values, then calls those whose results are not checked, where returning at all is the test.
 */
#include <gtest/gtest.h>

#include "os/workcore.h"

namespace {

TEST(StubTest, ThreadAndMutexCalls)
{
    a_os_mutex mutex = {nullptr, 0, 0};
    struct row {
        const char* call;
        intptr_t result;
        intptr_t expected;
    };
    // Pointers and integers are both held as intptr_t. The calls run while the table is built, in
    // the order written, so OS_SetTLS stores 5 before OS_GetTLS reads it, though the two name
    // different threads. OS_MutexTryGet gives 1 where the other mutex calls give 0.
    const row rows[] = {
        {"OS_Init", reinterpret_cast<intptr_t>(OS_Init()), 0},
        {"OS_Me", reinterpret_cast<intptr_t>(OS_Me()), 0},
        {"OS_Attach_Thread", reinterpret_cast<intptr_t>(OS_Attach_Thread()), 0},
        {"OS_Begin_Thread_Attachable",
         reinterpret_cast<intptr_t>(OS_Begin_Thread_Attachable([](void*) {}, nullptr, 0, nullptr, 0, 1)), 0},
        {"OS_Wait", OS_Wait(), 0},
        {"OS_WaitEx", OS_WaitEx(nullptr), 0},
        {"OS_WaitOnThreadTermination", OS_WaitOnThreadTermination(nullptr), 0},
        {"OS_TerminateThread", OS_TerminateThread(nullptr), 0},
        {"OS_Wakeup", OS_Wakeup(nullptr, 3), 0},
        {"OS_ThreadWalk", OS_ThreadWalk([](os_thread*, void*) { return 1; }, nullptr), 0},
        {"OS_Detach_Thread", OS_Detach_Thread(), 0},
        {"OS_Fini", OS_Fini(), 0},
        {"OS_MutexInit", OS_MutexInit(&mutex), 0},
        {"OS_MutexGet", OS_MutexGet(&mutex), 0},
        {"OS_MutexTryGet", OS_MutexTryGet(&mutex), 1},
        {"OS_MutexGive", OS_MutexGive(&mutex), 0},
        {"OS_MutexFini", OS_MutexFini(&mutex), 0},
        {"OS_SetTLS", OS_SetTLS(nullptr, 5), 5},
        {"OS_GetTLS", OS_GetTLS(reinterpret_cast<os_thread*>(&mutex)), 5},
        {"OS_SetRunningAsEngine", OS_SetRunningAsEngine(1), 1},
        {"OS_SetRunningAsEngine", OS_SetRunningAsEngine(0), 0},
    };
    // The call's name is printed on a mismatch, since the rows share this one check.
    for (const row& r : rows)
        EXPECT_EQ(r.expected, r.result) << r.call;
    OS_GetTmpCleanerMutex();
    OS_GiveTmpCleanerMutex();
    OS_End_Thread();  // returns: there is no thread to end
    OS_End_Thread_Wakeup(nullptr, 1);
}

}  // namespace
