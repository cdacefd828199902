// Test driver for the version block, library loading, processor topology and
// machine services.
#include <stdio.h>
#include <string.h>

#include "utils/ut_cpu.h"
#include "utils/ut_dll.h"
#include "utils/ut_machine.h"
#include "utils/ut_process.h"
#include "utils/ut_storage.h"
#include "utils/ut_version_block.h"

namespace {

int usage()
{
    fprintf(stderr,
            "usage: utprobe version FILE [--follow] | fileversion FILE | patch FILE KEY LETTERS\n"
            "       utprobe dlopen PATH | topology | machine | mount PATH | run PROGRAM [ARG...]\n");
    return 1;
}

int show_version(const char *path, bool follow)
{
    // Static, so the block does not take up stack space.
    static a_version_block block;
    if (!a_version_block::read_file(path, &block, follow)) {
        fprintf(stderr, "utprobe: no version block in %s\n", path);
        return 1;
    }
    for (uint32_t i = 0; i < block.key_count; ++i) {
        const a_version_entry &e = block.entries[i];
        // Entries without a separator are passed over in silence.
        if (e.separator != NULL)
            printf("%s=%s\n", e.key, e.value);
    }
    for (uint32_t i = 0; i < block.extension_count; ++i) {
        const a_version_area &a = block.extensions[i];
        printf("area %c ", *a.letter);
        // The area is dumped as hex. The cast matters where char is signed: the byte 0xff would
        // otherwise print as ffffffff.
        for (uint32_t j = 0; j < a.length; ++j)
            printf("%02x", (unsigned char)a.area[j]);
        printf("\n");
    }
    return 0;
}

int show_file_version(const char *path)
{
    a_version_number version;
    if (!version.read_from_file(path)) {
        fprintf(stderr, "utprobe: no version in %s\n", path);
        return 1;
    }
    printf("%s\n", version.to_string());
    return 0;
}

int patch(const char *path, const char *key, const char *letters)
{
    static a_version_block block;
    // The order counts: the patch works on the block that read_file has just filled, and || skips
    // it when the read fails.
    if (!a_version_block::read_file(path, &block, 1) || !ut_patch_version_block(path, &block, key, letters)) {
        fprintf(stderr, "utprobe: cannot patch %s\n", path);
        return 1;
    }
    return 0;
}

// Callback for ut_set_dll_print_fn; it adds the line end itself.
void print_line(const char *text) { printf("%s\n", text); }

int load(const char *path)
{
    // Set before the load, so that what the library code prints during ut_dlopen reaches standard
    // output.
    ut_set_dll_print_fn(print_line);
    void *handle = ut_dlopen(path);
    if (handle == NULL) {
        char text[4096];
        // The error text is fetched straight after the failed load, before another call could
        // replace it. It goes to standard output, like the lines of print_line.
        ut_dlerror(text, sizeof text);
        printf("%s\n", text);
        return 1;
    }
    // The command tests loading alone, so the handle is closed at once.
    ut_dlclose(handle);
    return 0;
}

int topology()
{
    // build has to succeed first, because the pointer from ut_cpu_topology is used directly below.
    if (!a_cpu_topology::build(1)) {
        fprintf(stderr, "utprobe: cannot read the processor topology\n");
        return 1;
    }
    const a_cpu_topology *t = ut_cpu_topology();
    printf("configured %u\navailable %u\npackages %u\ncores_per_package %u\nthreads_per_core %u\n",
           t->configured, t->available, t->packages, t->cores_per_package, t->threads_per_core);
    return 0;
}

int machine()
{
    // The buffer is shared by the calls below, which is why each has its own printf: two of them
    // in one printf would overwrite each other's text before it is printed.
    char text[512];
    // Here the result is used as a success flag and the text is read from the buffer; the other
    // calls return the text to print.
    printf("uname_arch %s\n", ut_get_uname_arch(text, sizeof text) ? text : "(unknown)");
    printf("os_arch %s\n", ut_get_os_arch_name(text, sizeof text));
    printf("build_arch %s\n", ut_get_build_arch_name(text, sizeof text));
    printf("cpu_arch %s\n", ut_get_cpu_arch_name(text, sizeof text));
    printf("64bit_os %d\n", ut_is_64bit_os());
    printf("os_release %s\n", ut_get_os_release(text, sizeof text));
    printf("os_release_machine %s\n", ut_get_os_release_machine(text, sizeof text));
    printf("host %s\n", ut_get_host_name(text, sizeof text));
    printf("threaded %d\n", ut_is_threaded_process());
    return 0;
}

int mount(const char *path)
{
    char device[4097];
    char type[256];
    // Starts empty, so the line still prints properly if no name is stored.
    char kind[32] = "";
    // A result of 0 means that no mount was found; device and type are not read in that case.
    if (ut_find_mount(path, device, sizeof device, type, sizeof type) == 0) {
        fprintf(stderr, "utprobe: no mount for %s\n", path);
        return 1;
    }
    ut_device_kind_name(ut_device_kind(path), kind, sizeof kind);
    printf("device %s\ntype %s\nkind %s\ndisk_id %d\n", device, type, kind, ut_disk_id(path));
    return 0;
}

// The program's own code appears in the "exit=" line; the exit status folds it to 0 or 1.
int run(const char *program, const char *const *args)
{
    // args holds what follows the program name on the command line and ends with the NULL of argv.
    int code = ut_run_program(program, args, 1, NULL);
    printf("exit=%d\n", code);
    return code == 0 ? 0 : 1;
}

}  // namespace

// Commands are matched together with their argument count, so a wrong count ends in usage.
int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const char *command = argv[1];
    // The fourth argument has been compared with "--follow" by now, so argc == 4 alone can serve
    // as the flag.
    if (strcmp(command, "version") == 0 && (argc == 3 || (argc == 4 && strcmp(argv[3], "--follow") == 0)))
        return show_version(argv[2], argc == 4);
    if (strcmp(command, "fileversion") == 0 && argc == 3)
        return show_file_version(argv[2]);
    if (strcmp(command, "patch") == 0 && argc == 5)
        return patch(argv[2], argv[3], argv[4]);
    if (strcmp(command, "dlopen") == 0 && argc == 3)
        return load(argv[2]);
    if (strcmp(command, "topology") == 0 && argc == 2)
        return topology();
    if (strcmp(command, "machine") == 0 && argc == 2)
        return machine();
    if (strcmp(command, "mount") == 0 && argc == 3)
        return mount(argv[2]);
    if (strcmp(command, "run") == 0 && argc >= 3)
        return run(argv[2], argv + 3);
    return usage();
}
