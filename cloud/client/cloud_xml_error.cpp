#include "cloud/client/cloud_xml_error.h"

#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

CloudXMLError::CloudXMLError(const xercesc::SAXParseException& exception, const std::string& kind)
    : CloudError(0, 0, std::string(), std::string()), m_exception(exception), m_kind(kind) {}

CloudXMLError::~CloudXMLError() = default;

std::string CloudXMLError::errorText() const {
    return "XMLError " + m_kind + ": " + CloudToUTF8(m_exception.getMessage());
}

std::string CloudToUTF8(const XMLCh* text, XMLSize_t length) {
    if (text == nullptr || length == 0) {
        return std::string();
    }
    xercesc::TranscodeToStr utf8(text, length, "UTF8");
    return std::string(reinterpret_cast<const char*>(utf8.str()), utf8.length());
}

std::string CloudToUTF8(const XMLCh* text) {
    return text == nullptr ? std::string() : CloudToUTF8(text, xercesc::XMLString::stringLen(text));
}
