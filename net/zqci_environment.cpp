// The crypto-interface environment: provider slots, routing of requests and
// the factories of client objects.
#include "net/zqci_environment.h"

#include <strings.h>

#include <cassert>
#include <cstdlib>
#include <new>

#include "net/zqci_routing.h"
#include "net/zqci_support.h"
#include "utils/etc/ut_convert.h"
#include "utils/etc/ut_memory.h"
#include "utils/ut_connstr.h"

namespace {

// Set by the first environment that finds ZQ_USE_ZQCI_STUB; never cleared.
int stub_flag = 0;

// The key's type picks the overload, so routed_slot can serve names and ids with one copy of the
// stub and FIPS rules.
int route(const zqci_route* table, const char* name) { return zqci_route_by_name(table, name); }
int route(const zqci_route* table, uint8_t id) { return zqci_route_by_id(table, id); }

// The slot of a request: the stub once ZQ_USE_ZQCI_STUB was seen, the FIPS
// provider in FIPS mode, else the table's choice (-1 when the table does not
// list the algorithm).
template <typename Key>
int routed_slot(int fips, const zqci_route* table, Key key) {
    // The order of the tests is the precedence: the stub beats FIPS mode, and both beat the table.
    // The table is not read in those two cases, so an algorithm it does not list still gets slot 4
    // or 3, and refusing it is left to the provider.
    if (stub_flag) return ZQCI_SLOT_STUB;
    if (fips) return ZQCI_SLOT_FIPS;
    return route(table, key);
}

// Slot choices shared by the factories and the queries.
int stream_slot_by_name(int fips, const char* name) {
    return routed_slot(fips, zqci_stream_routes, name);
}

int stream_slot_by_id(int fips, uint8_t id) { return routed_slot(fips, zqci_stream_routes, id); }

// Without a name, the built-in encrypter.
int encrypter_slot_by_name(int fips, const char* name) {
    // With the stub or FIPS mode on, a null name goes on to routed_slot, which answers 4 or 3
    // before it reads the table. The table search therefore gets no null name from here.
    if (name == nullptr && !stub_flag && !fips) return ZQCI_SLOT_BUILTIN;
    return routed_slot(fips, zqci_encrypter_routes, name);
}

int encrypter_slot_by_id(int fips, uint8_t id) {
    return routed_slot(fips, zqci_encrypter_routes, id);
}

// CRC-32 stays built-in in FIPS mode.
int hasher_slot_by_name(int fips, const char* name) {
    // In FIPS mode a CRC-32 name gives slot 0 and another hasher name slot 3. The stub flag
    // switches this exception off, so CRC-32 then goes to slot 4 like the rest.
    if (fips && !stub_flag && zqci_is_crc32_name(name)) return ZQCI_SLOT_BUILTIN;
    return routed_slot(fips, zqci_hasher_routes, name);
}

int hasher_slot_by_id(int fips, uint8_t id) {
    if (fips && !stub_flag && id == zqci_crc32_id) return ZQCI_SLOT_BUILTIN;
    return routed_slot(fips, zqci_hasher_routes, id);
}

// There is no key to look up here, so the result is always a real slot and never -1.
int password_hasher_slot(int fips) {
    if (stub_flag) return ZQCI_SLOT_STUB;
    return fips ? ZQCI_SLOT_FIPS : ZQCI_SLOT_BUILTIN;
}

// Shares the table of the block hashers but not their CRC-32 exception: in FIPS mode every id
// gives slot 3.
int password_hasher_slot_by_id(int fips, uint8_t id) {
    return routed_slot(fips, zqci_hasher_routes, id);
}

// A slot that is not bound, or a provider table without the query, counts as "not supported" and
// is not reported as an error of its own.
template <typename Query, typename Key>
bool provider_says(Query query, DBZQCIInterface* slot, Key key) {
    return slot->bound && query != nullptr && query(slot->provider_environment, key) != 0;
}

// Used by factories that ask no supports-query; there the provider's create entry is what turns an
// algorithm down.
bool always(DBZQCIInterface*) { return true; }

// Gives a provider object back when its wrapper could not be made.
template <typename Object>
void destroy_unwrapped(void (*destroy)(Object*), Object* object) {
    if (destroy != nullptr) {
        destroy(object);
    }
}
// The discard overloads let produce find the right destroy entry from the type of the object that
// create returned. A new object kind needs its own overload here.
void discard(DBZQCIInterface* slot, ZQCIPasswordHasher* hasher) {
    destroy_unwrapped(slot->password_hasher_iface.destroy, hasher);
}
void discard(DBZQCIInterface* slot, ZQCIBlockHasher* hasher) {
    destroy_unwrapped(slot->block_hasher_iface.destroy, hasher);
}
void discard(DBZQCIInterface* slot, ZQCIBlockEncrypter* encrypter) {
    destroy_unwrapped(slot->block_encrypter_iface.destroy, encrypter);
}
void discard(DBZQCIInterface* slot, ZQCIStream* stream) {
    destroy_unwrapped(slot->stream_iface.destroy, stream);
}

// The common path of the factories once the slot is chosen: open it, ask
// the provider's supports-query, create with a temporary record, wrap
// (a wrapper that cannot be made gives the object back and code 1).
template <typename Supported, typename Create, typename Wrap>
auto produce(DBZQCIEnvironment* environment, int slot_index, int32_t unsupported,
             DBZQCIError* err, Supported supported, Create create, Wrap wrap)
    -> decltype(wrap(nullptr, nullptr)) {
    // Nothing has been opened yet, so this return and the next have no slot reference to give
    // back. After the next one err already holds the reason, set by ensure_provider.
    if (slot_index < 0) {
        err->set(unsupported, nullptr);
        return nullptr;
    }
    if (!environment->ensure_provider(slot_index, err)) {
        return nullptr;
    }
    // Takes a reference that keeps the slot alive until the release at the end. The pointer cannot
    // be null, because ensure_provider has just succeeded for the same index. Code added below
    // must not return early, or the count would stay one too high.
    DBZQCIInterface* slot = environment->get_provider(slot_index);
    decltype(wrap(nullptr, nullptr)) result = nullptr;
    if (!supported(slot)) {
        err->set(unsupported, nullptr);
    } else {
        // The provider writes into a temporary record, not into err, because the texts in it are
        // the provider's to release. hand_over_error copies them into err under its lock and then
        // releases the originals through the provider's error table.
        ZQCIError record{0, 0, nullptr};
        auto object = create(slot, &record);
        if (object == nullptr) {
            slot->hand_over_error(&record, err);
        } else if ((result = wrap(slot, object)) == nullptr) {
            // The object goes back while the slot reference is still held, since the destroy entry
            // is read from the slot's tables.
            discard(slot, object);
            err->set(ZQCI_ERR_NO_MEMORY, nullptr);
        }
    }
    slot->release();
    return result;
}

// Calls a create entry, or records 41 when the provider lacks it.
template <typename Entry, typename... Args>
auto create_with(Entry entry, ZQCIError* record, Args... args) -> decltype(entry(args..., record)) {
    // A missing entry is made to look like a failed create, with a null result and a filled
    // record, so callers need only one failure path. The record goes last in the call because the
    // provider entries take it as their last argument.
    if (entry == nullptr) {
        record->code = ZQCI_ERR_NO_OPERATION;
        return nullptr;
    }
    return entry(args..., record);
}

}  // namespace

