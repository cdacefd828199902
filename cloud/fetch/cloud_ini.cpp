/*
 * Reads single values from the ini files of an installation and turns them into paths, server
 * addresses and a yes or no about the agent. Most reads pass through readIniValue and
 * withIniSection, which open the file, lend the section to a callback and release both again. The
 * data root from cloudinstall.ini comes first: the partner certificate and the server addresses
 * are looked up below it and yield nothing when it is empty. The agent file is polled separately
 * until it matches or the time runs out. Each read opens its file anew, so nothing is cached
 * between calls.
 */
#include "cloud/fetch/cloud_ini.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "utils/etc/ut_bounded.h"
#include "utils/ut_install_search.h"
#include "utils/ut_path.h"
#include "utils/ut_syscall.h"

namespace {

enum : size_t { PATH_SIZE = 8193, VALUE_SIZE = 4096, COUNT_SIZE = 16 };
enum : int { SERVER_DIRECTORIES = 25, AGENT_POLL_MS = 100, AGENT_OPEN_TRIES = 10 };

const char AGENT_STATE[] = "4";

std::string dataRootOf(const char* directory) {
    char root[VALUE_SIZE];
    cloudDataRoot(root, sizeof root, directory);
    return root;
}

std::string partnersFile(const std::string& root) { return root + "/cloudpartners.ini"; }

// The buffer starts zero-filled, so the result is a valid string even if readIniValue returns
// early. A value keeps at most size - 1 characters: 15 for the partner count, which therefore fits
// a 64-bit number.
std::string readValue(const std::string& path, const char* section, const char* key, size_t size = VALUE_SIZE) {
    std::vector<char> value(size);
    readIniValue(value.data(), size, path.c_str(), section, key);
    return value.data();
}

// n of a key that is "primary." and n printed in decimal (any case), else 0.
long long primaryNumber(const char* key) {
    static const char prefix[] = "primary.";
    if (strncasecmp(key, prefix, sizeof prefix - 1) != 0) return 0;
    const char* digits = key + sizeof prefix - 1;
    // Refusing a leading zero gives each number one spelling: "primary.2" counts, "primary.02"
    // does not. At most 18 digits keep n below 10^18, so the sum cannot overflow. An empty rest
    // fails the first test.
    if (digits[0] < '1' || digits[0] > '9' || strlen(digits) > 18) return 0;
    long long n = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        n = n * 10 + (*p - '0');
    }
    return n;
}

// One look at the agent file; tries opens one second apart.
bool agentReports(const char* path, const char* version, int tries) {
    c_cfg_inifile file(path, 1, 0, 1, c_cfg_inifile_base::SEARCH_KIND_NO_USER, 0, 0);
    if (!file.open_read_retry(tries, 0)) return false;
    bool versionMatches = false;
    bool stateMatches = false;
    c_cfg_section* section = file.get_section("agent");
    if (section != nullptr) {
        const char* shown = section->get_value("software-version");
        versionMatches = shown != nullptr && strncmp(shown, version, strlen(version)) == 0;
        const char* state = section->get_value("state");
        // Only the first character counts, so "40" matches as well as "4".
        stateMatches = state != nullptr && state[0] == AGENT_STATE[0];
        file.free_section(section);
    }
    file.close();
    return versionMatches && stateMatches;
}

}  // namespace

c_cfg_inifile_encrypted::c_cfg_inifile_encrypted(const char* path, int no_user_dir, int max_sections, int search,
                                                 int search_kind, int fileops_mode)
    : c_cfg_inifile_base(path, no_user_dir, max_sections, search, search_kind, fileops_mode, 1) {}

c_cfg_inifile_encrypted::~c_cfg_inifile_encrypted() = default;

// Both filters leave the text untouched and report 1.
int c_cfg_inifile_encrypted::filter_write(char*, uint32_t) { return 1; }
int c_cfg_inifile_encrypted::filter_read(char*, uint32_t) { return 1; }

namespace {

// Calls use(section) with the section of the file when it opens and holds it.
template <typename Use>
void withIniSection(const char* path, const char* section, Use use) {
    c_cfg_inifile_encrypted file(path, 1, 0, 1, c_cfg_inifile_base::SEARCH_KIND_NO_USER, 0);
    if (!file.open_read()) return;
    c_cfg_section* found = file.get_section(section);
    if (found != nullptr) {
        // The section is lent only for the duration of the call, so a callback has to copy what it
        // wants to keep.
        use(*found);
        file.free_section(found);
    }
    file.close();
}

}  // namespace

void readIniValue(char* destination, size_t size, const char* path, const char* section, const char* key) {
    if (size == 0 || section == nullptr || key == nullptr) return;
    // Cleared before the file is opened, so every later miss leaves an empty string rather than
    // the caller's old text.
    destination[0] = '\0';
    withIniSection(path, section, [&](const c_cfg_section& found) {
        const char* value = found.get_value(key);
        if (value != nullptr) ut_strncpy_bounded(destination, size, value, strlen(value), nullptr, nullptr);
    });
}

