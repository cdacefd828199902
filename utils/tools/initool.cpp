// Test driver for ini files and connection parameters.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_message_catalog.h"
#include "utils/ut_connect_parms.h"
#include "utils/ut_inifile.h"
#include "utils/ut_secret.h"
#include "utils/ut_syscall.h"

namespace {

int usage() {
    fputs("usage: initool get FILE SECTION | put [--hidden] [--max N] FILE SECTION [KEY=VALUE ...] |\n"
          "               remove FILE SECTION | names FILE | hold FILE MS | connect [--resolve] TEXT\n",
          stderr);
    return 2;
}

// The caller owns the object and has to delete it.
c_cfg_inifile* make_file(const char* path, int max_sections, int hidden) {
    return new c_cfg_inifile(path, 1, max_sections, 0, 0, 0, hidden);
}

int get(const char* path, const char* name) {
    c_cfg_inifile* file = make_file(path, 0, 0);
    // section stays NULL both when the file cannot be opened and when it has no such section; the
    // exit status does not tell the two apart.
    c_cfg_section* section = file->open_read() ? file->get_section(name) : nullptr;
    if (section != nullptr) {
        c_cfg_entry_iter it(section);
        while (c_cfg_entry* entry = it.next()) printf("%s=%s\n", entry->key, entry->value);
    }
    // The section is given back through the file object, so this has to come before the delete.
    file->free_section(section);
    file->close();
    delete file;
    return section != nullptr ? 0 : 1;
}

// argc and argv start after the command name. Options come first, then FILE, SECTION and the
// pairs.
int put(int argc, char** argv) {
    int hidden = 0, max_sections = 0, i = 0;
    // The loop stops at the first argument without a leading "--", which becomes FILE. A last
    // "--max" without a number fails the i + 1 test and ends in usage.
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        if (strcmp(argv[i], "--hidden") == 0) hidden = 1;
        else if (strcmp(argv[i], "--max") == 0 && i + 1 < argc) max_sections = atoi(argv[++i]);
        else return usage();
    }
    if (argc - i < 2) return usage();
    c_cfg_section section(argv[i + 1]);
    for (int k = i + 2; k < argc; ++k) {
        // The split is at the first '=', so a value may hold more of them: A=b=c sets A to b=c.
        // The argument is cut in place.
        char* equals = strchr(argv[k], '=');
        // The pairs are checked before the file object exists, so a bad one leaves the file
        // untouched.
        if (equals == nullptr) return usage();
        *equals = '\0';
        section.set_value(argv[k], equals + 1);
    }
    c_cfg_inifile* file = make_file(argv[i], max_sections, hidden);
    // A failed open skips the put, while close and delete below run in both cases.
    bool ok = file->open_update() && file->put_section(&section);
    file->close();
    delete file;
    return ok ? 0 : 1;
}

// The second parameter keeps this overload apart from the one-argument remove of <cstdio>.
int remove(const char* path, const char* name) {
    c_cfg_inifile* file = make_file(path, 0, 0);
    bool ok = file->open_update() && file->remove_section(name);
    file->close();
    delete file;
    return ok ? 0 : 1;
}

int names(const char* path) {
    c_cfg_inifile* file = make_file(path, 0, 0);
    if (!file->open_read()) {
        delete file;
        return 1;
    }
    c_cfg_name_list* list = file->get_section_names();
    // The iterator walks the list itself, so the list is deleted after the loop.
    c_utils_iter<c_cfg_name> it(list);
    while (c_cfg_name* name = it.next()) printf("%s\n", name->name);
    delete list;
    file->close();
    delete file;
    return 0;
}

// Keeps the file open for update for the given time, so that a second process can be tested
// against the lock.
int hold(const char* path, const char* ms) {
    c_cfg_inifile* file = make_file(path, 0, 0);
    bool ok = file->open_update();
    if (ok) {
        puts("locked");
        // Output to a pipe is buffered in full; without the flush a waiting reader would not see
        // the line until after the sleep.
        fflush(stdout);
        // atoi gives 0 for text that holds no number.
        ut_sleep_ms(static_cast<unsigned>(atoi(ms)));
        // Written before the lock goes, so that a waiter always ends after it.
        puts("unlocking");
        fflush(stdout);
    }
    file->close();
    delete file;
    return ok ? 0 : 1;
}

// The English message of a parse error, from res/ of the installation.
void print_error(int code, const a_cs_value_table* table) {
    // The catalog is built on the locale's address, so the locale is declared first and destroyed
    // last.
    UTLocale locale;
    UTMessageCatalog catalog(&locale);
    char message[1024] = "";
    if (catalog.load_language("en", nullptr) == UT_LOAD_OK)
        cs_format_error(code, table, &catalog, message, sizeof message);
    // An empty message means that the catalog did not load or that no text was made; the bare code
    // is printed then.
    if (message[0] != '\0')
        fprintf(stderr, "initool: %s\n", message);
    else
        fprintf(stderr, "initool: connection string error %d\n", code);
}

int connect(int argc, char** argv) {
    // resolve is 0 or 1 and serves three times: as the number of extra arguments, as the index of
    // TEXT and as the flag for parse.
    int resolve = argc > 0 && strcmp(argv[0], "--resolve") == 0;
    if (argc != 1 + resolve) return usage();
    a_connect_parms parms;
    int code = parms.parse(argv[resolve], resolve);
    if (code != CS_OK) {
        print_error(code, parms.get_value_table());
        // The parse code becomes the exit status, of which the system passes on the low 8 bits.
        return code;
    }
    char* text = cs_format_client_options(parms.get_value_table(), 1);
    printf("%s\n", text != nullptr ? text : "");
    // The text is released with ut_free_secret_text and not with a plain free, as it comes from
    // connection parameters.
    ut_free_secret_text(text);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const char* command = argv[1];
    if (strcmp(command, "get") == 0 && argc == 4) return get(argv[2], argv[3]);
    // put and connect check their own argument counts, since both take options; the other commands
    // are checked here.
    if (strcmp(command, "put") == 0) return put(argc - 2, argv + 2);
    if (strcmp(command, "remove") == 0 && argc == 4) return remove(argv[2], argv[3]);
    if (strcmp(command, "names") == 0 && argc == 3) return names(argv[2]);
    if (strcmp(command, "hold") == 0 && argc == 4) return hold(argv[2], argv[3]);
    if (strcmp(command, "connect") == 0) return connect(argc - 2, argv + 2);
    return usage();
}
