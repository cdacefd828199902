/*
 * Checks the intrusive rings link by link, and the reference counts. The fixture fills a list with
 * three heap items and keeps raw pointers to them, so tests can compare neighbours directly, while
 * texts_of reads the order through the iterator. The other tests put plain links on the stack or
 * watch a flag that a destructor sets.
 */
#include "utils/etc/ut_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> texts_of(a_string_item_list& list)
{
    std::vector<std::string> texts;
    a_string_item_iter iter(&list);
    while (a_string_item* item = iter.next())
        texts.push_back(item->text());
    return texts;
}

// The pointers in items stay after an element is deleted, so a test must not dereference the entry
// it deleted.
class StringItemList : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* text : {"a", "b", "c"}) {
            a_string_item* item = new a_string_item(text);
            list.append(item);
            items.push_back(item);
        }
    }
    // The list's owner deletes the elements before the list goes.
    void TearDown() override
    {
        // Each take shortens the ring, so this ends at the empty list even when a test already
        // removed some or all items.
        while (a_string_item* item = list.take_first())
            delete item;
    }

    a_string_item_list list;
    std::vector<a_string_item*> items;
};

TEST_F(StringItemList, IteratesInInsertionOrder)
{
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), texts_of(list));
    EXPECT_EQ(items[0], list.first());
    // The ring closes through the head, so the head's prev is the last element.
    EXPECT_EQ(items[2], list.head.prev);
}

TEST_F(StringItemList, DestroyingAnElementUnlinksIt)
{
    delete items[1];
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), texts_of(list));
    EXPECT_EQ(items[2], items[0]->next);
    EXPECT_EQ(items[0], items[2]->prev);
}

TEST_F(StringItemList, TakeFirstEmptiesTheList)
{
    a_string_item* first = list.take_first();
    EXPECT_EQ(items[0], first);
    EXPECT_FALSE(first->is_linked());
    delete first;
    EXPECT_EQ((std::vector<std::string>{"b", "c"}), texts_of(list));
    delete list.take_first();
    delete list.take_first();
    EXPECT_TRUE(list.is_empty());
    EXPECT_EQ(nullptr, list.take_first());
    EXPECT_EQ(nullptr, list.first());
}

TEST_F(StringItemList, PrependLinksAtTheFrontOfFullAndEmptyLists)
{
    a_string_item* front = new a_string_item("z");
    list.prepend(front);
    EXPECT_EQ((std::vector<std::string>{"z", "a", "b", "c"}), texts_of(list));
    EXPECT_EQ(front, items[0]->prev);
    EXPECT_EQ(&list.head, front->prev);

    a_string_item_list empty;
    a_string_item* only = new a_string_item("o");
    empty.prepend(only);
    EXPECT_EQ(only, empty.first());
    EXPECT_EQ(only, empty.head.prev);
    // A single element has the head on both sides.
    EXPECT_EQ(&empty.head, only->next);
    delete only;
    EXPECT_TRUE(empty.is_empty());
}

TEST(UtilsLink, UnlinkIsHarmlessForFreeAndTwiceUnlinkedLinks)
{
    // Declared before the links, so it is destroyed after them: b still unlinks itself from a
    // living head.
    c_utils_list_base list;
    c_utils_link a;
    c_utils_link b;
    list.append(&a);
    list.append(&b);
    a.unlink();
    // The first unlink left a pointing at itself, so the second one writes only to a and cannot
    // disturb b.
    a.unlink();
    EXPECT_EQ(&a, a.next);
    EXPECT_EQ(&a, a.prev);
    EXPECT_EQ(&b, list.head.next);
    EXPECT_EQ(&b, list.head.prev);
    EXPECT_EQ(&list.head, b.next);
    EXPECT_EQ(&list.head, b.prev);

    c_utils_link* loose = new c_utils_link;
    delete loose;
    EXPECT_EQ(&b, list.head.next);
}

TEST(UtilsList, DestroyedListLeavesItsElementsInAHeadlessRing)
{
    c_utils_list_base* list = new c_utils_list_base;
    c_utils_link a;
    c_utils_link b;
    c_utils_link c;
    list->append(&a);
    list->append(&b);
    list->append(&c);
    // Destroying the embedded head unlinks it, which joins c to a and closes the ring without it.
    delete list;
    EXPECT_EQ(&b, a.next);
    EXPECT_EQ(&c, b.next);
    EXPECT_EQ(&a, c.next);
    EXPECT_EQ(&c, a.prev);
    EXPECT_EQ(&a, b.prev);
    EXPECT_EQ(&b, c.prev);
}

// Reports its destruction through the flag, which must outlive the object.
template <class Base>
class Counted : public Base {
public:
    explicit Counted(bool* deleted) : m_deleted(deleted) {}
    ~Counted() override { *m_deleted = true; }

private:
    bool* m_deleted;
};

template <class Base>
void expect_deleted_on_last_release()
{
    bool deleted = false;
    Base* object = new Counted<Base>(&deleted);
    EXPECT_EQ(1, object->refcount);
    object->acquire();
    object->release();
    EXPECT_FALSE(deleted);
    // The count went 1, 2, 1; this release finds 1 and deletes.
    object->release();
    EXPECT_TRUE(deleted);
}

TEST(RefObject, ReleaseAtCountOneDeletes)
{
    expect_deleted_on_last_release<c_utils_refobj>();
    expect_deleted_on_last_release<c_utils_refobj_no_base>();
}

}  // namespace
