#ifndef CMDLINE_OPTION_VALUE_H
#define CMDLINE_OPTION_VALUE_H
// The values an option parse produces: a tagged union of eight alternatives
// whose error, list and map payloads are shared between copies.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/variant.hpp>

// Error kinds of OptionError. Kind 1 is never made by this library.
enum : int {
    OPTION_ERROR_NONE = 0,
    OPTION_ERROR_CHARSET = 2,      // an argument did not convert to the tool's character set
    OPTION_ERROR_MISSING = 3,      // a required option or an option's value is missing
    OPTION_ERROR_NOT_ALLOWED = 4,  // the value is not one of the allowed values
    OPTION_ERROR_CONVERSION = 5,   // an argument did not convert to the option's value type
    OPTION_ERROR_EXPANSION = 6,    // expanding the "@" arguments failed
};

struct OptionError {
    OptionError() : kind(OPTION_ERROR_NONE) {}
    OptionError(int k, const std::string& n, const std::string& t) : kind(k), name(n), text(t) {}

    int kind;
    std::string name;  // whom the error concerns
    std::string text;  // the offending text or a message
};

// The empty value.
struct OptionValueNull {};

class OptionValueList;
class OptionValueMap;
class OptionValueVisitor;

class OptionValue {
public:
    // Alternative numbers, as which() answers them.
    enum Alternative { TYPE_NULL, TYPE_INT, TYPE_DOUBLE, TYPE_BOOL, TYPE_STRING, TYPE_ERROR, TYPE_LIST, TYPE_MAP };

    typedef boost::variant<OptionValueNull, int32_t, double, bool, std::string,
                           boost::shared_ptr<OptionError>, boost::shared_ptr<OptionValueList>,
                           boost::shared_ptr<OptionValueMap>>
        Variant;

    OptionValue() {}
    OptionValue(int32_t v) : value_(v) {}
    OptionValue(double v) : value_(v) {}
    OptionValue(bool v) : value_(v) {}
    OptionValue(const std::string& v) : value_(v) {}
    // Keeps a literal from converting to bool.
    OptionValue(const char* v) : value_(std::string(v)) {}
    // Take ownership of a new payload; null stands for a new empty one.
    explicit OptionValue(OptionError* error);
    explicit OptionValue(OptionValueList* list);
    explicit OptionValue(OptionValueMap* map);
    // Share an existing payload; null stands for a new empty one.
    explicit OptionValue(const boost::shared_ptr<OptionError>& error);
    explicit OptionValue(const boost::shared_ptr<OptionValueList>& list);
    explicit OptionValue(const boost::shared_ptr<OptionValueMap>& map);

    int which() const { return value_.which(); }
    bool isNull() const { return which() == TYPE_NULL; }
    bool isInt() const { return which() == TYPE_INT; }
    bool isDouble() const { return which() == TYPE_DOUBLE; }
    bool isBool() const { return which() == TYPE_BOOL; }
    bool isString() const { return which() == TYPE_STRING; }
    bool isError() const { return which() == TYPE_ERROR; }
    bool isList() const { return which() == TYPE_LIST; }
    bool isMap() const { return which() == TYPE_MAP; }

    // Typed access; another alternative raises boost::bad_get.
    int32_t& getInt() { return boost::get<int32_t>(value_); }
    int32_t getInt() const { return boost::get<int32_t>(value_); }
    double& getDouble() { return boost::get<double>(value_); }
    double getDouble() const { return boost::get<double>(value_); }
    bool& getBool() { return boost::get<bool>(value_); }
    bool getBool() const { return boost::get<bool>(value_); }
    std::string& getString() { return boost::get<std::string>(value_); }
    const std::string& getString() const { return boost::get<std::string>(value_); }
    OptionError& getError() const { return *boost::get<boost::shared_ptr<OptionError>>(value_); }
    OptionValueList& getList() const {
        return *boost::get<boost::shared_ptr<OptionValueList>>(value_);
    }
    OptionValueMap& getMap() const { return *boost::get<boost::shared_ptr<OptionValueMap>>(value_); }

    // The held text, or an empty text for any other alternative.
    std::string getStringOrEmpty() const;

    // Calls the visitor's operation for the held alternative; nothing when empty.
    void accept(OptionValueVisitor& visitor) const;

private:
    Variant value_;
};

class OptionValueList : public std::vector<OptionValue> {
public:
    using std::vector<OptionValue>::vector;
};

// Keys ordered by plain byte comparison. Also the results map of a parse.
class OptionValueMap : public std::map<std::string, OptionValue> {
public:
    using std::map<std::string, OptionValue>::map;
};

class OptionValueVisitor {
public:
    virtual ~OptionValueVisitor();
    virtual void visitInt(int32_t value) = 0;
    virtual void visitDouble(double value) = 0;
    virtual void visitBool(bool value) = 0;
    virtual void visitString(const std::string& value) = 0;
    virtual void visitError(const OptionError& value) = 0;
    virtual void visitList(const OptionValueList& value) = 0;
    virtual void visitMap(const OptionValueMap& value) = 0;
};

// Equality of two values: same alternative and equal contents. An empty
// value equals nothing, a NaN equals nothing, 1 and 1.0 differ.
class OptionValueEquals : public OptionValueVisitor {
public:
    explicit OptionValueEquals(const OptionValue* other) : other(other), result(false) {}
    static bool equals(const OptionValue& a, const OptionValue& b);

    void visitInt(int32_t value) override;
    void visitDouble(double value) override;
    void visitBool(bool value) override;
    void visitString(const std::string& value) override;
    void visitError(const OptionError& value) override;
    void visitList(const OptionValueList& value) override;
    void visitMap(const OptionValueMap& value) override;

    const OptionValue* other;
    bool result;
};

// Writes values as text: numbers as the stream formats them, bools as 1 or
// 0, lists and maps joined by the separators.
class OptionValuePrinter : public OptionValueVisitor {
public:
    OptionValuePrinter(std::ostream& stream, const std::string& listSeparator,
                       const std::string& keyValueSeparator)
        : stream(&stream), listSeparator(listSeparator), keyValueSeparator(keyValueSeparator) {}

    void print(const OptionValue& value) { value.accept(*this); }

    void visitInt(int32_t value) override;
    void visitDouble(double value) override;
    void visitBool(bool value) override;
    void visitString(const std::string& value) override;
    void visitError(const OptionError& value) override;
    void visitList(const OptionValueList& value) override;
    void visitMap(const OptionValueMap& value) override;

    std::ostream* stream;
    std::string listSeparator;
    std::string keyValueSeparator;
};

// The value as printed with the given separators.
std::string option_value_text(const OptionValue& value, const std::string& listSeparator,
                              const std::string& keyValueSeparator);

#endif
