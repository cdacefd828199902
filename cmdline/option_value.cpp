/*
 * Builds the values that carry a payload, hands the held alternative to a visitor, and implements
 * equality and printing as two such visitors. accept wraps the visitor in a VisitorAdaptor and
 * lets boost::apply_visitor choose the call. Both visitors recurse into lists and maps: equality
 * starts a new comparison for each pair of elements, while printing sends elements back through
 * the same printer. An empty value makes no call, so equality keeps its initial false and printing
 * writes nothing.
 */
#include "cmdline/option_value.h"

#include <ostream>
#include <sstream>

namespace {

// The payload must come from new and have no other owner. Null is replaced so that the getters and
// VisitorAdaptor can dereference the pointer without a test.
template <class Payload>
boost::shared_ptr<Payload> owned_or_new(Payload* payload) {
    return boost::shared_ptr<Payload>(payload ? payload : new Payload());
}

// The payload is not copied: a change made through one value shows in the others that share it.
template <class Payload>
boost::shared_ptr<Payload> shared_or_new(const boost::shared_ptr<Payload>& payload) {
    return payload ? payload : boost::shared_ptr<Payload>(new Payload());
}

// Hands the held alternative to an OptionValueVisitor.
class VisitorAdaptor : public boost::static_visitor<> {
public:
    explicit VisitorAdaptor(OptionValueVisitor& visitor) : visitor_(visitor) {}
    // Makes no call, but the overload must exist, since the variant needs one for each
    // alternative.
    void operator()(const OptionValueNull&) const {}
    void operator()(int32_t v) const { visitor_.visitInt(v); }
    void operator()(double v) const { visitor_.visitDouble(v); }
    void operator()(bool v) const { visitor_.visitBool(v); }
    void operator()(const std::string& v) const { visitor_.visitString(v); }
    void operator()(const boost::shared_ptr<OptionError>& v) const { visitor_.visitError(*v); }
    void operator()(const boost::shared_ptr<OptionValueList>& v) const { visitor_.visitList(*v); }
    void operator()(const boost::shared_ptr<OptionValueMap>& v) const { visitor_.visitMap(*v); }

private:
    OptionValueVisitor& visitor_;
};

}  // namespace

OptionValue::OptionValue(OptionError* error) : value_(owned_or_new(error)) {}
OptionValue::OptionValue(OptionValueList* list) : value_(owned_or_new(list)) {}
OptionValue::OptionValue(OptionValueMap* map) : value_(owned_or_new(map)) {}
OptionValue::OptionValue(const boost::shared_ptr<OptionError>& error) : value_(shared_or_new(error)) {}
OptionValue::OptionValue(const boost::shared_ptr<OptionValueList>& list)
    : value_(shared_or_new(list)) {}
OptionValue::OptionValue(const boost::shared_ptr<OptionValueMap>& map) : value_(shared_or_new(map)) {}

std::string OptionValue::getStringOrEmpty() const {
    return isString() ? getString() : std::string();
}

void OptionValue::accept(OptionValueVisitor& visitor) const {
    boost::apply_visitor(VisitorAdaptor(visitor), value_);
}

OptionValueVisitor::~OptionValueVisitor() {}

bool OptionValueEquals::equals(const OptionValue& a, const OptionValue& b) {
    // The visitor holds b and is sent through a, so each visit method compares a's content with
    // other.
    OptionValueEquals visitor(&b);
    a.accept(visitor);
    return visitor.result;
}

void OptionValueEquals::visitInt(int32_t value) {
    result = other->isInt() && other->getInt() == value;
}

void OptionValueEquals::visitDouble(double value) {
    result = other->isDouble() && other->getDouble() == value;
}

void OptionValueEquals::visitBool(bool value) {
    result = other->isBool() && other->getBool() == value;
}

void OptionValueEquals::visitString(const std::string& value) {
    result = other->isString() && other->getString() == value;
}

void OptionValueEquals::visitError(const OptionError& value) {
    if (!other->isError()) return;
    const OptionError& o = other->getError();
    result = o.kind == value.kind && o.name == value.name && o.text == value.text;
}

void OptionValueEquals::visitList(const OptionValueList& value) {
    if (!other->isList()) return;
    const OptionValueList& o = other->getList();
    if (o.size() != value.size()) return;
    for (size_t i = 0; i < value.size(); ++i) {
        // Because an empty value equals nothing, a list that contains one does not even equal
        // itself.
        if (!equals(value[i], o[i])) return;
    }
    result = true;
}

void OptionValueEquals::visitMap(const OptionValueMap& value) {
    if (!other->isMap()) return;
    const OptionValueMap& o = other->getMap();
    // With equal sizes, finding each key of one map in the other proves that the key sets are the
    // same.
    if (o.size() != value.size()) return;
    for (const auto& entry : value) {
        auto found = o.find(entry.first);
        if (found == o.end() || !equals(entry.second, found->second)) return;
    }
    result = true;
}

void OptionValuePrinter::visitInt(int32_t value) { *stream << value; }

void OptionValuePrinter::visitDouble(double value) { *stream << value; }

void OptionValuePrinter::visitBool(bool value) { *stream << (value ? "1" : "0"); }

void OptionValuePrinter::visitString(const std::string& value) { *stream << value; }

// Empty parts are left out together with their blank: kind 3 with the name task and no text prints
// "3 task".
void OptionValuePrinter::visitError(const OptionError& value) {
    *stream << value.kind;
    if (!value.name.empty()) *stream << ' ' << value.name;
    if (!value.text.empty()) *stream << ' ' << value.text;
}

void OptionValuePrinter::visitList(const OptionValueList& value) {
    for (size_t i = 0; i < value.size(); ++i) {
        // The separator depends on the position, not on what was printed, so 1, an empty value and
        // 2 with "," give "1,,2".
        if (i > 0) *stream << listSeparator;
        print(value[i]);
    }
}

void OptionValuePrinter::visitMap(const OptionValueMap& value) {
    bool first = true;
    for (const auto& entry : value) {
        if (!first) *stream << listSeparator;
        first = false;
        *stream << entry.first << keyValueSeparator;
        // Nested values use the same separators and get no brackets, so the structure cannot be
        // read back from the text.
        print(entry.second);
    }
}

std::string option_value_text(const OptionValue& value, const std::string& listSeparator,
                              const std::string& keyValueSeparator) {
    std::ostringstream text;
    OptionValuePrinter(text, listSeparator, keyValueSeparator).print(value);
    return text.str();
}
