#include "cloud/client/cloud_content_handler.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <boost/make_shared.hpp>
#include <boost/variant/get.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLString.hpp>

#include "builtin_keys.h"
#include "cloud/client/cloud_xml_error.h"

const char* const atomTagNames[CLOUD_ATOM_TAG_COUNT + 1] = {
    "feed",   "title",   "id",        "published", "updated",   "link",        "entry",      "summary",
    "author", "name",    "uri",       "email",     "content",   "category",    "generator",  "icon",
    "properties", "arguments", "args", "outargs",  "a",         "p",           "task",       "parms",
    "description", "typevalues", "typevalue", "typevaluedescription", nullptr};

const char* const atompubTagNames[CLOUD_ATOMPUB_TAG_COUNT + 1] = {"service", "workspace", "collection", nullptr};

const char* const dataServicesMetadataTagNames[CLOUD_METADATA_TAG_COUNT + 1] = {
    "properties", "count", "error",     "code",      "message", "innererror", "time",
    "SQLCODE",    "SQLSTATE", "sql",    "traceback", "details", "innererror", nullptr};

const char* const zqcdbTagNames[CLOUD_ZQCDB_TAG_COUNT + 1] = {
    "help",        "runningsummary", "element",     "term",         "cnt_total",
    "cnt_stopped", "cnt_starting",   "cnt_running", "cnt_stopping", "cnt_disconnected",
    "user_name",   "poll",           "uri",         nullptr};

namespace {

const XMLCh ATOM_NAMESPACE[] = u"http://www.w3.org/2005/Atom";
const XMLCh ATOMPUB_NAMESPACE[] = u"http://www.w3.org/2007/app";
const XMLCh DATA_NAMESPACE[] = u"http://schemas.microsoft.com/ado/2007/08/dataservices";
const XMLCh METADATA_NAMESPACE[] = u"http://schemas.microsoft.com/ado/2007/08/dataservices/metadata";

XMLCh asciiLower(XMLCh c) {
    return c >= u'A' && c <= u'Z' ? XMLCh(c + (u'a' - u'A')) : c;
}

// The library's case-insensitive comparison, which folds character by
// character: equal characters fold alike, pairs of other ASCII characters
// are decided here, and from the first other character on the library
// compares the rest.
bool sameIgnoringCase(const XMLCh* a, const XMLCh* b) {
    for (;; ++a, ++b) {
        if (*a == *b) {
            if (*a == 0) {
                return true;
            }
            continue;
        }
        if (*a >= 0x80 || *b >= 0x80) {
            return xercesc::XMLString::compareIString(a, b) == 0;
        }
        if (asciiLower(*a) != asciiLower(*b)) {
            return false;
        }
    }
}

// The library form of a table, compared ignoring case. The table names are
// ASCII, so widening each byte gives their UTF-16 form. A name that starts
// with an ASCII character can only equal the names that start with the same
// letter ignoring case, so those are the only ones compared; other names go
// through the whole table, in table order.
class TagTable {
public:
    TagTable(const char* const* names, int compared) {
        for (int i = 0; i < compared; ++i) {
            m_names.emplace_back(names[i], names[i] + strlen(names[i]));
            m_byInitial[asciiLower(m_names.back()[0])].push_back(i);
        }
    }
    int lookup(const XMLCh* localname) const {
        if (*localname < 0x80) {
            for (int i : m_byInitial[asciiLower(*localname)]) {
                if (sameIgnoringCase(localname, m_names[size_t(i)].c_str())) {
                    return i;
                }
            }
            return int(m_names.size());
        }
        for (size_t i = 0; i < m_names.size(); ++i) {
            if (sameIgnoringCase(localname, m_names[i].c_str())) {
                return int(i);
            }
        }
        return int(m_names.size());
    }

private:
    std::vector<std::u16string> m_names;
    std::vector<int> m_byInitial[0x80];
};

// The setting is replaced whole, never changed in place, so that a parse on
// another thread keeps reading the copy it took.
std::shared_ptr<const std::string>& schemaNamespaceSetting() {
    static std::shared_ptr<const std::string> uri = std::make_shared<const std::string>(CLOUD_SCHEMA_NAMESPACE);
    return uri;
}

}  // namespace

