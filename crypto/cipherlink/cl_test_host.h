/*
 * Loads the provider library, fetches its function tables and lets tests drive it without sockets.
 * A Host supplies memory and print callbacks to one environment and counts allocations and frees,
 * so a test can compare them after destroy(). Options builds the linked list passed as options,
 * and a Channel stands behind one connection: its writes are appended to a chosen string, usually
 * the other end's inbound queue, which that end's read callback drains. The callbacks get raw
 * pointers, so a Host must outlive its environment and a Channel its connection.
 */
#ifndef CL_TEST_HOST_H
#define CL_TEST_HOST_H
// The tests' host of a TLS stream provider library: counted host memory,
// captured print lines, option lists and byte queues between two ends.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "net/zqci.h"

namespace cltest {

// The tables stay zeroed until provider() fills them, so after a failed load their function
// pointers are null.
struct ProviderTables {
    ZQCIGetVersionFn get_version = nullptr;
    ZQCIEnvIface environment{};
    ZQCIErrorIface error{};
    ZQCIStreamIface stream{};
    ZQCIStreamConnIface connection{};
};

// The provider under test, loaded once per process.
inline const ProviderTables& provider()
{
    // A function-local static is initialised exactly once even when several threads arrive
    // together. The library is never closed, so the pointers stay valid.
    static ProviderTables tables = [] {
        ProviderTables t;
        // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test;
        // RTLD_LOCAL keeps the provider's symbols out of later lookups by other libraries.
        void* library = dlopen(CL_PROVIDER_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            ADD_FAILURE() << dlerror();
            return t;
        }
        t.get_version = reinterpret_cast<ZQCIGetVersionFn>(dlsym(library, ZQCI_GET_VERSION_NAME));
        auto env = reinterpret_cast<ZQCIGetEnvIfaceFn>(dlsym(library, ZQCI_GET_ENV_IFACE_NAME));
        auto err = reinterpret_cast<ZQCIGetErrorIfaceFn>(dlsym(library, ZQCI_GET_ERROR_IFACE_NAME));
        auto stream = reinterpret_cast<ZQCIGetStreamIfaceFn>(dlsym(library, ZQCI_GET_STREAM_IFACE_NAME));
        auto conn = reinterpret_cast<ZQCIGetStreamConnIfaceFn>(dlsym(library, ZQCI_GET_STREAM_CONN_IFACE_NAME));
        EXPECT_TRUE(env && err && stream && conn);
        // EXPECT_TRUE records a failure but carries on, so the pointers are tested again before
        // they are called.
        if (env && err && stream && conn) {
            EXPECT_EQ(env(&t.environment), 0);
            EXPECT_EQ(err(&t.error), 0);
            EXPECT_EQ(stream(&t.stream), 0);
            EXPECT_EQ(conn(&t.connection), 0);
        }
        return t;
    }();
    return tables;
}

inline std::string cert_path(const char* name)
{
    return std::string(CL_CERT_DIR) + "/" + name;
}

// A file that cannot be opened yields an empty string, not a test failure.
inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct PrintLine {
    uint32_t level;
    std::string text;
};

// Host memory and print lines of one environment.
struct Host {
    std::atomic<long> allocations{0};
    std::atomic<long> frees{0};
    // Unlike the counters this has no synchronisation, so the prints of one Host must not come
    // from two threads at once.
    std::vector<PrintLine> lines;
    ZQCIHostCallbacks callbacks{};
    ZQCIEnvironment* environment = nullptr;

    static void* alloc(void* user, size_t size)
    {
        static_cast<Host*>(user)->allocations++;
        return malloc(size);
    }
    // Resizing an existing block changes neither counter: it was counted when allocated and will
    // be released once.
    static void* resize(void*, void* block, size_t size)
    {
        return realloc(block, size);
    }
    static void release(void* user, void* block)
    {
        // Freeing null is not counted, as no allocation matches it; counting it would upset the
        // comparison of allocations with frees.
        if (block != nullptr) {
            static_cast<Host*>(user)->frees++;
        }
        free(block);
    }
    static void print(void* user, uint32_t level, const char* text, uintptr_t, uintptr_t)
    {
        static_cast<Host*>(user)->lines.push_back({level, text});
    }

