/*
 * Builds, reads and visits values whose larger payloads are shared. The pointer constructors sit
 * where the error and object classes are complete, which shared_ptr needs in order to delete them
 * later. A visit goes from accept through Dispatch to a CloudValueVisitor slot, and the default
 * map and list slots call accept again, so nested values are walked depth first.
 */
#include "cloud/client/cloud_value.h"

#include "cloud/client/cloud_error.h"
#include "cloud/client/cloud_object.h"

// Each call starts a new ownership count, so a raw pointer may be handed over only once; a second
// hand-over would free it twice.
CloudValue::CloudValue(CloudError* error) : CloudValueVariant(boost::shared_ptr<CloudError>(error)) {}
CloudValue::CloudValue(CloudObject* object) : CloudValueVariant(boost::shared_ptr<CloudObject>(object)) {}
CloudValue::CloudValue(CloudValueMap* map) : CloudValueVariant(boost::shared_ptr<CloudValueMap>(map)) {}
CloudValue::CloudValue(CloudValueList* list) : CloudValueVariant(boost::shared_ptr<CloudValueList>(list)) {}

void CloudValue::reset() {
    *this = CloudValue();
}

CloudValueList& CloudValue::getList() const {
    return *boost::get<boost::shared_ptr<CloudValueList>>(*this);
}

// The pointer form of boost::get yields null for another alternative where the reference form
// throws. The result points into this value's own text, so changing or destroying the value ends
// it.
const char* CloudValue::c_str() const {
    const std::string* text = boost::get<std::string>(static_cast<const CloudValueVariant*>(this));
    return text ? text->c_str() : "";
}

namespace {

// Forwards each alternative to the visitor slot of the same number.
class Dispatch : public boost::static_visitor<void> {
public:
    explicit Dispatch(CloudValueVisitor& visitor) : m_visitor(visitor) {}
    void operator()(int32_t value) const { m_visitor.visitInt(value); }
    void operator()(const std::string& text) const { m_visitor.visitString(text); }
    void operator()(const boost::shared_ptr<CloudError>& error) const { m_visitor.visitError(*error); }
    void operator()(const boost::shared_ptr<CloudObject>& object) const { m_visitor.visitObject(*object); }
    void operator()(const boost::shared_ptr<CloudValueMap>& map) const { m_visitor.visitMap(*map); }
    void operator()(const boost::shared_ptr<CloudValueList>& list) const { m_visitor.visitList(*list); }

private:
    CloudValueVisitor& m_visitor;
};

}  // namespace

void CloudValue::accept(CloudValueVisitor& visitor) const {
    boost::apply_visitor(Dispatch(visitor), static_cast<const CloudValueVariant&>(*this));
}

bool CloudValueIsInt(const CloudValue* value) {
    return value->isInt();
}

std::string CloudValueAppend(const std::string& text, const CloudValue& value) {
    return text + boost::get<std::string>(value);
}

// Keys are not passed on; a visitor that needs them has to override this slot.
void CloudValueVisitor::visitMap(CloudValueMap& map) {
    for (const CloudValueMap::value_type& entry : map) {
        entry.second.accept(*this);
    }
}

void CloudValueVisitor::visitList(CloudValueList& list) {
    for (const CloudValue& element : list) {
        element.accept(*this);
    }
}
