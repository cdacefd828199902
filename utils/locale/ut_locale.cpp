// Lookups in the locale tables and the locale object.
#include "utils/locale/ut_locale.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "utils/etc/ut_assert.h"
#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_memory.h"
#include "utils/locale/ut_icu_binding.h"
#include "utils/ut_syscall.h"
#ifdef UT_THREADED
#include "os/workcore.h"
#endif

namespace {

// Finds character sets, languages and collations in static tables by name, number or environment
// variable, and implements the locale object that keeps the chosen rows. Lookups answer pointers
// into those tables, so rows are compared by address and callers free nothing. The environment
// readers fall back to Latin-1 and English, and the default collation is chosen from their
// results. The locale object takes its mutex when it is built, reread, emptied or destroyed, and
// its inner helpers expect the lock to be held already. Custom collations own heap copies of their
// texts and table until fini().
constexpr uint32_t ANY_KIND = 0xFFFFFFFFu;
constexpr size_t ENV_VALUE_SIZE = 150;

bool is_name_filler(char c) { return c == ' ' || c == '-' || c == '_'; }

// Folds ASCII only, so the result does not depend on the C locale as tolower would.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares two character-set names, skipping blanks, hyphens and
// underscores in both and folding ASCII letters.
bool names_equal(const char* a, const char* b) {
    // Fillers are skipped before the end test, so trailing ones do not count either: "Shift_JIS",
    // "shift-jis" and "ShiftJIS-" are all equal.
    for (;;) {
        while (is_name_filler(*a)) ++a;
        while (is_name_filler(*b)) ++b;
        // Once either name ends, they are equal only if both have ended.
        if (*a == '\0' || *b == '\0') return *a == *b;
        if (fold(*a) != fold(*b)) return false;
        ++a;
        ++b;
    }
}

// find_charset compares first characters before it calls names_equal, so leading fillers must be
// gone by then.
const char* skip_name_fillers(const char* name) {
    while (is_name_filler(*name)) ++name;
    return name;
}

// This and the next row helpers rely on fixed positions in the tables; inserting or reordering
// rows means changing these indexes too.
const UTCharsetInfo* latin1_row() { return &UTLocale::_charset_info[1]; }
const UTCharsetInfo* gb18030_row() { return &UTLocale::_charset_info[40]; }
const UTCharsetInfo* gbk_row() { return &UTLocale::_charset_info[41]; }
const UTLanguageInfo* english_row() { return &UTLocale::_language_info[0]; }
constexpr int JAPANESE_ROW = 4;

// ZQLANG / ZQCHARSET value, or null when the variable is unset.
const char* read_env(const char* name, char (&buffer)[ENV_VALUE_SIZE]) {
    return ut_getenv_copy(name, buffer, sizeof buffer);
}

// The canonical POSIX locale name, cut to ENV_VALUE_SIZE bytes; null when no
// locale variable is set.
const char* canonical_posix_locale(char (&buffer)[ENV_VALUE_SIZE]) {
    const char* posix = ut_posix_locale_name();
    if (posix == nullptr) return nullptr;
    // The name is copied into the caller's buffer, so the answer lives no longer than that buffer.
    ut_strcpy_bounded(buffer, sizeof buffer, ut_canonical_locale_name(posix), nullptr, nullptr);
    return buffer;
}

// Leading decimal number of a label that starts with a digit.
unsigned long leading_number(const char* label) { return std::strtoul(label, nullptr, 10); }

bool starts_with_digit(const char* label) {
    // isdigit is undefined for negative values, which a plain char above 0x7F can have.
    return std::isdigit(static_cast<unsigned char>(label[0])) != 0;
}

}  // namespace

// ---- character sets ----

const UTCharsetInfo* UTLocale::find_charset(const char* name, uint32_t kinds) {
    if (name == nullptr) return nullptr;
    const char* query = skip_name_fillers(name);
    // A name of nothing but fillers matches no row.
    if (*query == '\0') return nullptr;
    for (const UTCharsetInfo& row : _charset_info) {
        for (const UTCharsetName* entry = row.names; entry->name != nullptr; ++entry) {
            // kinds is a bit mask; an entry takes part when it shares at least one bit with it.
            if ((entry->kinds & kinds) == 0) continue;
            // A cheap test that spares most full comparisons. Setting bit 0x20 folds letters and
            // may also pair a few other characters, which names_equal then sorts out. Table names
            // must not start with a filler, or they would never pass.
            if ((entry->name[0] | 0x20) != (query[0] | 0x20)) continue;
            // The first matching row in table order wins, so the order of the rows decides between
            // shared aliases.
            if (names_equal(entry->name, query)) return &row;
        }
    }
    return nullptr;
}

