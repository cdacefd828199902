/*
 * Drives a TLS provider through its function tables and checks result codes, error records,
 * printed lines and the balance of host memory. A fixture joins a client and a server connection
 * by two in-memory channels, and a pump alternates writes and reads until the data arrived or an
 * end failed. Reads and writes answer 0 for success, 1 for failure and 2 for "call again". A
 * server stream must be initialised before its connection is made, while the client's stream is
 * made on demand. Further tests put a plain OpenSSL server at the far end to inspect what was
 * negotiated.
 */
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "crypto/cipherlink/cl_test_host.h"

namespace cltest {
namespace {

// The levels as the host sees them: the provider's levels 1 to 3 with the error bit 0x80000000
// added.
const uint32_t info_level = 0x80000001;
const uint32_t error_level = 0x80000002;
const uint32_t would_block_level = 0x80000003;

const ProviderTables& p()
{
    return provider();
}

// What a pump of bytes from one end to the other ended with.
struct Outcome {
    int32_t writer = 0;  // 1 when the writing end failed
    int32_t reader = 0;  // 1 when the reading end failed
    std::string received;
};

// Writes data through `from` in uneven pieces while `to` reads in uneven
// pieces, until everything arrived or an end failed. Bounded.
Outcome pump(ZQCIStreamConn* from, ZQCIStreamConn* to, const std::string& data)
{
    // The sizes run from a single byte to more than four full TLS records of 16384 bytes (65539 is
    // 4 * 16384 + 3), so writes and reads rarely end at the same place.
    const size_t pieces[] = {1, 700, 16384, 65539, 3000};
    const uint32_t reads[] = {4096, 1, 33333, 16384, 100000};
    std::vector<char> buffer(100000);
    Outcome o;
    size_t sent = 0;
    // The bound turns a stalled connection into a short result instead of an endless loop. Empty
    // data ends the loop before any call is made.
    for (int i = 0; i < 100000 && o.received.size() < data.size(); ++i) {
        if (sent < data.size()) {
            size_t n = std::min(pieces[i % 5], data.size() - sent);
            int32_t r = p().connection.write(from, data.data() + sent, static_cast<uint32_t>(n));
            // A result of 2 leaves sent alone, so the next round offers data from the same offset
            // again. This is also how the handshake advances: each round gives both ends a turn.
            if (r == 0) {
                sent += n;
            } else if (r == 1) {
                o.writer = 1;
                break;
            }
        }
        uint32_t got = 0;
        int32_t r = p().connection.read(to, buffer.data(), reads[i % 5], &got);
        // A result of 2 falls through with nothing appended, and the other end gets its turn in
        // the next round.
        if (r == 0) {
            o.received.append(buffer.data(), got);
        } else if (r == 1) {
            o.reader = 1;
            break;
        }
    }
    return o;
}

// A linear congruential generator; the unsigned arithmetic wraps by definition, so the same seed
// gives the same bytes on every run. Bits 16 to 23 are taken because the low bits of such a
// generator repeat with short periods.
std::string pattern(size_t size, unsigned seed)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        text[i] = static_cast<char>(seed >> 16);
    }
    return text;
}

// Gives "" for a missing record, list or first entry, so a case that expects no parameter can
// simply state "".
std::string first_parameter(const ZQCIError* error)
{
    return (error != nullptr && error->parameters != nullptr && error->parameters[0] != nullptr)
               ? error->parameters[0]
               : "";
}

// Owns the host, both channels and at most one stream and connection per side. A test that
// destroys one of these objects itself must reset the pointer to NULL, or TearDown destroys it a
// second time.
class ProviderTest : public ::testing::Test {
protected:
    Host host;
    Channel client_channel;
    Channel server_channel;
    ZQCIStream* client_stream = nullptr;
    ZQCIStream* server_stream = nullptr;
    ZQCIStreamConn* client = nullptr;
    ZQCIStreamConn* server = nullptr;
    // Filled by the create calls, where no object exists yet that could hold the error. Later
    // failures are read from the stream or the connection.
    ZQCIError error{};

    void SetUp() override
    {
        ASSERT_TRUE(host.create());
        client_channel.host = &host;
        server_channel.host = &host;
        // Crosses the channels: what the client sends lands in the server's inbound bytes, and the
        // other way round.
        client_channel.outbound = &server_channel.inbound;
        server_channel.outbound = &client_channel.inbound;
    }

    void TearDown() override
    {
        // Connections go before the streams they point to, and the environment goes last because
        // the error record is released through it. Objects a test never made are NULL, which the
        // destroy calls accept.
        p().connection.destroy(client);
        p().connection.destroy(server);
        p().stream.destroy(client_stream);
        p().stream.destroy(server_stream);
        p().error.destroy(host.environment, &error);
        host.destroy();
        // Compared only after everything is destroyed, so any block that a test or the provider
        // left behind shows up here.
        EXPECT_EQ(host.allocations.load(), host.frees.load()) << "host memory left over";
    }