// The callbacks table is kept by pointer, not copied, so it must outlive the environment. No slot
// exists until init has run.
DBZQCIEnvironment::DBZQCIEnvironment(const ZQCIHostCallbacks* host, void* user)
    : callbacks(host),
      host_user(user),
      version{ZQCI_VERSION_MAJOR, ZQCI_VERSION_MINOR, ZQCI_VERSION_REVISION, ZQCI_VERSION_BUILD} {
    // Only the presence of the variable counts: an empty value or "0" switches the stub on too.
    if (getenv("ZQ_USE_ZQCI_STUB") != nullptr) {
        stub_flag = 1;
    }
}

// Frees the copied texts and the FIPS option only. The slots and their libraries are closed by
// fini, which has to run before this.
DBZQCIEnvironment::~DBZQCIEnvironment() {
    ut_free(application_value);
    ut_free(fips_option);
    ut_free(dll_name);
}

int DBZQCIEnvironment::init(int fips_flag, const char* application, ZQCIOption* option_list,
                            DBZQCIError* err) {
    // The settings are stored before any slot is opened, because ensure_provider at the end reads
    // fips_option, options, dll_name and application_value. The old copies are freed first, so a
    // repeated call does not leak them.
    err->clear();
    fips = fips_flag;
    ut_free(application_value);
    application_value = ut_strdup(application != nullptr ? application : "");
    options = option_list;
    ut_free(fips_option);
    fips_option = nullptr;
    // The option stands alone at first; ensure_provider links the caller's list behind it when it
    // opens a slot.
    if (fips) {
        fips_option = static_cast<ZQCIOption*>(ut_malloc_or_die(sizeof(ZQCIOption)));
        *fips_option = ZQCIOption{"FIPS", "YES", 1, nullptr};
    }
    ut_free(dll_name);
    dll_name = ut_strdup(ZQCIOption_Find(options, "dll_name"));
    for (int i = 0; i < ZQCI_SLOT_COUNT; ++i) {
        // A slot left from an earlier init is kept as it is, and only the gaps are filled.
        if (slots[i] == nullptr) {
            slots[i] = new (std::nothrow) DBZQCIInterface(i);
        }
        if (slots[i] == nullptr) {
            // Drops the slots made so far, so that a failed init leaves the whole array null. A
            // later ensure_provider then records ZQCI_ERR_NO_OPERATION instead of opening
            // anything.
            release_slots();
            err->set(ZQCI_ERR_NO_MEMORY, nullptr);
            return 1;
        }
    }
    // With fips 0 this opens slot 0, with fips 1 slot 3; the other slots stay closed until a
    // request is routed to them.
    if (ensure_provider(fips ? ZQCI_SLOT_FIPS : ZQCI_SLOT_BUILTIN, err)) {
        return 0;
    }
    release_slots();
    return 1;
}

