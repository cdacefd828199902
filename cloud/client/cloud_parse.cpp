/*
 * Turns the body of a cloud answer into a CloudValue by running a SAX reader over the stream.
 * Bytes flow from the buffered stream through BinUTIStream into the reader, whose content events
 * pass CloudXMLBoundedHandler on their way to CloudObjectContentHandler, which builds the result.
 * One CloudXMLBudget is shared by the memory manager, the counting handler and the input, which
 * reports the bytes it delivered. When the budget refuses, its error replaces whatever had been
 * built.
 */
#include "cloud/client/cloud_parse.h"

#include <cstdint>
#include <cstring>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "cloud/client/cloud_content_handler.h"
#include "cloud/client/cloud_xml_bounds.h"
#include "cloud/client/cloud_xml_error.h"
#include "utils/ut_stream.h"

using xercesc::XMLUni;

bool CloudIsXMLContentType(const std::string& contentType) {
    static const char* const xmlTypes[] = {"application/xml", "application/atom+xml", "application/atomsvc+xml",
                                           "text/xml", "application/xhtml+xml"};
    for (const char* type : xmlTypes) {
        // A prefix test, so parameters may follow: "text/xml; charset=utf-8" matches "text/xml".
        if (contentType.compare(0, strlen(type), type) == 0) {
            return true;
        }
    }
    return false;
}

namespace {

// The fatal error that stands for a refused document (the refusal texts are ASCII).
CloudValue refusalError(const CloudXMLBudget& budget) {
    std::u16string message(budget.refusal().begin(), budget.refusal().end());
    xercesc::SAXParseException exception(message.c_str(), u"", u"", budget.refusalLine(), budget.refusalColumn());
    return CloudValue(new CloudXMLError(exception, "fatal error"));
}

}  // namespace

CloudValue CloudParseBody(CloudConnection*, UTBufferedIStream* body, const std::string& contentType) {
    try {
        xercesc::XMLPlatformUtils::Initialize(XMLUni::fgXercescDefaultLocale, nullptr, nullptr,
                                              xercesc::XMLPlatformUtils::fgMemoryManager);
    } catch (const xercesc::XMLException&) {
        return CloudValue();
    }
    CloudValue result;
    if (!CloudIsXMLContentType(contentType)) {
        return result;
    }
    // Anything thrown while parsing (library errors, a handler's type error,
    // memory exhaustion) ends the parse with what was completed. A document
    // that passes a bound of its expansion is refused whole.
    CloudXMLBudget budget;
    try {
        // The locals are destroyed in reverse, so the reader goes before the source, handlers and
        // memory that it uses.
        CloudXMLBoundedMemory memory(&budget);
        CloudObjectContentHandler handler(&result);
        CloudXMLBoundedHandler counted(&handler, &budget);
        UTIStreamInputSource source(body, budget.bytesReadCounter());
        CloudXMLReader reader(&memory);
        reader->setContentHandler(&counted);
        reader->setErrorHandler(&handler);
        // Caught inside the scope of memory: a library exception may hold text allocated there and
        // has to be destroyed first. The outer catch covers the setup of the reader.
        try {
            reader->parse(source);
        } catch (...) {
        }
    } catch (...) {
    }
    // Asked after the catches, because they drop the exception while the budget remembers the
    // refusal.
    if (budget.refused()) {
        result = refusalError(budget);
    }
    return result;
}

// ---- the reader

CloudXMLReader::CloudXMLReader(xercesc::MemoryManager* memory)
    : m_reader(xercesc::XMLReaderFactory::createXMLReader(memory)) {
    // Validation runs only for a document that brings a grammar: without one
    // every element is a validity error, which the handlers ignore.
    m_reader->setFeature(XMLUni::fgSAX2CoreValidation, true);
    m_reader->setFeature(XMLUni::fgXercesDynamic, true);
    m_reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    m_reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    m_reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    m_reader->setFeature(XMLUni::fgXercesLoadSchema, false);
    m_reader->setEntityResolver(&m_entities);
    m_security.setEntityExpansionLimit(ENTITY_EXPANSION_LIMIT);
    m_reader->setProperty(XMLUni::fgXercesSecurityManager, &m_security);
}

// The reader holds pointers to m_entities and m_security, so it is deleted here, before those
// members are destroyed.
CloudXMLReader::~CloudXMLReader() {
    delete m_reader;
}

xercesc::InputSource* CloudXMLReader::EmptyEntities::resolveEntity(const XMLCh* const, const XMLCh* const systemId) {
    // Static because the input source refers to the buffer without copying it; the length of 0
    // makes the entity empty.
    static const XMLByte nothing[1] = {0};
    return new xercesc::MemBufInputSource(nothing, 0, systemId != nullptr ? systemId : u"");
}

// ---- the adaptors over the system's streams

UTIStreamInputSource::UTIStreamInputSource(UTBufferedIStream* stream, XMLFilePos* bytesRead)
    : xercesc::InputSource(xercesc::XMLPlatformUtils::fgMemoryManager), m_stream(stream), m_bytesRead(bytesRead) {}

UTIStreamInputSource::~UTIStreamInputSource() = default;

xercesc::BinInputStream* UTIStreamInputSource::makeStream() const {
    return new (getMemoryManager()) BinUTIStream(m_stream, m_bytesRead);
}

BinUTIStream::BinUTIStream(UTBufferedIStream* stream, XMLFilePos* bytesRead)
    : m_stream(stream), m_position(0), m_bytesRead(bytesRead) {}

BinUTIStream::~BinUTIStream() = default;

XMLFilePos BinUTIStream::curPos() const {
    return m_position;
}

XMLSize_t BinUTIStream::readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) {
    // The stream counts in 32 bits; a clamped request just gives a shorter read, which the reader
    // can follow with another.
    uint32_t wanted = maxToRead > UINT32_MAX ? UINT32_MAX : uint32_t(maxToRead);
    XMLSize_t delivered = deliver(toFill, wanted);
    if (m_bytesRead != nullptr) {
        *m_bytesRead += delivered;
    }
    return delivered;
}

// An unbuffered stream is read directly. Otherwise a request that fits the window is copied from
// it, and a larger one goes to the base class's read: with 6 bytes left, asking for 4 copies them
// and asking for 16 calls read.
XMLSize_t BinUTIStream::deliver(XMLByte* const toFill, uint32_t wanted) {
    if (!m_stream->buffered) {
        return m_stream->read(toFill, wanted);
    }
    if (size_t(m_stream->end - m_stream->cur) >= wanted) {
        ut_stream_copy_bytes(toFill, m_stream->cur, wanted);
        m_stream->cur += wanted;
        return wanted;
    }
    return m_stream->UTBufferedIStream::read(toFill, wanted);
}

const XMLCh* BinUTIStream::getContentType() const {
    return nullptr;
}
