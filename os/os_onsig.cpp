// Clean-ups on fatal signals and the core-file policy. The fatal handler runs
// the registered clean-ups, chains to the handler it replaced, and otherwise
// ends the process with abort(). Everything the handler reaches is
// async-signal-safe: no allocation, no stdio, no blocking lock.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "os/os_internal.h"
#include "os/workcore.h"

// A slot is free while its callback is null; priority and user count only once a callback is
// published.
struct ut_onsig_slot {
    ut_onsig_callback callback;
    int32_t priority;
    int32_t user;
};

namespace {

const int kSlotCount = 8;
const int32_t kTopPriority = 32000;
const unsigned kDefaultDelaySeconds = 2;

ut_onsig_slot slots[kSlotCount];

// Held by a slot between its claim and the publication of its callback.
void claiming_marker(int, int32_t, int, int, int, siginfo_t*, void*) {}
const ut_onsig_callback kClaiming = claiming_marker;

// Fault signals first: "C" and "S" choose only those.
const int kHandledSignals[] = {SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGHUP, SIGINT, SIGQUIT, SIGTERM};
const int kFaultSignalCount = 5;
const int kHandledSignalCount = sizeof kHandledSignals / sizeof kHandledSignals[0];

struct saved_action {
    struct sigaction action;
    int32_t installed;
};
saved_action saved[kHandledSignalCount];

int32_t installed_flag = 0;
int32_t will_do_cleanup = 0;
int32_t initialised_flag = 0;
int32_t old_kernel_flag = 0;

// Pairs with store_flag: a reader that sees the new value also sees what was written before it,
// such as the saved actions behind installed_flag.
int32_t load_flag(const int32_t* flag)
{
    return __atomic_load_n(flag, __ATOMIC_ACQUIRE);
}

void store_flag(int32_t* flag, int32_t value)
{
    __atomic_store_n(flag, value, __ATOMIC_RELEASE);
}

// A claimed slot reads as empty, so a signal arriving in the middle of ut_onsig_call_add does not
// run a half-filled entry.
ut_onsig_callback published_callback(const ut_onsig_slot& slot)
{
    ut_onsig_callback callback = __atomic_load_n(&slot.callback, __ATOMIC_ACQUIRE);
    return callback == kClaiming ? nullptr : callback;
}

bool claim(ut_onsig_slot& slot)
{
#if UT_THREADED
    ut_onsig_callback expected = nullptr;
    return __atomic_compare_exchange_n(&slot.callback, &expected, kClaiming, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_RELAXED);
#else
    if (slot.callback != nullptr)
        return false;
    slot.callback = kClaiming;
    return true;
#endif
}

int index_of(int sig)
{
    for (int i = 0; i < kHandledSignalCount; ++i)
        if (kHandledSignals[i] == sig)
            return i;
    return -1;
}

bool is_termination_request(int sig)
{
    return sig == SIGHUP || sig == SIGINT || sig == SIGQUIT || sig == SIGTERM;
}

// A saved action is a handler to chain to unless it is a special value.
bool is_handler(const struct sigaction& action)
{
    if ((action.sa_flags & SA_SIGINFO) != 0)
        return action.sa_sigaction != nullptr;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

void fatal_handler(int sig, siginfo_t* info, void* context);

struct sigaction fatal_action(int sig)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = fatal_handler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, sig);
    return action;
}

bool is_fatal_handler(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == fatal_handler;
}

void install_one(int index)
{
    const int sig = kHandledSignals[index];
    struct sigaction action = fatal_action(sig);
    // On failure installed stays 0, and both chaining and restoring pass this signal by.
    if (sigaction(sig, &action, &saved[index].action) == 0)
        saved[index].installed = 1;
}

// Puts the fatal handler back in place; 1 when somebody had replaced it,
// whose action then goes back.
int reinstall(int sig)
{
    struct sigaction mine = fatal_action(sig);
    struct sigaction found;
    if (sigaction(sig, &mine, &found) != 0 || is_fatal_handler(found))
        return 0;
    sigaction(sig, &found, nullptr);
    return 1;
}

