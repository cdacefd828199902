#ifndef UT_STRING_H
#define UT_STRING_H

#include <cstddef>
#include <cstdint>

// Context object a caller may attach to a UTString; the string only keeps it.
class UTStringContext {};

// A growable, always terminated byte string. A string that never stored
// anything is "null" (text() is NULL), which differs from the empty text.
// Growth of a string that has a block ends the process when memory runs out;
// a null string whose first block cannot be had stays null.
class UTString {
public:
    UTString();
    explicit UTString(UTStringContext* context);
    UTString(const char* text);
    UTString(const char* text, UTStringContext* context);
    UTString(const UTString& other);
    UTString(const UTString& other, UTStringContext* context);
    virtual ~UTString();

    const char* text() const { return m_text; }
    uint32_t length() const { return m_length; }
    uint32_t capacity() const { return m_capacity; }
    UTStringContext* context() const { return m_context; }

    signed char char_at(uint32_t i) const;

    int equals(const char* other) const;
    int equals(const UTString& other) const;
    int equals_nocase(const char* other) const;
    int equals_nocase(const UTString& other) const;
    bool operator!=(const char* other) const { return !equals(other); }
    bool operator!=(const UTString& other) const { return !equals(other); }

    void clear();
    // Hands the text to the caller (free with ut_free); the string is null.
    char* detach();

    void assign(const char* bytes, size_t n);
    void assign(const char* text);
    void assign(const UTString& other);
    UTString& operator=(const char* text);
    UTString& operator=(const UTString& other);

    void append(const char* bytes, size_t n);
    void append(const char* text);
    void append(char c);
    void append(uint32_t value);
    void append(int value);
    void append(uint64_t value);
    void append(int64_t value);
    void append(const UTString& other);

    UTString& operator+=(const char* text) { append(text); return *this; }
    UTString& operator+=(char c) { append(c); return *this; }
    UTString& operator+=(uint32_t value) { append(value); return *this; }
    UTString& operator+=(int value) { append(value); return *this; }
    UTString& operator+=(uint64_t value) { append(value); return *this; }
    UTString& operator+=(int64_t value) { append(value); return *this; }
    UTString& operator+=(const UTString& other) { append(other); return *this; }

    // Room for n bytes plus terminator; 0 when a null string got no block.
    int reserve(size_t n);
    // Capacity becomes exactly max(length, n) when it is smaller.
    int set_capacity(size_t n);
    // Length becomes n; new bytes are set to fill.
    int resize(size_t n, char fill);

private:
    int reserve_need(uint64_t need);
    int set_capacity_need(uint64_t need);

    char* m_text;
    uint32_t m_length;
    uint32_t m_capacity;
    UTStringContext* m_context;
    UTStringContext m_own_context;
};

UTString operator+(const UTString& left, char right);
UTString operator+(const UTString& left, uint32_t right);
UTString operator+(const UTString& left, int right);
UTString operator+(const UTString& left, uint64_t right);
UTString operator+(const UTString& left, int64_t right);
UTString operator+(const UTString& left, const UTString& right);
UTString operator+(const UTString& left, const char* right);

#endif