    // The host is passed as the user pointer, so the stream's print lines end up with it. The
    // address of the callbacks need not stay valid for the stream's sake, since the stream holds a
    // copy.
    ZQCIStream* new_stream()
    {
        static ZQCIStreamCallbacks callbacks = {Host::print};
        ZQCIStream* stream = p().stream.create(host.environment, &callbacks, &host, "rsa", &error);
        EXPECT_NE(stream, nullptr);
        return stream;
    }

    // The server stream's Init result; its error is the stream's.
    int32_t init_server(Options& options)
    {
        server_stream = new_stream();
        return p().stream.init(server_stream, 1, options.list());
    }

    int32_t init_server(const std::string& identity)
    {
        Options options{{"identity", identity.c_str()}};
        return init_server(options);
    }

    const ZQCIError* server_stream_error()
    {
        return p().stream.get_last_error(server_stream);
    }

    // Needs server_stream from init_server. It passes no options, because a server's identity
    // belongs to its stream.
    ZQCIStreamConn* new_server()
    {
        server = p().connection.create(server_stream, Channel::callbacks(), &server_channel,
                                       nullptr, &error);
        return server;
    }

    // A client connection, NULL with `error` filled when refused.
    ZQCIStreamConn* new_client(Options& options)
    {
        // The client stream is made once and then shared by every later client of the test, which
        // is why the loops below destroy their server stream but keep this one.
        if (client_stream == nullptr) {
            client_stream = new_stream();
            EXPECT_EQ(p().stream.init(client_stream, 0, nullptr), 0);
        }
        // Releases what an earlier refusal left in the record, such as a file name parameter,
        // before create fills it again; otherwise the memory count in TearDown would not balance.
        p().error.destroy(host.environment, &error);
        // Overwrites the pointer, so a previous client must already be destroyed.
        client = p().connection.create(client_stream, Channel::callbacks(), &client_channel,
                                       options.list(), &error);
        return client;
    }

    // A server with identity and a client with options; the first exchange
    // carries "hello". 0 when it arrived, else 1 with the client's error.
    int32_t connect(const std::string& identity, Options& client_options)
    {
        EXPECT_EQ(init_server(identity), 0) << server_stream_error()->code;
        EXPECT_NE(new_server(), nullptr);
        // A refused client leaves client NULL and its reason in error. When the client exists but
        // the exchange fails, the reason is in client_error() instead.
        if (new_client(client_options) == nullptr) {
            return 1;
        }
        Outcome o = pump(client, server, "hello");
        return o.received == "hello" ? 0 : 1;
    }

    const ZQCIError* client_error()
    {
        return p().connection.get_last_error(client);
    }
};

