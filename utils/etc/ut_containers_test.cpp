/*
 * Checks the int stack, the ring functions and the sort that passes a context to its comparator,
 * using GoogleTest. The stack tests read capacity and count directly to pin down when growth
 * happens. The ring tests build lists from a small fixture with a head and two loose nodes. The
 * sort test runs one comparator in both directions, chosen through its user data.
 */
#include "utils/etc/ut_containers.h"
#include "utils/etc/ut_sort.h"

#include <gtest/gtest.h>

namespace {

TEST(IntStack, GrowsByFiveKeepingOneSlotFree)
{
    a_int_stack stack;
    stack.init(0);
    EXPECT_EQ(5u, stack.capacity);
    for (int i = 1; i <= 4; ++i)
        stack.push(i);
    EXPECT_EQ(5u, stack.capacity);
    stack.push(5);
    EXPECT_EQ(10u, stack.capacity);
    EXPECT_EQ(5u, stack.count);

    int value = 0;
    for (int expected = 5; expected >= 1; --expected) {
        ASSERT_EQ(1, stack.pop(&value));
        EXPECT_EQ(expected, value);
    }
    // A pop from the empty stack has to leave the output alone, so 42 must survive.
    value = 42;
    EXPECT_EQ(0, stack.pop(&value));
    EXPECT_EQ(42, value);
    stack.fini();
}

TEST(IntStack, GivenCapacity)
{
    a_int_stack stack;
    stack.init(2);
    EXPECT_EQ(2u, stack.capacity);
    stack.push(7);
    EXPECT_EQ(2u, stack.capacity);
    // One slot of two is used, so 1 + 1 equals the capacity and five slots are added: 2 + 5 = 7.
    stack.push(8);
    EXPECT_EQ(7u, stack.capacity);
    stack.fini();
}

// The head starts as an empty ring by pointing to itself, so a copied Ring would have a head that
// points into the original.
struct Ring {
    ut_ring_node head{&head, &head};
    ut_ring_node a{nullptr, nullptr};
    ut_ring_node b{nullptr, nullptr};
};

TEST(RingNodes, InsertBeforeHeadAppends)
{
    Ring r;
    ut_ring_insert_before(&r.head, &r.a);
    ut_ring_insert_before(&r.head, &r.b);
    EXPECT_EQ(&r.a, r.head.next);
    EXPECT_EQ(&r.b, r.a.next);
    EXPECT_EQ(&r.head, r.b.next);
    EXPECT_EQ(&r.b, r.head.prev);
    EXPECT_EQ(&r.a, r.b.prev);
    EXPECT_EQ(&r.head, r.a.prev);
}

TEST(RingNodes, RemoveNextUnlinksSuccessorOnly)
{
    Ring r;
    ut_ring_insert_before(&r.head, &r.a);
    ut_ring_insert_before(&r.head, &r.b);
    EXPECT_EQ(&r.a, ut_ring_remove_next(&r.head));
    EXPECT_EQ(&r.b, r.head.next);
    EXPECT_EQ(&r.head, r.b.prev);
    // The removed node keeps its old links.
    EXPECT_EQ(&r.head, r.a.prev);
    EXPECT_EQ(&r.b, r.a.next);

    EXPECT_EQ(&r.b, ut_ring_remove_next(&r.head));
    EXPECT_EQ(nullptr, ut_ring_remove_next(&r.head));
    ut_ring_node loose{nullptr, nullptr};
    EXPECT_EQ(nullptr, ut_ring_remove_next(&loose));
}

int compare_with_direction(void* user_data, const void* a, const void* b)
{
    int direction = *static_cast<int*>(user_data);
    int x = *static_cast<const int*>(a);
    int y = *static_cast<const int*>(b);
    // Comparing instead of subtracting avoids int overflow. With direction -1, 3 against 5 gives
    // -1 * -1 = 1, so 5 sorts first.
    return direction * ((x > y) - (x < y));
}

TEST(SortWithContext, HandsUserDataToEachComparison)
{
    int values[] = {3, 1, 4, 1, 5, 9, 2, 6};
    int descending = -1;
    ut_qsort_with_context(values, 8, sizeof(int), compare_with_direction, &descending);
    const int expected_down[] = {9, 6, 5, 4, 3, 2, 1, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(expected_down[i], values[i]);

    int ascending = 1;
    ut_qsort_with_context(values, 8, sizeof(int), compare_with_direction, &ascending);
    const int expected_up[] = {1, 1, 2, 3, 4, 5, 6, 9};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(expected_up[i], values[i]);
}

}  // namespace
