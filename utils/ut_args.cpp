/*
 * Splits command-line text into argument vectors and replaces '@' arguments by the text of a
 * variable or file. tokenize_into gathers tokens in an ArgVector until release hands them to the
 * caller. Expander works recursively: expand finds the text behind an '@', expand_text splits it
 * and calls expand for its tokens one level deeper, and plain arguments land in one shared result
 * in the order met. File text is unwrapped and filtered by its directives before the split,
 * variable text is split as it is. A failure at any depth ends the whole expansion, and
 * destructors free the partial result.
 */
#include "utils/ut_args.h"

#include <fcntl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_hidden.h"
#include "utils/ut_string_vector.h"
#include "utils/ut_syscall.h"

namespace {

// The range from '\t' to '\r' covers tab, LF, VT, FF and CR, whatever the locale.
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// A growing NULL-terminated vector of owned texts.
class ArgVector {
public:
    ArgVector() = default;
    // A copy would share m_items, and both destructors would free it.
    ArgVector(const ArgVector&) = delete;
    ArgVector& operator=(const ArgVector&) = delete;
    ~ArgVector() { ut_free_string_vector(m_items); }

    // text need not be terminated, as length decides. Two slots are reserved, for the item and for
    // the NULL after it, so the vector is terminated after each push.
    void push(const char* text, size_t length) {
        reserve(m_count + 2);
        char* copy = static_cast<char*>(ut_malloc_or_die(length + 1));
        memcpy(copy, text, length);
        copy[length] = '\0';
        m_items[m_count++] = copy;
        m_items[m_count] = nullptr;
    }
    void push(const char* text) { push(text, strlen(text)); }

    // Hands the vector over (never NULL) and leaves this one empty.
    char** release(int* count) {
        // Without a push there is no array yet; one slot is needed for the NULL of an empty
        // vector.
        reserve(1);
        m_items[m_count] = nullptr;
        char** items = m_items;
        if (count != nullptr) *count = m_count;
        // Clearing the pointer keeps the destructor from freeing what the caller now owns.
        m_items = nullptr;
        m_count = m_capacity = 0;
        return items;
    }

private:
    void reserve(size_t slots) {
        if (slots <= m_capacity) return;
        // One doubling is enough because requests grow by at most one slot beyond the capacity:
        // with 8 slots, 7 items and the NULL fit, and the eighth push asks for 9 and gets 16. A
        // larger request would need a loop here.
        size_t capacity = m_capacity < 8 ? 8 : m_capacity * 2;
        m_items = static_cast<char**>(ut_realloc_or_die(m_items, capacity * sizeof(char*)));
        m_capacity = capacity;
    }

