/*
 * Splits a connection string into keyword and value pairs and stores the values in the slots of an
 * a_cs_value_table. cs_parse_keywords works on a private copy, in which cs_get_keyword and
 * cs_get_value cut the pieces out in place by writing terminating zeros and moving a shared cursor
 * on. KeywordParse matches each keyword to an option row, runs the row's checker and stores a copy
 * of the result. The first error ends the run, but slots filled before it keep their values.
 */
#include "utils/ut_connstr.h"

#include <strings.h>

#include <cstring>

#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_cs_chars.h"
#include "utils/ut_secret.h"

// Copies exactly n bytes and adds the terminator, so the source need not end there. The caller
// frees the result, which is null when memory runs out.
char* cs_copy_text(const char* text, size_t n) {
    char* copy = static_cast<char*>(ut_malloc(n + 1));
    if (copy == nullptr) return nullptr;
    memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

CsBracketNest::~CsBracketNest() {
    if (m_closers != m_inline) ut_free(m_closers);
}

// Stores the closer that is expected rather than the bracket itself, so close() needs a single
// comparison. When the inline buffer is full the stack moves to the heap at double the size, and
// only heap blocks are ever freed.
void CsBracketNest::open(char bracket) {
    if (m_depth == m_capacity) {
        size_t capacity = m_capacity * 2;
        char* closers = static_cast<char*>(ut_malloc_or_die(capacity));
        memcpy(closers, m_closers, m_depth);
        if (m_closers != m_inline) ut_free(m_closers);
        m_closers = closers;
        m_capacity = capacity;
    }
    m_closers[m_depth++] = bracket == '(' ? ')' : '}';
}

// Fails on an empty stack as well as on the wrong kind, so "(a}" and a lone ")" are both refused.
bool CsBracketNest::close(char bracket) {
    if (m_depth == 0 || m_closers[m_depth - 1] != bracket) return false;
    --m_depth;
    return true;
}

int cs_error_message_number(int code) {
    switch (code) {
    case CS_ERR_NO_MEMORY: return CS_MSG_NO_MEMORY;
    case CS_ERR_NO_EQUALS: return CS_MSG_NO_EQUALS;
    case CS_ERR_OPEN_QUOTE: return CS_MSG_OPEN_QUOTE;
    case CS_ERR_UNKNOWN_KEYWORD: return CS_MSG_UNKNOWN_KEYWORD;
    case CS_ERR_BRACKETS: return CS_MSG_BRACKETS;
    case CS_ERR_AFTER_ELEMENT:
    case CS_ERR_BAD_VALUE:
    case CS_ERR_FUNCTION_FORM: return CS_MSG_BAD_VALUE;
    case CS_ERR_DSN_FILE_NOT_FOUND: return CS_MSG_DSN_FILE_NOT_FOUND;
    case CS_ERR_DSN_FILE_OPEN: return CS_MSG_DSN_FILE_OPEN;
    case CS_ERR_NO_DATA_SOURCE: return CS_MSG_NO_DATA_SOURCE;
    default: return 0;
    }
}

// Allocates one pointer more than there are slots, and the extra one holds the error text: with 3
// slots it is values[3]. Old contents are released first, so a failure returns 0 and leaves a
// table without values. Bit 0 of flags is cleared, the other bits stay.
int a_cs_value_table::init(uint16_t slots) {
    release();
    char** slot_array = static_cast<char**>(ut_malloc((size_t{slots} + 1) * sizeof(char*)));
    char* error_buffer = static_cast<char*>(ut_malloc(CS_ERROR_TEXT_SIZE));
    if (slot_array == nullptr || error_buffer == nullptr) {
        ut_free(slot_array);
        ut_free(error_buffer);
        return 0;
    }
    for (uint16_t k = 0; k < slots; ++k) slot_array[k] = nullptr;
    error_buffer[0] = '\0';
    slot_array[slots] = error_buffer;
    values = slot_array;
    count = slots;
    flags = static_cast<uint8_t>(flags & ~1u);
    return 1;
}

void a_cs_value_table::release() {
    if (values == nullptr) return;
    for (uint16_t k = 0; k < count; ++k) ut_free_secret_text(values[k]);
    // The error text can quote a rejected value, so it is freed like a secret. It is found through
    // count, which therefore must not be reset earlier.
    ut_free_secret(values[count], CS_ERROR_TEXT_SIZE);
    ut_free(values);
    values = nullptr;
    count = 0;
}

namespace {

void trim_trailing_spaces(char* begin, char* end) {
    while (end > begin && cs_is_space_or_tab(end[-1])) --end;
    *end = '\0';
}

// A quoted value, moved together in place over its opening quote.
int quoted_value(char** cursor, char** value, char* start) {
    const char quote = *start;
    // The write position starts on the opening quote, one byte behind the read position, and so
    // never overtakes it. For 'it''s' the result it's begins where the quote stood.
    char* w = start;
    char* r = start + 1;
    for (;;) {
        if (*r == '\0') return CS_ERR_OPEN_QUOTE;
        if (*r == quote) {
            // Two quotes in a row stand for one quote in the value; a single one ends it.
            if (r[1] != quote) break;
            *w++ = quote;
            r += 2;
            continue;
        }
        size_t n = cs_char_length(r);
        // Source and target can overlap when a character has several bytes, hence memmove.
        memmove(w, r, n);
        w += n;
        r += n;
    }
    *w = '\0';
    ++r;
    while (cs_is_blank(*r)) ++r;
    // Only blanks may stand between the closing quote and the next ';' or the end, so 'a'b is a
    // bad value.
    if (*r != ';' && *r != '\0') return CS_ERR_BAD_VALUE;
    *value = start;
    *cursor = *r == ';' ? r + 1 : r;
    return CS_OK;
}

char* scan_plain(char* p) {
    while (*p != '\0' && *p != ';') p = cs_next_char(p);
    return p;
}

// To the first ';' outside brackets; each bracket jumps to its partner of
// the same kind.
int scan_brackets(char* p, char** end) {
    while (*p != '\0' && *p != ';') {
        if (*p != '(' && *p != '{') {
            p = cs_next_char(p);
            continue;
        }
        const char open = *p;
        const char close = open == '(' ? ')' : '}';
        int depth = 1;
        // Only brackets of the kind that was opened are counted, so in "(a{b;c);d" the brace is
        // plain text and the value ends at the second ';'. The loop's step also moves p past the
        // closing bracket.
        for (p = cs_next_char(p); depth > 0; p = cs_next_char(p)) {
            if (*p == '\0') return CS_ERR_BRACKETS;
            if (*p == open) ++depth;
            if (*p == close) --depth;
        }
    }
    *end = p;
    return CS_OK;
}

// Length of a -x, -xs or -ec switch at p (starting the value or after a
// blank), else 0.
size_t bracket_switch_length(const char* value, const char* p) {
    if (*p != '-' || (p != value && !cs_is_blank(p[-1]))) return 0;
    size_t n = 1;
    while (p[n] != '\0' && p[n] != ';' && !cs_is_blank(p[n])) ++n;
    static const char* const switches[] = {"-x", "-xs", "-ec"};
    // The lengths must agree too, so "-xs" is not taken for "-x" and "-xyz" matches nothing. Case
    // is ignored.
    for (const char* name : switches)
        if (strlen(name) == n && strncasecmp(p, name, n) == 0) return n;
    return 0;
}

// A switch argument whose brackets may hold ';'. p is at the character
// after the argument's first one; *end receives where the argument ends.
int scan_switch_argument(char* p, char** end) {
    CsBracketNest nest;
    for (; *p != '\0'; p = cs_next_char(p)) {
        const char c = *p;
        if (c == '(' || c == '{') {
            nest.open(c);
        } else if (c == ')' || c == '}') {
            if (!nest.close(c)) return CS_ERR_BRACKETS;
        } else if (cs_is_space_or_tab(c)) {
            // A space or tab ends the argument only when no bracket is open; inside brackets it is
            // an error.
            if (!nest.empty()) return CS_ERR_BRACKETS;
            break;
        } else if (c == ';' && nest.empty()) {
            break;
        }
    }
    if (!nest.empty()) return CS_ERR_BRACKETS;
    *end = p;
    return CS_OK;
}

// A ';' ends the start line except within the brackets of a switch argument: "srv -x tcpip(a;b) -n
// s;UID=u" ends before UID. Brackets elsewhere in the line have no effect.
int scan_start_line(char* value, char** end) {
    char* p = value;
    while (*p != '\0' && *p != ';') {
        size_t word = bracket_switch_length(value, p);
        if (word == 0) {
            p = cs_next_char(p);
            continue;
        }
        p += word;
        while (cs_is_space_or_tab(*p)) ++p;
        if (*p == '\0' || *p == ';') break;
        int rc = scan_switch_argument(cs_next_char(p), &p);
        if (rc != CS_OK) return rc;
    }
    *end = p;
    return CS_OK;
}

}  // namespace

// Skips blanks and empty pairs, then takes the text up to '=' or '#'. Success with a null keyword
// means the end of the text. Without a separator the cursor stays at the start of the keyword,
// where run() picks up its error text.
int cs_get_keyword(char** cursor, char** keyword) {
    char* p = *cursor;
    *keyword = nullptr;
    while (cs_is_blank(*p) || *p == ';') ++p;
    *cursor = p;
    if (*p == '\0') return CS_OK;
    char* r = p;
    while (*r != '\0' && *r != '=' && *r != '#') r = cs_next_char(r);
    if (*r == '\0') return CS_ERR_NO_EQUALS;
    trim_trailing_spaces(p, r);
    *keyword = p;
    *cursor = r + 1;
    return CS_OK;
}

int cs_get_value(char** cursor, char** value, int brackets, int start_line) {
    char* p = *cursor;
    while (cs_is_blank(*p)) ++p;
    *value = p;
    if (*p == '\'' || *p == '"') return quoted_value(cursor, value, p);
    char* end = nullptr;
    int rc = CS_OK;
    if (start_line)
        rc = scan_start_line(p, &end);
    else if (brackets)
        rc = scan_brackets(p, &end);
    else
        end = scan_plain(p);
    if (rc != CS_OK) return rc;
    *cursor = *end == ';' ? end + 1 : end;
    // The cursor has to be set before this call, because the terminator overwrites the ';' when no
    // blank stands in front of it.
    trim_trailing_spaces(p, end);
    return CS_OK;
}

namespace {

bool matches_row(const a_cs_option& row, const char* keyword) {
    if (strcasecmp(row.long_name, keyword) == 0) return true;
    if (row.short_name != nullptr && strcasecmp(row.short_name, keyword) == 0) return true;
    for (const char* const* alias = row.aliases; alias != nullptr && *alias != nullptr; ++alias)
        if (strcasecmp(*alias, keyword) == 0) return true;
    return false;
}

// The row of keyword among the table's first count rows, or -1.
int find_row(const a_cs_option* options, uint16_t count, const char* keyword) {
    for (int k = 0; k < count && options[k].long_name != nullptr; ++k)
        if (matches_row(options[k], keyword)) return k;
    return -1;
}

// The index list: each slot stored once, in order of first storing.
class SlotIndexes {
public:
    explicit SlotIndexes(int* indexes) : m_indexes(indexes) {}
    // The list is ended with -1 on destruction, so it is complete after an error too. The caller's
    // array needs room for one entry more than the slots that can be stored.
    ~SlotIndexes() {
        if (m_indexes != nullptr) m_indexes[m_count] = -1;
    }
    void add(int slot) {
        if (m_indexes == nullptr) return;
        for (int k = 0; k < m_count; ++k)
            if (m_indexes[k] == slot) return;
        m_indexes[m_count++] = slot;
    }

private:
    int* m_indexes;
    int m_count = 0;
};

const size_t server_name_limit = 250;

// The state of one run. error_text points into the working copy of the string and must be copied
// out before that copy is freed.
struct KeywordParse {
    a_cs_value_table* table;
    const a_cs_option* options;
    int quorlink_mode;
    int keep_existing;
    int ignore_unknown;
    SlotIndexes* indexes;
    const char* error_text = nullptr;

    // With keep_existing a filled slot wins, even over a later pair of the same text; otherwise
    // the last pair wins. The new copy is made before the old value is freed, so running out of
    // memory leaves the slot as it was.
    int store(int slot, const char* value, size_t length) {
        char** values = table->values;
        if (keep_existing && values[slot] != nullptr) return CS_OK;
        char* copy = cs_copy_text(value, length);
        if (copy == nullptr) return CS_ERR_NO_MEMORY;
        ut_free_secret_text(values[slot]);
        values[slot] = copy;
        indexes->add(slot);
        return CS_OK;
    }

    int pair(char** cursor, char* keyword, int* last_row) {
        int row = find_row(options, table->count, keyword);
        if (row < 0 && !ignore_unknown) {
            error_text = keyword;
            return CS_ERR_UNKNOWN_KEYWORD;
        }
        // An ignored unknown keyword still has its value read, to bring the cursor to the next
        // pair. Having no row of its own, it borrows the bracket rule of the last known keyword,
        // or of row 0 at the start.
        const a_cs_option& rule = options[row < 0 ? *last_row : row];
        int start_line = row >= 0 && quorlink_mode && strcmp(rule.long_name, "StartLine") == 0;
        char* value = nullptr;
        int rc = cs_get_value(cursor, &value, rule.brackets, start_line);
        if (rc != CS_OK) {
            error_text = keyword;
            return rc;
        }
        if (row < 0) return CS_OK;
        *last_row = row;
        const char* stored = value;
        if (rule.checker != nullptr) {
            // The checker returns the text to store, which may differ from the input, as "YES"
            // does for "on"; null rejects the value.
            stored = rule.checker(value);
            if (stored == nullptr) {
                error_text = value;
                return CS_ERR_BAD_VALUE;
            }
        }
        size_t length = strlen(stored);
        // An empty value is skipped and does not clear the slot, so "UID=a;UID=" keeps "a".
        if (length == 0) return CS_OK;
        if (quorlink_mode && strcmp(rule.long_name, "ServerName") == 0 && length > server_name_limit)
            length = server_name_limit;
        return store(row, stored, length);
    }

    int run(char* text) {
        char* cursor = text;
        int last_row = 0;
        for (;;) {
            char* keyword = nullptr;
            int rc = cs_get_keyword(&cursor, &keyword);
            if (rc != CS_OK) {
                error_text = cursor;
                return rc;
            }
            if (keyword == nullptr) return CS_OK;
            rc = pair(&cursor, keyword, &last_row);
            if (rc != CS_OK) return rc;
        }
    }
};

}  // namespace

int cs_parse_keywords(const char* text, a_cs_value_table* table, const a_cs_option* options,
                      int quorlink_mode, int keep_existing, int ignore_unknown, int* indexes) {
    // Built before the early returns, so the index list gets its -1 even when there is nothing to
    // parse.
    SlotIndexes slots(indexes);
    if (text == nullptr) return CS_OK;
    if (table->values == nullptr) return CS_ERR_NO_MEMORY;
    size_t length = strlen(text);
    char* copy = cs_copy_text(text, length);
    if (copy == nullptr) return CS_ERR_NO_MEMORY;
    trim_trailing_spaces(copy, copy + length);
    KeywordParse parse{table, options, quorlink_mode, keep_existing, ignore_unknown, &slots};
    int rc = parse.run(copy);
    // Success and lack of memory leave the error text alone. The text is copied now because it
    // lies in the buffer freed next, whose full size is length + 1 whatever the trimming took off.
    if (rc > CS_ERR_NO_MEMORY && parse.error_text != nullptr)
        ut_strcpy_bounded(table->error_text(), CS_ERROR_TEXT_SIZE, parse.error_text, nullptr, nullptr);
    ut_free_secret(copy, length + 1);
    return rc;
}