const char* UTLocale::charset_name(const UTCharsetInfo* charset, uint32_t kind) {
    // The answer is a printable text even for a null row, so callers can put it straight into
    // messages.
    if (charset == nullptr) return "unknown";
    const UTCharsetName* preferred = nullptr;
    switch (kind) {
    case UT_CHARSET_IANA: preferred = charset->iana_name; break;
    case UT_CHARSET_MIME: preferred = charset->mime_name; break;
    case UT_CHARSET_JAVA: preferred = charset->java_name; break;
    case UT_CHARSET_ICU: preferred = charset->icu_name; break;
    case UT_CHARSET_LABEL: preferred = charset->label_name; break;
    default: break;
    }
    // A kind the row has no name for, or one not listed above, gets the canonical name.
    if (preferred == nullptr || preferred->name == nullptr) return charset->canonical->name;
    return preferred->name;
}

const UTCharsetInfo* UTLocale::find_charset_by_product_id(int32_t id) {
    // If several rows share an id, the first one is answered.
    for (const UTCharsetInfo& row : _charset_info)
        if (row.product_id == id) return &row;
    return nullptr;
}

const UTCharsetInfo* UTLocale::find_charset_by_code_page(int32_t code_page) {
    for (const UTCharsetInfo& row : _charset_info)
        if (row.code_page == code_page) return &row;
    return nullptr;
}

int UTLocale::is_utf16_order_name(const char* name) {
    if (name == nullptr) return 0;
    // The names carry no hyphens because names_equal skips them: "UTF-16LE" matches, while plain
    // "UTF-16", which names no order, does not.
    static const char* const order_names[] = {"UTF16BE", "UTF16LE", "UTF16PE", "UTF16OE"};
    const char* query = skip_name_fillers(name);
    for (const char* candidate : order_names)
        if (names_equal(candidate, query)) return 1;
    return 0;
}

const uint8_t* UTLocale::byte_order_mark(const UTCharsetInfo* charset, size_t* length) {
    static const uint8_t utf8_mark[] = {0xEF, 0xBB, 0xBF};
    static const uint8_t little_endian_mark[] = {0xFF, 0xFE};
    static const uint8_t big_endian_mark[] = {0xFE, 0xFF};
    const uint8_t* mark = nullptr;
    size_t size = 0;
    // A null character set is treated as id 0 and, like a set without a mark, answers null with
    // length 0.
    switch (charset != nullptr ? charset->id : 0) {
    case UT_CHARSET_ID_UTF8: mark = utf8_mark; size = sizeof utf8_mark; break;
    case UT_CHARSET_ID_UTF16LE: mark = little_endian_mark; size = sizeof little_endian_mark; break;
    case UT_CHARSET_ID_UTF16BE: mark = big_endian_mark; size = sizeof big_endian_mark; break;
    default: break;
    }
    if (length != nullptr) *length = size;
    return mark;
}

// Answers how many bytes to skip, 2 or 3, or 0 for no mark. The two UTF-16 orders give the same
// answer, so a caller that needs the order must look at the bytes.
int UTLocale::detect_byte_order_mark(const void* bytes, size_t n) {
    if (bytes == nullptr || n < 2) return 0;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    if ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)) return 2;
    if (n > 2 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return 3;
    return 0;
}

// ---- languages ----

const UTLanguageInfo* UTLocale::find_language(const char* name) {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < LANGUAGE_COUNT; ++i) {
        const UTLanguageInfo& row = _language_info[i];
        // Rows are tried in order and all three names of a row before the next row. Unlike
        // character-set names, these must match in full apart from case.
        for (const char* candidate : {row.name, row.alternative_name, row.code})
            if (candidate != nullptr && strcasecmp(candidate, name) == 0) return &row;
    }
    return nullptr;
}

const UTLanguageInfo* UTLocale::language_at(int index) {
    return (index >= 0 && index < LANGUAGE_COUNT) ? &_language_info[index] : nullptr;
}

const UTLanguageInfo* UTLocale::find_language_by_id(int32_t id) {
    // An id of -1 marks a row without one, so asking for -1 finds nothing.
    for (int i = 0; i < LANGUAGE_COUNT; ++i)
        if (_language_info[i].id != -1 && _language_info[i].id == id) return &_language_info[i];
    return nullptr;
}

