// TLS session and streams against a scripted provider whose tables the test
// fills into a provider slot.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <string>

#include "net/net_test_util.h"
#include "net/net_tls.h"
#include "net/zqci_environment.h"
#include "utils/ut_syscall.h"

namespace {

// Fails the n-th nothrow allocation after arming (0: none).
int g_fail_nothrow_at = 0;

}  // namespace

// Replaces the nothrow form for the whole executable, so the session's own new (std::nothrow)
// calls can be made to fail. Armed with 2, the first call counts down to 1 and succeeds, the
// second reaches 0 and returns null, and later ones allocate again.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (g_fail_nothrow_at > 0 && --g_fail_nothrow_at == 0)
        return nullptr;
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

// One answer of the scripted connection: result, bytes delivered by a read.
struct Step {
    int result;
    uint32_t got;
};

// Drives the fake connection: what its calls answer, how often they came, and the callbacks and
// user pointer the session handed over.
struct Script {
    std::deque<Step> reads;   // the last one repeats
    std::deque<Step> writes;  // the last one repeats
    bool use_callbacks = false;  // read and write go through the session's callbacks
    int callback_result = -1;
    int error_code = 0;
    int read_calls = 0;
    int write_calls = 0;
    ZQCIStreamConnCallbacks* callbacks = nullptr;
    void* user = nullptr;
    ZQCIError record = {0, 0, nullptr};
} g_script;

// steps must not be empty; SetUp puts one step in each queue, and the tests replace the queues
// rather than clear them.
Step next(std::deque<Step>& steps)
{
    Step step = steps.front();
    if (steps.size() > 1)
        steps.pop_front();
    return step;
}

ZQCIStreamConn* fake_create(ZQCIStream*, ZQCIStreamConnCallbacks* callbacks, void* user, ZQCIOption*, ZQCIError* err)
{
    err->code = 0;
    g_script.callbacks = callbacks;
    g_script.user = user;
    // The address of g_script merely serves as a non-null handle; the fakes reach the script
    // through the global.
    return reinterpret_cast<ZQCIStreamConn*>(&g_script);
}

int32_t fake_read(ZQCIStreamConn*, void* buffer, uint32_t length, uint32_t* got)
{
    g_script.read_calls++;
    // Passes the request on to the session's own callback, so a session read runs the whole way
    // down to the queue or the host.
    if (g_script.use_callbacks) {
        g_script.callback_result = g_script.callbacks->read(g_script.user, buffer, length, got);
        return g_script.callback_result == 0 ? 0 : g_script.callback_result == 2 ? 2 : 1;
    }
    Step step = next(g_script.reads);
    *got = step.got < length ? step.got : length;
    memset(buffer, 'r', *got);
    // Only result 1 makes the session fetch the error, so other results leave 0 in the record.
    g_script.record.code = step.result == 1 ? g_script.error_code : 0;
    return step.result;
}

int32_t fake_write(ZQCIStreamConn*, const void* data, uint32_t length)
{
    g_script.write_calls++;
    if (g_script.use_callbacks) {
        g_script.callback_result = g_script.callbacks->write(g_script.user, data, length);
        return g_script.callback_result;
    }
    Step step = next(g_script.writes);
    g_script.record.code = step.result == 1 ? g_script.error_code : 0;
    return step.result;
}

ZQCIError* fake_conn_error(ZQCIStreamConn*)
{
    return &g_script.record;
}

int g_conn_destroyed = 0;
void fake_conn_destroy(ZQCIStreamConn*)
{
    g_conn_destroyed++;
}
void fake_stream_destroy(ZQCIStream*) {}
uint8_t fake_algorithm(ZQCIStream*)
{
    return 3;
}

// Host mutexes that know whether they are held.
std::map<uintptr_t, int> g_held;
// Starts at 1 because host_idle takes handle 0 for no mutex.
uintptr_t g_next_mutex = 1;

uintptr_t mutex_create(void*)
{
    g_held[g_next_mutex] = 0;
    return g_next_mutex++;
}
void mutex_destroy(void*, uintptr_t m)
{
    g_held.erase(m);
}
void mutex_lock(void*, uintptr_t m)
{
    // Counts holds, so 0 after an operation shows that its locks were matched by unlocks.
    g_held[m]++;
}
void mutex_unlock(void*, uintptr_t m)
{
    g_held[m]--;
}

