#ifndef RES_WRITER_H
#define RES_WRITER_H
// Reading message sources (NUMBER<TAB>TEXT lines, UTF-8) and writing
// language resource files from them.
#include <cstdint>
#include <map>
#include <string>

// Texts by number.
using ResMessages = std::map<unsigned, std::string>;

struct ResGenOptions {
    std::string language;
    std::string charset;
    long version = 120;
    uint8_t widths[4] = {8, 8, 0, 0};
    std::string reference;  // empty: no placeholder check
    std::string source;
    std::string output;
};

// Reads a source file; false with "FILE:LINE: reason" in error. lines, when
// given, gets each number's line.
bool res_read_source(const std::string& path, ResMessages* messages, std::string* error,
                     std::map<unsigned, int>* lines = nullptr);
// The bytes of a resource file of messages (texts already in the file's
// character set); false when a record is too long.
bool res_build(const ResMessages& messages, const uint8_t widths[4], std::string* bytes,
               std::string* error);
// "a,b,c,d" with a sum of 16; false when not.
bool res_parse_widths(const std::string& text, uint8_t widths[4]);
// Reads, checks, converts and writes as options say; false with error.
bool res_generate(const ResGenOptions& options, std::string* error);

#endif
