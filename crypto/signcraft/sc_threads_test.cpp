/*
 * Checks that the library's one-time set-up holds when eight threads make the first call at once.
 * Set-up happens once per process, so each race runs in a forked child that loads the library
 * itself, and the parent only looks at the exit code: 0 for success, the number of failed threads,
 * or 3 when loading fails. The signing test first has another child make its key and passes that
 * back through a pipe.
 */
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/signcraft/sc_test_host.h"

namespace {

const int kThreads = 8;
const int kRounds = 200;

// Runs body in a child that loads the library itself, so that its first
// call is the process's first; returns the child's exit code.
template <class Body>
int in_fresh_process(Body body)
{
    // Empties the stdio buffers before the fork, so the child does not inherit pending text and
    // print it a second time.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        sc_test::library lib;
        // _exit skips the exit handlers and static destructors inherited from the parent, which
        // belong to the test runner.
        _exit(lib.load() ? body(lib) : 3);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Starts the threads together behind a barrier; the exit code is the number
// of threads whose work failed.
template <class Work>
int race(Work work)
{
    pthread_barrier_t barrier;
    // The count must equal the number of threads started below; with fewer, the waits would never
    // return.
    pthread_barrier_init(&barrier, nullptr, kThreads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            pthread_barrier_wait(&barrier);
            if (!work(t))
                failures.fetch_add(1);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    pthread_barrier_destroy(&barrier);
    return failures.load();
}

struct shared_key {
    char pub[4096];
    char priv[4096];
    int32_t pub_len;
    int32_t priv_len;
    unsigned char sig[512];
    int32_t sig_len;
};

TEST(SigncraftThreads, SignAndVerifyAsFirstCalls)
{
    // The key and one signature come from a helper process.
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    shared_key key = {};
    ASSERT_EQ(0, in_fresh_process([&](const sc_test::library& lib) {
        lib.generate(key.pub, 4096, &key.pub_len, key.priv, 4096, &key.priv_len, 112);
        const sc_test::digest d = sc_test::sha256_of("text 0");
        lib.sign(d.bytes, 32, key.priv, key.priv_len, key.sig, 512, &key.sig_len);
        // The child fills its own copy of key, so the bytes must travel through the pipe. The
        // parent reads only after the child has exited, so the whole struct, 8716 bytes, has to
        // fit in the pipe's buffer, usually 64 KiB on Linux.
        return write(fds[1], &key, sizeof key) == sizeof key ? 0 : 1;
    }));
    ASSERT_EQ(static_cast<ssize_t>(sizeof key), read(fds[0], &key, sizeof key));
    close(fds[0]);
    close(fds[1]);
    ASSERT_GT(key.priv_len, 0);
    // Step 112 gives 128 + 8 * 112 = 1024 bits, hence a signature of 128 bytes.
    ASSERT_EQ(128, key.sig_len);

    EXPECT_EQ(0, in_fresh_process([&](const sc_test::library& lib) {
        return race([&](int t) {
            bool ok = true;
            for (int round = 0; round < kRounds && ok; ++round) {
                const sc_test::digest d = sc_test::sha256_of("text " + std::to_string((t + round) % 3));
                int32_t result = 0;
                // Odd threads open with Verify and even ones with Sign, so both exports compete to
                // run the set-up.
                if (t % 2 == 1 && round == 0) {  // Verify first
                    lib.verify(sc_test::sha256_of("text 0").bytes, 32, key.pub, key.pub_len, key.sig, key.sig_len,
                               &result);
                    ok = result == 1;
                }
                unsigned char sig[512];
                int32_t sig_len = 0;
                lib.sign(d.bytes, 32, key.priv, key.priv_len, sig, 512, &sig_len);
                lib.verify(d.bytes, 32, key.pub, key.pub_len, sig, sig_len, &result);
                ok = ok && sig_len == 128 && result == 1;
            }
            return ok;
        });
    }));
}

TEST(SigncraftThreads, GenerateKeyPairAsFirstCalls)
{
    EXPECT_EQ(0, in_fresh_process([](const sc_test::library& lib) {
        return race([&](int) {
            sc_test::key_pair k = sc_test::generate(lib, 48);
            RSA* rsa = sc_test::read_rsa(k.priv, false);
            // Step 48 gives 128 + 8 * 48 = 512 bits, the smallest size that OpenSSL makes.
            const bool ok = k.pub_len > 0 && rsa != nullptr && RSA_bits(rsa) == 512;
            RSA_free(rsa);
            return ok;
        });
    }));
}

}  // namespace
