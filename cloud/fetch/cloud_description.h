#ifndef CLOUD_FETCH_CLOUD_DESCRIPTION_H
#define CLOUD_FETCH_CLOUD_DESCRIPTION_H
// The install description nimbrainstall.ini: a hidden (or plain) UTF-8 text
// of 19 lines, then the manifest of the files to stage, one entry a line.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

class UTLocale;

enum : unsigned {
    CLOUD_MSG_DESCRIPTION_LINE = 26395,
    CLOUD_MSG_DESCRIPTION_MISSING = 26400,
    CLOUD_MSG_DESCRIPTION_DAMAGED = 26401,
    CLOUD_MSG_DESCRIPTION_EMPTY = 26407,
    CLOUD_MSG_STAGING_FAILED = 26398,
};

enum { CLOUD_DESCRIPTION_LINES = 19 };

struct CloudInstallDescription {
    std::string host_name;
    std::string servers;
    std::string cloud_name;
    std::string tcp_port;
    std::string http_port;
    std::string https_port;
    std::string unused;
    std::string version_label;
    std::string software_version;
    std::string run_as_user;
    std::string address_list;
    std::string cloud_id;
    std::string install_dir;
    std::string data_dir;
    std::string create_server;
    std::string tcp_range;
    std::string http_range;
    std::string https_range;
    std::string staging_id;
};

// One line of the manifest.
struct CloudManifestEntry {
    uint64_t size = 0;     // 0: no size check
    char type = '\0';      // 'D' for a directory
    std::string text;      // the line after the size and its comma
    std::string path;      // from the third character of text
};

// The converted text and the read position in it.
class CloudDescriptionText {
public:
    explicit CloudDescriptionText(const std::string& text = std::string()) : text(text), position(0) {}

    // The next line into field: 0, or CLOUD_MSG_DESCRIPTION_LINE when the
    // text has ended or the line needs size bytes or more.
    unsigned takeLine(std::string* field, size_t size);
    // The next manifest entry: 1, 0 at the end, or -1 for a line of 4098
    // characters or more. Entries ending in ".so.1" and lines without a path
    // are passed over.
    int nextEntry(CloudManifestEntry* entry);

    std::string text;
    size_t position;
};

// Reads, unwraps, converts and splits path: 0, or the message number of
// the failure. text keeps the manifest for the enrolment.
unsigned CloudReadInstallDescription(const char* path, UTLocale* locale, CloudInstallDescription* description,
                                     CloudDescriptionText* text);
// 0 when every entry of the manifest stays below the staging directory,
// else the message for the first that does not; *offending receives its
// entry text.
unsigned CloudCheckManifest(CloudDescriptionText text, std::string* offending);
// A manifest path with "\" turned into "/" that is empty, absolute or has a
// ".." component.
bool CloudUnsafeManifestPath(const std::string& path);

bool CloudEndsWith(const std::string& text, const char* tail);

// Test seam: the read of the file's bytes.
extern ssize_t (*cloud_description_read)(int fd, void* buffer, size_t size);

#endif
