// The #if/#elif/#else/#endif filter of argument files.
#include <strings.h>

#include <cstring>

#include "utils/ut_args.h"

// directive_of uses one index for this table and for Directive, so the words must stay in the
// order of the enum values, with "#if" at 0.
const char* const directive_types[4] = {"#if", "#elif", "#else", "#endif"};

namespace {

enum Directive { DIRECTIVE_NONE = -1, DIRECTIVE_IF, DIRECTIVE_ELIF, DIRECTIVE_ELSE, DIRECTIVE_ENDIF };

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// A range of one line, without its line end.
struct Span {
    // end points one past the last character, so begin == end is an empty range. No terminator
    // stands at end, which is why the searches below pass a length.
    const char* begin;
    const char* end;

    size_t length() const { return static_cast<size_t>(end - begin); }
    bool holds(char c) const { return memchr(begin, c, length()) != nullptr; }
    bool holds_blank() const { return holds(' ') || holds('\t'); }
    bool equals_nocase(const char* text) const {
        size_t n = strlen(text);
        // Comparing lengths first rules out mere prefixes: "abc" against "abcd" fails on 3 != 4.
        return n == length() && strncasecmp(begin, text, n) == 0;
    }
};

Span skip_leading_blanks(Span s) {
    while (s.begin < s.end && is_space_or_tab(*s.begin)) ++s.begin;
    return s;
}

// The directive the line (after its leading blanks) begins with; rest
// receives the text after the directive word.
Directive directive_of(Span line, Span* rest) {
    for (int k = DIRECTIVE_IF; k <= DIRECTIVE_ENDIF; ++k) {
        size_t n = strlen(directive_types[k]);
        // A matching prefix is enough: "#IFx" gives DIRECTIVE_IF with rest "x", which evaluate
        // then treats as false.
        if (line.length() >= n && strncasecmp(line.begin, directive_types[k], n) == 0) {
            *rest = Span{line.begin + n, line.end};
            return static_cast<Directive>(k);
        }
    }
    return DIRECTIVE_NONE;
}

// Cuts a '#' comment that follows a blank, then trailing blanks.
Span strip_comment(Span s) {
    // Starts at the second character because p[-1] is read, so a '#' in first place is kept. "abc
    // #x" becomes "abc", while "a#b" stays whole.
    for (const char* p = s.begin + 1; p < s.end; ++p) {
        if (*p == '#' && is_space_or_tab(p[-1])) {
            s.end = p;
            break;
        }
    }
    while (s.end > s.begin && is_space_or_tab(s.end[-1])) --s.end;
    return s;
}

// CONDITION_FALSE only hides a branch; CONDITION_ERROR makes the whole filter return 0.
enum Condition { CONDITION_FALSE, CONDITION_TRUE, CONDITION_ERROR };

Condition condition_of(bool value) { return value ? CONDITION_TRUE : CONDITION_FALSE; }

Condition tool_list_condition(Span list, const char* tool) {
    // The length test must come first, since the tests of the first and last character need a
    // non-empty list.
    if (list.length() == 0 || list.holds_blank() || *list.begin == ',' || list.end[-1] == ',')
        return CONDITION_ERROR;
    bool match = false;
    // For "a,b" name moves from offset 0 to 2, then to 4, past end at 3, which stops the loop. An
    // inner empty name, as in "a,,b", is harmless because an empty tool is excluded below.
    for (const char* name = list.begin; name <= list.end;) {
        const char* comma = static_cast<const char*>(memchr(name, ',', static_cast<size_t>(list.end - name)));
        const char* name_end = comma != nullptr ? comma : list.end;
        match = match || (*tool != '\0' && Span{name, name_end}.equals_nocase(tool));
        name = name_end + 1;
    }
    return condition_of(match);
}

// Evaluates the text after "#if" or "#elif".
Condition evaluate(Span after_word, const char* tool) {
    // A bare "#if", or one followed by a character other than a space (a tab included), is false
    // and not an error.
    if (after_word.length() == 0 || *after_word.begin != ' ') return CONDITION_FALSE;
    Span text = strip_comment(skip_leading_blanks(after_word));
    const size_t keyword = 4;  // "tool"
    // "tool" is a keyword only before '=', a blank or the end; "tools" is compared as a tool name.
    // "tool=a,b" passes on "a,b", while "tool" alone and "tool =a" are errors.
    if (text.length() >= keyword && strncasecmp(text.begin, "tool", keyword) == 0 &&
        (text.length() == keyword || text.begin[keyword] == '=' || is_space_or_tab(text.begin[keyword]))) {
        if (text.length() == keyword || text.begin[keyword] != '=') return CONDITION_ERROR;
        return tool_list_condition(Span{text.begin + keyword + 1, text.end}, tool);
    }
    // "#if" followed only by spaces ends here as an error, unlike a bare "#if".
    if (text.length() == 0 || text.holds(',') || text.holds_blank()) return CONDITION_ERROR;
    return condition_of(*tool != '\0' && text.equals_nocase(tool));
}

// Output that is cut and terminated at its last byte when full.
class Output {
public:
    // A size of 0 also drops the buffer, so m_size - 1 in append cannot wrap around.
    Output(char* buffer, size_t size) : m_buffer(size > 0 ? buffer : nullptr), m_size(size) {
        if (m_buffer != nullptr) m_buffer[0] = '\0';
    }

