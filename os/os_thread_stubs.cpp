// The thread and mutex calls of the non-threaded build: no thread is ever
// created, and the mutexes never block.
#if !UT_THREADED

#include "os/workcore.h"

namespace {

// Reads as 0 until the first OS_SetTLS.
int32_t tls_value = 0;
int32_t running_as_engine = 0;

}  // namespace

os_thread* OS_Init(void) { return nullptr; }
int32_t OS_Fini(void) { return 0; }
os_thread* OS_Me(void) { return nullptr; }
os_thread* OS_Attach_Thread(void) { return nullptr; }
int32_t OS_Detach_Thread(void) { return 0; }
void OS_End_Thread(void) {}
void OS_End_Thread_Wakeup(os_thread*, int32_t) {}
int32_t OS_Wakeup(os_thread*, int32_t) { return 0; }
int32_t OS_WaitEx(os_thread*) { return 0; }
int32_t OS_Wait(void) { return 0; }
int32_t OS_WaitOnThreadTermination(os_thread*) { return 0; }
int32_t OS_TerminateThread(os_thread*) { return 0; }
int32_t OS_ThreadWalk(os_thread_visitor, void*) { return 0; }

// The function is not run, and the null result is the same one a failed start gives in the
// threaded build.
os_thread* OS_Begin_Thread_Attachable(os_thread_fn, void*, uint32_t, void*, int32_t, int32_t)
{
    return nullptr;
}

// One process-wide value; the record is ignored.
intptr_t OS_SetTLS(os_thread*, int32_t value)
{
    tls_value = value;
    // Gives back the value, so setting 9 returns 9, where the threaded build returns the record's
    // address.
    return value;
}

int32_t OS_GetTLS(os_thread*) { return tls_value; }

int32_t OS_MutexInit(a_os_mutex*) { return 0; }
int32_t OS_MutexFini(a_os_mutex*) { return 0; }
int32_t OS_MutexGet(a_os_mutex*) { return 0; }
// Reports the mutex as taken, so a caller that goes on only after a successful try still does its
// work.
int32_t OS_MutexTryGet(a_os_mutex*) { return 1; }
int32_t OS_MutexGive(a_os_mutex*) { return 0; }

// Returns the flag it was given, so the first call with 1 already returns 1.
int32_t OS_SetRunningAsEngine(int32_t flag)
{
    running_as_engine = flag;
    return flag;
}

// No mutex stands behind this pair, whatever the engine flag is.
void OS_GetTmpCleanerMutex(void) {}
void OS_GiveTmpCleanerMutex(void) {}

#endif
