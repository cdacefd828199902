#ifndef CMDLINE_OPTION_CHARSET_H
#define CMDLINE_OPTION_CHARSET_H
// A transform that converts every argument through a character-set
// converter before the plain transform sees it.
#include <string>

#include "cmdline/option_transform.h"

class CharsetConverter;
class UTMessageCatalog;

class OptionCharsetConverter : public OptionTransform {
public:
    // Neither is owned; both outlive the parsers that use the transform.
    OptionCharsetConverter(UTMessageCatalog* catalog, CharsetConverter* converter);

    // The converted text; the text unchanged when it does not convert.
    std::string convertText(const std::string& text) override;
    // The value of the converted text; a text that does not convert gives an
    // error value {OPTION_ERROR_CHARSET, "", the catalog's message}.
    OptionValue convertValue(const std::string& key, const std::string& text,
                             int valueType) override;

    UTMessageCatalog* catalog;
    CharsetConverter* converter;

private:
    // The converter's answer; converted holds the text on success.
    int convert(const std::string& text, std::string& converted);
};

#endif
