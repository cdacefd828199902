// The message catalog: search list, converters and formatting.
#include "utils/locale/ut_message_catalog.h"

#include <cstring>

#include "utils/etc/ut_bounded.h"
#include "utils/locale/ls_char_functions.h"
#include "utils/locale/ut_locale.h"
#include "utils/ut_install_search.h"
#ifdef UT_THREADED
#include "os/workcore.h"
#endif

const char UT_BANNER_VERSION[] = "1.0.0.4224";

namespace {

// Counted in bytes, so a wide text gets at most 384 units. The limit applies only to messages that
// need conversion, since others are read straight into the caller's buffer.
constexpr size_t RAW_SIZE = 768;
constexpr size_t TEMPLATE_SIZE = 512;
// The argv and strings variants have half the template room of the va_list ones.
constexpr size_t ARGV_TEMPLATE_SIZE = 256;

// Holds the catalog's mutex (threaded builds) for a scope.
class CatalogLock {
public:
    // A null mutex makes the lock do nothing, as in builds without threads, where the constructor
    // leaves it null.
    explicit CatalogLock(pthread_mutex_t* mutex) : mutex_(mutex) {
        if (mutex_ != nullptr) pthread_mutex_lock(mutex_);
    }
    ~CatalogLock() {
        if (mutex_ != nullptr) pthread_mutex_unlock(mutex_);
    }
    // A copy would unlock the same mutex a second time.
    CatalogLock(const CatalogLock&) = delete;
    CatalogLock& operator=(const CatalogLock&) = delete;

private:
    pthread_mutex_t* mutex_;
};

// Built-in texts by load result; every language uses the English ones.
const char* const LOAD_ERROR_TEXTS[] = {
    "An error occurred loading the language resource file (%1).",
    "Language resource file (%1) version mismatch.",
    nullptr,
    "Cannot find the language resource file (%1).",
    "An error occurred parsing the SQLLOCALE environment variable.",
    "Cannot find the language resource file (%1).",
    "An error occurred loading the language resource file (%1).",
};

// Two zero bytes end the text whether it is read in one-byte or two-byte units; a size of 1 has
// room for one only.
void empty_result(char* buffer, size_t size) {
    if (size > 0) buffer[0] = '\0';
    if (size > 1) buffer[1] = '\0';
}

// Fetches the template of a message to format. A missing message, or an
// output character set of more than one byte per unit, leaves the empty
// result in buffer and answers false.
bool get_template(UTMessageCatalog& catalog, unsigned number, char* format, size_t format_size,
                  char* buffer, size_t size) {
    // Templates are handled as char strings, and in a two-byte set a plain letter contains a zero
    // byte that would end the string early. A null output character set counts as one byte wide.
    if (catalog.get_message(number, format, format_size) != 0 &&
        (catalog.output_charset == nullptr || catalog.output_charset->width <= 1))
        return true;
    empty_result(buffer, size);
    return false;
}
}

// Opens nothing: the list stays empty until load_language, set_files or add_file fills it.
UTMessageCatalog::UTMessageCatalog(UTLocale* owner)
    : locale(owner), message_converter(owner, nullptr, nullptr),
      argument_converter(owner, nullptr, nullptr), count(0), files(), file_charset(nullptr),
      output_charset(nullptr), argument_charset(nullptr), language(nullptr), mutex(nullptr),
      loaded(0) {
#ifdef UT_THREADED
    ut_safe_pthread_mutex_init(&mutex, nullptr);
#endif
}

// Closes only the catalog's own two files. Those passed to set_files or add_file are left open, as
// they belong to the caller.
UTMessageCatalog::~UTMessageCatalog() {
    primary_file.close();
    fallback_file.close();
    message_converter.close();
    argument_converter.close();
#ifdef UT_THREADED
    ut_safe_pthread_mutex_destroy(&mutex);
#endif
}

// Puts the wanted language ahead of English in the list, so a number missing from the first file
// is looked up in the second. One file is enough for success; when neither can be used, the result
// for the wanted language is the one reported.
int UTMessageCatalog::load_language(const char* language_name, const UTCharsetInfo* output, int) {
    // Once loaded, the arguments are ignored, so changing the language takes an unload first.
    if (loaded) return UT_LOAD_OK;
    LSInitCharFunctions(&LSCharFunctions);
    const UTLanguageInfo* english = UTLocale::find_language("en");
    const UTLanguageInfo* wanted =
        language_name != nullptr ? UTLocale::find_language(language_name) : nullptr;
    // An unknown name is treated like a null one.
    if (wanted == nullptr) wanted = locale->language;
    if (output == nullptr) output = locale->os_charset;
    int result = open_and_add(&primary_file, wanted, 0);
    // Keeps this value when the wanted language is English, so the check below then rests on the
    // first result alone.
    int fallback = UT_LOAD_NOT_FOUND;
    if (wanted != english) fallback = open_and_add(&fallback_file, english, 0);
    if (result != UT_LOAD_OK && fallback != UT_LOAD_OK) {
        unload();
        return result;
    }
    output_charset = output;
    // add_file has already built the converters, but for the previous output_charset, so they have
    // to be built again.
    select_converters();
    loaded = 1;
    return UT_LOAD_OK;
}