void call_previous(const struct sigaction& previous, int sig, siginfo_t* info, void* context)
{
    if ((previous.sa_flags & SA_SIGINFO) != 0)
        previous.sa_sigaction(sig, info, context);
    else
        previous.sa_handler(sig);
}

#if UT_THREADED
void delay_before_abort()
{
    const char* value = getenv("ZQ_LINUX_COREDUMP_DELAY");
    // Unset means no wait, except on an old kernel, where the empty string then selects the
    // default of 2 seconds.
    if (value == nullptr && load_flag(&old_kernel_flag) == 0)
        return;
    unsigned seconds = os_coredump_delay_seconds(value != nullptr ? value : "");
    if (seconds > 0)
        sleep(seconds);
}
#endif

void fatal_handler(int sig, siginfo_t* info, void* context)
{
    const int index = index_of(sig);
    struct sigaction previous;
    memset(&previous, 0, sizeof previous);
    // Decided and copied before the clean-ups run, so a change they make to the saved table cannot
    // alter the handler called below.
    const bool chained = index >= 0 && saved[index].installed != 0 && is_handler(saved[index].action);
    if (chained)
        previous = saved[index].action;

    const int replaced = reinstall(sig);
    const int terminating = chained ? 0 : 1;
    // Set first, so that a callback asking ut_onsig_will_do_cleanup already gets 1.
    if (terminating)
        store_flag(&will_do_cleanup, 1);

    ut_onsig_call_now(sig, replaced, chained ? 1 : 0, terminating, info, context);
    if (chained)
        call_previous(previous, sig, info, context);
    if (!terminating)
        return;

    // SIGABRT is among the handled signals: with the handler still installed, abort() would enter
    // it again and rerun the clean-ups.
    os_onsig_restore_handlers();
    // A requested end should leave no core file, while a fault keeps the core limit it had.
    if (is_termination_request(sig))
        ut_want_no_core();
#if UT_THREADED
    delay_before_abort();
#endif
    abort();
}

}  // namespace

// Takes the first free slot and returns its address as the handle; null means a null callback or
// eight slots in use.
ut_onsig_handle ut_onsig_call_add(int32_t priority, ut_onsig_callback cb, int32_t user)
{
    if (cb == nullptr)
        return nullptr;
    for (ut_onsig_slot& slot : slots) {
        if (!claim(slot))
            continue;
        // Priority and user go in before the release store of the callback, so whoever sees the
        // callback sees them as well.
        __atomic_store_n(&slot.priority, priority, __ATOMIC_RELAXED);
        __atomic_store_n(&slot.user, user, __ATOMIC_RELAXED);
        __atomic_store_n(&slot.callback, cb, __ATOMIC_RELEASE);
        return &slot;
    }
    return nullptr;
}

void ut_onsig_call_del(ut_onsig_handle handle, ut_onsig_callback cb)
{
    if (handle == nullptr || cb == nullptr)
        return;
    // Clears the slot only if it still holds cb, so an outdated handle does not remove a different
    // callback that reused the slot. On a mismatch the exchange overwrites just the local cb.
    __atomic_compare_exchange_n(&handle->callback, &cb, nullptr, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED);
}

