/*
 * Checks the auto-reset events from four sides: tables of steps run on a fresh event, pool counts
 * around open and close, three threads released one signal at a time, and the deadline arithmetic
 * alone. The step tables go through run_step, which turns each row into one call whose result is
 * compared.
 */
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/os_internal.h"
#include "os/workcore.h"

namespace {

enum event_op { kSignal, kWait, kTimedWait, kReset, kTest };

struct event_step {
    event_op op;
    // Only kTimedWait reads this; the other steps carry 0.
    uint32_t milliseconds;
    int expected;
};

struct event_sequence {
    const char* name;
    int32_t initial_state;
    std::vector<event_step> steps;
};

int run_step(a_ut_event* event, const event_step& step)
{
    switch (step.op) {
    case kSignal: return ut_pthread_signal_semaphore(event);
    case kWait: return ut_pthread_waiton_semaphore(event);
    case kTimedWait: return ut_pthread_waiton_semaphore_timed(event, step.milliseconds);
    case kReset: return ut_pthread_reset_semaphore(event);
    case kTest: return ut_pthread_test_semaphore(event);
    }
    // Matches no expected value in the tables, which are all 0 or 1, so an unhandled op fails its
    // step.
    return -1;
}

TEST(EventTest, Sequences)
{
    // Steps run on one thread, so kWait may appear only where the flag is set, or the test would
    // hang. Initial state 5 reads back as 1, and two signals leave one flag that a single wait
    // uses up.
    const std::vector<event_sequence> sequences = {
        {"initially set", 5, {{kTest, 0, 1}, {kWait, 0, 1}, {kTimedWait, 50, 0}, {kTest, 0, 0}}},
        {"two signals, one wait", 0,
         {{kSignal, 0, 1}, {kSignal, 0, 1}, {kTest, 0, 1}, {kWait, 0, 1}, {kTimedWait, 50, 0}}},
        {"zero wait on a clear event", 0, {{kTimedWait, 0, 0}, {kTest, 0, 0}}},
        {"timed wait on a set event", 0, {{kSignal, 0, 1}, {kTimedWait, 0, 1}, {kTest, 0, 0}}},
        {"reset clears", 1, {{kReset, 0, 1}, {kTest, 0, 0}, {kTimedWait, 10, 0}}},
    };
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        a_ut_event event;
        ASSERT_EQ(0, ut_pthread_open_semaphore(&event, sequence.initial_state));
        for (size_t i = 0; i < sequence.steps.size(); ++i)
            EXPECT_EQ(sequence.steps[i].expected, run_step(&event, sequence.steps[i])) << "step " << i;
        EXPECT_EQ(0, ut_pthread_close_semaphore(&event));
    }
}

TEST(EventTest, CloseGivesBothObjectsBack)
{
    // The counts are compared with a starting value, not with zero, because other objects may be
    // live in the pools.
    const int32_t live_mutexes = os_mutex_pool_stats().live;
    const int32_t live_conds = os_cond_pool_stats().live;
    a_ut_event event;
    ut_pthread_open_semaphore(&event, 1);
    EXPECT_EQ(live_mutexes + 1, os_mutex_pool_stats().live);
    EXPECT_EQ(live_conds + 1, os_cond_pool_stats().live);
    ut_pthread_close_semaphore(&event);
    EXPECT_EQ(nullptr, event.cond);
    EXPECT_EQ(nullptr, event.mutex);
    EXPECT_EQ(0, event.signalled);
    EXPECT_EQ(live_mutexes, os_mutex_pool_stats().live);
    EXPECT_EQ(live_conds, os_cond_pool_stats().live);
}

// Polls until `count` reaches `target`, for at most ten seconds.
bool reaches(const std::atomic<int>& count, int target)
{
    for (int i = 0; i < 10000 && count.load() < target; ++i)
        usleep(1000);
    return count.load() >= target;
}

TEST(EventTest, EachSignalWakesOneWaiter)
{
    a_ut_event event;
    ut_pthread_open_semaphore(&event, 0);
    std::atomic<int> woken(0);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        // The threads use event and woken by reference, so they must be joined before the event is
        // closed.
        waiters.emplace_back([&] {
            EXPECT_EQ(1, ut_pthread_waiton_semaphore(&event));
            ++woken;
        });
    }
    for (int round = 1; round <= 3; ++round) {
        ut_pthread_signal_semaphore(&event);
        ASSERT_TRUE(reaches(woken, round));
        // A signal broadcasts to all waiters, but the first to run clears the flag and the rest
        // wait again. The pause gives a wrongly released second waiter time to show up in woken.
        usleep(50000);
        EXPECT_EQ(round, woken.load());
    }
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(0, ut_pthread_test_semaphore(&event));
    ut_pthread_close_semaphore(&event);
}

TEST(EventTest, Deadline)
{
    struct row {
        time_t now_seconds;
        long now_microseconds;
        uint32_t wait;
        time_t seconds;
        long nanoseconds;
    };
    // In the first row 1500 ms adds 1 s and 500000 us; 800000 + 500000 = 1300000 us carries
    // another second, giving 12 s and 300000000 ns. The third row uses the largest 32-bit wait.
    const row rows[] = {
        {10, 800000, 1500, 12, 300000000},
        {0, 999999, 1, 1, 999000},
        {0, 0, 4294967295u, 4294967, 295000000},
        {5, 0, 0, 5, 0},
    };
    for (const row& r : rows) {
        timeval now;
        now.tv_sec = r.now_seconds;
        now.tv_usec = r.now_microseconds;
        timespec deadline = os_event_deadline(now, r.wait);
        EXPECT_EQ(r.seconds, deadline.tv_sec) << r.wait;
        EXPECT_EQ(r.nanoseconds, deadline.tv_nsec) << r.wait;
    }
}

}  // namespace
