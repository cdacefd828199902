// Probing the component table, reading versions and building the request.
#include <fcntl.h>

#include <cstring>

#include "builtin_keys.h"
#include "tools/patchscout/patchscout.h"
#include "utils/etc/ut_stricmp.h"
#include "utils/ut_path.h"
#include "utils/ut_product_dirs.h"
#include "utils/ut_syscall.h"

namespace {

constexpr size_t kTextProbeBytes = 2048;
// Room for a version text of 31 characters and its terminator.
constexpr size_t kVersionTextSize = 32;
const char kVendor[] = "Plexwork";

// A NUL byte is never a delimiter (strchr would find the terminator).
bool is_delimiter(char c, const char* delimiters) {
    return c != '\0' && strchr(delimiters, c) != nullptr;
}

bool ends_with_txt(const char* path) {
    // The length check keeps the pointer from starting before a path shorter than three
    // characters. Case does not matter, so "version.TXT" matches.
    size_t length = strlen(path);
    return length >= 3 && ut_stricmp(path + length - 3, "txt") == 0;
}

// The first readable probe of the component under dir (ending with '/').
bool probe_under(a_patchscout_component& component, const std::string& dir) {
    // The order of the probes is their priority, and a null entry ends the list early.
    for (const char* probe : component.row->probes) {
        if (probe == nullptr) break;
        std::string candidate = dir + probe;
        for (char& c : candidate) {
            if (c == ':') c = '/';
        }
        // At most 4095 characters fit beside the terminator. A longer candidate is passed over and
        // the next probe is tried.
        if (candidate.size() >= PATCHSCOUT_PATH_SIZE || !ut_is_readable(candidate.c_str())) continue;
        memcpy(component.path, candidate.c_str(), candidate.size() + 1);
        return true;
    }
    return false;
}

std::string shared_install_dir() {
    char buffer[PATCHSCOUT_PATH_SIZE];
    // An empty result means there is no shared directory. The test for an empty buffer also
    // ensures that back() below has a character to look at.
    if (ut_get_shared_install_dir(buffer, sizeof buffer) == 0 || buffer[0] == '\0') return std::string();
    std::string dir = buffer;
    if (dir.back() != '/') dir += '/';
    return dir;
}

void read_version(a_patchscout_component& component) {
    a_version_number& version = component.version;
    if (ends_with_txt(component.path)) {
        char text[kVersionTextSize];
        // text is filled in only when the pattern was found, so it must not be parsed otherwise.
        if (patchscout_value_after(component.path, text, sizeof text, "version=", "\r\n")) version.parse(text);
    } else {
        version.read_from_file(component.path);
    }
    // Major 0 means no version was read, as the constructor starts it at zero. The component then
    // counts as 12, 0, 1, with whatever build number was read.
    if (version.major == 0) version.set(12, 0, 1, version.build);
}

// Name "p", number 2 and value "x" add "p2=x&". The trailing '&' lets calls follow each other
// directly.
void append_parameter(std::string& query, const char* name, int number, const char* value) {
    query += name;
    query += std::to_string(number);
    query += '=';
    query += value;
    query += '&';
}

}  // namespace

// Only a pointer to the row is kept, so the table must outlive its components and must not be
// reallocated.
a_patchscout_component::a_patchscout_component(const a_patchscout_row& table_row) : row(&table_row) {
    version.set(0, 0, 0, 0);
}

const std::vector<a_patchscout_row>& patchscout_component_table() {
    // Built on the first call and kept until the program ends, which keeps the components' row
    // pointers valid.
    static const std::vector<a_patchscout_row> table = {
#include "tools/patchscout/components.inc"
    };
    return table;
}

std::vector<a_patchscout_component> patchscout_components(const std::vector<a_patchscout_row>& table) {
    // Constructs one component from each row, in table order; that order later decides the numbers
    // in the request.
    return std::vector<a_patchscout_component>(table.begin(), table.end());
}