// Runs the callbacks in ascending priority, with equal ones in slot order. Priorities outside 0 to
// 32000 are accepted by ut_onsig_call_add but not run: with 5, 1000, 5, -3 and 32001, the rounds
// take 5, then 1000, then find nothing and stop.
int ut_onsig_call_now(int sig, int replaced, int chained, int terminating, siginfo_t* info, void* context)
{
    // Each round runs the next higher priority, so there are at most as
    // many rounds as slots.
    int32_t previous = -1;
    for (int round = 0; round < kSlotCount; ++round) {
        int32_t next = kTopPriority + 1;
        for (const ut_onsig_slot& slot : slots) {
            int32_t priority = __atomic_load_n(&slot.priority, __ATOMIC_RELAXED);
            if (published_callback(slot) != nullptr && priority > previous && priority < next)
                next = priority;
        }
        if (next > kTopPriority)
            break;
        for (const ut_onsig_slot& slot : slots) {
            ut_onsig_callback callback = published_callback(slot);
            if (callback != nullptr && __atomic_load_n(&slot.priority, __ATOMIC_RELAXED) == next)
                callback(sig, __atomic_load_n(&slot.user, __ATOMIC_RELAXED), replaced, chained, terminating,
                         info, context);
        }
        previous = next;
    }
    return 0;
}

int ut_onsig_will_do_cleanup(void)
{
    return load_flag(&will_do_cleanup);
}

void ut_onsig_install_signal_handlers(int only_if_initialised)
{
    if ((only_if_initialised != 0 && load_flag(&initialised_flag) == 0) || load_flag(&installed_flag) != 0)
        return;
    // The first letter decides: C or S takes the five fault signals, N none, anything else or an
    // empty value all nine. N leaves installed_flag at 0, so a later call may still install.
    const char* choice = getenv("ZQ_INSTALL_SIG_HANDLERS");
    const char first = choice != nullptr ? choice[0] : '\0';
    int count = kHandledSignalCount;
    // The test for an empty value is needed because strchr also finds the terminating null, which
    // would select the fault signals.
    if (first != '\0' && strchr("CScs", first) != nullptr)
        count = kFaultSignalCount;
    else if (first == 'N' || first == 'n')
        return;
    for (int i = 0; i < count; ++i)
        install_one(i);
    store_flag(&installed_flag, 1);
}

// Returns 0 when the limit was lowered, 1 when the variable is set, even to nothing, and otherwise
// the failing call's result.
int ut_want_no_core(void)
{
    if (getenv("ZQ_ALWAYS_GEN_CORE") != nullptr)
        return 1;
    struct rlimit limit;
    int rc = getrlimit(RLIMIT_CORE, &limit);
    if (rc != 0)
        return rc;
    limit.rlim_cur = 0;
    return setrlimit(RLIMIT_CORE, &limit);
}

void os_onsig_restore_handlers()
{
    // The exchange lets one caller do the restoring; a repeated or concurrent call finds 0 and
    // leaves.
    if (__atomic_exchange_n(&installed_flag, 0, __ATOMIC_ACQ_REL) == 0)
        return;
    for (int i = 0; i < kHandledSignalCount; ++i) {
        if (saved[i].installed == 0)
            continue;
        saved[i].installed = 0;
        sigaction(kHandledSignals[i], &saved[i].action, nullptr);
    }
}

void os_onsig_set_initialised()
{
    store_flag(&initialised_flag, 1);
}

void os_onsig_probe_kernel()
{
    struct utsname name;
    if (uname(&name) == 0 && os_release_is_old(name.release))
        store_flag(&old_kernel_flag, 1);
    os_onsig_set_initialised();
}

// Old means 2.4 or below within major version 2. A missing minor number stays 0, so "2" is old,
// while "2.6.32" is not and "x.2.4" yields no number at all.
bool os_release_is_old(const char* release)
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    int read = sscanf(release, "%d.%d.%d", &major, &minor, &patch);
    return read >= 1 && major == 2 && minor <= 4;
}

// strtoll reads leading digits: "3x" gives 3 and "abc" gives 0, hence no wait. Larger values are
// capped, since a plain cast would wrap.
unsigned os_coredump_delay_seconds(const char* value)
{
    if (value[0] == '\0')
        return kDefaultDelaySeconds;
    long long seconds = strtoll(value, nullptr, 10);
    if (seconds <= 0)
        return 0;
    return seconds > static_cast<long long>(UINT_MAX) ? UINT_MAX : static_cast<unsigned>(seconds);
}
