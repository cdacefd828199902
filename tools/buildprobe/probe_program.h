#ifndef PROBE_PROGRAM_H
#define PROBE_PROGRAM_H
// buildprobe's start-up and modes; main only calls probe_main.
#include "probe_options.h"
#include "probe_sink.h"

struct a_probe_program {
    a_probe_options options;
    bool banner_shown;
    a_probe_sink* out;      // report
    a_probe_sink* err;      // messages
    a_probe_sink* discard;  // created and closed, never written to
};

extern const char probe_banner[];

// The exit status of a whole run.
int probe_main(int argc, char** argv);

// Writes the banner line to standard error, once per run, unless quiet.
void probe_show_banner(a_probe_program* program);
// Banner and the internal-error line `number` on standard error unless
// quiet; returns 255.
int probe_internal_error(a_probe_program* program, int number);
// Wraps out in a cipher sink when enciphering is asked for; 255 after the
// internal-error line when that fails, else 0.
int probe_wrap_cipher(a_probe_program* program);

#endif
