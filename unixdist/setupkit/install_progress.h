#ifndef SETUPKIT_INSTALL_PROGRESS_H
#define SETUPKIT_INSTALL_PROGRESS_H
// The progress line of an install and the MultiTic that shows it and
// writes the install log.
#include <cstdint>
#include <cstdio>

#include "unixdist/setupkit/tic/tic.h"

// Where progress lines go; null: standard output.
extern FILE* install_progress_stream;

struct InstallProgress {
    uint64_t total;  // sizes of the selected files with a stream
    uint64_t done;   // sizes announced so far, the current one included
    int32_t width;   // length of the line shown last; 0 before the first

    void clear();
    int update(const char* path, uint32_t size);
    // Blanks the last line and ends it.
    void finish();
};

class SetupkitTic : public MultiTic {
public:
    using MultiTic::MultiTic;
    ~SetupkitTic() override = default;
    // Progress (when set), then the log line (when a log is set).
    void on_extract(const char* path, uint32_t size, uint32_t mode, uint64_t done,
                    uint64_t total) override;

    InstallProgress* progress = nullptr;
};

#endif
