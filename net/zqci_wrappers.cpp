// Wrappers of provider objects: each operation forwards to the entry of the
// provider slot's table, and a missing entry gives code 41.
#include <new>

#include "net/zqci_client.h"
#include "net/zqci_environment.h"

// Calls acquire on the slot and counts the object in the environment; the destructor makes the
// opposite calls in reverse order. Both pointers are used without a null test, so they must be
// valid.
DBZQCIObject::DBZQCIObject(DBZQCIEnvironment* env, DBZQCIInterface* provider_slot)
    : environment(env), slot(provider_slot), error(env) {
    slot->acquire();
    environment->object_created();
}

// A derived destructor's body runs before this one, so the provider's destroy entry is called
// while the slot is still acquired. Releasing the slot earlier would break that order.
DBZQCIObject::~DBZQCIObject() {
    environment->object_destroyed();
    slot->release();
}

ZQCIVersion DBZQCIObject::get_provider_version() const { return slot->version; }

bool DBZQCIObject::is_fips_provider() const { return slot->index == ZQCI_SLOT_FIPS; }

template <typename Object>
DBZQCIError* DBZQCIObject::last_error(ZQCIError* (*entry)(Object*), Object* object) {
    // The provider's error is copied into the wrapper's own error member, and the address of that
    // member is returned. The pointer is therefore good only while the wrapper lives, and a later
    // call can change what it shows.
    if (present(entry)) {
        error.assign(entry(object), true);
    }
    return &error;
}

namespace {

// The provider's Destroy entry, or code 41 in the wrapper's error.
template <typename Object>
void destroy_with(DBZQCIError* error, void (*entry)(Object*), Object* object) {
    // The entry is tested before the object, so a missing entry is recorded even for a null
    // object. A null object with an entry present needs no call.
    if (entry == nullptr) {
        error->set(ZQCI_ERR_NO_OPERATION, nullptr);
    } else if (object != nullptr) {
        entry(object);
    }
}

}  // namespace

// Stream.

DBZQCIStream::DBZQCIStream(DBZQCIEnvironment* env, DBZQCIInterface* provider_slot,
                           ZQCIStream* provider_stream)
    : DBZQCIObject(env, provider_slot), stream(provider_stream) {}

// The wrapper owns the provider stream: deleting the wrapper passes the stream to the destroy
// entry, so no one else may destroy it.
DBZQCIStream::~DBZQCIStream() { destroy_with(&error, slot->stream_iface.destroy, stream); }

int32_t DBZQCIStream::init(int32_t new_role, ZQCIOption* options) {
    // The role is stored before any check, so it is kept even when init returns 1.
    role = new_role;
    // The constructor stores a null stream without complaint, so init is where that shows up, as a
    // no-memory error.
    if (stream == nullptr) {
        error.set(ZQCI_ERR_NO_MEMORY, nullptr);
        return 1;
    }
    auto entry = slot->stream_iface.init;
    return present(entry) ? entry(stream, role, options) : 1;
}

// Tests the entry directly and not through present(), so a missing entry yields 0 without this
// method touching the wrapper's error.
uint8_t DBZQCIStream::get_algorithm_id() {
    auto entry = slot->stream_iface.get_algorithm_id;
    return entry != nullptr ? entry(stream) : 0;
}

void DBZQCIStream::reserved() {
    auto entry = slot->stream_iface.reserved;
    // present() comes first, so a missing entry is noticed even when the stream is null.
    if (present(entry) && stream != nullptr) {
        entry(stream);
    }
}

DBZQCIError* DBZQCIStream::get_last_error() {
    return last_error(slot->stream_iface.get_last_error, stream);
}

