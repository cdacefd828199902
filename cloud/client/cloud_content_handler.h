#ifndef CLOUD_CONTENT_HANDLER_H
#define CLOUD_CONTENT_HANDLER_H

// The SAX2 handler that turns a cloud answer into a CloudValue. Every element
// is routed by its namespace to one sub-handler (Atom, AtomPub, OData data
// services, OData metadata, the service's own schema), which looks up its tag
// and calls the final handler's callback for that namespace. The callbacks
// build values on a value stack; the outermost value becomes the result.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include "cloud/client/cloud_object.h"
#include "cloud/client/cloud_value.h"
#include "cloud/client/cloud_xml_error.h"
#include "utils/etc/ut_export.h"

// Tag tables, null-terminated. An unlisted name gets the count as its tag.
constexpr int CLOUD_ATOM_TAG_COUNT = 28;
constexpr int CLOUD_ATOMPUB_TAG_COUNT = 3;
constexpr int CLOUD_METADATA_TAG_COUNT = 13;
constexpr int CLOUD_METADATA_TAGS_COMPARED = 12;  // the 13th repeats "innererror"
constexpr int CLOUD_ZQCDB_TAG_COUNT = 13;

UT_EXPORT_C const char* const atomTagNames[CLOUD_ATOM_TAG_COUNT + 1];
UT_EXPORT_C const char* const atompubTagNames[CLOUD_ATOMPUB_TAG_COUNT + 1];
UT_EXPORT_C const char* const dataServicesMetadataTagNames[CLOUD_METADATA_TAG_COUNT + 1];
UT_EXPORT_C const char* const zqcdbTagNames[CLOUD_ZQCDB_TAG_COUNT + 1];

enum CloudAtomTag {
    ATOM_FEED, ATOM_TITLE, ATOM_ID, ATOM_PUBLISHED, ATOM_UPDATED, ATOM_LINK, ATOM_ENTRY,
    ATOM_SUMMARY, ATOM_AUTHOR, ATOM_NAME, ATOM_URI, ATOM_EMAIL, ATOM_CONTENT, ATOM_CATEGORY,
    ATOM_GENERATOR, ATOM_ICON, ATOM_PROPERTIES, ATOM_ARGUMENTS, ATOM_ARGS, ATOM_OUTARGS, ATOM_A,
    ATOM_P, ATOM_TASK, ATOM_PARMS, ATOM_DESCRIPTION, ATOM_TYPEVALUES, ATOM_TYPEVALUE,
    ATOM_TYPEVALUEDESCRIPTION, ATOM_UNLISTED
};

enum CloudAtomPubTag { ATOMPUB_SERVICE, ATOMPUB_WORKSPACE, ATOMPUB_COLLECTION, ATOMPUB_UNLISTED };

enum CloudMetadataTag {
    METADATA_PROPERTIES, METADATA_COUNT, METADATA_ERROR, METADATA_CODE, METADATA_MESSAGE,
    METADATA_INNERERROR, METADATA_TIME, METADATA_SQLCODE, METADATA_SQLSTATE, METADATA_SQL,
    METADATA_TRACEBACK, METADATA_DETAILS, METADATA_UNLISTED
};

enum CloudZqcdbTag {
    ZQCDB_HELP, ZQCDB_RUNNINGSUMMARY, ZQCDB_ELEMENT, ZQCDB_TERM, ZQCDB_CNT_TOTAL, ZQCDB_CNT_STOPPED,
    ZQCDB_CNT_STARTING, ZQCDB_CNT_RUNNING, ZQCDB_CNT_STOPPING, ZQCDB_CNT_DISCONNECTED,
    ZQCDB_USER_NAME, ZQCDB_POLL, ZQCDB_URI, ZQCDB_UNLISTED
};

// The namespace of the service's own schema; its default is a build setting.
// Elements without a namespace are handled as if they were in it. A parse
// reads it once, when its handler is made; setting it while another thread
// parses is safe (that parse keeps the value it read).
void CloudSetSchemaNamespace(const std::string& uri);
std::string CloudSchemaNamespace();

