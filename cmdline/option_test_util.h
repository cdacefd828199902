/*
 * Turns values, results maps and errors into one line of text that a test can compare with a
 * literal. The overload for OptionValue does the work and calls itself for the elements of lists
 * and maps; the other two wrap a copy of their argument in a value and go through it.
 */
#ifndef CMDLINE_OPTION_TEST_UTIL_H
#define CMDLINE_OPTION_TEST_UTIL_H
// Test helpers: an unambiguous text of values and results maps.
#include <sstream>
#include <string>

#include "cmdline/option_value.h"

// Texts quoted, lists in brackets, maps in braces, errors as !kind(name,text).
inline std::string describe(const OptionValue& value) {
    std::ostringstream out;
    switch (value.which()) {
    case OptionValue::TYPE_NULL: out << "null"; break;
    case OptionValue::TYPE_INT: out << value.getInt(); break;
    // The stream prints 2.0 as 2, so the d keeps it apart from the integer 2.
    case OptionValue::TYPE_DOUBLE: out << value.getDouble() << 'd'; break;
    case OptionValue::TYPE_BOOL: out << (value.getBool() ? "true" : "false"); break;
    case OptionValue::TYPE_STRING: out << '"' << value.getString() << '"'; break;
    case OptionValue::TYPE_ERROR: {
        const OptionError& e = value.getError();
        out << '!' << e.kind << '(' << e.name << ',' << e.text << ')';
        break;
    }
    case OptionValue::TYPE_LIST: {
        out << '[';
        const char* separator = "";
        for (const OptionValue& element : value.getList()) {
            out << separator << describe(element);
            separator = ",";
        }
        out << ']';
        break;
    }
    case OptionValue::TYPE_MAP: {
        out << '{';
        const char* separator = "";
        // Entries come in byte order of their keys, so the text does not depend on the order of
        // insertion.
        for (const auto& entry : value.getMap()) {
            out << separator << entry.first << ':' << describe(entry.second);
            separator = " ";
        }
        out << '}';
        break;
    }
    }
    return out.str();
}

inline std::string describe(const OptionValueMap& results) {
    return describe(OptionValue(new OptionValueMap(results)));
}

inline std::string describe(const OptionError& error) {
    return describe(OptionValue(new OptionError(error)));
}

#endif
