/*
 * Tests the clean-up slots, the installation of the handlers and the fatal handler in child
 * processes, because these cases change process-wide signal state or kill the process. A recording
 * callback notes its calls in a global array, which a surviving child checks itself; with
 * report_fd set it also writes them to a pipe, so the parent can judge a child that died. Host
 * handlers meant to be chained to or restored are set before the fatal handlers are installed,
 * since installation saves the actions it finds.
 */
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/os_test_child.h"

namespace {

using os_test::child_exit_code;
using os_test::child_status;
using os_test::reload_library;

// What the recording callback saw, in call order.
struct call_record {
    int32_t user;
    int sig;
    int replaced;
    int chained;
    int terminating;
    int will_do;
};
call_record records[16];
int record_count = 0;
int report_fd = -1;  // when set, each call is also written here

// Runs inside the fatal handler, so it keeps to plain stores, write and _exit.
void record_call(int sig, int32_t user, int replaced, int chained, int terminating, siginfo_t*, void*)
{
    call_record record = {user, sig, replaced, chained, terminating, ut_onsig_will_do_cleanup()};
    if (record_count < 16)
        records[record_count++] = record;
    // A report that cannot be written whole ends the child with 99, which the parent sees as a
    // wrong exit instead of a missing call.
    if (report_fd >= 0 && write(report_fd, &record, sizeof record) != sizeof record)
        _exit(99);
}

void other_callback(int, int32_t, int, int, int, siginfo_t*, void*) {}

// The handlers of the test's own hosts.
int host_calls = 0;
void host_handler(int, siginfo_t*, void*)
{
    ++host_calls;
}

// Filled by set_host_handler with the action it replaced. The handler below calls it through
// sa_sigaction, so that action must have been set with SA_SIGINFO.
struct sigaction saved_by_host;
void chaining_host_handler(int sig, siginfo_t* info, void* context)
{
    ++host_calls;
    saved_by_host.sa_sigaction(sig, info, context);
}

void set_host_handler(int sig, void (*handler)(int, siginfo_t*, void*), struct sigaction* previous = nullptr)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, previous);
}

enum class disposition { standard, ignore, host, library };

// fatal_handler is private to its file and cannot be compared, so an SA_SIGINFO action other than
// host_handler counts as library. That includes chaining_host_handler, which is why its test
// compares the pointer itself.
disposition disposition_of(int sig)
{
    struct sigaction action;
    sigaction(sig, nullptr, &action);
    if ((action.sa_flags & SA_SIGINFO) == 0)
        return action.sa_handler == SIG_IGN ? disposition::ignore : disposition::standard;
    return action.sa_sigaction == host_handler ? disposition::host : disposition::library;
}

TEST(CleanupSlots, RunByPriorityThenSlotOrder)
{
    EXPECT_EQ(0, child_exit_code([] {
        reload_library();
        os_module_hook(0, kOsModuleId);  // frees the semaphore list's slot
        CHILD_CHECK(ut_onsig_call_add(5, record_call, 0) != nullptr);
        CHILD_CHECK(ut_onsig_call_add(1000, record_call, 1) != nullptr);
        CHILD_CHECK(ut_onsig_call_add(5, record_call, 2) != nullptr);
        CHILD_CHECK(ut_onsig_call_add(-3, record_call, 3) != nullptr);
        CHILD_CHECK(ut_onsig_call_add(32001, record_call, 4) != nullptr);
        CHILD_CHECK(ut_onsig_call_add(32000, record_call, 5) != nullptr);
        CHILD_CHECK(ut_onsig_call_add(0, record_call, 6) != nullptr);
        CHILD_CHECK(ut_onsig_call_now(SIGTERM, 1, 0, 1, nullptr, nullptr) == 0);
        // By priority: 0 is user 6, 5 is users 0 and 2 in slot order, 1000 is user 1 and 32000 is
        // user 5. Users 3 and 4 have -3 and 32001, which are accepted but picked by no round.
        const int32_t order[] = {6, 0, 2, 1, 5};
        CHILD_CHECK(record_count == 5);
        for (int i = 0; i < 5; ++i)
            CHILD_CHECK(records[i].user == order[i]);
        CHILD_CHECK(records[0].sig == SIGTERM && records[0].replaced == 1 && records[0].chained == 0 &&
                    records[0].terminating == 1);
        return 0;
    }));
}

