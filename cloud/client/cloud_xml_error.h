#ifndef CLOUD_XML_ERROR_H
#define CLOUD_XML_ERROR_H

// The fatal error of an XML answer, kept inside the parse result.

#include <string>

#include <xercesc/sax/SAXParseException.hpp>

#include "cloud/client/cloud_error.h"

// Always phase 0 and category 0, so hasError() reports no error for it.
class CloudXMLError : public CloudError {
public:
    CloudXMLError(const xercesc::SAXParseException& exception, const std::string& kind);
    ~CloudXMLError() override;

    // "XMLError <kind>: <message in UTF-8>".
    virtual std::string errorText() const;

    const xercesc::SAXParseException& exception() const { return m_exception; }
    const std::string& kind() const { return m_kind; }

private:
    xercesc::SAXParseException m_exception;
    std::string m_kind;
};

// The UTF-8 form of a library string; "" for null.
std::string CloudToUTF8(const XMLCh* text);
std::string CloudToUTF8(const XMLCh* text, XMLSize_t length);
// Appends the UTF-8 form of length characters of text to out.
void CloudAppendUTF8(std::string& out, const XMLCh* text, XMLSize_t length);

// The UTF-8 form of one text at a time, in a buffer that keeps its size.
class CloudUTF8Buffer {
public:
    // The UTF-8 form of length characters of text, NUL-terminated and valid
    // until the next call; its length in bytes goes to bytes.
    const char* convert(const XMLCh* text, XMLSize_t length, size_t& bytes);

private:
    std::string m_bytes;
};

#endif
