/*
 * Checks how semaphore slots are shared, given back and removed, by asking the kernel which sets
 * exist. Test bodies run in child processes, because they reload the library under a chosen
 * Qva_MAX_NSEMS and some enter a new namespace or die of a signal. A body that passes returns 0 as
 * its exit code, while the signal tests look at the wait status. Where a child makes sets of its
 * own, their ids come back through a pipe, so the parent can look for them after the child has
 * ended.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE 1  // SEM_INFO, unshare
#endif

#include <sched.h>

#include <string>

#include <gtest/gtest.h>

#include "os/os_test_child.h"

namespace {

using os_test::child_exit_code;
using os_test::child_status;
using os_test::kernel_set_exists;
using os_test::reload_library;
using os_test::set_size_of;

// Exit code of a child that could not get a namespace; it must differ from 0, which means passed.
const int kSkipped = 77;

// The system's per-set maximum.
int system_set_maximum()
{
    struct seminfo info;
    return semctl(0, 0, SEM_INFO, &info) >= 0 ? info.semmsl : -1;
}

// Kernel sets that exist in the caller's IPC namespace.
int sets_in_namespace()
{
    // For SEM_INFO, Linux puts the number of existing sets in semusz.
    struct seminfo info;
    return semctl(0, 0, SEM_INFO, &info) >= 0 ? info.semusz : -1;
}

// Affects the calling process, so it is called inside a child. The new namespace starts without
// sets, which makes exact counts possible.
bool enter_fresh_namespace()
{
    return unshare(CLONE_NEWIPC) == 0;
}

// GTEST_SKIP returns from this function, so a skipped run does not reach the comparison with 0.
void expect_child_passes(int rc)
{
    if (rc == kSkipped)
        GTEST_SKIP() << "no new IPC namespace (unshare refused)";
    EXPECT_EQ(0, rc);
}

bool same_slot(const a_sysv_semaphore& h, int32_t semid, int32_t semnum)
{
    return h.semid == semid && h.semnum == semnum;
}

TEST(SysvSemaphores, SetsOfThreeAreSharedAndRemovedWithTheirLastSlot)
{
    EXPECT_EQ(0, child_exit_code([] {
        reload_library({{"Qva_MAX_NSEMS", "3"}});
        a_sysv_semaphore h[5];
        // With three slots to a set, the first three opens fill slots 0 to 2 and the fourth needs
        // a second set.
        for (int i = 0; i < 4; ++i)
            CHILD_CHECK(sysv_open_semaphore(&h[i], i + 1) == 1);
        const int32_t first = h[0].semid;
        CHILD_CHECK(same_slot(h[1], first, 1) && same_slot(h[2], first, 2));
        CHILD_CHECK(set_size_of(first) == 3);
        CHILD_CHECK(h[3].semid != first && h[3].semnum == 0 && set_size_of(h[3].semid) == 3);
        // The third open passed i + 1 = 3 as the initial value.
        CHILD_CHECK(semctl(first, 2, GETVAL) == 3);

        // The set has a free slot again and moves to the head of the list, so the next open takes
        // slot 1 here although the second set has room too.
        sysv_close_semaphore(&h[1]);
        CHILD_CHECK(sysv_open_semaphore(&h[4], 9) == 1);
        CHILD_CHECK(same_slot(h[4], first, 1) && semctl(first, 1, GETVAL) == 9);

        // h[1] is left out: its slot now belongs to h[4], and closing it again would free that
        // one.
        for (int i : {0, 2, 3, 4})
            sysv_close_semaphore(&h[i]);
        CHILD_CHECK(!kernel_set_exists(first) && !kernel_set_exists(h[3].semid));
        CHILD_CHECK(sysv_list_is_empty() == 1);
        return 0;
    }));
}

TEST(SysvSemaphores, OneKernelSetPerOpenWhenTheSizeIsOne)
{
    EXPECT_EQ(0, child_exit_code([] {
        reload_library({{"Qva_MAX_NSEMS", "1"}});
        a_sysv_semaphore a;
        a_sysv_semaphore b;
        CHILD_CHECK(sysv_open_semaphore(&a, 0) == 1 && sysv_open_semaphore(&b, 0) == 1);
        // A set of one is full after its first slot, so the second open has to make another.
        CHILD_CHECK(a.semid != b.semid && a.semnum == 0 && b.semnum == 0);
        CHILD_CHECK(set_size_of(a.semid) == 1 && set_size_of(b.semid) == 1);
        sysv_close_semaphore(&a);
        // Closing leaves the handle's fields as they were, so a.semid still names the removed set.
        CHILD_CHECK(!kernel_set_exists(a.semid) && kernel_set_exists(b.semid));
        sysv_close_semaphore(&b);
        CHILD_CHECK(!kernel_set_exists(b.semid) && sysv_list_is_empty() == 1);
        return 0;
    }));
}

TEST(SysvSemaphores, SetSizeFromTheSystemOrOne)
{
    const int maximum = system_set_maximum();
    ASSERT_GT(maximum, 0);
    // The kernel refuses a set above its maximum, so the probe fails and the size falls back to 1.
    const std::string above = std::to_string(maximum + 1);
    struct row {
        const char* value;
        int size;
    };
    // strtoll turns "abc" into 0, and a value of 0 or less selects the system's maximum, as do an
    // empty and an unset variable.
    const row rows[] = {{"0", maximum}, {"-4", maximum}, {"abc", maximum}, {"", maximum}, {nullptr, maximum},
                        {above.c_str(), 1}};
    for (const row& r : rows) {
        // The size is fixed by the first open that makes a set, and unloading does not reset it,
        // so each row gets its own process.
        EXPECT_EQ(0, child_exit_code([&] {
            reload_library({{"Qva_MAX_NSEMS", r.value}});
            a_sysv_semaphore h;
            CHILD_CHECK(sysv_open_semaphore(&h, 1) == 1);
            CHILD_CHECK(set_size_of(h.semid) == r.size);
            sysv_close_semaphore(&h);
            CHILD_CHECK(!kernel_set_exists(h.semid));
            return 0;
        })) << (r.value != nullptr ? r.value : "(unset)");
    }
}

TEST(SysvSemaphores, RefusedInitialValueGivesTheSlotBack)
{
    EXPECT_EQ(0, child_exit_code([] {
        reload_library({{"Qva_MAX_NSEMS", "3"}});
        a_sysv_semaphore a;
        a_sysv_semaphore refused;
        a_sysv_semaphore b;
        CHILD_CHECK(sysv_open_semaphore(&a, 1) == 1);
        // Linux allows semaphore values up to 32767, so SETVAL fails after the slot was taken. The
        // open then closes the slot and clears the handle.
        CHILD_CHECK(sysv_open_semaphore(&refused, 32768) == 0);
        CHILD_CHECK(refused.semid == 0);
        // Slot 1 was the refused one, and getting it here shows that it became free again.
        CHILD_CHECK(sysv_open_semaphore(&b, 1) == 1 && same_slot(b, a.semid, 1));
        sysv_close_semaphore(&a);
        sysv_close_semaphore(&b);
        CHILD_CHECK(sysv_list_is_empty() == 1 && !kernel_set_exists(a.semid));
        return 0;
    }));
}

TEST(SysvSemaphores, RefusedInitialValueRemovesANewSet)
{
    expect_child_passes(child_exit_code([] {
        if (!enter_fresh_namespace())
            return kSkipped;
        reload_library({{"Qva_MAX_NSEMS", "1"}});
        a_sysv_semaphore h;
        CHILD_CHECK(sysv_open_semaphore(&h, 32768) == 0);
        // The refused slot was the set's only one, so closing it removes the kernel set too. The
        // handle no longer holds an id, hence the count over the whole namespace.
        CHILD_CHECK(sets_in_namespace() == 0 && sysv_list_is_empty() == 1);
        return 0;
    }));
}

TEST(SysvSemaphores, BadHandlesChangeNothing)
{
    EXPECT_EQ(0, child_exit_code([] {
        reload_library({{"Qva_MAX_NSEMS", "3"}});
        CHILD_CHECK(sysv_open_semaphore(nullptr, 1) == 0);
        a_sysv_semaphore h;
        CHILD_CHECK(sysv_open_semaphore(&h, 1) == 1);
        // Ids of 0 and below are turned away before the lookup, and the next id is in no set of
        // the list. Slot 1 is in range but not handed out; 7 and -1 are out of range.
        const a_sysv_semaphore bad[] = {{0, 0}, {-5, 0}, {h.semid + 1, 0}, {h.semid, 1}, {h.semid, 7}, {h.semid, -1}};
        sysv_close_semaphore(nullptr);
        // Copies each row, since close takes a pointer to a handle that is not const.
        for (a_sysv_semaphore b : bad)
            sysv_close_semaphore(&b);
        CHILD_CHECK(kernel_set_exists(h.semid) && sysv_list_is_empty() == 0);

        a_sysv_semaphore next;
        // Slot 1 is still the lowest free one, so the bad closes changed no bit.
        CHILD_CHECK(sysv_open_semaphore(&next, 1) == 1 && same_slot(next, h.semid, 1));
        sysv_close_semaphore(&next);
        sysv_close_semaphore(&next);  // twice: the second changes nothing
        CHILD_CHECK(kernel_set_exists(h.semid));
        sysv_close_semaphore(&h);
        CHILD_CHECK(!kernel_set_exists(h.semid) && sysv_list_is_empty() == 1);
        return 0;
    }));
}

TEST(SysvSemaphores, NothingWithoutAList)
{
    EXPECT_EQ(0, child_exit_code([] {
        reload_library();
        os_module_hook(0, kOsModuleId);
        a_sysv_semaphore h = {5, 5};
        // The handle is cleared before the list is looked up, so the stale 5 is gone even though
        // the open fails.
        CHILD_CHECK(sysv_open_semaphore(&h, 1) == 0 && h.semid == 0);
        // Without a list the answer is 0, the same as for a list that holds sets.
        CHILD_CHECK(sysv_list_is_empty() == 0);
        os_module_hook(1, kOsModuleId);
        return 0;
    }));
}

TEST(SysvSemaphores, FreshNamespaceLosesItsProbeSet)
{
    const int maximum = system_set_maximum();
    expect_child_passes(child_exit_code([maximum] {
        if (!enter_fresh_namespace())
            return kSkipped;
        reload_library();
        a_sysv_semaphore h;
        CHILD_CHECK(sysv_open_semaphore(&h, 1) == 1);
        // The first set in a new namespace can get id 0, which a handle cannot use. The probe is
        // made first and removed before the handle's set is made.
        CHILD_CHECK(h.semid > 0 && !kernel_set_exists(0));
        CHILD_CHECK(set_size_of(h.semid) == maximum && sets_in_namespace() == 1);
        sysv_close_semaphore(&h);
        CHILD_CHECK(sets_in_namespace() == 0);
        return 0;
    }));
}

TEST(SysvSemaphores, OnlyTheLastOfTwoUnloadsRemovesTheSets)
{
    EXPECT_EQ(0, child_exit_code([] {
        reload_library();
        // A second load on top of the one from reload_library, so the first unload below must
        // leave the list alone.
        os_module_hook(1, kOsModuleId);
        a_sysv_semaphore h;
        CHILD_CHECK(sysv_open_semaphore(&h, 1) == 1);
        os_module_hook(0, kOsModuleId);
        CHILD_CHECK(kernel_set_exists(h.semid) && sysv_list_is_empty() == 0);
        os_module_hook(0, kOsModuleId);
        CHILD_CHECK(!kernel_set_exists(h.semid));
        os_module_hook(1, kOsModuleId);
        return 0;
    }));
}

// Passes one semaphore id from a child to its parent.
struct id_pipe {
    // Create it before the fork, so that both processes share the pipe. An id stays readable after
    // the child that sent it has ended.
    id_pipe() { ok = pipe(fds) == 0; }
    ~id_pipe()
    {
        close(fds[0]);
        close(fds[1]);
    }
    void send(int32_t id) { ok = ok && write(fds[1], &id, sizeof id) == sizeof id; }
    // Gives -1 on failure, which the callers' checks for an id above 0 turn into a test failure.
    int32_t receive()
    {
        int32_t id = -1;
        return ok && read(fds[0], &id, sizeof id) == sizeof id ? id : -1;
    }
    int fds[2];
    bool ok;
};

bool died_of(int status, int sig)
{
    // -1 is ruled out first because it is no wait status to take apart.
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

// The parent opens set A in a child; its own child opens and tears down.
TEST(SysvForkRules, ChildUnloadAndDeathLeaveTheParentsSet)
{
    EXPECT_EQ(0, child_exit_code([] {
        reload_library({{"Qva_MAX_NSEMS", "3"}});
        a_sysv_semaphore a;
        CHILD_CHECK(sysv_open_semaphore(&a, 1) == 1);
        id_pipe ids;

        // Open, close of the parent's slot, unload through the hook.
        int rc = child_exit_code([&] {
            a_sysv_semaphore b;
            // The parent's set has two free slots, but the child did not make it and so gets a new
            // set.
            CHILD_CHECK(sysv_open_semaphore(&b, 1) == 1 && b.semid != a.semid);
            ids.send(b.semid);
            // Changes the child's copy of the list alone. The last slot goes and the set object
            // with it, but the kernel set stays because the parent made it.
            sysv_close_semaphore(&a);
            CHILD_CHECK(kernel_set_exists(a.semid));
            os_module_hook(0, kOsModuleId);
            CHILD_CHECK(!kernel_set_exists(b.semid) && kernel_set_exists(a.semid));
            return 0;
        });
        CHILD_CHECK(rc == 0);
        const int32_t b = ids.receive();
        CHILD_CHECK(kernel_set_exists(a.semid) && b > 0 && !kernel_set_exists(b));

        // Killed by SIGTERM: its own set goes, the parent's stays.
        int status = child_status([&] {
            // Without the handlers SIGTERM would end the child directly, and no clean-up would
            // run.
            ut_onsig_install_signal_handlers(1);
            a_sysv_semaphore c;
            CHILD_CHECK(sysv_open_semaphore(&c, 1) == 1);
            ids.send(c.semid);
            raise(SIGTERM);
            return 5;
        });
        // The child raises SIGTERM, but the signal it is expected to die of is SIGABRT.
        CHILD_CHECK(died_of(status, SIGABRT));
        const int32_t c = ids.receive();
        CHILD_CHECK(c > 0 && c != a.semid && !kernel_set_exists(c) && kernel_set_exists(a.semid));

        // The parent's list was not touched by its children, so this close finds the slot and
        // removes the set.
        sysv_close_semaphore(&a);
        CHILD_CHECK(!kernel_set_exists(a.semid));
        return 0;
    }));
}

TEST(SysvForkRules, AResetChildTakesTheSetsOver)
{
    EXPECT_EQ(0, child_exit_code([] {
        reload_library();
        a_sysv_semaphore a;
        CHILD_CHECK(sysv_open_semaphore(&a, 1) == 1);
        int rc = child_exit_code([&] {
            // From here the process no longer counts as a forked child, so the unload removes the
            // sets inherited from the parent as well.
            UnixForkProtection_Reset();
            os_module_hook(0, kOsModuleId);
            CHILD_CHECK(!kernel_set_exists(a.semid));
            os_module_hook(1, kOsModuleId);
            return 0;
        });
        // Kernel sets are shared across the fork, so the parent sees the removal too.
        CHILD_CHECK(rc == 0 && !kernel_set_exists(a.semid));
        return 0;
    }));
}

#if UT_THREADED
TEST(SysvSemaphores, FatalSignalWhileTheListIsLockedStillRemovesTheSets)
{
    id_pipe ids;
    int status = child_status(
        [&] {
            // Size 1 puts a and b in separate sets, so the handler has to walk past the first.
            reload_library({{"Qva_MAX_NSEMS", "1"}});
            ut_onsig_install_signal_handlers(1);
            a_sysv_semaphore a;
            a_sysv_semaphore b;
            CHILD_CHECK(sysv_open_semaphore(&a, 1) == 1 && sysv_open_semaphore(&b, 1) == 1);
            ids.send(a.semid);
            ids.send(b.semid);
            // Still held when the signal arrives on the same thread. The handler's try_lock fails
            // and it walks the list all the same; a blocking lock would hang here.
            os_sysv_hold_list_lock();
            raise(SIGTERM);
            return 5;
        },
        5000);
    EXPECT_TRUE(died_of(status, SIGABRT)) << status;
    for (int i = 0; i < 2; ++i) {
        int32_t id = ids.receive();
        EXPECT_GT(id, 0);
        EXPECT_FALSE(kernel_set_exists(id));
        // Kernel sets outlive their processes, so one left by a failed run is removed here. After
        // a good run the call merely fails.
        if (id > 0)
            semctl(id, 0, IPC_RMID);
    }
}
#endif

}  // namespace
