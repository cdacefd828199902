/*
 * Keeps connection parameters as text in a table indexed by slot, with parallel arrays holding the
 * value of boolean and integer slots. Parsing fills the table from a connect string; when asked to
 * resolve, it then fills slots that are still null from the SQLCONNECT variable and the data
 * source, in that order, and normalizes the encryption list. Typed values are derived after that,
 * and integers are clamped to the range in a rule table. The setters write text and typed value
 * together and discard the cached formatted text. A separate function turns an error code and the
 * table's error text into a catalog message.
 */
#include "utils/ut_connect_parms.h"

#include <cstdlib>
#include <cstring>

#include "utils/etc/ut_bounded.h"
#include "utils/etc/ut_convert.h"
#include "utils/etc/ut_memory.h"
#include "utils/locale/ut_message_catalog.h"
#include "utils/ut_odbc_ini.h"
#include "utils/ut_secret.h"
#include "utils/ut_syscall.h"

namespace {

// The largest int32_t, so a value clamped to it still fits m_int.
constexpr int64_t NO_MAXIMUM = 2147483647;
constexpr size_t SQLCONNECT_COPY_SIZE = 1024;

enum Kind { PLAIN, BOOLEAN, INTEGER };

// Describes a typed slot. Defaults go straight to the setters and are not held to the range:
// CP_LIVENESS_TIMEOUT defaults to -1 although its minimum is 30.
struct a_slot_rule {
    int slot;
    Kind kind;
    int has_default;
    int32_t default_value;
    int64_t minimum;
    int64_t maximum;
    // Lets 0 through even when it lies below minimum.
    int zero_ok;
    int suffix;
};

// A slot without a row here is PLAIN: its default is null and its text is not checked.
const a_slot_rule slot_rules[] = {
    {CP_UNCONDITIONAL, BOOLEAN, 0, 0, 0, 0, 0, 0},
    {CP_AUTO_STOP, BOOLEAN, 1, 1, 0, 0, 0, 0},
    {CP_INTEGRATED, BOOLEAN, 0, 0, 0, 0, 0, 0},
    {CP_COMM_BUFFER_SIZE, INTEGER, 0, 0, 500, 16000, 0, 1},
    {CP_DEBUG, BOOLEAN, 0, 0, 0, 0, 0, 0},
    {CP_LIVENESS_TIMEOUT, INTEGER, 1, -1, 30, 32767, 1, 0},
    {CP_DISABLE_MULTI_ROW_FETCH, BOOLEAN, 0, 0, 0, 0, 0, 0},
    {CP_AUTO_START, BOOLEAN, 1, 1, 0, 0, 0, 0},
    {CP_FORCE_START, BOOLEAN, 0, 0, 0, 0, 0, 0},
    {CP_PREFETCH_ROWS, INTEGER, 1, 10, 0, 32767, 0, 0},
    {CP_PREFETCH_BUFFER, INTEGER, 1, 524288, 0, 8388608, 0, 1},
    {CP_COMPRESS, BOOLEAN, 0, 0, 0, 0, 0, 0},
    {CP_COMPRESSION_THRESHOLD, INTEGER, 1, 120, 0, 32767, 0, 1},
    {CP_IDLE_TIMEOUT, INTEGER, 1, -1, 0, 32767, 1, 0},
    {CP_IGNORE_SQLCONNECT, BOOLEAN, 0, 0, 0, 0, 0, 0},
    {CP_IGNORE_CACHE, BOOLEAN, 0, 0, 0, 0, 0, 0},
    {CP_RETRY_CONNECTION_TIMEOUT, INTEGER, 0, 0, 0, NO_MAXIMUM, 0, 0},
    {CP_ELEVATE, BOOLEAN, 1, 0, 0, 0, 0, 0},
    {CP_APP_CONN_TIMEOUT, INTEGER, 1, 0, 0, NO_MAXIMUM, 0, 0},
    {CP_REDIRECT, BOOLEAN, 1, 1, 0, 0, 0, 0},
};

const a_slot_rule* rule_of(int slot) {
    for (const a_slot_rule& rule : slot_rules)
        if (rule.slot == slot) return &rule;
    return nullptr;
}

Kind kind_of(int slot) {
    const a_slot_rule* rule = rule_of(slot);
    return rule != nullptr ? rule->kind : PLAIN;
}

bool valid_slot(int slot) { return slot >= 0 && slot < CP_COUNT; }

// 1 for a true word, 0 for a false word, -1 for anything else.
int boolean_word(const char* text) {
    int value = 0;
    if (text == nullptr || ut_parse_boolean(text, &value, 1) != 1) return -1;
    return value;
}

}  // namespace