const char* UTLocale::language_name(const UTLanguageInfo* language, int kind) {
    if (language == nullptr) return "unknown";
    // Kind 4 asks for the short code; other kinds, and rows without a code, get the full name.
    if (kind == 4 && language->code != nullptr) return language->code;
    return language->name;
}

int UTLocale::append_language_names(char* buffer, size_t size, const char* separator,
                                    uint32_t mask) {
    bool first = true;
    // Bit n of the mask stands for language row n, and the highest comes first: mask 5 appends row
    // 2, the separator, then row 0. Text already in the buffer is kept, so it must be terminated.
    // Bits beyond the table are ignored.
    for (int bit = LANGUAGE_COUNT - 1; bit >= 0; --bit) {
        if ((mask & (1u << bit)) == 0) continue;
        // The first append that fails ends the call with 0 and leaves in the buffer what was added
        // before.
        if (!first && !ut_strcat_bounded(buffer, size, separator, nullptr, nullptr)) return 0;
        if (!ut_strcat_bounded(buffer, size, _language_info[bit].name, nullptr, nullptr)) return 0;
        first = false;
    }
    return 1;
}

// ---- environment ----

const UTLanguageInfo* UTLocale::language_from_environment(int use_env) {
    char buffer[ENV_VALUE_SIZE];
    if (use_env) {
        const char* value = read_env("ZQLANG", buffer);
        if (value != nullptr) {
            const UTLanguageInfo* found = find_language(value);
            // A ZQLANG that is set but unknown settles on English; the POSIX variables are not
            // consulted.
            return found != nullptr ? found : english_row();
        }
    }
    const char* locale = canonical_posix_locale(buffer);
    if (locale == nullptr) return english_row();
    // Zero-filled, so that the two-byte copies below leave a terminated code.
    char code[3] = {0, 0, 0};
    if (strncasecmp(locale, "zh", 2) == 0) {
        // Chinese is split by territory: "zh_TW" and "zh_HK" become "tw", while "zh_CN" and a bare
        // "zh" become "zh". The length test ensures that offset 3 lies inside the string.
        bool traditional = std::strlen(locale) >= 5 &&
                           (strncasecmp(locale + 3, "tw", 2) == 0 ||
                            strncasecmp(locale + 3, "hk", 2) == 0);
        std::memcpy(code, traditional ? "tw" : "zh", 2);
    } else if (strcasecmp(locale, "C") == 0) {
        std::memcpy(code, "en", 2);
    } else {
        // Other locales give their first two letters, so "de_DE.UTF-8" is looked up as "de".
        ut_strncpy_bounded(code, sizeof code, locale, 2, nullptr, nullptr);
    }
    const UTLanguageInfo* found = find_language(code);
    return found != nullptr ? found : english_row();
}

const UTCharsetInfo* UTLocale::charset_from_environment(int use_env) {
    char buffer[ENV_VALUE_SIZE];
    const char* name = nullptr;
    // With use_env 0 the ZQCHARSET variable is ignored and the POSIX locale alone decides.
    if (use_env) name = read_env("ZQCHARSET", buffer);
    if (name == nullptr) {
        const char* locale = canonical_posix_locale(buffer);
        // The character set is what follows the dot, "eucJP" in "ja_JP.eucJP". The name points
        // into buffer, which must stay unchanged until the lookup below.
        const char* dot = locale != nullptr ? std::strchr(locale, '.') : nullptr;
        if (dot == nullptr) return latin1_row();
        name = dot + 1;
    }
    const UTCharsetInfo* found = find_charset(name, ANY_KIND);
    // An unknown name gives Latin-1; an unknown ZQCHARSET does not lead on to the POSIX locale.
    return found != nullptr ? found : latin1_row();
}

const char* ut_posix_locale_name() {
    // The first variable that is set wins, even when its value is empty. The pointer belongs to
    // the environment and can become invalid when the variable is changed.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr) return value;
    }
    return nullptr;
}

const char* ut_canonical_locale_name(const char* name) {
    if (name == nullptr) return nullptr;
    // Aliases are compared with case. A name that is not in the table is answered as it came, so
    // the result may be the caller's own pointer.
    for (const UTKnownLocale* pair = known_locales; pair->alias != nullptr; ++pair)
        if (std::strcmp(pair->alias, name) == 0 || std::strcmp(pair->canonical, name) == 0)
            return pair->canonical;
    return name;
}

