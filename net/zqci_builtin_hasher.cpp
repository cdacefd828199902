// Built-in block hashers (SHA-256, SHA-1, MD5, CRC-32) and the SHA-256
// password hasher. The digest state lives in the object: hashing allocates
// nothing after create.
#include <cstring>

#include "net/ut_sha1.h"
#include "net/zqci_builtin.h"
#include "utils/ut_crc32.h"
#include "utils/ut_md5.h"
#include "utils/ut_sha256.h"

// Puts four digest routines behind one set of C functions that switch on the id fixed at creation,
// with a SHA-256-only password hasher on top. Creation by name resolves to an id and goes on to
// creation by id, which allocates the object and begins its first digest. AddData feeds the union
// member that the id selects, and EndHash finalises that state in place, so BeginHash must run
// before the object takes another message.
struct ZQCIBlockHasher {
    ZQCIEnvironment* environment;
    int32_t id;
    ZQCIError error;
    union {
        a_sha256_context sha256;
        a_sha1_context sha1;
        a_md5_context md5;
        uint32_t crc;
    } digest;
};

// Owns inner, which is created and destroyed with it. The digest state and the last error live
// there, so this object holds only two pointers.
struct ZQCIPasswordHasher {
    ZQCIEnvironment* environment;
    ZQCIBlockHasher* inner;
};

namespace {

// The int32 digest updates take the data in pieces of at most this size.
const uint32_t max_piece = 0x40000000u;

// Writes the most significant byte first whatever the machine's byte order: 0xcbf43926 becomes cb
// f4 39 26.
void store_be(uint8_t* out, uint32_t word) {
    out[0] = static_cast<uint8_t>(word >> 24);
    out[1] = static_cast<uint8_t>(word >> 16);
    out[2] = static_cast<uint8_t>(word >> 8);
    out[3] = static_cast<uint8_t>(word);
}

// Has no SHA-256 case: such a hasher would leave the switch with its data unhashed, so AddData
// must divert it before calling here.
void add_piece(ZQCIBlockHasher* hasher, const uint8_t* data, int32_t length) {
    switch (hasher->id) {
    case ZQCI_HASHER_SHA1:
        ut_sha1_update(&hasher->digest.sha1, data, length);
        break;
    case ZQCI_HASHER_MD5:
        ut_md5_update(&hasher->digest.md5, data, length);
        break;
    case ZQCI_HASHER_CRC32:
        hasher->digest.crc = ut_crc32_update(hasher->digest.crc, data, length);
        break;
    }
}

}  // namespace

extern "C" {

ZQCIBlockHasher* ZQCIBlockHasher_Create(ZQCIEnvironment* environment, const char* name,
                                        ZQCIError* error) {
    ZQCIError_Init(error);
    uint8_t id;
    // A null name selects MD5 instead of failing; a name found in none of the four lists is
    // refused.
    if (name == nullptr || ZQCI_IsNameInList(name, MD5_names)) {
        id = ZQCI_HASHER_MD5;
    } else if (ZQCI_IsNameInList(name, SHA256_names)) {
        id = ZQCI_HASHER_SHA256;
    } else if (ZQCI_IsNameInList(name, SHA1_names)) {
        id = ZQCI_HASHER_SHA1;
    } else if (ZQCI_IsNameInList(name, CRC32_names)) {
        id = ZQCI_HASHER_CRC32;
    } else {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_UNSUPPORTED_HASHER, nullptr);
        return nullptr;
    }
    return ZQCIBlockHasher_CreateWithID(environment, id, error);
}

