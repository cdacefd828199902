/*
 * Enforces the expansion, text and memory bounds during a parse. The handler reports delivered
 * characters to the budget before passing events on, and the memory manager asks it before each
 * allocation; both share one budget, whose allowance grows with the bytes read. The first refusal
 * is kept with its position. The handler then stops the parse with std::length_error, the memory
 * manager with OutOfMemoryException.
 */
#include "cloud/client/cloud_xml_bounds.h"

#include <cstddef>
#include <cstdlib>
#include <stdexcept>

#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

// ---- the budget

uint64_t CloudXMLBudget::allowedExpansion() const {
    // After 1000 bytes read this gives 10 * 1000 + 1048576 = 1058576 characters beyond those 1000.
    return EXPANSION_FACTOR * m_bytesRead + EXPANSION_ALLOWANCE;
}

bool CloudXMLBudget::addDelivered(uint64_t length) {
    m_delivered += length;
    // The first comparison keeps the unsigned subtraction from wrapping while less has been
    // delivered than read.
    if (m_delivered > m_bytesRead && m_delivered - m_bytesRead > allowedExpansion()) {
        return refuse("Entity expansion exceeds 10 times the bytes read plus 1 MiB");
    }
    return true;
}

bool CloudXMLBudget::addText(uint64_t length) {
    // Text between two tags can arrive in several calls, so the length adds up until endText()
    // clears it. Exactly 10000000 characters still pass.
    m_textValue += length;
    if (m_textValue > TEXT_VALUE_LIMIT) {
        return refuse("A text value exceeds 10000000 characters");
    }
    return addDelivered(length);
}

bool CloudXMLBudget::addAttributeValue(uint64_t length) {
    if (length > TEXT_VALUE_LIMIT) {
        return refuse("An attribute value exceeds 10000000 characters");
    }
    return addDelivered(length);
}

bool CloudXMLBudget::allowMemory(uint64_t liveBytes) {
    // With two-byte XMLCh and nothing read yet, this is 16 MiB + 4 * 1 MiB = 20 MiB.
    uint64_t allowed = MEMORY_ALLOWANCE + 2 * sizeof(XMLCh) * allowedExpansion();
    if (refused()) {
        return liveBytes <= allowed + MEMORY_ALLOWANCE;
    }
    if (liveBytes > allowed) {
        return refuse("Entity expansion exceeds the reader's memory bound");
    }
    return true;
}

bool CloudXMLBudget::refuse(const char* message) {
    // Later refusals must not replace the first message or position. The message must not be
    // empty, since refused() tests just that.
    if (!refused()) {
        m_refusal = message;
        m_line = m_locator != nullptr ? m_locator->getLineNumber() : 0;
        m_column = m_locator != nullptr ? m_locator->getColumnNumber() : 0;
    }
    return false;
}

// ---- the reader's memory

xercesc::MemoryManager* CloudXMLBoundedMemory::getExceptionMemoryManager() {
    // Exceptions keep their text on the default memory, so it neither counts against the budget
    // nor vanishes with this manager.
    return xercesc::XMLPlatformUtils::fgMemoryManager;
}

void* CloudXMLBoundedMemory::allocate(XMLSize_t size) {
    // The size test comes first so that HEADER + size cannot wrap. Live bytes count what callers
    // asked for, without the headers.
    if (size > SIZE_MAX - HEADER || !m_budget->allowMemory(m_live + size)) {
        throw xercesc::OutOfMemoryException();
    }
    Block* block = static_cast<Block*>(malloc(HEADER + size));
    if (block == nullptr) {
        throw xercesc::OutOfMemoryException();
    }
    block->previous = nullptr;
    block->next = m_blocks;
    block->size = size;
    if (m_blocks != nullptr) {
        m_blocks->previous = block;
    }
    m_blocks = block;
    m_live += size;
    return reinterpret_cast<char*>(block) + HEADER;
}

void CloudXMLBoundedMemory::deallocate(void* p) {
    if (p == nullptr) {
        return;
    }
    // Steps back from the caller's part to the block's head, so p must come from allocate() of
    // this same manager.
    Block* block = reinterpret_cast<Block*>(static_cast<char*>(p) - HEADER);
    (block->previous != nullptr ? block->previous->next : m_blocks) = block->next;
    if (block->next != nullptr) {
        block->next->previous = block->previous;
    }
    m_live -= block->size;
    free(block);
}

CloudXMLBoundedMemory::~CloudXMLBoundedMemory() {
    while (m_blocks != nullptr) {
        Block* next = m_blocks->next;
        free(m_blocks);
        m_blocks = next;
    }
}

// ---- the counting handler

void CloudXMLBoundedHandler::check(bool allowed) const {
    if (!allowed) {
        throw std::length_error(m_budget->refusal());
    }
}

void CloudXMLBoundedHandler::setDocumentLocator(const xercesc::Locator* const locator) {
    // Set before any content arrives, so that a refusal can record its line and column.
    m_budget->setLocator(locator);
    m_next->setDocumentLocator(locator);
}

void CloudXMLBoundedHandler::characters(const XMLCh* const chars, const XMLSize_t length) {
    check(m_budget->addText(length));
    m_next->characters(chars, length);
}

void CloudXMLBoundedHandler::ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) {
    check(m_budget->addText(length));
    m_next->ignorableWhitespace(chars, length);
}

void CloudXMLBoundedHandler::startElement(const XMLCh* const uri, const XMLCh* const localname,
                                          const XMLCh* const qname, const xercesc::Attributes& attrs) {
    // A tag ends the running text value even when the element turns out to be empty.
    m_budget->endText();
    for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
        check(m_budget->addAttributeValue(xercesc::XMLString::stringLen(attrs.getValue(i))));
    }
    m_next->startElement(uri, localname, qname, attrs);
}

void CloudXMLBoundedHandler::endElement(const XMLCh* const uri, const XMLCh* const localname,
                                        const XMLCh* const qname) {
    m_budget->endText();
    m_next->endElement(uri, localname, qname);
}