// Gives up the environment's own reference to each slot. A slot that someone else still holds
// lives on until that holder releases it, but it can no longer be reached from here.
void DBZQCIEnvironment::release_slots() {
    for (DBZQCIInterface*& slot : slots) {
        if (slot != nullptr) {
            slot->release();
            slot = nullptr;
        }
    }
}

void DBZQCIEnvironment::fini() {
    // Callers delete every client object first: the libraries close here.
    assert(live == 0);
    // For each slot the provider environment is destroyed before the unload, because the destroy
    // entry may be code inside the library that unload closes. Slots that were never opened have
    // no provider environment and skip the first step. A second call finds only null slots and
    // does nothing.
    for (DBZQCIInterface* slot : slots) {
        if (slot != nullptr && slot->provider_environment != nullptr &&
            slot->env_iface.destroy != nullptr) {
            slot->env_iface.destroy(slot->provider_environment);
        }
        if (slot != nullptr) {
            slot->unload();
        }
    }
    release_slots();
}

// Only sets the flag. ensure_provider tests it before it looks at the loaded mark, so new requests
// are refused even if the FIPS slot is already open.
void DBZQCIEnvironment::disallow_fips() { fips_barred = 1; }

DBZQCIInterface* DBZQCIEnvironment::get_provider(int index) {
    if (index < 0 || index >= ZQCI_SLOT_COUNT || slots[index] == nullptr) {
        return nullptr;
    }
    // The caller owns this reference and must call release on the slot, as produce and
    // stream_by_name do.
    slots[index]->acquire();
    return slots[index];
}

