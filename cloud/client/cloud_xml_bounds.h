#ifndef CLOUD_XML_BOUNDS_H
#define CLOUD_XML_BOUNDS_H

// Bounds on what an XML answer may expand to while it is parsed:
// - the characters delivered (element text, whitespace in element content and
//   attribute values, defaults included) may exceed the bytes read so far by
//   at most 10 times those bytes plus 1 MiB; a document without entities and
//   attribute-list defaults delivers at most one character per byte read, so
//   it never comes near;
// - one text value (the text between two tags, or an attribute value) holds
//   at most 10,000,000 characters, in every document;
// - the reader's own memory, which holds expanded attribute-list defaults
//   before any element sees them, may not exceed 16 MiB plus four bytes for
//   each character of the first bound's allowance (10 times the bytes read
//   plus 1 MiB).
// Past a bound the parse ends with a fatal error.

#include <cstddef>
#include <cstdint>
#include <string>

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

class CloudXMLBudget {
public:
    static constexpr uint64_t EXPANSION_FACTOR = 10;
    static constexpr uint64_t EXPANSION_ALLOWANCE = 1 << 20;
    static constexpr uint64_t TEXT_VALUE_LIMIT = 10000000;
    static constexpr uint64_t MEMORY_ALLOWANCE = 16 << 20;

    // Where the reader's input counts the bytes it delivered.
    XMLFilePos* bytesReadCounter() { return &m_bytesRead; }
    void setLocator(const xercesc::Locator* locator) { m_locator = locator; }

    // Each answers false, and records the refusal, when a bound is passed.
    bool addText(uint64_t length);
    bool addAttributeValue(uint64_t length);
    // Ends the current text value (at every tag).
    void endText() { m_textValue = 0; }
    bool allowMemory(uint64_t liveBytes);

    bool refused() const { return !m_refusal.empty(); }
    // The fatal error of the refusal, as the reader reports one.
    const std::string& refusal() const { return m_refusal; }
    XMLFileLoc refusalLine() const { return m_line; }
    XMLFileLoc refusalColumn() const { return m_column; }

private:
    bool addDelivered(uint64_t length);
    uint64_t allowedExpansion() const;
    bool refuse(const char* message);

    XMLFilePos m_bytesRead = 0;
    uint64_t m_delivered = 0;
    uint64_t m_textValue = 0;
    const xercesc::Locator* m_locator = nullptr;
    std::string m_refusal;
    XMLFileLoc m_line = 0;
    XMLFileLoc m_column = 0;
};

// The reader's memory, bounded by the budget: an allocation past the bound
// throws the library's OutOfMemoryException. Once refused, the allowance
// grows by MEMORY_ALLOWANCE for the reader's own clean-up. The destructor
// frees every block still held, which the reader (deleted first) may have
// lost: the library forgets the pseudo-entity that stands for an external
// DTD subset (IGXMLScanner::scanDocTypeDecl).
class CloudXMLBoundedMemory : public xercesc::MemoryManager {
public:
    explicit CloudXMLBoundedMemory(CloudXMLBudget* budget) : m_budget(budget) {}
    ~CloudXMLBoundedMemory() override;
    CloudXMLBoundedMemory(const CloudXMLBoundedMemory&) = delete;
    CloudXMLBoundedMemory& operator=(const CloudXMLBoundedMemory&) = delete;

    xercesc::MemoryManager* getExceptionMemoryManager() override;
    void* allocate(XMLSize_t size) override;
    void deallocate(void* p) override;

    uint64_t liveBytes() const { return m_live; }

private:
    struct Block {
        Block* previous;
        Block* next;
        size_t size;
    };
    // The block's head, padded so that the caller's part keeps the strictest alignment.
    static constexpr size_t HEADER =
        (sizeof(Block) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

    CloudXMLBudget* m_budget;
    uint64_t m_live = 0;
    Block* m_blocks = nullptr;
};

// Sits between the reader and a content handler: counts what is delivered
// and ends the parse (std::length_error) at a refusal.
class CloudXMLBoundedHandler : public xercesc::DefaultHandler {
public:
    CloudXMLBoundedHandler(xercesc::ContentHandler* next, CloudXMLBudget* budget) : m_next(next), m_budget(budget) {}

    void setDocumentLocator(const xercesc::Locator* const locator) override;
    void characters(const XMLCh* const chars, const XMLSize_t length) override;
    void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override;
    void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                      const xercesc::Attributes& attrs) override;
    void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override;

private:
    void check(bool allowed) const;

    xercesc::ContentHandler* m_next;
    CloudXMLBudget* m_budget;
};

#endif
