#ifndef NET_ZQCI_CLIENT_H
#define NET_ZQCI_CLIENT_H
// Host-side objects of the crypto interface: the client error object, a lock
// over the host's mutex callbacks, and one wrapper per provider object kind.
// Each wrapper holds the provider's object, a reference to the provider slot
// that made it and its own error object; a missing table entry gives code 41.
#include <cstddef>
#include <cstdint>

#include "net/zqci.h"
#include "net/zqci_messages.h"

class DBZQCIEnvironment;
class DBZQCIInterface;
class UTMessageCatalog;

// A lock that does nothing.
class DBZQCIBaseMutex {
public:
    DBZQCIBaseMutex() = default;
    DBZQCIBaseMutex(const DBZQCIBaseMutex&) = delete;
    DBZQCIBaseMutex& operator=(const DBZQCIBaseMutex&) = delete;
    virtual ~DBZQCIBaseMutex() = default;
    virtual void lock() {}
    virtual void unlock() {}
};

// Holds a lock for its scope.
class DBZQCILockGuard {
public:
    explicit DBZQCILockGuard(DBZQCIBaseMutex* mutex) : held(mutex) { held->lock(); }
    ~DBZQCILockGuard() { held->unlock(); }
    DBZQCILockGuard(const DBZQCILockGuard&) = delete;
    DBZQCILockGuard& operator=(const DBZQCILockGuard&) = delete;

private:
    DBZQCIBaseMutex* held;
};

// A host mutex (callbacks 5 to 8); no locking when the host offers none.
class DBZQCIMutex : public DBZQCIBaseMutex {
public:
    DBZQCIMutex(const ZQCIHostCallbacks* callbacks, void* host_user);
    ~DBZQCIMutex() override;
    void lock() override;
    void unlock() override;
    // Gives the host mutex back and takes a new one from these callbacks.
    void rebind(const ZQCIHostCallbacks* callbacks, void* host_user);

    uintptr_t handle;
    const ZQCIHostCallbacks* host_callbacks;
    void* host_user;
};

// What fills a message's placeholders.
struct zqci_message_values {
    int32_t number;  // 0: no message
    zqci_placeholder placeholder;
    const char* text;    // text placeholder (may be NULL)
    const char* second;  // second text placeholder, message 29152 only
    int32_t native_code;
};

// The client's error object. Parameter texts are copies on the process heap.
class DBZQCIError {
public:
    DBZQCIError();
    explicit DBZQCIError(DBZQCIEnvironment* environment);
    ~DBZQCIError();
    DBZQCIError(const DBZQCIError&) = delete;
    DBZQCIError& operator=(const DBZQCIError&) = delete;

    // Locks through a mutex of the environment from now on.
    void bind(DBZQCIEnvironment* environment);
    void clear();
    // A NULL source gives code 41, native 0.
    void assign(const ZQCIError* source, bool take_lock);
    // Copies another object's record; the two locks are never held together.
    void assign(const DBZQCIError* other);
    void add_parameter(const char* text);
    // NULL when the list is shorter.
    const char* get_parameter(int index) const;
    // The record's message, formatted by the catalog into the buffer; the
    // text, else the first parameter, fills a text placeholder.
    void get_message(UTMessageCatalog* catalog, char* buffer, size_t size, const char* text);
    // The values get_message formats (the text pointer lives as long as the
    // record's parameters).
    zqci_message_values message_values(const char* text) const;
    int32_t ErrorMessageNumber(int* has_text, int* has_native) const;

    // Sets a code (native 0) and, when text is not NULL, one parameter.
    void set(int32_t code, const char* text);
    int32_t code() const;

    ZQCIError record;
    // Locks this object: own_lock, held in place so that making an error
    // object never allocates.
    DBZQCIMutex own_lock;
    DBZQCIBaseMutex* lock;

private:
    void free_parameters();
    void copy_unlocked(const ZQCIError* source);
    zqci_message_values message_values_unlocked(const char* text) const;
};

// Base of the wrappers: the environment, a reference to the provider slot,
// and an error object bound to the environment.
class DBZQCIObject {
public:
    DBZQCIObject(DBZQCIEnvironment* environment, DBZQCIInterface* slot);
    virtual ~DBZQCIObject();
    DBZQCIObject(const DBZQCIObject&) = delete;
    DBZQCIObject& operator=(const DBZQCIObject&) = delete;

