#ifndef PROBE_OPTIONS_H
#define PROBE_OPTIONS_H
// buildprobe's command line.

enum probe_mode { PROBE_FILE_REPORT, PROBE_SCAN, PROBE_CHECK };

struct a_probe_options {
    probe_mode mode;
    bool list;       // -v
    bool list_all;   // -a
    const char* key;  // -p
    bool scan_list;  // -iv toggles; on by default
    bool scan_list_all;  // -ia toggles
    bool scan_dump;      // -ie toggles
    bool extra;      // the hidden word was given
    bool extension;  // -e / -E after the hidden word
    bool encipher;   // -E
    bool quiet;      // -q
    const char* root;      // -r; null when not given or empty
    const char* out_path;  // -o
    const char* err_path;  // -O
    char* key_text;  // copy of the -K value, zeroed and freed by probe_options_free
    int first_file;  // index of the first file operand in argv
};

// Parses argv into options (cleared first); false on a usage error. The -K
// argument is overwritten with zeros once copied.
bool probe_parse_options(int argc, char** argv, a_probe_options* options);
void probe_options_free(a_probe_options* options);

#endif
