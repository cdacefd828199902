// Load and unload of the library and OpenSSL's one-time set-up, which the
// first export decides.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "crypto/signcraft/sc_internal.h"
#include "crypto/signcraft/signcraft.h"
#include "os/workcore.h"

namespace {

pthread_mutex_t* setup_mutex = nullptr;
int32_t setup_done = 0;

class setup_lock {
public:
    setup_lock() { pthread_mutex_lock(setup_mutex); }
    ~setup_lock() { pthread_mutex_unlock(setup_mutex); }
    setup_lock(const setup_lock&) = delete;
    setup_lock& operator=(const setup_lock&) = delete;
};

// Takes the set-up mutex from the pool at load, gives it back at unload.
void KeyPairLibraryLoadUnload(int32_t load)
{
    if (load != 0)
        ut_safe_pthread_mutex_init(&setup_mutex, nullptr);
    else
        ut_safe_pthread_mutex_destroy(&setup_mutex);
}

__attribute__((constructor)) void on_load()
{
    KeyPairLibraryLoadUnload(1);
}

__attribute__((destructor)) void on_unload()
{
    KeyPairLibraryLoadUnload(0);
}

}  // namespace

void sc_setup(sc_caller caller)
{
    if (__atomic_load_n(&setup_done, __ATOMIC_ACQUIRE) != 0)
        return;
    setup_lock lock;
    if (__atomic_load_n(&setup_done, __ATOMIC_RELAXED) != 0)
        return;
    if (caller == sc_caller::generate_key_pair) {
        OPENSSL_init_crypto(0, nullptr);
        RAND_poll();
    } else {
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                                OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                            nullptr);
    }
    __atomic_store_n(&setup_done, 1, __ATOMIC_RELEASE);
}

sc_error_scope::~sc_error_scope()
{
    ERR_clear_error();
}

// RAND_cleanup does nothing since OpenSSL 1.1.
int32_t CleanUpKeys(void)
{
    sc_error_scope errors;
    return 1;
}
