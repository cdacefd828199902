/*
 * Turns a CloudValue into one line of JSON by letting a visitor walk it. CloudValueToJSON owns the
 * result string and lends it to the writer; each visit method appends its piece there, and
 * objects, maps and lists call accept on their children with the same writer, so nesting is plain
 * recursion. Nothing is buffered or taken back, so the order of the appends is the order of the
 * output. Text taken from values goes through CloudAppendJSONString, which escapes line ends and
 * thereby keeps the result on one line.
 */
#include "cloud/client/tools/cloud_json.h"

#include <cstdint>
#include <cstdio>

#include "cloud/client/cloud_error.h"
#include "cloud/client/cloud_object.h"
#include "cloud/client/cloud_xml_error.h"

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0.
size_t utf8SequenceLength(const std::string& text, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t minimum;
    uint32_t code;
    // An ASCII byte is complete by itself, control bytes included; the caller sorts those out
    // beforehand.
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        // The high bits of the lead byte give the length and the low bits start the code. minimum
        // is the smallest code that needs this length, so a longer spelling of a small code can be
        // refused below.
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this check also keeps the loop below
    // inside the string.
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        const unsigned char trail = static_cast<unsigned char>(text[i + k]);
        if ((trail & 0xC0) != 0x80) {
            return 0;
        }
        // Each trailing byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC, which is at least
        // 0x800, so the length 3 stands.
        code = (code << 6) | (trail & 0x3F);
    }
    bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // Refuses C0 80 (code 0, below 0x80), ED A0 80 (0xD800, a surrogate) and F4 90 80 80
    // (0x110000, past the last code point).
    return code < minimum || code > 0x10FFFF || surrogate ? 0 : length;
}

void appendEscape(std::string& out, unsigned char byte) {
    char escape[8];
    snprintf(escape, sizeof escape, "\\u%04x", byte);
    out += escape;
}

class JSONWriter : public CloudValueVisitor {
public:
    explicit JSONWriter(std::string& out) : m_out(out) {}
    ~JSONWriter() = default;

    void visitInt(int32_t value) override { m_out += "{\"int\":" + std::to_string(value) + "}"; }

    void visitString(const std::string& text) override {
        m_out += "{\"text\":";
        CloudAppendJSONString(m_out, text);
        m_out += "}";
    }

    void visitError(CloudError& error) override {
        // Both casts give null for a plain CloudError, which then prints just the shared members.
        // The class name and the extra members below depend on these two pointers.
        CloudWSError* ws = dynamic_cast<CloudWSError*>(&error);
        CloudXMLError* xml = dynamic_cast<CloudXMLError*>(&error);
        m_out += "{\"error\":{\"class\":";
        m_out += ws != nullptr ? "\"CloudWSError\"" : xml != nullptr ? "\"CloudXMLError\"" : "\"CloudError\"";
        m_out += ",\"phase\":" + std::to_string(error.phase());
        m_out += ",\"category\":" + std::to_string(error.category());
        field("request", error.request());
        field("message", error.message());
        if (ws != nullptr) {
            m_out += ",\"transport\":" + std::to_string(ws->transportCode());
            m_out += ",\"status\":" + std::to_string(ws->httpStatus());
        }
        if (xml != nullptr) {
            field("xml", xml->errorText());
        }
        m_out += "}}";
    }

    void visitObject(CloudObject& object) override {
        // The type is written first and without a comma, because field puts a comma before each
        // member it adds.
        m_out += "{\"object\":{\"type\":" + std::to_string(object.type);
        field("name", object.name);
        field("id", object.id);
        field("category", object.category);
        field("published", object.published);
        field("updated", object.updated);
        field("summary", object.summary);
        m_out += ",\"related\":";
        members(object.related);
        m_out += ",\"links\":";
        members(object.links);
        m_out += ",\"properties\":";
        members(object.properties);
        m_out += ",\"entries\":";
        elements(object.entries);
        m_out += ",\"errors\":";
        elements(object.errors);
        m_out += "}}";
    }

    void visitMap(CloudValueMap& map) override {
        m_out += "{\"map\":";
        members(map);
        m_out += "}";
    }

    void visitList(CloudValueList& list) override {
        m_out += "{\"list\":";
        elements(list);
        m_out += "}";
    }

private:
    // Adds a further member to an object that already has one, hence the leading comma. The name
    // is copied without escaping, so pass only plain literals.
    void field(const char* name, const std::string& text) {
        m_out += ",\"";
        m_out += name;
        m_out += "\":";
        CloudAppendJSONString(m_out, text);
    }

    void members(const CloudValueMap& map) {
        m_out += "{";
        // Empty before the first member and a comma afterwards, so an empty map gives {} and no
        // comma trails.
        const char* separator = "";
        for (const auto& member : map) {
            m_out += separator;
            CloudAppendJSONString(m_out, member.first);
            m_out += ":";
            // Comes back into a visit method of this same writer, which appends the whole nested
            // value before the loop goes on.
            member.second.accept(*this);
            separator = ",";
        }
        m_out += "}";
    }

    void elements(const CloudValueList& list) {
        m_out += "[";
        const char* separator = "";
        for (const CloudValue& element : list) {
            m_out += separator;
            element.accept(*this);
            separator = ",";
        }
        m_out += "]";
    }

    // Not owned: the string must outlive the writer, as it does in CloudValueToJSON, where it is
    // declared first.
    std::string& m_out;
};

}  // namespace

void CloudAppendJSONString(std::string& out, const std::string& text) {
    out += '"';
    // The loop header has no increment because steps differ in size: the short escapes reach the
    // ++i at the bottom, while the default case moves i itself and skips that with continue.
    for (size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            // Control bytes are valid UTF-8 but may not stand raw in a JSON string, so they are
            // sent down the escape path with length 0.
            size_t length = byte < 0x20 ? 0 : utf8SequenceLength(text, i);
            if (length == 0) {
                appendEscape(out, byte);
                ++i;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        }
        ++i;
    }
    out += '"';
}

std::string CloudValueToJSON(const CloudValue& value) {
    std::string out;
    JSONWriter writer(out);
    value.accept(writer);
    return out;
}
