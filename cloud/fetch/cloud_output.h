#ifndef CLOUD_FETCH_CLOUD_OUTPUT_H
#define CLOUD_FETCH_CLOUD_OUTPUT_H

// The text formatter of the tool: prints values, messages, errors and
// command results through a normal and an error sink, wrapped at 78
// columns and converted from UTF-8 to the output character set.

#include <cstdint>
#include <string>
#include <vector>

#include "cloud/client/cloud_error.h"
#include "cloud/client/cloud_object.h"
#include "cloud/client/cloud_value.h"
#include "cloud/fetch/output_stream.h"
#include "cmdline/option_value.h"
#include "utils/locale/ut_converter_select.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_message_catalog.h"

class CloudCommand;

enum CloudOutputMode : int32_t {
    Terse = 0,    // entries, texts and errors only; no line is finished
    Normal = 1,   // header and the type's selection of properties
    Verbose = 2,  // header and every property
    Inline = 3,   // display names on one line, texts not ended
};

// Catalog messages of the formatter.
enum : unsigned {
    CLOUD_MSG_UNKNOWN_OPTION = 26073,
    CLOUD_MSG_OPTION_MISSING = 26074,
    CLOUD_MSG_OPTION_REFUSED = 26075,
    CLOUD_MSG_OPTION_REFUSED_TEXT = 26076,
    CLOUD_MSG_OPTION_CONVERSION = 26077,
    CLOUD_MSG_NO_RESULT = 26098,
    CLOUD_MSG_PROPERTIES = 26148,
};

class CloudOutput : public CloudValueVisitor {
public:
    // Empty sinks stand for standard output and standard error. The catalog
    // writes UTF-8 and takes UTF-8 arguments; output is not converted until
    // selectOutputCharset.
    CloudOutput(UTLocale* locale, CloudOutputMode mode, const OutputStreamPtr& out, const OutputStreamPtr& err);

    // The integer is reported, not shown: message 26098 on the error sink.
    void visitInt(int32_t value) override;
    void visitString(const std::string& text) override;
    void visitError(CloudError& error) override;
    void visitObject(CloudObject& object) override;
    void visitMap(CloudValueMap& map) override;
    void visitList(CloudValueList& list) override;

    // Finishes a pending line.
    virtual ~CloudOutput();
    // Leaving Inline finishes the pending line first.
    virtual void setMode(CloudOutputMode newMode);
    virtual void print(const CloudValue& value);
    // An option error of kind 1 or 2 as such, any other status through the
    // command's usage.
    virtual void printCommandResult(CloudCommand& command);
    virtual void printOptionError(const OptionError& error);
    virtual void writeText(const std::string& text, bool endLine, bool wrap);

    // The line writer: pads new lines to indent, wraps at 78 columns at
    // breakChars (when wrap is set), counts multi-byte characters as two
    // columns, and ends the line when asked.
    void writeWrapped(const std::string& text, bool endLine, bool wrap);
    // The text in the output character set; the catalog's text for the
    // failure when it does not convert.
    std::string convertForOutput(const std::string& text);
    void lineBreak();
    // One line break unless in Terse or at column 0.
    void finishLine();
    // The header of an error object.
    void printHeader(CloudObject& object);
    // Error sections: output goes to the error sink and errorReported is
    // set; the answer of enter is handed back to leave.
    bool enterErrorStream();
    void leaveErrorStream(bool previous);
    // Converts output from UTF-8 to the locale's operating-system
    // character set from now on.
    bool selectOutputCharset();

    // The catalog text of number with its arguments (UTF-8, at most 255
    // bytes).
    std::string messageText(unsigned number, const std::vector<std::string>& arguments = {});
    // The text an error is reported with; empty for category 0.
    std::string errorText(const CloudError& error);

    UTLocale* locale;  // not owned
    UTMessageCatalog messages;
    CharsetConverter converter;
    CloudOutputMode mode;
    OutputStreamPtr out;
    OutputStreamPtr err;
    OutputStreamPtr current;
    bool errorReported;
    bool onErrorStream;
    uint32_t indent;
    uint32_t column;
    std::string breakChars;

private:
    // The display name, the detail and the properties to show of an
    // object that is no error, in a mode other than Terse.
    void selectProperties(CloudObject& object, std::string& displayName, std::string& detail,
                          CloudValueMap& shown);
    void restoreStream(bool previous);
    // Byte length of the character at pos, cut to what the text holds.
    size_t characterLength(const std::string& text, size_t pos) const;
};

// The entity type of the service's tasks.
constexpr int32_t CLOUD_OBJECT_TASK = 25;

// The text under key when the map holds a text there; false when it is
// absent or holds another kind of value.
bool CloudMapText(const CloudValueMap& map, const std::string& key, std::string& text);
// The same for a property of an object.
bool propertyText(const CloudObject& object, const std::string& name, std::string& text);
// Appends word to detail, after a comma unless detail is empty, when the
// property is the text "1".
void appendFlagWord(std::string& detail, const CloudObject& object, const std::string& name,
                    const std::string& word);

#endif