    ZQCIVersion get_provider_version() const;
    bool is_fips_provider() const;
    DBZQCIInterface* provider() const { return slot; }

    DBZQCIEnvironment* environment;
    DBZQCIInterface* slot;
    DBZQCIError error;

protected:
    // Records code 41 and answers false when the entry is missing.
    template <typename Entry>
    bool present(Entry entry) {
        if (entry != nullptr) {
            return true;
        }
        error.set(ZQCI_ERR_NO_OPERATION, nullptr);
        return false;
    }
    // get_last_error: the provider's record copied into this object's error.
    template <typename Object>
    DBZQCIError* last_error(ZQCIError* (*entry)(Object*), Object* object);
};

class DBZQCIStreamConn;

class DBZQCIStream : public DBZQCIObject {
public:
    DBZQCIStream(DBZQCIEnvironment* environment, DBZQCIInterface* slot, ZQCIStream* stream);
    ~DBZQCIStream() override;

    int32_t init(int32_t role, ZQCIOption* options);
    uint8_t get_algorithm_id();
    void reserved();
    DBZQCIError* get_last_error();
    DBZQCIStreamConn* create_connection(ZQCIStreamConnCallbacks* callbacks, ZQCIOption* options,
                                        void* user, DBZQCIError* err);

    ZQCIStream* stream;
    int32_t role = 0;
};

class DBZQCIStreamConn : public DBZQCIObject {
public:
    DBZQCIStreamConn(DBZQCIEnvironment* environment, DBZQCIInterface* slot,
                     ZQCIStreamConn* connection);
    ~DBZQCIStreamConn() override;

    int32_t read(void* buffer, uint32_t length, uint32_t* got);
    int32_t write(const void* data, uint32_t length);
    int32_t reserved();
    DBZQCIError* get_last_error();

    ZQCIStreamConn* connection;
};

class DBZQCIBlockHasher : public DBZQCIObject {
public:
    DBZQCIBlockHasher(DBZQCIEnvironment* environment, DBZQCIInterface* slot,
                      ZQCIBlockHasher* hasher);
    ~DBZQCIBlockHasher() override;

    uint8_t get_algorithm_id();
    uint32_t get_max_hash_size();
    uint32_t get_block_size();
    int32_t begin_hash();
    int32_t add_data(const uint8_t* data, uint32_t length);
    int32_t end_hash(uint8_t* out, uint32_t capacity);
    DBZQCIError* get_last_error();

    ZQCIBlockHasher* hasher;
};

class DBZQCIBlockEncrypter : public DBZQCIObject {
public:
    DBZQCIBlockEncrypter(DBZQCIEnvironment* environment, DBZQCIInterface* slot,
                         ZQCIBlockEncrypter* encrypter, int32_t slot_index);
    ~DBZQCIBlockEncrypter() override;

    uint8_t get_algorithm_id();
    int32_t encrypt(uint8_t* buffer, uint32_t length, uint32_t iv_word);
    int32_t decrypt(uint8_t* buffer, uint32_t length, uint32_t iv_word);
    int32_t encrypt_with_iv(uint8_t* buffer, uint32_t length, const uint8_t* iv, uint32_t iv_length);
    int32_t decrypt_with_iv(uint8_t* buffer, uint32_t length, const uint8_t* iv, uint32_t iv_length);
    uint32_t get_block_size();
    DBZQCIError* get_last_error();
    // "libcertcrypt.so" when the FIPS slot made it, else NULL.
    const char* fips_library_name() const;

    ZQCIBlockEncrypter* encrypter;
    int32_t slot_index;
};

class DBZQCIPasswordHasher : public DBZQCIObject {
public:
    DBZQCIPasswordHasher(DBZQCIEnvironment* environment, DBZQCIInterface* slot,
                         ZQCIPasswordHasher* hasher);
    ~DBZQCIPasswordHasher() override;

    uint8_t get_algorithm_id();
    uint32_t get_max_hash_size();
    int32_t hash(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t out_capacity);
    DBZQCIError* get_last_error();

    ZQCIPasswordHasher* hasher;
};

#endif
