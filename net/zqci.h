/* Crypto interface between a host program and a crypto provider: version
 * record, host callbacks, error record, option list and the operation tables
 * a provider hands back. Plain C, shared by the host and every provider. */
#ifndef NET_ZQCI_H
#define NET_ZQCI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interface version; a host accepts a provider whose first three fields match. */
#define ZQCI_VERSION_MAJOR 1
#define ZQCI_VERSION_MINOR 8
#define ZQCI_VERSION_REVISION 0
#define ZQCI_VERSION_BUILD 1

typedef struct ZQCIVersion {
    uint16_t major;
    uint16_t minor;
    uint16_t revision;
    uint16_t build;
} ZQCIVersion;

/* Bit 31 of a print level marks an error line. */
#define ZQCI_LEVEL_ERROR 0x80000000u

/* Host callbacks; a NULL entry means the host does not offer that service.
 * The host user is passed back unchanged as the first argument. */
typedef void* (*ZQCIHostAllocFn)(void* host_user, size_t size);
typedef void* (*ZQCIHostReallocFn)(void* host_user, void* block, size_t size);
typedef void (*ZQCIHostFreeFn)(void* host_user, void* block);
typedef void (*ZQCIPrintFn)(void* user, uint32_t level, const char* text, uintptr_t value_a,
                            uintptr_t value_b);
typedef uintptr_t (*ZQCIHostThreadIdFn)(void* host_user);
typedef uintptr_t (*ZQCIHostMutexCreateFn)(void* host_user); /* 0 = none */
typedef void (*ZQCIHostMutexFn)(void* host_user, uintptr_t mutex);

typedef struct ZQCIHostCallbacks {
    ZQCIHostAllocFn alloc;                /* 0 */
    ZQCIHostReallocFn realloc;            /* 1 */
    ZQCIHostFreeFn free;                  /* 2 */
    ZQCIPrintFn print;                    /* 3 */
    ZQCIHostThreadIdFn thread_id;         /* 4 */
    ZQCIHostMutexCreateFn mutex_create;   /* 5 */
    ZQCIHostMutexFn mutex_destroy;        /* 6 */
    ZQCIHostMutexFn mutex_lock;           /* 7 */
    ZQCIHostMutexFn mutex_unlock;         /* 8 */
    void* reserved;                       /* 9, always NULL */
} ZQCIHostCallbacks;

/* Error record: owned by its declarer, filled by the provider. The parameter
 * texts and their NULL-terminated list come from the provider environment's
 * host allocator. */
typedef struct ZQCIError {
    int32_t code;
    int32_t native_code;
    char** parameters;
} ZQCIError;

/* One node of an option list handed from the host to a provider. */
typedef struct ZQCIOption {
    const char* name;  /* matched ignoring case */
    const char* value;
    uint8_t used;      /* set by the provider when it looked the option up */
    struct ZQCIOption* next;
} ZQCIOption;

typedef struct ZQCIStreamCallbacks {
    ZQCIPrintFn print;
} ZQCIStreamCallbacks;

/* Moves the encrypted bytes of a connection. read: 0 bytes delivered (count
 * in got), 1 error or end of data, 2 nothing yet. write: 0 all written, else 1. */
typedef int32_t (*ZQCIConnReadFn)(void* user, void* buffer, uint32_t length, uint32_t* got);
typedef int32_t (*ZQCIConnWriteFn)(void* user, const void* data, uint32_t length);

typedef struct ZQCIStreamConnCallbacks {
    ZQCIConnReadFn read;   /* 0 */
    ZQCIConnWriteFn write; /* 1 */
    ZQCIPrintFn log;       /* 2 */
    void* reserved3;       /* 3, NULL */
    void* reserved4;       /* 4, NULL */
} ZQCIStreamConnCallbacks;

/* The common head of every provider environment. */
typedef struct ZQCIEnvironment {
    const ZQCIHostCallbacks* host_callbacks;
    void* host_user;
    const char* application_value; /* not copied */
    int32_t fips;                  /* 1 when FIPS mode was asked */
} ZQCIEnvironment;

/* Provider objects, opaque to the host. */
typedef struct ZQCIStream ZQCIStream;
typedef struct ZQCIStreamConn ZQCIStreamConn;
typedef struct ZQCIPasswordHasher ZQCIPasswordHasher;
typedef struct ZQCIBlockHasher ZQCIBlockHasher;
typedef struct ZQCIBlockEncrypter ZQCIBlockEncrypter;

