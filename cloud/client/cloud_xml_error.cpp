#include "cloud/client/cloud_xml_error.h"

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

std::string bytesOf(const xercesc::TranscodeToStr& utf8) {
    return std::string(reinterpret_cast<const char*>(utf8.str()), utf8.length());
}

// ASCII characters are their own UTF-8 form.
bool isASCII(const XMLCh* text, XMLSize_t length) {
    for (XMLSize_t i = 0; i < length; ++i) {
        if (text[i] >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string CloudToUTF8(const XMLCh* text, XMLSize_t length) {
    if (text == nullptr || length == 0) {
        return std::string();
    }
    if (isASCII(text, length)) {
        return std::string(text, text + length);
    }
    xercesc::XMLTranscoder* transcoder = utf8Transcoder();
    return transcoder != nullptr ? bytesOf(xercesc::TranscodeToStr(text, length, transcoder))
                                 : bytesOf(xercesc::TranscodeToStr(text, length, "UTF8"));
}

std::string CloudToUTF8(const XMLCh* text) {
    return text == nullptr ? std::string() : CloudToUTF8(text, xercesc::XMLString::stringLen(text));
}