// reset begins with release, so m_allocated and m_text must already hold their initial values when
// this body runs.
a_connect_parms::a_connect_parms() { reset(); }

a_connect_parms::~a_connect_parms() {
    if (m_allocated) release();
    drop_text();
}

void a_connect_parms::drop_text() {
    ut_free_secret_text(m_text);
    m_text = nullptr;
}

void a_connect_parms::release() {
    if (m_allocated) m_table.release();
    m_allocated = 0;
    drop_text();
}

// If init fails, m_allocated stays 0; the setters then do nothing and get_string returns null.
void a_connect_parms::reset() {
    release();
    if (m_table.init(CP_COUNT) != 1) return;
    m_allocated = 1;
    for (int slot = 0; slot < CP_COUNT; ++slot) set_default(slot);
}

// Changes made by the setters pass through here, which keeps the cached text from going stale. The
// old value is freed before the copy is made, so text must not point into the slot's current
// value. Callers check the slot and m_allocated first.
void a_connect_parms::store(int slot, const char* text) {
    drop_text();
    ut_free_secret_text(m_table.values[slot]);
    m_table.values[slot] = text != nullptr ? ut_strdup(text) : nullptr;
}

void a_connect_parms::set_default(int slot) {
    if (!valid_slot(slot) || !m_allocated) return;
    store(slot, nullptr);
    const a_slot_rule* rule = rule_of(slot);
    // Without a default, the null passed on here still becomes "FALSE" or "0" for a typed slot; a
    // PLAIN slot stays null.
    if (rule == nullptr || !rule->has_default) set_string(slot, nullptr);
    else if (rule->kind == BOOLEAN) set_bool(slot, rule->default_value);
    else set_int(slot, rule->default_value);
}

const char* a_connect_parms::get_string(int slot) const {
    return valid_slot(slot) && m_allocated ? m_table.values[slot] : nullptr;
}

// An empty text counts as not set, just like null.
bool a_connect_parms::is_set(int slot) const {
    const char* text = get_string(slot);
    return text != nullptr && *text != '\0';
}

const char* a_connect_parms::get_non_boolean_string(int slot) const {
    const char* text = get_string(slot);
    return boolean_word(text) >= 0 ? nullptr : text;
}

// Text given to an INTEGER slot leaves m_int as it was; validate_int brings the number up to date.
// A BOOLEAN slot likewise keeps its m_bool when the text is not a boolean word.
void a_connect_parms::set_string(int slot, const char* text) {
    if (!valid_slot(slot) || !m_allocated) return;
    store(slot, text);
    Kind kind = kind_of(slot);
    if (text == nullptr && kind == BOOLEAN) set_bool(slot, 0);
    else if (text == nullptr && kind == INTEGER) set_int(slot, 0);
    else if (kind == BOOLEAN && boolean_word(text) >= 0) m_bool[slot] = boolean_word(text);
}

void a_connect_parms::set_bool(int slot, int value) {
    if (!valid_slot(slot) || !m_allocated || kind_of(slot) != BOOLEAN) return;
    store(slot, value ? "TRUE" : "FALSE");
    m_bool[slot] = value ? 1 : 0;
}

int a_connect_parms::get_bool(int slot) const {
    return valid_slot(slot) && kind_of(slot) == BOOLEAN ? m_bool[slot] : 0;
}

// For slots that are not BOOLEAN, text other than a false word counts as on, so a PLAIN slot
// holding a list of options is on. A BOOLEAN slot also needs m_bool to be 1.
bool a_connect_parms::is_on(int slot) const {
    if (!is_set(slot)) return false;
    bool not_false = boolean_word(get_string(slot)) != 0;
    return kind_of(slot) == BOOLEAN ? m_bool[slot] == 1 && not_false : not_false;
}

