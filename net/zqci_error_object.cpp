// The client's error object and the lock over the host's mutex callbacks.
#include <cstring>

#include "net/zqci_client.h"
#include "net/zqci_environment.h"
#include "net/zqci_message_format.h"
#include "utils/etc/ut_memory.h"

// The members start out empty so that rebind finds no old handle to destroy.
DBZQCIMutex::DBZQCIMutex(const ZQCIHostCallbacks* callbacks, void* user)
    : handle(0), host_callbacks(nullptr), host_user(nullptr) {
    rebind(callbacks, user);
}

DBZQCIMutex::~DBZQCIMutex() { rebind(nullptr, nullptr); }

// The old handle is destroyed through the callbacks that created it, so this must happen before
// they are replaced. No thread may hold or wait for the lock during the call.
void DBZQCIMutex::rebind(const ZQCIHostCallbacks* callbacks, void* user) {
    if (handle != 0 && host_callbacks->mutex_destroy != nullptr) {
        host_callbacks->mutex_destroy(host_user, handle);
    }
    handle = 0;
    host_callbacks = callbacks;
    host_user = user;
    if (callbacks != nullptr && callbacks->mutex_create != nullptr) {
        handle = callbacks->mutex_create(user);
    }
}

// Handle 0 means that there is no mutex, and lock and unlock then do nothing. An error made
// without an environment works this way until bind gives it callbacks.
void DBZQCIMutex::lock() {
    if (handle != 0 && host_callbacks->mutex_lock != nullptr) {
        host_callbacks->mutex_lock(host_user, handle);
    }
}

void DBZQCIMutex::unlock() {
    if (handle != 0 && host_callbacks->mutex_unlock != nullptr) {
        host_callbacks->mutex_unlock(host_user, handle);
    }
}

namespace {

// Counts the texts before the closing null pointer; a null array counts as 0.
size_t parameter_count(char* const* parameters) {
    size_t count = 0;
    while (parameters != nullptr && parameters[count] != nullptr) {
        ++count;
    }
    return count;
}

}  // namespace

// The lock pointer refers to the object's own mutex, which stays without a handle here.
DBZQCIError::DBZQCIError() : record{0, 0, nullptr}, own_lock(nullptr, nullptr), lock(&own_lock) {}

DBZQCIError::DBZQCIError(DBZQCIEnvironment* environment)
    : record{0, 0, nullptr},
      own_lock(environment->host_callbacks(), environment->get_host_user()),
      lock(&own_lock) {}

DBZQCIError::~DBZQCIError() {
    free_parameters();
}

void DBZQCIError::bind(DBZQCIEnvironment* environment) {
    own_lock.rebind(environment->host_callbacks(), environment->get_host_user());
}

// Takes no lock: callers hold it already, or are the destructor. The array pointer is reset so
// that a second call finds nothing to free.
void DBZQCIError::free_parameters() {
    for (size_t i = 0; record.parameters != nullptr && record.parameters[i] != nullptr; ++i) {
        ut_free(record.parameters[i]);
    }
    ut_free(record.parameters);
    record.parameters = nullptr;
}

void DBZQCIError::clear() {
    DBZQCILockGuard guard(lock);
    free_parameters();
    record.code = 0;
    record.native_code = 0;
}

// The caller must hold the lock. The old texts are freed before the source is read, so the source
// must not be this object's own record. A null source is stored as ZQCI_ERR_NO_OPERATION.
void DBZQCIError::copy_unlocked(const ZQCIError* source) {
    free_parameters();
    if (source == nullptr) {
        record.code = ZQCI_ERR_NO_OPERATION;
        record.native_code = 0;
        return;
    }
    record.code = source->code;
    record.native_code = source->native_code;
    const size_t count = parameter_count(source->parameters);
    if (count == 0) {
        return;
    }
    // One pointer more than the texts, for the closing null: two texts take three pointers.
    char** copy = static_cast<char**>(ut_malloc_or_die((count + 1) * sizeof(char*)));
    for (size_t i = 0; i < count; ++i) {
        copy[i] = ut_strdup(source->parameters[i]);
    }
    copy[count] = nullptr;
    record.parameters = copy;
}

