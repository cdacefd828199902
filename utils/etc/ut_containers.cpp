/*
 * Implements a growing int stack and the linking of ring records. The stack needs init before the
 * first push and fini at the end. The ring functions only rewrite neighbour pointers.
 */
#include "utils/etc/ut_containers.h"

#include "utils/etc/ut_memory.h"

namespace {

const uint32_t kStackGrowth = 5;

}  // namespace

void a_int_stack::init(uint32_t n)
{
    count = 0;
    capacity = n == 0 ? kStackGrowth : n;
    items = static_cast<int*>(ut_malloc_or_die(sizeof(int) * static_cast<size_t>(capacity)));
}

void a_int_stack::push(int value)
{
    // Growing one step early keeps a slot free: with capacity 5, the fifth push finds 4 + 1 equal
    // to 5 and grows to 10.
    if (count + 1 == capacity) {
        capacity += kStackGrowth;
        items = static_cast<int*>(
            ut_realloc_or_die(items, sizeof(int) * static_cast<size_t>(capacity)));
    }
    items[count] = value;
    ++count;
}

int a_int_stack::pop(int* value)
{
    if (count == 0)
        return 0;
    --count;
    *value = items[count];
    return 1;
}

void a_int_stack::fini()
{
    ut_free(items);
    items = nullptr;
    count = 0;
    capacity = 0;
}

void ut_ring_insert_before(ut_ring_node* node, ut_ring_node* new_node)
{
    new_node->prev = node->prev;
    new_node->next = node;
    // Must run before node->prev changes, since it still needs the old predecessor.
    node->prev->next = new_node;
    node->prev = new_node;
}

void ut_ring_unlink(ut_ring_node* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
}

ut_ring_node* ut_ring_remove_next(ut_ring_node* node)
{
    ut_ring_node* next = node->next;
    if (next == nullptr || next == node)
        return nullptr;
    ut_ring_unlink(next);
    return next;
}
