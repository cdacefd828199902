#ifndef UT_ARGS_H
#define UT_ARGS_H
// Argument expansion: an argument '@' NAME stands for the value of the
// environment variable NAME or, without one, for the contents of the file
// NAME (hidden or plain, filtered by its #if directives for the tool), split
// the way a shell splits a simple command line.
#include <cstddef>

#include "utils/etc/ut_export.h"

// "#if", "#elif", "#else", "#endif".
UT_EXPORT_C const char* const directive_types[4];

enum {
    // '@' arguments of the given vector are level 1, those they hold level 2...
    UT_MAX_ARGUMENT_NESTING = 32,
};

// Expands the NULL-terminated argv into a new NULL-terminated vector (free it
// with ut_free_string_vector). Returns 1, or 2 when the last '@' argument of
// argv that named a file named a hidden file; 0 on failure, with *count 0,
// *expanded NULL and the variable's value or file name being expanded left
// in message (which may be NULL), cut to message_size. tool NULL is empty.
int ut_expand_arguments(const char* const* argv, int* count, char*** expanded, char* message,
                        size_t message_size, const char* tool);
int ut_expand_arguments_no_tool(const char* const* argv, int* count, char*** expanded, char* message,
                                size_t message_size);

// Splits text into a new NULL-terminated vector of tokens: blanks separate,
// "..." quotes (\\ and \" inside stand for \ and "), and an unquoted token
// goes on across " &" followed by blanks holding a line end. 1 = done; 0
// (*tokens NULL) for a quote without its closing quote.
int ut_tokenize_arguments(const char* text, char*** tokens);
// The vector {program, tokens of text..., NULL}; 1 = done, 0 as above.
int ut_text_to_argv(const char* text, int* count, char*** argv, const char* program);

// Copies the lines of text selected by its #if/#elif/#else/#endif directives
// for tool into output, each followed by LF (keep_line_ends) or a space;
// comment and directive lines are dropped. A full output is cut and
// terminated at its last byte. 1 = filtered, 0 on a directive error.
int ut_filter_directives(char* output, size_t size, const char* text, const char* tool, int keep_line_ends);

#endif