// Files supplied by the caller drop out of the list without being closed. The converters are not
// rebuilt here; with count at 0, get_raw finds nothing.
void UTMessageCatalog::unload() {
    primary_file.close();
    fallback_file.close();
    count = 0;
    for (UTResFile*& file : files) file = nullptr;
    loaded = 0;
}

// Brings n into the range 0 to 4, takes a null array as an empty list and clears the unused slots.
// Only the pointers are stored, so the files must outlive their place in the list, and those
// listed before are not closed.
void UTMessageCatalog::set_files(UTResFile* const* array, int n) {
    if (n > UT_CATALOG_MAX_FILES) n = UT_CATALOG_MAX_FILES;
    if (n < 0 || array == nullptr) n = 0;
    for (int i = 0; i < UT_CATALOG_MAX_FILES; ++i) files[i] = i < n ? array[i] : nullptr;
    count = n;
    select_converters();
}

int UTMessageCatalog::add_file(UTResFile* file) {
    // Refuses one short of the array's size, so the fourth slot can be filled only through
    // set_files.
    if (count >= 3) return 0;
    files[count++] = file;
    select_converters();
    return 1;
}

int UTMessageCatalog::open_checked(UTResFile* file, const UTLanguageInfo* info, int second_set) {
    if (!file->open_language_info(info, second_set))
        return second_set ? UT_LOAD_SECOND_SET_NOT_FOUND : UT_LOAD_NOT_FOUND;
    long version = UTResFile::resource_version(file);
    // Only 1 to 119 is refused; a version of 0 or below passes, as does 120 and up.
    if (version >= 1 && version < UT_RES_MIN_VERSION) {
        file->close();
        return UT_LOAD_VERSION_MISMATCH;
    }
    return UT_LOAD_OK;
}

int UTMessageCatalog::open_and_add(UTResFile* file, const UTLanguageInfo* info, int second_set) {
    int result = open_checked(file, info, second_set);
    if (result == UT_LOAD_OK) add_file(file);
    return result;
}

// The first file alone determines the character set and the language, so the order of the list
// matters. Has to run again after a change to the list, output_charset or argument_charset,
// because the converters keep the earlier choice.
void UTMessageCatalog::select_converters() {
    argument_converter.select(output_charset,
                              argument_charset != nullptr ? argument_charset : output_charset);
    if (count == 0) {
        file_charset = nullptr;
        language = nullptr;
        message_converter.select(nullptr, nullptr);
        return;
    }
    UTResFile* first = files[0];
    file_charset = first->charset;
    language = first->language;
    // A wide file is read as UTF-16 if a converter from it to the output set can be selected.
    // Setting file_charset to the utf16le row is also what switches get_raw to wide reading. If
    // the selection fails, the file's own set is used below.
    if (first->is_wide() && file_charset != output_charset &&
        message_converter.select(output_charset, locale->utf16le)) {
        file_charset = locale->utf16le;
        return;
    }
    message_converter.select(output_charset, file_charset);
}

// Stops at the first file with a non-empty text, so an empty entry in one file does not hide the
// text of a later one. The result is in bytes in both modes.
size_t UTMessageCatalog::get_raw(unsigned number, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    bool wide = file_charset != nullptr && file_charset == locale->utf16le;
    for (int i = 0; i < count; ++i) {
        // The wide call takes and returns 16-bit units, so the room is halved and the result
        // doubled: 10 units count as 20 bytes.
        size_t length = wide ? 2 * files[i]->get_message_wide(
                                       number, reinterpret_cast<uint16_t*>(buffer), size / 2)
                             : files[i]->get_message(number, buffer, size);
        if (length != 0) return length;
    }
    return 0;
}

size_t UTMessageCatalog::get_message(unsigned number, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    // No conversion is needed here, so the text goes directly into the caller's buffer without the
    // RAW_SIZE limit.
    if (message_converter.is_identity()) return get_raw(number, buffer, size);
    buffer[0] = '\0';
    // Aligned because get_raw may fill it through a uint16_t pointer.
    alignas(uint16_t) char raw[RAW_SIZE];
    size_t length = get_raw(number, raw, sizeof raw);
    if (length == 0) return 0;
    size_t written = 0;
    // Covers the conversion, as the converter is shared by the catalog's callers, and ends with
    // this method.
    CatalogLock lock(mutex);
    message_converter.convert_string(buffer, size, &written, raw, length);
    return written;
}

