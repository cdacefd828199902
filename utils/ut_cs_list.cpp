// List values of connection strings: name(args),name{args},name.
#include <cstring>

#include "utils/etc/ut_memory.h"
#include "utils/ut_connstr.h"
#include "utils/ut_cs_chars.h"
#include "utils/ut_secret.h"

// The element owns its own texts, because the parser passes pointers into a working copy that is
// released after parsing.
a_cs_list_element::a_cs_list_element(const char* name, const char* args)
    : name(ut_strdup(name)), args(ut_strdup(args)) {}

a_cs_list_element::~a_cs_list_element() {
    ut_free_secret_text(name);
    ut_free_secret_text(args);
}

// take_first detaches an element before it is deleted, so the list never holds a dangling one and
// ends up empty.
void a_cs_list_element_list::clear() {
    while (a_cs_list_element* element = take_first()) delete element;
}

namespace {

// An element without name and args writes as nothing: the reader sees no
// element between two separators or after the last one.
bool is_blank_element(const a_cs_list_element* element) {
    // An empty name with args, as in "{x}", is not blank and is kept.
    return element->name[0] == '\0' && element->args == nullptr;
}

}  // namespace

// Measures first and writes second; both passes must skip the same elements or the buffer size is
// wrong. Args are written in braces even if they were read from round brackets. The caller owns
// the result, which is null when there is nothing to write.
char* a_cs_list_element_list::format() {
    size_t size = 0;
    a_cs_list_element_iter count_iter(this);
    while (a_cs_list_element* element = count_iter.next()) {
        if (is_blank_element(element)) continue;
        // The extra 1 pays for a comma or, once, for the terminator; the 2 pays for the braces.
        // "a{x},b" needs 5 + 2 = 7 bytes.
        size += strlen(element->name) + 1 + (element->args != nullptr ? strlen(element->args) + 2 : 0);
    }
    if (size == 0) return nullptr;
    char* text = static_cast<char*>(ut_malloc_or_die(size));
    char* w = text;
    bool first = true;
    a_cs_list_element_iter iter(this);
    while (a_cs_list_element* element = iter.next()) {
        if (is_blank_element(element)) continue;
        if (!first) *w++ = ',';
        first = false;
        w = stpcpy(w, element->name);
        if (element->args != nullptr) {
            *w++ = '{';
            w = stpcpy(w, element->args);
            *w++ = '}';
        }
    }
    *w = '\0';
    return text;
}

namespace {

bool is_bracket(char c) { return c == '(' || c == ')' || c == '{' || c == '}'; }
char closer_of(char open) { return open == '(' ? ')' : '}'; }

bool holds_char(const char* p, char c) {
    for (; *p != '\0'; p = cs_next_char(p))
        if (*p == c) return true;
    return false;
}

// Returns the terminator when no separator is found. The end test has to come first, because
// strchr also matches a NUL.
char* find_separator(char* p, const char* separators) {
    while (*p != '\0' && strchr(separators, *p) == nullptr) p = cs_next_char(p);
    return p;
}

// The args after an opening bracket: *end receives the bracket that closes
// the first one, or the terminator when the text ends first.
int scan_args(char* p, char open, char** end) {
    CsBracketNest nest;
    nest.open(open);
    for (; *p != '\0'; p = cs_next_char(p)) {
        if (*p == '(' || *p == '{') {
            nest.open(*p);
        } else if (*p == ')' || *p == '}') {
            // Brackets must close in order: in "b{c)}" the ')' meets an open '{' and fails.
            if (!nest.close(*p)) return CS_ERR_BRACKETS;
            if (nest.empty()) break;
        }
    }
    *end = p;
    return CS_OK;
}

void trim_trailing_blanks(char* text) {
    char* end = text + strlen(text);
    while (end > text && cs_is_blank(end[-1])) --end;
    *end = '\0';
}

// Reads the element at p into name and args (cut in place); *rest is where
// the next element starts.
int read_element(char* p, const char* separators, char** args, char** rest) {
    // Brackets end the name only if the separator set includes them, as the default set does.
    char* s = find_separator(p, separators);
    *args = nullptr;
    if (*s == ')' || *s == '}') return CS_ERR_BRACKETS;
    if (*s != '(' && *s != '{') {
        *rest = *s != '\0' ? s + 1 : s;
        *s = '\0';
        return CS_OK;
    }
    // Kept before the bracket is overwritten, since the matching closer depends on it.
    const char open = *s;
    *s = '\0';
    char* start = s + 1;
    // Args with no matching closer anywhere are refused here, because scan_args accepts reaching
    // the end of the text.
    if (!holds_char(start, closer_of(open))) return CS_ERR_BRACKETS;
    char* end = nullptr;
    int rc = scan_args(start, open, &end);
    if (rc != CS_OK) return rc;
    char* after = end;
    // When the scan stopped at the terminator there is nothing to step over, and moving on would
    // leave the buffer.
    if (*end != '\0') {
        *end = '\0';
        ++after;
    }
    while (cs_is_blank(*after)) ++after;
    if (*after != '\0') {
        // Only a separator that is not a bracket may follow the args, so "a(x)b" and "a(x)(y)"
        // both fail.
        if (strchr(separators, *after) == nullptr || is_bracket(*after)) return CS_ERR_AFTER_ELEMENT;
        ++after;
    }
    *args = start;
    *rest = after;
    return CS_OK;
}

// "a,,b" yields an element with an empty name in the middle, while "a," yields just one element.
// Elements appended before an error stay in the list.
int parse_elements(char* p, a_cs_list_element_list* list, const char* separators) {
    for (;;) {
        while (cs_is_blank(*p)) ++p;
        if (*p == '\0') return CS_OK;
        char* name = p;
        char* args = nullptr;
        int rc = read_element(name, separators, &args, &p);
        if (rc != CS_OK) return rc;
        // The name is trimmed only after read_element has terminated it; blanks inside args are
        // kept.
        trim_trailing_blanks(name);
        list->append(new a_cs_list_element(name, args));
    }
}

}  // namespace