    Host()
    {
        callbacks.alloc = alloc;
        callbacks.realloc = resize;
        callbacks.free = release;
        callbacks.print = print;
    }
    bool create()
    {
        ZQCIError error{};
        // Passes this as the user pointer that the callbacks cast back to Host, so the object must
        // stay in place until destroy().
        environment = provider().environment.create(&callbacks, this, nullptr, "test host", &error);
        return environment != nullptr && error.code == 0;
    }
    // There is no destructor to do this, so a test must call it. Clearing the pointer makes a
    // second call harmless.
    void destroy()
    {
        if (environment != nullptr) {
            provider().environment.destroy(environment);
            environment = nullptr;
        }
    }
    bool printed(uint32_t level, const std::string& text) const
    {
        for (const PrintLine& line : lines) {
            if (line.level == level && line.text == text) {
                return true;
            }
        }
        return false;
    }
    bool printed_containing(const std::string& part) const
    {
        for (const PrintLine& line : lines) {
            if (line.text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// An option list built from name and value pairs; a NULL value is kept.
class Options {
public:
    Options(std::initializer_list<std::pair<const char*, const char*>> entries = {})
    {
        for (const auto& e : entries) {
            add(e.first, e.second);
        }
    }
    Options& add(const char* name, const char* value)
    {
        // Each string has its own heap object, so its c_str() stays valid when a later add() makes
        // the vectors grow. A null value still takes a slot, which keeps both vectors matched by
        // index.
        texts_.push_back(std::make_unique<std::string>(name));
        values_.push_back(value ? std::make_unique<std::string>(value) : nullptr);
        return *this;
    }
    // Rebuilds the nodes on each call, which resets their used marks; a list returned earlier must
    // no longer be relied on. No entries gives null.
    ZQCIOption* list()
    {
        nodes_.assign(texts_.size(), ZQCIOption{});
        for (size_t i = 0; i < nodes_.size(); ++i) {
            nodes_[i].name = texts_[i]->c_str();
            nodes_[i].value = values_[i] ? values_[i]->c_str() : nullptr;
            // The vector already has its final size, so links between elements stay valid. With
            // two entries, node 0 points to node 1 and node 1 ends the list.
            nodes_[i].next = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
        }
        return nodes_.empty() ? nullptr : nodes_.data();
    }
    // Reads the mark in the nodes that list() handed out, so it is false before list() has run.
    // For a repeated name the first node decides.
    bool used(const char* name) const
    {
        for (const ZQCIOption& node : nodes_) {
            if (strcmp(node.name, name) == 0) {
                return node.used != 0;
            }
        }
        return false;
    }

private:
    std::vector<std::unique_ptr<std::string>> texts_;
    std::vector<std::unique_ptr<std::string>> values_;
    std::vector<ZQCIOption> nodes_;
};

// The host side of one connection: bytes waiting for the provider, where its
// bytes go, and what the read callback should answer once the queue is empty.
struct Channel {
    Host* host = nullptr;      // where its print lines go
    std::string inbound;
    // Must be set before the first write, as write() does not check it.
    std::string* outbound = nullptr;
    bool end_of_data = false;  // answer 1 with errno 0
    int read_errno = 0;        // answer 1 with this errno
    bool block_writes = false; // answer 2
    size_t writes = 0;

    // Answers in the codes that channel_read tells apart: 0 with bytes, 2 for nothing yet, 1 for
    // an error or the end. A set read_errno wins even over queued bytes, while end_of_data counts
    // only once the queue is empty.
    static int32_t read(void* user, void* buffer, uint32_t length, uint32_t* got)
    {
        Channel* c = static_cast<Channel*>(user);
        *got = 0;
        if (c->read_errno != 0) {
            errno = c->read_errno;
            return 1;
        }
        if (c->inbound.empty()) {
            if (c->end_of_data) {
                // channel_read takes answer 1 with errno 0 as the end of data, so a leftover errno
                // must not show through.
                errno = 0;
                return 1;
            }
            return 2;
        }
        // With 100 bytes queued and 5 asked for, 5 are handed over and 95 stay for the next call.
        size_t n = std::min<size_t>(length, c->inbound.size());
        memcpy(buffer, c->inbound.data(), n);
        c->inbound.erase(0, n);
        *got = static_cast<uint32_t>(n);
        return 0;
    }
    // Takes all bytes or none, matching channel_write, which reports the full length on answer 0.
    // Blocked calls are not counted in writes.
    static int32_t write(void* user, const void* data, uint32_t length)
    {
        Channel* c = static_cast<Channel*>(user);
        if (c->block_writes) {
            return 2;
        }
        ++c->writes;
        c->outbound->append(static_cast<const char*>(data), length);
        return 0;
    }
    static void log(void* user, uint32_t level, const char* text, uintptr_t a, uintptr_t b)
    {
        Host::print(static_cast<Channel*>(user)->host, level, text, a, b);
    }
    static ZQCIStreamConnCallbacks* callbacks()
    {
        // One table serves all connections; what differs between them comes through the user
        // pointer.
        static ZQCIStreamConnCallbacks table = {read, write, log, nullptr, nullptr};
        return &table;
    }
};

}  // namespace cltest

#endif
