#ifndef OS_WORKCORE_H
#define OS_WORKCORE_H

// The OS layer: libworkcore_r (threaded) and libworkcore (non-threaded).
// Every name here is exported with C linkage. The pools and events exist in
// the threaded build only; the OS_ thread and mutex calls of the
// non-threaded build are stubs.

#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <sys/types.h>

#include "utils/etc/ut_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Auto-reset event, owned by the caller. Both holders come from the pools.
typedef struct a_ut_event {
    pthread_cond_t *cond;
    pthread_mutex_t *mutex;
    int32_t signalled;
} a_ut_event;

// Recursive mutex of the OS_Mutex calls, owned by the caller.
typedef struct a_os_mutex {
    pthread_mutex_t *holder;
    pthread_t owner;
    int32_t depth;
} a_os_mutex;

// A registered thread; its layout belongs to the library.
typedef struct os_thread os_thread;

typedef void (*os_thread_fn)(void *user);
typedef int (*os_thread_visitor)(os_thread *thread, void *user);

// Clean-up callback run when the process gets a fatal or terminating signal.
typedef struct ut_onsig_slot *ut_onsig_handle;
typedef void (*ut_onsig_callback)(int sig, int32_t user, int replaced, int chained, int terminating,
                                  siginfo_t *info, void *context);

// One semaphore of a shared kernel set; a semid of 0 or less names none.
typedef struct {
    int32_t semid;
    int32_t semnum;
} a_sysv_semaphore;

// Message and error print hook: gets the registered context and the text.
typedef int (*ut_print_hook)(int32_t context, const char *text);

#ifdef __cplusplus
}  // extern "C"

// Mutex object for hosts that hold one behind an interface. The slot order
// lock, unlock, free is fixed; free gives the object back.
class a_ut_vmutex {
public:
    virtual int lock() = 0;
    virtual int unlock() = 0;
    virtual void free() = 0;

protected:
    ~a_ut_vmutex() = default;
};
#else
typedef struct a_ut_vmutex a_ut_vmutex;
#endif

// Pooled pthread objects (threaded build). The holder receives an object
// that is used directly; giving it back sets the holder to NULL. A null
// holder pointer or a null holder is ignored. Every result is 0.
UT_EXPORT_C int ut_safe_pthread_mutex_init(pthread_mutex_t **holder, const pthread_mutexattr_t *attributes);
UT_EXPORT_C int ut_safe_pthread_mutex_destroy(pthread_mutex_t **holder);
UT_EXPORT_C int ut_safe_pthread_mutex_alloc(int32_t count);
UT_EXPORT_C int ut_safe_pthread_mutex_clean(void);
UT_EXPORT_C int ut_safe_pthread_cond_init(pthread_cond_t **holder, const pthread_condattr_t *attributes);
UT_EXPORT_C int ut_safe_pthread_cond_destroy(pthread_cond_t **holder);
UT_EXPORT_C int ut_safe_pthread_cond_alloc(int32_t count);
UT_EXPORT_C int ut_safe_pthread_cond_clean(void);

// Events (threaded build). Waits consume the signal.
UT_EXPORT_C int ut_pthread_open_semaphore(a_ut_event *event, int32_t initial_state);
UT_EXPORT_C int ut_pthread_close_semaphore(a_ut_event *event);
UT_EXPORT_C int ut_pthread_signal_semaphore(a_ut_event *event);
UT_EXPORT_C int ut_pthread_waiton_semaphore(a_ut_event *event);
// 1 when the event was set within the time, 0 on time-out.
UT_EXPORT_C int ut_pthread_waiton_semaphore_timed(a_ut_event *event, uint32_t milliseconds);
UT_EXPORT_C int ut_pthread_reset_semaphore(a_ut_event *event);
UT_EXPORT_C int32_t ut_pthread_test_semaphore(a_ut_event *event);

// Fork protection: IsChild is 1 in a process forked after Init, until Reset.
UT_EXPORT_C void UnixForkProtection_Init(void);
UT_EXPORT_C int32_t UnixForkProtection_IsChild(void);
UT_EXPORT_C void UnixForkProtection_Reset(void);

// Print hooks. Without a hook the text goes unchanged to standard output
// (standard error for the error forms) and the result is fflush's. Register
// with a NULL hook goes back to the stream; it returns the context.
UT_EXPORT_C int32_t ut_MsgPrint_Register(ut_print_hook hook, int32_t context);
UT_EXPORT_C int32_t ut_ErrPrint_Register(ut_print_hook hook, int32_t context);
UT_EXPORT_C int ut_MsgPrint(const char *text);
UT_EXPORT_C int ut_ErrPrint(const char *text);
// Format into 4096 bytes (cut at 4095), then print as above.
UT_EXPORT_C int ut_MsgPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
UT_EXPORT_C int ut_ErrPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A new mutex object; ends the process with "Out of memory" on failure.
UT_EXPORT_C a_ut_vmutex *UT_Vmutex_Create(void);

