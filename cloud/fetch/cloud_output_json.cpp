/*
 * Turns each visited value into JSON text and writes it straight to the normal sink through the
 * inherited line writer, with nothing buffered as a tree. Containers call beginElement while depth
 * is still that of their parent, so the outer array's bracket or comma is written only for
 * top-level values; nested values get their commas from the enclosing visit method. indent is
 * shared by all of them, and each raise is paired with an equal lowering. The destructor writes
 * the closing bracket, so the output is complete JSON only once the formatter is gone.
 */
#include "cloud/fetch/cloud_output_json.h"

#include <cstdio>

std::string jsonEscape(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the test for
        // control bytes below 0x20.
        unsigned char byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\b':
            escaped += "\\b";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\f':
            escaped += "\\f";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '"':
        case '/':
        case '\\':
            escaped += '\\';
            escaped += c;
            break;
        default:
            if (byte < 0x20) {
                char code[8];
                snprintf(code, sizeof code, "\\u%04x", byte);
                escaped += code;
            } else {
                escaped += c;
            }
            break;
        }
    }
    return escaped;
}

CloudOutputJSON::CloudOutputJSON(UTLocale* locale, CloudOutputMode mode, const OutputStreamPtr& out,
                                 const OutputStreamPtr&)
    : CloudOutput(locale, mode, out, out), started(false), depth(0) {
    // An empty sink is resolved by the base separately for output and errors, so err is set again
    // from the resolved out to keep errors inside the array.
    err = this->out;
    breakChars.clear();
}

CloudOutputJSON::~CloudOutputJSON() {
    // Without any element the bracket is still to be opened; raising indent here balances the
    // lowering below, and the result is [] on one line.
    if (!started) {
        writeWrapped("[", false, true);
        indent += 2;
    }
    indent -= 2;
    writeWrapped("]", true, true);
}

void CloudOutputJSON::beginElement() {
    if (depth > 0) {
        return;
    }
    if (!started) {
        writeWrapped("[ ", false, true);
        indent += 2;
    } else {
        // The comma stands one column left of the elements: with indent 2 it goes to column 1 and
        // the value follows at column 2.
        indent -= 1;
        writeWrapped(",", false, true);
        indent += 1;
    }
    started = true;
}

void CloudOutputJSON::writeQuoted(const std::string& text) { writeWrapped("\"" + jsonEscape(text) + "\"", true, false); }

void CloudOutputJSON::writeText(const std::string& text, bool endLine, bool) {
    beginElement();
    // The quoted text is passed with wrap off, because a line break inside a JSON string would
    // make it invalid.
    writeWrapped("\"" + jsonEscape(text) + "\"", endLine, false);
}

void CloudOutputJSON::setMode(CloudOutputMode newMode) {
    if (newMode != Inline) {
        CloudOutput::setMode(newMode);
    }
}

template <class Write>
void CloudOutputJSON::writeMember(const char* key, uint32_t raise, Write write) {
    writeWrapped(",", false, true);
    writeWrapped(std::string("\"") + key + "\"", false, false);
    writeWrapped(": ", false, true);
    indent += raise;
    write();
    indent -= raise;
}

void CloudOutputJSON::openContainer(const std::string& opening, bool wrap, uint32_t raise) {
    // This must come before depth is raised; otherwise a top-level container would count as nested
    // and get no separator.
    beginElement();
    ++depth;
    writeWrapped(opening, false, wrap);
    indent += raise;
}

void CloudOutputJSON::closeContainer(const std::string& closing, uint32_t lower) {
    indent -= lower;
    writeWrapped(closing, true, true);
    --depth;
}

void CloudOutputJSON::visitList(CloudValueList& list) {
    openContainer("[", true, 2);
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
            writeWrapped(",", false, true);
        }
        list[i].accept(*this);
    }
    closeContainer("]", 2);
}

void CloudOutputJSON::visitMap(CloudValueMap& map) {
    openContainer("{", true, 1);
    bool first = true;
    for (const CloudValueMap::value_type& entry : map) {
        writeWrapped(first ? " " : ",", false, true);
        first = false;
        std::string key = jsonEscape(entry.first);
        writeWrapped("\"" + key + "\":", false, false);
        // The escaped length counts, since that is what was written: the key b" becomes b\" and
        // gives 3 + 5 = 8.
        uint32_t raise = uint32_t(key.size() + 5);
        indent += raise;
        entry.second.accept(*this);
        indent -= raise;
    }
    closeContainer("}", 1);
}

void CloudOutputJSON::visitObject(CloudObject& object) {
    bool isError = object.type == CLOUD_OBJECT_ERROR;
    // Returns before openContainer, so a skipped top-level object leaves no stray comma and does
    // not open the array.
    if (mode == Terse && !isError) {
        return;
    }
    openContainer("{", true, 1);
    writeWrapped(" \"type\":", false, false);
    indent += 9;
    const char* typeName = CloudObjectTypeName(object.type);
    writeWrapped(typeName ? std::string("\"") + typeName + "\"" : std::string("null"), true, false);
    indent -= 9;
    // The raise is the width of what precedes the value: comma, quoted key, colon and space, here
    // 1 + 6 + 2 = 9.
    writeMember("name", 9, [&] { writeQuoted(object.name); });
    writeMember("id", 7, [&] { writeQuoted(object.id); });
    if (mode == Terse) {
        closeContainer(" }", 1);
        return;
    }
    // An error's summary is written in Verbose only, that of other objects in Normal as well.
    if (!object.summary.empty() && (mode == Verbose || !isError)) {
        writeMember("summary", 12, [&] { writeQuoted(object.summary); });
    }
    if (mode == Verbose) {
        if (!object.related.empty()) {
            writeMember("related", 12, [&] { visitMap(object.related); });
        }
        if (!object.properties.empty()) {
            writeMember("properties", 15, [&] { visitMap(object.properties); });
        }
    }
    if (!object.entries.empty()) {
        writeWrapped(",", true, true);
        writeWrapped("\"properties\"", false, false);
        writeWrapped(": ", false, true);
        indent += 12;
        visitList(object.entries);
        indent -= 12;
    }
    closeContainer("}", 1);
}

void CloudOutputJSON::visitError(CloudError& error) {
    openContainer("{ \"error\" : ", false, 0);
    if (error.hasError()) {
        writeQuoted(errorText(error));
        errorReported = true;
    } else {
        // Category 0 counts as no error: null is written and errorReported stays as it was.
        writeWrapped("null", false, false);
    }
    closeContainer("}", 0);
}