ZQCIBlockHasher* ZQCIBlockHasher_CreateWithID(ZQCIEnvironment* environment, uint8_t id,
                                              ZQCIError* error) {
    ZQCIError_Init(error);
    if (id != ZQCI_HASHER_SHA256 && id != ZQCI_HASHER_SHA1 && id != ZQCI_HASHER_MD5 &&
        id != ZQCI_HASHER_CRC32) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_UNSUPPORTED_HASHER, nullptr);
        return nullptr;
    }
    ZQCIBlockHasher* hasher =
        static_cast<ZQCIBlockHasher*>(ZQCIEnvironment_Alloc(environment, sizeof(ZQCIBlockHasher)));
    if (hasher == nullptr) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_NO_MEMORY, nullptr);
        return nullptr;
    }
    memset(hasher, 0, sizeof *hasher);
    ZQCIError_Init(&hasher->error);
    hasher->environment = environment;
    hasher->id = id;
    // Must come after id is set, because BeginHash switches on it. The new object can take AddData
    // at once.
    ZQCIBlockHasher_BeginHash(hasher);
    return hasher;
}

uint8_t ZQCIBlockHasher_GetAlgorithmID(ZQCIBlockHasher* hasher) {
    return static_cast<uint8_t>(hasher->id);
}

// The default case serves MD5, the one id left, since creation admits just these four. EndHash
// takes its capacity limit from here, so the sizes must match what the final steps write.
uint32_t ZQCIBlockHasher_GetMaxHashSize(ZQCIBlockHasher* hasher) {
    switch (hasher->id) {
    case ZQCI_HASHER_SHA256:
        return 32;
    case ZQCI_HASHER_SHA1:
        return 20;
    case ZQCI_HASHER_CRC32:
        return 4;
    default:
        return 16;
    }
}

uint32_t ZQCIBlockHasher_GetBlockSize(ZQCIBlockHasher* hasher) {
    return hasher->id == ZQCI_HASHER_SHA1 ? 64 : 0;
}

int32_t ZQCIBlockHasher_BeginHash(ZQCIBlockHasher* hasher) {
    switch (hasher->id) {
    case ZQCI_HASHER_SHA256:
        ut_sha256_init(&hasher->digest.sha256);
        break;
    case ZQCI_HASHER_SHA1:
        ut_sha1_init(&hasher->digest.sha1);
        break;
    case ZQCI_HASHER_MD5:
        ut_md5_init(&hasher->digest.md5);
        break;
    case ZQCI_HASHER_CRC32:
        // CRC-32 starts from all ones and is complemented in EndHash; with no data the two cancel
        // and the digest is four zero bytes.
        hasher->digest.crc = 0xffffffffu;
        break;
    }
    return 0;
}

int32_t ZQCIBlockHasher_AddData(ZQCIBlockHasher* hasher, const uint8_t* data, uint32_t length) {
    if (hasher->id == ZQCI_HASHER_SHA256) {
        ut_sha256_update(&hasher->digest.sha256, data, length);
        return 0;
    }
    // The state carries over between pieces, so splitting doesn't change the digest. A length of
    // 0x90000000 goes in as 0x40000000, 0x40000000 and 0x10000000, each positive as an int32; a
    // length of 0 makes no call.
    while (length > 0) {
        uint32_t piece = length < max_piece ? length : max_piece;
        add_piece(hasher, data, static_cast<int32_t>(piece));
        data += piece;
        length -= piece;
    }
    return 0;
}

int32_t ZQCIBlockHasher_EndHash(ZQCIBlockHasher* hasher, uint8_t* out, uint32_t out_capacity) {
    // Checked before the final step, so a refusal leaves out and the running digest as they were
    // and the call can be repeated with a larger buffer.
    if (out_capacity < ZQCIBlockHasher_GetMaxHashSize(hasher)) {
        ZQCIError_SetCode(&hasher->error, hasher->environment, ZQCI_ERR_NO_OPERATION, nullptr);
        return 1;
    }
    switch (hasher->id) {
    case ZQCI_HASHER_SHA256:
        ut_sha256_final(&hasher->digest.sha256, out);
        break;
    case ZQCI_HASHER_SHA1:
        // The final call leaves the digest as five words in the context; writing them big-endian
        // gives the usual 20-byte SHA-1 form.
        ut_sha1_final(&hasher->digest.sha1);
        for (int i = 0; i < 5; ++i) {
            store_be(out + 4 * i, hasher->digest.sha1.state[i]);
        }
        break;
    case ZQCI_HASHER_MD5:
        ut_md5_final(&hasher->digest.md5, out);
        break;
    case ZQCI_HASHER_CRC32:
        store_be(out, ~hasher->digest.crc);
        break;
    }
    return 0;
}

