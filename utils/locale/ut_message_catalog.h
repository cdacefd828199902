#ifndef UT_MESSAGE_CATALOG_H
#define UT_MESSAGE_CATALOG_H
// The numbered message catalog: texts found by number in the language
// resource files of the user's language, with English as fall-back,
// converted to the output character set, their placeholders filled.
#include <pthread.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "utils/locale/ut_converter_select.h"
#include "utils/locale/ut_message_format.h"
#include "utils/locale/ut_resfile.h"

class UTLocale;
struct UTCharsetInfo;
struct UTLanguageInfo;

// Results of load_language and open_checked.
enum {
    UT_LOAD_FAILED = 0,
    UT_LOAD_VERSION_MISMATCH = 1,
    UT_LOAD_OK = 2,
    UT_LOAD_NOT_FOUND = 3,
    UT_LOAD_BAD_SQLLOCALE = 4,
    UT_LOAD_SECOND_SET_NOT_FOUND = 5,
    UT_LOAD_SECOND_SET_FAILED = 6,
};

// Files of a version from 1 to this one are refused.
constexpr long UT_RES_MIN_VERSION = 120;
constexpr size_t UT_COMPOSE_SIZE = 256;
constexpr int UT_CATALOG_MAX_FILES = 4;

// Messages the catalog composes with.
enum : unsigned {
    UT_MSG_SUFFIX_KIND1 = 9406,
    UT_MSG_SUFFIX_FLAG = 9407,
    UT_MSG_VERSION_SEPARATOR = 9408,
    UT_MSG_SUFFIX_KIND2 = 25948,
    UT_MSG_BANNER = 25949,
};
// The version text of the main program's banner.
extern const char UT_BANNER_VERSION[];

// {type, code}: type 0 an error kind, type 1 an SQLCODE.
struct UTErrorRecord {
    int32_t type;
    int32_t code;
};

class UTMessageCatalog {
public:
    explicit UTMessageCatalog(UTLocale* locale);
    ~UTMessageCatalog();
    UTMessageCatalog(const UTMessageCatalog&) = delete;
    UTMessageCatalog& operator=(const UTMessageCatalog&) = delete;

    // Loads the language's file and the English one: 2 when at least one
    // was added (at once when already loaded), else 1 or 3. Null arguments:
    // the locale's language and operating-system character set.
    int load_language(const char* language_name, const UTCharsetInfo* output, int unused = 0);
    void unload();
    // Replaces the search list with the first n files (at most 4).
    void set_files(UTResFile* const* array, int n);
    // Appends a file while the list holds at most 2; 0 when refused.
    int add_file(UTResFile* file);
    // 2 when the file opened with an accepted version; 1 version 1-119
    // (closed again); 3, or 5 for the second set, when not found.
    int open_checked(UTResFile* file, const UTLanguageInfo* language, int second_set);
    int open_and_add(UTResFile* file, const UTLanguageInfo* language, int second_set);
    // Rebuilds both converters after the list or a character set changed.
    void select_converters();

    // The first non-empty hit in the list, in the file's character set.
    size_t get_raw(unsigned number, char* buffer, size_t size);
    // The text in the output character set, terminated; 0 when missing.
    size_t get_message(unsigned number, char* buffer, size_t size);
    // Message with its placeholders filled. Missing: two zero bytes (as far
    // as size allows) and 0. An output character set of more than one byte
    // per code unit is not formatted: the same empty result.
    int vformat_message(unsigned number, char* buffer, size_t size, va_list args);
    int format_message(unsigned number, char* buffer, size_t size, ...);
    int format_message_argv(unsigned number, char* buffer, size_t size, const char* const* texts);
    int format_message_strings(unsigned number, char* buffer, size_t size, const char* texts,
                               size_t length);
    int format_conversion_error(int code, char* buffer, size_t size);
    int format_error_kind(int kind, char* buffer, size_t size);
    int format_error_record(const UTErrorRecord* record, char* buffer, size_t size, ...);
    char* format_sqlcode(int code, char* buffer, size_t size, const char* a, const char* b);
    // Path of the first file of the list; 1 when found.
    int resource_file_path(char* buffer, size_t size);

    // Composition into a UT_COMPOSE_SIZE buffer; each step appends one
    // message into the room left.
    void compose_message(unsigned number, char* buffer);
    void compose_with_suffixes(const char* text, int flag, int kind, char* buffer);
    void append_version_line(unsigned number, const char* version, int flag, int kind,
                             char* buffer);
    void format_version_banner(unsigned number, const char* version, int flag, int kind,
                               char* buffer);
    void compose_version_line(unsigned number1, unsigned number2, const char* version, int flag,
                              int kind, char* buffer);

    // The built-in text of a load result, naming the language's file and,
    // for another language than English, the English file too.
    static int load_error_text(int result, char* buffer, size_t size, const char* language_name,
                               int second_set);
    static unsigned conversion_error_message(int code);
    static unsigned error_kind_message(int kind);
    // 1 and the number when the code has a message of its own.
    static int sqlcode_message(int code, unsigned* number);
    static unsigned sqlcode_message_id(int code);
    static int sqlcode_category(int code);
    static int sqlcode_alt_code(int code);

    UTLocale* locale;
    CharsetConverter message_converter;
    CharsetConverter argument_converter;
    int count;
    UTResFile* files[UT_CATALOG_MAX_FILES];
    const UTCharsetInfo* file_charset;
    const UTCharsetInfo* output_charset;
    const UTCharsetInfo* argument_charset;  // null: arguments are not converted
    const UTLanguageInfo* language;
    pthread_mutex_t* mutex;  // threaded builds only
    int loaded;
    UTZQResFile primary_file;
    UTZQResFile fallback_file;

private:
    void append_message(unsigned number, char* buffer);
    void append_suffixes(int flag, int kind, char* buffer);
};

// Formats each template with the environment's language for "%1" and
// searches the name as an ini-kind installed file; the first hit's length,
// else an empty buffer and 0.
size_t ut_find_language_file(const char* const* templates, char* buffer, size_t size);

#endif
