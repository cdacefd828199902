// Throughput of a FIPS provider library through its tables: AES-128 Encrypt
// of 16 KiB buffers, SHA-256 in 64 KiB pieces and Encrypt of 16-byte
// buffers. Prints one "NAME MB/s" line per measurement.
//   certbench LIB
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "net/zqci.h"

namespace {

void* host_alloc(void*, size_t size)
{
    return malloc(size);
}

void* host_realloc(void*, void* block, size_t size)
{
    return realloc(block, size);
}

void host_free(void*, void* block)
{
    free(block);
}

// Just the three memory callbacks are supplied; the other entries are null.
const ZQCIHostCallbacks host = {host_alloc, host_realloc, host_free, nullptr, nullptr,
                                nullptr,    nullptr,      nullptr,   nullptr, nullptr};

// Times one call of run and prints megabytes divided by the elapsed seconds. The caller must pass
// the amount run really processes, since nothing here checks it. A run that returns false ends the
// program with status 1 before a figure is printed.
template <typename Run>
void measure(const char* name, double megabytes, Run run)
{
    // The steady clock cannot jump when the system time is changed during a run.
    auto start = std::chrono::steady_clock::now();
    if (!run()) {
        fprintf(stderr, "certbench: %s failed\n", name);
        exit(1);
    }
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    printf("%s %.1f\n", name, megabytes / seconds.count());
}

template <typename Table, typename Getter>
Table table_of(void* library, const char* name)
{
    Table table{};
    // A missing symbol and a getter that returns nonzero end the same way, so main can use the
    // returned table without a check.
    auto get = reinterpret_cast<Getter>(dlsym(library, name));
    if (get == nullptr || get(&table) != 0) {
        fprintf(stderr, "certbench: no %s\n", name);
        exit(1);
    }
    return table;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: certbench LIB\n");
        return 2;
    }
    // RTLD_NOW resolves the library's functions here, so a missing one fails at load and no lookup
    // falls inside a measurement.
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        fprintf(stderr, "certbench: %s\n", dlerror());
        return 1;
    }
    auto env = table_of<ZQCIEnvIface, ZQCIGetEnvIfaceFn>(library, ZQCI_GET_ENV_IFACE_NAME);
    auto enc = table_of<ZQCIBlockEncrypterIface, ZQCIGetBlockEncrypterIfaceFn>(library, ZQCI_GET_BLOCK_ENCRYPTER_IFACE_NAME);
    auto hash = table_of<ZQCIBlockHasherIface, ZQCIGetBlockHasherIfaceFn>(library, ZQCI_GET_BLOCK_HASHER_IFACE_NAME);
    ZQCIError error{};
    ZQCIEnvironment* environment = env.create(&host, nullptr, nullptr, "certbench", &error);
    if (environment == nullptr) {
        fprintf(stderr, "certbench: error %d\n", error.code);
        return 1;
    }
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ZQCIBlockEncrypter* encrypter = enc.create(environment, "AES", key, sizeof key, nullptr, &error);
    ZQCIBlockHasher* hasher = hash.create(environment, "SHA256", &error);
    if (encrypter == nullptr || hasher == nullptr) {
        fprintf(stderr, "certbench: error %d\n", error.code);
        return 1;
    }
    // One buffer serves the three runs: the hash takes all 65536 bytes, the encryptions the first
    // 16384 or 16.
    std::vector<uint8_t> buffer(64 * 1024, 0x5a);

    // 64 * 64 = 4096 calls of 16 KiB make 64 MiB.
    measure("encrypt-16k", 64.0, [&] {
        for (int i = 0; i < 64 * 64; ++i) {
            if (enc.encrypt(encrypter, buffer.data(), 16384, uint32_t(i)) != 0) {
                return false;
            }
        }
        return true;
    });
    // 256 * 16 = 4096 pieces of 64 KiB make 256 MiB, all in one hash, so begin_hash and end_hash
    // add almost nothing to the time.
    measure("sha256-64k", 256.0, [&] {
        if (hash.begin_hash(hasher) != 0) {
            return false;
        }
        for (int i = 0; i < 256 * 16; ++i) {
            if (hash.add_data(hasher, buffer.data(), uint32_t(buffer.size())) != 0) {
                return false;
            }
        }
        uint8_t digest[32];
        return hash.end_hash(hasher, digest, sizeof digest) == 0;
    });
    // A million calls of 16 bytes make 16,000,000 bytes, so the megabyte here is a decimal one.
    // With so little data per call, the cost of the call itself dominates.
    measure("encrypt-16", 16.0, [&] {
        for (int i = 0; i < 1000000; ++i) {
            if (enc.encrypt(encrypter, buffer.data(), 16, uint32_t(i)) != 0) {
                return false;
            }
        }
        return true;
    });
    // The encrypter and the hasher were created from the environment, so they go before it.
    enc.destroy(encrypter);
    hash.destroy(hasher);
    env.destroy(environment);
    return 0;
}
