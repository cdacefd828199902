// Name lists and option lists of the crypto interface.
#include <strings.h>

#include "net/zqci_support.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_connstr.h"
#include "utils/ut_secret.h"

namespace {

// The node owns copies of both strings, so it can outlive the buffer they were parsed from.
ZQCIOption* new_option(const char* name, const char* value) {
    ZQCIOption* option = static_cast<ZQCIOption*>(ut_malloc_or_die(sizeof(ZQCIOption)));
    option->name = ut_strdup(name);
    option->value = ut_strdup(value);
    option->used = 0;
    option->next = nullptr;
    return option;
}

}  // namespace

extern "C" {

// Compares without regard to case. The list must end with NULL.
int32_t ZQCI_IsNameInList(const char* name, const char* const* list) {
    if (name == nullptr || list == nullptr) {
        return 0;
    }
    for (; *list != nullptr; ++list) {
        if (strcasecmp(name, *list) == 0) {
            return 1;
        }
    }
    return 0;
}

// The first match wins, so a later duplicate is neither returned nor marked as used. The returned
// value belongs to the list and is gone after ZQCIOption_FreeList.
const char* ZQCIOption_Find(ZQCIOption* options, const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (ZQCIOption* option = options; option != nullptr; option = option->next) {
        if (option->name != nullptr && strcasecmp(option->name, name) == 0) {
            option->used = 1;
            return option->value;
        }
    }
    return nullptr;
}

// The order of names sets the priority, not the order of the options. An option found with a null
// value is marked as used, but the search goes on with the next name.
const char* ZQCIOption_FindAny(ZQCIOption* options, const char* const* names) {
    for (; names != nullptr && *names != nullptr; ++names) {
        const char* value = ZQCIOption_Find(options, *names);
        if (value != nullptr) {
            return value;
        }
    }
    return nullptr;
}

// Returns 0 or the parser's error code. On failure the list is null, and *failed_keyword, if set,
// is a copy that the caller must release.
int32_t ZQCIOption_ParseList(const char* text, ZQCIOption** list, char** failed_keyword) {
    *list = nullptr;
    if (failed_keyword != nullptr) {
        *failed_keyword = nullptr;
    }
    // No text at all is a valid list without options.
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    // Option texts may hold passwords: the working copy is zeroed when done.
    char* work = ut_strdup(text);
    char* cursor = work;
    const char* failed = nullptr;
    bool first = true;
    ZQCIOption* head = nullptr;
    // tail points at the link to fill next, which keeps the options in text order and needs no
    // special case for the first one.
    ZQCIOption** tail = &head;
    int code = 0;
    for (;;) {
        char* keyword = nullptr;
        code = cs_get_keyword(&cursor, &keyword);
        if (code != 0) {
            // The cursor stands on the keyword that lacks its '='.
            failed = first ? nullptr : cursor;
            break;
        }
        if (keyword == nullptr) {
            break;
        }
        // From here on a keyword error can name the place where it happened; an error on the very
        // first keyword reports none.
        first = false;
        char* value = nullptr;
        code = cs_get_value(&cursor, &value, 0, 0);
        if (code != 0) {
            failed = keyword;
            break;
        }
        *tail = new_option(keyword, value);
        tail = &(*tail)->next;
    }
    if (code != 0) {
        // A list is returned whole or not at all, so the options parsed before the error are
        // dropped.
        ZQCIOption_FreeList(head);
        head = nullptr;
        if (failed != nullptr && failed_keyword != nullptr) {
            *failed_keyword = ut_strdup(failed);
        }
    }
    // The buffer may go only now, because failed can point into it and had to be copied first.
    ut_free_secret_text(work);
    *list = head;
    return code;
}

void ZQCIOption_FreeList(ZQCIOption* list) {
    while (list != nullptr) {
        // The link is read before its node is freed.
        ZQCIOption* next = list->next;
        ut_free(const_cast<char*>(list->name));
        ut_free_secret_text(const_cast<char*>(list->value));
        ut_free(list);
        list = next;
    }
}

}  // extern "C"
