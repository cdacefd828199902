/*
 * Runs one command: a report on files, a scan of a root or a check of saved reports. probe_main
 * parses the options; run then loads the texts, settles the root, creates the sinks, puts the
 * cipher over the output if asked and starts the mode. The sinks hang from the zeroed
 * a_probe_program, so a step that fails only returns a status and probe_main closes whatever
 * exists.
 */
#include "probe_program.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "probe_cipher.h"
#include "probe_digest.h"
#include "probe_reader.h"
#include "probe_report.h"
#include "probe_scan.h"
#include "probe_text_table.h"
#include "probe_version.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_message_catalog.h"
#include "utils/ut_syscall.h"

namespace {

UTLocale probe_locale;
UTMessageCatalog probe_catalog(&probe_locale);

const unsigned usage_message = 25118;

enum { exit_done = 0, exit_failed = 255 };

// Also called when parsing failed, before probe_texts_init has run, so it takes its words from the
// message catalog and not from probe_text. If the catalog does not load, the load error is printed
// in place of the usage.
int usage_error(a_probe_program* program, const char* name)
{
    if (program->options.quiet)
        return exit_failed;
    probe_show_banner(program);
    char text[2048];
    int loaded = probe_catalog.load_language(nullptr, nullptr);
    if (loaded == UT_LOAD_OK) {
        const char* arguments[] = {name, nullptr};
        probe_catalog.format_message_argv(usage_message, text, sizeof text, arguments);
    } else {
        UTMessageCatalog::load_error_text(loaded, text, sizeof text, nullptr, 0);
    }
    fprintf(stderr, "%s\n", text);
    return exit_failed;
}

// An empty variable counts as unset. The result points into the environment and is not a copy.
const char* environment_value(probe_text_id name)
{
    const char* value = getenv(probe_text(name));
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The report, message and discarding sinks.
int create_sinks(a_probe_program* program)
{
    // A failure partway leaves the sinks made so far in program, where probe_main finds and closes
    // them.
    const a_probe_options& o = program->options;
    program->out = o.out_path != nullptr ? probe_file_sink_open(o.out_path) : probe_file_sink_new(stdout, false);
    if (program->out == nullptr)
        return probe_internal_error(program, 3135);
    // -q silences messages only when they would go to stderr; with -O they still reach the named
    // file.
    if (o.err_path != nullptr)
        program->err = probe_file_sink_open(o.err_path);
    else
        program->err = probe_file_sink_new(o.quiet ? nullptr : stderr, false);
    if (program->err == nullptr)
        return probe_internal_error(program, 3136);
    program->discard = probe_file_sink_new(nullptr, false);
    if (program->discard == nullptr)
        return probe_internal_error(program, 3137);
    return exit_done;
}

int run_file_report(a_probe_program* program, int count, char** files)
{
    probe_show_banner(program);
    a_version_block* block = (a_version_block*)malloc(sizeof(a_version_block));
    if (block == nullptr)
        return exit_failed;
    const a_probe_options& o = program->options;
    for (int i = 0; i < count; ++i) {
        // The one block is reused for each file. A file whose block cannot be read is skipped and
        // does not change the exit status.
        if (probe_read_version_block(program->err, files[i], block))
            probe_print_file_report(program->out, files[i], block, o.key, o.list, o.list_all, o.extension);
    }
    free(block);
    return exit_done;
}

int run_check(a_probe_program* program, int count, char** files)
{
    probe_show_banner(program);
    // Without file operands one report is read from standard input and named "-" in the messages.
    if (count == 0) {
        a_probe_reader* reader = probe_reader_new(nullptr, stdin);
        if (reader == nullptr)
            return exit_failed;
        probe_verify_report("-", reader, program->out);
        return exit_done;
    }
    for (int i = 0; i < count; ++i) {
        a_probe_reader* reader = probe_reader_new(files[i], nullptr);
        // Unlike in the file report, the first file that gives no reader ends the run with 255,
        // after the results of earlier files have been written. A digest that differs is only a
        // message and leaves the status at 0.
        if (reader == nullptr) {
            probe_printf(program->err, probe_text(PT_SYSTEM_ERROR), files[i], strerror(errno));
            return exit_failed;
        }
        probe_verify_report(files[i], reader, program->out);
    }
    return exit_done;
}

// Everything after the option parse: texts, root, checks, sinks, the mode.
int run(a_probe_program* program, int argc, char** argv)
{
    a_probe_options& o = program->options;
    // Has to come first, because environment_value and probe_internal_error take their strings
    // from probe_text.
    if (!probe_texts_init())
        return exit_failed;
    // The order of preference is -r, then the three variables. The first variable is tried in each
    // mode, the other two only for a scan, which cannot go on without a root.
    if (o.root == nullptr)
        o.root = environment_value(PT_ROOT_VAR_1);
    int files = argc - o.first_file;
    // Tested before create_sinks, so that a usage error opens no output file.
    if (o.mode == PROBE_FILE_REPORT && files == 0)
        return usage_error(program, argv[0]);
    if (o.mode == PROBE_SCAN && o.root == nullptr)
        o.root = environment_value(PT_ROOT_VAR_2);
    if (o.mode == PROBE_SCAN && o.root == nullptr)
        o.root = environment_value(PT_ROOT_VAR_3);
    if (o.mode == PROBE_SCAN && o.root == nullptr)
        return probe_internal_error(program, 3126);
    int status = create_sinks(program);
    if (status == exit_done)
        status = probe_wrap_cipher(program);
    if (status != exit_done)
        return status;
    if (o.mode == PROBE_FILE_REPORT)
        return run_file_report(program, files, argv + o.first_file);
    if (o.mode == PROBE_CHECK)
        return run_check(program, files, argv + o.first_file);
    // The other modes show the banner themselves; a scan is handed the text instead, or null when
    // it is unwanted or already shown.
    const char* banner = o.quiet || program->banner_shown ? nullptr : probe_banner;
    return probe_run_scan(program->out, banner, o.root, o.scan_list, o.scan_list_all, o.scan_dump);
}

void close_sink(a_probe_sink** sink)
{
    if (*sink != nullptr)
        probe_sink_close(*sink);
    *sink = nullptr;
}

}  // namespace

const char probe_banner[] = "Veltrix Version Diagnostic Utility Version 12.0.1.4224";

void probe_show_banner(a_probe_program* program)
{
    if (program->options.quiet || program->banner_shown)
        return;
    fprintf(stderr, "%s\n", probe_banner);
    program->banner_shown = true;
}

// Writes straight to stderr, since the failure reported may be that program->err could not be
// created.
int probe_internal_error(a_probe_program* program, int number)
{
    if (!program->options.quiet) {
        probe_show_banner(program);
        fprintf(stderr, probe_text(PT_INTERNAL_ERROR), number, probe_text(PT_CANNOT_CONTINUE));
    }
    return exit_failed;
}

int probe_wrap_cipher(a_probe_program* program)
{
    const a_probe_options& o = program->options;
    // encipher applies in every mode, while extension brings in the cipher for a scan alone; a
    // file report passes it to the printing instead.
    if (!o.encipher && !(o.mode == PROBE_SCAN && o.extension))
        return exit_done;
    const char* key = o.key_text != nullptr ? o.key_text : probe_text(PT_DEFAULT_KEY_TEXT);
    // The new sink owns the old program->out, so closing the one closes both. On failure
    // program->out is untouched and probe_main still closes it.
    a_probe_sink* sink = probe_cipher_sink_new(program->out, true, PROBE_ENCIPHER, key, strlen(key));
    if (sink == nullptr)
        return probe_internal_error(program, 3171);
    program->out = sink;
    return exit_done;
}

int probe_main(int argc, char** argv)
{
    // The loop has no exit of its own; the debugger has to move execution past it.
    if (getenv("BUILDPROBE_DEBUG") != nullptr) {
        // Waits for a debugger to be attached.
        for (;;)
            ut_sleep_ms(1000);
    }
    a_probe_program program;
    // Null sinks tell close_sink that there is nothing to close, which a usage error or an early
    // return from run depends on.
    memset(&program, 0, sizeof program);
    int status = probe_parse_options(argc, argv, &program.options)
                     ? run(&program, argc, argv)
                     : usage_error(&program, argv[0]);
    // Closing out lets the cipher write its last 1 to 7 bytes and then closes the file sink below
    // it. The exit status is already settled by then.
    close_sink(&program.out);
    close_sink(&program.err);
    close_sink(&program.discard);
    probe_options_free(&program.options);
    probe_texts_free();
    fflush(stderr);
    return status;
}