int ut_is_english_latin1_locale(const char* name) {
    const char* canonical = ut_canonical_locale_name(name);
    // Five characters such as "en_US" and the ten of ".ISO8859-1" make 15. Checking the length
    // first keeps canonical + 5 inside the string and leaves the territory free.
    if (canonical == nullptr || std::strlen(canonical) != 15) return 0;
    return strncasecmp(canonical, "en_", 3) == 0 && strcasecmp(canonical + 5, ".ISO8859-1") == 0;
}

int ut_charset_name_is_unknown(const char* name) {
    // Null counts as unknown, but an empty name does not.
    if (name == nullptr) return 1;
    for (const char* unknown : {"none", "null", "unspecified", "unknown"})
        if (strcasecmp(name, unknown) == 0) return 1;
    return 0;
}

// ---- collation rows ----

const UTCollationInfo* UTLocale::find_collation_by_label(const char* label) {
    if (label == nullptr) return nullptr;
    for (const UTCollationInfo& row : _collation_info)
        if (strcasecmp(row.label, label) == 0) return &row;
    return nullptr;
}

const UTCollationInfo* UTLocale::bineng_collation() { return find_collation_by_label("ISO_BINENG"); }

const UTCollationInfo* UTLocale::find_collation(const UTCharsetInfo* charset,
                                                const UTLanguageInfo* language) {
    if (charset == nullptr) return nullptr;
    // GB18030 uses the collation rows of GBK.
    if (charset == gb18030_row()) charset = gbk_row();
    // The language's position in its table is its bit in default_mask, so row 4 gives 16. The
    // pointer must therefore point into _language_info. Null stands for bit 0, the English row.
    uint32_t wanted = language != nullptr ? 1u << (language - _language_info) : 1u;
    for (const UTCollationInfo& row : _collation_info)
        if (row.charset == charset && (row.default_mask & wanted) != 0) return &row;
    return nullptr;
}

const UTCollationInfo* UTLocale::collation_for(const UTCharsetInfo* charset,
                                               const UTLanguageInfo* language) {
    if (charset == nullptr) charset = charset_from_environment(1);
    if (language == nullptr) language = language_from_environment(1);
    const UTCollationInfo* found = find_collation(charset, language);
    // When the language has no default for this character set, the English default is used; the
    // answer is null if that is absent too.
    return found != nullptr ? found : find_collation(charset, nullptr);
}

// Each step loosens the choice: the environment's character set first, then Latin-1 with English,
// and last a fixed label. Null is possible only if that label is not in the table.
const UTCollationInfo* UTLocale::default_collation() {
    const UTCharsetInfo* charset = charset_from_environment(1);
    const UTCollationInfo* found = collation_for(charset, language_from_environment(1));
    if (found == nullptr) found = collation_for(charset, english_row());
    if (found == nullptr) found = collation_for(latin1_row(), english_row());
    return found != nullptr ? found : find_collation_by_label("1252LATIN1");
}

int UTLocale::split_collation_spec(const char* spec, char* label, size_t size,
                                   const char** options) {
    const char* bracket = spec != nullptr ? std::strchr(spec, '(') : nullptr;
    // A brace is looked for only when there is no parenthesis. "ISO_BINENG(x)" gives a label of 10
    // characters and options pointing at "(x)" within spec, so options lives as long as spec does.
    if (spec != nullptr && bracket == nullptr) bracket = std::strchr(spec, '{');
    if (options != nullptr) *options = bracket;
    if (spec == nullptr) {
        // A null spec still leaves an empty, terminated label, unless size is 0 and there is no
        // room for one.
        if (size > 0) label[0] = '\0';
        return 0;
    }
    size_t length = bracket != nullptr ? static_cast<size_t>(bracket - spec) : std::strlen(spec);
    return ut_strncpy_bounded(label, size, spec, length, nullptr, nullptr);
}

const UTCollationInfo* UTLocale::parse_collation_label(const char* spec, int pair[2]) {
    // Room for 32 characters and the terminator; if the split fails, no row is looked up.
    char label[33];
    const char* options = nullptr;
    if (!split_collation_spec(spec, label, sizeof label, &options)) return nullptr;
    const UTCollationInfo* row = find_collation_by_label(label);
    if (row != nullptr && row->type == 'I') {
        const UTCharsetInfo* plain = charset_from_environment(0);
        // For a type 'I' row, Japanese settings fill in the pair: either the language, which
        // honours ZQLANG, or a Japanese character set in the POSIX locale, where ZQCHARSET is left
        // out. In other cases pair is not written, so the caller must set it beforehand.
        if (language_from_environment(1) == &_language_info[JAPANESE_ROW] ||
            plain == find_charset("sjis", ANY_KIND) || plain == find_charset("EUC-JP", ANY_KIND)) {
            pair[0] = 65;
            pair[1] = 121;
        }
    }
    return row;
}

