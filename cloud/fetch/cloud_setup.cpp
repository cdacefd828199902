// Set-up, the command runner and the connection with its console
// callbacks. Texts of this unit are written straight to the console, so its
// catalog produces the operating-system character set.

#include "cloud/fetch/cloud_setup.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <boost/make_shared.hpp>

#include "cloud/client/cloud_connection.h"
#include "cloud/fetch/cloud_command.h"
#include "cloud/fetch/cloud_commands.h"
#include "cloud/fetch/cloud_output.h"
#include "cloud/fetch/cloud_output_json.h"
#include "cloud/fetch/cloud_settings.h"
#include "cloud/fetch/cloud_text.h"
#include "net/net_interface.h"
#include "utils/etc/ut_collation.h"
#include "utils/etc/ut_memory.h"
#include "utils/locale/ut_converter_select.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_message_catalog.h"
#include "utils/ut_machine.h"
#include "utils/ut_secret.h"

namespace {

// Declared first because the catalog and the collation take its address; objects of one unit are
// constructed in this order and destroyed in reverse. The formatters made in CloudSetup point to
// it too.
UTLocale setup_locale;
UTMessageCatalog setup_messages(&setup_locale);
UTCollation setup_collation(&setup_locale);

// Prompts go where they cannot mix with a JSON array on standard output.
FILE* prompt_stream = stdout;

enum : unsigned {
    MSG_NETWORK_FAILED = 26079,
    MSG_USER_PROMPT = 26080,
    MSG_PASSWORD_PROMPT = 26081,
    MSG_CONNECTING = 26610,
};

// The value is one of the two that CloudRunCommand prints as a bare error text, without the usage.
enum : int { STATUS_CONVERSION = 2 };

void writeLine(FILE* stream, const char* text) {
    fputs(text, stream);
    fputc('\n', stream);
    // Flushed at once, so the line is visible even when the stream is a buffered pipe or file.
    fflush(stream);
}

// Room for every code unit of text at the target's widest, and a terminator.
size_t conversionSize(const CharsetConverter& converter, size_t length) {
    size_t width = converter.source_width();
    // A partial unit at the end counts as a whole one. With 5 bytes, a width of 2 and at most 4
    // target bytes per unit this gives 3 * 4 + 1 = 13.
    return (length + width - 1) / width * converter.target_max_bytes() + 1;
}

// text converted into *converted; the converter's answer.
int convertText(CharsetConverter& converter, const std::string& text, std::string* converted) {
    size_t size = conversionSize(converter, text.size());
    char* buffer = static_cast<char*>(ut_malloc_or_die(size));
    size_t written = 0;
    int result = converter.convert_string(buffer, size, &written, text.data(), text.size());
    // On failure *converted keeps its old content, so callers have to test the result before they
    // use it.
    if (result == UT_CONV_OK) converted->assign(buffer, written);
    // The text may be a typed password, so the buffer goes through the secret release, which is
    // told the full allocated size.
    ut_free_secret(buffer, size);
    return result;
}

// One line without its line feed; false when the input ended.
bool readLine(std::string* line) {
    // An int, because a char could not tell the end of the input from a byte of value 255.
    // Characters are appended, so the caller empties the line first; a last line without a line
    // feed is kept although the answer is false.
    int c;
    while ((c = getchar()) != EOF && c != '\n') line->push_back(char(c));
    return c != EOF;
}

void trimTrailingBlanks(std::string* line) {
    size_t end = line->find_last_not_of(" \t\f\v\n\r");
    // Nothing but blanks, or nothing at all. Otherwise "ab  " has its last other character at
    // index 1 and is cut at 2; leading blanks stay.
    if (end == std::string::npos) {
        ut_wipe_secret(*line);
    } else {
        line->erase(end + 1);
    }
}

}  // namespace

