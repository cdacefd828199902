// Eight threads create the process's first streams at once, each with its
// own environment, and each completes a handshake between its two ends.
#include <thread>

#include "crypto/cipherlink/cl_test_host.h"

namespace cltest {
namespace {

// Client and server of one thread; true when "ping" arrived at the server.
bool handshake_in_thread()
{
    const ProviderTables& p = provider();
    Host host;
    if (!host.create()) {
        return false;
    }
    Channel client_channel, server_channel;
    client_channel.host = server_channel.host = &host;
    // Each end writes straight into the other's inbound queue, so a single thread can play both
    // ends.
    client_channel.outbound = &server_channel.inbound;
    server_channel.outbound = &client_channel.inbound;
    ZQCIError error{};
    ZQCIStream* server_stream = p.stream.create(host.environment, nullptr, nullptr, "rsa", &error);
    ZQCIStream* client_stream = p.stream.create(host.environment, nullptr, nullptr, "rsa", &error);
    std::string identity = cert_path("server-id.pem");
    std::string roots = cert_path("ca.pem");
    Options server_options{{"identity", identity.c_str()}};
    Options client_options{{"trusted_certificates", roots.c_str()}, {"verify_host", "localhost"}};
    // The short-circuit keeps init from running on a missing stream. The server gets its identity
    // here, while the client passes its options at connection create, because ZQCIStream_Init
    // loads no credentials for a client.
    bool ok = server_stream != nullptr && client_stream != nullptr &&
              p.stream.init(server_stream, 1, server_options.list()) == 0 &&
              p.stream.init(client_stream, 0, nullptr) == 0;
    ZQCIStreamConn* server = ok ? p.connection.create(server_stream, Channel::callbacks(),
                                                      &server_channel, nullptr, &error)
                                : nullptr;
    ZQCIStreamConn* client = ok ? p.connection.create(client_stream, Channel::callbacks(),
                                                      &client_channel, client_options.list(), &error)
                                : nullptr;
    std::string received;
    bool sent = false;
    // A handshake takes several flights, so the two ends take turns: an end with an empty queue is
    // told to retry and goes on in a later round. The limit of 100 turns a stalled handshake into
    // a failure instead of a hang.
    for (int i = 0; client != nullptr && server != nullptr && i < 100 && received != "ping"; ++i) {
        if (!sent) {
            int32_t r = p.connection.write(client, "ping", 4);
            if (r == 1) {
                break;
            }
            // Any result other than 0 or 1 leaves sent false, so the same write is repeated next
            // round. Once it is accepted it must not run again, or "ping" would arrive twice.
            sent = r == 0;
        }
        char buffer[16];
        uint32_t got = 0;
        if (p.connection.read(server, buffer, sizeof buffer, &got) == 1) {
            break;
        }
        received.append(buffer, got);
    }
    // Torn down in reverse order of dependence: connections, then their streams, then the
    // environment.
    p.connection.destroy(client);
    p.connection.destroy(server);
    p.stream.destroy(client_stream);
    p.stream.destroy(server_stream);
    host.destroy();
    // The counts are compared only after host.destroy(), when the environment's own memory has
    // been given back too.
    return received == "ping" && host.allocations == host.frees;
}

TEST(ThreadsTest, FirstStreamsOfEightThreadsAtOnce)
{
    // With loading out of the way, the threads can meet in the OpenSSL set-up that the first
    // stream creation triggers.
    provider();  // loaded before the threads start
    bool results[8] = {};
    std::vector<std::thread> threads;
    for (bool& result : results) {
        // The capture refers to the array element itself. Each thread writes only its own element,
        // and all are read after the joins, so no lock is needed.
        threads.emplace_back([&result] { result = handshake_in_thread(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (bool result : results) {
        EXPECT_TRUE(result);
    }
}

}  // namespace
}  // namespace cltest