DBZQCIStreamConn* DBZQCIStream::create_connection(ZQCIStreamConnCallbacks* callbacks,
                                                  ZQCIOption* options, void* user,
                                                  DBZQCIError* err) {
    // Failures found here go to the caller's err, which has to be set explicitly because present()
    // is not given it. On success the returned wrapper owns the new provider connection.
    auto entry = slot->conn_iface.create;
    if (!present(entry)) {
        err->set(ZQCI_ERR_NO_OPERATION, nullptr);
        return nullptr;
    }
    if (stream == nullptr) {
        err->set(ZQCI_ERR_NO_MEMORY, nullptr);
        return nullptr;
    }
    // Zeroed so that hand_over_error below reads defined fields even if the provider fails without
    // filling them in.
    ZQCIError temporary{0, 0, nullptr};
    // The entry takes user before options, the reverse of this method's own parameter order.
    ZQCIStreamConn* connection = entry(stream, callbacks, user, options, &temporary);
    if (connection != nullptr) {
        // The nothrow form returns null where plain new would throw past the clean-up below and
        // leak the connection.
        DBZQCIStreamConn* wrapper = new (std::nothrow) DBZQCIStreamConn(environment, slot, connection);
        if (wrapper == nullptr) {
            // No wrapper exists yet whose destructor would destroy the connection, so it is done
            // by hand. The null wrapper is then returned with err set.
            if (slot->conn_iface.destroy != nullptr) {
                slot->conn_iface.destroy(connection);
            }
            err->set(ZQCI_ERR_NO_MEMORY, nullptr);
        }
        return wrapper;
    }
    // A provider failure travels from temporary to err through the slot. If the slot returns
    // false, the no-operation code goes to this stream's own error.
    if (!slot->hand_over_error(&temporary, err)) {
        error.set(ZQCI_ERR_NO_OPERATION, nullptr);
    }
    return nullptr;
}

// Connection.

DBZQCIStreamConn::DBZQCIStreamConn(DBZQCIEnvironment* env, DBZQCIInterface* provider_slot,
                                   ZQCIStreamConn* provider_connection)
    : DBZQCIObject(env, provider_slot), connection(provider_connection) {}

// The base constructor acquired the slot separately for this connection, so its table does not
// depend on the stream wrapper's acquire.
DBZQCIStreamConn::~DBZQCIStreamConn() { destroy_with(&error, slot->conn_iface.destroy, connection); }

int32_t DBZQCIStreamConn::read(void* buffer, uint32_t length, uint32_t* got) {
    // With no entry the result is 1 and got is not written, so callers must check the result
    // before they read the count.
    auto entry = slot->conn_iface.read;
    return present(entry) ? entry(connection, buffer, length, got) : 1;
}

int32_t DBZQCIStreamConn::write(const void* data, uint32_t length) {
    auto entry = slot->conn_iface.write;
    return present(entry) ? entry(connection, data, length) : 1;
}

// Unlike the stream's reserved, this one returns a result and passes the connection on without a
// null test.
int32_t DBZQCIStreamConn::reserved() {
    auto entry = slot->conn_iface.reserved;
    return present(entry) ? entry(connection) : 1;
}

DBZQCIError* DBZQCIStreamConn::get_last_error() {
    return last_error(slot->conn_iface.get_last_error, connection);
}

// Block hasher.

DBZQCIBlockHasher::DBZQCIBlockHasher(DBZQCIEnvironment* env, DBZQCIInterface* provider_slot,
                                     ZQCIBlockHasher* provider_hasher)
    : DBZQCIObject(env, provider_slot), hasher(provider_hasher) {}

DBZQCIBlockHasher::~DBZQCIBlockHasher() {
    destroy_with(&error, slot->block_hasher_iface.destroy, hasher);
}

uint8_t DBZQCIBlockHasher::get_algorithm_id() {
    auto entry = slot->block_hasher_iface.get_algorithm_id;
    return present(entry) ? entry(hasher) : 0;
}

uint32_t DBZQCIBlockHasher::get_max_hash_size() {
    // A missing entry gives 0, so a caller that sizes a buffer from this must treat 0 as no
    // answer.
    auto entry = slot->block_hasher_iface.get_max_hash_size;
    return present(entry) ? entry(hasher) : 0;
}

uint32_t DBZQCIBlockHasher::get_block_size() {
    auto entry = slot->block_hasher_iface.get_block_size;
    return present(entry) ? entry(hasher) : 0;
}

// begin_hash, add_data and end_hash are forwarded one by one. The wrapper does not track which has
// run, so the caller keeps the order.
int32_t DBZQCIBlockHasher::begin_hash() {
    auto entry = slot->block_hasher_iface.begin_hash;
    return present(entry) ? entry(hasher) : 1;
}

int32_t DBZQCIBlockHasher::add_data(const uint8_t* data, uint32_t length) {
    auto entry = slot->block_hasher_iface.add_data;
    return present(entry) ? entry(hasher, data, length) : 1;
}

int32_t DBZQCIBlockHasher::end_hash(uint8_t* out, uint32_t capacity) {
    // The capacity is passed on unchecked. If the entry is missing, out stays unwritten and 1 is
    // returned.
    auto entry = slot->block_hasher_iface.end_hash;
    return present(entry) ? entry(hasher, out, capacity) : 1;
}

DBZQCIError* DBZQCIBlockHasher::get_last_error() {
    return last_error(slot->block_hasher_iface.get_last_error, hasher);
}