// Opens a slot on its first use in two steps: load the library and its tables, then create the
// provider environment. If the second step fails, the first is undone, so the next request can try
// again from an empty slot.
bool DBZQCIEnvironment::ensure_provider(int index, DBZQCIError* err) {
    if (index < 0 || index >= ZQCI_SLOT_COUNT) {
        err->set(ZQCI_ERR_UNSUPPORTED_ALGORITHM, nullptr);
        return false;
    }
    DBZQCIInterface* slot = slots[index];
    if (slot == nullptr) {
        err->set(ZQCI_ERR_NO_OPERATION, nullptr);
        return false;
    }
    if (index == ZQCI_SLOT_FIPS && fips_barred) {
        err->set(ZQCI_ERR_FIPS_BARRED, nullptr);
        return false;
    }
    // Later requests end here, so the options and the application value matter only when the slot
    // is first opened.
    if (slot->loaded) {
        return true;
    }
    if (!LoadProvider(slot, index, dll_name, err)) {
        return false;
    }
    ZQCIOption* list = options;
    // Puts FIPS=YES in front of the caller's options without touching the caller's list. This
    // applies to whichever slot is opened in FIPS mode, also the built-in one when CRC-32 asks for
    // it. The link is set afresh each time, so opening several slots does no harm.
    if (fips_option != nullptr) {
        fips_option->next = options;
        list = fips_option;
    }
    ZQCIError record{0, 0, nullptr};
    slot->provider_environment = create_with(slot->env_iface.create, &record, callbacks, host_user,
                                             list, static_cast<const char*>(application_value));
    if (slot->provider_environment != nullptr) {
        return true;
    }
    // The texts must be copied into err before the provider's destroy entry releases them below.
    err->assign(&record, true);
    // For a version mismatch the path of the library is added behind the provider's own texts, so
    // the message can tell which file was refused.
    if (record.code == ZQCI_ERR_VERSION_MISMATCH) {
        err->add_parameter(slot->library_path);
    }
    // The record's texts came from this host's callbacks; an environment
    // head carrying them lets the provider release them.
    ZQCIEnvironment head{callbacks, host_user, application_value, fips};
    if (slot->error_iface.destroy != nullptr) {
        slot->error_iface.destroy(&head, &record);
    }
    // Comes last, since the error table's destroy entry above may live in the library that is
    // closed here.
    slot->unload();
    return false;
}

// Common path of the support queries. A provider that cannot be opened counts as "not supported"
// and its reason is dropped with the local error. A query is not free of side effects: the first
// one for a slot loads its library.
template <typename Query, typename Key>
int DBZQCIEnvironment::ask(int slot_index, Query ZQCIEnvIface::*query, Key key) {
    DBZQCIError ignored;
    if (slot_index < 0 || !ensure_provider(slot_index, &ignored)) {
        return 0;
    }
    DBZQCIInterface* slot = slots[slot_index];
    return provider_says(slot->env_iface.*query, slot, key) ? 1 : 0;
}

// Factories.

DBZQCIPasswordHasher* DBZQCIEnvironment::create_password_hasher(DBZQCIError* err) {
    err->clear();
    return produce(
        this, password_hasher_slot(fips), ZQCI_ERR_UNSUPPORTED_HASHER, err, always,
        [](DBZQCIInterface* slot, ZQCIError* record) {
            return create_with(slot->password_hasher_iface.create, record,
                               slot->provider_environment);
        },
        [this](DBZQCIInterface* slot, ZQCIPasswordHasher* hasher) {
            return new (std::nothrow) DBZQCIPasswordHasher(this, slot, hasher);
        });
}

DBZQCIPasswordHasher* DBZQCIEnvironment::create_password_hasher_with_id(uint8_t id,
                                                                        DBZQCIError* err) {
    // An id that the hasher table does not list gives -1 outside stub and FIPS mode, and produce
    // then reports ZQCI_ERR_UNSUPPORTED_HASHER without opening a provider.
    err->clear();
    return produce(
        this, password_hasher_slot_by_id(fips, id), ZQCI_ERR_UNSUPPORTED_HASHER, err, always,
        [id](DBZQCIInterface* slot, ZQCIError* record) {
            return create_with(slot->password_hasher_iface.create_with_id, record,
                               slot->provider_environment, id);
        },
        [this](DBZQCIInterface* slot, ZQCIPasswordHasher* hasher) {
            return new (std::nothrow) DBZQCIPasswordHasher(this, slot, hasher);
        });
}

