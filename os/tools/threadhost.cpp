// threadhost: plays a host program of the OS layer's threads and recursive
// mutexes.
//   threadhost LIB [--threads N] [--rounds R] [--stack BYTES]
// It starts N joinable threads, wakes each and waits for its answer, lets
// them count R rounds under one shared recursive mutex, joins them and ends
// the registry. Exit 0 when every value matched, 1 on a mismatch, 2 on a
// usage or load error, 3 when the library starts no threads.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "os/workcore.h"

namespace {

struct library_calls {
    decltype(&OS_Init) init;
    decltype(&OS_Fini) fini;
    decltype(&OS_Wakeup) wakeup;
    decltype(&OS_WaitEx) wait_ex;
    decltype(&OS_Wait) wait;
    decltype(&OS_WaitOnThreadTermination) join;
    decltype(&OS_ThreadWalk) walk;
    decltype(&OS_Begin_Thread_Attachable) begin;
    decltype(&OS_MutexInit) mutex_init;
    decltype(&OS_MutexFini) mutex_fini;
    decltype(&OS_MutexGet) mutex_get;
    decltype(&OS_MutexTryGet) mutex_try_get;
    decltype(&OS_MutexGive) mutex_give;
};

// Every OS_ name a library must have.
const char* const kNames[] = {
    "OS_Init", "OS_Fini", "OS_Me", "OS_Attach_Thread", "OS_Detach_Thread", "OS_End_Thread",
    "OS_End_Thread_Wakeup", "OS_Wakeup", "OS_WaitEx", "OS_Wait", "OS_WaitOnThreadTermination",
    "OS_TerminateThread", "OS_ThreadWalk", "OS_Begin_Thread_Attachable", "OS_SetTLS", "OS_GetTLS",
    "OS_MutexInit", "OS_MutexFini", "OS_MutexGet", "OS_MutexTryGet", "OS_MutexGive", "OS_SetRunningAsEngine",
    "OS_GetTmpCleanerMutex", "OS_GiveTmpCleanerMutex", "OS_SetRootPid", "OS_ResetRootPid", "OS_GetRootPid",
    "OS_SetEngineName", "OS_IsEngineName",
};

library_calls calls;
// Set by run() before a thread starts, since the workers send their answers to this record.
os_thread* host_record = nullptr;
a_os_mutex shared = {nullptr, 0, 0};
long rounds = 100000;
// A plain variable guarded only by the shared mutex. Lost increments would make the final total
// too small, which is how a broken lock shows up.
long long counter = 0;

struct worker {
    int index;
    os_thread* record;
    bool woken_right;
};

// Blocks until the host wakes it, records whether the value was right, and answers with 1000 more.
// The worker with index 2 expects 3 and sends 1003.
void work(void* argument)
{
    worker* self = static_cast<worker*>(argument);
    const int32_t value = calls.wait();
    self->woken_right = value == self->index + 1;
    calls.wakeup(host_record, 1000 + value);
    for (long i = 0; i < rounds; ++i) {
        // Three nested takes by the same thread, the last through the try form, put the increment
        // at depth 3. Three gives must follow, or the other workers would stay locked out.
        calls.mutex_get(&shared);
        calls.mutex_get(&shared);
        calls.mutex_try_get(&shared);
        ++counter;
        calls.mutex_give(&shared);
        calls.mutex_give(&shared);
        calls.mutex_give(&shared);
    }
}

int count_record(os_thread*, void* user)
{
    // The 0 returned below keeps the walk going to the next record.
    ++*static_cast<int*>(user);
    return 0;
}

int walk_count()
{
    int count = 0;
    calls.walk(count_record, &count);
    return count;
}

int usage(const char* why)
{
    fprintf(stderr, "threadhost: %s\nusage: threadhost LIB [--threads N] [--rounds R] [--stack BYTES]\n", why);
    return 2;
}

int fail(const char* what)
{
    printf("fail: %s\n", what);
    return 1;
}

bool parse_count(const char* text, long long maximum, long long* value)
{
    char* end = nullptr;
    // strtoll reports overflow only through errno and does not clear it on success, so an old
    // value has to be removed first.
    errno = 0;
    *value = strtoll(text, &end, 10);
    return text[0] != '\0' && *end == '\0' && errno == 0 && *value >= 0 && *value <= maximum;
}

// Does not check for null, because load() has already looked up each name bound here through
// kNames.
template <class Call>
void bind(void* library, Call* call, const char* name, const char* version)
{
    *call = reinterpret_cast<Call>(dlvsym(library, name, version));
}

bool load(const char* path)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        fprintf(stderr, "threadhost: %s\n", dlerror());
        return false;
    }
    const char* slash = strrchr(path, '/');
    const char* version = slash != nullptr ? slash + 1 : path;
    // Covers the whole list, including names this host does not call, so an incomplete library is
    // refused before a thread starts.
    for (const char* name : kNames) {
        if (dlvsym(library, name, version) == nullptr) {
            fprintf(stderr, "threadhost: no %s@%s\n", name, version);
            return false;
        }
    }
    bind(library, &calls.init, "OS_Init", version);
    bind(library, &calls.fini, "OS_Fini", version);
    bind(library, &calls.wakeup, "OS_Wakeup", version);
    bind(library, &calls.wait_ex, "OS_WaitEx", version);
    bind(library, &calls.wait, "OS_Wait", version);
    bind(library, &calls.join, "OS_WaitOnThreadTermination", version);
    bind(library, &calls.walk, "OS_ThreadWalk", version);
    bind(library, &calls.begin, "OS_Begin_Thread_Attachable", version);
    bind(library, &calls.mutex_init, "OS_MutexInit", version);
    bind(library, &calls.mutex_fini, "OS_MutexFini", version);
    bind(library, &calls.mutex_get, "OS_MutexGet", version);
    bind(library, &calls.mutex_try_get, "OS_MutexTryGet", version);
    bind(library, &calls.mutex_give, "OS_MutexGive", version);
    return true;
}

