#ifndef UT_LOCALE_H
#define UT_LOCALE_H
// Languages, character sets and collations the library knows, and the locale
// object that records which of them apply to the running process.
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "utils/etc/ut_export.h"

// One row of UTLocale::_language_info; the row number is the language's bit
// in collation masks.
struct UTLanguageInfo {
    int32_t id;
    const char* name;
    const char* alternative_name;
    const char* code;
};

// Kind bits of a character-set name.
enum : uint32_t {
    UT_CHARSET_CANONICAL = 0x001,
    UT_CHARSET_IANA = 0x002,
    UT_CHARSET_MIME = 0x004,
    UT_CHARSET_JAVA = 0x008,
    UT_CHARSET_WINDOWS = 0x010,
    UT_CHARSET_ICU_VARIANT = 0x020,
    UT_CHARSET_IBM = 0x040,
    UT_CHARSET_ICU = 0x080,
    UT_CHARSET_LABEL = 0x100,
};

// Element of a character set's name list; a null name ends the list and, when
// a preferred-name pointer points at it, stands for the canonical name.
struct UTCharsetName {
    const char* name;
    uint32_t kinds;
};

// Internal character-set ids other code tests by value.
enum : uint8_t {
    UT_CHARSET_ID_UTF8 = 54,
    UT_CHARSET_ID_UTF16LE = 55,
    UT_CHARSET_ID_UTF16BE = 56,
    UT_CHARSET_ID_CESU8 = 57,
    UT_CHARSET_ID_LIMIT = 58,
};

// Size of a legacy collation table; the class table (trail-byte count in
// bits 0-1) starts at UT_LEGACY_CLASS_OFFSET.
constexpr size_t UT_LEGACY_TABLE_SIZE = 1280;
constexpr size_t UT_LEGACY_CLASS_OFFSET = 1024;

// One row of UTLocale::_charset_info. A character set is identified by the
// address of its row.
struct UTCharsetInfo {
    const UTCharsetName* canonical;
    const UTCharsetName* iana_name;   // kind 2
    const UTCharsetName* mime_name;   // kind 4
    const UTCharsetName* icu_name;    // kind 128: the name ICU is asked for
    const UTCharsetName* java_name;   // kind 8
    const UTCharsetName* label_name;  // kind 256
    const UTCharsetName* names;
    const uint16_t* high_map;  // UTF-16 of bytes 0x80-0xFF, single-byte rows only
    int32_t product_id;
    int32_t code_page;
    uint8_t width;
    uint8_t max_bytes;
    uint8_t id;
    uint8_t substitution_length;
    uint8_t substitution[4];
    const uint8_t* legacy_table;  // UT_LEGACY_TABLE_SIZE bytes; null for UTF-16

    // Bytes that follow lead byte b in a multi-byte character.
    unsigned trail_count(uint8_t b) const {
        return legacy_table ? legacy_table[UT_LEGACY_CLASS_OFFSET + b] & 3u : 0u;
    }
};

// One row of UTLocale::_collation_info.
struct UTCollationDefinition;
class UTMessageCatalog;
struct UTCollationInfo {
    const char* label;
    const UTCharsetInfo* charset;  // null: any (ICU)
    const char* case_order;        // order used when case matters
    const char* nocase_order;      // order used when case does not matter
    uint32_t suitable_mask;
    uint32_t default_mask;
    uint32_t message_id;
    uint8_t flag;
    uint8_t type;    // 'L' legacy, 'I' ICU
    uint8_t custom;  // 1 in a record built from a definition

    // The table of a custom record; asserts and answers null on a table row.
    const uint8_t* custom_table() const;
    // The catalog's text of the message id, or a custom record's own
    // description when it has none; the length.
    size_t description(UTMessageCatalog* catalog, char* buffer, size_t size) const;
};

// A collation built from a definition; owns its texts and table.
struct UTCustomCollationInfo : UTCollationInfo {
    char* description;
    uint8_t* table;

    // Fills the record from a definition; the definition's fields need not
    // be terminated.
    void init_custom(const UTCollationDefinition* definition);
    // Frees what init_custom allocated.
    void fini();
};

