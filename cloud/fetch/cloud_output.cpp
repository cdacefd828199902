/*
 * Turns results, service errors and option mistakes into text on the output or error stream. A
 * value enters through print and calls back the visit method for its kind; maps, lists and objects
 * hand their members to the same visitor, so nested data recurses. The methods share the mode, the
 * indent, the open column and the current stream. Each container lowers the indent by what it
 * added, and error output restores the stream it found, so a nested value leaves its caller's
 * layout as it was.
 */
#include "cloud/fetch/cloud_output.h"

#include <iostream>

#include "cloud/fetch/cloud_command.h"

namespace {

// The parser's kind for a spelling it does not know.
constexpr int OPTION_ERROR_UNKNOWN = 1;

// The catalog message of each error category, by index; for categories 2
// and 6 the message of a failure after sending.
struct CategoryMessage {
    unsigned early;
    unsigned late;
};

// The row position is the category number, so a new category needs its row at exactly that index.
// Row 0 stands for no error and is not looked up.
const CategoryMessage categoryMessages[] = {
    {0, 0},
    {26112, 26112},
    {26102, 26113},
    {26126, 26126},
    {26127, 26127},
    {26105, 26105},
    {26106, 26128},
    {26129, 26129},
    {26104, 26104},
    {26103, 26103},
    {26130, 26130},
    {26131, 26131},
    {26107, 26107},
    {26108, 26108},
    {26132, 26132},
    {26109, 26109},
    {26110, 26110},
};

// The 17 rows make 1 to 16 the categories that errorText accepts.
constexpr int32_t CATEGORY_COUNT = int32_t(sizeof categoryMessages / sizeof categoryMessages[0]);

// Zero still counts as one digit; 9 gives 1 and 10 gives 2.
unsigned decimalDigits(size_t value) {
    unsigned digits = 1;
    for (; value >= 10; value /= 10) {
        ++digits;
    }
    return digits;
}

}  // namespace

// Leaves text untouched when the key is missing or its value is not a string, so a caller can
// preset a default. The isString check comes before boost::get, which throws on another type.
bool CloudMapText(const CloudValueMap& map, const std::string& key, std::string& text) {
    CloudValueMap::const_iterator found = map.find(key);
    if (found == map.end() || !found->second.isString()) {
        return false;
    }
    text = boost::get<std::string>(found->second);
    return true;
}

bool propertyText(const CloudObject& object, const std::string& name, std::string& text) {
    return CloudMapText(object.properties, name, text);
}

CloudOutput::CloudOutput(UTLocale* locale, CloudOutputMode mode, const OutputStreamPtr& out,
                         const OutputStreamPtr& err)
    : locale(locale),
      messages(locale),
      converter(locale, locale->utf8, locale->utf8),
      mode(mode),
      out(out),
      err(err),
      errorReported(false),
      onErrorStream(false),
      indent(0),
      column(0),
      breakChars("\n\t,.: ") {
    if (!this->out) {
        this->out.reset(new OStreamOutputStream(&std::cout));
    }
    if (!this->err) {
        this->err.reset(new OStreamOutputStream(&std::cerr));
    }
    // Must follow the two defaults above, or current could be a null stream.
    current = this->out;
    messages.load_language(nullptr, locale->utf8);
    messages.argument_charset = locale->utf8;
    messages.select_converters();
}

CloudOutput::~CloudOutput() { finishLine(); }

bool CloudOutput::selectOutputCharset() { return converter.select(locale->os_charset, locale->utf8) != 0; }

std::string CloudOutput::messageText(unsigned number, const std::vector<std::string>& arguments) {
    std::vector<const char*> texts;
    for (const std::string& argument : arguments) {
        texts.push_back(argument.c_str());
    }
    // The argument array ends at a null pointer instead of carrying a count. The pointers borrow
    // from arguments, which outlives the call.
    texts.push_back(nullptr);
    char buffer[256];
    // Gives an empty string if the formatter writes nothing.
    buffer[0] = '\0';
    messages.format_message_argv(number, buffer, sizeof buffer, texts.data());
    return buffer;
}

