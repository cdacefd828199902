// i18nprobe commands of the message catalog and resource files: msg, res.

#include "utils/locale/tools/i18nprobe.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_message_catalog.h"
#include "utils/locale/ut_resfile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr size_t TEXT_SIZE = 4096;

bool read_number(const char *text, unsigned *number)
{
    char *end = nullptr;
    unsigned long value = strtoul(text, &end, 10);
    // The first test refuses text without digits, the second trailing characters as in "12x". The
    // third matters where unsigned long is wider than 32 bits and the cast would drop the high
    // part.
    if (end == text || *end != '\0' || value > 0xFFFFFFFFul)
        return false;
    *number = static_cast<unsigned>(value);
    return true;
}

// msg [-l LANG] [-o CHARSET] N [TEXT...]
int run_msg(int argc, char **argv)
{
    const char *language = nullptr;
    const char *charset_name = nullptr;
    int i = 2;
    // Options come in pairs, and i + 1 < argc makes sure each has its value. For "msg -l en 100" i
    // goes from 2 to 4 and stops at the number.
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (strcmp(argv[i], "-l") == 0)
            language = argv[i + 1];
        else if (strcmp(argv[i], "-o") == 0)
            charset_name = argv[i + 1];
        else
            return probe_usage();
    }
    unsigned number;
    if (i >= argc || !read_number(argv[i], &number))
        return probe_usage();
    const UTCharsetInfo *charset = nullptr;
    if (charset_name != nullptr && (charset = UTLocale::find_charset(charset_name, 0xFFFFFFFFu)) == nullptr)
        return probe_usage();
    UTLocale locale;
    UTMessageCatalog catalog(&locale);
    char text[TEXT_SIZE];
    int result = catalog.load_language(language, charset, 0);
    // A failed load is reported but does not end the command; the message is still formatted with
    // what the catalog has.
    if (result != UT_LOAD_OK) {
        UTMessageCatalog::load_error_text(result, text, sizeof text, language, 0);
        fprintf(stderr, "%s\n", text);
    }
    const char *const *texts = argv + i + 1;  // ended by argv's NULL
    catalog.format_message_argv(number, text, sizeof text, texts);
    printf("%s\n", text);
    // The exit status tells whether the catalog has the message. This call reuses text, so it must
    // come after the printing.
    return catalog.get_message(number, text, sizeof text) != 0 ? 0 : 1;
}

// res PATH N
int run_res(const char *path, const char *number_text)
{
    unsigned number;
    if (!read_number(number_text, &number))
        return probe_usage();
    UTZQResFile file;
    if (!file.open(path))
        return 1;
    // The header goes to stderr, leaving stdout with the message alone.
    fprintf(stderr, "charset=%s version=%ld\n",
            file.charset != nullptr ? UTLocale::charset_name(file.charset, UT_CHARSET_CANONICAL) : "none",
            UTResFile::resource_version(&file));
    char text[70000];
    size_t length = file.get_message(number, text, sizeof text);
    fwrite(text, 1, length, stdout);
    putchar('\n');
    return length != 0 ? 0 : 1;
}

} // namespace

int probe_message_command(int argc, char **argv)
{
    const char *command = argv[1];
    if (strcmp(command, "msg") == 0)
        return run_msg(argc, argv);
    // A wrong count for res gives kProbeNotMine, whereas msg checks its own arguments and answers
    // with the usage.
    if (strcmp(command, "res") == 0 && argc == 4)
        return run_res(argv[2], argv[3]);
    return kProbeNotMine;
}