int CloudSetup(int argc, char** argv, CloudSettings* settings, CloudOutputHolder* output) {
    char text[CLOUD_MESSAGE_SIZE];
    int loaded = setup_messages.load_language(nullptr, nullptr);
    // A catalog that does not load is reported but does not stop the start.
    if (loaded != UT_LOAD_OK) {
        UTMessageCatalog::load_error_text(loaded, text, sizeof text, nullptr, 0);
        writeLine(stderr, text);
    }
    setup_collation.reset_to_default('n');
    if (!TcpUtil::init()) {
        // Keeps the buffer a valid empty string in case no message is written to it.
        text[0] = '\0';
        setup_messages.get_message(MSG_NETWORK_FAILED, text, sizeof text);
        writeLine(stderr, text);
        return 1;
    }

    *output = boost::make_shared<CloudOutput>(&setup_locale, Normal, OutputStreamPtr(), OutputStreamPtr());
    (*output)->selectOutputCharset();
    // The option texts and the parser need a formatter before the settings can say which kind is
    // wanted. A first one without streams serves until the parse is done and is then replaced.
    CloudDefineGlobalOptions(output->get());
    // The verdict is kept for the end instead of returning here, so that a rejected command line
    // also gets its final formatter.
    bool parsed = CloudParseCommandLine(output->get(), settings, argc, argv);

    OutputStreamPtr out;
    OutputStreamPtr err;
    CloudComposeSinks(settings->quiet, settings->output_file, out, err);
    if (settings->json) {
        *output = boost::make_shared<CloudOutputJSON>(&setup_locale, Normal, out, err);
    } else {
        *output = boost::make_shared<CloudOutput>(&setup_locale, Normal, out, err);
    }
    (*output)->selectOutputCharset();
    (*output)->setMode(settings->verbose ? Verbose : Normal);
    return parsed ? 0 : 1;
}

bool CloudRunCommand(CloudConnectionHolder connection, CloudSettings* settings, CloudOutput* output,
                     CloudValue* result, bool* executed) {
    if (result != nullptr) result->reset();
    output->out->flush();
    output->err->flush();
    output->current = output->out;
    // These flags describe one command; left over from an earlier run they would make this one
    // look failed.
    output->errorReported = false;
    output->onErrorStream = false;
    if (executed != nullptr) *executed = false;

    // A status left by the parser or by CloudConnect keeps the command from running and leads to
    // the report below.
    if (connection && settings->status == 0) {
        std::unique_ptr<CloudCommand> command(CloudCreateCommand(connection.get(), settings->command));
        if (command) {
            // A command that rejects its arguments reports that itself on the error stream.
            // *executed stays false, and the status in the settings is not touched.
            if (!command->parse(*output, settings->arguments)) {
                bool previous = output->enterErrorStream();
                output->printCommandResult(*command);
                output->leaveErrorStream(previous);
                return false;
            }
            // Set before the command runs, so a caller can tell a command that ran and failed from
            // one that was never started.
            if (executed != nullptr) *executed = true;
            return command->execute(*output, result);
        }
    }

    bool previous = output->enterErrorStream();
    if (settings->status == 1 || settings->status == 2) {
        output->printOptionError(settings->statusRecord());
    } else {
        // With status 0 the way here is a null connection or a command name that was not found;
        // the error then names "command" and the text given.
        OptionError status = settings->status != 0 ? settings->statusRecord()
                                                   : OptionError(OPTION_ERROR_NOT_ALLOWED, "command", settings->command);
        CloudPrintGlobalUsage(output, status, std::string());
    }
    output->leaveErrorStream(previous);
    // The status has been printed. If it stayed, each later call with the same settings would end
    // here again.
    settings->clearStatus();
    return false;
}

