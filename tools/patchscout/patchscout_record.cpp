// installed.ini: one section per found component, then the URLs.
#include <sys/stat.h>

#include "os/workcore.h"
#include "tools/patchscout/patchscout.h"

namespace {

const char kUrlsSection[] = "URLs";

}  // namespace

mode_t patchscout_umask() {
    // The mask can only be read by setting it, so the second call puts it back. Between the two
    // calls the whole process has mask 0, so no other thread should be creating files then.
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

c_inst_inifile::c_inst_inifile(const char* path)
    : c_cfg_inifile(path, 1, 0, 1, c_cfg_inifile_base::SEARCH_KIND_NO_USER, 0, 0) {
    ut_safe_pthread_mutex_init(&mutex, nullptr);
}

c_inst_inifile::~c_inst_inifile() {
    // This has to happen here: once the base destructor runs, virtual calls no longer reach this
    // class's lock and unlock.
    close();
    ut_safe_pthread_mutex_destroy(&mutex);
}

void c_inst_inifile::lock() {
    if (mutex != nullptr) pthread_mutex_lock(mutex);
}

void c_inst_inifile::unlock() {
    if (mutex != nullptr) pthread_mutex_unlock(mutex);
}

void patchscout_record(const std::string& install_dir, const std::vector<a_patchscout_component>& components) {
    const std::string path = install_dir + "installed.ini";
    c_inst_inifile ini(path.c_str());
    if (!ini.create_locked()) return;
    c_cfg_section urls(kUrlsSection);
    for (const a_patchscout_component& component : components) {
        // Skips components that were not found (0) as well as those never probed (-1).
        if (component.found != 1) continue;
        a_version_number version = component.version;
        c_cfg_section section(component.row->code);
        section.set_value("vendor", "Plexwork");
        section.set_value("p", component.row->short_code);
        section.set_value("v", version.to_string());
        section.set_value("os", patchscout_os_name(&component));
        ini.put_section(&section);
    }
    const std::string url = patchscout_update_url(components);
    urls.set_value("GetUpdates", url.c_str());
    // The update URL already has its query part, so the extra parameter is joined with '&'.
    urls.set_value("CheckYesNo", (url + "&confirm=true").c_str());
    ini.put_section(&urls);
    ini.close();
    // Set after closing, by path: 0644 less the mask, so a mask of 027 gives 0640.
    chmod(path.c_str(), 0644 & ~patchscout_umask());
}
