#ifndef CLOUD_PARSE_H
#define CLOUD_PARSE_H

// Parsing the XML body of a cloud answer into a CloudValue.

#include <cstdint>
#include <string>

#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include "cloud/client/cloud_value.h"

class CloudConnection;
class UTBufferedIStream;

// Parses body when contentType begins with one of the XML types
// (application/xml, application/atom+xml, application/atomsvc+xml, text/xml,
// application/xhtml+xml; case-sensitive); any other type answers the integer
// 0 and leaves the body unread. The result is the document's value, a
// CloudXMLError (a body that is no XML), the integer 0 (a document that ends
// inside its root, or a parse stopped by an exception) or the list of the
// document's value and the error (text after the root). connection is not used.
CloudValue CloudParseBody(CloudConnection* connection, UTBufferedIStream* body, const std::string& contentType);

// True when contentType names one of the XML types above.
bool CloudIsXMLContentType(const std::string& contentType);

// A SAX2 reader with namespaces on, validating the documents that bring a
// grammar (a document type declaration), that never opens an
// external entity, DTD or schema and bounds entity expansion; it allocates
// through memory. The library must be initialised.
class CloudXMLReader {
public:
    explicit CloudXMLReader(xercesc::MemoryManager* memory = xercesc::XMLPlatformUtils::fgMemoryManager);
    ~CloudXMLReader();
    CloudXMLReader(const CloudXMLReader&) = delete;
    CloudXMLReader& operator=(const CloudXMLReader&) = delete;

    xercesc::SAX2XMLReader* get() const { return m_reader; }
    xercesc::SAX2XMLReader* operator->() const { return m_reader; }

    // Entity expansions allowed in one document; character references and
    // predefined entities do not count.
    static constexpr XMLSize_t ENTITY_EXPANSION_LIMIT = 10000;

private:
    // Answers an empty document for every external id.
    class EmptyEntities : public xercesc::EntityResolver {
    public:
        xercesc::InputSource* resolveEntity(const XMLCh* const publicId, const XMLCh* const systemId) override;
    };

    EmptyEntities m_entities;
    xercesc::SecurityManager m_security;
    xercesc::SAX2XMLReader* m_reader;
};

// The reader's input over a buffered stream, which it does not own. With
// bytesRead, the streams it makes add the bytes they deliver there.
class UTIStreamInputSource : public xercesc::InputSource {
public:
    explicit UTIStreamInputSource(UTBufferedIStream* stream, XMLFilePos* bytesRead = nullptr);
    ~UTIStreamInputSource() override;
    // A new BinUTIStream over the same stream; the reader deletes it.
    xercesc::BinInputStream* makeStream() const override;

private:
    UTBufferedIStream* m_stream;
    XMLFilePos* m_bytesRead;
};

class BinUTIStream : public xercesc::BinInputStream {
public:
    explicit BinUTIStream(UTBufferedIStream* stream, XMLFilePos* bytesRead = nullptr);
    ~BinUTIStream() override;
    // Always 0: the position is not tracked.
    XMLFilePos curPos() const override;
    // Up to maxToRead bytes; 0 only at the end of the stream.
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override;
    // Null: the type is not known here.
    const XMLCh* getContentType() const override;

private:
    XMLSize_t deliver(XMLByte* const toFill, uint32_t wanted);

    UTBufferedIStream* m_stream;
    XMLFilePos m_position;
    XMLFilePos* m_bytesRead;
};

#endif
