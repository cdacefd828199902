/*
 * Runs one set of tests against both the mutex pool and the condition variable pool, through two
 * adapter structs that give them the same static interface. The fixture empties the pool and takes
 * a snapshot of its counters before a test, so made and destroyed are compared as differences,
 * while live and free are read as they stand. The pools outlive a test, so a test must give back
 * what it took, or the next SetUp fails on the live count.
 */
#include <pthread.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/os_internal.h"
#include "os/workcore.h"

namespace {

struct mutex_pool {
    typedef pthread_mutex_t object;
    static int take(object** holder) { return ut_safe_pthread_mutex_init(holder, nullptr); }
    static int give(object** holder) { return ut_safe_pthread_mutex_destroy(holder); }
    static int alloc(int32_t count) { return ut_safe_pthread_mutex_alloc(count); }
    static int clean() { return ut_safe_pthread_mutex_clean(); }
    static os_pool_counters stats() { return os_mutex_pool_stats(); }
    // A failed ASSERT returns from use() alone; the calling test goes on.
    static void use(object* mutex)
    {
        ASSERT_EQ(0, pthread_mutex_lock(mutex));
        ASSERT_EQ(0, pthread_mutex_unlock(mutex));
    }
};

struct cond_pool {
    typedef pthread_cond_t object;
    static int take(object** holder) { return ut_safe_pthread_cond_init(holder, nullptr); }
    static int give(object** holder) { return ut_safe_pthread_cond_destroy(holder); }
    static int alloc(int32_t count) { return ut_safe_pthread_cond_alloc(count); }
    static int clean() { return ut_safe_pthread_cond_clean(); }
    static os_pool_counters stats() { return os_cond_pool_stats(); }
    // With no thread waiting, signal and broadcast have no effect and return 0, so no mutex is
    // needed here.
    static void use(object* cond)
    {
        ASSERT_EQ(0, pthread_cond_signal(cond));
        ASSERT_EQ(0, pthread_cond_broadcast(cond));
    }
};

template <class Pool>
class PoolTest : public ::testing::Test {
protected:
    typedef typename Pool::object object;

    void SetUp() override
    {
        // Destroys the free objects but not those handed out, so an object still held from an
        // earlier test shows up in the live check below.
        ASSERT_EQ(0, Pool::clean());
        start = Pool::stats();
        ASSERT_EQ(0, start.live);
        ASSERT_EQ(0, start.free);
    }

    // Made and destroyed since the test began.
    int64_t made() const { return Pool::stats().made - start.made; }
    int64_t destroyed() const { return Pool::stats().destroyed - start.destroyed; }