// Clean-ups on fatal signals: eight slots, run lowest priority first (0 to
// 32000; others never run), equal priorities in slot order. Add gives NULL
// when every slot is taken. Call_now returns 0.
UT_EXPORT_C ut_onsig_handle ut_onsig_call_add(int32_t priority, ut_onsig_callback cb, int32_t user);
UT_EXPORT_C void ut_onsig_call_del(ut_onsig_handle handle, ut_onsig_callback cb);
UT_EXPORT_C int ut_onsig_call_now(int sig, int replaced, int chained, int terminating, siginfo_t *info,
                                  void *context);
// 1 once a fatal handler has decided that the process ends.
UT_EXPORT_C int ut_onsig_will_do_cleanup(void);
// Installs the fatal handler as ZQ_INSTALL_SIG_HANDLERS directs ("C"/"S":
// the five fault signals, "N": none, else those and SIGHUP, SIGINT, SIGQUIT,
// SIGTERM). A handler saved before it is chained to; without one the process
// runs the clean-ups and aborts. With only_if_initialised, nothing happens
// before the library has loaded.
UT_EXPORT_C void ut_onsig_install_signal_handlers(int only_if_initialised);
// Lowers the soft core limit to 0 unless ZQ_ALWAYS_GEN_CORE is set (then 1).
UT_EXPORT_C int ut_want_no_core(void);

// SysV semaphores shared out of private kernel sets (mode 0777) of
// Qva_MAX_NSEMS (else the system's maximum) semaphores each. Open gives 1
// with the handle set to the initial value, or 0 with the handle cleared.
// A set leaves the kernel with its last slot, at unload or on a fatal signal.
UT_EXPORT_C int sysv_open_semaphore(a_sysv_semaphore *handle, int32_t initial_value);
UT_EXPORT_C void sysv_close_semaphore(a_sysv_semaphore *handle);
// 1 when the list exists and holds no set.
UT_EXPORT_C int sysv_list_is_empty(void);

// Threads and recursive mutexes (stubs in the non-threaded build). Each
// registered thread has a record with a wait/wake event. OS_Init and OS_Fini
// come in pairs; the last OS_Fini frees every record and must come after
// every other registered thread has ended or detached. A joinable thread's
// record stays until OS_WaitOnThreadTermination joins it. OS_TerminateThread
// sends SIGKILL, which ends the whole process. The visitor of OS_ThreadWalk
// runs under the registry lock; a nonzero answer stops the walk.
UT_EXPORT_C os_thread *OS_Init(void);
UT_EXPORT_C int32_t OS_Fini(void);
UT_EXPORT_C os_thread *OS_Me(void);
UT_EXPORT_C os_thread *OS_Attach_Thread(void);
UT_EXPORT_C int32_t OS_Detach_Thread(void);
UT_EXPORT_C void OS_End_Thread(void);
UT_EXPORT_C void OS_End_Thread_Wakeup(os_thread *thread, int32_t value);
UT_EXPORT_C int32_t OS_Wakeup(os_thread *thread, int32_t value);
UT_EXPORT_C int32_t OS_WaitEx(os_thread *thread);
UT_EXPORT_C int32_t OS_Wait(void);
UT_EXPORT_C int32_t OS_WaitOnThreadTermination(os_thread *thread);
UT_EXPORT_C int32_t OS_TerminateThread(os_thread *thread);
UT_EXPORT_C int32_t OS_ThreadWalk(os_thread_visitor visitor, void *user);
UT_EXPORT_C os_thread *OS_Begin_Thread_Attachable(os_thread_fn function, void *unused1, uint32_t stack_size,
                                                  void *user, int32_t unused2, int32_t joinable);
// The record when threaded; the value itself in the non-threaded build.
UT_EXPORT_C intptr_t OS_SetTLS(os_thread *thread, int32_t value);
UT_EXPORT_C int32_t OS_GetTLS(os_thread *thread);

// Recursive: the owner may take the mutex again; each Give undoes one take
// and returns the depth left. Give by a thread that does not hold it: -1.
UT_EXPORT_C int32_t OS_MutexInit(a_os_mutex *mutex);
UT_EXPORT_C int32_t OS_MutexFini(a_os_mutex *mutex);
UT_EXPORT_C int32_t OS_MutexGet(a_os_mutex *mutex);
UT_EXPORT_C int32_t OS_MutexTryGet(a_os_mutex *mutex);
UT_EXPORT_C int32_t OS_MutexGive(a_os_mutex *mutex);

UT_EXPORT_C int32_t OS_SetRunningAsEngine(int32_t flag);
UT_EXPORT_C void OS_GetTmpCleanerMutex(void);
UT_EXPORT_C void OS_GiveTmpCleanerMutex(void);

// The root process id is set once; until then (and after Reset) it is
// getpid(). The engine name keeps at most 255 bytes; NULL or "" clears it.
UT_EXPORT_C void OS_SetRootPid(pid_t pid);
UT_EXPORT_C void OS_ResetRootPid(void);
UT_EXPORT_C pid_t OS_GetRootPid(void);
UT_EXPORT_C void OS_SetEngineName(const char *name);
UT_EXPORT_C int32_t OS_IsEngineName(const char *name);

#endif