// The tag stack and the SAX2 triad that every namespace sub-handler shares.
// The first three operations have the names and signatures of the SAX2
// content-handler operations, so that one override in the final handler
// replaces them in every base; the handle* forms do the work. Handler gives
// keyOf (the key of a local name) and onStart, onEnd and onText, which call
// its own named callbacks.
template <typename Handler, typename Key>
class NamespaceTagHandler {
public:
    virtual void characters(const XMLCh* const chars, const XMLSize_t length) { handleCharacters(chars, length); }
    virtual void startElement(const XMLCh* const, const XMLCh* const localname, const XMLCh* const,
                              const xercesc::Attributes& attrs) {
        handleStart(localname, attrs);
    }
    virtual void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) { handleEnd(); }

    // The callback runs before the key is pushed.
    void handleStart(const XMLCh* localname, const xercesc::Attributes& attrs) {
        Key key = Handler::keyOf(localname);
        self().onStart(key, attrs);
        m_tags.push_back(key);
    }
    // Nothing happens when no element of this handler is open. The reader
    // reports only end tags that match their start tags, so the innermost
    // open element's key is the key of the end tag's local name.
    void handleEnd() {
        if (m_tags.empty()) {
            return;
        }
        Key key = std::move(m_tags.back());
        m_tags.pop_back();
        self().onEnd(key);
    }
    // The text in UTF-8, for the innermost open element of this handler.
    void handleCharacters(const XMLCh* chars, XMLSize_t length) {
        if (!m_tags.empty()) {
            size_t bytes;
            const char* text = m_text.convert(chars, length, bytes);
            self().onText(m_tags.back(), text, bytes);
        }
    }

protected:
    NamespaceTagHandler() = default;
    ~NamespaceTagHandler() = default;

    // The keys of the open elements of this handler, innermost last.
    std::vector<Key> m_tags;

private:
    CloudUTF8Buffer m_text;

    Handler& self() { return static_cast<Handler&>(*this); }
};

class AtomContentHandler : public NamespaceTagHandler<AtomContentHandler, int> {
public:
    virtual void atomStart(int tag, const xercesc::Attributes& attrs) = 0;
    virtual void atomEnd(int tag) = 0;
    virtual void atomCharacters(int tag, const char* text, size_t length) = 0;

    static int lookupTag(const XMLCh* localname);

protected:
    AtomContentHandler() = default;
    ~AtomContentHandler() = default;

private:
    friend class NamespaceTagHandler<AtomContentHandler, int>;
    static int keyOf(const XMLCh* localname) { return lookupTag(localname); }
    void onStart(int tag, const xercesc::Attributes& attrs) { atomStart(tag, attrs); }
    void onEnd(int tag) { atomEnd(tag); }
    void onText(int tag, const char* text, size_t length) { atomCharacters(tag, text, length); }
};

class AtomPubContentHandler : public NamespaceTagHandler<AtomPubContentHandler, int> {
public:
    virtual void atomPubStart(int tag, const xercesc::Attributes& attrs) = 0;
    virtual void atomPubEnd(int tag) = 0;
    virtual void atomPubCharacters(int tag, const char* text, size_t length) = 0;

    static int lookupTag(const XMLCh* localname);

protected:
    AtomPubContentHandler() = default;
    ~AtomPubContentHandler() = default;

private:
    friend class NamespaceTagHandler<AtomPubContentHandler, int>;
    static int keyOf(const XMLCh* localname) { return lookupTag(localname); }
    void onStart(int tag, const xercesc::Attributes& attrs) { atomPubStart(tag, attrs); }
    void onEnd(int tag) { atomPubEnd(tag); }
    void onText(int tag, const char* text, size_t length) { atomPubCharacters(tag, text, length); }
};

// Keys its elements by their local names (UTF-8).
class DataServicesContentHandler : public NamespaceTagHandler<DataServicesContentHandler, std::string> {
public:
    virtual void dataServicesStart(const std::string& name, const xercesc::Attributes& attrs) = 0;
    virtual void dataServicesEnd(const std::string& name) = 0;
    virtual void dataServicesCharacters(const std::string& name, const char* text, size_t length) = 0;

protected:
    DataServicesContentHandler() = default;
    ~DataServicesContentHandler() = default;

private:
    friend class NamespaceTagHandler<DataServicesContentHandler, std::string>;
    static std::string keyOf(const XMLCh* localname) { return CloudToUTF8(localname); }
    void onStart(const std::string& name, const xercesc::Attributes& attrs) { dataServicesStart(name, attrs); }
    void onEnd(const std::string& name) { dataServicesEnd(name); }
    void onText(const std::string& name, const char* text, size_t length) {
        dataServicesCharacters(name, text, length);
    }
};

