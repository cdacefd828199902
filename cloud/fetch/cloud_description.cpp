/*
 * Loads an install description in stages: read the file, unwrap it if hidden, convert its
 * character set, then cut it into fixed fields. Each stage runs only if the one before returned 0,
 * and a failure travels up as a message number. The fixed fields and the manifest share one text
 * and one read position, so the fields must be taken before the first manifest entry is asked for.
 * After a successful load the position rests on the manifest, ready for checking or staging.
 */
#include "cloud/fetch/cloud_description.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "utils/locale/ut_converter_select.h"
#include "utils/locale/ut_locale.h"
#include "utils/ut_hidden.h"
#include "utils/ut_secret.h"
#include "utils/ut_syscall.h"

ssize_t (*cloud_description_read)(int fd, void* buffer, size_t size) = ut_read;

namespace {

enum : size_t { MANIFEST_LINE_SIZE = 4098, SIZE_DIGITS = 10 };

// The lines in order with their buffer sizes; a line must be shorter.
struct DescriptionLine {
    // A pointer to member lets one loop fill the whole structure from the table.
    std::string CloudInstallDescription::*field;
    size_t size;
};

// Row order is the line order in the file, so moving a row shifts values into the wrong fields.
// The row count must match CLOUD_DESCRIPTION_LINES: a missing row would be a null member pointer.
const DescriptionLine description_lines[CLOUD_DESCRIPTION_LINES] = {
    {&CloudInstallDescription::host_name, 256},      {&CloudInstallDescription::servers, 2048},
    {&CloudInstallDescription::cloud_name, 256},     {&CloudInstallDescription::tcp_port, 20},
    {&CloudInstallDescription::http_port, 20},       {&CloudInstallDescription::https_port, 20},
    {&CloudInstallDescription::unused, 256},         {&CloudInstallDescription::version_label, 256},
    {&CloudInstallDescription::software_version, 256}, {&CloudInstallDescription::run_as_user, 256},
    {&CloudInstallDescription::address_list, 2048},  {&CloudInstallDescription::cloud_id, 256},
    {&CloudInstallDescription::install_dir, 4096},   {&CloudInstallDescription::data_dir, 4096},
    {&CloudInstallDescription::create_server, 256},  {&CloudInstallDescription::tcp_range, 256},
    {&CloudInstallDescription::http_range, 256},     {&CloudInstallDescription::https_range, 256},
    {&CloudInstallDescription::staging_id, 256},
};

// The whole file into bytes: 0 or the message of the failure.
unsigned readFile(const char* path, std::vector<char>* bytes) {
    a_file_stat status;
    if (ut_stat(path, &status) != 0) return CLOUD_MSG_DESCRIPTION_MISSING;
    // Turning away size 0 here also means that unwrap never gets an empty buffer.
    if (status.size <= 0) return CLOUD_MSG_DESCRIPTION_EMPTY;
    bytes->resize(size_t(status.size));
    int fd = ut_open(path, O_RDONLY, 0);
    if (fd < 0) return CLOUD_MSG_DESCRIPTION_MISSING;
    // One read has to deliver the full size seen by ut_stat; a short count or an error is reported
    // as damage.
    ssize_t got = cloud_description_read(fd, bytes->data(), bytes->size());
    ut_close(fd);
    return got == ssize_t(bytes->size()) ? 0u : unsigned(CLOUD_MSG_DESCRIPTION_DAMAGED);
}

// The payload of a hidden file, or the bytes of a plain one.
unsigned unwrap(std::vector<char>& bytes, std::string* payload) {
    // Kind 2 is the one that gets unwrapped. Any other content is taken as plain text up to its
    // first NUL byte.
    if (ut_hidden_buffer_kind(bytes.data(), uint32_t(bytes.size())) != 2) {
        payload->assign(bytes.data(), strnlen(bytes.data(), bytes.size()));
        return 0;
    }
    std::vector<char> unwrapped(bytes.size() * 2 + 1);
    // Goes in as the size of the output buffer and afterwards bounds the search for the NUL, so
    // the payload needs no terminator.
    uint32_t length = uint32_t(unwrapped.size());
    int status = 0;
    if (ut_unwrap_hidden_buffer(bytes.data(), uint32_t(bytes.size()), unwrapped.data(), &length, &status) != 1 ||
        status != 1) {
        return CLOUD_MSG_DESCRIPTION_DAMAGED;
    }
    payload->assign(unwrapped.data(), strnlen(unwrapped.data(), length));
    return 0;
}

unsigned convert(UTLocale* locale, const std::string& payload, std::string* text) {
    CharsetConverter converter(locale, locale->os_charset, locale->utf8);
    if (converter.is_identity()) {
        *text = payload;
        converter.close();
        return 0;
    }
    // Allows three output bytes for each input byte and one more: a payload of 100 bytes gets 301.
    std::vector<char> buffer(payload.size() * 3 + 1);
    size_t written = 0;
    int result = converter.convert_string(buffer.data(), buffer.size(), &written, payload.c_str(), payload.size());
    converter.close();
    if (result != UT_CONV_OK) return CLOUD_MSG_DESCRIPTION_DAMAGED;
    text->assign(buffer.data(), written);
    return 0;
}

}  // namespace

