#include <gtest/gtest.h>

#include "os/os_internal.h"
#include "os/workcore.h"

namespace {

// What a C host sees of the object: a pointer to its table of operations,
// each taking the object first.
struct vmutex_table {
    int (*lock)(void* self);
    int (*unlock)(void* self);
    void (*free)(void* self);
};

struct vmutex_object {
    const vmutex_table* table;
};

int32_t live_pooled_mutexes()
{
#if UT_THREADED
    return os_mutex_pool_stats().live;
#else
    return 0;
#endif
}

TEST(VmutexTest, CalledThroughItsTable)
{
    const int32_t live = live_pooled_mutexes();
    void* self = UT_Vmutex_Create();
    ASSERT_NE(nullptr, self);
#if UT_THREADED
    EXPECT_EQ(live + 1, live_pooled_mutexes());
#endif
    const vmutex_table* table = static_cast<vmutex_object*>(self)->table;
    EXPECT_EQ(0, table->lock(self));
    EXPECT_EQ(0, table->unlock(self));
    EXPECT_EQ(0, table->lock(self));
    EXPECT_EQ(0, table->unlock(self));
    table->free(self);
    EXPECT_EQ(live, live_pooled_mutexes());
}

}  // namespace