int UTMessageCatalog::vformat_message(unsigned number, char* buffer, size_t size, va_list args) {
    if (buffer == nullptr || size == 0) return 0;
    char format[TEMPLATE_SIZE];
    if (!get_template(*this, number, format, sizeof format, buffer, size)) return 0;
    // The template is already in the output character set, and argument_converter brings the
    // arguments into the same one. The mutex can be passed on because get_message has released it
    // by now.
    return ut_vformat_message(buffer, size, format, args, &argument_converter, mutex);
}

int UTMessageCatalog::format_message(unsigned number, char* buffer, size_t size, ...) {
    va_list args;
    va_start(args, size);
    int length = vformat_message(number, buffer, size, args);
    va_end(args);
    return length;
}

int UTMessageCatalog::format_message_argv(unsigned number, char* buffer, size_t size,
                                          const char* const* texts) {
    if (buffer == nullptr || size == 0) return 0;
    char format[ARGV_TEMPLATE_SIZE];
    if (!get_template(*this, number, format, sizeof format, buffer, size)) return 0;
    return ut_format_message_argv(buffer, size, format, texts, &argument_converter, mutex);
}

int UTMessageCatalog::format_message_strings(unsigned number, char* buffer, size_t size,
                                             const char* texts, size_t length) {
    if (buffer == nullptr || size == 0) return 0;
    char format[ARGV_TEMPLATE_SIZE];
    if (!get_template(*this, number, format, sizeof format, buffer, size)) return 0;
    return ut_format_message_strings(buffer, size, format, texts, length, &argument_converter,
                                     mutex);
}

// The code serves twice: it selects the message and is then passed as the argument for its
// placeholder. format_error_kind works in the same way.
int UTMessageCatalog::format_conversion_error(int code, char* buffer, size_t size) {
    return format_message(conversion_error_message(code), buffer, size, code);
}

int UTMessageCatalog::format_error_kind(int kind, char* buffer, size_t size) {
    return format_message(error_kind_message(kind), buffer, size, kind);
}

// Type 1 first looks for a message belonging to the SQLCODE and falls back to the error-kind text
// when there is none. The variable arguments are used only for such a message of its own; the
// error-kind texts receive just the code. A null record or another type leaves an empty buffer and
// gives 0.
int UTMessageCatalog::format_error_record(const UTErrorRecord* record, char* buffer, size_t size,
                                          ...) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (record == nullptr) return 0;
    if (record->type == 0) return format_error_kind(record->code, buffer, size);
    if (record->type != 1) return 0;
    unsigned number;
    if (!sqlcode_message(record->code, &number)) return format_error_kind(record->code, buffer, size);
    va_list args;
    va_start(args, size);
    int length = vformat_message(number, buffer, size, args);
    va_end(args);
    return length;
}

// Returns the buffer so that the call can stand inside an expression; the length is dropped, so a
// missing message shows only as empty text.
char* UTMessageCatalog::format_sqlcode(int code, char* buffer, size_t size, const char* a,
                                       const char* b) {
    format_message(sqlcode_message_id(code), buffer, size, a, b);
    return buffer;
}

int UTMessageCatalog::resource_file_path(char* buffer, size_t size) {
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
    // count is tested first because files[0] is null while the list is empty.
    if (count == 0 || files[0]->language == nullptr) return 0;
    return UTResFile::find_path(files[0], buffer, size, files[0]->language->code, 0);
}

void UTMessageCatalog::append_message(unsigned number, char* buffer) {
    // The limit of 255 keeps at least one byte for the terminator. After 200 characters the
    // message gets 56 bytes including its terminator, and a missing message leaves the text as it
    // was.
    size_t used = ut_strnlen(buffer, UT_COMPOSE_SIZE - 1);
    get_message(number, buffer + used, UT_COMPOSE_SIZE - used);
}

// The flag's suffix comes before the kind's, and a kind other than 1 or 2 adds nothing.
void UTMessageCatalog::append_suffixes(int flag, int kind, char* buffer) {
    if (flag) append_message(UT_MSG_SUFFIX_FLAG, buffer);
    if (kind == 1) append_message(UT_MSG_SUFFIX_KIND1, buffer);
    if (kind == 2) append_message(UT_MSG_SUFFIX_KIND2, buffer);
}

