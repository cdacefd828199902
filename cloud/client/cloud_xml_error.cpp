#include "cloud/client/cloud_xml_error.h"

#include <cstdint>
#include <memory>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

// The copy lives on the library's default memory, whatever memory the
// reader that reported the error used, so that it outlasts that reader.
CloudXMLError::CloudXMLError(const xercesc::SAXParseException& exception, const std::string& kind)
    : CloudError(0, 0, std::string(), std::string()),
      m_exception(exception.getMessage(), exception.getPublicId(), exception.getSystemId(),
                  exception.getLineNumber(), exception.getColumnNumber(), xercesc::XMLPlatformUtils::fgMemoryManager),
      m_kind(kind) {}

CloudXMLError::~CloudXMLError() = default;

std::string CloudXMLError::errorText() const {
    return "XMLError " + m_kind + ": " + CloudToUTF8(m_exception.getMessage());
}

namespace {

// One UTF-8 transcoder serves every call of a thread; the library is never
// terminated, so it stays valid. Null when the library offers none.
xercesc::XMLTranscoder* utf8Transcoder() {
    thread_local std::unique_ptr<xercesc::XMLTranscoder> transcoder;
    if (!transcoder) {
        xercesc::XMLTransService::Codes code;
        transcoder.reset(xercesc::XMLPlatformUtils::fgTransService->makeNewTranscoderFor("UTF8", code, 16 * 1024));
    }
    return transcoder.get();
}

void appendBytes(std::string& out, const xercesc::TranscodeToStr& utf8) {
    out.append(reinterpret_cast<const char*>(utf8.str()), utf8.length());
}

// The library's UTF-8 form, for text that the direct encoding leaves to it.
void appendTranscoded(std::string& out, const XMLCh* text, XMLSize_t length) {
    if (xercesc::XMLTranscoder* transcoder = utf8Transcoder()) {
        appendBytes(out, xercesc::TranscodeToStr(text, length, transcoder));
    } else {
        appendBytes(out, xercesc::TranscodeToStr(text, length, "UTF8"));
    }
}

bool isHighSurrogate(XMLCh c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(XMLCh c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The length of the UTF-8 form of text, or SIZE_MAX when it holds a lone
// surrogate, which no well-formed document delivers.
size_t utf8Length(const XMLCh* text, XMLSize_t length) {
    size_t bytes = 0;
    for (XMLSize_t i = 0; i < length; ++i) {
        XMLCh c = text[i];
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (!isHighSurrogate(c) && !isLowSurrogate(c)) {
            bytes += 3;
        } else if (isHighSurrogate(c) && i + 1 < length && isLowSurrogate(text[i + 1])) {
            bytes += 4;
            ++i;
        } else {
            return SIZE_MAX;
        }
    }
    return bytes;
}

// Encodes text, whose UTF-8 form utf8Length has measured, into out.
void encodeUTF8(char* out, const XMLCh* text, XMLSize_t length) {
    for (XMLSize_t i = 0; i < length; ++i) {
        uint32_t code = text[i];
        if (code < 0x80) {
            *out++ = char(code);
        } else if (code < 0x800) {
            *out++ = char(0xC0 | (code >> 6));
            *out++ = char(0x80 | (code & 0x3F));
        } else if (!isHighSurrogate(text[i])) {
            *out++ = char(0xE0 | (code >> 12));
            *out++ = char(0x80 | ((code >> 6) & 0x3F));
            *out++ = char(0x80 | (code & 0x3F));
        } else {
            code = 0x10000 + ((code - 0xD800) << 10) + (uint32_t(text[++i]) - 0xDC00);
            *out++ = char(0xF0 | (code >> 18));
            *out++ = char(0x80 | ((code >> 12) & 0x3F));
            *out++ = char(0x80 | ((code >> 6) & 0x3F));
            *out++ = char(0x80 | (code & 0x3F));
        }
    }
}

// Writes the UTF-8 form of text into out from start on, making out longer
// where it is too short (never shorter), and answers its length. ASCII
// characters are their own UTF-8 form; the rest is measured first.
size_t encodeAt(std::string& out, size_t start, const XMLCh* text, XMLSize_t length) {
    if (out.size() < start + length) {
        out.resize(start + length);
    }
    char* ascii = &out[0] + start;
    XMLSize_t i = 0;
    while (i < length && text[i] < 0x80) {
        ascii[i] = char(text[i]);
        ++i;
    }
    if (i == length) {
        return length;
    }
    size_t rest = utf8Length(text + i, length - i);
    if (rest == SIZE_MAX) {
        out.resize(start);
        appendTranscoded(out, text, length);
        return out.size() - start;
    }
    if (out.size() < start + i + rest) {
        out.resize(start + i + rest);
    }
    encodeUTF8(&out[start + i], text + i, length - i);
    return i + rest;
}

}  // namespace

void CloudAppendUTF8(std::string& out, const XMLCh* text, XMLSize_t length) {
    if (text == nullptr || length == 0) {
        return;
    }
    size_t start = out.size();
    out.resize(start + encodeAt(out, start, text, length));
}

const char* CloudUTF8Buffer::convert(const XMLCh* text, XMLSize_t length, size_t& bytes) {
    bytes = text == nullptr ? 0 : encodeAt(m_bytes, 0, text, length);
    if (m_bytes.size() <= bytes) {
        m_bytes.resize(bytes + 1);
    }
    m_bytes[bytes] = 0;
    return m_bytes.data();
}

std::string CloudToUTF8(const XMLCh* text, XMLSize_t length) {
    std::string utf8;
    CloudAppendUTF8(utf8, text, length);
    return utf8;
}

std::string CloudToUTF8(const XMLCh* text) {
    return text == nullptr ? std::string() : CloudToUTF8(text, xercesc::XMLString::stringLen(text));
}