class DataServicesMetadataContentHandler : public NamespaceTagHandler<DataServicesMetadataContentHandler, int> {
public:
    virtual void metadataStart(int tag, const xercesc::Attributes& attrs) = 0;
    virtual void metadataEnd(int tag) = 0;
    virtual void metadataCharacters(int tag, const char* text, size_t length) = 0;

    static int lookupTag(const XMLCh* localname);

protected:
    DataServicesMetadataContentHandler() = default;
    ~DataServicesMetadataContentHandler() = default;

private:
    friend class NamespaceTagHandler<DataServicesMetadataContentHandler, int>;
    static int keyOf(const XMLCh* localname) { return lookupTag(localname); }
    void onStart(int tag, const xercesc::Attributes& attrs) { metadataStart(tag, attrs); }
    void onEnd(int tag) { metadataEnd(tag); }
    void onText(int tag, const char* text, size_t length) { metadataCharacters(tag, text, length); }
};

class ZqcDBContentHandler : public NamespaceTagHandler<ZqcDBContentHandler, int> {
public:
    virtual void zqcdbStart(int tag, const xercesc::Attributes& attrs) = 0;
    virtual void zqcdbEnd(int tag) = 0;
    virtual void zqcdbCharacters(int tag, const char* text, size_t length) = 0;

    static int lookupTag(const XMLCh* localname);

protected:
    ZqcDBContentHandler() = default;
    ~ZqcDBContentHandler() = default;

private:
    friend class NamespaceTagHandler<ZqcDBContentHandler, int>;
    static int keyOf(const XMLCh* localname) { return lookupTag(localname); }
    void onStart(int tag, const xercesc::Attributes& attrs) { zqcdbStart(tag, attrs); }
    void onEnd(int tag) { zqcdbEnd(tag); }
    void onText(int tag, const char* text, size_t length) { zqcdbCharacters(tag, text, length); }
};

// What a handler worked out for the namespace URIs it met last, by address:
// the reader hands out each URI from its pool, at one address for the
// whole parse. A handler serves one parse.
class CloudNamespaceCache {
public:
    // The answer remembered for uri, else compute (uri), then remembered.
    template <typename Compute>
    int lookup(const XMLCh* uri, Compute compute) {
        for (size_t i = 0; i < m_used; ++i) {
            if (m_entries[i].uri == uri) {
                return m_entries[i].answer;
            }
        }
        Entry& entry = m_entries[m_used < SIZE ? m_used++ : m_next++ % SIZE];
        entry.uri = uri;
        entry.answer = compute(uri);
        return entry.answer;
    }

private:
    static constexpr size_t SIZE = 4;
    struct Entry {
        const XMLCh* uri;
        int answer;
    };
    Entry m_entries[SIZE] = {};
    size_t m_used = 0;
    size_t m_next = 0;
};

// Namespace indexes of the OData handler's routing.
enum CloudNamespaceIndex { CLOUD_NS_ATOM, CLOUD_NS_ATOMPUB, CLOUD_NS_DATA, CLOUD_NS_METADATA, CLOUD_NS_OTHER };

// Routes Atom, AtomPub, data-services and metadata elements; elements of any
// other namespace are passed over with their text.
class ODataContentHandler : public xercesc::DefaultHandler,
                            public AtomContentHandler,
                            public AtomPubContentHandler,
                            public DataServicesContentHandler,
                            public DataServicesMetadataContentHandler {
public:
    void characters(const XMLCh* const chars, const XMLSize_t length) override;
    void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                      const xercesc::Attributes& attrs) override;
    void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override;

    static int namespaceIndex(const XMLCh* uri);

protected:
    ODataContentHandler() = default;
    ~ODataContentHandler() override;

    std::vector<int> m_namespaces;

private:
    CloudNamespaceCache m_indexes;

    // Calls visit with the sub-handler of a namespace index (none for CLOUD_NS_OTHER).
    template <typename Visit>
    void route(int index, Visit visit);
};

// The most values the value stack holds; a deeper push ends the parse.
constexpr size_t CLOUD_VALUE_STACK_LIMIT = 512;