TEST(CleanupSlots, SevenFreeAfterLoadAndDeletedSlotsAreReused)
{
    EXPECT_EQ(0, child_exit_code([] {
        reload_library();
        ut_onsig_handle handles[7];
        for (int i = 0; i < 7; ++i)
            CHILD_CHECK((handles[i] = ut_onsig_call_add(10, record_call, i)) != nullptr);
        // One of the eight slots is taken by the load, so the eighth add finds none.
        CHILD_CHECK(ut_onsig_call_add(10, record_call, 7) == nullptr);
        CHILD_CHECK(ut_onsig_call_add(10, nullptr, 7) == nullptr);

        ut_onsig_call_del(handles[3], other_callback);  // another callback: nothing
        ut_onsig_call_del(nullptr, record_call);
        CHILD_CHECK(ut_onsig_call_add(10, record_call, 7) == nullptr);
        ut_onsig_call_del(handles[3], record_call);
        CHILD_CHECK(ut_onsig_call_add(10, other_callback, 8) == handles[3]);

        ut_onsig_call_now(SIGINT, 0, 0, 0, nullptr, nullptr);
        CHILD_CHECK(record_count == 6);
        for (int i = 0; i < 6; ++i)
            CHILD_CHECK(records[i].user != 3);
        return 0;
    }));
}