const ZQCIHostCallbacks kHost = {tls_host_alloc, tls_host_realloc, tls_host_free, nullptr, nullptr,
                                 mutex_create, mutex_destroy, mutex_lock, mutex_unlock, nullptr};

// Host transport of the session.
struct Host {
    std::string sent;
    int send_short = 0;
    int recv_fails = 0;
    std::string logged;
    int idle_calls = 0;
    int idle_value = -1;
    bool held_during_idle = false;
} g_host;

TlsSession* g_session = nullptr;

int host_send(void*, const void* data, uint32_t length)
{
    g_host.sent.append(static_cast<const char*>(data), length);
    return int(length) - g_host.send_short;
}

int host_recv(void*, void*, uint32_t, uint32_t* got)
{
    *got = 0;
    // Never delivers data: 1 with no bytes means nothing yet, 0 a failed transport.
    return g_host.recv_fails ? 0 : 1;
}

void host_log(void*, const char* text)
{
    g_host.logged += text;
}

void host_idle(int value)
{
    g_host.idle_calls++;
    g_host.idle_value = value;
    // Looks at the session's mutex during the idle call, where wait_once must have released it.
    if (g_session != nullptr && g_session->lock->handle != 0 && g_held[g_session->lock->handle] != 0)
        g_host.held_during_idle = true;
}

const TlsSessionCallbacks kWithRecv = {host_send, host_recv, host_log, host_idle};
const TlsSessionCallbacks kWithoutRecv = {host_send, nullptr, host_log, host_idle};

// Builds an environment with the fakes in slot 1 and a stream on it; a test then adds one session
// through open.
class TlsSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_script = Script();
        g_script.reads = {{0, 0}};
        g_script.writes = {{0, 0}};
        g_host = Host();
        environment = new DBZQCIEnvironment(&kHost, nullptr);
        DBZQCIInterface* slot = new DBZQCIInterface(1);
        slot->stream_iface.get_algorithm_id = fake_algorithm;
        slot->stream_iface.destroy = fake_stream_destroy;
        slot->conn_iface.create = fake_create;
        slot->conn_iface.read = fake_read;
        slot->conn_iface.write = fake_write;
        slot->conn_iface.get_last_error = fake_conn_error;
        slot->conn_iface.destroy = fake_conn_destroy;
        slot->loaded = slot->bound = 1;
        environment->slots[1] = slot;
        stream = new DBZQCIStream(environment, slot, reinterpret_cast<ZQCIStream*>(&g_script));
        // Time-out tests would otherwise run for 31 seconds.
        tls_set_retry_limit_ms(300);
    }

    void TearDown() override
    {
        g_session = nullptr;
        // The session goes first: its destructor still uses the connection and a lock created
        // through the environment's host callbacks.
        delete session;
        delete stream;
        environment->fini();
        delete environment;
        tls_set_retry_limit_ms(0);
    }

    TlsSession* open(const TlsSessionCallbacks* callbacks = &kWithRecv)
    {
        DBZQCIError err;
        session = new TlsSession(stream, environment, callbacks, nullptr, 7, &err, nullptr);
        g_session = session;
        EXPECT_EQ(session->created, 1);
        return session;
    }

    DBZQCIEnvironment* environment = nullptr;
    DBZQCIStream* stream = nullptr;
    TlsSession* session = nullptr;
};

TEST_F(TlsSessionTest, WriteThatKeepsBlockingTimesOutByWhetherAnythingWasExchanged)
{
    open();
    g_script.writes = {{2, 0}};
    // No call has succeeded, so handshake_done is 0 and the limit of 300 ms yields the handshake
    // code.
    EXPECT_EQ(session->write("x", 1), ZQCI_ERR_HANDSHAKE_TIMEOUT);
    EXPECT_GT(g_host.idle_calls, 0);
    EXPECT_EQ(g_host.idle_value, 7);
    EXPECT_FALSE(g_host.held_during_idle);

    // The first write succeeds and sets handshake_done, so the same blocking now ends in
    // ZQCI_ERR_TLS_IO.
    g_script.writes = {{0, 0}, {2, 0}};
    EXPECT_EQ(session->write("x", 1), ZQCI_OK);
    EXPECT_EQ(session->write("x", 1), ZQCI_ERR_TLS_IO);
    EXPECT_EQ(session->code(), ZQCI_ERR_TLS_IO);
}