std::string CloudOutput::errorText(const CloudError& error) {
    int32_t category = error.category();
    // The category indexes the table, so a value outside 1 to 16 yields empty text instead of a
    // read past the rows.
    if (category <= CLOUD_ERR_NONE || category >= CATEGORY_COUNT) {
        return std::string();
    }
    const CategoryMessage& entry = categoryMessages[category];
    // A category 2 error gives 26102 up to and including the send phase and 26113 after it.
    unsigned number = error.phase() > CLOUD_PHASE_SEND ? entry.late : entry.early;
    switch (category) {
    case CLOUD_ERR_NOT_FOUND:
    case CLOUD_ERR_UNAVAILABLE:
        return messageText(number, {error.request()});
    case CLOUD_ERR_FILE:
        return messageText(number, {error.request(), error.message()});
    case CLOUD_ERR_DOWNLOAD_STATUS:
        return messageText(number, {error.message()});
    default:
        return messageText(number);
    }
}

void CloudOutput::writeText(const std::string& text, bool endLine, bool wrap) { writeWrapped(text, endLine, wrap); }

void CloudOutput::visitString(const std::string& text) { writeText(text, mode != Inline, true); }

void CloudOutput::print(const CloudValue& value) { value.accept(*this); }

void CloudOutput::setMode(CloudOutputMode newMode) {
    // The line is ended before the mode changes, because finishLine does nothing once the mode is
    // Terse.
    if (mode == Inline && newMode != Inline) {
        finishLine();
    }
    mode = newMode;
}

void CloudOutput::finishLine() {
    if (mode == Terse || column == 0) {
        return;
    }
    writeWrapped(std::string(), true, true);
}

// Returns the earlier stream flag, which the caller hands back when done, so error sections can
// nest. Flushing both streams first keeps their text in order when they share a terminal.
// errorReported stays set after the section ends.
bool CloudOutput::enterErrorStream() {
    bool previous = onErrorStream;
    out->flush();
    err->flush();
    current = err;
    onErrorStream = true;
    errorReported = true;
    return previous;
}

void CloudOutput::restoreStream(bool previous) {
    out->flush();
    err->flush();
    current = previous ? err : out;
    onErrorStream = previous;
}

void CloudOutput::leaveErrorStream(bool previous) { restoreStream(previous); }

// The number itself is not printed: a bare integer is reported as a missing result and counts as
// an error.
void CloudOutput::visitInt(int32_t) {
    bool previous = enterErrorStream();
    writeText(messageText(CLOUD_MSG_NO_RESULT), true, false);
    leaveErrorStream(previous);
}

void CloudOutput::visitError(CloudError& error) {
    if (!error.hasError()) {
        return;
    }
    // An error with an unlisted category has empty text here, yet still sets errorReported below.
    std::string text = errorText(error);
    bool previous = enterErrorStream();
    visitString(text);
    leaveErrorStream(previous);
}

void CloudOutput::visitMap(CloudValueMap& map) {
    size_t longest = 0;
    for (const CloudValueMap::value_type& entry : map) {
        longest = entry.first.size() > longest ? entry.first.size() : longest;
    }
    // One column more than the longest key, in bytes: keys "id" and "status" give 7. The indent is
    // raised after the key is written, so it applies to the value and whatever nests in it.
    uint32_t width = uint32_t(longest + 1);
    for (const CloudValueMap::value_type& entry : map) {
        writeWrapped(entry.first, false, true);
        indent += width;
        entry.second.accept(*this);
        indent -= width;
        if (mode != Inline) {
            finishLine();
        }
    }
}

