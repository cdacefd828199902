#ifndef UT_STRING_VECTOR_H
#define UT_STRING_VECTOR_H
// NULL-terminated vectors of separately allocated texts.

// Frees each text and then the vector; NULL is accepted.
void ut_free_string_vector(char** vector);

#endif