TEST_F(TlsSessionTest, WallClockStepsDoNotShortenTheRetryLimit)
{
    open();
    g_script.writes = {{2, 0}};
    // Had the limit been measured on the wall clock, its jumps of an hour would end the write
    // after one wait.
    SteppingWallClock stepping;
    uint64_t start = ut_monotonic_ms();
    EXPECT_EQ(session->write("x", 1), ZQCI_ERR_HANDSHAKE_TIMEOUT);
    EXPECT_GE(ut_monotonic_ms() - start, 300u);
}

TEST_F(TlsSessionTest, InputStreamTakesWouldBlockAsNoDataYet)
{
    open();
    TlsIStream input(session);
    // The 2 must end the read after a single call, and the 5 bytes come back at once though far
    // more was asked for, since a stream takes partial data.
    g_script.reads = {{2, 0}, {0, 5}};
    char buffer[16];
    EXPECT_EQ(input.read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(session->code(), ZQCI_ERR_NO_DATA_YET);
    EXPECT_EQ(input.closed, 0);
    EXPECT_EQ(g_script.read_calls, 1);
    EXPECT_EQ(input.read(buffer, sizeof buffer), 5u);
}

TEST_F(TlsSessionTest, EverythingAnswersClosedAfterTheInputStreamCloses)
{
    open();
    TlsIStream input(session);
    input.close();
    char buffer[8];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(session->write("x", 1), ZQCI_ERR_CLOSED);
    EXPECT_EQ(session->read(buffer, &length), ZQCI_ERR_CLOSED);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(g_script.read_calls + g_script.write_calls, 0);
}

TEST_F(TlsSessionTest, QueueServesAReadOnlyWhenItHoldsTheWholeRequest)
{
    open(&kWithoutRecv);
    TlsIStream input(session);
    g_script.use_callbacks = true;
    char data[100];
    memset(data, 'q', sizeof data);
    ASSERT_EQ(session->queue_received(data, 60), ZQCI_OK);
    char buffer[100];
    uint32_t length = 100;
    // 60 bytes do not cover 100, so the callback answers 2 and the 60 stay queued; with 40 more
    // the next read empties both buffers.
    EXPECT_EQ(session->read(buffer, &length), ZQCI_ERR_NO_DATA_YET);
    EXPECT_EQ(g_script.callback_result, 2);
    ASSERT_EQ(session->queue_received(data + 60, 40), ZQCI_OK);
    length = 100;
    EXPECT_EQ(session->read(buffer, &length), ZQCI_OK);
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(session->queued, 0u);
    EXPECT_TRUE(session->queue.is_empty());
    session->mark_closed();
    EXPECT_EQ(session->queue_received(data, 1), ZQCI_ERR_CLOSED);
}

TEST_F(TlsSessionTest, ShortHostSendFailsTheProviderWrite)
{
    open();
    g_script.use_callbacks = true;
    g_host.send_short = 1;
    // The result is not checked: the script leaves record.code at 0 on a callback failure, so only
    // callback_result shows it.
    session->write("abcd", 4);
    EXPECT_EQ(g_script.callback_result, 1);
    g_host.send_short = 0;
    EXPECT_EQ(session->write("abcd", 4), ZQCI_OK);
    EXPECT_EQ(g_script.callback_result, 0);
}

TEST_F(TlsSessionTest, ErrorLinesOfTheProviderAreNotLogged)
{
    open();
    // -5 passed as unsigned turns negative again in conn_log and is dropped; 0 is the lowest level
    // that gets through.
    TlsSession::conn_log(session, uint32_t(-5), "dropped", 0, 0);
    TlsSession::conn_log(session, 0, "passed", 0, 0);
    EXPECT_EQ(g_host.logged, "passed");
}

TEST_F(TlsSessionTest, ResultsAndCodes)
{
    open();
    stream->role = 1;
    EXPECT_EQ(session->write("x", 1), ZQCI_ERR_HANDSHAKE);
    EXPECT_EQ(g_script.write_calls, 0);
    // Role 1 would refuse the writes below as well, because no handshake has completed.
    stream->role = 0;

    g_script.writes = {{1, 0}};
    g_script.error_code = ZQCI_ERR_PEER_COMMON_NAME;
    EXPECT_EQ(session->write("x", 1), ZQCI_ERR_PEER_COMMON_NAME);

    // 3 is none of the known results and closes the session, so the write after it no longer
    // reaches the script.
    g_script.reads = {{3, 0}};
    char buffer[8];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(session->read(buffer, &length), ZQCI_ERR_CLOSED);
    EXPECT_EQ(session->write("x", 1), ZQCI_ERR_CLOSED);
    EXPECT_EQ(session->algorithm_id(), 3);
}

TEST_F(TlsSessionTest, SessionWithoutMemoryGivesCode1AndGivesTheConnectionBack)
{
    // First the connection's wrapper, then the session's lock.
    for (int fail_at : {1, 2}) {
        SCOPED_TRACE(fail_at);
        g_conn_destroyed = 0;
        DBZQCIError err;
        g_fail_nothrow_at = fail_at;
        TlsSession* failed = new TlsSession(stream, environment, &kWithRecv, nullptr, 0, &err, nullptr);
        // Disarmed before the checks, so that a failure not yet used up cannot hit an allocation
        // there.
        g_fail_nothrow_at = 0;
        EXPECT_EQ(failed->created, 0);
        EXPECT_EQ(err.code(), ZQCI_ERR_NO_MEMORY);
        EXPECT_EQ(failed->write("x", 1), ZQCI_ERR_CLOSED);
        delete failed;
        // With 1 the session never got a connection to delete, so create_connection has to give
        // the handle back; with 2 the session's destructor does it.
        EXPECT_EQ(g_conn_destroyed, 1);
    }
}

TEST_F(TlsSessionTest, EveryOperationReleasesTheLock)
{
    open();
    uintptr_t handle = session->lock->handle;
    ASSERT_NE(handle, 0u);
    g_script.writes = {{1, 0}};
    g_script.error_code = ZQCI_ERR_PEER_COMMON_NAME;
    EXPECT_EQ(session->write("x", 1), ZQCI_ERR_PEER_COMMON_NAME);
    EXPECT_EQ(g_held[handle], 0);
    char buffer[8];
    uint32_t length = sizeof buffer;
    g_script.reads = {{2, 0}};
    EXPECT_EQ(session->read(buffer, &length), ZQCI_ERR_NO_DATA_YET);
    EXPECT_EQ(g_held[handle], 0);
    EXPECT_EQ(session->queue_received("abc", 3), ZQCI_OK);
    EXPECT_EQ(g_held[handle], 0);
    session->mark_closed();
    // This return leaves from inside the guarded part, so the guard's destructor has to release
    // the lock.
    EXPECT_EQ(session->queue_received("abc", 3), ZQCI_ERR_CLOSED);
    EXPECT_EQ(g_held[handle], 0);
}

TEST_F(TlsSessionTest, DirectPartialReadsAddUp)
{
    open();
    // No TlsIStream is attached, so read repeats the 30-byte answers until 100 are in; fake_read
    // cuts the fourth to 10.
    g_script.reads = {{0, 30}};
    char buffer[100];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(session->read(buffer, &length), ZQCI_OK);
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(g_script.read_calls, 4);
}

TEST_F(TlsSessionTest, FailedHostReceiveEndsWouldBlockAtOnce)
{
    // Before the handshake: 17; afterwards: closed, for reads and writes.
    open();
    g_host.recv_fails = 1;
    uint32_t got = 0;
    char buffer[8];
    // Called directly, since the scripted reads do not use the callbacks here; it leaves
    // transport_ended set.
    EXPECT_EQ(TlsSession::conn_read(session, buffer, sizeof buffer, &got), 1);
    g_script.writes = {{2, 0}};
    EXPECT_EQ(session->write("x", 1), ZQCI_ERR_HANDSHAKE_TIMEOUT);
    // No idle call means the write gave up without waiting.
    EXPECT_EQ(g_host.idle_calls, 0);

    // Set by hand, as no read or write has succeeded in this test.
    session->handshake_done = 1;
    g_script.reads = {{2, 0}};
    uint32_t length = sizeof buffer;
    EXPECT_EQ(session->read(buffer, &length), ZQCI_ERR_CLOSED);
    EXPECT_EQ(session->write("x", 1), ZQCI_ERR_CLOSED);
    EXPECT_EQ(g_host.idle_calls, 0);
}

TEST_F(TlsSessionTest, OutputStreamReportsCountOrFailure)
{
    open();
    TlsOStream output(session);
    EXPECT_EQ(output.write("abc", 3), 3);
    g_script.writes = {{1, 0}};
    g_script.error_code = ZQCI_ERR_TLS_IO;
    EXPECT_EQ(output.write("abc", 3), -1);
    EXPECT_EQ(output.closed, 0);
}

}  // namespace