/* Error codes. */
enum {
    ZQCI_OK = 0,
    ZQCI_ERR_NO_MEMORY = 1,                /* or a missing provider object */
    ZQCI_ERR_FILE_NOT_FOUND = 2,           /* T: the file name */
    ZQCI_ERR_TRUSTED_LOAD = 3,             /* N */
    ZQCI_ERR_IDENTITY_LOAD = 4,
    ZQCI_ERR_RESERVED_5 = 5,
    ZQCI_ERR_CERT_EXPIRED = 6,             /* T: the file name */
    ZQCI_ERR_KEY_SCHEDULE = 7,             /* N */
    ZQCI_ERR_TLS_IO = 8,                   /* N */
    ZQCI_ERR_HANDSHAKE = 9,                /* N */
    ZQCI_ERR_NO_DATA_YET = 10,             /* N; try again */
    ZQCI_ERR_RESERVED_11 = 11,
    ZQCI_ERR_CLOSED = 12,
    ZQCI_ERR_PEER_ORGANIZATION = 13,       /* T: the expected value */
    ZQCI_ERR_PEER_UNIT = 14,               /* T */
    ZQCI_ERR_PEER_COMMON_NAME = 15,        /* T */
    ZQCI_ERR_CRYPTO_LIBRARY = 16,          /* N */
    ZQCI_ERR_HANDSHAKE_TIMEOUT = 17,
    ZQCI_ERR_NO_TRUSTED_CERTIFICATES = 18,
    ZQCI_ERR_RESERVED_19 = 19,
    ZQCI_ERR_RESERVED_20 = 20,
    ZQCI_ERR_UNSUPPORTED_ALGORITHM = 21,   /* stream type or block encrypter */
    ZQCI_ERR_UNSUPPORTED_HASHER = 22,
    ZQCI_ERR_RESERVED_23 = 23,
    ZQCI_ERR_RESERVED_24 = 24,
    ZQCI_ERR_FIPS_PROVIDER = 25,           /* T: the library */
    ZQCI_ERR_PROVIDER_LOAD = 26,           /* T: the library */
    ZQCI_ERR_VERSION_MISMATCH = 27,        /* T: the library */
    ZQCI_ERR_RESERVED_28 = 28,
    ZQCI_ERR_NO_KEY = 29,
    ZQCI_ERR_NO_IDENTITY = 30,
    ZQCI_ERR_FIPS_BARRED = 31,
    ZQCI_ERR_RESERVED_32 = 32,
    ZQCI_ERR_FIPS_ECC = 33,
    ZQCI_ERR_NO_CERTIFICATE_IN_DATA = 34,
    ZQCI_ERR_RESERVED_35 = 35,
    ZQCI_ERR_RESERVED_36 = 36,
    ZQCI_ERR_FIPS_MODE = 37,
    ZQCI_ERR_RESERVED_38 = 38,
    ZQCI_ERR_CRYPTO_LIBRARY_NOT_FOUND = 39, /* T: the library name */
    ZQCI_ERR_RAW_KEY_TOO_LONG = 40,        /* T: the key size in bytes */
    ZQCI_ERR_NO_OPERATION = 41,            /* missing operation or error record */
    ZQCI_ERROR_CODE_COUNT = 42
};

/* Algorithm ids. */
enum {
    ZQCI_STREAM_ECC_TLS = 2,
    ZQCI_STREAM_RSA_TLS = 3,
    ZQCI_STREAM_RSA_TLS_FIPS = 4,

    ZQCI_ENCRYPTER_AES_128 = 2,
    ZQCI_ENCRYPTER_AES_128_FIPS = 3,
    ZQCI_ENCRYPTER_AES_256 = 4,
    ZQCI_ENCRYPTER_AES_256_FIPS = 5,

    ZQCI_HASHER_SHA256 = 1,
    ZQCI_HASHER_SHA256_FIPS = 2,
    ZQCI_HASHER_SHA1 = 3,
    ZQCI_HASHER_SHA1_FIPS = 4,
    ZQCI_HASHER_MD5 = 5,
    ZQCI_HASHER_CRC32 = 6
};