DBZQCIBlockHasher* DBZQCIEnvironment::create_block_hasher(const char* name, DBZQCIError* err) {
    err->clear();
    // A null name becomes -1 before any routing, so it is refused even when the stub or FIPS mode
    // would have supplied a slot.
    return produce(
        this, name == nullptr ? -1 : hasher_slot_by_name(fips, name), ZQCI_ERR_UNSUPPORTED_HASHER,
        err,
        [name](DBZQCIInterface* slot) {
            return provider_says(slot->env_iface.is_block_hasher_supported, slot, name);
        },
        [name](DBZQCIInterface* slot, ZQCIError* record) {
            return create_with(slot->block_hasher_iface.create, record, slot->provider_environment,
                               name);
        },
        [this](DBZQCIInterface* slot, ZQCIBlockHasher* hasher) {
            return new (std::nothrow) DBZQCIBlockHasher(this, slot, hasher);
        });
}

DBZQCIBlockHasher* DBZQCIEnvironment::create_block_hasher_with_id(uint8_t id, DBZQCIError* err) {
    err->clear();
    return produce(
        this, hasher_slot_by_id(fips, id), ZQCI_ERR_UNSUPPORTED_HASHER, err,
        [id](DBZQCIInterface* slot) {
            return provider_says(slot->env_iface.is_block_hasher_id_supported, slot, id);
        },
        [id](DBZQCIInterface* slot, ZQCIError* record) {
            return create_with(slot->block_hasher_iface.create_with_id, record,
                               slot->provider_environment, id);
        },
        [this](DBZQCIInterface* slot, ZQCIBlockHasher* hasher) {
            return new (std::nothrow) DBZQCIBlockHasher(this, slot, hasher);
        });
}

DBZQCIBlockEncrypter* DBZQCIEnvironment::create_block_encrypter(const char* name,
                                                                const uint8_t* key,
                                                                uint32_t key_length,
                                                                ZQCIOption* key_options,
                                                                DBZQCIError* err) {
    err->clear();
    return produce(
        this, encrypter_slot_by_name(fips, name), ZQCI_ERR_UNSUPPORTED_ALGORITHM, err,
        [name](DBZQCIInterface* slot) {
            // Without a name there is nothing to ask about, so the query is skipped and the
            // provider's create entry receives the null name.
            return name == nullptr ||
                   provider_says(slot->env_iface.is_block_encrypter_supported, slot, name);
        },
        [=](DBZQCIInterface* slot, ZQCIError* record) {
            // The lambda captures the key and option pointers, not what they point to. That is
            // enough because produce runs it before this method returns.
            return create_with(slot->block_encrypter_iface.create, record,
                               slot->provider_environment, name, key, key_length, key_options);
        },
        [this](DBZQCIInterface* slot, ZQCIBlockEncrypter* encrypter) {
            return new (std::nothrow) DBZQCIBlockEncrypter(this, slot, encrypter, slot->index);
        });
}

DBZQCIBlockEncrypter* DBZQCIEnvironment::create_block_encrypter_with_id(uint8_t id,
                                                                        const uint8_t* key,
                                                                        uint32_t key_length,
                                                                        ZQCIOption* key_options,
                                                                        DBZQCIError* err) {
    err->clear();
    return produce(
        this, encrypter_slot_by_id(fips, id), ZQCI_ERR_UNSUPPORTED_ALGORITHM, err,
        [id](DBZQCIInterface* slot) {
            return provider_says(slot->env_iface.is_block_encrypter_id_supported, slot, id);
        },
        [=](DBZQCIInterface* slot, ZQCIError* record) {
            return create_with(slot->block_encrypter_iface.create_with_id, record,
                               slot->provider_environment, id, key, key_length, key_options);
        },
        [this](DBZQCIInterface* slot, ZQCIBlockEncrypter* encrypter) {
            return new (std::nothrow) DBZQCIBlockEncrypter(this, slot, encrypter, slot->index);
        });
}