    os_pool_counters start;
};

typedef ::testing::Types<mutex_pool, cond_pool> pool_types;
TYPED_TEST_SUITE(PoolTest, pool_types);

TYPED_TEST(PoolTest, RefillsOnceAndEmptiesWhenNothingIsHandedOut)
{
    typename TestFixture::object* a = nullptr;
    typename TestFixture::object* b = nullptr;
    EXPECT_EQ(0, TypeParam::take(&a));
    EXPECT_EQ(0, TypeParam::take(&b));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    // The first take finds the pool empty and makes 50 objects. The second is served from the 49
    // left, so 48 stay free.
    EXPECT_EQ(50, this->made());
    EXPECT_EQ(48, TypeParam::stats().free);
    EXPECT_EQ(2, TypeParam::stats().live);
    TypeParam::use(a);

    EXPECT_EQ(0, TypeParam::give(&a));
    EXPECT_EQ(nullptr, a);
    // While b is still out, a goes back to the free objects. Giving back b brings live to 0, and
    // that destroys all 50.
    EXPECT_EQ(0, this->destroyed());
    EXPECT_EQ(0, TypeParam::give(&b));
    EXPECT_EQ(50, this->destroyed());
    EXPECT_EQ(0, TypeParam::stats().free);

    EXPECT_EQ(0, TypeParam::take(&a));
    EXPECT_EQ(100, this->made());
    EXPECT_EQ(0, TypeParam::give(&a));
    EXPECT_EQ(100, this->destroyed());
}

TYPED_TEST(PoolTest, AllocCoversTheNextTakes)
{
    EXPECT_EQ(0, TypeParam::alloc(10));
    EXPECT_EQ(10, this->made());
    std::vector<typename TestFixture::object*> taken(11, nullptr);
    for (int i = 0; i < 10; ++i)
        TypeParam::take(&taken[i]);
    EXPECT_EQ(10, this->made());
    // The ten prepared objects are used up, so the eleventh take adds a batch of 50: 10 + 50 = 60.
    TypeParam::take(&taken[10]);
    EXPECT_EQ(60, this->made());
    for (auto& holder : taken)
        TypeParam::give(&holder);
    EXPECT_EQ(60, this->destroyed());
}

TYPED_TEST(PoolTest, AllocOfNoneAddsNothing)
{
    EXPECT_EQ(0, TypeParam::alloc(0));
    // A negative count is accepted like zero and still reports success.
    EXPECT_EQ(0, TypeParam::alloc(-3));
    EXPECT_EQ(0, this->made());
    EXPECT_EQ(0, TypeParam::stats().free);
}

TYPED_TEST(PoolTest, ReusesTheLastReturnedFirst)
{
    // Stays handed out so that giving back a does not bring live to 0, which would empty the pool
    // and leave nothing to reuse.
    typename TestFixture::object* kept = nullptr;
    typename TestFixture::object* a = nullptr;
    TypeParam::take(&kept);
    TypeParam::take(&a);
    // Saved first, because give sets the holder to null.
    typename TestFixture::object* returned = a;
    TypeParam::give(&a);
    TypeParam::take(&a);
    EXPECT_EQ(returned, a);
    EXPECT_EQ(50, this->made());
    TypeParam::give(&a);
    TypeParam::give(&kept);
}

TYPED_TEST(PoolTest, CleanSparesHandedOutObjects)
{
    typename TestFixture::object* a = nullptr;
    typename TestFixture::object* b = nullptr;
    TypeParam::take(&a);
    TypeParam::take(&b);
    TypeParam::give(&b);
    EXPECT_EQ(0, TypeParam::clean());
    // Of 50 made, one is still out as a, so clean destroys the other 49.
    EXPECT_EQ(49, this->destroyed());
    EXPECT_EQ(0, TypeParam::stats().free);
    EXPECT_EQ(1, TypeParam::stats().live);
    TypeParam::use(a);
    TypeParam::give(&a);
    EXPECT_EQ(50, this->destroyed());
}

TYPED_TEST(PoolTest, NullHoldersChangeNothing)
{
    typename TestFixture::object* a = nullptr;
    TypeParam::take(&a);
    typename TestFixture::object* never_taken = nullptr;
    EXPECT_EQ(0, TypeParam::give(nullptr));
    EXPECT_EQ(0, TypeParam::give(&never_taken));
    TypeParam::give(&a);
    // The first give set a to null, so the second sees an empty holder and live does not drop
    // below 0.
    EXPECT_EQ(0, TypeParam::give(&a));  // given back twice
    EXPECT_EQ(0, TypeParam::stats().live);
    EXPECT_EQ(0, TypeParam::stats().free);
    EXPECT_EQ(50, this->destroyed());
}

TYPED_TEST(PoolTest, ManyThreadsLeaveThePoolEmpty)
{
    const int kThreads = 8;
    const int kRounds = 10000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kRounds; ++i) {
                typename TestFixture::object* holder = nullptr;
                TypeParam::take(&holder);
                TypeParam::use(holder);
                TypeParam::give(&holder);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    os_pool_counters end = TypeParam::stats();
    EXPECT_EQ(0, end.live);
    EXPECT_EQ(0, end.free);
    // How many batches are made depends on how the threads interleave, so the totals are compared
    // with each other and not with a fixed number.
    EXPECT_EQ(this->made(), this->destroyed());
}

}  // namespace