void CloudSetSchemaNamespace(const std::string& uri) {
    std::atomic_store(&schemaNamespaceSetting(), std::make_shared<const std::string>(uri));
}

std::string CloudSchemaNamespace() {
    return *std::atomic_load(&schemaNamespaceSetting());
}

// ---- the tag tables of the sub-handlers

int AtomContentHandler::lookupTag(const XMLCh* localname) {
    static const TagTable table(atomTagNames, CLOUD_ATOM_TAG_COUNT);
    return table.lookup(localname);
}

int AtomPubContentHandler::lookupTag(const XMLCh* localname) {
    static const TagTable table(atompubTagNames, CLOUD_ATOMPUB_TAG_COUNT);
    return table.lookup(localname);
}

int DataServicesMetadataContentHandler::lookupTag(const XMLCh* localname) {
    static const TagTable table(dataServicesMetadataTagNames, CLOUD_METADATA_TAGS_COMPARED);
    return table.lookup(localname);
}

int ZqcDBContentHandler::lookupTag(const XMLCh* localname) {
    static const TagTable table(zqcdbTagNames, CLOUD_ZQCDB_TAG_COUNT);
    return table.lookup(localname);
}

// ---- OData routing by namespace

ODataContentHandler::~ODataContentHandler() = default;

int ODataContentHandler::namespaceIndex(const XMLCh* uri) {
    static const XMLCh* const namespaces[] = {ATOM_NAMESPACE, ATOMPUB_NAMESPACE, DATA_NAMESPACE, METADATA_NAMESPACE};
    for (int i = CLOUD_NS_ATOM; i < CLOUD_NS_OTHER; ++i) {
        if (sameIgnoringCase(uri, namespaces[i])) {
            return i;
        }
    }
    return CLOUD_NS_OTHER;
}

template <typename Visit>
void ODataContentHandler::route(int index, Visit visit) {
    switch (index) {
    case CLOUD_NS_ATOM:
        visit(static_cast<AtomContentHandler&>(*this));
        break;
    case CLOUD_NS_ATOMPUB:
        visit(static_cast<AtomPubContentHandler&>(*this));
        break;
    case CLOUD_NS_DATA:
        visit(static_cast<DataServicesContentHandler&>(*this));
        break;
    case CLOUD_NS_METADATA:
        visit(static_cast<DataServicesMetadataContentHandler&>(*this));
        break;
    default:
        break;
    }
}

void ODataContentHandler::startElement(const XMLCh* const uri, const XMLCh* const localname, const XMLCh* const,
                                       const xercesc::Attributes& attrs) {
    int index = m_indexes.lookup(uri, namespaceIndex);
    route(index, [&](auto& handler) { handler.handleStart(localname, attrs); });
    m_namespaces.push_back(index);
}

// An end tag has the namespace of its start tag, kept on the stack.
void ODataContentHandler::endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) {
    if (m_namespaces.empty()) {
        return;
    }
    int index = m_namespaces.back();
    m_namespaces.pop_back();
    route(index, [](auto& handler) { handler.handleEnd(); });
}

void ODataContentHandler::characters(const XMLCh* const chars, const XMLSize_t length) {
    if (!m_namespaces.empty()) {
        route(m_namespaces.back(), [&](auto& handler) { handler.handleCharacters(chars, length); });
    }
}

// ---- the final handler: routing between the OData and the schema handler

namespace {
enum { ROUTE_ODATA = 0, ROUTE_ZQCDB = 1 };
}

CloudObjectContentHandler::CloudObjectContentHandler(CloudValue* result) : m_result(result) {
    // Room for the deepest stack and a fatal error above it, so that a
    // push never moves the values below it.
    m_values.reserve(CLOUD_VALUE_STACK_LIMIT + 1);
    std::string uri = CloudSchemaNamespace();
    xercesc::TranscodeFromStr wide(reinterpret_cast<const XMLByte*>(uri.data()), uri.size(), "UTF8");
    if (wide.str() != nullptr) {
        m_schemaNamespace.assign(wide.str(), wide.length());
    }
}