void a_connect_parms::set_int(int slot, int32_t value) {
    if (!valid_slot(slot) || !m_allocated || kind_of(slot) != INTEGER) return;
    char digits[16];
    // The longest value, -2147483648, takes 11 characters and the NUL.
    ut_snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
    store(slot, digits);
    m_int[slot] = value;
}

int32_t a_connect_parms::get_int(int slot) const {
    return valid_slot(slot) && kind_of(slot) == INTEGER ? m_int[slot] : 0;
}

// Returns false only when the text does not parse; a number out of range is clamped and accepted.
bool a_connect_parms::validate_int(int slot) {
    const a_slot_rule* rule = rule_of(slot);
    if (rule == nullptr || rule->kind != INTEGER || !is_set(slot)) return true;
    uint64_t number = 0;
    if (ut_parse_size(get_string(slot), &number, 0, rule->suffix, 1, nullptr) != 1) return false;
    int64_t value;
    // Compared as unsigned before the cast, so a huge number cannot turn negative. For
    // CP_LIVENESS_TIMEOUT, 50000 becomes 32767, 10 becomes 30 and 0 stays 0; for
    // CP_COMM_BUFFER_SIZE, 0 becomes 500.
    if (number > static_cast<uint64_t>(rule->maximum)) value = rule->maximum;
    else if (number == 0 && rule->zero_ok) value = 0;
    else value = static_cast<int64_t>(number) < rule->minimum ? rule->minimum : static_cast<int64_t>(number);
    // This slot keeps its text as given and clamps the number alone; for the others set_int
    // rewrites the text as well.
    if (slot == CP_PREFETCH_BUFFER) m_int[slot] = static_cast<int32_t>(value);
    else set_int(slot, static_cast<int32_t>(value));
    return true;
}

// The result 0 covers both an unset slot, where level becomes NONE, and text that parse_value
// refuses.
int a_connect_parms::get_encryption(c_encrypt_level* level) const {
    if (!is_set(CP_ENCRYPTION)) {
        level->set_level(c_encrypt_level::NONE);
        return 0;
    }
    return level->parse_value(get_string(CP_ENCRYPTION)) ? 1 : 0;
}

void a_connect_parms::set_error(const char* text) {
    ut_strcpy_bounded(m_table.error_text(), CS_ERROR_TEXT_SIZE, text != nullptr ? text : "", nullptr, nullptr);
}

int a_connect_parms::parse(const char* text, int resolve) {
    release();
    int code = resolve ? parse_resolved(text) : cs_parse_connect_string(text, &m_table);
    // Set before the code is checked, so a table left by a failed parse is still released later.
    // validate_int also needs it, since set_int does nothing without it.
    m_allocated = m_table.values != nullptr ? 1 : 0;
    if (code != CS_OK) return code;
    // A pass of its own, so that no slot keeps a number from an earlier parse when the next loop
    // returns early.
    for (int slot = 0; slot < CP_COUNT; ++slot) {
        m_bool[slot] = 0;
        m_int[slot] = 0;
        if (kind_of(slot) == BOOLEAN && boolean_word(m_table.values[slot]) >= 0)
            m_bool[slot] = boolean_word(m_table.values[slot]);
    }
    for (int slot = 0; slot < CP_COUNT; ++slot) {
        if (kind_of(slot) == INTEGER && !validate_int(slot)) {
            set_error(m_table.values[slot]);
            return CS_ERR_BAD_VALUE;
        }
    }
    return CS_OK;
}

void a_connect_parms::fill_unset(const a_cs_value_table& from) {
    for (int slot = 0; slot < CP_COUNT && slot < from.count; ++slot) {
        // Only null slots are filled, so an empty text in the connect string still wins over later
        // sources. The copy lets the caller release from afterwards.
        if (m_table.values[slot] != nullptr || from.values[slot] == nullptr) continue;
        m_table.values[slot] = ut_strdup(from.values[slot]);
    }
}

