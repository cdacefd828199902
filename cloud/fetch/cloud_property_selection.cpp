// Which properties an object shows, and its header, by object type.

#include <vector>

#include "cloud/fetch/cloud_output.h"

namespace {

typedef std::vector<const char*> NameList;

// The starting list for every type. A name here is only a candidate, as selectProperties skips
// those the object does not hold.
const NameList baseNames = {"object_uri", "creation_time", "run_mode", "running_status",
                            "current_load_state", "start_time", "end_time"};

// Replaces the base names, rather than adding to them, for a task that has an error object or a
// map of output arguments.
const NameList taskHeadNames = {"object_uri", "creation_time", "event_id", "task_status"};

// Added to the base names for a task with neither; tasks have no row in typeAdditions, so this
// list is used in its place.
const NameList taskNames = {"args", "databasecopy_id", "error_code", "event_id", "percent_complete",
                            "progress_updated", "schedule_id", "server_id", "task_result", "task_status",
                            "task_user_id", "taskdefinition_id"};

// The types that selectProperties handles in a case of its own; the others appear in the table by
// number only.
enum : int32_t {
    TYPE_AGENT_ACTION = 9,
    TYPE_DATA_TYPE = 14,
    TYPE_EVENT = 15,
    TYPE_SERVER = 22,
};

struct TypeNames {
    int32_t type;
    NameList names;
};

// Names added to baseNames by type. The order within a row has no effect on the output, because
// the selection ends up in a map, and a name that is also in baseNames, such as start_time for
// type 11, just sets the same key again.
const TypeNames typeAdditions[] = {
    {TYPE_AGENT_ACTION, {"host_id"}},
    {11,
     {"fips_mode", "http_ports", "https_ports", "language", "license_state", "max_active_event_severity",
      "perpetual_cores_assigned", "retention_period_num", "retention_period_unit", "smtp_certificate",
      "smtp_from_address", "smtp_port", "smtp_server", "smtp_username", "start_time", "tcp_ports",
      "time_zone_adjustment", "total_core_hours_used", "unique_id", "unload_patch_build",
      "utility_cores_authorized", "utility_enabled"}},
    {12, {"arbiter_server_id", "db_filename", "last_backup_time", "page_size"}},
    {13, {"database_id", "db_mode", "file_size", "server_id"}},
    {TYPE_DATA_TYPE, {"typevalues"}},
    {TYPE_EVENT,
     {"event_dismissed", "event_object_id", "event_parameters", "event_severity", "event_type", "is_active"}},
    {16, {"eventtype_desc", "eventtype_severity", "is_cloud_event", "is_system_event", "supports_email"}},
    {17, {"system_generated"}},
    {18,
     {"NativeProcessorArchitecture", "NumLogicalProcessors", "NumPhysicalProcessors", "Platform",
      "PlatformVer", "ProcessorArchitecture", "agent_version", "backup_size", "bitness", "cpu_performance",
      "current_load_state", "default_installimage_name", "disk_free_space", "disk_read_rand_io_per_sec",
      "disk_read_seq_bytes_per_sec", "file_size", "http_ports", "https_ports", "max_active_event_severity",
      "num_crash_dumps", "polling_server_name", "preferred_tcpip_addresses", "static_tcpip_addresses",
      "tcp_ports", "tcpip_addresses", "use_static_tcpip_addresses"}},
    {19, {"backup_host_id", "default_plan", "full_schedule_id", "incremental_schedule_id"}},
    {21, {"args", "event_type_name", "next_scheduled_time", "schedule", "task_name"}},
    {TYPE_SERVER,
     {"file_size", "host_id", "http_port", "http_addresses", "https_port", "https_addresses", "page_size",
      "zq_version", "server_commandline", "tcp_port", "tcpip_addresses", "version"}},
    {26, {"internal", "parms", "task_privileges"}},
    {27, {"email_address", "full_name", "user_privileges"}},
    {28, {"annotation", "bitness", "cloud_version", "image_size", "platform", "product_code", "zq_version"}},
    {29, {"install_bitness", "install_host_id", "install_platform", "install_version", "is_default"}},
};

struct FlagWord {
    int32_t type;
    const char* property;
    const char* word;
};

// Row order is the order of the words in the detail: a type 14 object with is_ordered and is_list
// set reads (list,ordered).
const FlagWord flagWords[] = {
    {TYPE_DATA_TYPE, "is_internal", "internal"}, {TYPE_DATA_TYPE, "is_enum", "enum"},
    {TYPE_DATA_TYPE, "is_list", "list"},         {TYPE_DATA_TYPE, "is_object", "object"},
    {TYPE_DATA_TYPE, "is_object_list", "object_list"}, {TYPE_DATA_TYPE, "is_ordered", "ordered"},
    {TYPE_SERVER, "is_cloud_arbiter", "cloud_arbiter"}, {TYPE_SERVER, "is_cloud_partner", "cloud_partner"},
};

void appendNames(NameList& shown, const NameList& names) { shown.insert(shown.end(), names.begin(), names.end()); }

// A type without a row adds nothing and shows the base names alone.
void appendTypeAdditions(NameList& shown, int32_t type) {
    for (const TypeNames& entry : typeAdditions) {
        if (entry.type == type) {
            appendNames(shown, entry.names);
        }
    }
}

// True only when the property exists and passes the test, so a text under "error" does not count
// as an error object.
bool holds(const CloudObject& object, const char* name, bool (CloudValue::*test)() const) {
    CloudValueMap::const_iterator found = object.properties.find(name);
    return found != object.properties.end() && (found->second.*test)();
}

}  // namespace

