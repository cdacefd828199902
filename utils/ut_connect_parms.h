#ifndef UT_CONNECT_PARMS_H
#define UT_CONNECT_PARMS_H
// One set of the client-library connection parameters (the slots of
// MapQuorlinkOptionTable), with boolean and integer shadows.
#include <cstddef>
#include <cstdint>

#include "utils/ut_connstr.h"
#include "utils/ut_cs_options.h"

class UTMessageCatalog;

class a_connect_parms {
public:
    a_connect_parms();  // every slot at its default
    a_connect_parms(const a_connect_parms&) = delete;
    a_connect_parms& operator=(const a_connect_parms&) = delete;
    ~a_connect_parms();

    void reset();
    void set_default(int slot);
    // Zeroes and frees the stored values.
    void release();
    // Parses text (with resolve also SQLCONNECT and the data source); the
    // slots it does not mention are unset. 0 or a CS_ERR_ code.
    int parse(const char* text, int resolve);

    const char* get_string(int slot) const;
    bool is_set(int slot) const;
    // The text unless it is a boolean word.
    const char* get_non_boolean_string(int slot) const;
    // NULL clears; a boolean slot then holds "FALSE", an integer slot "0".
    void set_string(int slot, const char* text);
    void set_bool(int slot, int value);
    int get_bool(int slot) const;
    bool is_on(int slot) const;
    void set_int(int slot, int32_t value);
    int32_t get_int(int slot) const;
    // Range-checks an integer slot and stores its value; false when the
    // text is no number.
    bool validate_int(int slot);
    // The Encryption slot's level; 0 and level none when it is unset.
    int get_encryption(c_encrypt_level* level) const;
    const a_cs_value_table* get_value_table() const { return &m_table; }
    bool is_positional() const { return m_allocated && (m_table.flags & 1) != 0; }
    // Every set slot, unmasked. Never print or log it.
    const char* get_text();

private:
    int parse_resolved(const char* text);
    int merge_sqlconnect();
    int lookup_data_source();
    int normalize_encryption();
    void fill_unset(const a_cs_value_table& from);
    void set_error(const char* text);
    void store(int slot, const char* text);
    void drop_text();

    a_cs_value_table m_table;
    int32_t m_bool[CP_COUNT] = {};
    int32_t m_int[CP_COUNT] = {};
    char* m_text = nullptr;
    int m_allocated = 0;
};

// The message of a parse error code, its argument the table's error text
// (none for CS_ERR_NO_MEMORY, the data-source name for CS_ERR_NO_DATA_SOURCE).
// CS_OK writes nothing; an unknown code gives an empty text.
void cs_format_error(int code, const a_cs_value_table* table, UTMessageCatalog* catalog, char* buffer,
                     size_t size);

#endif