/* Operation tables. Create operations return the object or NULL and then
 * fill the record passed last (cleared first); queries answer 1 or 0; object
 * operations answer 0 done or 1 failed (the object's record holds why);
 * connection read and write add 2 for would-block. */
typedef ZQCIEnvironment* (*ZQCIEnvironmentCreateFn)(const ZQCIHostCallbacks* callbacks,
                                                    void* host_user, ZQCIOption* options,
                                                    const char* application_value,
                                                    ZQCIError* error);
typedef void (*ZQCIEnvironmentDestroyFn)(ZQCIEnvironment* environment);
typedef uint8_t (*ZQCINameQueryFn)(ZQCIEnvironment* environment, const char* name);
typedef uint8_t (*ZQCIIdQueryFn)(ZQCIEnvironment* environment, uint8_t id);

typedef struct ZQCIEnvIface {
    ZQCIEnvironmentCreateFn create;                        /* 0 */
    ZQCIEnvironmentDestroyFn destroy;                      /* 1 */
    ZQCINameQueryFn is_stream_type_supported;              /* 2 */
    ZQCIIdQueryFn is_stream_type_id_supported;             /* 3 */
    ZQCINameQueryFn is_block_encrypter_supported;          /* 4 */
    ZQCIIdQueryFn is_block_encrypter_id_supported;         /* 5 */
    ZQCINameQueryFn is_block_hasher_supported;             /* 6 */
    ZQCIIdQueryFn is_block_hasher_id_supported;            /* 7 */
    ZQCINameQueryFn is_password_hasher_supported;          /* 8 */
    ZQCIIdQueryFn is_password_hasher_id_supported;         /* 9 */
} ZQCIEnvIface;

typedef void (*ZQCIErrorDestroyFn)(ZQCIEnvironment* environment, ZQCIError* error);

typedef struct ZQCIErrorIface {
    ZQCIErrorDestroyFn destroy; /* 0 */
} ZQCIErrorIface;

typedef struct ZQCIStreamIface {
    ZQCIStream* (*create)(ZQCIEnvironment* environment, ZQCIStreamCallbacks* callbacks, void* user,
                          const char* type_name, ZQCIError* error);             /* 0 */
    ZQCIStream* (*create_with_id)(ZQCIEnvironment* environment, ZQCIStreamCallbacks* callbacks,
                                  void* user, uint8_t type_id, ZQCIError* error); /* 1 */
    int32_t (*init)(ZQCIStream* stream, int32_t role, ZQCIOption* options);    /* 2: 0 client, 1 server */
    uint8_t (*get_algorithm_id)(ZQCIStream* stream);                            /* 3 */
    void (*reserved)(ZQCIStream* stream);                                       /* 4 */
    ZQCIError* (*get_last_error)(ZQCIStream* stream);                           /* 5 */
    void (*destroy)(ZQCIStream* stream);                                        /* 6 */
    void* unused;                                                               /* room for eight */
} ZQCIStreamIface;

typedef struct ZQCIStreamConnIface {
    ZQCIStreamConn* (*create)(ZQCIStream* stream, ZQCIStreamConnCallbacks* callbacks, void* user,
                              ZQCIOption* options, ZQCIError* error);                    /* 0 */
    int32_t (*read)(ZQCIStreamConn* connection, void* buffer, uint32_t length, uint32_t* got); /* 1 */
    int32_t (*write)(ZQCIStreamConn* connection, const void* data, uint32_t length);      /* 2 */
    int32_t (*reserved)(ZQCIStreamConn* connection);                                      /* 3 */
    ZQCIError* (*get_last_error)(ZQCIStreamConn* connection);                            /* 4 */
    void (*destroy)(ZQCIStreamConn* connection);                                          /* 5 */
} ZQCIStreamConnIface;

typedef struct ZQCIPasswordHasherIface {
    ZQCIPasswordHasher* (*create)(ZQCIEnvironment* environment, ZQCIError* error);  /* 0 */
    ZQCIPasswordHasher* (*create_with_id)(ZQCIEnvironment* environment, uint8_t id,
                                          ZQCIError* error);                        /* 1 */
    uint8_t (*get_algorithm_id)(ZQCIPasswordHasher* hasher);                        /* 2 */
    uint32_t (*get_max_hash_size)(ZQCIPasswordHasher* hasher);                      /* 3 */
    int32_t (*hash)(ZQCIPasswordHasher* hasher, const uint8_t* data, uint32_t length, uint8_t* out,
                    uint32_t out_capacity);                                         /* 4 */
    ZQCIError* (*get_last_error)(ZQCIPasswordHasher* hasher);                       /* 5 */
    void (*destroy)(ZQCIPasswordHasher* hasher);                                    /* 6 */
} ZQCIPasswordHasherIface;

