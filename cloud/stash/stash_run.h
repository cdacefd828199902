#ifndef STASH_RUN_H
#define STASH_RUN_H
// The archiver's command line and its modes: building an archive, listing
// or extracting one, and running the archive the program itself is.
#include "cloud/stash/stash_archive.h"

// The own file of the program, and the path that names it in messages.
extern const char kStashOwnFile[];
const char* stash_own_path();

// Parses argv[1...] (already "@"-expanded) and runs the build, list or
// extract mode; the exit code, -1 for a rejected command line.
int parse_build_arguments(int argc, char** argv);

// Mode 0 (-a), 'f' (-af), 'r' (-ar) or 'p' (-ap): the file, or every file
// of the directory tree. The last file entry made, or NULL.
FileContent* add_path(const char* path, const char* destination, int mode);
EnvVar* add_environment(const char* name, const char* value, uint8_t flag);
Command* add_command(const char* program, const char* arguments);

// Lists (when verbose or list is on) and deletes the created objects and
// the entries.
void release_entries();
// Extracts every file entry; message 3 for none.
int extract_all();

// Runs the archive that the table of contents holds, with the arguments
// after the program's name.
int run_archive(int argc, char** argv);
// Makes the directory and its missing parents, recording each one made.
int make_directories(const char* path);
int make_directory(const char* path);
// Sets the table's environment variables; always 1.
int apply_environment();
// Runs the commands one after another; always 1.
int run_commands(int argc, char** argv);
// Removes what was created (unless keep is on), then release_entries.
int remove_created();
// Stores the last command's exit code; 1 when it is 0.
int set_command_exit_code(unsigned char code);
// The last command's code when not 0; else 1 when anything was logged.
int exit_code();

#endif