void cloudDataRoot(char* destination, size_t size, const char* directory) {
    std::string path = std::string(directory) + "/cloudinstall.ini";
    if (path.size() >= PATH_SIZE) path.resize(PATH_SIZE - 1);
    readIniValue(destination, size, path.c_str(), "dirs", "dataroot");
}

void cloudInstallDir(char* destination, size_t size) {
    if (size == 0) return;
    destination[0] = '\0';
    char program[VALUE_SIZE];
    program[0] = '\0';
    ut_get_exe_path(program, sizeof program);
    ut_path_strip_name(nullptr, program);
    // A variable that is set ends the search even when its value is empty; only an unset one leads
    // to the path built below.
    if (ut_getenv_copy("CLOUDINSTALL_DIR", destination, size) != nullptr) return;
    // The path is joined as text and not resolved: a program /a/b/tool gives "/a/b/../..".
    ut_strcpy_bounded(destination, size, program, nullptr, nullptr);
    ut_strcat_bounded(destination, size, "..", nullptr, nullptr);
    ut_path_add_separator(nullptr, destination, size, nullptr);
    ut_strcat_bounded(destination, size, "..", nullptr, nullptr);
}

void cloudPartnerCertificatePath(char* destination, size_t size, const char* directory) {
    if (size == 0) return;
    destination[0] = '\0';
    std::string root = dataRootOf(directory);
    // An empty data root or certificate name returns here or below with destination already empty,
    // so callers can test for that.
    if (root.empty()) return;
    std::string cert = readValue(partnersFile(root), "partners", "cert");
    if (cert.empty()) return;
    std::string path = root + "/zqccertificate/" + cert;
    ut_strcpy_bounded(destination, size, path.c_str(), nullptr, nullptr);
}

void cloudServerAddresses(std::vector<std::string>& addresses, const char* directory) {
    std::string root = dataRootOf(directory);
    if (root.empty()) return;
    // All 25 numbers are tried, so a gap does not end the search: servers 1 and 25 are both found
    // when nothing lies between them.
    for (int n = 1; n <= SERVER_DIRECTORIES; ++n) {
        std::string host = readValue(root + "/server-" + std::to_string(n) + "/address.ini", "server", "host");
        if (!host.empty()) addresses.push_back(host);
    }
    std::string countText = readValue(partnersFile(root), "partners", "pcount", COUNT_SIZE);
    if (countText.empty()) return;
    // Text that is not a number gives 0. With 0 or a negative count no entry passes the range test
    // below, and only the server hosts remain.
    long count = strtol(countText.c_str(), nullptr, 10);
    // The keys "primary.1" to "primary.<count>" that the file holds, by
    // number: a count far beyond the file's entries costs nothing.
    std::map<long long, std::string> primaries;
    withIniSection(partnersFile(root).c_str(), "partners", [&](const c_cfg_section& partners) {
        c_cfg_entry_iter entries(const_cast<c_cfg_section*>(&partners));
        while (c_cfg_entry* entry = entries.next()) {
            long long n = primaryNumber(entry->key);
            // The first entry for a number wins, and later duplicates are skipped even when the
            // first one has an empty value.
            if (n < 1 || n > count || primaries.count(n) != 0) continue;
            std::vector<char> value(VALUE_SIZE);
            ut_strncpy_bounded(value.data(), value.size(), entry->value, strlen(entry->value), nullptr, nullptr);
            primaries[n] = value.data();
        }
    });
    for (const auto& primary : primaries) {
        if (!primary.second.empty()) addresses.push_back(primary.second);
    }
}

bool cloudAgentSoftwareVersion(const char* directory, const char* version, int limitMs) {
    if (limitMs <= 0) return false;
    std::string path = std::string(directory) + "/agent/cloudagent.ini";
    const uint64_t deadline = ut_monotonic_ms() + uint64_t(limitMs);
    for (uint64_t now = ut_monotonic_ms(); now < deadline; now = ut_monotonic_ms()) {
        // Rounded up to whole seconds, because opens are a second apart: 200 ms left gives one
        // try, 5000 ms gives five, and 60000 ms is capped at ten. The loop condition guarantees at
        // least one.
        uint64_t secondsLeft = (deadline - now + 999) / 1000;
        int tries = secondsLeft < uint64_t(AGENT_OPEN_TRIES) ? int(secondsLeft) : AGENT_OPEN_TRIES;
        if (agentReports(path.c_str(), version, tries)) return true;
        ut_sleep_ms(AGENT_POLL_MS);
    }
    return false;
}