// The stored collation definition record (1828 bytes, same layout on every
// architecture; the integers are little-endian).
struct UTCollationDefinition {
    char label[51];
    char charset_name[51];
    char case_order[51];
    char nocase_order[51];
    char description[129];
    char icu_locale[193];
    char padding1[2];
    int32_t case_option;
    int32_t accent_option;
    int32_t punctuation_option;
    char type;
    char padding2[3];
    int32_t reserved;
    uint8_t table[UT_LEGACY_TABLE_SIZE];
};
static_assert(sizeof(UTCollationDefinition) == 1828, "definition record size");
static_assert(offsetof(UTCollationDefinition, type) == 540, "definition type offset");
static_assert(offsetof(UTCollationDefinition, table) == 548, "definition table offset");

// A POSIX locale alias and its canonical form.
struct UTKnownLocale {
    const char* alias;
    const char* canonical;
};
constexpr size_t KNOWN_LOCALE_COUNT = 692;
// The alias pairs, ended by a null pair.
UT_EXPORT_C const UTKnownLocale known_locales[KNOWN_LOCALE_COUNT + 1];

// Cached single-byte-to-single-byte map of one character-set pair; an entry
// of one of the locale's 32 rings (chosen by source id & 0x1F). The entry and
// its map are allocated with ut_malloc and freed with ut_free; a null map
// records that the pair has none.
struct UTBytemapEntry {
    UTBytemapEntry* prev;
    UTBytemapEntry* next;
    const UTCharsetInfo* source;
    const UTCharsetInfo* target;
    uint8_t* map;
};
constexpr size_t UT_BYTEMAP_RINGS = 32;

// Marks a single-byte-to-UTF-16 map that could not be built.
extern const uint16_t ut_sbcs_map_failed[1];
#define UT_SBCS_MAP_FAILED (const_cast<uint16_t*>(ut_sbcs_map_failed))

class ICUBinding;
class CollationTailoring;

class UTLocale {
public:
    static constexpr int CHARSET_COUNT = 57;
    static constexpr int COLLATION_COUNT = 70;
    static constexpr int LANGUAGE_COUNT = 26;

    UT_EXPORT static const UTLanguageInfo _language_info[LANGUAGE_COUNT + 1];
    UT_EXPORT static const UTCharsetInfo _charset_info[CHARSET_COUNT];
    UT_EXPORT static const UTCollationInfo _collation_info[COLLATION_COUNT];

    UTLocale();
    ~UTLocale();
    UTLocale(const UTLocale&) = delete;
    UTLocale& operator=(const UTLocale&) = delete;

    // Re-reads the os charset, the plain charset and the language from the
    // environment; caches and the ICU binding stay.
    void init();
    // Frees every cached single-byte-to-single-byte map.
    void clear_bytemap_cache();

    // 1 when the ICU library resolved every entry point and has its full
    // data set.
    int icu_available() const;
    // 1 when the ICU library was loaded but lacks an entry point.
    int icu_symbols_missing() const;
    // The 128 UTF-16 values of a single-byte row's bytes 0x80-0xFF: its high
    // map, or built through ICU when it has none. 0 for a null or multi-byte
    // row or when ICU cannot build it.
    int copy_high_map(uint16_t* destination, const UTCharsetInfo* charset);

    // The 256 UTF-16 values of a single-byte row's bytes, built once and
    // kept; null when the row has no map and none can be built.
    const uint16_t* sbcs_to_utf16_map(const UTCharsetInfo* charset);
    // The cached map from single-byte source to single-byte target, read
    // from the conversion file (when use_file is set) or built through ICU
    // on first use; null when the pair has none or is not such a pair.
    const UTBytemapEntry* find_bytemap(const UTCharsetInfo* target, const UTCharsetInfo* source,
                                       int use_file);

    // Character-set lookups.
    static const UTCharsetInfo* find_charset(const char* name, uint32_t kinds);
    static const char* charset_name(const UTCharsetInfo* charset, uint32_t kind);
    static const UTCharsetInfo* find_charset_by_product_id(int32_t id);
    static const UTCharsetInfo* find_charset_by_code_page(int32_t code_page);
    static int charset_count() { return CHARSET_COUNT; }
    static int collation_count() { return COLLATION_COUNT; }
    static int is_utf16_order_name(const char* name);
    static const uint8_t* byte_order_mark(const UTCharsetInfo* charset, size_t* length);
    static int detect_byte_order_mark(const void* bytes, size_t n);

