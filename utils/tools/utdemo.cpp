// Shows the base runtime at work: a short report, or a fatal stop on request.
#include "utils/etc/ut_assert.h"
#include "utils/etc/ut_convert.h"
#include "utils/etc/ut_string.h"
#include "utils/ut_syscall.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

int usage()
{
    fputs("usage: utdemo [fatal TEXT]\n", stderr);
    return 2;
}

void report()
{
    // In bits: a pointer of 8 bytes prints as 64.
    printf("pointer size: %d\n", static_cast<int>(sizeof(void*) * 8));

    char temp_dir[4096];
    printf("temporary directory: %s\n",
           ut_temp_dir_from_env(temp_dir, sizeof temp_dir) != 0 ? temp_dir : "(none)");

    uint64_t size = 0;
    if (ut_parse_size("64k", &size, 0, 1, 1, nullptr))
        printf("size of 64k: %" PRIu64 "\n", size);

    char number[40];
    // The text is printed by the returned length, so it needs no terminator; the limit of 39
    // leaves one byte of number unused.
    int len = ut_double_to_text(1.5e-40, number, 39);
    printf("1.5e-40 as text: %.*s\n", len, number);

    // The appends cover a character, texts and an integer.
    UTString text("built");
    text += ' ';
    text += "by ";
    text += 3;
    text += " appends";
    printf("string: %s (length %u)\n", text.text(), text.length());

    printf("ticks since start: %" PRIu64 " ms (origin one hour before first use)\n", ut_tick_ms());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 1) {
        report();
        return 0;
    }
    // ut_fatal_exit is meant to end the process here; if it came back, control would fall through
    // to usage.
    if (argc == 3 && strcmp(argv[1], "fatal") == 0)
        ut_fatal_exit(argv[2]);
    return usage();
}
