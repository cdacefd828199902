#ifndef CLOUD_VALUE_H
#define CLOUD_VALUE_H

// The one result type of the cloud client: an integer, a text, an error, an
// object, a map or a list. Copies share the payload of the last four.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/variant.hpp>

class CloudError;
class CloudObject;
class CloudValue;

// Ordered by the unsigned bytes of the key.
typedef std::map<std::string, CloudValue> CloudValueMap;
typedef std::vector<CloudValue> CloudValueList;

class CloudValueVisitor;

// The alternatives in their fixed order: which() is the alternative number.
typedef boost::variant<int32_t, std::string, boost::shared_ptr<CloudError>, boost::shared_ptr<CloudObject>,
                       boost::shared_ptr<CloudValueMap>, boost::shared_ptr<CloudValueList>>
    CloudValueVariant;

enum CloudValueKind {
    CLOUD_VALUE_INT = 0,
    CLOUD_VALUE_STRING = 1,
    CLOUD_VALUE_ERROR = 2,
    CLOUD_VALUE_OBJECT = 3,
    CLOUD_VALUE_MAP = 4,
    CLOUD_VALUE_LIST = 5,
};

class CloudValue : public CloudValueVariant {
public:
    // The integer 0: no result.
    CloudValue() : CloudValueVariant(int32_t(0)) {}
    CloudValue(int32_t value) : CloudValueVariant(value) {}
    CloudValue(const std::string& text) : CloudValueVariant(text) {}
    CloudValue(std::string&& text) : CloudValueVariant(std::move(text)) {}
    CloudValue(const char* text) : CloudValueVariant(std::string(text)) {}
    // Take ownership of a heap object (never null).
    CloudValue(CloudError* error);
    CloudValue(CloudObject* object);
    CloudValue(CloudValueMap* map);
    CloudValue(CloudValueList* list);
    // Share a payload (never null).
    CloudValue(const boost::shared_ptr<CloudError>& error) : CloudValueVariant(error) {}
    CloudValue(const boost::shared_ptr<CloudObject>& object) : CloudValueVariant(object) {}
    CloudValue(const boost::shared_ptr<CloudValueMap>& map) : CloudValueVariant(map) {}
    CloudValue(const boost::shared_ptr<CloudValueList>& list) : CloudValueVariant(list) {}

    bool isInt() const { return which() == CLOUD_VALUE_INT; }
    bool isString() const { return which() == CLOUD_VALUE_STRING; }
    bool isError() const { return which() == CLOUD_VALUE_ERROR; }
    bool isObject() const { return which() == CLOUD_VALUE_OBJECT; }
    bool isMap() const { return which() == CLOUD_VALUE_MAP; }
    bool isList() const { return which() == CLOUD_VALUE_LIST; }

    // Back to the integer 0.
    void reset();
    // The list of a list value; boost::bad_get for any other.
    CloudValueList& getList() const;
    // The characters of a text value; "" for any other.
    const char* c_str() const;
    // Hands the value to the visitor slot of its alternative.
    void accept(CloudValueVisitor& visitor) const;
};

bool CloudValueIsInt(const CloudValue* value);

// text followed by the text of a text value; boost::bad_get for any other.
std::string CloudValueAppend(const std::string& text, const CloudValue& value);

// Visitor over values. Deleting a visitor through this base does not compile.
class CloudValueVisitor {
public:
    virtual void visitInt(int32_t value) = 0;
    virtual void visitString(const std::string& text) = 0;
    virtual void visitError(CloudError& error) = 0;
    virtual void visitObject(CloudObject& object) = 0;
    // Every value, in key order.
    virtual void visitMap(CloudValueMap& map);
    // Every element, first to last.
    virtual void visitList(CloudValueList& list);

protected:
    CloudValueVisitor() = default;
    CloudValueVisitor(const CloudValueVisitor&) = default;
    CloudValueVisitor& operator=(const CloudValueVisitor&) = default;
    ~CloudValueVisitor() = default;
};

#endif
