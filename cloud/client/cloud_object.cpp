/*
 * Holds one entity of a cloud answer as plain fields, maps and lists, and keeps the two tables
 * behind its type numbers. A category term goes through CloudCategoryIndex, and the entity's type
 * is CLOUD_OBJECT_FIRST_CATEGORY plus the result; types below that number get their names from the
 * second table. Lookups in links and related share text_or and fall back to the object's id, while
 * a property has no such fallback and must be present.
 */
#include "cloud/client/cloud_object.h"

#include "utils/etc/ut_assert.h"

// The order is part of the numbering: "Nimbra.CloudHost" at position 10 makes type 8 + 10 = 18, so
// moving a term changes types. The closing null ends the search loop in CloudCategoryIndex.
const char* const categories[CLOUD_CATEGORY_COUNT + 1] = {
    "Nimbra.CloudObject",
    "Nimbra.CloudAgentAction",
    "Nimbra.CloudBackup",
    "Nimbra.CloudCloud",
    "Nimbra.CloudDatabase",
    "Nimbra.CloudDatabaseCopy",
    "Nimbra.CloudDataType",
    "Nimbra.CloudEvent",
    "Nimbra.CloudEventType",
    "Nimbra.CloudFilter",
    "Nimbra.CloudHost",
    "Nimbra.CloudMaintenancePlan",
    "Nimbra.CloudRule",
    "Nimbra.CloudSchedule",
    "Nimbra.CloudServer",
    "Nimbra.CloudStagingDirectory",
    "Nimbra.CloudTag",
    "Nimbra.CloudTask",
    "Nimbra.CloudTaskDefinition",
    "Nimbra.CloudUser",
    "Nimbra.CloudInstallImage",
    "Nimbra.CloudSoftwareVersion",
    nullptr,
};

int CloudCategoryIndex(const std::string& term) {
    for (int k = 0; categories[k] != nullptr; ++k) {
        if (term == categories[k]) {
            return k;
        }
    }
    return -1;
}

const char* CloudObjectTypeName(int32_t type) {
    // Indexed by the enum value, so the names follow CLOUD_OBJECT_UNKNOWN (0) to
    // CLOUD_OBJECT_ENTRY (7) in order.
    static const char* const names[CLOUD_OBJECT_FIRST_CATEGORY] = {
        "unknown", "error", "service", "collection", "running_summary", "running_summary_element", "poll", "entry",
    };
    return type >= 0 && type < CLOUD_OBJECT_FIRST_CATEGORY ? names[type] : nullptr;
}

static const std::string SELF_RELATION = "self";

// The text under key, or fallback when the map lacks it.
static const std::string& text_or(const CloudValueMap& map, const std::string& key, const std::string& fallback) {
    // The result refers into the map or to fallback itself, so it lasts no longer than either. A
    // value that is no text throws boost::bad_get rather than giving fallback.
    CloudValueMap::const_iterator found = map.find(key);
    return found == map.end() ? fallback : boost::get<std::string>(found->second);
}

static const std::string& link_key(const std::string& relation) {
    return relation.empty() ? SELF_RELATION : relation;
}

CloudObject::CloudObject() : type(CLOUD_OBJECT_UNKNOWN) {}

CloudObject::CloudObject(const CloudObject& other) = default;
CloudObject& CloudObject::operator=(const CloudObject& other) = default;

CloudObject::~CloudObject() = default;

void CloudObject::clear() {
    type = CLOUD_OBJECT_UNKNOWN;
    name.clear();
    id.clear();
    published.clear();
    updated.clear();
    summary.clear();
    related.clear();
    links.clear();
    properties.clear();
    entries.clear();
}

bool CloudObject::hasProperty(const std::string& name) const {
    return properties.count(name) != 0;
}

CloudValue& CloudObject::getProperty(const std::string& name) {
    CloudValueMap::iterator found = properties.find(name);
    if (found == properties.end()) {
        ut_assertion_failed("property \"%s\" is not set", __FILE__, __LINE__, name.c_str());
        // Reached if the assertion returns: operator[] inserts a default value, so the caller's
        // reference has something to refer to.
        return properties[name];
    }
    return found->second;
}

const std::string& CloudObject::getPropertyString(const std::string& name) {
    return boost::get<std::string>(getProperty(name));
}

bool CloudObject::hasRelated(const std::string& name) const {
    return related.count(name) != 0;
}

const std::string& CloudObject::getRelated(const std::string& name) const {
    return text_or(related, name, id);
}

bool CloudObject::hasLink(const std::string& relation) const {
    return links.count(link_key(relation)) != 0;
}

const std::string& CloudObject::getLink(const std::string& relation) const {
    return text_or(links, link_key(relation), id);
}

void CloudObject::appendEntry(const CloudValue& value) {
    entries.push_back(value);
}

void CloudObject::appendError(const CloudValue& value) {
    errors.push_back(value);
}