typedef struct ZQCIBlockHasherIface {
    ZQCIBlockHasher* (*create)(ZQCIEnvironment* environment, const char* name,
                               ZQCIError* error);                                         /* 0 */
    ZQCIBlockHasher* (*create_with_id)(ZQCIEnvironment* environment, uint8_t id,
                                       ZQCIError* error);                                 /* 1 */
    uint8_t (*get_algorithm_id)(ZQCIBlockHasher* hasher);                                 /* 2 */
    uint32_t (*get_max_hash_size)(ZQCIBlockHasher* hasher);                               /* 3 */
    uint32_t (*get_block_size)(ZQCIBlockHasher* hasher);                                  /* 4 */
    int32_t (*begin_hash)(ZQCIBlockHasher* hasher);                                       /* 5 */
    int32_t (*add_data)(ZQCIBlockHasher* hasher, const uint8_t* data, uint32_t length);   /* 6 */
    int32_t (*end_hash)(ZQCIBlockHasher* hasher, uint8_t* out, uint32_t out_capacity);    /* 7 */
    ZQCIError* (*get_last_error)(ZQCIBlockHasher* hasher);                                /* 8 */
    void (*destroy)(ZQCIBlockHasher* hasher);                                             /* 9 */
} ZQCIBlockHasherIface;

typedef struct ZQCIBlockEncrypterIface {
    ZQCIBlockEncrypter* (*create)(ZQCIEnvironment* environment, const char* name,
                                  const uint8_t* key, uint32_t key_length, ZQCIOption* options,
                                  ZQCIError* error);                                      /* 0 */
    ZQCIBlockEncrypter* (*create_with_id)(ZQCIEnvironment* environment, uint8_t id,
                                          const uint8_t* key, uint32_t key_length,
                                          ZQCIOption* options, ZQCIError* error);         /* 1 */
    uint8_t (*get_algorithm_id)(ZQCIBlockEncrypter* encrypter);                           /* 2 */
    int32_t (*encrypt)(ZQCIBlockEncrypter* encrypter, uint8_t* buffer, uint32_t length,
                       uint32_t iv_word);                                                 /* 3 */
    int32_t (*decrypt)(ZQCIBlockEncrypter* encrypter, uint8_t* buffer, uint32_t length,
                       uint32_t iv_word);                                                 /* 4 */
    int32_t (*encrypt_with_iv)(ZQCIBlockEncrypter* encrypter, uint8_t* buffer, uint32_t length,
                               const uint8_t* iv, uint32_t iv_length);                    /* 5 */
    int32_t (*decrypt_with_iv)(ZQCIBlockEncrypter* encrypter, uint8_t* buffer, uint32_t length,
                               const uint8_t* iv, uint32_t iv_length);                    /* 6 */
    uint32_t (*get_block_size)(ZQCIBlockEncrypter* encrypter);                            /* 7 */
    ZQCIError* (*get_last_error)(ZQCIBlockEncrypter* encrypter);                          /* 8 */
    void (*destroy)(ZQCIBlockEncrypter* encrypter);                                       /* 9 */
} ZQCIBlockEncrypterIface;

/* Entry points a provider library exports: names and types. Each table
 * getter fills the caller's table and returns 0 on success. */
#define ZQCI_GET_VERSION_NAME "ZQCIGetVersion"
#define ZQCI_GET_ENV_IFACE_NAME "ZQCIGetEnvIface"
#define ZQCI_GET_ERROR_IFACE_NAME "ZQCIGetErrorIface"
#define ZQCI_GET_STREAM_IFACE_NAME "ZQCIGetStreamIface"
#define ZQCI_GET_STREAM_CONN_IFACE_NAME "ZQCIGetStreamConnIface"
#define ZQCI_GET_PASSWORD_HASHER_IFACE_NAME "ZQCIGetPasswordHasherIface"
#define ZQCI_GET_BLOCK_HASHER_IFACE_NAME "ZQCIGetBlockHasherIface"
#define ZQCI_GET_BLOCK_ENCRYPTER_IFACE_NAME "ZQCIGetBlockEncrypterIface"

