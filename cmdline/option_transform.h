#ifndef CMDLINE_OPTION_TRANSFORM_H
#define CMDLINE_OPTION_TRANSFORM_H
// What a parser does with the text of an argument: compares it with an
// alias, turns it into the text handed back, converts it to a typed value.
#include <string>

#include "cmdline/option_value.h"

// Value type codes of options.
enum : int {
    OPTION_TYPE_TEXT = 0,
    OPTION_TYPE_INT = 1,
    OPTION_TYPE_BOOL = 2,
    OPTION_TYPE_INTEGER = 3,  // converted as OPTION_TYPE_INT
    OPTION_TYPE_REAL = 5,     // any other code is text
};

class OptionTransform {
public:
    OptionTransform();
    virtual ~OptionTransform();

    // Equal bytes, or equal but for the case of ASCII letters.
    virtual bool matchName(const std::string& a, const std::string& b);
    // The text unchanged.
    virtual std::string convertText(const std::string& text);
    // The text as a value of the type; a text that does not convert gives an
    // error value {OPTION_ERROR_CONVERSION, key, text}. Integers beyond the
    // 32-bit range are clamped to it.
    virtual OptionValue convertValue(const std::string& key, const std::string& text,
                                     int valueType);
};

#endif