// Block encrypter.

DBZQCIBlockEncrypter::DBZQCIBlockEncrypter(DBZQCIEnvironment* env, DBZQCIInterface* provider_slot,
                                           ZQCIBlockEncrypter* provider_encrypter,
                                           int32_t index)
    : DBZQCIObject(env, provider_slot), encrypter(provider_encrypter), slot_index(index) {}

DBZQCIBlockEncrypter::~DBZQCIBlockEncrypter() {
    destroy_with(&error, slot->block_encrypter_iface.destroy, encrypter);
}

uint8_t DBZQCIBlockEncrypter::get_algorithm_id() {
    auto entry = slot->block_encrypter_iface.get_algorithm_id;
    return present(entry) ? entry(encrypter) : 0;
}

int32_t DBZQCIBlockEncrypter::encrypt(uint8_t* buffer, uint32_t length, uint32_t iv_word) {
    // When the entry is missing the buffer is left as it was, so a caller that ignores the 1 would
    // go on with unencrypted data.
    auto entry = slot->block_encrypter_iface.encrypt;
    return present(entry) ? entry(encrypter, buffer, length, iv_word) : 1;
}

int32_t DBZQCIBlockEncrypter::decrypt(uint8_t* buffer, uint32_t length, uint32_t iv_word) {
    auto entry = slot->block_encrypter_iface.decrypt;
    return present(entry) ? entry(encrypter, buffer, length, iv_word) : 1;
}

int32_t DBZQCIBlockEncrypter::encrypt_with_iv(uint8_t* buffer, uint32_t length, const uint8_t* iv,
                                              uint32_t iv_length) {
    // This is a separate table entry from encrypt, so a provider may offer one form and lack the
    // other. The iv goes along with its own length, which is not checked here.
    auto entry = slot->block_encrypter_iface.encrypt_with_iv;
    return present(entry) ? entry(encrypter, buffer, length, iv, iv_length) : 1;
}

int32_t DBZQCIBlockEncrypter::decrypt_with_iv(uint8_t* buffer, uint32_t length, const uint8_t* iv,
                                              uint32_t iv_length) {
    auto entry = slot->block_encrypter_iface.decrypt_with_iv;
    return present(entry) ? entry(encrypter, buffer, length, iv, iv_length) : 1;
}

uint32_t DBZQCIBlockEncrypter::get_block_size() {
    // 0 means the entry is missing or the provider said 0; test for it before dividing or rounding
    // by the block size.
    auto entry = slot->block_encrypter_iface.get_block_size;
    return present(entry) ? entry(encrypter) : 0;
}

DBZQCIError* DBZQCIBlockEncrypter::get_last_error() {
    return last_error(slot->block_encrypter_iface.get_last_error, encrypter);
}

const char* DBZQCIBlockEncrypter::fips_library_name() const {
    // Decided by the index given to the constructor, not by slot->index. The name is a string
    // literal, so the caller must not free it.
    return slot_index == ZQCI_SLOT_FIPS ? "libcertcrypt.so" : nullptr;
}

// Password hasher.

DBZQCIPasswordHasher::DBZQCIPasswordHasher(DBZQCIEnvironment* env, DBZQCIInterface* provider_slot,
                                           ZQCIPasswordHasher* provider_hasher)
    : DBZQCIObject(env, provider_slot), hasher(provider_hasher) {}

DBZQCIPasswordHasher::~DBZQCIPasswordHasher() {
    destroy_with(&error, slot->password_hasher_iface.destroy, hasher);
}

uint8_t DBZQCIPasswordHasher::get_algorithm_id() {
    auto entry = slot->password_hasher_iface.get_algorithm_id;
    return present(entry) ? entry(hasher) : 0;
}

uint32_t DBZQCIPasswordHasher::get_max_hash_size() {
    auto entry = slot->password_hasher_iface.get_max_hash_size;
    return present(entry) ? entry(hasher) : 0;
}

int32_t DBZQCIPasswordHasher::hash(const uint8_t* data, uint32_t length, uint8_t* out,
                                   uint32_t out_capacity) {
    // Hashes in a single call, with no begin or end step. As with the block hasher, out stays
    // unwritten when the entry is missing.
    auto entry = slot->password_hasher_iface.hash;
    return present(entry) ? entry(hasher, data, length, out, out_capacity) : 1;
}

DBZQCIError* DBZQCIPasswordHasher::get_last_error() {
    return last_error(slot->password_hasher_iface.get_last_error, hasher);
}