const uint8_t* UTCollationInfo::custom_table() const {
    if (!custom) {
        ut_assertion_failed("Illegal function call for non-custom collation.",
                            "utils/locale/utlocale", __LINE__);
        // Reached if the assertion handler returns.
        return nullptr;
    }
    // The cast relies on custom being set only in objects that really are UTCustomCollationInfo,
    // as init_custom does.
    return static_cast<const UTCustomCollationInfo*>(this)->table;
}

namespace {

// A terminated heap copy of a fixed-size field that may lack a terminator.
char* copy_field(const char* field, size_t size) { return ut_strndup(field, ut_strnlen(field, size)); }

// An empty field takes the value of the built-in row. Both branches answer a heap copy, so fini
// can free the result without knowing its source.
char* copy_order(const char* field, size_t size, const char* row_value) {
    return ut_strnlen(field, size) > 0 ? copy_field(field, size) : ut_strdup(row_value);
}

}  // namespace

// Members are overwritten without being freed, so an object that is already set up must go through
// fini first.
void UTCustomCollationInfo::init_custom(const UTCollationDefinition* definition) {
    char* own_label = copy_field(definition->label, sizeof definition->label);
    label = own_label;
    // A built-in row with the same label supplies what the definition leaves open: the masks,
    // message id, flag and empty order names.
    const UTCollationInfo* row = UTLocale::find_collation_by_label(own_label);
    type = static_cast<uint8_t>(definition->type);
    charset = nullptr;
    // Type 'I' is tied to no character set and keeps null; for other types null means that the
    // name was not found.
    if (type != 'I') {
        // One byte more than the field, which may be filled to its end without a terminator.
        char name[sizeof definition->charset_name + 1];
        ut_strncpy_bounded(name, sizeof name, definition->charset_name,
                           sizeof definition->charset_name, nullptr, nullptr);
        // Canonical names go first, so that an alias in an earlier row cannot hide the row that
        // bears the name itself.
        charset = UTLocale::find_charset(name, UT_CHARSET_CANONICAL);
        if (charset == nullptr) charset = UTLocale::find_charset(name, ANY_KIND);
    }
    if (row != nullptr) {
        case_order = copy_order(definition->case_order, sizeof definition->case_order, row->case_order);
        nocase_order =
            copy_order(definition->nocase_order, sizeof definition->nocase_order, row->nocase_order);
        description = nullptr;
        suitable_mask = row->suitable_mask;
        default_mask = row->default_mask;
        message_id = row->message_id;
        flag = row->flag;
    } else {
        case_order = copy_field(definition->case_order, sizeof definition->case_order);
        nocase_order = copy_field(definition->nocase_order, sizeof definition->nocase_order);
        description = copy_field(definition->description, sizeof definition->description);
        suitable_mask = 0;
        default_mask = 0;
        message_id = 0;
        flag = 0;
    }
    table = static_cast<uint8_t*>(ut_malloc_or_die(UT_LEGACY_TABLE_SIZE));
    // The copy makes the object independent of the definition, which may be released after this
    // call.
    std::memcpy(table, definition->table, UT_LEGACY_TABLE_SIZE);
    // Set last, once every member that fini frees has its value.
    custom = 1;
}

void UTCustomCollationInfo::fini() {
    // Makes a second call, or a call on an object that was never set up as custom, do nothing;
    // this needs custom to start as 0.
    if (!custom) return;
    // The const is cast away because these members are heap copies in a custom collation. The
    // charset pointer is not freed, since it points into the static table.
    ut_free(const_cast<char*>(label));
    ut_free(const_cast<char*>(case_order));
    ut_free(const_cast<char*>(nocase_order));
    ut_free(description);
    ut_free(table);
    label = case_order = nocase_order = nullptr;
    description = nullptr;
    table = nullptr;
    custom = 0;
}