void DBZQCIError::assign(const ZQCIError* source, bool take_lock) {
    if (!take_lock) {
        copy_unlocked(source);
        return;
    }
    DBZQCILockGuard guard(lock);
    copy_unlocked(source);
}

void DBZQCIError::assign(const DBZQCIError* other) {
    if (other == this) {
        return;
    }
    if (other == nullptr) {
        assign(static_cast<const ZQCIError*>(nullptr), true);
        return;
    }
    // Copy out under the other's lock, then in under ours.
    DBZQCIError temporary;
    {
        DBZQCILockGuard guard(other->lock);
        temporary.copy_unlocked(&other->record);
    }
    assign(&temporary.record, true);
}

void DBZQCIError::add_parameter(const char* text) {
    if (text == nullptr) {
        return;
    }
    DBZQCILockGuard guard(lock);
    const size_t count = parameter_count(record.parameters);
    // The new size covers the old texts, the new one and the closing null: with one text present,
    // 1 + 2 = 3 pointers.
    record.parameters =
        static_cast<char**>(ut_realloc_or_die(record.parameters, (count + 2) * sizeof(char*)));
    record.parameters[count] = ut_strdup(text);
    record.parameters[count + 1] = nullptr;
}

const char* DBZQCIError::get_parameter(int index) const {
    DBZQCILockGuard guard(lock);
    if (index < 0 || static_cast<size_t>(index) >= parameter_count(record.parameters)) {
        return nullptr;
    }
    // The text still belongs to the record, so it is valid only until the next clear, set or
    // assign.
    return record.parameters[index];
}

void DBZQCIError::set(int32_t code, const char* text) {
    {
        // The guard ends with this block because add_parameter takes the same lock. The old texts
        // are gone by then, so text must not point to one of them. A null text leaves the code
        // without parameters.
        DBZQCILockGuard guard(lock);
        free_parameters();
        record.code = code;
        record.native_code = 0;
    }
    add_parameter(text);
}

int32_t DBZQCIError::code() const {
    DBZQCILockGuard guard(lock);
    return record.code;
}

int32_t DBZQCIError::ErrorMessageNumber(int* has_text, int* has_native) const {
    // Reads the code without locking, so that message_values_unlocked can call it while the lock
    // is held.
    const zqci_error_message message = zqci_error_message_of(record.code);
    if (has_text != nullptr) {
        *has_text = message.placeholder == ZQCI_PLACEHOLDER_TEXT;
    }
    if (has_native != nullptr) {
        *has_native = message.placeholder == ZQCI_PLACEHOLDER_NATIVE;
    }
    return message.message_number;
}

zqci_message_values DBZQCIError::message_values_unlocked(const char* text) const {
    // A text given by the caller wins over the first stored parameter.
    if (text == nullptr && record.parameters != nullptr) {
        text = record.parameters[0];
    }
    int has_text = 0;
    int has_native = 0;
    zqci_message_values values{ErrorMessageNumber(&has_text, &has_native), ZQCI_PLACEHOLDER_NONE,
                               nullptr, nullptr, 0};
    if (has_text) {
        values.placeholder = ZQCI_PLACEHOLDER_TEXT;
        values.text = text;
        // This message has two places to fill: the text goes into the first and the name of the
        // search variable into the second.
        if (values.number == zqci_missing_library_message) {
            values.second = "LD_LIBRARY_PATH";
        }
    } else if (has_native) {
        values.placeholder = ZQCI_PLACEHOLDER_NATIVE;
        values.native_code = record.native_code;
    }
    return values;
}

zqci_message_values DBZQCIError::message_values(const char* text) const {
    // The result may point to a text of the record, so it has to be used before the error changes.
    DBZQCILockGuard guard(lock);
    return message_values_unlocked(text);
}

void DBZQCIError::get_message(UTMessageCatalog* catalog, char* buffer, size_t size,
                              const char* text) {
    if (buffer == nullptr || size == 0 || catalog == nullptr) {
        return;
    }
    // Emptied first, so a code without a message number yields an empty string.
    buffer[0] = '\0';
    // Held until the formatting is done, because the values may point into the record's
    // parameters.
    DBZQCILockGuard guard(lock);
    const zqci_message_values values = message_values_unlocked(text);
    if (values.number != 0) {
        zqci_format_catalog_message(catalog, values, buffer, size);
    }
}
