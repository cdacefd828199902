// The object search, its printing under a heading, and "describe".

#include <set>

#include <boost/make_shared.hpp>

#include "cloud/client/cloud_request.h"
#include "cloud/fetch/cloud_output.h"
#include "cloud/fetch/cloud_service_commands.h"
#include "cloud/fetch/cloud_text.h"
#include "cmdline/option_transform.h"

namespace {

enum : unsigned {
    MSG_DESCRIBE_SYNOPSIS = 26086,
    MSG_DESCRIBE_SEARCH = 26087,
    MSG_SEARCH_HEADING = 26099,
    MSG_SEARCH_HEADING_NAMED = 26100,
    MSG_SEARCH_EMPTY = 26704,
};

// Names both the option and the object property: apply() looks the words up under it and stores
// the filter under it, and execute() and CloudPrintSearch read it back.
const char SEARCH_KEY[] = "search";

// Only an object whose "internal" text is exactly "1" is hidden; a value that is no object, or an
// object without that property, is shown.
bool isHidden(const CloudValue& value, bool includeInternal) {
    if (includeInternal || !value.isObject()) {
        return false;
    }
    std::string internal;
    return propertyText(*boost::get<boost::shared_ptr<CloudObject>>(value), "internal", internal) && internal == "1";
}

// Prints the shown values, separated in Inline, and collects them.
class SearchPrinter {
public:
    SearchPrinter(CloudOutput& output, CloudValue* result) : output(output), result(result), first(true) {}

    // With asObject the value must hold an object, since boost::get throws for any other type.
    // Entries of a collection go through print() instead.
    void show(const CloudValue& value, bool asObject) {
        if (output.mode == Inline && !first) {
            output.visitString(", ");
        }
        if (asObject) {
            output.visitObject(*boost::get<boost::shared_ptr<CloudObject>>(value));
        } else {
            output.print(value);
        }
        first = false;
        collect(value);
    }
    // Expects result to hold a list already; CloudSearchObjects creates it before the first value
    // arrives.
    void collect(const CloudValue& value) {
        if (result != nullptr) {
            result->getList().push_back(value);
        }
    }

    CloudOutput& output;
    CloudValue* result;
    // True until show() has printed something. It also tells the search loop whether an empty
    // collection may still be reported as an empty result.
    bool first;
};

}  // namespace

bool CloudSearchObjects(CloudOutput& output, CloudConnection* connection, const std::string& filter,
                        bool includeInternal, CloudValue* result) {
    CloudValue current = CloudFindObjects(connection, filter, "");
    // Done before the walk, so a search that finds nothing still leaves an empty list and not the
    // caller's old value.
    if (result != nullptr) {
        *result = CloudValue(new CloudValueList());
    }
    SearchPrinter printer(output, result);
    // Page links already requested: a chain that comes back ends the walk.
    std::set<std::string> requested;
    // An integer answer ends the walk as a success. Any other value that is no object is printed
    // and collected, and ends it too, as a failure only if it is an error.
    while (!current.isInt()) {
        if (!current.isObject()) {
            output.print(current);
            printer.collect(current);
            return !current.isError();
        }
        boost::shared_ptr<CloudObject> object = boost::get<boost::shared_ptr<CloudObject>>(current);
        if (object->type == CLOUD_OBJECT_COLLECTION) {
            // Tests the collection itself, not what was shown: a page whose entries are all hidden
            // prints no message.
            if (printer.first && object->entries.empty() && output.mode != Terse) {
                output.visitString(CloudMessageText(output.messages, MSG_SEARCH_EMPTY));
            }
            for (const CloudValue& entry : object->entries) {
                if (!isHidden(entry, includeInternal)) {
                    printer.show(entry, false);
                }
            }
        } else if (!isHidden(current, includeInternal)) {
            printer.show(current, true);
        }
        std::string next;
        // insert() reports false for a link already in the set. If the first page links to p2, p2
        // to p3 and p3 back to p2, the walk stops after the third page and still returns true.
        if (!CloudMapText(object->links, "next", next) || !requested.insert(next).second) {
            break;
        }
        current = CloudGetResource(connection, next, CloudValueMap());
    }
    return true;
}

bool CloudPrintSearch(CloudOutput& output, CloudObject& object, CloudConnection* connection, bool includeInternal) {
    std::string filter;
    if (!propertyText(object, SEARCH_KEY, filter)) {
        return false;
    }
    output.visitString(object.name.empty()
                           ? CloudMessageText(output.messages, MSG_SEARCH_HEADING)
                           : CloudMessageFormat(output.messages, MSG_SEARCH_HEADING_NAMED, object.name.c_str()));
    // Only Normal is switched to Inline; other modes keep their own format. Mode and indent are
    // put back before returning, because the caller goes on using the same output.
    CloudOutputMode mode = output.mode;
    if (mode == Normal) {
        output.setMode(Inline);
    }
    output.indent += 4;
    bool found = CloudSearchObjects(output, connection, filter, includeInternal, nullptr);
    output.indent -= 4;
    output.setMode(mode);
    output.visitString("");
    // errorReported is not cleared here, so an error reported earlier on this output also makes
    // the result false.
    return found && !output.errorReported;
}

// The positional option has to be declared before the base class parses, as that call reads the
// arguments against it.
bool CloudCommandDescribe::parse(CloudOutput& output, const std::vector<std::string>& arguments) {
    synopsis = CloudMessageText(output.messages, MSG_DESCRIBE_SYNOPSIS);
    options.addPositional(boost::make_shared<OptionWithArguments>(
        SEARCH_KEY, output.messages.output_charset, OPTION_ARGS_UNBOUNDED, OPTION_TYPE_TEXT,
        CloudMessageText(output.messages, MSG_DESCRIBE_SEARCH), std::string()));
    object.id.clear();
    return CloudCommand::parse(output, arguments);
}

bool CloudCommandDescribe::apply(const OptionValueMap& results) {
    if (!CloudCommand::apply(results)) {
        return false;
    }
    std::string filter;
    OptionValueMap::const_iterator words = results.find(SEARCH_KEY);
    if (words != results.end() && words->second.isList()) {
        // The separator is empty until the first text word has been added, so "a" and "b" give "a
        // b" with no leading blank. Without words the filter is the empty string.
        const char* separator = "";
        for (const OptionValue& word : words->second.getList()) {
            if (word.isString()) {
                filter += separator + word.getString();
                separator = " ";
            }
        }
    }
    object.properties[SEARCH_KEY] = CloudValue(filter);
    return true;
}

bool CloudCommandDescribe::execute(CloudOutput& output, CloudValue* result) {
    std::string filter;
    propertyText(object, SEARCH_KEY, filter);
    // Internal objects are included here, whereas CloudPrintSearch leaves that choice to its
    // caller.
    bool found = CloudSearchObjects(output, connection, filter, true, result);
    return found && !output.errorReported;
}
