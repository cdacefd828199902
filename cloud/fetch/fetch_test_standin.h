/*
 * Runs the Python service script for a test and cleans up after it. start() makes a private
 * directory, launches the script in a forked child and polls for the port file; stop(), also
 * called by the destructor, ends and reaps the child before it removes the directory. The
 * including file must already have EXPECT_EQ and a string literal CLOUDSERVICE_DIR defined.
 */
#ifndef CLOUD_FETCH_FETCH_TEST_STANDIN_H
#define CLOUD_FETCH_FETCH_TEST_STANDIN_H

// The cloud-service stand-in as a child process of a test: loopback only,
// its port read from --port-file within a bounded wait, ended by its pid.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace fetchtest {

class StandinProcess {
public:
    ~StandinProcess() { stop(); }

    // With tls the stand-in's certificates are made first; certs() then
    // holds ca.pem and root-cert.pem.
    bool start(bool tls) {
        char pattern[] = "/tmp/fetchstandinXXXXXX";
        if (mkdtemp(pattern) == nullptr) return false;
        dir = pattern;
        if (tls && system(("'" CLOUDSERVICE_DIR "/make-certs.sh' '" + certs() + "' >/dev/null").c_str()) != 0) {
            return false;
        }
        std::vector<std::string> args = {"/usr/bin/python3", "-B", CLOUDSERVICE_DIR "/cloudservice.py",
                                         "--port-file", dir + "/port", "--bind", "127.0.0.1", "--log", log()};
        if (tls) {
            args.push_back("--tls");
            args.push_back(certs() + "/server.pem");
            args.push_back(certs() + "/server.key");
        }
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(&arg[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // _exit skips the exit handlers and the stdio buffers copied from the parent test.
            _exit(127);
        }
        if (pid < 0) return false;
        // At most 500 waits of 20 ms, about 10 seconds; a missing or still empty file fails the
        // read and is tried again.
        for (int i = 0; i < 500; ++i) {
            std::ifstream file(dir + "/port");
            if (file >> port) return true;
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                // The child is already reaped, so stop() must not signal this pid.
                pid = -1;
                return false;
            }
            usleep(20000);
        }
        // The child may still run here; pid is kept so that stop() ends it.
        return false;
    }

    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (!dir.empty()) {
            EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
            dir.clear();
        }
    }

    std::string certs() const { return dir + "/certs"; }
    std::string log() const { return dir + "/log"; }
    // Empty when there is no log; read it before stop(), which deletes the directory.
    std::string logText() const {
        std::ifstream file(log());
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    std::string dir;
    pid_t pid = -1;
    int port = 0;
};

}  // namespace fetchtest

#endif
