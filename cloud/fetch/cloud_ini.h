#ifndef CLOUD_FETCH_CLOUD_INI_H
#define CLOUD_FETCH_CLOUD_INI_H
// The ini files of an installed cloud host: the data root in
// cloudinstall.ini, the partners and servers under it, and the agent's
// cloudagent.ini.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "utils/ut_inifile.h"

// An ini file stored hidden; reading takes a plain file as it is.
class c_cfg_inifile_encrypted : public c_cfg_inifile_base {
public:
    c_cfg_inifile_encrypted(const char* path, int no_user_dir, int max_sections, int search, int search_kind,
                            int fileops_mode);
    ~c_cfg_inifile_encrypted() override;

    void lock() override {}
    void unlock() override {}

private:
    int filter_write(char* text, uint32_t length) override;
    int filter_read(char* text, uint32_t length) override;
};

// The key's value in the section of the file, cut to size; empty when the
// file, the section or the key is missing. A size of 0 or a missing section
// or key name leaves destination as it is.
void readIniValue(char* destination, size_t size, const char* path, const char* section, const char* key);
// "dataroot" of [dirs] in directory/cloudinstall.ini.
void cloudDataRoot(char* destination, size_t size, const char* directory);
// CLOUDINSTALL_DIR when set (even empty), else two levels above the
// program's directory.
void cloudInstallDir(char* destination, size_t size);
void cloudPartnerCertificatePath(char* destination, size_t size, const char* directory);
// The host of each server directory, then each primary partner.
void cloudServerAddresses(std::vector<std::string>& addresses, const char* directory);
// True when directory/agent/cloudagent.ini shows the expected version and
// state 4 within limitMs, measured on the monotonic clock.
bool cloudAgentSoftwareVersion(const char* directory, const char* version, int limitMs);

#endif