// Does the work of produce for streams made by name, with two differences: no supports-query is
// asked, and the provider writes into err's record directly. The callers clear err and choose the
// slot, where -1 means unsupported.
DBZQCIStream* DBZQCIEnvironment::stream_by_name(int slot_index, ZQCIStreamCallbacks* stream_callbacks,
                                                void* user, const char* type_name,
                                                DBZQCIError* err) {
    if (slot_index < 0) {
        err->set(ZQCI_ERR_UNSUPPORTED_ALGORITHM, nullptr);
        return nullptr;
    }
    if (!ensure_provider(slot_index, err)) {
        return nullptr;
    }
    DBZQCIInterface* slot = get_provider(slot_index);
    DBZQCIStream* result = nullptr;
    auto create = slot->stream_iface.create;
    if (create == nullptr) {
        err->set(ZQCI_ERR_NO_OPERATION, nullptr);
    } else {
        // The provider fills the caller's record itself; this host's
        // callbacks allocate on the process heap, so the record's texts are
        // freed like a client copy.
        err->clear();
        // The provider bypasses the locking methods of err, so the lock is taken by hand around
        // the call. It must be dropped before err->set below, which takes the same lock itself.
        err->lock->lock();
        ZQCIStream* stream =
            create(slot->provider_environment, stream_callbacks, user, type_name, &err->record);
        err->lock->unlock();
        if (stream != nullptr && (result = new (std::nothrow) DBZQCIStream(this, slot, stream)) == nullptr) {
            discard(slot, stream);
            err->set(ZQCI_ERR_NO_MEMORY, nullptr);
        }
    }
    slot->release();
    return result;
}

DBZQCIStream* DBZQCIEnvironment::create_stream(ZQCIStreamCallbacks* stream_callbacks, void* user,
                                               const char* type_name, DBZQCIError* err) {
    err->clear();
    const int slot = type_name == nullptr ? -1 : stream_slot_by_name(fips, type_name);
    return stream_by_name(slot, stream_callbacks, user, type_name, err);
}

DBZQCIStream* DBZQCIEnvironment::create_stream_with_id(ZQCIStreamCallbacks* stream_callbacks,
                                                       void* user, uint8_t type_id,
                                                       DBZQCIError* err) {
    err->clear();
    // Unlike the creation by name, this goes through produce, so a failure reaches err by way of a
    // temporary record.
    return produce(
        this, stream_slot_by_id(fips, type_id), ZQCI_ERR_UNSUPPORTED_ALGORITHM, err, always,
        [=](DBZQCIInterface* slot, ZQCIError* record) {
            return create_with(slot->stream_iface.create_with_id, record,
                               slot->provider_environment, stream_callbacks, user, type_id);
        },
        [this](DBZQCIInterface* slot, ZQCIStream* stream) {
            return new (std::nothrow) DBZQCIStream(this, slot, stream);
        });
}

DBZQCIStream* DBZQCIEnvironment::create_stream_for_level(ZQCIStreamCallbacks* stream_callbacks,
                                                         void* user, const c_encrypt_level* level,
                                                         DBZQCIError* err) {
    err->clear();
    int level_fips = 0;
    char* name = ParseTlsEncryption(level, &level_fips);
    int slot = -1;
    if (name != nullptr) {
        // Either source can ask for FIPS: the environment's own mode or the level's option. A
        // level of type "tls" without a tls_type gives the name "rsa", and with FIPS read as true
        // that goes to slot 3 unless the stub flag is set.
        slot = stream_slot_by_name(fips || level_fips, name);
    }
    DBZQCIStream* stream = stream_by_name(slot, stream_callbacks, user, name, err);
    // Freed only after stream_by_name, which passes the text to the provider.
    ut_free(name);
    return stream;
}

// Queries.

int DBZQCIEnvironment::is_stream_type_supported(const char* name) {
    if (name == nullptr) return 0;
    return ask(stream_slot_by_name(fips, name), &ZQCIEnvIface::is_stream_type_supported, name);
}

int DBZQCIEnvironment::is_stream_type_id_supported(uint8_t id) {
    return ask(stream_slot_by_id(fips, id), &ZQCIEnvIface::is_stream_type_id_supported, id);
}

int DBZQCIEnvironment::is_block_encrypter_supported(const char* name) {
    // A null name is answered with 0 here, although create_block_encrypter accepts it as a request
    // for the default encrypter.
    if (name == nullptr) return 0;
    return ask(encrypter_slot_by_name(fips, name), &ZQCIEnvIface::is_block_encrypter_supported,
               name);
}

int DBZQCIEnvironment::is_block_encrypter_id_supported(uint8_t id) {
    return ask(encrypter_slot_by_id(fips, id), &ZQCIEnvIface::is_block_encrypter_id_supported, id);
}