// Orders by flag first, then puts labels that start with a digit before the others. Those are
// compared as numbers, so 850 comes before 1252 although the text would sort the other way round.
// Equal numbers fall through to the comparison of the labels ignoring case.
int ut_collation_list_compare(const UTCollationInfo* a, const UTCollationInfo* b) {
    if (a->flag != b->flag) return a->flag < b->flag ? -1 : 1;
    bool a_digit = starts_with_digit(a->label);
    bool b_digit = starts_with_digit(b->label);
    if (a_digit != b_digit) return a_digit ? -1 : 1;
    if (a_digit) {
        unsigned long na = leading_number(a->label);
        unsigned long nb = leading_number(b->label);
        if (na != nb) return na < nb ? -1 : 1;
    }
    return strcasecmp(a->label, b->label);
}

// ---- the locale object ----

UTLocaleLock::UTLocaleLock(UTLocale& locale) : mutex_(locale.mutex) {
    // Without UT_THREADED the mutex stays null and the lock does nothing.
    if (mutex_ != nullptr) pthread_mutex_lock(mutex_);
}

UTLocaleLock::~UTLocaleLock() {
    if (mutex_ != nullptr) pthread_mutex_unlock(mutex_);
}

UTLocale::UTLocale()
    : mutex(nullptr), os_charset(nullptr), plain_charset(nullptr), us_ascii(nullptr),
      utf16be(nullptr), utf16le(nullptr), utf8(nullptr), cesu8(nullptr), language(nullptr),
      english(nullptr), bytemap_rings(), sbcs_maps(nullptr), icu(nullptr) {
#ifdef UT_THREADED
    ut_safe_pthread_mutex_init(&mutex, nullptr);
#endif
    // The mutex must exist by now, because the lock reads the pointer once, when it is made.
    UTLocaleLock lock(*this);
    icu = new ICUBinding;
    read_environment();
    // These rows do not depend on the environment, so they are looked up once here and init()
    // leaves them alone.
    us_ascii = find_charset("US-ASCII", ANY_KIND);
    utf16be = find_charset("UTF-16BE", ANY_KIND);
    utf16le = find_charset("UTF-16LE", ANY_KIND);
    utf8 = find_charset("UTF-8", ANY_KIND);
    cesu8 = find_charset("CESU-8", ANY_KIND);
    english = find_language("en");
}

UTLocale::~UTLocale() {
    {
        // The inner block releases the lock before the mutex is destroyed below.
        UTLocaleLock lock(*this);
        release_caches();
        delete icu;
        icu = nullptr;
    }
#ifdef UT_THREADED
    ut_safe_pthread_mutex_destroy(&mutex);
#endif
}

void UTLocale::init() {
    // Only the rows chosen by the environment are read again; the caches and the ICU binding stay.
    UTLocaleLock lock(*this);
    read_environment();
}

// Takes no lock itself; the constructor and init() call it with the lock held. os_charset honours
// ZQCHARSET, while plain_charset goes by the POSIX locale alone.
void UTLocale::read_environment() {
    os_charset = charset_from_environment(1);
    plain_charset = charset_from_environment(0);
    language = language_from_environment(1);
}

void UTLocale::clear_bytemap_cache() {
    // The lock is taken here and not in the helper, because the destructor reaches the helper with
    // the lock already held, and locking twice would hang on a non-recursive mutex.
    UTLocaleLock lock(*this);
    empty_bytemap_rings();
}

void UTLocale::empty_bytemap_rings() {
    // Each head is taken by reference, so that setting it to null empties the slot itself.
    for (UTBytemapEntry*& head : bytemap_rings) {
        UTBytemapEntry* entry = head;
        while (entry != nullptr) {
            // The entries form a ring, so the walk ends when next leads back to the head; a single
            // entry points to itself and ends at once. The link is read before the entry is freed.
            UTBytemapEntry* next = entry->next != head ? entry->next : nullptr;
            ut_free(entry->map);
            ut_free(entry);
            entry = next;
        }
        head = nullptr;
    }
}

// Expects the lock to be held. Every map is freed, so no pointer to one may still be in use.
void UTLocale::release_caches() {
    std::atomic<uint16_t*>* slots = sbcs_maps.load(std::memory_order_relaxed);
    if (slots != nullptr) {
        for (size_t id = 0; id < UT_CHARSET_ID_LIMIT; ++id) {
            uint16_t* map = slots[id].load(std::memory_order_relaxed);
            // UT_SBCS_MAP_FAILED is a marker for a map that could not be made, not a heap block,
            // and must not be freed.
            if (map != UT_SBCS_MAP_FAILED) ut_free(map);
        }
        ut_free(slots);
        sbcs_maps.store(nullptr, std::memory_order_relaxed);
    }
    empty_bytemap_rings();
}
