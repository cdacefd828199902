// One-time OpenSSL set-up of the process, shared by every stream.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <pthread.h>

#include <cerrno>
#include <cstdint>

#include "crypto/cipherlink/cl_internal.h"

namespace {

pthread_once_t setup_once = PTHREAD_ONCE_INIT;
BIO_METHOD* channel_method = nullptr;

int channel_write(BIO* bio, const char* data, size_t length, size_t* written);
int channel_read(BIO* bio, char* buffer, size_t size, size_t* got);
long channel_ctrl(BIO* bio, int command, long, void*);

// OpenSSL 3 locks internally: no lock table or locking callback is needed.
void run_setup()
{
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    RAND_poll();
    BIO_METHOD* method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zqci host channel");
    if (method != nullptr) {
        BIO_meth_set_write_ex(method, channel_write);
        BIO_meth_set_read_ex(method, channel_read);
        BIO_meth_set_ctrl(method, channel_ctrl);
    }
    channel_method = method;
}

// The host channel: one method serves as the connection's read and write
// channel. The saved errno is cleared before each host call.
int channel_write(BIO* bio, const char* data, size_t length, size_t* written)
{
    ZQCIStreamConn* connection = static_cast<ZQCIStreamConn*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    *written = 0;
    if (length > UINT32_MAX) {
        length = UINT32_MAX;  // OpenSSL writes records far smaller than this
    }
    connection->saved_errno = 0;
    errno = 0;
    int32_t result = connection->callbacks.write(connection->user, data, static_cast<uint32_t>(length));
    if (result == 0) {
        *written = length;
        return 1;
    }
    if (result == 2) {
        BIO_set_retry_write(bio);
    } else {
        connection->saved_errno = errno;
    }
    return 0;
}

int channel_read(BIO* bio, char* buffer, size_t size, size_t* got)
{
    ZQCIStreamConn* connection = static_cast<ZQCIStreamConn*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    *got = 0;
    if (size > UINT32_MAX) {
        size = UINT32_MAX;
    }
    connection->saved_errno = 0;
    errno = 0;
    uint32_t count = 0;
    int32_t result = connection->callbacks.read(connection->user, buffer, static_cast<uint32_t>(size), &count);
    if (result == 0 && count > 0) {
        *got = count < size ? count : size;
        return 1;
    }
    if (result == 0 || result == 2) {
        BIO_set_retry_read(bio);
        return 0;
    }
    connection->saved_errno = errno;
    if (errno == 0) {
        connection->host_eof = 1;
    }
    return 0;
}

long channel_ctrl(BIO*, int command, long, void*)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// When the library is unloaded, what the set-up made goes with it: OpenSSL
// stays in the process and would keep the method unreferenced.
__attribute__((destructor)) void release_setup()
{
    BIO_meth_free(channel_method);
    channel_method = nullptr;
}

}  // namespace

// Threads that arrive while the set-up runs block until it is done.
void cl_run_openssl_setup()
{
    pthread_once(&setup_once, run_setup);
}

BIO* cl_channel_new(ZQCIStreamConn* connection)
{
    if (channel_method == nullptr) {
        return nullptr;
    }
    BIO* bio = BIO_new(channel_method);
    if (bio != nullptr) {
        BIO_set_data(bio, connection);
        BIO_set_init(bio, 1);
    }
    return bio;
}