int a_connect_parms::parse_resolved(const char* text) {
    int code = cs_parse_connect_string(text, &m_table);
    // Merged before the lookup, because SQLCONNECT may supply the data source name. Encryption
    // comes last, as its text can come from any of the three sources.
    if (code == CS_OK) code = merge_sqlconnect();
    if (code == CS_OK) code = lookup_data_source();
    if (code == CS_OK) code = normalize_encryption();
    return code;
}

int a_connect_parms::merge_sqlconnect() {
    const char* ignore = m_table.values[CP_IGNORE_SQLCONNECT];
    // m_bool is filled only after resolving, so the text itself is compared here.
    if (ignore != nullptr && strcmp(ignore, "YES") == 0) return CS_OK;
    char* value = static_cast<char*>(ut_malloc(SQLCONNECT_COPY_SIZE));
    if (value == nullptr) return CS_ERR_NO_MEMORY;
    int code = CS_OK;
    if (ut_getenv_copy("SQLCONNECT", value, SQLCONNECT_COPY_SIZE) != nullptr) {
        a_cs_value_table other;
        if (other.init(COMBINED_OPT_COUNT) != 1) code = CS_ERR_NO_MEMORY;
        else code = cs_parse_client_keywords(value, &other, MapQuorlinkOptionTable);
        if (code == CS_OK) fill_unset(other);
        else if (code != CS_ERR_NO_MEMORY) set_error(other.error_text());
        // set_error has copied the error text and fill_unset the values, so nothing refers to this
        // table any more.
        other.release();
    }
    ut_free_secret(value, SQLCONNECT_COPY_SIZE);
    return code;
}

int a_connect_parms::lookup_data_source() {
    int is_file = 0;
    const char* name = m_table.values[CP_DATA_SOURCE_NAME];
    if (name == nullptr || *name == '\0') {
        // The file data source is a fallback, used when no ordinary name is given.
        name = m_table.values[CP_FILE_DATA_SOURCE_NAME];
        is_file = 1;
    }
    if (name == nullptr || *name == '\0') return CS_OK;
    a_cs_value_table source;
    int code = odbc_lookup_data_source_slots(name, &source, is_file, CP_COUNT);
    // name points into m_table and stays valid, because fill_unset does not replace existing
    // values.
    if (code == CS_OK) fill_unset(source);
    else set_error(name);
    source.release();
    return code;
}

int a_connect_parms::normalize_encryption() {
    char* text = m_table.values[CP_ENCRYPTION];
    if (text == nullptr || *text == '\0') return CS_OK;
    char* normal = nullptr;
    int code = cs_normalize_list(text, &normal);
    if (code != CS_OK) {
        set_error(text);
        ut_free_secret_text(normal);
        return code;
    }
    // A null result together with CS_OK leaves the text as it was; otherwise the table takes
    // ownership of the new text.
    if (normal != nullptr) {
        ut_free_secret_text(text);
        m_table.values[CP_ENCRYPTION] = normal;
    }
    return CS_OK;
}

// Formatted on first use and kept until a setter or release drops it, so the returned pointer must
// not be held across such calls.
const char* a_connect_parms::get_text() {
    if (m_text == nullptr && m_allocated) m_text = cs_format_client_options(&m_table, 0);
    return m_text;
}

void cs_format_error(int code, const a_cs_value_table* table, UTMessageCatalog* catalog, char* buffer,
                     size_t size) {
    if (code == CS_OK || buffer == nullptr || size == 0) return;
    // From here on the caller gets an empty text if no message can be found; for CS_OK the buffer
    // is left untouched.
    buffer[0] = '\0';
    unsigned number = static_cast<unsigned>(cs_error_message_number(code));
    if (number == 0 || catalog == nullptr) return;
    const char* argument = "";
    // The name is taken from its slot here; for CS_ERR_NO_MEMORY the argument stays empty, and
    // other codes use the stored error text.
    if (code == CS_ERR_NO_DATA_SOURCE) {
        if (table != nullptr && table->values != nullptr && table->count > CP_DATA_SOURCE_NAME)
            argument = table->values[CP_DATA_SOURCE_NAME];
    } else if (code != CS_ERR_NO_MEMORY && table != nullptr) {
        argument = table->error_text();
    }
    catalog->format_message(number, buffer, size, argument != nullptr ? argument : "");
}
