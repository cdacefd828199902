#ifndef UT_CONNSTR_H
#define UT_CONNSTR_H
// Connection strings: keyword=value pairs separated by ';', with quoted
// values, bracketed lists (name(args),name{args}) and server start lines.
// Values may be secrets: every text freed here is zeroed first.
#include <cstdint>

#include "utils/etc/ut_list.h"

// Parser error codes.
enum {
    CS_OK = 0,
    CS_ERR_NO_MEMORY = 1,
    CS_ERR_NO_EQUALS = 2,           // a keyword without '=' or '#'
    CS_ERR_OPEN_QUOTE = 3,          // a quoted value without its closing quote
    CS_ERR_AFTER_ELEMENT = 4,       // text after a list element's closing bracket
    CS_ERR_UNKNOWN_KEYWORD = 5,
    CS_ERR_BRACKETS = 6,            // unbalanced or mismatched brackets
    CS_ERR_BAD_VALUE = 7,           // text after a quote, a rejected value, ...
    CS_ERR_DSN_FILE_NOT_FOUND = 8,
    CS_ERR_DSN_FILE_OPEN = 9,
    CS_ERR_NO_DATA_SOURCE = 10,
    CS_ERR_FUNCTION_FORM = 11,      // a name followed by other text
};

// Message numbers of the codes.
enum {
    CS_MSG_NO_MEMORY = 7941,
    CS_MSG_NO_EQUALS = 7942,
    CS_MSG_OPEN_QUOTE = 7943,
    CS_MSG_UNKNOWN_KEYWORD = 7944,
    CS_MSG_BRACKETS = 7945,
    CS_MSG_BAD_VALUE = 7946,
    CS_MSG_DSN_FILE_NOT_FOUND = 9371,
    CS_MSG_DSN_FILE_OPEN = 9372,
    CS_MSG_NO_DATA_SOURCE = 8340,
};

// The message number of an error code; 0 for CS_OK and unknown codes.
int cs_error_message_number(int code);

enum { CS_ERROR_TEXT_SIZE = 256 };

// Maps a value to the text to store, or NULL to reject it.
typedef const char* (*cs_checker)(const char* value);

// One row of an option table; a table ends with a row of NULLs.
struct a_cs_option {
    const char* long_name;
    const char* short_name;     // or NULL
    const char* const* aliases; // NULL-terminated, or NULL
    cs_checker checker;         // or NULL
    int brackets;               // the value may hold bracketed parts with ';'
};

// The parsed values of one option table: slot i holds row i's value
// (owned, NULL when unset); values[count] is the error-text buffer.
#pragma pack(push, 1)
struct a_cs_value_table {
    uint16_t count = 0;
    char** values = nullptr;
    uint8_t flags = 0;  // bit 0: positional form

    // 1 = ok; 0 (nothing held) when memory runs out.
    int init(uint16_t slots);
    // Zeroes and frees every value and the error buffer.
    void release();
    char* error_text() const { return values != nullptr ? values[count] : nullptr; }
};
#pragma pack(pop)

// Tokenizer. The cursor walks a writable text that is cut in place.
// Next keyword (NULL at the end: 0); 2 when no '=' or '#' follows (the
// cursor then stands on the offending text).
int cs_get_keyword(char** cursor, char** keyword);
// Next value: 0, CS_ERR_OPEN_QUOTE, CS_ERR_BRACKETS or CS_ERR_BAD_VALUE.
int cs_get_value(char** cursor, char** value, int brackets, int start_line);

// Fills an initialised table from text by the option table. quorlink_mode
// enables the start-line rule for "StartLine" and cuts "ServerName" to 250
// bytes. indexes (or NULL) receives the slots stored, each once, then -1;
// it needs table->count + 1 entries. On an error above 1 the error buffer
// holds the offending text.
int cs_parse_keywords(const char* text, a_cs_value_table* table, const a_cs_option* options,
                      int quorlink_mode, int keep_existing, int ignore_unknown, int* indexes);

// One element of a list value.
class a_cs_list_element : public c_utils_link {
public:
    a_cs_list_element(const char* name, const char* args);
    ~a_cs_list_element() override;

    char* name;
    char* args;  // NULL when the element had no brackets
};

class a_cs_list_element_list : public c_utils_list<a_cs_list_element> {
public:
    ~a_cs_list_element_list() override { clear(); }
    void clear();
    // name or name{args} joined by ','; NULL for an empty list. Free with
    // ut_free.
    char* format();
};

class a_cs_list_element_iter : public c_utils_iter<a_cs_list_element> {
public:
    explicit a_cs_list_element_iter(a_cs_list_element_list* list) : c_utils_iter<a_cs_list_element>(list) {}
};

// Appends the elements of text to list; separators NULL means ",{()}".
// 0, CS_ERR_NO_MEMORY, CS_ERR_AFTER_ELEMENT or CS_ERR_BRACKETS.
int cs_parse_list(const char* text, a_cs_list_element_list* list, const char* separators);
// The list written back with braces; *out NULL for an empty list or an
// error. The parse's code.
int cs_normalize_list(const char* text, char** out);
// Reads "name", "name(args)" or "name{args}" at the cursor (the args are
// left at the cursor), or no name before keyword=value pairs: 0,
// CS_ERR_BRACKETS or CS_ERR_FUNCTION_FORM.
int cs_get_function_form(char** cursor, char** name);

// An Encryption value.
class c_encrypt_level : public c_utils_link {
public:
    enum { NONE = 0, SIMPLE = 1, ECC_TLS = 2, RSA_TLS = 3, RSA_TLS_FIPS = 4 };

    explicit c_encrypt_level(int level = NONE, const char* options = nullptr);
    c_encrypt_level(const char* word, const char* options);
    // Copies all but the unknown text.
    c_encrypt_level(const c_encrypt_level& other);
    c_encrypt_level& operator=(const c_encrypt_level&) = delete;
    ~c_encrypt_level() override;

    // The other's level and option text.
    void assign(const c_encrypt_level& other);
    void set_level(int n);
    void set_options(const char* text);
    void set_unknown(const char* text);
    const char* get_name() const;
    // Reads a level word ("none", "simple", "tls") and its option text;
    // true when recognised.
    bool parse(const char* word, const char* options);
    // Reads a value such as tls(tls_type=ecc); NULL is true and changes
    // nothing, and so does nothing else when the text holds no element.
    bool parse_value(const char* text);

    int level = NONE;
    int is_set = 0;
    int is_tls = 0;
    int fips = 0;
    char* type_text = nullptr;    // the level word as written
    char* option_text = nullptr;
    char* unknown_text = nullptr; // the word that was not recognised
};

#endif