void UTMessageCatalog::compose_message(unsigned number, char* buffer) {
    // append_message measures the text already present, so the buffer must hold a terminated
    // string before the first append.
    buffer[0] = '\0';
    append_message(number, buffer);
}

void UTMessageCatalog::compose_with_suffixes(const char* text, int flag, int kind, char* buffer) {
    ut_strcpy_bounded(buffer, UT_COMPOSE_SIZE, text != nullptr ? text : "", nullptr, nullptr);
    append_suffixes(flag, kind, buffer);
}

// Does not clear the buffer, because compose_version_line places another message in front;
// format_version_banner therefore clears it first. The parts follow as message, separator, version
// and suffixes.
void UTMessageCatalog::append_version_line(unsigned number, const char* version, int flag,
                                           int kind, char* buffer) {
    append_message(number, buffer);
    append_message(UT_MSG_VERSION_SEPARATOR, buffer);
    ut_strcat_bounded(buffer, UT_COMPOSE_SIZE, version != nullptr ? version : "", nullptr, nullptr);
    append_suffixes(flag, kind, buffer);
}

void UTMessageCatalog::format_version_banner(unsigned number, const char* version, int flag,
                                             int kind, char* buffer) {
    buffer[0] = '\0';
    append_version_line(number, version, flag, kind, buffer);
}

void UTMessageCatalog::compose_version_line(unsigned number1, unsigned number2,
                                            const char* version, int flag, int kind,
                                            char* buffer) {
    compose_message(number1, buffer);
    append_version_line(number2, version, flag, kind, buffer);
}

// Relies on built-in texts and needs no loaded catalog, so it can explain why load_language
// failed.
int UTMessageCatalog::load_error_text(int result, char* buffer, size_t size,
                                      const char* language_name, int second_set) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    // The range is checked before the array is indexed. UT_LOAD_OK, value 2, has a null text and
    // so gives 0 as well.
    if (result < 0 || result >= static_cast<int>(sizeof LOAD_ERROR_TEXTS / sizeof(char*)) ||
        LOAD_ERROR_TEXTS[result] == nullptr)
        return 0;
    const UTLanguageInfo* info =
        language_name != nullptr ? UTLocale::find_language(language_name) : nullptr;
    if (info == nullptr) info = UTLocale::language_from_environment(1);
    const UTLanguageInfo* english = UTLocale::find_language("en");
    UTZQResFile namer;
    // Two file names plus two bytes for the comma and space between them.
    char names[2 * UT_RES_NAME_SIZE + 2];
    size_t used = namer.make_file_name(names, UT_RES_NAME_SIZE, info->code, second_set);
    if (info != english) {
        used = ut_strcat_at(names, sizeof names, used, ", ");
        // The English name is built with second set 0 whatever the caller passed, just as
        // load_language opens that file.
        namer.make_file_name(names + used, sizeof names - used, english->code, 0);
    }
    // Both names form a single argument, so they appear together in place of %1.
    return ut_format_message(buffer, size, LOAD_ERROR_TEXTS[result], names);
}

size_t ut_find_language_file(const char* const* templates, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (templates == nullptr) return 0;
    const char* code = UTLocale::language_from_environment(1)->code;
    for (; *templates != nullptr; ++templates) {
        char name[UT_RES_PATH_SIZE];
        ut_format_message(name, sizeof name, *templates, code);
        // Fills a placeholder that is still there after the first pass. A second buffer is needed
        // because name is now the template and cannot also be the destination.
        if (std::strstr(name, "%1") != nullptr) {
            char again[UT_RES_PATH_SIZE];
            ut_format_message(again, sizeof again, name, code);
            ut_strcpy_bounded(name, sizeof name, again, nullptr, nullptr);
        }
        size_t length = ut_find_installed_file(UT_KIND_INI, name, buffer, size, defaultQualifyCB, 0);
        if (length != 0) return length;
    }
    // An unsuccessful search may have written to the buffer, so it is emptied again.
    buffer[0] = '\0';
    return 0;
}

// A custom record uses its own text only if it has no message id; one that took an id from a table
// row gets its text from the catalog like that row.
size_t UTCollationInfo::description(UTMessageCatalog* catalog, char* buffer, size_t size) const {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = '\0';
    if (custom && message_id == 0) {
        // The custom flag is what makes this cast valid, since table rows have it at 0 and are
        // plain UTCollationInfo objects.
        const char* own = static_cast<const UTCustomCollationInfo*>(this)->description;
        ut_strcpy_bounded(buffer, size, own != nullptr ? own : "", nullptr, nullptr);
        return ut_strnlen(buffer, size);
    }
    return catalog != nullptr ? catalog->get_message(message_id, buffer, size) : 0;
}
