#ifndef UT_CONTAINERS_H
#define UT_CONTAINERS_H

#include <cstdint>

// A growable stack of ints. One slot always stays free after a push.
struct a_int_stack {
    uint32_t count;
    uint32_t capacity;
    int* items;

    void init(uint32_t n);  // n 0 means 5 slots
    void push(int value);
    int pop(int* value);  // 0 when empty
    void fini();
};

// The two words every ring record begins with. A lone node points to itself
// both ways. The ring operations never allocate or free.
struct ut_ring_node {
    ut_ring_node* prev;
    ut_ring_node* next;
};

// Links new_node in just before node (at the tail when node is the head).
void ut_ring_insert_before(ut_ring_node* node, ut_ring_node* new_node);
// Joins the node's neighbours; the node's own links are left as they were.
void ut_ring_unlink(ut_ring_node* node);
// Unlinks and returns the successor; NULL when there is none or node is alone.
ut_ring_node* ut_ring_remove_next(ut_ring_node* node);

#endif
