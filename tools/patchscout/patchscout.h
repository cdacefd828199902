#ifndef PATCHSCOUT_H
#define PATCHSCOUT_H
// patchscout: finds the installed product components, records them in the
// installation's installed.ini and writes the update-check pages.
#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "utils/ut_inifile.h"
#include "utils/ut_version_block.h"

enum a_patchscout_kind {
    PATCHSCOUT_ORDINARY,
    PATCHSCOUT_DOCUMENTATION,  // version from its version.txt
    PATCHSCOUT_DEVICE,         // reported as WINCE, never searched in the shared directory
    PATCHSCOUT_MONITORING,     // probed only on request
};

constexpr int PATCHSCOUT_MAX_PROBES = 4;
constexpr size_t PATCHSCOUT_PATH_SIZE = 4096;

struct a_patchscout_row {
    const char* code;
    const char* short_code;
    a_patchscout_kind kind;
    int bitness;
    const char* probes[PATCHSCOUT_MAX_PROBES];
};

struct a_patchscout_component {
    explicit a_patchscout_component(const a_patchscout_row& table_row);

    const a_patchscout_row* row;
    int found = -1;  // -1 not probed, 0 not installed, 1 installed
    char path[PATCHSCOUT_PATH_SIZE] = "";
    a_version_number version;
};

// The shipped component table.
const std::vector<a_patchscout_row>& patchscout_component_table();
std::vector<a_patchscout_component> patchscout_components(const std::vector<a_patchscout_row>& table);

// Probes one component under install_dir (which ends with '/'), then reads
// its version.
void patchscout_probe(a_patchscout_component& component, const std::string& install_dir, bool monitoring);
// "WINCE", "LINUX_X64" or "LINUX_X86"; a null component counts as 32-bit.
const char* patchscout_os_name(const a_patchscout_component* component);

// The update service's request for the found components, "&bitness=NN"
// included.
std::string patchscout_update_url(const std::vector<a_patchscout_component>& components);
std::string patchscout_service_url();

// The text after pattern in the first 2048 bytes of file, up to the first of
// delimiters, into out when it fits in size bytes with its terminator (else
// out becomes empty); true when the pattern was found.
bool patchscout_value_after(const char* file, char* out, size_t size, const char* pattern,
                            const char* delimiters);

// installed.ini: plain storage, no per-user copy, lock hooks on a pooled
// mutex.
class c_inst_inifile : public c_cfg_inifile {
public:
    explicit c_inst_inifile(const char* path);
    // Closes the file while the hooks still work, then returns the mutex.
    ~c_inst_inifile() override;
    void lock() override;
    void unlock() override;

    pthread_mutex_t* mutex = nullptr;
};

// Results of the page writers: 1 ends the program with that status.
enum {
    PATCHSCOUT_OK = 0,
    PATCHSCOUT_SECTION_VANISHED = 1,
};

// The process's file-mode creation mask, left as it is.
mode_t patchscout_umask();

// Recreates install_dir + "installed.ini" with a section per found
// component and the URLs section. A file that cannot be created is skipped.
void patchscout_record(const std::string& install_dir, const std::vector<a_patchscout_component>& components);

constexpr int PATCHSCOUT_LANGUAGES = 5;  // en, de, fr, ja, zh
extern const char* const patchscout_languages[PATCHSCOUT_LANGUAGES];

// The whole page in its language's encoding into page; the hidden fields
// come from ini (none when it does not open).
int patchscout_page_text(std::string& page, c_cfg* ini, int language);
// Rewrites every update-check page under install_dir + "support/" and
// creates each language's updchk.html.
int patchscout_write_pages(const std::string& install_dir, c_cfg* ini);

#endif