CloudObjectContentHandler::~CloudObjectContentHandler() = default;

bool CloudObjectContentHandler::isSchemaNamespace(const XMLCh* uri) {
    if (uri == nullptr || *uri == 0) {
        return true;
    }
    return m_schemaRoutes.lookup(uri, [this](const XMLCh* text) {
        return int(sameIgnoringCase(text, m_schemaNamespace.c_str()));
    }) != 0;
}

void CloudObjectContentHandler::startElement(const XMLCh* const uri, const XMLCh* const localname,
                                             const XMLCh* const qname, const xercesc::Attributes& attrs) {
    if (isSchemaNamespace(uri)) {
        ZqcDBContentHandler::startElement(uri, localname, qname, attrs);
        m_routes.push_back(ROUTE_ZQCDB);
    } else {
        ODataContentHandler::startElement(uri, localname, qname, attrs);
        m_routes.push_back(ROUTE_ODATA);
    }
}

void CloudObjectContentHandler::endElement(const XMLCh* const uri, const XMLCh* const localname,
                                           const XMLCh* const qname) {
    if (m_routes.empty()) {
        return;
    }
    int routed = m_routes.back();
    m_routes.pop_back();
    if (routed == ROUTE_ZQCDB) {
        ZqcDBContentHandler::endElement(uri, localname, qname);
    } else {
        ODataContentHandler::endElement(uri, localname, qname);
    }
}

void CloudObjectContentHandler::characters(const XMLCh* const chars, const XMLSize_t length) {
    if (m_routes.empty()) {
        return;
    }
    if (m_routes.back() == ROUTE_ZQCDB) {
        ZqcDBContentHandler::characters(chars, length);
    } else {
        ODataContentHandler::characters(chars, length);
    }
}

void CloudObjectContentHandler::fatalError(const xercesc::SAXParseException& exception) {
    CloudValue error(new CloudXMLError(exception, "fatal error"));
    const CloudValue* parent = m_values.empty() ? nullptr : &m_values.back();
    // Pushed past the depth limit if need be: it leaves the stack at once.
    m_values.push_back(error);
    if (parent != nullptr && parent->isObject()) {
        boost::get<boost::shared_ptr<CloudObject>>(*parent)->appendError(error);
    } else if (parent != nullptr && parent->isList()) {
        parent->getList().push_back(error);
    }
    popValue();
}

// ---- the value stack

CloudObject* CloudObjectContentHandler::findObject() {
    for (auto it = m_values.rbegin(); it != m_values.rend(); ++it) {
        if (it->isObject()) {
            return boost::get<boost::shared_ptr<CloudObject>>(*it).get();
        }
    }
    return nullptr;
}

CloudValueList* CloudObjectContentHandler::findList() {
    for (auto it = m_values.rbegin(); it != m_values.rend(); ++it) {
        if (it->isList()) {
            return &it->getList();
        }
    }
    return nullptr;
}

CloudValueMap* CloudObjectContentHandler::findContainer() {
    for (auto it = m_values.rbegin(); it != m_values.rend(); ++it) {
        if (it->isObject()) {
            return &boost::get<boost::shared_ptr<CloudObject>>(*it)->properties;
        }
        if (it->isMap()) {
            return boost::get<boost::shared_ptr<CloudValueMap>>(*it).get();
        }
    }
    return nullptr;
}

CloudObject& CloudObjectContentHandler::currentObject() {
    CloudObject* object = findObject();
    if (object == nullptr) {
        throw boost::bad_get();
    }
    return *object;
}

CloudValueMap& CloudObjectContentHandler::currentContainer() {
    CloudValueMap* container = findContainer();
    if (container == nullptr) {
        throw boost::bad_get();
    }
    return *container;
}

