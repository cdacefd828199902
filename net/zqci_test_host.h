/*
 * Each callback casts its user argument back to the test_host, so whoever calls through the table
 * must pass the host's address there. A block enters live when it is allocated, is entered again
 * when resized, and on release moves to freed_all_zero after its bytes are scanned. The destructor
 * frees whatever is still in live.
 */
#ifndef NET_ZQCI_TEST_HOST_H
#define NET_ZQCI_TEST_HOST_H
// A host for the crypto-interface tests: counts its blocks, can fail the
// N-th allocation, records whether each freed block was all zeros, and keeps
// the printed lines.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/zqci.h"

struct test_host {
    struct line {
        uint32_t level;
        std::string text;
    };

    ZQCIHostCallbacks callbacks{};
    std::map<void*, size_t> live;          // block -> size
    // Keyed by address: if malloc reuses an address, the later release overwrites the earlier
    // result.
    std::map<void*, bool> freed_all_zero;  // last freed blocks -> all bytes 0
    std::vector<line> lines;
    int allocations = 0;
    int fail_at = 0;  // 1-based allocation that fails; 0 = none

    test_host() {
        callbacks.alloc = alloc;
        callbacks.realloc = resize;
        callbacks.free = release;
        callbacks.print = print;
    }
    ~test_host() {
        for (auto& block : live) {
            std::free(block.first);
        }
    }

    static test_host* of(void* user) { return static_cast<test_host*>(user); }

    static void* alloc(void* user, size_t size) {
        test_host* host = of(user);
        // With fail_at 2 the first call succeeds, the second returns null and the third succeeds
        // again. The count is at least 1 here, so 0 never matches.
        if (++host->allocations == host->fail_at) {
            return nullptr;
        }
        // malloc(0) may return null, which would look like a failed allocation. live keeps the
        // requested 0, so release scans no byte.
        void* block = std::malloc(size == 0 ? 1 : size);
        host->live[block] = size;
        return block;
    }
    static void* resize(void* user, void* block, size_t size) {
        test_host* host = of(user);
        // The old size must be read before the erase, as a failed realloc needs it below.
        const size_t old_size = host->live[block];
        host->live.erase(block);
        void* grown = std::realloc(block, size);
        host->live[grown != nullptr ? grown : block] = grown != nullptr ? size : old_size;
        return grown;
    }
    static void release(void* user, void* block) {
        test_host* host = of(user);
        auto found = host->live.find(block);
        if (found == host->live.end()) {
            ADD_FAILURE() << "free of a block the host did not allocate";
            return;
        }
        const unsigned char* bytes = static_cast<const unsigned char*>(block);
        bool zero = true;
        for (size_t i = 0; i < found->second; ++i) {
            zero = zero && bytes[i] == 0;
        }
        // The scan has to come before std::free, since the bytes may not be read afterwards.
        host->freed_all_zero[block] = zero;
        host->live.erase(found);
        std::free(block);
    }
    static void print(void* user, uint32_t level, const char* text, uintptr_t, uintptr_t) {
        of(user)->lines.push_back({level, text});
    }
};

#endif
