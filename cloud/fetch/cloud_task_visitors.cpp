/*
 * Turns answers of the cloud service into state the caller owns, with each visitor writing through
 * references it was given. Failures end in one status record, where a later one replaces an
 * earlier. The options visitor descends from a one-entry collection to the definition, stores its
 * id in the command and only then visits the parameters, since a text is read as a list of names
 * once that id is present. The lookup visitor instead copies task objects into a list and sets the
 * status for other objects.
 */
#include "cloud/fetch/cloud_task_visitors.h"

#include <sstream>

#include "cloud/fetch/cloud_output.h"

namespace {

const char TASK_DEFINITION_ID[] = "_taskdefinition_id";
const char INTERNAL_ERROR_CODE[] = "-20004";

}  // namespace

CloudTaskErrorHandlerVisitor::~CloudTaskErrorHandlerVisitor() = default;

void CloudTaskErrorHandlerVisitor::fail(const CloudValue& value) {
    std::ostringstream text;
    OutputStreamPtr sink(new OStreamOutputStream(&text));
    {
        // The inner block destroys the output before the text is read, so anything it writes on
        // destruction is included.
        CloudOutput output(&locale, Normal, sink, sink);
        output.print(value);
    }
    status = OptionError(OPTION_ERROR_CHARSET, "", text.str());
}

void CloudTaskErrorHandlerVisitor::visitInt(int32_t value) { fail(CloudValue(value)); }

void CloudTaskErrorHandlerVisitor::visitString(const std::string& text) {
    status = OptionError(OPTION_ERROR_CHARSET, "", text);
}

void CloudTaskErrorHandlerVisitor::visitError(CloudError& error) { fail(CloudValue(new CloudError(error))); }

void CloudTaskErrorHandlerVisitor::visitObject(CloudObject&) {}

void CloudTaskOptionsVisitor::addParameter(const std::string& name, const std::string& description,
                                           const OptionValue& defaultValue) {
    boost::shared_ptr<Option> option(new OptionWithArguments(name, locale.utf8, 1, 0, description, ""));
    option->setDefaultValue(defaultValue);
    parser.addPositional(option);
}

void CloudTaskOptionsVisitor::visitString(const std::string& text) {
    if (!command.hasProperty(TASK_DEFINITION_ID)) {
        CloudTaskErrorHandlerVisitor::visitString(text);
        return;
    }
    size_t pos = 0;
    // Empty pieces are skipped: for "a,,b" pos goes 0, 2, 3 and 5, adding a and b; 5 exceeds the
    // size 4 and ends the loop.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        if (comma > pos) {
            addParameter(text.substr(pos, comma - pos), "TASK ARGUMENT", OptionValue());
        }
        pos = comma + 1;
    }
}

void CloudTaskOptionsVisitor::visitMap(CloudValueMap& map) {
    std::string name;
    if (!CloudMapText(map, "parm_name", name) || name.empty()) {
        return;
    }
    std::string mode;
    // A parameter without a mode is kept; only "N" drops it.
    if (CloudMapText(map, "parm_mode_in", mode) && mode == "N") {
        return;
    }
    OptionValue defaultValue;
    std::string text;
    if (CloudMapText(map, "default", text)) {
        defaultValue = OptionValue(text);
    }
    std::string description;
    CloudMapText(map, "description", description);
    addParameter(name, description, defaultValue);
}

void CloudTaskOptionsVisitor::visitObject(CloudObject& object) {
    if (object.type == CLOUD_OBJECT_COLLECTION) {
        // An empty or longer collection binds nothing and leaves the status as it was.
        if (object.entries.size() == 1) {
            object.entries.front().accept(*this);
        }
        return;
    }
    if (object.type == CLOUD_OBJECT_ERROR) {
        if (object.id != INTERNAL_ERROR_CODE) {
            status = OptionError(OPTION_ERROR_CHARSET, "", object.name);
        }
        return;
    }
    if (object.type < CLOUD_OBJECT_ENTRY) {
        return;
    }
    std::string internal;
    // Checked before the first write, so a refused internal definition leaves the command
    // untouched.
    if (!allowInternal && propertyText(object, "internal", internal) && internal == "1") {
        return;
    }
    // Must precede the visit of parms: visitString tests this property to tell parameter names
    // from a failure text.
    command.properties[TASK_DEFINITION_ID] = CloudValue(object.id);
    CloudValueMap::const_iterator help = object.related.find("help");
    if (help != object.related.end()) {
        command.related["help"] = help->second;
    }
    commandName += " " + object.name;
    commandDescription = object.summary;
    if (object.hasProperty("parms")) {
        object.getProperty("parms").accept(*this);
    }
}

CloudTaskLookupIdVisitor::CloudTaskLookupIdVisitor(CloudValueList& found, const std::string& taskId,
                                                   CloudOutput& output, OptionError& status)
    : CloudTaskErrorHandlerVisitor(*output.locale, status), found(found), output(output), taskId(taskId) {}

void CloudTaskLookupIdVisitor::visitObject(CloudObject& object) {
    if (object.type == CLOUD_OBJECT_COLLECTION) {
        visitList(object.entries);
        return;
    }
    if (output.mode == Verbose) {
        output.visitObject(object);
    }
    if (object.type == CLOUD_OBJECT_TASK) {
        found.push_back(CloudValue(new CloudObject(object)));
    } else {
        // Tasks found earlier stay in the list, so the status has to be checked as well.
        status = OptionError(OPTION_ERROR_NOT_ALLOWED, "task_id", taskId);
    }
}