int run(int threads, uint32_t stack)
{
    host_record = calls.init();
    calls.mutex_init(&shared);
    // Sized once and not grown afterwards: the threads keep pointers to their elements, which a
    // reallocation would leave dangling.
    std::vector<worker> workers(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        workers[i] = {i, nullptr, false};
        workers[i].record = calls.begin(work, nullptr, stack, &workers[i], 0, 1);
        if (workers[i].record == nullptr) {
            // A failure on the first thread is taken as a library without threads and gives exit
            // code 3. After one has started, a failure counts as a mismatch.
            if (i > 0)
                return fail("a thread did not start");
            printf("no threads\n");
            return 3;
        }
    }
    printf("started %d\n", threads);
    const int walked = walk_count();
    printf("walk %d\n", walked);
    // The extra record is the host's own, from OS_Init: 8 threads give 9.
    if (walked != threads + 1)
        return fail("walk after start");

    for (int i = 0; i < threads; ++i) {
        calls.wakeup(workers[i].record, i + 1);
        // Each answer is collected before the next worker is woken, so answers cannot mix on the
        // host's single record.
        if (calls.wait_ex(host_record) != 1000 + i + 1)
            return fail("answer to a wake-up");
    }
    printf("pingpong %d\n", threads);

    int joined = 0;
    for (int i = 0; i < threads; ++i)
        if (calls.join(workers[i].record) == 0)
            ++joined;
    printf("joined %d\n", joined);
    printf("counter %lld\n", counter);
    const int left = walk_count();
    printf("walk %d\n", left);
    if (joined != threads)
        return fail("joins");
    // With the joins done no worker is running, so the counter can be read without the mutex. The
    // defaults give 8 * 100000 = 800000.
    if (counter != static_cast<long long>(threads) * rounds)
        return fail("counter");
    // Each join should have dropped its thread's record, leaving just the host's.
    if (left != 1)
        return fail("walk after joins");
    for (const worker& w : workers)
        if (!w.woken_right)
            return fail("wake value seen by a thread");

    calls.mutex_fini(&shared);
    // Comes after the joins, since the last OS_Fini frees the records and needs the other threads
    // to be gone.
    if (calls.fini() != 0)
        return fail("fini");
    printf("fini ok\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage("no library");
    long long threads = 8;
    long long stack = 65536;
    long long round_count = rounds;
    for (int i = 2; i < argc; i += 2) {
        long long* target = strcmp(argv[i], "--threads") == 0   ? &threads
                            : strcmp(argv[i], "--rounds") == 0  ? &round_count
                            : strcmp(argv[i], "--stack") == 0   ? &stack
                                                                : nullptr;
        if (target == nullptr)
            return usage("unknown option");
        // The stack limit is the largest uint32_t, so the cast in the call to run() loses nothing.
        const long long maximum = target == &stack ? 0xFFFFFFFFll : target == &threads ? 1024 : 100000000;
        if (i + 1 >= argc || !parse_count(argv[i + 1], maximum, target))
            return usage("bad value");
    }
    // parse_count accepts 0, which is fine for rounds but would leave nothing to test here.
    if (threads < 1)
        return usage("--threads must be at least 1");
    // Written before the threads exist, so the workers can read it without a lock.
    rounds = static_cast<long>(round_count);
    // Line buffering lets each finished line out at once even into a pipe, so the progress made is
    // visible if a later stage hangs. It must be set before the first output to stdout.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!load(argv[1]))
        return 2;
    return run(static_cast<int>(threads), static_cast<uint32_t>(stack));
}