TEST(SignalHelpers, OldKernelRelease)
{
    struct row {
        const char* release;
        bool old;
    };
    const row rows[] = {
        {"2", true},        {"2.4.37", true},  {"2.0.40", true},     {"2.6.32", false},
        {"3.10.0", false},  {"6.18.44-x", false}, {"", false},      {"x.2.4", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.old, os_release_is_old(r.release)) << '"' << r.release << '"';
}

TEST(SignalHelpers, CoreDumpDelay)
{
    struct row {
        const char* value;
        unsigned seconds;
    };
    const row rows[] = {
        {"", 2}, {"abc", 0}, {"-5", 0}, {"1", 1}, {"7", 7}, {"3x", 3}, {"99999999999", UINT_MAX},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.seconds, os_coredump_delay_seconds(r.value)) << '"' << r.value << '"';
}

TEST(InstallHandlers, FaultSignalsOnlyAndASecondCallChangesNothing)
{
    EXPECT_EQ(0, child_exit_code([] {
        // The S limits installation to the five fault signals, so SIGTERM keeps its host handler.
        reload_library({{"ZQ_INSTALL_SIG_HANDLERS", "Sync"}});
        set_host_handler(SIGTERM, host_handler);
        ut_onsig_install_signal_handlers(1);
        CHILD_CHECK(disposition_of(SIGSEGV) == disposition::library);
        CHILD_CHECK(disposition_of(SIGILL) == disposition::library);
        CHILD_CHECK(disposition_of(SIGTERM) == disposition::host);
        CHILD_CHECK(disposition_of(SIGHUP) == disposition::standard);

        // An empty value selects all nine signals, so only the installed flag can keep this call
        // from taking SIGTERM and SIGHUP.
        setenv("ZQ_INSTALL_SIG_HANDLERS", "", 1);
        ut_onsig_install_signal_handlers(0);
        CHILD_CHECK(disposition_of(SIGTERM) == disposition::host);
        CHILD_CHECK(disposition_of(SIGHUP) == disposition::standard);
        return 0;
    }));
}

TEST(InstallHandlers, NoneThenAllNine)
{
    EXPECT_EQ(0, child_exit_code([] {
        reload_library({{"ZQ_INSTALL_SIG_HANDLERS", "no"}});
        ut_onsig_install_signal_handlers(1);
        for (int sig : os_test::kHandledSignals)
            CHILD_CHECK(disposition_of(sig) == disposition::standard);
        // The refusal did not set the installed flag, so this call still installs; y matches no
        // special letter and means all nine.
        setenv("ZQ_INSTALL_SIG_HANDLERS", "yes", 1);
        ut_onsig_install_signal_handlers(1);
        for (int sig : os_test::kHandledSignals)
            CHILD_CHECK(disposition_of(sig) == disposition::library);
        return 0;
    }));
}

TEST(InstallHandlers, UnloadRestoresHostIgnoreAndDefault)
{
    EXPECT_EQ(0, child_exit_code([] {
        reload_library();
        // Unloaded first, so the host's choices are in place before the library comes back and
        // installation saves them.
        os_module_hook(0, kOsModuleId);
        set_host_handler(SIGHUP, host_handler);
        signal(SIGINT, SIG_IGN);
        os_module_hook(1, kOsModuleId);
        ut_onsig_install_signal_handlers(1);
        for (int sig : os_test::kHandledSignals)
            CHILD_CHECK(disposition_of(sig) == disposition::library);
        os_module_hook(0, kOsModuleId);
        CHILD_CHECK(disposition_of(SIGHUP) == disposition::host);
        CHILD_CHECK(disposition_of(SIGINT) == disposition::ignore);
        CHILD_CHECK(disposition_of(SIGTERM) == disposition::standard);
        CHILD_CHECK(disposition_of(SIGSEGV) == disposition::standard);
        os_module_hook(1, kOsModuleId);
        return 0;
    }));
}

// Loads the library afresh over a host SIGSEGV handler, installs the fatal
// handler and registers the recording callback.
bool load_over_a_host_segv_handler()
{
    reload_library();
    os_module_hook(0, kOsModuleId);
    set_host_handler(SIGSEGV, host_handler);
    os_module_hook(1, kOsModuleId);
    ut_onsig_install_signal_handlers(1);
    return ut_onsig_call_add(5, record_call, 5) != nullptr;
}

TEST(FatalHandler, ChainsToAHandlerSavedBeforeLoad)
{
    EXPECT_EQ(0, child_exit_code([] {
        CHILD_CHECK(load_over_a_host_segv_handler());
        // A signal sent to the own process by kill arrives before kill returns when the single
        // thread does not block it, so the results can be read at once. It also lets the handler
        // return, where a real bad access would fault again.
        kill(getpid(), SIGSEGV);
        CHILD_CHECK(host_calls == 1);
        CHILD_CHECK(record_count == 1);
        CHILD_CHECK(records[0].chained == 1 && records[0].terminating == 0 && records[0].replaced == 0);
        CHILD_CHECK(ut_onsig_will_do_cleanup() == 0);
        CHILD_CHECK(disposition_of(SIGSEGV) == disposition::library);
        return 0;
    }));
}

TEST(FatalHandler, AReplacingHostHandlerStaysInPlace)
{
    EXPECT_EQ(0, child_exit_code([] {
        CHILD_CHECK(load_over_a_host_segv_handler());
        // Replaces the fatal handler and calls on to it. The fatal handler then finds a stranger
        // in place, puts it back and reports replaced as 1.
        set_host_handler(SIGSEGV, chaining_host_handler, &saved_by_host);
        kill(getpid(), SIGSEGV);
        CHILD_CHECK(host_calls == 2);  // the chaining host, then the one saved at load
        CHILD_CHECK(record_count == 1 && records[0].replaced == 1 && records[0].chained == 1);
        struct sigaction now;
        sigaction(SIGSEGV, nullptr, &now);
        CHILD_CHECK(now.sa_sigaction == chaining_host_handler);
        return 0;
    }));
}

// Deaths: each child runs in a directory of its own with core files
// allowed; the result is its wait status, the callback's reports and
// whether a core file was left.
struct death {
    // Stays -1 when the directory or the pipe could not be made.
    int status = -1;
    std::vector<call_record> calls;
    bool core_file = false;
};

// A pattern starting with a pipe sign goes to a program, one starting with a slash to a fixed
// path; neither leaves the file where die_by looks.
bool core_files_land_in_cwd()
{
    FILE* pattern = fopen("/proc/sys/kernel/core_pattern", "r");
    if (pattern == nullptr)
        return false;
    int first = fgetc(pattern);
    fclose(pattern);
    return first != '|' && first != '/';
}

// Raises the soft limit to the hard one; false when the hard limit is 0, since no core could be
// written.
bool allow_cores()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_CORE, &limit) != 0)
        return false;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur > 0;
}