void patchscout_probe(a_patchscout_component& component, const std::string& install_dir, bool monitoring) {
    // Set first, so that each early return below leaves "not installed" rather than "not probed".
    component.found = 0;
    if (component.row->kind == PATCHSCOUT_MONITORING && !monitoring) return;
    bool found = probe_under(component, install_dir);
    if (!found && component.row->kind != PATCHSCOUT_DEVICE) {
        std::string shared = shared_install_dir();
        // The empty check matters: with an empty directory the probe would be looked up relative
        // to the current one.
        found = !shared.empty() && probe_under(component, shared);
    }
    if (!found) return;
    component.found = 1;
    // Needs component.path, which the successful probe has just filled in.
    read_version(component);
}

const char* patchscout_os_name(const a_patchscout_component* component) {
    if (component != nullptr && component->row->kind == PATCHSCOUT_DEVICE) return "WINCE";
    return component != nullptr && component->row->bitness == 64 ? "LINUX_X64" : "LINUX_X86";
}

std::string patchscout_service_url() {
    return std::string("http://") + PATCHSCOUT_UPDATE_HOST + "/update_checker/updateservice";
}

// Found components are numbered from 1 in table order. Version and system are sent only where they
// differ from the previous found component: two with the same version V and system give
// p1=a&v1=V&os1=LINUX_X64&p2=b. The receiver therefore has to carry values forward, and reordering
// the components changes which parameters appear.
std::string patchscout_update_url(const std::vector<a_patchscout_component>& components) {
    std::string query = patchscout_service_url() + "?";
    const a_patchscout_component* previous = nullptr;
    int number = 0;
    for (const a_patchscout_component& component : components) {
        if (component.found != 1) continue;
        a_version_number version = component.version;
        const char* version_text = version.to_string();
        const char* os = patchscout_os_name(&component);
        ++number;
        if (previous == nullptr) {
            query += std::string("vendor1=") + kVendor + "&";
            append_parameter(query, "p", number, component.row->short_code);
            append_parameter(query, "v", number, version_text);
            append_parameter(query, "os", number, os);
        } else {
            a_version_number previous_version = previous->version;
            append_parameter(query, "p", number, component.row->short_code);
            if (ut_stricmp(version_text, previous_version.to_string()) != 0)
                append_parameter(query, "v", number, version_text);
            if (strcmp(os, patchscout_os_name(previous)) != 0) append_parameter(query, "os", number, os);
        }
        // Moves on only for found components, since those skipped above send nothing to compare
        // with.
        previous = &component;
    }
    query.pop_back();
    // This is the pointer size of the running program, 64 in a 64-bit build, not the bitness of a
    // component.
    query += "&bitness=" + std::to_string(sizeof(void*) * 8);
    return query;
}

bool patchscout_value_after(const char* file, char* out, size_t size, const char* pattern,
                            const char* delimiters) {
    int fd = ut_open(file, O_RDONLY, 0);
    if (fd < 0) return false;
    char bytes[kTextProbeBytes];
    // A single read, so a pattern or value beyond the first 2048 bytes is not seen. The bytes have
    // no terminator, which is why the search uses memmem with explicit lengths.
    ssize_t got = ut_read(fd, bytes, sizeof bytes);
    ut_close(fd);
    if (got <= 0) return false;
    size_t pattern_length = strlen(pattern);
    const char* at = static_cast<const char*>(memmem(bytes, size_t(got), pattern, pattern_length));
    if (at == nullptr) return false;
    const char* value = at + pattern_length;
    const char* end = bytes + got;
    size_t length = 0;
    while (value + length < end && !is_delimiter(value[length], delimiters)) ++length;
    // With size 32 a value of 31 characters fits and one of 32 does not. The result is true in
    // both cases, so a caller that needs the value must also check for an empty out; when the
    // result is false, out is left untouched.
    if (length < size) {
        memcpy(out, value, length);
        out[length] = '\0';
    } else if (size > 0) {
        out[0] = '\0';  // a value too long for out is none
    }
    return true;
}