CloudConnectionHolder CloudConnect(CloudSettings* settings) {
    CloudConnectionHolder connection;
    if (settings->encryption) {
        // Starts as the unconverted name and is replaced only after a successful conversion.
        std::string cert = settings->cert;
        CharsetConverter converter(&setup_locale, setup_locale.os_charset, setup_locale.utf8);
        if (!converter.is_identity()) {
            std::string converted;
            int result = convertText(converter, settings->cert, &converted);
            if (result == UT_CONV_OK) {
                cert = converted;
            } else {
                char text[CLOUD_MESSAGE_SIZE];
                text[0] = '\0';
                setup_messages.format_conversion_error(result, text, sizeof text);
                // The connection is still built, but CloudRunCommand prints this status instead of
                // running a command.
                settings->setStatus(OptionError(STATUS_CONVERSION, std::string(), text));
            }
        }
        converter.close();
        connection.reset(new CloudHTTPSConnection(settings->host, settings->port, cert));
    } else {
        connection.reset(new CloudHTTPConnection(settings->host, settings->port));
    }
    connection->setCredentials(settings->uid, settings->pwd);
    connection->setCredentialsCallback(CloudPromptCredentials);
    // The notice goes to standard output, where it would break the silence of quiet mode or the
    // JSON text.
    if (!settings->quiet && !settings->json) connection->setBeforeRequestCallback(CloudConnectNotice);
    // Shared by the whole unit, so the latest call decides where prompts for every connection go.
    prompt_stream = settings->json ? stderr : stdout;
    connection->connectTimeout = settings->timeout_a;
    connection->responseTimeout = settings->timeout_b;
    return connection;
}

bool CloudPromptCredentials(std::string* user, std::string* password) {
    CharsetConverter converter(&setup_locale, setup_locale.utf8, setup_locale.plain_charset);
    // When both values are already there nothing is asked and the answer is false, since there is
    // nothing new to offer.
    bool asked = !(user->size() != 0 && password->size() != 0);
    if (asked) {
        std::string prompt = CloudMessageText(setup_messages, MSG_USER_PROMPT);
        if (user->empty()) CloudPromptLine(prompt, false, user, true, &converter);
        prompt = CloudMessageText(setup_messages, MSG_PASSWORD_PROMPT);
        // An empty answer to the user prompt ends the dialog, so no password is asked for without
        // a user. With user "u" and no password, just this prompt appears.
        if (!user->empty() && password->empty()) CloudPromptLine(prompt, true, password, true, &converter);
    }
    converter.close();
    return asked && !user->empty() && !password->empty();
}

bool CloudPromptLine(const std::string& prompt, bool echoOff, std::string* line, bool emptyAllowed,
                     CharsetConverter* converter) {
    for (;;) {
        // Echo goes off before the prompt shows, so nothing typed after it is echoed.
        struct termios saved;
        bool silenced = echoOff && ut_tty_echo_off(STDIN_FILENO, &saved) == 1;
        fputs(prompt.c_str(), prompt_stream);
        fflush(prompt_stream);
        // Removes the previous attempt or the caller's old text, because readLine appends.
        ut_wipe_secret(*line);
        bool more = readLine(line);
        if (echoOff) {
            // The saved state is filled only when echo was really switched off; restoring it
            // otherwise would apply garbage to the terminal.
            if (silenced) ut_tty_restore(STDIN_FILENO, &saved);
            // The Enter key was not echoed either, so the cursor is still behind the prompt.
            fputc('\n', prompt_stream);
            fflush(prompt_stream);
        }
        if (converter != nullptr && !converter->is_identity()) {
            std::string converted;
            int result = convertText(*converter, *line, &converted);
            ut_wipe_secret(*line);
            // Text that does not convert is asked for again; it was wiped just before, whether the
            // conversion worked or not.
            if (result != UT_CONV_OK) continue;
            line->swap(converted);
        }
        trimTrailingBlanks(line);
        // At the end of the input nothing better can come.
        if (!line->empty() || emptyAllowed || !more) return true;
    }
}

int CloudConnectNotice(CloudConnection* connection) {
    std::string text = CloudMessageFormat(setup_messages, MSG_CONNECTING, connection->getURL().c_str());
    writeLine(stdout, text.c_str());
    // The callback removes itself, which is what limits the notice to the first request of a
    // connection.
    connection->setBeforeRequestCallback(nullptr);
    return 1;
}
