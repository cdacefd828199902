/*
 * Builds the name/value objects of requests and responses: headers keep trimmed copies of their
 * texts, query parameters keep percent-encoded ones. The shorter constructors delegate to one full
 * constructor per class, which settles whether the string context is borrowed or newly made, and
 * the destructor frees the context only in the second case. Constructors report no failure; a copy
 * that could not be made shows up as a NULL field, which the user of the object has to check.
 */
#include "net/net_http_header.h"

#include <cctype>
#include <cstring>
#include <new>
#include <strings.h>

#include "utils/etc/ut_memory.h"

namespace {

// The range [*start, *start + *length) without white space at either end.
void trim(const char** start, size_t* length)
{
    const char* first = *start;
    const char* last = first + *length;
    // The casts keep bytes from 0x80 up from reaching isspace as negative values. For text that is
    // all blanks this loop runs to last, the next one stops at once and the length becomes 0.
    while (first < last && isspace(static_cast<unsigned char>(*first)))
        first++;
    while (last > first && isspace(static_cast<unsigned char>(last[-1])))
        last--;
    *start = first;
    *length = size_t(last - first);
}

// A trimmed heap copy of text, NULL for NULL.
char* trimmed_copy(const char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t length = strlen(text);
    trim(&text, &length);
    return copy_bytes(text, length);
}

bool is_unreserved(unsigned char c)
{
    // NUL has to be turned away first, because strchr would find it as the terminator of the set.
    // Bytes from 0x80 up are excluded so that no locale lets isalnum accept them.
    if (c >= 0x80 || c == '\0')
        return false;
    return isalnum(c) || strchr("!$'()*,-._", c) != nullptr;
}

// The context to keep: the caller's, or a new one the object then owns.
UTStringContext* context_to_keep(UTStringContext* given)
{
    // If this allocation fails the object holds a NULL context but still counts as its owner;
    // deleting NULL does nothing.
    return given != nullptr ? given : new (std::nothrow) UTStringContext;
}

}  // namespace

char* copy_bytes(const char* bytes, size_t length)
{
    // A length of 0 still gives an allocated empty string, so a blank header value stays distinct
    // from an allocation failure.
    char* copy = static_cast<char*>(ut_malloc(length + 1));
    if (copy != nullptr) {
        memcpy(copy, bytes, length);
        copy[length] = '\0';
    }
    return copy;
}

HTTPHeader::HTTPHeader(const char* name, const char* value) : HTTPHeader(nullptr, name, value) {}

HTTPHeader::HTTPHeader(UTStringContext* given_context, const char* name_text, const char* value_text)
    : name(trimmed_copy(name_text)),
      value(trimmed_copy(value_text)),
      context(context_to_keep(given_context)),
      owns_context(given_context == nullptr)
{
}

HTTPHeader::~HTTPHeader()
{
    ut_free(name);
    if (value != nullptr) {
        // A plain memset just before the free could be optimized away; explicit_bzero is not.
        explicit_bzero(value, strlen(value));
        ut_free(value);
    }
    if (owns_context)
        delete context;
}

void DeleteHeaderList(HTTPHeader_list* list)
{
    while (HTTPHeader* header = list->take_first())
        delete header;
}

HTTPURLParameter::HTTPURLParameter(const char* name, const char* value) : HTTPURLParameter(nullptr, name, value, 0) {}

HTTPURLParameter::HTTPURLParameter(const char* name, const char* value, uint32_t value_length)
    : HTTPURLParameter(nullptr, name, value, value_length)
{
}

HTTPURLParameter::HTTPURLParameter(UTStringContext* context, const char* name, const char* value)
    : HTTPURLParameter(context, name, value, 0)
{
}

HTTPURLParameter::HTTPURLParameter(UTStringContext* given_context, const char* name_text, const char* value_text,
                                   uint32_t value_length)
    : name(nullptr), value(nullptr), context(context_to_keep(given_context)), owns_context(given_context == nullptr)
{
    // The trimmed range is not terminated at its end, so its length must be passed on: "  n m "
    // becomes 3 bytes from the n and is encoded as "n%20m".
    if (name_text != nullptr) {
        size_t length = strlen(name_text);
        trim(&name_text, &length);
        if (length != 0)
            name = PercentEncode(name_text, uint32_t(length), context);
    }
    if (value_text != nullptr)
        value = PercentEncode(value_text, value_length, context);
}

HTTPURLParameter::~HTTPURLParameter()
{
    ut_free(name);
    ut_free(value);
    if (owns_context)
        delete context;
}

char* PercentEncode(const char* text, uint32_t length, UTStringContext* context)
{
    if (text == nullptr)
        return nullptr;
    size_t count = length != 0 ? length : strlen(text);
    if (count == 0)
        return nullptr;
    static const char digits[] = "0123456789abcdef";
    UTString encoded(context);
    // The count is only the least the result can need, since an escaped byte takes three.
    if (!encoded.reserve(count))
        return nullptr;
    for (size_t i = 0; i < count; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (is_unreserved(c)) {
            encoded.append(static_cast<char>(c));
        } else {
            // The high half comes first: '/' is 0x2f, giving digits[2] and digits[15], hence
            // "%2f".
            const char escape[3] = {'%', digits[c >> 4], digits[c & 15]};
            encoded.append(escape, 3);
        }
    }
    return encoded.detach();
}