class CloudObjectContentHandler : public ODataContentHandler, public ZqcDBContentHandler {
public:
    // result receives the document's value; it starts as the integer 0.
    explicit CloudObjectContentHandler(CloudValue* result);
    ~CloudObjectContentHandler() override;
    CloudObjectContentHandler(const CloudObjectContentHandler&) = delete;
    CloudObjectContentHandler& operator=(const CloudObjectContentHandler&) = delete;

    void characters(const XMLCh* const chars, const XMLSize_t length) override;
    void startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname,
                      const xercesc::Attributes& attrs) override;
    void endElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const qname) override;
    // Keeps the error as a CloudXMLError in the value on top of the stack,
    // or in the result when the stack is empty.
    void fatalError(const xercesc::SAXParseException& exception) override;

    // The nearest object on the value stack; boost::bad_get when none.
    CloudObject& currentObject();
    // The properties of the nearest object or the nearest map, whichever is
    // higher on the stack; boost::bad_get when none.
    CloudValueMap& currentContainer();

    // Each push links the new value into the value on top of the stack:
    // into an object's entries (pushObject without a name) or properties,
    // into a map under the name (pushObject only with a name), or into a
    // list at the index (below 0: appended). The pushes take ownership;
    // pushObject with null pushes a new empty object.
    void pushObject(CloudObject* object, const std::string& name, int index);
    void pushMap(CloudValueMap* map, const std::string& name, int index);
    void pushList(CloudValueList* list, const std::string& name, int index);
    void pushString(const std::string& text, const std::string& name, int index);
    // Removes the top value; the last one is merged into the result.
    void popValue();
    // Appends text to the text or list under name in currentContainer(),
    // or stores it there as a text.
    void addProperty(const std::string& name, std::string_view text);
    // The UTF-8 value of the first attribute whose local name is name
    // (ignoring case); "" when there is none.
    static std::string getAttribute(const xercesc::Attributes& attrs, const XMLCh* name);

    const std::vector<CloudValue>& valueStack() const { return m_values; }

    bool inContent = false;
    bool inProperties = false;
    std::string currentKey;

private:
    void atomStart(int tag, const xercesc::Attributes& attrs) override;
    void atomEnd(int tag) override;
    void atomCharacters(int tag, const char* text, size_t length) override;
    void atomPubStart(int tag, const xercesc::Attributes& attrs) override;
    void atomPubEnd(int tag) override;
    void atomPubCharacters(int tag, const char* text, size_t length) override;
    void dataServicesStart(const std::string& name, const xercesc::Attributes& attrs) override;
    void dataServicesEnd(const std::string& name) override;
    void dataServicesCharacters(const std::string& name, const char* text, size_t length) override;
    void metadataStart(int tag, const xercesc::Attributes& attrs) override;
    void metadataEnd(int tag) override;
    void metadataCharacters(int tag, const char* text, size_t length) override;
    void zqcdbStart(int tag, const xercesc::Attributes& attrs) override;
    void zqcdbEnd(int tag) override;
    void zqcdbCharacters(int tag, const char* text, size_t length) override;

    bool isSchemaNamespace(const XMLCh* uri);
    // Appends text to field; a first piece is stored at its own size.
    static void appendText(std::string& field, std::string_view text);
    void pushValue(const CloudValue& value, const std::string& name, int index, bool isObject);
    static void linkIntoList(CloudValueList& list, const CloudValue& value, int index);
    void mergeIntoResult(const CloudValue& value);
    CloudObject* findObject();
    CloudValueList* findList();
    CloudValueMap* findContainer();
    // The innermost open data-services element's name, else fallback.
    std::string dataServicesName(const char* fallback) const;

    void linkRule(const xercesc::Attributes& attrs);
    void categoryRule(const xercesc::Attributes& attrs);
    void keyedText(std::string_view text);
    void parameterRule(const xercesc::Attributes& attrs);
    void taskRule(const xercesc::Attributes& attrs);
    void messageRule(CloudObject& error, std::string_view text);
    void runningSummaryRule(const xercesc::Attributes& attrs);
    void elementRule();
    void pollRule(const xercesc::Attributes& attrs, int32_t type, const char* property, const XMLCh* attribute);

    CloudValue* m_result;
    std::vector<CloudValue> m_values;
    std::vector<int> m_routes;
    std::u16string m_schemaNamespace;
    CloudNamespaceCache m_schemaRoutes;
};

#endif