    char** m_items = nullptr;
    size_t m_count = 0;
    size_t m_capacity = 0;
};

// Reads a quoted token starting after its opening quote into out; returns
// the position after the closing quote, NULL when there is none.
const char* read_quoted(const char* p, char* out, size_t* length) {
    char* w = out;
    while (*p != '\0' && *p != '"') {
        // A backslash is dropped only before another backslash or a quote; in "a\b" it stays. At
        // the end of the text p[1] is the NUL, so the backslash is copied and the loop stops
        // safely at the NUL.
        if (*p == '\\' && (p[1] == '\\' || p[1] == '"')) ++p;
        *w++ = *p++;
    }
    *length = static_cast<size_t>(w - out);
    // The token ends at the closing quote even if text follows directly: "a"b gives the tokens a
    // and b.
    return *p == '"' ? p + 1 : nullptr;
}

// Where an unquoted token goes on after the spaces or tabs at p: past " &"
// and blanks holding a line end; NULL when the token ends at p.
const char* continuation(const char* p) {
    while (is_space_or_tab(*p)) ++p;
    if (*p != '&') return nullptr;
    ++p;
    // At least one LF or CR has to be among the blanks after '&'. In "-a & b" there is none, so
    // the token ends at -a and '&' becomes a token of its own.
    bool line_end = false;
    for (; is_blank(*p); ++p) line_end = line_end || is_line_end(*p);
    return line_end ? p : nullptr;
}

// Reads an unquoted token into out; returns the position after it.
const char* read_unquoted(const char* p, char* out, size_t* length) {
    char* w = out;
    while (*p != '\0') {
        if (is_blank(*p)) {
            // A line end closes the token at once; only a space or tab can lead into a
            // continuation. In "-a&" the '&' has no blank before it and is copied like other
            // characters.
            const char* next = is_space_or_tab(*p) ? continuation(p) : nullptr;
            if (next == nullptr) break;
            p = next;
            // Nothing is copied for the skipped part, so "-a &", a line end and "  b" join to -ab.
            // If the text ends after the '&' line, next is at the NUL and the token is -a.
            continue;
        }
        *w++ = *p++;
    }
    *length = static_cast<size_t>(w - out);
    return p;
}

// NULL text is a success without tokens. After a failure the tokens read so far stay in the
// vector, and the caller has to drop them.
bool tokenize_into(const char* text, ArgVector& tokens) {
    if (text == nullptr) return true;
    // No token is longer than the text.
    char* scratch = static_cast<char*>(ut_malloc_or_die(strlen(text) + 1));
    const char* p = text;
    bool ok = true;
    for (;;) {
        while (is_blank(*p)) ++p;
        if (*p == '\0') break;
        size_t length = 0;
        // p is at a non-blank character here, so each pass consumes at least one and the loop
        // ends. Neither reader terminates scratch; push goes by length.
        p = *p == '"' ? read_quoted(p + 1, scratch, &length) : read_unquoted(p, scratch, &length);
        if (p == nullptr) {
            ok = false;
            break;
        }
        tokens.push(scratch, length);
    }
    ut_free(scratch);
    return ok;
}

// Reads the whole file, unwrapped when it is hidden; NULL on failure.
char* read_argument_file(const char* path, bool* hidden) {
    // O_NONBLOCK keeps a FIFO without a writer from blocking the expansion.
    int fd = ut_open(path, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    int64_t size = ut_file_size(fd);
    // The hidden-file functions take a 32-bit length, hence the limit. The extra byte is for the
    // terminator set below.
    char* text = size >= 0 && static_cast<uint64_t>(size) < UINT32_MAX
                     ? static_cast<char*>(ut_malloc(static_cast<size_t>(size) + 1))
                     : nullptr;
    ssize_t got = text != nullptr ? ut_read(fd, text, static_cast<size_t>(size)) : -1;
    ut_close(fd);
    if (got < 0) {
        ut_free(text);
        return nullptr;
    }
    text[got] = '\0';
    uint32_t length = static_cast<uint32_t>(got);
    *hidden = ut_hidden_buffer_kind(text, length) == 2;
    // A file recognised as hidden that does not unwrap is a failure; it is not read as plain text
    // instead.
    if (*hidden) {
        int status = 0;
        ut_unwrap_hidden_buffer(text, length, text, &length, &status);
        if (status != 1) {
            ut_free(text);
            return nullptr;
        }
    }
    return text;
}

class Expander {
public:
    Expander(char* message, size_t message_size, const char* tool)
        : m_message(message), m_message_size(message_size), m_tool(tool != nullptr ? tool : "") {}

    // Expands one argument at the given nesting level. from_file and hidden
    // tell what an '@' argument named.
    bool expand(const char* argument, int level, bool* from_file, bool* hidden) {
        *from_file = false;
        if (argument[0] != '@') {
            m_result.push(argument);
            return true;
        }
        const char* name = argument + 1;
        // A variable goes before a file of the same name, even when its value is empty; the
        // argument then expands to nothing.
        const char* value = getenv(name);
        if (value != nullptr) {
            note(value);
            // Level 32 still passes and 33 fails. This limit is also what ends a variable that
            // names itself. The note is made before the check, so the message holds the value that
            // was one level too deep.
            return level <= UT_MAX_ARGUMENT_NESTING && expand_text(value, level);
        }
        note(name);
        if (level > UT_MAX_ARGUMENT_NESTING) return false;
        char* text = read_argument_file(name, hidden);
        if (text == nullptr) return false;
        *from_file = true;
        // The filter puts a LF after each line, so a last line without one would need a byte more
        // than this. The full buffer then loses just that LF: "abc" gets 4 bytes and stays "abc".
        size_t size = strlen(text) + 1;
        char* filtered = static_cast<char*>(ut_malloc_or_die(size));
        bool ok = ut_filter_directives(filtered, size, text, m_tool, 1) == 1 && expand_text(filtered, level);
        ut_free(filtered);
        ut_free(text);
        return ok;
    }

    ArgVector& result() { return m_result; }

private:
    bool expand_text(const char* text, int level) {
        char** tokens = nullptr;
        if (ut_tokenize_arguments(text, &tokens) == 0) return false;
        bool ok = true;
        // Stops at the first failure, so no later argument can overwrite the message.
        for (char** token = tokens; ok && *token != nullptr; ++token) {
            // What nested arguments name is dropped here, so a hidden file inside a plain one does
            // not count in the final result.
            bool from_file = false;
            bool hidden = false;
            ok = expand(*token, level + 1, &from_file, &hidden);
        }
        ut_free_string_vector(tokens);
        return ok;
    }

    // Each note replaces the one before. A text's own errors show up before its nested arguments
    // are noted, so after a failure the last note belongs to the argument that failed.
    void note(const char* text) {
        if (m_message != nullptr && m_message_size > 0) ut_strcpy_bounded(m_message, m_message_size, text, nullptr, nullptr);
    }

    ArgVector m_result;
    char* m_message;
    size_t m_message_size;
    const char* m_tool;
};

}  // namespace

int ut_tokenize_arguments(const char* text, char*** tokens) {
    ArgVector vector;
    // On failure the destructor of vector frees the tokens read before the open quote.
    if (!tokenize_into(text, vector)) {
        *tokens = nullptr;
        return 0;
    }
    *tokens = vector.release(nullptr);
    return 1;
}

int ut_text_to_argv(const char* text, int* count, char*** argv, const char* program) {
    ArgVector vector;
    // The program takes the first slot, so the count includes it; NULL becomes an empty text to
    // keep the vector from ending there.
    vector.push(program != nullptr ? program : "");
    if (!tokenize_into(text, vector)) {
        *count = 0;
        *argv = nullptr;
        return 0;
    }
    *argv = vector.release(count);
    return 1;
}

int ut_expand_arguments(const char* const* argv, int* count, char*** expanded, char* message,
                        size_t message_size, const char* tool) {
    *count = 0;
    *expanded = nullptr;
    Expander expander(message, message_size, tool);
    bool last_file_hidden = false;
    // A NULL argv is treated like an empty one and gives a vector that holds just the NULL.
    for (const char* const* argument = argv; argument != nullptr && *argument != nullptr; ++argument) {
        bool from_file = false;
        bool hidden = false;
        // The outputs were cleared at the start, and the expander frees what it had gathered.
        if (!expander.expand(*argument, 1, &from_file, &hidden)) return 0;
        // Variables and plain arguments leave the flag alone: a hidden file followed by a variable
        // still gives 2, followed by a plain file it gives 1.
        if (from_file) last_file_hidden = hidden;
    }
    *expanded = expander.result().release(count);
    return last_file_hidden ? 2 : 1;
}

int ut_expand_arguments_no_tool(const char* const* argv, int* count, char*** expanded, char* message,
                                size_t message_size) {
    return ut_expand_arguments(argv, count, expanded, message, message_size, nullptr);
}