int cs_parse_list(const char* text, a_cs_list_element_list* list, const char* separators) {
    if (text == nullptr) return CS_OK;
    // Taken before parsing, which writes NULs into the copy; a later strlen could miss part of the
    // text to be released.
    size_t length = strlen(text);
    char* copy = cs_copy_text(text, length);
    if (copy == nullptr) return CS_ERR_NO_MEMORY;
    int rc = parse_elements(copy, list, separators != nullptr ? separators : ",{()}");
    ut_free_secret(copy, length + 1);
    return rc;
}

// " a ( x ) , b " becomes "a{ x },b". Success with a null *out means the text was null or held no
// element worth writing.
int cs_normalize_list(const char* text, char** out) {
    *out = nullptr;
    a_cs_list_element_list list;
    int rc = cs_parse_list(text, &list, nullptr);
    if (rc == CS_OK) *out = list.format();
    return rc;
}

// Splits "tcp ( h:1 ) " into the name "tcp" and a cursor at " h:1 ". The text is cut in place and
// *name points into it, so it must be writable and outlive the name. On an error neither the text
// nor the cursor has changed.
int cs_get_function_form(char** cursor, char** name) {
    char* p = *cursor;
    *name = nullptr;
    while (cs_is_blank(*p)) ++p;
    char* word_end = p;
    while (*word_end != '\0' && !cs_is_blank(*word_end) && strchr("#(={", *word_end) == nullptr)
        word_end = cs_next_char(word_end);
    char* next = word_end;
    while (cs_is_blank(*next)) ++next;
    // A keyword or comment sign after the word means this is no function form; the cursor moves
    // past leading blanks only and the name stays null.
    if (*next == '=' || *next == '#') {
        *cursor = p;
        return CS_OK;
    }
    if (*next == '\0') {
        *word_end = '\0';
        *name = word_end != p ? p : nullptr;
        *cursor = next;
        return CS_OK;
    }
    // A second bare word, as in "a b", ends up here.
    if (*next != '(' && *next != '{') return CS_ERR_FUNCTION_FORM;
    char* last = nullptr;
    for (char* q = next + 1; *q != '\0'; q = cs_next_char(q))
        if (!cs_is_blank(*q)) last = q;
    // Only the last nonblank character is matched with the opening bracket; nesting in between is
    // not examined. Without a word before the bracket the name is empty, not null.
    if (last == nullptr || *last != closer_of(*next)) return CS_ERR_BRACKETS;
    *last = '\0';
    *word_end = '\0';
    *name = p;
    *cursor = next + 1;
    return CS_OK;
}