void CloudOutput::visitList(CloudValueList& list) {
    if (list.empty()) {
        return;
    }
    // Room for the index and a space: 12 entries give 2 + 1 = 3. The size is measured, not the
    // last index, so 10 entries also give 3 although the indexes stop at 9.
    uint32_t width = decimalDigits(list.size()) + 1;
    for (size_t i = 0; i < list.size(); ++i) {
        // Entries are numbered, from 0, only when the list sits inside something else; a list
        // printed at indent 0 shows its entries bare.
        bool nested = indent != 0;
        if (nested) {
            writeWrapped(std::to_string(i), false, true);
            indent += width;
        }
        list[i].accept(*this);
        if (nested) {
            indent -= width;
        }
        if (mode != Inline) {
            finishLine();
        }
    }
}

void CloudOutput::printOptionError(const OptionError& error) {
    std::string text;
    switch (error.kind) {
    case OPTION_ERROR_UNKNOWN:
        text = messageText(CLOUD_MSG_UNKNOWN_OPTION, {error.text});
        break;
    case OPTION_ERROR_CHARSET:
        // This kind carries its finished text, so no catalog message is looked up.
        text = error.text;
        break;
    case OPTION_ERROR_MISSING:
        text = messageText(CLOUD_MSG_OPTION_MISSING, {error.name});
        break;
    case OPTION_ERROR_NOT_ALLOWED:
        text = error.text.empty() ? messageText(CLOUD_MSG_OPTION_REFUSED, {error.name})
                                  : messageText(CLOUD_MSG_OPTION_REFUSED_TEXT, {error.name, error.text});
        break;
    case OPTION_ERROR_CONVERSION:
        text = messageText(CLOUD_MSG_OPTION_CONVERSION, {error.name, error.text});
        break;
    default:
        break;
    }
    // Kinds without a case leave the text empty and print nothing, not even a line end.
    if (!text.empty()) {
        finishLine();
        visitString(text);
    }
}

void CloudOutput::printCommandResult(CloudCommand& command) {
    // These two kinds get a message of their own; any other status, a missing option included, is
    // answered with the command's usage.
    if (command.status.kind == OPTION_ERROR_UNKNOWN || command.status.kind == OPTION_ERROR_CHARSET) {
        printOptionError(command.status);
    } else {
        command.usage(*this);
    }
}

// Inline mode stops after the name and leaves the line open. The summary needs Verbose mode and is
// set two columns in.
void CloudOutput::printHeader(CloudObject& object) {
    writeWrapped(object.name + " ", false, true);
    if (mode == Inline) {
        return;
    }
    writeWrapped("(" + object.id + ")", true, true);
    if (mode == Verbose && !object.summary.empty()) {
        indent += 2;
        writeWrapped(object.summary, true, true);
        indent -= 2;
    }
}

void CloudOutput::visitObject(CloudObject& object) {
    CloudValueMap local;
    // Verbose lists every property of the object; other modes list what selectProperties put into
    // local. That stays empty for error objects and in Terse mode, where just the entries follow.
    CloudValueMap& listed = mode == Verbose ? object.properties : local;
    bool previous = onErrorStream;
    if (object.type == CLOUD_OBJECT_ERROR) {
        // The stream stays switched until restoreStream at the end, so the properties and entries
        // of an error object go to the error stream too.
        enterErrorStream();
        printHeader(object);
    } else if (mode != Terse) {
        std::string displayName = object.name;
        std::string detail = object.summary;
        selectProperties(object, displayName, detail, local);
        writeWrapped(displayName, false, true);
        if (mode != Inline) {
            // The detail is indented past the name and one space: a five-letter name gives 6.
            uint32_t raise = uint32_t(displayName.size() + 1);
            indent += raise;
            writeWrapped(detail, true, true);
            indent -= raise;
        }
    }
    // Also makes the indent nonzero, which is why visitList numbers the entries of an object.
    indent += 2;
    char heading[256];
    messages.get_message(CLOUD_MSG_PROPERTIES, heading, sizeof heading);
    if (!listed.empty()) {
        visitMap(listed);
    }
    visitList(object.entries);
    indent -= 2;
    restoreStream(previous);
}
