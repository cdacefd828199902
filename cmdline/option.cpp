/*
 * Records what a command line gave for each option in a results map shared by all options, under
 * the option's key. A recognised option first gets matched, which prepares or writes its entry and
 * tells whether arguments are still to come; addArgument then takes them one at a time until it
 * returns true. An error value from a conversion is stored like any other value and comes to light
 * only in check, which runs on the filled map. The callback kinds pass what they got to a function
 * instead of storing it.
 */
#include "cmdline/option.h"

#include "cmdline/option_transform.h"

namespace {

// The first error value in value or in the lists it holds; null when none.
const OptionError* find_error(const OptionValue& value) {
    // The search goes depth first in list order. The returned pointer leads into the searched
    // value and is good only as long as that value stays unchanged.
    if (value.isError()) return &value.getError();
    if (!value.isList()) return nullptr;
    for (const OptionValue& element : value.getList()) {
        if (const OptionError* error = find_error(element)) return error;
    }
    return nullptr;
}

// The list under key, made empty when the key is absent.
OptionValueList& list_entry(OptionValueMap& results, const std::string& key) {
    auto found = results.find(key);
    if (found == results.end()) {
        found = results.emplace(key, OptionValue(new OptionValueList())).first;
    }
    // An entry that already exists must hold a list, so options that share a key have to agree on
    // its form.
    return found->second.getList();
}

}  // namespace

Option::Option(const std::string& key, const UTCharsetInfo* charset,
               const std::string& description)
    : key(key), charset(charset), description(description) {}

Option::~Option() {}

// The argument is ignored and the option counts as complete.
bool Option::addArgument(OptionValueMap&, const std::string&, OptionTransform&) { return true; }

bool Option::check(const OptionValueMap& results, OptionError& out, bool) const {
    auto found = results.find(key);
    // An absent key passes here even for a required option; OptionWithArguments adds that test.
    // out is written only on failure.
    if (found == results.end()) return true;
    const OptionError* error = find_error(found->second);
    if (!error) return true;
    out = *error;
    return false;
}

int Option::valueType() const { return OPTION_TYPE_TEXT; }

OptionCount::OptionCount(const std::string& key, const UTCharsetInfo* charset,
                         const std::string& description)
    : Option(key, charset, description) {}

bool OptionCount::matched(OptionValueMap& results) {
    auto found = results.find(key);
    // The first occurrence starts from 0, so three occurrences leave 3.
    if (found == results.end()) found = results.emplace(key, OptionValue(int32_t(0))).first;
    found->second.getInt() += 1;
    return true;
}

OptionConstant::OptionConstant(const std::string& key, const UTCharsetInfo* charset,
                               const OptionValue& constant, const std::string& description)
    : Option(key, charset, description), constant(constant) {}

bool OptionConstant::matched(OptionValueMap& results) {
    // A repeated option overwrites its entry, so the map never holds more than one copy.
    results[key] = constant;
    return true;
}

OptionMultiConstant::OptionMultiConstant(const std::string& key, const UTCharsetInfo* charset,
                                         const OptionValue& constant,
                                         const std::string& description)
    : OptionConstant(key, charset, constant, description) {}

bool OptionMultiConstant::matched(OptionValueMap& results) {
    // Options with the same key add to one list in the order they were given.
    list_entry(results, key).push_back(constant);
    return true;
}

OptionWithArguments::OptionWithArguments(const std::string& key, const UTCharsetInfo* charset,
                                         uint32_t argCount, int valueType,
                                         const std::string& description,
                                         const std::string& argName)
    : Option(key, charset, description), argType(valueType), argCount(argCount),
      argName(argName) {}

bool OptionWithArguments::matched(OptionValueMap& results) {
    if (listMode()) {
        list_entry(results, key);
    } else {
        // The null marks an option that still lacks its argument; if none follows, check reports
        // it as missing. A repeated option also drops its earlier value here.
        results[key] = OptionValue();
    }
    return false;
}

bool OptionWithArguments::addArgument(OptionValueMap& results, const std::string& argument,
                                      OptionTransform& transform) {
    OptionValue value = transform.convertValue(key, argument, valueType());
    if (!listMode()) {
        results[key] = value;
        return true;
    }
    // Relies on matched having put a list under the key.
    OptionValueList& list = results[key].getList();
    list.push_back(value);
    // With a count of 3 the first two calls return false and the third true.
    return list.size() == argCount;
}

