/*
 * Routes object allocation of the library's classes to the ut_memory wrappers, and gives each
 * string item its own copy of a text, freed with the item.
 */
#include "utils/etc/ut_list.h"

#include "utils/etc/ut_memory.h"

void* c_utils_base::operator new(size_t size)
{
    return ut_malloc_or_die(size);
}

void* c_utils_base::operator new(size_t size, const std::nothrow_t&) noexcept
{
    return ut_malloc(size);
}

void c_utils_base::operator delete(void* block)
{
    ut_free(block);
}

void c_utils_base::operator delete(void* block, const std::nothrow_t&) noexcept
{
    ut_free(block);
}

a_string_item::a_string_item(const char* text) : m_text(ut_strdup(text)) {}

a_string_item::~a_string_item()
{
    ut_free(m_text);
}
