#ifndef UT_LIST_H
#define UT_LIST_H

#include <cstddef>
#include <new>

// Intrusive rings. An element derives from c_utils_link; a list is a head
// link embedded in its owner. A list never deletes its elements: the owner
// deletes each one (which unlinks it) before the list goes.

// Root of the library's classes: their objects come from the library heap.
// Plain new ends the process when the heap is exhausted; new (std::nothrow)
// answers NULL instead, for callers that report the failure as a code.
class c_utils_base {
public:
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block);
    static void operator delete(void* block, const std::nothrow_t&) noexcept;
};

class c_utils_link : public c_utils_base {
public:
    c_utils_link() : next(this), prev(this) {}
    c_utils_link(const c_utils_link&) = delete;
    c_utils_link& operator=(const c_utils_link&) = delete;
    virtual ~c_utils_link() { unlink(); }

    // Takes the link out of its ring; harmless for a free link.
    void unlink()
    {
        next->prev = prev;
        prev->next = next;
        next = this;
        prev = this;
    }
    bool is_linked() const { return next != this; }

    c_utils_link* next;
    c_utils_link* prev;
};

class c_utils_list_base : public c_utils_base {
public:
    c_utils_list_base() = default;
    c_utils_list_base(const c_utils_list_base&) = delete;
    c_utils_list_base& operator=(const c_utils_list_base&) = delete;
    // The head leaves the ring; remaining elements stay linked to each other.
    virtual ~c_utils_list_base() = default;

    bool is_empty() const { return head.next == &head; }
    c_utils_link* first() const { return is_empty() ? nullptr : head.next; }

    // Links the element in at the end.
    void append(c_utils_link* element)
    {
        element->prev = head.prev;
        head.prev->next = element;
        element->next = &head;
        head.prev = element;
    }

    // Links the element in at the front.
    void prepend(c_utils_link* element)
    {
        element->next = head.next;
        head.next->prev = element;
        element->prev = &head;
        head.next = element;
    }

    // Unlinks and returns the first element; NULL when the list is empty.
    c_utils_link* take_first()
    {
        c_utils_link* element = first();
        if (element != nullptr)
            element->unlink();
        return element;
    }

    c_utils_link head;
};

// Walks a list from first to last element.
class c_utils_iter_base : public c_utils_base {
public:
    explicit c_utils_iter_base(c_utils_list_base* list)
        : list(list), current(list->head.next) {}
    virtual ~c_utils_iter_base() = default;

    // The element at the cursor, then moves on; NULL at the end.
    c_utils_link* next()
    {
        if (current == &list->head)
            return nullptr;
        c_utils_link* element = current;
        current = current->next;
        return element;
    }

    c_utils_list_base* list;
    c_utils_link* current;
};

// Typed faces of the list and iterator for elements of class T.
template <class T>
class c_utils_list : public c_utils_list_base {
public:
    void append(T* element) { c_utils_list_base::append(element); }
    void prepend(T* element) { c_utils_list_base::prepend(element); }
    T* first() const { return static_cast<T*>(c_utils_list_base::first()); }
    T* take_first() { return static_cast<T*>(c_utils_list_base::take_first()); }
};

template <class T>
class c_utils_iter : public c_utils_iter_base {
public:
    explicit c_utils_iter(c_utils_list<T>* list) : c_utils_iter_base(list) {}
    T* next() { return static_cast<T*>(c_utils_iter_base::next()); }
};

// A list element holding one heap copy of a text.
class a_string_item : public c_utils_link {
public:
    explicit a_string_item(const char* text);
    ~a_string_item() override;

    const char* text() const { return m_text; }

private:
    char* m_text;
};

class a_string_item_list : public c_utils_list<a_string_item> {};

class a_string_item_iter : public c_utils_iter<a_string_item> {
public:
    explicit a_string_item_iter(a_string_item_list* list) : c_utils_iter<a_string_item>(list) {}
};

// Reference-counted object on the global heap; the count starts at 1.
class c_utils_refobj_no_base {
public:
    c_utils_refobj_no_base() : refcount(1) {}
    c_utils_refobj_no_base(const c_utils_refobj_no_base&) = delete;
    c_utils_refobj_no_base& operator=(const c_utils_refobj_no_base&) = delete;
    virtual ~c_utils_refobj_no_base() = default;

    void acquire() { ++refcount; }
    // Deletes the object when this was the last reference.
    void release()
    {
        if (refcount-- == 1)
            delete this;
    }

    int refcount;
};

// Reference-counted object on the library heap.
class c_utils_refobj : public c_utils_refobj_no_base, public c_utils_base {};

#endif
