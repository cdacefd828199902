/*
 * Drives os_module_hook by hand and compares the load and unload counters with a snapshot taken
 * before each test. The tests share one process and one library, so a test that really unloads
 * ends with a load that brings the count back to 1 for the next one. Unloading in a forked child
 * is tried separately, because there the fork protection decides whether the unload acts. The last
 * test checks that protection by itself through a child and its grandchildren.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os/os_internal.h"
#include "os/workcore.h"

namespace {

// Runs `child` in a forked process and returns its exit status (-1 when it
// did not exit normally).
template <class Body>
int in_child(Body child)
{
    // Pending output would otherwise be copied into the child and could be written twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(child());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

#if UT_THREADED
// The pools still hand out working objects.
bool pools_work()
{
    pthread_mutex_t* mutex = nullptr;
    pthread_cond_t* cond = nullptr;
    ut_safe_pthread_mutex_init(&mutex, nullptr);
    ut_safe_pthread_cond_init(&cond, nullptr);
    bool ok = pthread_mutex_lock(mutex) == 0 && pthread_cond_signal(cond) == 0 &&
              pthread_mutex_unlock(mutex) == 0;
    ut_safe_pthread_cond_destroy(&cond);
    ut_safe_pthread_mutex_destroy(&mutex);
    return ok;
}
#else
bool pools_work()
{
    return true;
}
#endif

// The library's constructor has run the first load.
class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override { start = os_lifecycle_stats(); }
    int32_t loads() const { return os_lifecycle_stats().loads - start.loads; }
    int32_t unloads() const { return os_lifecycle_stats().unloads - start.unloads; }
    os_lifecycle_counters start;
};

// Looks at absolute counts, so in a shared process it must run before the tests that unload and
// reload, which raise both.
TEST_F(LifecycleTest, LoadedByItsConstructor)
{
    EXPECT_EQ(1, start.loads);
    EXPECT_EQ(0, start.unloads);
}

TEST_F(LifecycleTest, OnlyTheLastUnloadActs)
{
    // The count goes 1, 2, 1 here and reaches 0 at the third call, the first one to act.
    os_module_hook(1, kOsModuleId);
    EXPECT_EQ(0, loads());
    os_module_hook(0, kOsModuleId);
    EXPECT_EQ(0, unloads());
    EXPECT_TRUE(pools_work());
    EXPECT_EQ(0, UnixForkProtection_IsChild());

    os_module_hook(0, kOsModuleId);
    EXPECT_EQ(1, unloads());
    os_module_hook(0, kOsModuleId);  // unmatched: nothing
    EXPECT_EQ(1, unloads());
    os_module_hook(1, kOsModuleId);
    EXPECT_EQ(1, loads());
    EXPECT_TRUE(pools_work());
}

TEST_F(LifecycleTest, OtherPairsDoNothing)
{
    os_module_hook(1, 100);
    // Had this counted as a load, the single unload below would not be the last.
    os_module_hook(2, kOsModuleId);
    os_module_hook(0, 100);
    EXPECT_EQ(0, loads());
    EXPECT_EQ(0, unloads());
    // The load count is still 1: one unload acts.
    os_module_hook(0, kOsModuleId);
    EXPECT_EQ(1, unloads());
    os_module_hook(1, kOsModuleId);
}

TEST_F(LifecycleTest, UnloadInAForkedChildLeavesTheParentsState)
{
    const int32_t unloads_before = os_lifecycle_stats().unloads;
    EXPECT_EQ(0, in_child([&] {
        os_module_hook(0, kOsModuleId);
        return os_lifecycle_stats().unloads == unloads_before ? 0 : 1;
    }));
    EXPECT_EQ(0, in_child([&] {
        // The reset makes the child count as a process of its own, so the same unload now acts.
        UnixForkProtection_Reset();
        os_module_hook(0, kOsModuleId);
        return os_lifecycle_stats().unloads == unloads_before + 1 ? 0 : 1;
    }));
}

TEST(ForkProtectionTest, ChildGrandchildAndParent)
{
    EXPECT_EQ(0, UnixForkProtection_IsChild());
    // The exit code 1 to 4 tells which step failed.
    EXPECT_EQ(0, in_child([] {
        if (UnixForkProtection_IsChild() != 1)
            return 1;
        int grandchild = in_child([] { return UnixForkProtection_IsChild() == 1 ? 0 : 1; });
        if (grandchild != 0)
            return 2;
        UnixForkProtection_Reset();
        if (UnixForkProtection_IsChild() != 0)
            return 3;
        grandchild = in_child([] { return UnixForkProtection_IsChild() == 1 ? 0 : 1; });
        return grandchild == 0 ? 0 : 4;
    }));
    EXPECT_EQ(0, UnixForkProtection_IsChild());
}

}  // namespace
