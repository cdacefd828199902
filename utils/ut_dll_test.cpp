/*
 * Checks the use counting of DLLLoadingMonitor through subclasses that count or delay their hooks,
 * then the load log and error text of the dl wrappers. The log test shares the global print
 * function and the string logged, so it clears the string before each load and unsets the function
 * afterwards.
 */
#include "utils/ut_dll.h"

#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#if UT_THREADED
#include "os/workcore.h"
#endif

namespace {

class CountingMonitor : public DLLLoadingMonitor {
public:
    int loads = 0;
    int before_unloads = 0;
    int unloads = 0;
    // How many of the next load calls fail; each failure uses up one.
    int fail_loads = 0;

    int count() const { return use_count; }
    void *current_handle() const { return handle; }

protected:
    int load() override
    {
        ++loads;
        if (fail_loads > 0) {
            --fail_loads;
            return 0;
        }
        // Just a non-null marker, which lets a test see that the last release clears handle.
        handle = this;
        return 1;
    }
    void before_unload() override { ++before_unloads; }
    int unload() override
    {
        ++unloads;
        return 0;
    }
};

TEST(Monitor, FirstUserLoadsLastUserUnloads)
{
    CountingMonitor m;
    EXPECT_EQ(m.acquire(), 1);
    EXPECT_EQ(m.acquire(), 1);
    EXPECT_EQ(m.loads, 1);
    m.release();
    // One user remains of two, so nothing may be unloaded yet.
    EXPECT_EQ(m.unloads, 0);
    EXPECT_EQ(m.count(), 1);
    m.release();
    EXPECT_EQ(m.before_unloads, 1);
    EXPECT_EQ(m.unloads, 1);
    EXPECT_EQ(m.count(), 0);
    EXPECT_EQ(m.current_handle(), nullptr);
}

TEST(Monitor, FailedLoadIsRetried)
{
    CountingMonitor m;
    m.fail_loads = 1;
    EXPECT_EQ(m.acquire(), 0);
    EXPECT_EQ(m.count(), 0);
    EXPECT_EQ(m.acquire(), 1);
    // The failed call and the retry both reached load, hence 2.
    EXPECT_EQ(m.loads, 2);
    EXPECT_EQ(m.count(), 1);
}

#if UT_THREADED

class SlowMonitor : public DLLLoadingMonitor {
public:
    std::atomic<int> loads{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> loaded{false};

protected:
    int load() override
    {
        ++loads;
        entered = true;
        // Holds the load open for 100 ms, so the second thread calls acquire while it is still
        // running.
        usleep(100 * 1000);
        loaded = true;
        return 1;
    }
};

TEST(Monitor, SecondThreadWaitsForTheLoad)
{
    // The pool hands out its most recently returned mutex first: with one
    // mutex held here so that the pool stays filled, the monitor gets
    // `expected` and gives it back.
    pthread_mutex_t *held = NULL;
    pthread_mutex_t *probe = NULL;
    ut_safe_pthread_mutex_init(&held, NULL);
    ut_safe_pthread_mutex_init(&probe, NULL);
    pthread_mutex_t *expected = probe;
    ut_safe_pthread_mutex_destroy(&probe);
    {
        SlowMonitor m;
        ut_safe_pthread_mutex_init(&probe, NULL);
        // The monitor now holds the expected mutex, so the pool has to hand out another one.
        EXPECT_NE(probe, expected);
        ut_safe_pthread_mutex_destroy(&probe);
        bool second_saw_loaded = false;
        std::thread first([&] { m.acquire(); });
        // Waits until the first thread is inside load, for up to 100000 sleeps of 100
        // microseconds, about 10 seconds, so that a missing load cannot hang the test.
        for (int i = 0; i < 100000 && !m.entered; ++i)
            usleep(100);
        std::thread second([&] {
            m.acquire();
            // Read right after acquire returns; it would be false if acquire had not waited for
            // the load.
            second_saw_loaded = m.loaded;
        });
        first.join();
        second.join();
        EXPECT_EQ(m.loads, 1);
        EXPECT_TRUE(second_saw_loaded);
        m.release();
        m.release();
    }
    ut_safe_pthread_mutex_init(&probe, NULL);
    // Getting the same mutex again shows that the monitor's destructor returned it to the pool.
    EXPECT_EQ(probe, expected);
    ut_safe_pthread_mutex_destroy(&probe);
    ut_safe_pthread_mutex_destroy(&held);
}

#endif

std::string logged;
void capture(const char *text) { logged = text; }

TEST(LoadLog, NamesTheVersionOfTheLoadedFile)
{
    ut_set_dll_print_fn(capture);
    const char *cases[][2] = {
        {VB_FIXTURE_LIBRARY, "12.0.1.4224"},
        {PLAIN_LIBRARY, "(Version info not available)"},
    };
    for (auto &c : cases) {
        logged.clear();
        void *h = ut_dlopen(c[0]);
        ASSERT_NE(h, nullptr) << c[0];
        EXPECT_EQ(logged, std::string("Loading DLL \"") + c[0] + "\", " + c[1]);
        EXPECT_EQ(ut_dlclose(h), 0);
    }
    // The returned address is that of the global, and NULL switches logging off for the load
    // below.
    EXPECT_EQ(ut_set_dll_print_fn(NULL), &g_DLL_print_fn);
    logged.clear();
    void *h = ut_dlopen(PLAIN_LIBRARY);
    EXPECT_EQ(logged, "");
    EXPECT_NE(ut_dlsym(h, "plain_fixture_answer"), nullptr);
    ut_dlclose(h);
}

TEST(LoadLog, ErrorsAreCutAndGivenOnce)
{
    EXPECT_EQ(ut_dlclose(NULL), 0);
    EXPECT_EQ(ut_dlopen("/nonexistent/libnothing.so"), nullptr);
    char text[4];
    EXPECT_EQ(ut_dlerror(text, sizeof text), 1);
    // Four bytes hold three characters and the terminator, so the longer loader message is cut to
    // 3.
    EXPECT_EQ(strlen(text), 3u);
    EXPECT_EQ(ut_dlerror(text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    // A NULL handle searches the default namespace, where the C library supplies malloc.
    EXPECT_NE(ut_dlsym(NULL, "malloc"), nullptr);
}

}  // namespace