ZQCIError* ZQCIBlockHasher_GetLastError(ZQCIBlockHasher* hasher) { return &hasher->error; }

void ZQCIBlockHasher_Destroy(ZQCIBlockHasher* hasher) {
    if (hasher == nullptr) {
        return;
    }
    // Saved first because the wipe below clears the object's own pointer, which the free still
    // needs. The error is destroyed before the wipe too, while its contents are intact.
    ZQCIEnvironment* environment = hasher->environment;
    ZQCIError_Destroy(environment, &hasher->error);
    // The state may hold what a password hasher was given.
    explicit_bzero(hasher, sizeof *hasher);
    ZQCIEnvironment_Free(environment, hasher);
}

ZQCIPasswordHasher* ZQCIPasswordHasher_Create(ZQCIEnvironment* environment, ZQCIError* error) {
    ZQCIError_Init(error);
    ZQCIPasswordHasher* hasher = static_cast<ZQCIPasswordHasher*>(
        ZQCIEnvironment_Alloc(environment, sizeof(ZQCIPasswordHasher)));
    if (hasher == nullptr) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_NO_MEMORY, nullptr);
        return nullptr;
    }
    hasher->environment = environment;
    hasher->inner = ZQCIBlockHasher_Create(environment, "SHA-256", error);
    // The failed inner creation has already filled error, so only the wrapper needs freeing before
    // the caller gets the code.
    if (hasher->inner == nullptr) {
        ZQCIEnvironment_Free(environment, hasher);
        return nullptr;
    }
    return hasher;
}

ZQCIPasswordHasher* ZQCIPasswordHasher_CreateWithID(ZQCIEnvironment* environment, uint8_t id,
                                                    ZQCIError* error) {
    ZQCIError_Init(error);
    if (id != ZQCI_HASHER_SHA256) {
        ZQCIError_SetCode(error, environment, ZQCI_ERR_UNSUPPORTED_HASHER, nullptr);
        return nullptr;
    }
    return ZQCIPasswordHasher_Create(environment, error);
}

uint8_t ZQCIPasswordHasher_GetAlgorithmID(ZQCIPasswordHasher* hasher) {
    return ZQCIBlockHasher_GetAlgorithmID(hasher->inner);
}

uint32_t ZQCIPasswordHasher_GetMaxHashSize(ZQCIPasswordHasher* hasher) {
    return ZQCIBlockHasher_GetMaxHashSize(hasher->inner);
}

// The plain SHA-256 digest of the data, into exactly 32 bytes.
int32_t ZQCIPasswordHasher_Hash(ZQCIPasswordHasher* hasher, const uint8_t* data, uint32_t length,
                                uint8_t* out, uint32_t out_capacity) {
    const uint32_t size = ZQCIBlockHasher_GetMaxHashSize(hasher->inner);
    // Unlike EndHash, this wants an exact match: 64 is refused as well as 31. Inner isn't touched,
    // so its last error stays unchanged.
    if (out_capacity != size) {
        return 1;
    }
    int32_t result = ZQCIBlockHasher_BeginHash(hasher->inner);
    if (result == 0) {
        result = ZQCIBlockHasher_AddData(hasher->inner, data, length);
    }
    if (result == 0) {
        result = ZQCIBlockHasher_EndHash(hasher->inner, out, size);
    }
    return result;
}

ZQCIError* ZQCIPasswordHasher_GetLastError(ZQCIPasswordHasher* hasher) {
    return ZQCIBlockHasher_GetLastError(hasher->inner);
}

void ZQCIPasswordHasher_Destroy(ZQCIPasswordHasher* hasher) {
    if (hasher == nullptr) {
        return;
    }
    // Inner goes first, while the wrapper still holds its pointer; its Destroy wipes the digest
    // state.
    ZQCIBlockHasher_Destroy(hasher->inner);
    ZQCIEnvironment_Free(hasher->environment, hasher);
}

}  // extern "C"