void appendFlagWord(std::string& detail, const CloudObject& object, const std::string& name, const std::string& word) {
    std::string value;
    // Only the text "1" counts; the integer 1 and texts such as "yes" add no word.
    if (propertyText(object, name, value) && value == "1") {
        // The comma depends on what earlier calls left: "" becomes "list", and then
        // "list,ordered".
        detail += detail.empty() ? word : "," + word;
    }
}

// displayName and detail arrive filled and are changed in place, in every mode; choosing
// properties by name is left to Normal, at the end.
void CloudOutput::selectProperties(CloudObject& object, std::string& displayName, std::string& detail,
                                   CloudValueMap& shown) {
    // A copy, since the cases below extend or replace it.
    NameList names = baseNames;
    std::string text;
    // object_name is offered for every type, but an empty text or another kind of value would only
    // give a useless line.
    if (propertyText(object, "object_name", text) && !text.empty()) {
        names.push_back("object_name");
    }
    switch (object.type) {
    case TYPE_AGENT_ACTION:
        displayName = object.id;
        appendTypeAdditions(names, object.type);
        break;
    case TYPE_DATA_TYPE:
    case TYPE_SERVER:
        // The flag words take the place of the summary; with no flag set the object has no detail
        // at all.
        detail.clear();
        for (const FlagWord& flag : flagWords) {
            if (flag.type == object.type) {
                appendFlagWord(detail, object, flag.property, flag.word);
            }
        }
        if (!detail.empty()) {
            detail = "(" + detail + ")";
        }
        appendTypeAdditions(names, object.type);
        break;
    case TYPE_EVENT:
        displayName.clear();
        // Reads the severity straight into displayName and keeps its first byte, so "Warning"
        // becomes "(W)" ahead of the detail. Inline skips this and goes on with an empty name.
        if (mode != Inline && propertyText(object, "event_severity", displayName) && !displayName.empty()) {
            displayName = "(" + displayName.substr(0, 1) + ")";
        }
        // Without a severity the detail moves up to be the name, and clearing it keeps the same
        // text from appearing twice.
        if (displayName.empty()) {
            displayName = detail;
            detail.clear();
        }
        appendTypeAdditions(names, object.type);
        break;
    case CLOUD_OBJECT_TASK:
        detail.clear();
        // Tested before outargs, so a task holding both shows its error and not its output
        // arguments.
        if (holds(object, "error", &CloudValue::isObject)) {
            names = taskHeadNames;
            names.push_back("error");
        } else if (holds(object, "outargs", &CloudValue::isMap)) {
            names = taskHeadNames;
            // Copies the map, so that adding the head names below leaves the object's own
            // arguments unchanged. This happens before the mode check, so Inline gets the
            // arguments too.
            shown = *boost::get<boost::shared_ptr<CloudValueMap>>(object.getProperty("outargs"));
        } else {
            appendNames(names, taskNames);
        }
        break;
    default:
        appendTypeAdditions(names, object.type);
        break;
    }
    if (mode != Normal) {
        return;
    }
    for (const char* name : names) {
        // Checked first so that absent names get no empty line. A name already copied from outargs
        // is overwritten with the object's own property.
        if (object.hasProperty(name)) {
            shown[name] = object.getProperty(name);
        }
    }
}