int DBZQCIEnvironment::is_block_hasher_supported(const char* name) {
    if (name == nullptr) return 0;
    // Uses the same slot choice as the factory, so in FIPS mode a CRC-32 name is asked of slot 0
    // and not of the FIPS provider.
    return ask(hasher_slot_by_name(fips, name), &ZQCIEnvIface::is_block_hasher_supported, name);
}

int DBZQCIEnvironment::is_block_hasher_id_supported(uint8_t id) {
    return ask(hasher_slot_by_id(fips, id), &ZQCIEnvIface::is_block_hasher_id_supported, id);
}

// Encryption levels.

char* ParseTlsEncryption(const c_encrypt_level* level, int* fips) {
    // Set first, so that every return below leaves a defined value.
    if (fips != nullptr) {
        *fips = 0;
    }
    if (level == nullptr || level->type_text == nullptr) {
        return nullptr;
    }
    if (strcasecmp(level->type_text, "tls") != 0) {
        // The options are not read on this path, so a FIPS option takes effect only when the type
        // text is "tls".
        return ut_strdup(level->type_text);
    }
    ZQCIOption* list = nullptr;
    char* failed_keyword = nullptr;
    ZQCIOption_ParseList(level->option_text, &list, &failed_keyword);
    ut_free(failed_keyword);
    const char* type = ZQCIOption_Find(list, "tls_type");
    // The found value belongs to the option list, which is freed below, so the name has to be a
    // copy.
    char* name = ut_strdup(type != nullptr ? type : "rsa");
    int value = 0;
    if (fips != nullptr && ut_parse_boolean(ZQCIOption_Find(list, "FIPS"), &value, 1)) {
        *fips = value;
    }
    ZQCIOption_FreeList(list);
    return name;
}

bool DBZQCIEnvironment::SelectProviderForEncryption(c_encrypt_level* level, DBZQCIError* err) {
    err->clear();
    int level_fips = 0;
    char* name = ParseTlsEncryption(level, &level_fips);
    const bool use_fips = fips || level_fips;
    // Reads the table directly to learn the TLS kind before FIPS is considered; an ECC request
    // could not be told apart once it had been moved to slot 3.
    int slot = name != nullptr ? zqci_route_by_name(zqci_stream_routes, name) : -1;
    bool answer = true;
    if (slot < 0) {
        err->set(ZQCI_ERR_UNSUPPORTED_ALGORITHM, nullptr);
        answer = false;
    } else if (slot == ZQCI_SLOT_ECC) {
        // ECC under FIPS is refused outright and not redirected to the FIPS slot.
        if (use_fips) {
            err->set(ZQCI_ERR_FIPS_ECC, nullptr);
            answer = false;
        }
    } else if (use_fips) {
        char missing[64];
        int code = 0;
        // The bar is tested before the search for files, so err names the bar even when a library
        // is missing as well.
        if (fips_barred) {
            err->set(ZQCI_ERR_FIPS_BARRED, nullptr);
            answer = false;
        } else if ((code = FindFipsLibraries(missing, sizeof missing)) != 0) {
            err->set(code, missing);
            answer = false;
        }
        slot = ZQCI_SLOT_FIPS;
    }
    if (answer) {
        answer = ensure_provider(slot, err);
    }
    // Being listed in the table is not enough: the opened provider must also confirm the name. The
    // test of answer comes first because the slot may be -1 or unopened after a failure.
    if (answer && !provider_says(slots[slot]->env_iface.is_stream_type_supported, slots[slot], name)) {
        err->set(ZQCI_ERR_UNSUPPORTED_ALGORITHM, nullptr);
        answer = false;
    }
    if (answer) {
        // Indexed by slot number: slot 1 sets RSA_TLS, slot 2 ECC_TLS and slot 3 RSA_TLS_FIPS. The
        // level is written only after every check has passed, so a refused level keeps its old
        // value.
        static const int levels[] = {-1, c_encrypt_level::RSA_TLS, c_encrypt_level::ECC_TLS,
                                     c_encrypt_level::RSA_TLS_FIPS};
        level->set_level(levels[slot]);
    }
    ut_free(name);
    return answer;
}