bool OptionWithArguments::check(const OptionValueMap& results, OptionError& out,
                                bool required) const {
    // Stored errors go first, so a failed conversion is reported as such and not as a value that
    // is not allowed.
    if (!Option::check(results, out, required)) return false;
    auto found = results.find(key);
    if (found == results.end()) {
        // A default value satisfies a required option, though it is not written into the results.
        if (required && defaultValue.isNull()) {
            out = OptionError(OPTION_ERROR_MISSING, key, std::string());
            return false;
        }
        return true;
    }
    const OptionValue& stored = found->second;
    // The option was given without its argument, which is an error even when the option is not
    // required.
    if (stored.isNull()) {
        out = OptionError(OPTION_ERROR_MISSING, key, std::string());
        return false;
    }
    // No allowed values means no restriction.
    if (allowedValues.empty()) return true;
    for (const OptionValue& allowed : allowedValues) {
        if (OptionValueEquals::equals(allowed, stored)) return true;
    }
    out = OptionError(OPTION_ERROR_NOT_ALLOWED, key,
                      stored.isString() ? stored.getString() : option_value_text(stored, ",", "="));
    return false;
}

int OptionWithArguments::valueType() const { return argType; }

OptionMultiWithArguments::OptionMultiWithArguments(const std::string& key,
                                                   const UTCharsetInfo* charset,
                                                   uint32_t argCount, int valueType,
                                                   const std::string& description,
                                                   const std::string& argName)
    : OptionWithArguments(key, charset, argCount, valueType, description, argName) {}

bool OptionMultiWithArguments::matched(OptionValueMap& results) {
    OptionValueList& occurrences = list_entry(results, key);
    // Each occurrence gets its own slot, which addArgument then fills. With a count of 2, the
    // arguments a b and then c d give [[a, b], [c, d]].
    occurrences.push_back(listMode() ? OptionValue(new OptionValueList()) : OptionValue());
    return false;
}

bool OptionMultiWithArguments::addArgument(OptionValueMap& results, const std::string& argument,
                                           OptionTransform& transform) {
    OptionValue value = transform.convertValue(key, argument, valueType());
    // The slot of the current occurrence is the last one, so matched must have run first; an empty
    // list has no back.
    OptionValue& last = results[key].getList().back();
    if (!listMode()) {
        last = value;
        return true;
    }
    OptionValueList& inner = last.getList();
    inner.push_back(value);
    return inner.size() == argCount;
}

OptionCallback::OptionCallback(const std::string& key, const UTCharsetInfo* charset,
                               OptionCallbackFunction callback, const OptionValueList& constants,
                               const OptionValueMap& constantMap, const std::string& description)
    : Option(key, charset, description), callback(callback), constants(constants),
      constantMap(constantMap) {}

bool OptionCallback::matched(OptionValueMap& results) {
    // Without a function the option is still accepted and has no effect.
    if (callback) callback(this, results, constants, constantMap);
    return true;
}

OptionCallbackWithArguments::OptionCallbackWithArguments(
    const std::string& key, const UTCharsetInfo* charset,
    OptionCallbackWithArgumentsFunction callback, uint32_t argCount, int valueType,
    const OptionValueList& constants, const OptionValueMap& constantMap,
    const std::string& description, const std::string& argName)
    : OptionWithArguments(key, charset, argCount, valueType, description, argName),
      callback(callback), constants(constants), constantMap(constantMap) {}

bool OptionCallbackWithArguments::matched(OptionValueMap&) {
    // A fresh list for each occurrence drops arguments left from an unfinished one. The results
    // are not touched, so the inherited check reports a required option as missing unless it has a
    // default or the function stores something under the key.
    pendingList.reset(new OptionValueList());
    return false;
}

bool OptionCallbackWithArguments::addArgument(OptionValueMap& results,
                                              const std::string& argument,
                                              OptionTransform& transform) {
    if (!listMode()) {
        // The function gets the raw text together with the transform, so any conversion is up to
        // the function; the value type is not applied here.
        if (callback) callback(this, results, OptionValue(argument), transform, constants, constantMap);
        return true;
    }
    // Needs the list made by matched, which is gone again once the option is complete.
    pendingList->push_back(OptionValue(argument));
    if (pendingList->size() < argCount) return false;
    if (callback) callback(this, results, OptionValue(pendingList), transform, constants, constantMap);
    // Lets go of the list after the call; the next occurrence starts a new one and does not add to
    // the list already handed over.
    pendingList.reset();
    return true;
}