TEST_F(ProviderTest, EntryPointsAnswerAsTheInterfaceSays)
{
    ZQCIVersion version = p().get_version();
    EXPECT_EQ(version.major, 1);
    EXPECT_EQ(version.minor, 8);
    EXPECT_EQ(version.revision, 0);
    EXPECT_EQ(version.build, 1);

    ZQCIEnvironment* env = host.environment;
    // Type names match whatever their case, in the short and the long form.
    EXPECT_EQ(p().environment.is_stream_type_supported(env, "RSA"), 1);
    EXPECT_EQ(p().environment.is_stream_type_supported(env, "Rsa_Tls"), 1);
    EXPECT_EQ(p().environment.is_stream_type_supported(env, "ecc"), 0);
    EXPECT_EQ(p().environment.is_stream_type_supported(env, nullptr), 0);
    EXPECT_EQ(p().environment.is_stream_type_id_supported(env, 3), 1);
    EXPECT_EQ(p().environment.is_stream_type_id_supported(env, 2), 0);
    EXPECT_EQ(p().environment.is_block_encrypter_supported(env, "AES"), 0);
    EXPECT_EQ(p().environment.is_block_hasher_id_supported(env, 1), 0);
    EXPECT_EQ(p().environment.is_password_hasher_supported(env, "SHA256"), 0);
    EXPECT_EQ(p().stream.unused, nullptr);

    // The callbacks are NULL here, so these refusals cannot print anything. That matters below,
    // where the first printed line is expected to come from the successful create.
    for (const char* name : {"ecc", "rsa_tls_fips", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(p().stream.create(env, nullptr, nullptr, name, &error), nullptr);
        EXPECT_EQ(error.code, ZQCI_ERR_UNSUPPORTED_ALGORITHM);
    }
    EXPECT_EQ(p().stream.create_with_id(env, nullptr, nullptr, 2, &error), nullptr);
    EXPECT_EQ(error.code, ZQCI_ERR_UNSUPPORTED_ALGORITHM);
    // A caller may pass no error record; the refusal must then show in the result alone.
    EXPECT_EQ(p().stream.create(env, nullptr, nullptr, "ecc", nullptr), nullptr);

    // This local is gone by the time TearDown destroys the stream, which works because the stream
    // copied it.
    ZQCIStreamCallbacks callbacks = {Host::print};
    client_stream = p().stream.create(env, &callbacks, &host, "RSA_TLS", &error);
    ASSERT_NE(client_stream, nullptr);
    // The record still held the last refusal's code, so 0 shows that a successful create clears
    // it.
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(p().stream.get_algorithm_id(client_stream), 3);
    EXPECT_EQ(p().stream.get_last_error(client_stream)->code, 0);
    ASSERT_FALSE(host.lines.empty());
    // Creating the stream prints the OpenSSL version first, before any handshake or option is
    // involved.
    EXPECT_EQ(host.lines[0].level, info_level);
    EXPECT_EQ(host.lines[0].text, "Using OpenSSL version " OPENSSL_VERSION_TEXT "\n");
    EXPECT_EQ(p().connection.reserved(nullptr), 0);
}

TEST_F(ProviderTest, NullObjectsAndMissingHostMemoryAreRefused)
{
    // Each copy lacks one of the two memory functions. Either gap must be refused, as must a
    // missing table, both with and without an error record.
    ZQCIHostCallbacks no_free = host.callbacks;
    no_free.free = nullptr;
    ZQCIHostCallbacks no_alloc = host.callbacks;
    no_alloc.alloc = nullptr;
    const ZQCIHostCallbacks* refused[] = {&no_free, &no_alloc, nullptr};
    for (const ZQCIHostCallbacks* callbacks : refused) {
        EXPECT_EQ(p().environment.create(callbacks, &host, nullptr, "x", &error), nullptr);
        EXPECT_EQ(error.code, ZQCI_ERR_NO_MEMORY);
        EXPECT_EQ(p().environment.create(callbacks, &host, nullptr, "x", nullptr), nullptr);
    }
    EXPECT_EQ(p().stream.create_with_id(nullptr, nullptr, nullptr, 3, &error), nullptr);
    EXPECT_EQ(error.code, ZQCI_ERR_NO_MEMORY);
    EXPECT_EQ(p().stream.init(nullptr, 0, nullptr), 1);
    EXPECT_EQ(p().stream.get_last_error(nullptr), nullptr);
    EXPECT_EQ(p().connection.create(nullptr, Channel::callbacks(), nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error.code, ZQCI_ERR_NO_MEMORY);
    // Starts at 7 so that the 0 expected below can only come from the failing read itself.
    uint32_t got = 7;
    char buffer[4];
    EXPECT_EQ(p().connection.read(nullptr, buffer, sizeof buffer, &got), 1);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(p().connection.write(nullptr, "x", 1), 1);
    EXPECT_EQ(p().connection.get_last_error(nullptr), nullptr);
    p().connection.destroy(nullptr);
    p().stream.destroy(nullptr);

    client_stream = new_stream();
    // Only roles 0 (client) and 1 (server) exist; 2 is the first value beyond them.
    EXPECT_EQ(p().stream.init(client_stream, 2, nullptr), 1);
    EXPECT_EQ(p().stream.get_last_error(client_stream)->code, ZQCI_ERR_UNSUPPORTED_ALGORITHM);
}

TEST_F(ProviderTest, HandshakeRunsInsideTheFirstWriteAndDataFlowsBothWays)
{
    Options client_options{{"trusted_certificates", cert_path("ca.pem").c_str()}};
    ASSERT_EQ(init_server(cert_path("server-id.pem")), 0);
    ASSERT_NE(new_server(), nullptr);
    ASSERT_NE(new_client(client_options), nullptr);
    // Calls that come too early must answer 2 without printing, so the line count is compared
    // after each of them.
    size_t lines_before = host.lines.size();

    // A client must write first; a server cannot write before the handshake.
    uint32_t got = 1;
    char buffer[64];
    // The client's read does not start the handshake: the server's inbound bytes stay empty until
    // the client writes.
    EXPECT_EQ(p().connection.read(client, buffer, sizeof buffer, &got), 2);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(host.lines.size(), lines_before);
    EXPECT_TRUE(server_channel.inbound.empty());
    EXPECT_EQ(p().connection.write(server, "x", 1), 2);
    EXPECT_EQ(host.lines.size(), lines_before);

    // The first write sends the opening handshake message and then has to wait for the server's
    // answer, hence 2 and read=1 in the printed line.
    EXPECT_EQ(p().connection.write(client, "ping", 4), 2);
    EXPECT_TRUE(host.printed(info_level, "Starting handshake\n"));
    EXPECT_TRUE(host.printed(would_block_level,
                             "Handshake got WOULDBLOCK (read=1, write=0, progress=0)\n"));
    EXPECT_FALSE(server_channel.inbound.empty());

    // A megabyte each way needs at least 64 TLS records of 16384 bytes. The seeds differ so that
    // data echoed to the wrong end would not match.
    std::string up = pattern(1 << 20, 1);
    std::string down = pattern(1 << 20, 2);
    Outcome to_server = pump(client, server, up);
    // Each side is 0 or 1, so the combination is 0 only when neither end failed.
    ASSERT_EQ(to_server.writer | to_server.reader, 0);
    // The received text equals up exactly, so the "ping" that was answered with 2 was not taken as
    // data. Comparing inside EXPECT_TRUE keeps a megabyte of bytes out of a failure message.
    EXPECT_TRUE(to_server.received == up);
    EXPECT_TRUE(host.printed(info_level, "Handshake succeeded\n"));
    Outcome to_client = pump(server, client, down);
    ASSERT_EQ(to_client.writer | to_client.reader, 0);
    EXPECT_TRUE(to_client.received == down);

    // Size 0 after the handshake answers at once.
    EXPECT_EQ(p().connection.write(client, "", 0), 0);
    EXPECT_EQ(p().connection.read(server, buffer, 0, &got), 0);
    EXPECT_EQ(got, 0u);
}

TEST_F(ProviderTest, HostEndOfDataIsAClosedConnection)
{
    Options client_options{{"trusted_certificates", cert_path("ca.pem").c_str()}};
    ASSERT_EQ(connect(cert_path("server-id.pem"), client_options), 0);
    client_channel.end_of_data = true;
    // Drops bytes still waiting for the client, such as session tickets, so that its next read
    // meets the end of data at once.
    client_channel.inbound.clear();
    uint32_t got = 0;
    char buffer[64];
    EXPECT_EQ(p().connection.read(client, buffer, sizeof buffer, &got), 1);
    EXPECT_EQ(client_error()->code, ZQCI_ERR_CLOSED);
    EXPECT_TRUE(host.printed(error_level, "Read: conn closed\n"));
    // The failure sticks: once the connection is closed, writes and reads both go on answering 1.
    EXPECT_EQ(p().connection.write(client, "x", 1), 1);
    EXPECT_EQ(p().connection.read(client, buffer, sizeof buffer, &got), 1);
}

TEST_F(ProviderTest, ResetConnectionIsAFatalReadError)
{
    Options client_options{{"trusted_certificates", cert_path("ca.pem").c_str()}};
    ASSERT_EQ(connect(cert_path("server-id.pem"), client_options), 0);
    // Unlike the end of data in the test above, a read that fails with an errno is reported as an
    // I/O error, not as a closed connection.
    client_channel.read_errno = ECONNRESET;
    uint32_t got = 0;
    char buffer[64];
    EXPECT_EQ(p().connection.read(client, buffer, sizeof buffer, &got), 1);
    EXPECT_EQ(client_error()->code, ZQCI_ERR_TLS_IO);
    // 104 is the value of ECONNRESET on Linux.
    EXPECT_TRUE(host.printed(error_level, "ERROR_SYSCALL returned, errno=104\n"));
    // The channel works again from here on, so the failures that follow come from the state the
    // connection kept.
    client_channel.read_errno = 0;
    EXPECT_EQ(p().connection.read(client, buffer, sizeof buffer, &got), 1);
    EXPECT_EQ(p().connection.write(client, "x", 1), 1);
}

TEST_F(ProviderTest, BlockedHostWritesAreRepeatedWithTheSameData)
{
    Options client_options{{"trusted_certificates", cert_path("ca.pem").c_str()}};
    ASSERT_EQ(connect(cert_path("server-id.pem"), client_options), 0);
    std::string data = pattern(100000, 3);
    uint32_t size = static_cast<uint32_t>(data.size());
    // The handshake is already complete, so the 2 below comes from the blocked channel (write=1)
    // and not from waiting for the peer.
    client_channel.block_writes = true;
    EXPECT_EQ(p().connection.write(client, data.data(), size), 2);
    EXPECT_TRUE(host.printed(would_block_level, "Write got WOULDBLOCK, read=0, write=1, progress=0)\n"));
    client_channel.block_writes = false;
    // Starting at 2 makes the first round repeat the blocked call. OpenSSL expects a blocked write
    // to be repeated with the same data, so pointer and size stay the same until the result is 0;
    // after that the loop only reads.
    int32_t r = 2;
    std::string received;
    std::vector<char> buffer(70000);
    for (int i = 0; i < 1000 && received.size() < data.size(); ++i) {
        if (r == 2) {
            r = p().connection.write(client, data.data(), size);
            ASSERT_NE(r, 1);
        }
        uint32_t got = 0;
        ASSERT_NE(p().connection.read(server, buffer.data(), static_cast<uint32_t>(buffer.size()), &got), 1);
        received.append(buffer.data(), got);
    }
    EXPECT_TRUE(received == data);
}

// One row of a credential table: the options to pass, the expected code (0 for success) and the
// expected first error parameter. The text in what labels a failing row.
struct CredentialCase {
    const char* what;
    std::vector<std::pair<const char*, std::string>> options;
    int32_t code;
    std::string parameter;
};

// Keeps the order of the row's entries. The strings belong to the row, which outlives the options
// in both loops that use this.
Options options_of(const CredentialCase& c)
{
    Options options;
    for (const auto& entry : c.options) {
        options.add(entry.first, entry.second.c_str());
    }
    return options;
}

TEST_F(ProviderTest, ServerIdentities)
{
    std::string password = read_file(cert_path("locked.password"));
    std::string missing = cert_path("no-such-identity.pem");
    // The rows reach the identity under several option names and pair each kind of bad input with
    // its own code. A missing or expired file is named in the error parameter, while a password
    // problem names nothing. Text that is not PEM and a key that does not belong to its
    // certificate share one code.
    const CredentialCase cases[] = {
        {"none", {}, ZQCI_ERR_NO_IDENTITY, ""},
        {"data only", {{"certificate_data", read_file(cert_path("server-id.pem"))}}, ZQCI_ERR_NO_IDENTITY, ""},
        {"missing", {{"identity", missing}}, ZQCI_ERR_FILE_NOT_FOUND, missing},
        {"expired", {{"identity_file", cert_path("expired-id.pem")}}, ZQCI_ERR_CERT_EXPIRED, cert_path("expired-id.pem")},
        {"no password", {{"certificate", cert_path("locked-id.pem")}}, ZQCI_ERR_IDENTITY_LOAD, ""},
        {"wrong password", {{"identity", cert_path("locked-id.pem")}, {"identity_password", "wrong"}}, ZQCI_ERR_IDENTITY_LOAD, ""},
        {"password", {{"certificate_file", cert_path("locked-id.pem")}, {"certificate_password", password}}, 0, ""},
        {"foreign key", {{"identity", cert_path("mismatch-id.pem")}}, ZQCI_ERR_TRUSTED_LOAD, ""},
        {"not PEM", {{"identity", cert_path("not-pem.txt")}}, ZQCI_ERR_TRUSTED_LOAD, ""},
        {"bad type", {{"identity", cert_path("server-id.pem")}, {"tls_type", "ecc"}}, ZQCI_ERR_UNSUPPORTED_ALGORITHM, ""},
        {"good", {{"identity", cert_path("server-id.pem")}, {"TLS_TYPE", "RSA_tls"}}, 0, ""},
    };
    for (const CredentialCase& c : cases) {
        Options options = options_of(c);
        int32_t result = init_server(options);
        // Points to the stream's own record, so it has to be examined before the stream is
        // destroyed at the end of the round.
        const ZQCIError* e = server_stream_error();
        EXPECT_EQ(result, c.code == 0 ? 0 : 1) << c.what;
        EXPECT_EQ(e->code, c.code) << c.what;
        EXPECT_EQ(first_parameter(e), c.parameter) << c.what;
        if (c.code == ZQCI_ERR_TRUSTED_LOAD) {
            EXPECT_NE(e->native_code, 0) << c.what;  // the OpenSSL error
        }
        p().stream.destroy(server_stream);
        // Reset because init_server makes a new stream in the next round, and because TearDown
        // must not destroy the last one again.
        server_stream = nullptr;
    }
    // Looked for after the whole table has run, so it covers the row that unlocks the key as well
    // as those that fail.
    EXPECT_FALSE(host.printed_containing(password)) << "the password was printed";
    EXPECT_TRUE(host.printed(info_level, "ZQCI WARNING: No identity file or data specified\n"));
}

TEST_F(ProviderTest, ClientTrustSources)
{
    std::string ca = read_file(cert_path("ca.pem"));
    std::string missing = cert_path("no-such-roots.pem");
    // Empty data counts as no source at all, while text without a complete block is a source that
    // holds no certificate. Half of the file has lost its end marker, and a length of 300 cuts the
    // same file short in the same way.
    const CredentialCase cases[] = {
        {"none", {}, ZQCI_ERR_NO_TRUSTED_CERTIFICATES, ""},
        {"empty data", {{"certificate_data", ""}, {"certificate_len", "0"}}, ZQCI_ERR_NO_TRUSTED_CERTIFICATES, ""},
        {"no PEM", {{"certificate_data", "there is no certificate in this text at all"}}, ZQCI_ERR_NO_CERTIFICATE_IN_DATA, ""},
        {"cut block", {{"certificate_data", ca.substr(0, ca.size() / 2)}}, ZQCI_ERR_NO_CERTIFICATE_IN_DATA, ""},
        {"cut by length", {{"certificate_data", ca}, {"certificate_len", "300"}}, ZQCI_ERR_NO_CERTIFICATE_IN_DATA, ""},
        {"missing file", {{"trusted_roots", missing}}, ZQCI_ERR_FILE_NOT_FOUND, missing},
        {"roots not PEM", {{"trusted_certificate", cert_path("not-pem.txt")}}, ZQCI_ERR_TRUSTED_LOAD, ""},
        {"bad type", {{"certificates", cert_path("ca.pem")}, {"tls_type", "ecc"}}, ZQCI_ERR_UNSUPPORTED_ALGORITHM, ""},
    };
    for (const CredentialCase& c : cases) {
        Options options = options_of(c);
        if (c.code == ZQCI_ERR_UNSUPPORTED_ALGORITHM) {
            // The stream type is checked when a stream is initialised.
            ZQCIStream* stream = new_stream();
            EXPECT_EQ(p().stream.init(stream, 0, options.list()), 1);
            EXPECT_EQ(p().stream.get_last_error(stream)->code, c.code);
            p().stream.destroy(stream);
            continue;
        }
        // Each client is refused at creation, so there is no connection to destroy between rows
        // and the reason is read from the fixture's error.
        EXPECT_EQ(new_client(options), nullptr) << c.what;
        EXPECT_EQ(error.code, c.code) << c.what;
        EXPECT_EQ(first_parameter(&error), c.parameter) << c.what;
    }
    // An option may be present with a NULL value; that must count as no source, not be read as
    // text.
    Options null_data;
    null_data.add("certificate_data", nullptr).add("certificate_len", "0");
    EXPECT_EQ(new_client(null_data), nullptr);
    EXPECT_EQ(error.code, ZQCI_ERR_NO_TRUSTED_CERTIFICATES);
    // Uses the client stream that new_client made above, this time without an error record.
    EXPECT_EQ(p().connection.create(client_stream, Channel::callbacks(), &client_channel,
                                    null_data.list(), nullptr),
              nullptr);
}

TEST_F(ProviderTest, TheFirstTrustedRootsNameWinsAndOnlyFoundOptionsAreUsed)
{
    // The missing file stands first in this list, yet the connection succeeds through
    // trusted_certificates. The choice therefore follows the provider's own order of names and not
    // the position in the list.
    Options options{{"trusted_root", cert_path("no-such-roots.pem").c_str()},
                    {"trusted_certificates", cert_path("ca.pem").c_str()},
                    {"unrelated", "x"}};
    EXPECT_EQ(connect(cert_path("server-id.pem"), options), 0);
    EXPECT_TRUE(options.used("trusted_certificates"));
    // An option that lost to another name stays unmarked, just like one the provider does not
    // know, so a host can tell which entries took effect.
    EXPECT_FALSE(options.used("trusted_root"));
    EXPECT_FALSE(options.used("unrelated"));
    EXPECT_TRUE(host.printed(info_level, "Using trusted root " + cert_path("ca.pem") + "\n"));
}

// The parameter is the text of certificate_len, or NULL to leave that option out. "exact" and
// "beyond" are replaced by numbers once the data is known.
class CertificateDataTest : public ProviderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CertificateDataTest, TwoAuthoritiesInOneTextVerifyServersOfBoth)
{
    std::string data = read_file(cert_path("ca.pem")) + read_file(cert_path("ca2.pem"));
    std::string length = GetParam() == nullptr ? "" : GetParam();
    if (length == "exact") {
        length = std::to_string(data.size());
    } else if (length == "beyond") {
        // A length past the end of the text must not lead to reading beyond it; the connection
        // still has to succeed.
        length = std::to_string(data.size() + 4096);
    }
    // The two servers are signed by different authorities, so both can only be verified if every
    // block of the text was loaded, not just the first.
    for (const char* identity : {"server-id.pem", "ca2-server-id.pem"}) {
        Options options{{"certificate_data", data.c_str()}};
        if (!length.empty()) {
            options.add("certificate_len", length.c_str());
        }
        EXPECT_EQ(connect(cert_path(identity), options), 0) << identity << " " << length;
        p().connection.destroy(client);
        p().connection.destroy(server);
        p().stream.destroy(server_stream);
        client = server = nullptr;
        server_stream = nullptr;
        // Bytes left over from this round would otherwise reach the next connection in front of
        // its own handshake.
        client_channel.inbound.clear();
        server_channel.inbound.clear();
    }
}

// "-5" and "12abc" are passed on as they are. Neither is a usable length, and the certificates
// must still be found.
INSTANTIATE_TEST_SUITE_P(Lengths, CertificateDataTest,
                         ::testing::Values(static_cast<const char*>(nullptr), "exact", "beyond",
                                           "-5", "12abc"));

// One row of the name checks. The first entry of names labels a failing row, so the list must not
// be empty; parameter is the expected name that did not match.
struct NameCase {
    const char* identity;
    std::vector<std::pair<const char*, std::string>> names;
    int32_t code;
    const char* parameter;
};

TEST_F(ProviderTest, PeerNameChecks)
{
    // Names match whole and without regard to case: "LocalHost" passes, but "local" does not match
    // as a prefix. A certificate with two common names passes on either of them. When all three
    // names are wrong, as in the last row, the common name is the one reported.
    const NameCase cases[] = {
        {"twocn-id.pem", {{"certificate_name", "FIRST.invalid"}}, 0, ""},
        {"twocn-id.pem", {{"name", "LocalHost"}}, 0, ""},
        {"twocn-id.pem", {{"certificate_name", "local"}}, ZQCI_ERR_PEER_COMMON_NAME, "local"},
        {"server-id.pem", {{"certificate_company", "veltrix test"}, {"unit", "TLS PROVIDER"}}, 0, ""},
        {"server-id.pem", {{"company", "Other"}}, ZQCI_ERR_PEER_ORGANIZATION, "Other"},
        {"server-id.pem", {{"certificate_unit", "TLS"}}, ZQCI_ERR_PEER_UNIT, "TLS"},
        {"server-id.pem", {{"name", "x"}, {"company", "y"}, {"unit", "z"}}, ZQCI_ERR_PEER_COMMON_NAME, "x"},
    };
    for (const NameCase& c : cases) {
        Options options{{"trusted_certificates", cert_path("ca.pem").c_str()}};
        for (const auto& n : c.names) {
            options.add(n.first, n.second.c_str());
        }
        int32_t result = connect(cert_path(c.identity), options);
        EXPECT_EQ(result, c.code == 0 ? 0 : 1) << c.identity << " " << c.names[0].second;
        if (c.code != 0) {
            EXPECT_EQ(client_error()->code, c.code) << c.names[0].second;
            EXPECT_EQ(first_parameter(client_error()), c.parameter);
            // A wrong name leaves the connection unusable: later writes are refused although the
            // TLS handshake itself went through.
            EXPECT_EQ(p().connection.write(client, "x", 1), 1);
        }
        p().connection.destroy(client);
        p().connection.destroy(server);
        p().stream.destroy(server_stream);
        client = server = nullptr;
        server_stream = nullptr;
        client_channel.inbound.clear();
        server_channel.inbound.clear();
    }
}

TEST_F(ProviderTest, HostNameChecks)
{
    // Unlike the name options above, verify_host accepts addresses too. An IPv6 address may come
    // in brackets or with a zone, so "[::1]" and "::1%lo" both match the certificate's ::1.
    const struct {
        const char* identity;
        const char* host;
        bool passes;
    } cases[] = {
        {"server-id.pem", "localhost", true},   {"server-id.pem", "LOCALHOST", true},
        {"server-id.pem", "127.0.0.1", true},   {"server-id.pem", "[::1]", true},
        {"server-id.pem", "::1%lo", true},      {"server-id.pem", "", true},
        {"server-id.pem", "otherhost", false},  {"server-id.pem", "127.0.0.2", false},
        {"twocn-id.pem", "localhost", true},    {"twocn-id.pem", "first.invalid", true},
        {"twocn-id.pem", "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        Options options{{"trusted_certificates", cert_path("ca.pem").c_str()}, {"verify_host", c.host}};
        int32_t result = connect(cert_path(c.identity), options);
        EXPECT_EQ(result, c.passes ? 0 : 1) << c.identity << " " << c.host;
        // connect also gives 1 when the client was refused at creation; client is then NULL and
        // has no error record to look at.
        if (!c.passes && client != nullptr) {
            // A wrong host fails inside the handshake, so the code differs from the peer name
            // codes, which are set after it.
            EXPECT_EQ(client_error()->code, ZQCI_ERR_HANDSHAKE) << c.host;
            EXPECT_NE(client_error()->native_code, 0) << c.host;
        }
        p().connection.destroy(client);
        p().connection.destroy(server);
        p().stream.destroy(server_stream);
        client = server = nullptr;
        server_stream = nullptr;
        client_channel.inbound.clear();
        server_channel.inbound.clear();
    }
}

TEST_F(ProviderTest, UntrustedServerFailsTheHandshakeWithTheVerificationResult)
{
    Options options{{"trusted_certificates", cert_path("ca.pem").c_str()}};
    EXPECT_EQ(connect(cert_path("untrusted-id.pem"), options), 1);
    EXPECT_EQ(client_error()->code, ZQCI_ERR_HANDSHAKE);
    // The native code carries the certificate verification result, here that of a self-signed
    // server certificate which is not among the trusted roots.
    EXPECT_EQ(client_error()->native_code, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
    EXPECT_TRUE(host.printed(error_level, "OSSL error\n"));
    EXPECT_TRUE(host.printed(error_level, "End OSSL error\n"));
}

// A test-side OpenSSL server over memory channels, facing the provider's client.
class OpenSslServer {
public:
    // The identity file supplies both the certificate chain and the private key. A max_version of
    // 0 and NULL ciphers leave OpenSSL's defaults in place.
    OpenSslServer(const std::string& identity, int max_version, const char* ciphers)
    {
        context_ = SSL_CTX_new(TLS_server_method());
        EXPECT_EQ(SSL_CTX_use_certificate_chain_file(context_, identity.c_str()), 1);
        EXPECT_EQ(SSL_CTX_use_PrivateKey_file(context_, identity.c_str(), SSL_FILETYPE_PEM), 1);
        if (max_version != 0) {
            SSL_CTX_set_max_proto_version(context_, max_version);
        }
        if (ciphers != nullptr) {
            EXPECT_EQ(SSL_CTX_set_cipher_list(context_, ciphers), 1);
        }
        ssl_ = SSL_new(context_);
        in_ = BIO_new(BIO_s_mem());
        out_ = BIO_new(BIO_s_mem());
        // Hands both channels over to the SSL object, which is why the destructor frees only ssl_
        // and context_.
        SSL_set_bio(ssl_, in_, out_);
        SSL_set_accept_state(ssl_);
    }
    ~OpenSslServer()
    {
        SSL_free(ssl_);
        SSL_CTX_free(context_);
    }
    // Takes the client's bytes, reads what it can and hands back its output.
    void step(Channel& client)
    {
        if (!from_client.empty()) {
            BIO_write(in_, from_client.data(), static_cast<int>(from_client.size()));
            from_client.clear();
        }
        char buffer[4096];
        size_t got = 0;
        // In accept state a read also carries the handshake forward, so no separate accept call is
        // needed. The loop ends when the bytes at hand are used up.
        while (SSL_read_ex(ssl_, buffer, sizeof buffer, &got) == 1) {
            received.append(buffer, got);
        }
        // The last read always ends without data. The error queue belongs to the thread, which the
        // provider's client shares, so it is emptied before the client runs again.
        ERR_clear_error();
        flush(client);
    }
    void flush(Channel& client)
    {
        char buffer[4096];
        int n;
        // An empty memory channel answers with a value of 0 or less, which ends the loop.
        while ((n = BIO_read(out_, buffer, sizeof buffer)) > 0) {
            client.inbound.append(buffer, static_cast<size_t>(n));
        }
    }
    SSL* ssl() { return ssl_; }
    std::string from_client;
    std::string received;

private:
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;
    BIO* out_ = nullptr;
};

class OpenSslPeerTest : public ProviderTest {
protected:
    // Sends "ping" from the provider's client; true when it arrived.
    bool exchange(OpenSslServer& peer, Options& options)
    {
        if (new_client(options) == nullptr) {
            return false;
        }
        // Redirects the client from the fixture's server to the peer. This has to happen before
        // the first write, which sends the opening of the handshake.
        client_channel.outbound = &peer.from_client;
        bool sent = false;
        // The write is repeated with the same four bytes until it answers 0; from then on only the
        // peer is stepped. The 100 rounds bound a handshake that never completes.
        for (int i = 0; i < 100 && peer.received != "ping"; ++i) {
            if (!sent) {
                int32_t r = p().connection.write(client, "ping", 4);
                if (r == 1) {
                    return false;
                }
                sent = r == 0;
            }
            peer.step(client_channel);
        }
        return peer.received == "ping";
    }
};

TEST_F(OpenSslPeerTest, TlsThirteenByDefaultAndTheCipherListGovernsTwelve)
{
    Options options{{"trusted_certificates", cert_path("ca.pem").c_str()}, {"verify_host", "localhost"}};
    {
        // With no limit on the server's side, the version reached shows what the client offers on
        // its own.
        OpenSslServer peer(cert_path("server-id.pem"), 0, nullptr);
        ASSERT_TRUE(exchange(peer, options));
        EXPECT_EQ(SSL_version(peer.ssl()), TLS1_3_VERSION);
        const char* sni = SSL_get_servername(peer.ssl(), TLSEXT_NAMETYPE_host_name);
        EXPECT_STREQ(sni, "localhost");
        p().connection.destroy(client);
        // The second exchange makes a new client and would overwrite this pointer.
        client = nullptr;
    }
    client_channel.inbound.clear();
    // Capped at TLS 1.2 and limited to a single cipher, so the handshake can only succeed if the
    // provider's cipher list contains it. TLS 1.3 suites are configured separately in OpenSSL and
    // are not governed by that list.
    OpenSslServer peer(cert_path("server-id.pem"), TLS1_2_VERSION, "AES256-SHA");
    ASSERT_TRUE(exchange(peer, options));
    EXPECT_EQ(SSL_version(peer.ssl()), TLS1_2_VERSION);
    EXPECT_STREQ(SSL_CIPHER_get_name(SSL_get_current_cipher(peer.ssl())), "AES256-SHA");
}

TEST_F(OpenSslPeerTest, NoServerNameForAnAddressLiteral)
{
    Options options{{"trusted_certificates", cert_path("ca.pem").c_str()}, {"verify_host", "127.0.0.1"}};
    OpenSslServer peer(cert_path("server-id.pem"), 0, nullptr);
    ASSERT_TRUE(exchange(peer, options));
    // The server name extension carries only DNS names, so the address is checked against the
    // certificate but not sent.
    EXPECT_EQ(SSL_get_servername(peer.ssl(), TLSEXT_NAMETYPE_host_name), nullptr);
}

TEST_F(OpenSslPeerTest, CloseNotifyIsAClosedConnection)
{
    Options options{{"trusted_certificates", cert_path("ca.pem").c_str()}};
    OpenSslServer peer(cert_path("server-id.pem"), 0, nullptr);
    ASSERT_TRUE(exchange(peer, options));
    // Writes the close message into the peer's output; flush then carries it over without reading
    // from the client again.
    SSL_shutdown(peer.ssl());
    peer.flush(client_channel);
    uint32_t got = 0;
    char buffer[256];
    int32_t r = 2;
    // Session tickets sent after the handshake are consumed first and yield no data, so several
    // reads may pass before the close message is reached.
    for (int i = 0; i < 10 && r != 1; ++i) {
        r = p().connection.read(client, buffer, sizeof buffer, &got);  // tickets first
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(client_error()->code, ZQCI_ERR_CLOSED);
    EXPECT_TRUE(host.printed(error_level, "Read: conn closed\n"));
    EXPECT_EQ(p().connection.read(client, buffer, sizeof buffer, &got), 1);
}

}  // namespace
}  // namespace cltest
