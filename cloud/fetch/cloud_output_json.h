#ifndef CLOUD_FETCH_CLOUD_OUTPUT_JSON_H
#define CLOUD_FETCH_CLOUD_OUTPUT_JSON_H

// The JSON formatter: every value printed at the top level becomes one
// element of a single array, closed when the formatter is destroyed. All of
// it, errors included, goes to the normal sink.

#include <string>

#include "cloud/fetch/cloud_output.h"

class CloudOutputJSON : public CloudOutput {
public:
    // The error sink is not used: the normal sink serves as both.
    CloudOutputJSON(UTLocale* locale, CloudOutputMode mode, const OutputStreamPtr& out, const OutputStreamPtr& err);
    // Closes the array.
    ~CloudOutputJSON() override;

    void visitError(CloudError& error) override;
    void visitObject(CloudObject& object) override;
    void visitMap(CloudValueMap& map) override;
    void visitList(CloudValueList& list) override;
    // Inline is ignored.
    void setMode(CloudOutputMode newMode) override;
    // A JSON string; the wrap flag is ignored.
    void writeText(const std::string& text, bool endLine, bool wrap) override;

    // Opens the array before the first top-level value, separates the
    // later ones.
    void beginElement();

    bool started;
    int depth;

private:
    // A container begins: the separator, one level deeper, the opening
    // text, the indentation raised; and ends again.
    void openContainer(const std::string& opening, bool wrap, uint32_t raise);
    void closeContainer(const std::string& closing, uint32_t lower);
    // "key": followed by the value written through write at indent + raise.
    template <class Write>
    void writeMember(const char* key, uint32_t raise, Write write);
    void writeQuoted(const std::string& text);
};

// The text with JSON escapes: the short forms where JSON has them, \u00xx
// for the other control bytes, every other byte unchanged.
std::string jsonEscape(const std::string& text);

#endif