    void append(const char* text, size_t n) {
        if (m_buffer == nullptr) return;
        // One byte is kept for the terminator. With size 4, "abcdef" is stored as "abc", and later
        // appends find room 0.
        size_t room = m_size - 1 - m_length;
        if (n > room) n = room;
        memcpy(m_buffer + m_length, text, n);
        m_length += n;
        m_buffer[m_length] = '\0';
    }

private:
    char* m_buffer;
    size_t m_size;
    size_t m_length = 0;
};

// The open groups. Only the innermost evaluated group needs its own state:
// every enclosing one is in its taken branch. Groups inside a branch that
// is not taken are only counted.
class Groups {
public:
    bool selecting() const { return m_evaluated == 0 || m_branch_taken_now; }

    // False on a directive error.
    bool apply(Directive directive, Span rest, const char* tool) {
        // Inside a skipped group only nesting counts; its conditions are not evaluated, so
        // malformed ones pass.
        if (m_skipped > 0) {
            if (directive == DIRECTIVE_IF) ++m_skipped;
            if (directive == DIRECTIVE_ENDIF) --m_skipped;
            return true;
        }
        if (directive == DIRECTIVE_IF) return open(rest, tool);
        if (m_evaluated == 0) return false;
        switch (directive) {
        case DIRECTIVE_ELIF:
            // An earlier branch was taken, so this condition is not evaluated, even if malformed.
            if (m_taken) {
                m_branch_taken_now = false;
                return true;
            }
            return take_if(rest, tool);
        case DIRECTIVE_ELSE:
            m_branch_taken_now = !m_taken;
            // Set even when this branch is not taken, so that a later #elif or #else in the same
            // group stays hidden.
            m_taken = true;
            return true;
        default:
            --m_evaluated;
            // The enclosing group must be in its taken branch, or open would have counted this one
            // in m_skipped. Its state can therefore be restored without a stack.
            m_branch_taken_now = true;
            m_taken = true;
            return true;
        }
    }

    bool all_closed() const { return m_evaluated == 0 && m_skipped == 0; }

private:
    bool open(Span rest, const char* tool) {
        if (!selecting()) {
            ++m_skipped;
            return true;
        }
        ++m_evaluated;
        m_taken = false;
        return take_if(rest, tool);
    }

    bool take_if(Span rest, const char* tool) {
        Condition condition = evaluate(rest, tool);
        m_branch_taken_now = condition == CONDITION_TRUE;
        m_taken = m_branch_taken_now;
        return condition != CONDITION_ERROR;
    }

    int m_evaluated = 0;
    int m_skipped = 0;
    bool m_taken = false;
    bool m_branch_taken_now = false;
};

}  // namespace

// With tool "x" and keep_line_ends 0, the lines "a", "#if x", "b", "#else", "c", "#endif" give "a
// b ". The result tells only whether the directives were well formed; cut output still returns 1.
int ut_filter_directives(char* output, size_t size, const char* text, const char* tool, int keep_line_ends) {
    // Built before the null test so that a null text still leaves an empty string in the output.
    Output out(output, size);
    if (text == nullptr) return 1;
    if (tool == nullptr) tool = "";
    const char separator = keep_line_ends ? '\n' : ' ';
    Groups groups;
    const char* p = text;
    while (*p != '\0') {
        Span line{p, p};
        while (*line.end != '\0' && *line.end != '\r' && *line.end != '\n') ++line.end;
        p = line.end;
        // "\r\n", a lone '\r' and a lone '\n' each end one line.
        if (*p == '\r') ++p;
        if (*p == '\n') ++p;

        Span content = skip_leading_blanks(line);
        if (content.length() > 0 && *content.begin == '#') {
            Span rest{content.end, content.end};
            Directive directive = directive_of(content, &rest);
            if (directive != DIRECTIVE_NONE && !groups.apply(directive, rest, tool)) return 0;
            // Lines starting with '#' are dropped without a separator, whether directives or plain
            // comments.
            continue;
        }
        if (!groups.selecting()) continue;
        if (content.length() > 0) out.append(line.begin, line.length());
        // Blank lines add just the separator, and the last line gets one even without a line end.
        out.append(&separator, 1);
    }
    return groups.all_closed() ? 1 : 0;
}