void CloudObjectContentHandler::pushObject(CloudObject* object, const std::string& name, int index) {
    pushValue(object != nullptr ? CloudValue(object) : CloudValue(boost::make_shared<CloudObject>()), name, index,
              true);
}

void CloudObjectContentHandler::pushMap(CloudValueMap* map, const std::string& name, int index) {
    pushValue(CloudValue(map), name, index, false);
}

void CloudObjectContentHandler::pushList(CloudValueList* list, const std::string& name, int index) {
    pushValue(CloudValue(list), name, index, false);
}

void CloudObjectContentHandler::pushString(const std::string& text, const std::string& name, int index) {
    pushValue(CloudValue(text), name, index, false);
}

void CloudObjectContentHandler::pushValue(const CloudValue& value, const std::string& name, int index,
                                          bool isObject) {
    if (m_values.size() >= CLOUD_VALUE_STACK_LIMIT) {
        throw std::length_error("cloud value nesting too deep");
    }
    const CloudValue* top = m_values.empty() ? nullptr : &m_values.back();
    m_values.push_back(value);
    if (top == nullptr) {
        return;
    }
    const CloudValue& parent = *top;
    switch (parent.which()) {
    case CLOUD_VALUE_OBJECT: {
        CloudObject& object = *boost::get<boost::shared_ptr<CloudObject>>(parent);
        if (isObject && name.empty()) {
            object.appendEntry(value);
        } else {
            object.properties[name] = value;
        }
        break;
    }
    case CLOUD_VALUE_MAP:
        if (!isObject || !name.empty()) {
            (*boost::get<boost::shared_ptr<CloudValueMap>>(parent))[name] = value;
        }
        break;
    case CLOUD_VALUE_LIST:
        linkIntoList(parent.getList(), value, index);
        break;
    default:
        break;
    }
}

// A position far beyond the list's end appends, so that an index from the
// document cannot make the list huge.
void CloudObjectContentHandler::linkIntoList(CloudValueList& list, const CloudValue& value, int index) {
    constexpr size_t MAX_PLACEHOLDERS = 1024;
    if (index < 0 || size_t(index) > list.size() + MAX_PLACEHOLDERS) {
        list.push_back(value);
        return;
    }
    if (list.size() <= size_t(index)) {
        list.resize(size_t(index) + 1);
    }
    list[size_t(index)] = value;
}

void CloudObjectContentHandler::mergeIntoResult(const CloudValue& value) {
    if (m_result->isInt()) {
        *m_result = value;
        return;
    }
    if (!m_result->isList()) {
        *m_result = CloudValue(new CloudValueList(1, *m_result));
    }
    m_result->getList().push_back(value);
}

void CloudObjectContentHandler::popValue() {
    if (m_values.empty()) {
        return;
    }
    if (m_values.size() == 1) {
        mergeIntoResult(m_values.front());
    }
    m_values.pop_back();
}

void CloudObjectContentHandler::appendText(std::string& field, std::string_view text) {
    if (field.empty()) {
        field = std::string(text);
    } else {
        field.append(text);
    }
}

void CloudObjectContentHandler::addProperty(const std::string& name, std::string_view text) {
    CloudValueMap& container = currentContainer();
    auto found = container.find(name);
    if (found != container.end() && found->second.isString()) {
        appendText(boost::get<std::string>(found->second), text);
    } else if (found != container.end() && found->second.isList()) {
        found->second.getList().push_back(CloudValue(std::string(text)));
    } else {
        container.insert_or_assign(name, CloudValue(std::string(text)));
    }
}

std::string CloudObjectContentHandler::getAttribute(const xercesc::Attributes& attrs, const XMLCh* name) {
    for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
        if (sameIgnoringCase(attrs.getLocalName(i), name)) {
            return CloudToUTF8(attrs.getValue(i));
        }
    }
    return std::string();
}

std::string CloudObjectContentHandler::dataServicesName(const char* fallback) const {
    const std::vector<std::string>& names = DataServicesContentHandler::m_tags;
    return names.empty() ? std::string(fallback) : names.back();
}
