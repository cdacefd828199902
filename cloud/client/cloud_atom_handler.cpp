// What Atom and AtomPub elements do to the values of a cloud answer.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

#include <boost/variant/get.hpp>

#include "cloud/client/cloud_content_handler.h"
#include "cloud/client/cloud_xml_error.h"

namespace {

// The relation prefix of navigation links: the data-services namespace
// followed by "/related/".
const std::string NAVIGATION_PREFIX = "http://schemas.microsoft.com/ado/2007/08/dataservices/related/";

// A parm_id text as strtol reads it in base 10, clamped to 32 bits.
int64_t parameterId(const std::string& text) {
    long value = strtol(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return value;
}

// The text field of an object that an Atom element starts empty and its
// text extends; null for other tags.
std::string CloudObject::*objectField(int tag) {
    switch (tag) {
    case ATOM_TITLE:
        return &CloudObject::name;
    case ATOM_ID:
        return &CloudObject::id;
    case ATOM_PUBLISHED:
        return &CloudObject::published;
    case ATOM_UPDATED:
        return &CloudObject::updated;
    case ATOM_SUMMARY:
        return &CloudObject::summary;
    default:
        return nullptr;
    }
}

}  // namespace

void CloudObjectContentHandler::atomStart(int tag, const xercesc::Attributes& attrs) {
    if (std::string CloudObject::*field = objectField(tag)) {
        (currentObject().*field).clear();
        return;
    }
    switch (tag) {
    case ATOM_FEED:
        pushObject(nullptr, std::string(), -1);
        currentObject().type = CLOUD_OBJECT_COLLECTION;
        break;
    case ATOM_ENTRY:
        pushObject(nullptr, std::string(), -1);
        currentObject().type = CLOUD_OBJECT_ENTRY;
        break;
    case ATOM_LINK:
        linkRule(attrs);
        break;
    case ATOM_CONTENT:
        inContent = true;
        break;
    case ATOM_CATEGORY:
        categoryRule(attrs);
        inContent = true;
        break;
    case ATOM_ARGS:
        pushMap(new CloudValueMap(), "args", -1);
        break;
    case ATOM_OUTARGS:
        pushMap(new CloudValueMap(), "outargs", -1);
        break;
    case ATOM_A:
        currentKey = getAttribute(attrs, u"name");
        break;
    case ATOM_P:
        parameterRule(attrs);
        break;
    case ATOM_TASK:
        taskRule(attrs);
        break;
    case ATOM_PARMS:
        pushMap(new CloudValueMap(), dataServicesName("parms"), -1);
        break;
    default:
        break;
    }
}

void CloudObjectContentHandler::atomCharacters(int tag, const char* text, size_t length) {
    if (std::string CloudObject::*field = objectField(tag)) {
        appendText(currentObject().*field, std::string_view(text, length));
        return;
    }
    switch (tag) {
    case ATOM_A:
    case ATOM_P:
        keyedText(std::string_view(text, length));
        break;
    case ATOM_DESCRIPTION:
        addProperty("description", std::string_view(text, length));
        break;
    default:
        break;
    }
}

void CloudObjectContentHandler::atomEnd(int tag) {
    switch (tag) {
    case ATOM_FEED:
    case ATOM_ENTRY:
    case ATOM_ARGS:
    case ATOM_OUTARGS:
    case ATOM_P:
    case ATOM_TASK:
    case ATOM_PARMS:
        popValue();
        break;
    case ATOM_CONTENT:
        inContent = false;
        break;
    case ATOM_A:
        currentKey.clear();
        break;
    default:
        break;
    }
}

void CloudObjectContentHandler::linkRule(const xercesc::Attributes& attrs) {
    CloudObject& object = currentObject();
    std::string rel = getAttribute(attrs, u"rel");
    std::string href = getAttribute(attrs, u"href");
    if (rel.compare(0, NAVIGATION_PREFIX.size(), NAVIGATION_PREFIX) == 0) {
        object.related.insert_or_assign(rel.substr(NAVIGATION_PREFIX.size()), CloudValue(std::move(href)));
    } else {
        object.links.insert_or_assign(rel.empty() ? std::string("self") : std::move(rel), CloudValue(std::move(href)));
    }
}

// Types an entry that has no category yet by the first term it meets.
void CloudObjectContentHandler::categoryRule(const xercesc::Attributes& attrs) {
    CloudObject* object = findObject();
    if (object == nullptr || object->type != CLOUD_OBJECT_ENTRY) {
        return;
    }
    object->category = getAttribute(attrs, u"label");
    int index = CloudCategoryIndex(getAttribute(attrs, u"term"));
    if (index >= 0) {
        object->type = CLOUD_OBJECT_FIRST_CATEGORY + index;
    }
}

// The text of a and p elements goes under the current key of the nearest
// object or map; an entry there must be a text.
void CloudObjectContentHandler::keyedText(std::string_view text) {
    CloudValueMap* container = findContainer();
    if (container == nullptr) {
        return;
    }
    auto found = container->find(currentKey);
    if (found != container->end()) {
        appendText(boost::get<std::string>(found->second), text);
    } else {
        container->insert_or_assign(currentKey, CloudValue(std::string(text)));
    }
}

// A p element: a parameter map placed by its parm_id, a named text, or a
// plain map of its attributes.
void CloudObjectContentHandler::parameterRule(const xercesc::Attributes& attrs) {
    std::unique_ptr<CloudValueMap> parameter(new CloudValueMap());
    for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
        parameter->insert_or_assign(CloudToUTF8(attrs.getLocalName(i)), CloudValue(CloudToUTF8(attrs.getValue(i))));
    }
    auto id = parameter->find("parm_id");
    if (id != parameter->end() && id->second.isString()) {
        std::string idText = boost::get<std::string>(id->second);
        int64_t position = parameterId(idText) - 1;
        CloudValueList* list = findList();
        if (list != nullptr && (position < 0 || (uint64_t(position) < list->size() && !(*list)[position].isInt()))) {
            position = -1;
        }
        pushMap(parameter.release(), idText, position < 0 ? -1 : int(position));
        return;
    }
    auto name = parameter->find("parm_name");
    if (name != parameter->end() && name->second.isString()) {
        currentKey = boost::get<std::string>(name->second);
        pushString(std::string(), currentKey, -1);
        return;
    }
    pushMap(parameter.release(), std::string(), -1);
}

void CloudObjectContentHandler::taskRule(const xercesc::Attributes& attrs) {
    pushMap(new CloudValueMap(), dataServicesName("task"), -1);
    CloudValueMap& task = currentContainer();
    for (XMLSize_t i = 0; i < attrs.getLength(); ++i) {
        task.insert_or_assign(CloudToUTF8(attrs.getLocalName(i)), CloudValue(CloudToUTF8(attrs.getValue(i))));
    }
}

void CloudObjectContentHandler::atomPubStart(int tag, const xercesc::Attributes& attrs) {
    switch (tag) {
    case ATOMPUB_SERVICE:
        pushObject(nullptr, std::string(), -1);
        currentObject().type = CLOUD_OBJECT_SERVICE;
        break;
    case ATOMPUB_COLLECTION:
        pushObject(nullptr, std::string(), -1);
        currentObject().type = CLOUD_OBJECT_COLLECTION;
        currentObject().id = getAttribute(attrs, u"href");
        break;
    default:
        break;
    }
}

void CloudObjectContentHandler::atomPubEnd(int tag) {
    if (tag == ATOMPUB_SERVICE || tag == ATOMPUB_COLLECTION) {
        popValue();
    }
}

void CloudObjectContentHandler::atomPubCharacters(int, const char*, size_t) {}