    // Language lookups.
    static const UTLanguageInfo* find_language(const char* name);
    static const UTLanguageInfo* language_at(int index);
    static const UTLanguageInfo* find_language_by_id(int32_t id);
    static const char* language_name(const UTLanguageInfo* language, int kind);
    static int append_language_names(char* buffer, size_t size, const char* separator,
                                     uint32_t mask);

    // Environment: ZQLANG / ZQCHARSET (when use_env is set), else the POSIX
    // locale; never null.
    static const UTLanguageInfo* language_from_environment(int use_env);
    static const UTCharsetInfo* charset_from_environment(int use_env);

    // Collation rows.
    static const UTCollationInfo* find_collation_by_label(const char* label);
    static const UTCollationInfo* bineng_collation();
    static const UTCollationInfo* find_collation(const UTCharsetInfo* charset,
                                                 const UTLanguageInfo* language);
    static const UTCollationInfo* collation_for(const UTCharsetInfo* charset,
                                                const UTLanguageInfo* language);
    static const UTCollationInfo* default_collation();
    // Copies the label of "LABEL(options)" / "LABEL{options}" into label
    // (size bytes); options points at the bracket or is null. 0 when cut.
    static int split_collation_spec(const char* spec, char* label, size_t size,
                                    const char** options);
    // Looks the spec's label up; an ICU row under a Japanese environment sets
    // pair to {65, 121}.
    static const UTCollationInfo* parse_collation_label(const char* spec, int pair[2]);
    // Reads the bracketed options of a spec ("(...)" or "{...}", trailing
    // spaces allowed) into tailoring; legacy accepts only the case keyword.
    // Null options answer 1.
    static int parse_collation_options(const char* options, CollationTailoring* tailoring, int legacy);
    // The row of a spec with its options read into tailoring; null when the
    // label is unknown (found 0) or the options do not parse (found 1).
    static const UTCollationInfo* parse_collation_spec(const char* spec, CollationTailoring* tailoring,
                                                       int* found);

    pthread_mutex_t* mutex;  // threaded builds only
    const UTCharsetInfo* os_charset;
    const UTCharsetInfo* plain_charset;
    const UTCharsetInfo* us_ascii;
    const UTCharsetInfo* utf16be;
    const UTCharsetInfo* utf16le;  // the converters' internal form
    const UTCharsetInfo* utf8;
    const UTCharsetInfo* cesu8;
    const UTLanguageInfo* language;
    const UTLanguageInfo* english;
    UTBytemapEntry* bytemap_rings[UT_BYTEMAP_RINGS];
    // UT_CHARSET_ID_LIMIT slots, allocated on first use; a built slot is
    // read without the mutex.
    std::atomic<std::atomic<uint16_t*>*> sbcs_maps;
    ICUBinding* icu;  // owned

private:
    void read_environment();
    void release_caches();
    void empty_bytemap_rings();
    // Builds the slots array under the mutex; null when memory runs out.
    std::atomic<uint16_t*>* sbcs_map_slots();
};

// Holds a locale's mutex for a scope in the threaded builds.
class UTLocaleLock {
public:
    explicit UTLocaleLock(UTLocale& locale);
    ~UTLocaleLock();
    UTLocaleLock(const UTLocaleLock&) = delete;
    UTLocaleLock& operator=(const UTLocaleLock&) = delete;

private:
    pthread_mutex_t* mutex_;
};

// POSIX locale helpers.
const char* ut_posix_locale_name();
const char* ut_canonical_locale_name(const char* name);
int ut_is_english_latin1_locale(const char* name);
int ut_charset_name_is_unknown(const char* name);

// Sort order of collation rows for lists (qsort-style on pointers to rows).
int ut_collation_list_compare(const UTCollationInfo* a, const UTCollationInfo* b);

#endif
