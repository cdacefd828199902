#ifndef CLOUD_OBJECT_H
#define CLOUD_OBJECT_H

// One entity of the cloud web service: an Atom entry or feed, a service
// document, an error document, a poll result or a running summary.

#include <cstdint>
#include <string>

#include "cloud/client/cloud_value.h"
#include "utils/etc/ut_export.h"

// Object types; an entry whose category term is categories[k] has type
// CLOUD_OBJECT_FIRST_CATEGORY + k.
enum CloudObjectType {
    CLOUD_OBJECT_UNKNOWN = 0,
    CLOUD_OBJECT_ERROR = 1,
    CLOUD_OBJECT_SERVICE = 2,
    CLOUD_OBJECT_COLLECTION = 3,
    CLOUD_OBJECT_RUNNING_SUMMARY = 4,
    CLOUD_OBJECT_RUNNING_SUMMARY_ELEMENT = 5,
    CLOUD_OBJECT_POLL = 6,
    CLOUD_OBJECT_ENTRY = 7,
    CLOUD_OBJECT_FIRST_CATEGORY = 8,
};

// The number of category terms in categories.
constexpr int CLOUD_CATEGORY_COUNT = 22;

// The Atom category terms of the service's entity types, null-terminated.
UT_EXPORT_C const char* const categories[CLOUD_CATEGORY_COUNT + 1];

// The position of term in categories (exact, case-sensitive), or -1.
int CloudCategoryIndex(const std::string& term);

// The name of a type below CLOUD_OBJECT_FIRST_CATEGORY ("unknown" ...
// "entry"); NULL for any other type.
const char* CloudObjectTypeName(int32_t type);

class CloudObject {
public:
    CloudObject();
    // Copies every field; values in the maps and lists share their payloads.
    CloudObject(const CloudObject& other);
    CloudObject& operator=(const CloudObject& other);
    virtual ~CloudObject();

    // Back to type 0 with empty texts, maps and entries; category and errors stay.
    virtual void clear();

    bool hasProperty(const std::string& name) const;
    // The value under name, which must be present.
    CloudValue& getProperty(const std::string& name);
    // The text under name, which must be present; boost::bad_get when it is
    // no text.
    const std::string& getPropertyString(const std::string& name);
    bool hasRelated(const std::string& name) const;
    // The text under name in related, or id when absent.
    const std::string& getRelated(const std::string& name) const;
    // An empty relation means "self".
    bool hasLink(const std::string& relation) const;
    // The link target of relation, or id when absent.
    const std::string& getLink(const std::string& relation) const;
    void appendEntry(const CloudValue& value);
    void appendError(const CloudValue& value);

    int32_t type;
    std::string name;
    std::string id;
    std::string category;
    std::string published;
    std::string updated;
    std::string summary;
    CloudValueMap related;
    CloudValueMap links;
    CloudValueMap properties;
    CloudValueList entries;
    CloudValueList errors;
};

#endif
