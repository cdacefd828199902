#ifndef UT_CS_CHARS_H
#define UT_CS_CHARS_H
// Character stepping of the connection-string scanners, so that the trail
// byte of a double-byte character is never taken for a bracket or quote.
#include <cstddef>
#include <cstdint>

#include "utils/locale/ls_char_functions.h"

// Bytes of the character at p (1 while the table is not built; never past
// the terminator).
inline size_t cs_char_length(const char* p) {
    int n = ls_char_length(&LSCharFunctions, static_cast<uint8_t>(*p));
    if (n < 2) return 1;
    for (int k = 1; k < n; ++k)
        if (p[k] == '\0') return static_cast<size_t>(k);
    return static_cast<size_t>(n);
}

inline char* cs_next_char(char* p) { return p + cs_char_length(p); }
inline const char* cs_next_char(const char* p) { return p + cs_char_length(p); }

inline bool cs_is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool cs_is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// The open brackets of a scan, innermost last.
class CsBracketNest {
public:
    CsBracketNest() = default;
    CsBracketNest(const CsBracketNest&) = delete;
    CsBracketNest& operator=(const CsBracketNest&) = delete;
    ~CsBracketNest();

    void open(char bracket);  // '(' or '{'
    // True when bracket (')' or '}') closes the innermost open bracket.
    bool close(char bracket);
    bool empty() const { return m_depth == 0; }

private:
    char m_inline[16];
    char* m_closers = m_inline;
    size_t m_depth = 0;
    size_t m_capacity = sizeof m_inline;
};

// Allocates a copy of n bytes of text plus a terminator; NULL when memory
// runs out.
char* cs_copy_text(const char* text, size_t n);

#endif