typedef ZQCIVersion (*ZQCIGetVersionFn)(void);
typedef int32_t (*ZQCIGetEnvIfaceFn)(ZQCIEnvIface* table);
typedef int32_t (*ZQCIGetErrorIfaceFn)(ZQCIErrorIface* table);
typedef int32_t (*ZQCIGetStreamIfaceFn)(ZQCIStreamIface* table);
typedef int32_t (*ZQCIGetStreamConnIfaceFn)(ZQCIStreamConnIface* table);
typedef int32_t (*ZQCIGetPasswordHasherIfaceFn)(ZQCIPasswordHasherIface* table);
typedef int32_t (*ZQCIGetBlockHasherIfaceFn)(ZQCIBlockHasherIface* table);
typedef int32_t (*ZQCIGetBlockEncrypterIfaceFn)(ZQCIBlockEncrypterIface* table);

/* Record layouts: one pointer-sized word per slot, the same on every build. */
#define ZQCI_WORD sizeof(void*)
#ifdef __cplusplus
#define ZQCI_STATIC_ASSERT static_assert
#else
#define ZQCI_STATIC_ASSERT _Static_assert
#endif
ZQCI_STATIC_ASSERT(sizeof(ZQCIVersion) == 8, "ZQCIVersion is four 16-bit fields");
ZQCI_STATIC_ASSERT(sizeof(ZQCIHostCallbacks) == 10 * ZQCI_WORD, "ten host callbacks");
ZQCI_STATIC_ASSERT(offsetof(ZQCIHostCallbacks, print) == 3 * ZQCI_WORD, "print is slot 3");
ZQCI_STATIC_ASSERT(offsetof(ZQCIError, parameters) == 8, "parameters follow two codes");
ZQCI_STATIC_ASSERT(sizeof(ZQCIError) == (ZQCI_WORD == 8 ? 16 : 12), "error record size");
ZQCI_STATIC_ASSERT(offsetof(ZQCIOption, used) == 2 * ZQCI_WORD, "option flag offset");
ZQCI_STATIC_ASSERT(offsetof(ZQCIOption, next) == 3 * ZQCI_WORD, "option link offset");
ZQCI_STATIC_ASSERT(sizeof(ZQCIStreamCallbacks) == ZQCI_WORD, "one stream callback");
ZQCI_STATIC_ASSERT(sizeof(ZQCIStreamConnCallbacks) == 5 * ZQCI_WORD, "five connection words");
ZQCI_STATIC_ASSERT(offsetof(ZQCIEnvironment, fips) == 3 * ZQCI_WORD, "fips follows three words");
ZQCI_STATIC_ASSERT(sizeof(ZQCIEnvironment) == (ZQCI_WORD == 8 ? 32 : 16), "environment head size");
ZQCI_STATIC_ASSERT(sizeof(ZQCIEnvIface) == 10 * ZQCI_WORD, "ten environment slots");
ZQCI_STATIC_ASSERT(sizeof(ZQCIErrorIface) == ZQCI_WORD, "one error slot");
ZQCI_STATIC_ASSERT(sizeof(ZQCIStreamIface) == 8 * ZQCI_WORD, "seven stream slots and room for eight");
ZQCI_STATIC_ASSERT(sizeof(ZQCIStreamConnIface) == 6 * ZQCI_WORD, "six connection slots");
ZQCI_STATIC_ASSERT(sizeof(ZQCIPasswordHasherIface) == 7 * ZQCI_WORD, "seven password hasher slots");
ZQCI_STATIC_ASSERT(sizeof(ZQCIBlockHasherIface) == 10 * ZQCI_WORD, "ten block hasher slots");
ZQCI_STATIC_ASSERT(sizeof(ZQCIBlockEncrypterIface) == 10 * ZQCI_WORD, "ten block encrypter slots");
ZQCI_STATIC_ASSERT(offsetof(ZQCIBlockEncrypterIface, destroy) == 9 * ZQCI_WORD, "destroy is slot 9");
#undef ZQCI_STATIC_ASSERT
#undef ZQCI_WORD

#ifdef __cplusplus
}
#endif

#endif
