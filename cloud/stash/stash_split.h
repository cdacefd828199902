#ifndef STASH_SPLIT_H
#define STASH_SPLIT_H
// Splitting of a command's argument text into an argument vector: blanks
// (space, tab, CR, LF) separate, "..." quotes, @"..." names an argument
// file, \" stands for a quote and, in escape mode, \\ inside quotes for one
// backslash. Characters are stepped by the process-wide character table
// (LSCharFunctions, built by the caller), so trail bytes are never taken for
// a blank, a quote or a backslash.

// Cuts the arguments out of text in place and appends pointers to them to
// *vector, which holds count entries (it may be NULL when count is 0). The
// vector grows with ut_realloc_or_die and stays NULL-terminated. Returns
// the new count.
int split_command_line(char* text, char*** vector, int count, bool escape);

// A new vector {program, arguments of text..., NULL} of owned strings (free
// it with ut_free_string_vector); text itself is left whole. Returns the
// number of entries before the NULL.
int build_argv(const char* text, const char* program, char*** vector, bool escape);

#endif