template <class Setup>
death die_by(int sig, Setup setup)
{
    death result;
    char dir[] = "/tmp/onsig_death_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    // The child has finished before its pipe is read, which works because the few small records
    // fit in the pipe's buffer.
    result.status = child_status([&] {
        close(fds[0]);
        if (chdir(dir) != 0 || !allow_cores())
            return 3;
        report_fd = fds[1];
        // The setup reloads the library with the case's environment, so it must come before
        // installation reads it.
        setup();
        ut_onsig_install_signal_handlers(1);
        CHILD_CHECK(ut_onsig_call_add(5, record_call, 5) != nullptr);
        kill(getpid(), sig);
        return 4;
    });
    // Without this close the read loop would not see the end of the pipe, as the parent itself
    // could still write.
    close(fds[1]);
    call_record record;
    while (read(fds[0], &record, sizeof record) == sizeof record)
        result.calls.push_back(record);
    close(fds[0]);
    DIR* listing = opendir(dir);
    while (dirent* entry = listing != nullptr ? readdir(listing) : nullptr) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        result.core_file = result.core_file || name.compare(0, 4, "core") == 0;
        unlink((std::string(dir) + "/" + name).c_str());
    }
    if (listing != nullptr)
        closedir(listing);
    rmdir(dir);
    return result;
}

bool died_of_abort(const death& d)
{
    return d.status != -1 && WIFSIGNALED(d.status) && WTERMSIG(d.status) == SIGABRT;
}

class FatalDeath : public testing::Test {
protected:
    void SetUp() override
    {
        if (!core_files_land_in_cwd())
            GTEST_SKIP() << "core files do not land in the working directory (core_pattern)";
    }
};

TEST_F(FatalDeath, TerminationRequestAbortsWithoutCore)
{
    // No host handler is saved, so the fatal handler ends the process itself after lowering the
    // core limit to 0.
    death d = die_by(SIGTERM, [] { reload_library(); });
    EXPECT_TRUE(died_of_abort(d)) << d.status;
    EXPECT_FALSE(WCOREDUMP(d.status));
    EXPECT_FALSE(d.core_file);
    ASSERT_EQ(1u, d.calls.size());
    EXPECT_EQ(SIGTERM, d.calls[0].sig);
    EXPECT_EQ(1, d.calls[0].terminating);
    EXPECT_EQ(0, d.calls[0].chained);
    EXPECT_EQ(1, d.calls[0].will_do);
}

TEST_F(FatalDeath, AlwaysGenCoreKeepsTheCore)
{
    // Being set is enough, so an empty value keeps the limit.
    death d = die_by(SIGTERM, [] { reload_library({{"ZQ_ALWAYS_GEN_CORE", ""}}); });
    EXPECT_TRUE(died_of_abort(d)) << d.status;
    EXPECT_TRUE(WCOREDUMP(d.status));
    EXPECT_TRUE(d.core_file);
}

TEST_F(FatalDeath, FaultKeepsTheCorePolicy)
{
    // SIGSEGV is no termination request, so the limit is untouched and the abort leaves a core.
    death d = die_by(SIGSEGV, [] { reload_library(); });
    EXPECT_TRUE(died_of_abort(d)) << d.status;
    EXPECT_TRUE(WCOREDUMP(d.status));
    EXPECT_TRUE(d.core_file);
    ASSERT_EQ(1u, d.calls.size());
    EXPECT_EQ(1, d.calls[0].terminating);
}

TEST_F(FatalDeath, NoHandlersMeansTheDefaultDeath)
{
    death d = die_by(SIGTERM, [] { reload_library({{"ZQ_INSTALL_SIG_HANDLERS", "N"}}); });
    EXPECT_TRUE(d.status != -1 && WIFSIGNALED(d.status) && WTERMSIG(d.status) == SIGTERM) << d.status;
    // The callback is registered, but without the fatal handler nothing runs it.
    EXPECT_TRUE(d.calls.empty());
}

}  // namespace
