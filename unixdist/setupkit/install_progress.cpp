/*
 * Shows one progress line that is rewritten in place for each file, then passes the same file to
 * the install log if one is set.
 */
#include "unixdist/setupkit/install_progress.h"

#include <cstring>

#include "unixdist/setupkit/tic/mode_string.h"

FILE* install_progress_stream = nullptr;

namespace {

FILE* progress_out()
{
    return install_progress_stream ? install_progress_stream : stdout;
}

}  // namespace

void InstallProgress::clear()
{
    total = 0;
    done = 0;
    width = 0;
}

int InstallProgress::update(const char* path, uint32_t size)
{
    done += size;
    // Nothing to divide by when every selected file is empty.
    int percent = total == 0 ? 100 : (int)(done * 100 / total);
    char line[80];
    snprintf(line, sizeof line, "%3d%% %s", percent, path);
    FILE* out = progress_out();
    // Padding to the previous width wipes a longer predecessor: after 40 characters, a
    // 25-character line gets 15 spaces. The carriage return keeps the cursor on the line, and
    // without a newline the flush is what makes it appear.
    fprintf(out, "%-*s\r", width, line);
    fflush(out);
    width = (int32_t)strlen(line);
    return 0;
}

void InstallProgress::finish()
{
    if (width > 0) {
        FILE* out = progress_out();
        fprintf(out, "%-*s\n", width, " ");
        fflush(out);
    }
}

void SetupkitTic::on_extract(const char* path, uint32_t size, uint32_t mode, uint64_t, uint64_t)
{
    if (progress)
        progress->update(path, size);
    if (log) {
        fprintf(log, "%s %10lu %s\n", mode_string(mode), (unsigned long)size, path);
        fflush(log);
    }
}