bool CloudEndsWith(const std::string& text, const char* tail) {
    size_t length = strlen(tail);
    // The size test must come first, as the subtraction would wrap round for a text shorter than
    // tail.
    return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

unsigned CloudDescriptionText::takeLine(std::string* field, size_t size) {
    // A NUL ends the text just as its real end does. An empty line is different: it has a '\n' at
    // position and gives an empty field.
    if (position >= text.size() || text[position] == '\0') return CLOUD_MSG_DESCRIPTION_LINE;
    size_t end = text.find('\n', position);
    size_t stop = end == std::string::npos ? text.size() : end;
    // size counts a terminator, so a port field of 20 takes 19 characters. On failure the position
    // stays where it was.
    if (stop - position >= size) return CLOUD_MSG_DESCRIPTION_LINE;
    field->assign(text, position, stop - position);
    position = end == std::string::npos ? stop : end + 1;
    return 0;
}

int CloudDescriptionText::nextEntry(CloudManifestEntry* entry) {
    for (;;) {
        if (position >= text.size()) return 0;
        size_t end = text.find('\n', position);
        size_t stop = end == std::string::npos ? text.size() : end;
        // The position does not move here, so another call would give -1 again; callers have to
        // stop.
        if (stop - position >= MANIFEST_LINE_SIZE) return -1;
        std::string line(text, position, stop - position);
        position = end == std::string::npos ? stop : end + 1;

        // "12,F a/b" gives size 12, type 'F' and path "a/b". At most ten digits are taken, which
        // always fit 64 bits; an eleventh becomes the first character of the text.
        size_t digits = 0;
        while (digits < line.size() && digits < SIZE_DIGITS && line[digits] >= '0' && line[digits] <= '9') ++digits;
        entry->size = digits > 0 ? strtoull(line.substr(0, digits).c_str(), nullptr, 10) : 0;
        if (digits < line.size() && line[digits] == ',') ++digits;
        entry->text = line.substr(digits);
        // Also keeps substr(2) in range. A text of exactly two characters gets through with an
        // empty path, which CloudCheckManifest refuses.
        if (entry->text.size() < 2) continue;
        if (entry->text.size() > 3 && CloudEndsWith(entry->text, ".so.1")) continue;
        entry->type = entry->text[0];
        entry->path = entry->text.substr(2);
        return 1;
    }
}

unsigned CloudReadInstallDescription(const char* path, UTLocale* locale, CloudInstallDescription* description,
                                     CloudDescriptionText* text) {
    std::vector<char> bytes;
    unsigned failure = readFile(path, &bytes);
    std::string payload;
    if (failure == 0) failure = unwrap(bytes, &payload);
    if (failure == 0) failure = convert(locale, payload, &text->text);
    // Stands before the failure check so that the unwrapped payload is wiped on both outcomes.
    ut_wipe_secret(payload);
    if (failure != 0) return failure;

    // The caller may pass an object that has been read from before, so the position starts over.
    text->position = 0;
    for (const DescriptionLine& line : description_lines) {
        failure = text->takeLine(&(description->*line.field), line.size);
        if (failure != 0) return failure;
    }
    // Both name a directory of the software path.
    if (description->version_label.find('/') != std::string::npos ||
        description->software_version.find('/') != std::string::npos) {
        return CLOUD_MSG_DESCRIPTION_LINE;
    }
    return 0;
}

bool CloudUnsafeManifestPath(const std::string& path) {
    std::string local = path;
    for (char& c : local) {
        if (c == '\\') c = '/';
    }
    if (local.empty() || local[0] == '/') return true;
    size_t start = 0;
    // Compares whole components: "a/../b" is caught at its second one, while "..b" passes. With <=
    // a trailing slash leads to one last empty component, for which start equals the size and
    // compare is still valid.
    while (start <= local.size()) {
        size_t slash = local.find('/', start);
        size_t end = slash == std::string::npos ? local.size() : slash;
        if (local.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// text is taken by value, so the walk moves a copy and the caller's position stays on the first
// entry. An overlong line leaves *offending untouched.
unsigned CloudCheckManifest(CloudDescriptionText text, std::string* offending) {
    CloudManifestEntry entry;
    for (int got; (got = text.nextEntry(&entry)) != 0;) {
        if (got < 0) return CLOUD_MSG_DESCRIPTION_LINE;
        if (CloudUnsafeManifestPath(entry.path)) {
            *offending = entry.text;
            return CLOUD_MSG_STAGING_FAILED;
        }
    }
    return 0;
}
