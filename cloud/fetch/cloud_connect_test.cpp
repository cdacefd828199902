// Connections from the settings, the console prompts, the server probe, the
// host checks and the staging directory.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <string>

#include "cloud/client/cloud_connection.h"
#include "cloud/client/cloud_request.h"
#include "cloud/fetch/fetch_test_dir.h"
#include "cloud/fetch/cloud_main.h"
#include "cloud/fetch/cloud_settings.h"
#include "cloud/fetch/cloud_setup.h"
#include "cloud/fetch/fetch_test_standin.h"
#include "cloud/fetch/fetch_test_support.h"
#include "utils/ut_machine.h"

namespace {

using fetchtest::StandinProcess;

// Loads the catalogs of the set-up and main units once.
class SetupUnits : public testing::Test {
protected:
    // GoogleTest calls this once for each suite derived from the class. The function's static flag
    // is shared by all of them, so CloudSetup runs once in the process.
    static void SetUpTestSuite() {
        static bool loaded = false;
        if (loaded) return;
        loaded = true;
        CloudSettings settings;
        CloudOutputHolder output;
        // A writable array, because argv takes char* and not const char*.
        char name[] = "nimbraaddhost";
        char* argv[] = {name, nullptr};
        CloudSetup(1, argv, &settings, &output);
    }
};

// A TCP port on 127.0.0.1 that nothing listens on.
int closedPort() {
    // The port is left at 0, so bind lets the kernel choose a free one and getsockname reads it
    // back. The socket is closed without ever listening, so a connection to that port is refused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

class ConnectTest : public SetupUnits {
protected:
    // Stdout of a test connection across testConnection and two requests.
    void exercise(bool tls, bool quiet, bool json, std::string* beforeRequests, std::string* afterRequests) {
        StandinProcess standin;
        // ASSERT macros return from the enclosing function, which must be void; this is why the
        // results leave through pointers and the url member. A failure here ends the helper but
        // not the calling test.
        ASSERT_TRUE(standin.start(tls));
        CloudSettings settings;
        settings.host = "127.0.0.1";
        settings.port = standin.port;
        settings.encryption = tls;
        if (tls) settings.cert = standin.certs() + "/ca.pem";
        settings.uid = "user";
        settings.pwd = "secret";
        settings.quiet = quiet;
        settings.json = json;
        CloudConnectionHolder connection = CloudConnect(&settings);
        EXPECT_EQ(settings.status, 0);
        // The pairing is easy to swap: timeout_b is the response limit and timeout_a the connect
        // limit.
        EXPECT_EQ(connection->responseTimeout, settings.timeout_b);
        EXPECT_EQ(connection->connectTimeout, settings.timeout_a);
        // Output is captured in two parts, so that a test can tell what testConnection printed
        // from what the requests printed.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(connection->testConnection());
        *beforeRequests = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        CloudValue first = CloudGetResource(connection.get(), "Objects", CloudValueMap());
        // The second request is there to show that the notice is not repeated.
        CloudValue second = CloudGetResource(connection.get(), "Objects", CloudValueMap());
        *afterRequests = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(first.isError());
        EXPECT_FALSE(second.isError());
        // Kept in the fixture because the connection ends with this function, while the test still
        // needs its URL.
        url = connection->getURL();
    }
    std::string url;
};

TEST_F(ConnectTest, NoticeOnceBeforeTheFirstRequest) {
    for (bool tls : {false, true}) {
        std::string before, after;
        exercise(tls, false, false, &before, &after);
        EXPECT_EQ(before, "");
        EXPECT_EQ(after, "M26610 " + url + "\n") << tls;
        EXPECT_EQ(url.compare(0, tls ? 8 : 7, tls ? "https://" : "http://"), 0) << url;
    }
}

TEST_F(ConnectTest, NoNoticeWhenQuietOrJSON) {
    std::string before, after;
    exercise(false, true, false, &before, &after);
    EXPECT_EQ(after, "");
    exercise(false, false, true, &before, &after);
    EXPECT_EQ(after, "");
}

// The prompt runs in a child on a pseudo-terminal; the parent types.
class PromptTest : public SetupUnits {
protected:
    struct Outcome {
        std::string screen;     // what the terminal showed
        std::string errors;     // standard error of the child
        std::string answer;     // "user|password|echo-after"
        // Starts as true, so a run that never reaches the password prompt cannot pass for one that
        // hid the password.
        bool echoWhileSecret = true;
    };

    // typed: the input, sent after the first prompt (and the second at
    // "M26081"); ctrl-D ends the input.
    Outcome prompt(const std::string& user, const std::string& password, bool json, bool endInput = false) {
        Outcome outcome;
        int report[2];
        int errors[2];
        EXPECT_EQ(pipe(report), 0);
        EXPECT_EQ(pipe(errors), 0);
        int master = -1;
        // In the child, forkpty makes the pseudo-terminal standard input, output and error. The
        // parent types and reads through master.
        pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        if (child == 0) {
            close(report[0]);
            close(errors[0]);
            // Standard error is moved to a pipe, so that prompts written there can be told apart
            // from those on the terminal.
            dup2(errors[1], 2);
            CloudSettings settings;
            settings.json = json;
            CloudConnect(&settings);  // chooses where prompts go
            std::string name, secret;
            CloudPromptCredentials(&name, &secret);
            // The mode is read after the prompts have finished, to show whether echo is back on.
            struct termios now;
            tcgetattr(0, &now);
            std::string text = name + "|" + secret + "|" + ((now.c_lflag & ECHO) ? "echo" : "silent");
            (void)!write(report[1], text.data(), text.size());
            // Leaves at once, without running the exit handlers or flushing the stdio buffers that
            // the child inherited from the test process.
            _exit(0);
        }
        // The parent must drop its copies of the write ends, or the pipes would never reach end of
        // file after the child exits.
        close(report[1]);
        close(errors[1]);
        const char* second = "M26081";
        std::string* where = json ? &outcome.errors : &outcome.screen;
        int source = json ? errors[0] : master;
        waitFor(source, "M26080", where);
        if (endInput) {
            // Sent on an empty line, ctrl-D makes the terminal return a read of zero bytes, which
            // is end of input.
            type(master, "\x04");
        } else {
            type(master, user + "\n");
            // A blank user name brings no password prompt, so waiting for one would only use up
            // the full five seconds.
            if (!user.empty() && user.find_first_not_of(' ') != std::string::npos) {
                waitFor(source, second, where);
                struct termios during;
                // Taken between the password prompt and the typing, so echo must already be off by
                // the time the prompt appears. Asking through master gives the mode of the
                // terminal the child uses.
                tcgetattr(master, &during);
                outcome.echoWhileSecret = (during.c_lflag & ECHO) != 0;
                type(master, password + "\n");
            }
        }
        int status = 0;
        // The child can finish before its output is drained, because the few bytes it writes fit
        // in the pipe and terminal buffers.
        waitpid(child, &status, 0);
        drain(master, &outcome.screen);
        drain(errors[0], &outcome.errors);
        drain(report[0], &outcome.answer);
        close(master);
        close(report[0]);
        close(errors[0]);
        return outcome;
    }

    static void type(int fd, const std::string& text) { (void)!write(fd, text.data(), text.size()); }
    // Reads fd into text until it holds marker; at most five seconds.
    static void waitFor(int fd, const std::string& marker, std::string* text) {
        // Running out of time is not reported here. The marker is then absent from the text, and
        // the test's own expectations have to catch it.
        for (int i = 0; i < 500 && text->find(marker) == std::string::npos; ++i) {
            readSome(fd, text, 10);
        }
    }
    static void drain(int fd, std::string* text) {
        // Ends at end of file, on an error, or after 50 ms without data.
        while (readSome(fd, text, 50)) {
        }
    }
    static bool readSome(int fd, std::string* text, int waitMs) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        // Built anew on each call because select may change it. The microsecond field must stay
        // below one million, so waitMs has to be under 1000.
        struct timeval limit = {0, waitMs * 1000};
        if (select(fd + 1, &set, nullptr, nullptr, &limit) <= 0) return false;
        char buffer[256];
        ssize_t got = read(fd, buffer, sizeof buffer);
        // Zero is end of file. Once the child has closed its side, reading a terminal master on
        // Linux fails instead of returning zero, so an error also counts as the end.
        if (got <= 0) return false;
        text->append(buffer, size_t(got));
        return true;
    }
};

TEST_F(PromptTest, PasswordIsReadWithoutEcho) {
    Outcome outcome = prompt("  bob \t", "pa ss  ", false);
    // Only trailing blanks are removed: "  bob \t" becomes "  bob" and "pa ss  " becomes "pa ss".
    // The last field shows that echo was restored.
    EXPECT_EQ(outcome.answer, "  bob|pa ss|echo");
    EXPECT_FALSE(outcome.echoWhileSecret);
    EXPECT_NE(outcome.screen.find("M26081"), std::string::npos);
    // With echo on, the terminal would have repeated the typed password on the screen.
    EXPECT_EQ(outcome.screen.find("pa ss"), std::string::npos) << outcome.screen;
}

TEST_F(PromptTest, EmptyUserSkipsThePassword) {
    Outcome outcome = prompt("", "", false);
    EXPECT_EQ(outcome.answer, "||echo");
    EXPECT_EQ(outcome.screen.find("M26081"), std::string::npos);
}

TEST_F(PromptTest, EndOfInputGivesAnEmptyLine) {
    Outcome outcome = prompt("", "", false, true);
    EXPECT_EQ(outcome.answer, "||echo");
}

// With JSON output the prompts move to standard error, and the terminal must not show them.
TEST_F(PromptTest, JSONPromptsOnStandardError) {
    Outcome outcome = prompt("bob", "pw", true);
    EXPECT_EQ(outcome.answer, "bob|pw|echo");
    EXPECT_NE(outcome.errors.find("M26080"), std::string::npos);
    EXPECT_NE(outcome.errors.find("M26081"), std::string::npos);
    EXPECT_EQ(outcome.screen.find("M26080"), std::string::npos);
}

class ProbeTest : public SetupUnits {
protected:
    CloudSettings settings;
    CloudConnectionHolder holder;
};

TEST_F(ProbeTest, FirstAnsweringServerWins) {
    StandinProcess standin;
    ASSERT_TRUE(standin.start(true));
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The probe takes root-cert.pem from the working directory, so the test moves there for the
    // call and goes back before checking the results.
    ASSERT_EQ(chdir(standin.certs().c_str()), 0);  // root-cert.pem is here
    int closed = closedPort();
    // The two entries use different host names, so settings.host shows which of them was chosen.
    // The first port refuses connections, which makes the probe go on to the second.
    CloudProbeServers("127.0.0.1:" + std::to_string(closed) + ",localhost:" + std::to_string(standin.port), &settings,
                      &holder);
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(holder);
    EXPECT_EQ(settings.host, "localhost");
    EXPECT_EQ(settings.port, standin.port);
    EXPECT_TRUE(settings.encryption);
    EXPECT_EQ(settings.cert, standin.certs() + "/root-cert.pem");
    EXPECT_NE(holder->getURL().find(":" + std::to_string(standin.port)), std::string::npos);
}

TEST_F(ProbeTest, EntriesSplitAtTheLastColon) {
    int closed = closedPort();
    struct Case {
        std::string servers;
        const char* host;
        int port;
    } cases[] = {
        {"[::1]:" + std::to_string(closed), "[::1]", closed},
        {"127.0.0.1:" + std::to_string(closed) + ",127.0.0.1:abc", "127.0.0.1", 0},
        {"127.0.0.1", "127.0.0.1", 443},
    };
    for (const Case& c : cases) {
        CloudSettings probed;
        testing::internal::CaptureStdout();
        CloudProbeServers(c.servers, &probed, &holder);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_TRUE(holder) << c.servers;  // the last entry is kept
        EXPECT_EQ(probed.host, c.host) << c.servers;
        EXPECT_EQ(probed.port, c.port) << c.servers;
        // The certificate path must be absolute even though no server answered.
        EXPECT_EQ(probed.cert[0], '/');
        EXPECT_EQ(probed.status, 0);
    }
    // Cleared so that a connection kept from the loop cannot be mistaken for the result of the
    // empty list.
    holder.reset();
    CloudProbeServers("", &settings, &holder);
    EXPECT_FALSE(holder);
}

TEST(HostCheck, NameAndUser) {
    char host[257];
    ut_get_host_name(host, sizeof host);
    std::string upper = host;
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char can hold.
    for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
    // An empty argument skips its check, so each call here tests the host or the user alone. Host
    // names match regardless of case, but a trailing carriage return is not trimmed and makes the
    // host wrong.
    EXPECT_EQ(CloudCheckHost(upper, ""), 0u);
    EXPECT_EQ(CloudCheckHost("", "root"), 0u);
    EXPECT_EQ(CloudCheckHost(std::string(host) + "\r", ""), unsigned(CLOUD_MSG_WRONG_HOST));
    EXPECT_EQ(CloudCheckHost("", "no-such-user-here"), unsigned(CLOUD_MSG_UNKNOWN_USER));
    EXPECT_EQ(CloudHostText(), host);
}

class StagingTest : public testing::Test {
protected:
    // Only the paths and the ZQTMP variable are set here. Neither directory is created, so each
    // test decides what CloudPrepareStaging finds.
    void SetUp() override {
        ASSERT_FALSE(root.empty());
        temp = root + "/tmp";
        staging = temp + "/HalcyonInstall";
        setenv("ZQTMP", temp.c_str(), 1);
    }
    // The environment belongs to the whole process, so the variable must not survive into later
    // tests.
    void TearDown() override { unsetenv("ZQTMP"); }
    static unsigned modeOf(const std::string& path) {
        struct stat status;
        // lstat examines a link itself and not its target. The mask keeps the permission bits plus
        // setuid, setgid and sticky, and a path that cannot be examined gives 0.
        return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }
    // Must stay above root: members are initialized in the order of declaration, and root copies
    // the path from scratch.
    fetchtest::ScratchDir scratch;
    std::string root = scratch.path;
    std::string temp, staging;
};

TEST_F(StagingTest, FreshAndLeftoverDirectories) {
    std::string directory;
    ASSERT_TRUE(CloudPrepareStaging(&directory));
    EXPECT_EQ(directory, staging + "/");
    EXPECT_EQ(modeOf(staging), 0700u);
    // CloudPrepareStaging had to create the temporary directory here, and is expected to set its
    // sticky bit.
    EXPECT_NE(modeOf(temp) & S_ISVTX, 0u);
    // Mode 0755 lets others read but not write, and a leftover directory like that is accepted.
    ASSERT_EQ(chmod(staging.c_str(), 0755), 0);
    EXPECT_TRUE(CloudPrepareStaging(&directory));  // a safe leftover
}

TEST_F(StagingTest, UnsafeDirectoriesAreRefused) {
    struct Case {
        const char* name;
        void (*prepare)(const std::string& temp, const std::string& staging);
        bool asRootOnly;
    } cases[] = {
        {"open to all", [](const std::string& t, const std::string& s) {
             mkdir(t.c_str(), 0700);
             mkdir(s.c_str(), 0700);
             // A separate chmod is needed because the umask can remove bits from the mode given to
             // mkdir.
             chmod(s.c_str(), 0777);
         }, false},
        {"link", [](const std::string& t, const std::string& s) {
             mkdir(t.c_str(), 0700);
             mkdir((t + "/elsewhere").c_str(), 0700);
             // The link points to a private directory of the same user, so being a link is the
             // only reason left to refuse it.
             EXPECT_EQ(symlink((t + "/elsewhere").c_str(), s.c_str()), 0);
         }, false},
        {"parent open without sticky bit", [](const std::string& t, const std::string&) {
             mkdir(t.c_str(), 0700);
             chmod(t.c_str(), 0777);
         }, false},
        {"another owner", [](const std::string& t, const std::string& s) {
             mkdir(t.c_str(), 0700);
             mkdir(s.c_str(), 0700);
             (void)!chown(s.c_str(), 65534, 65534);
         }, true},
        {"parent of another owner", [](const std::string& t, const std::string&) {
             mkdir(t.c_str(), 0755);
             (void)!chown(t.c_str(), 65534, 65534);
         }, true},
    };
    for (const Case& c : cases) {
        // Each case starts without the temporary directory. A link inside it is removed as a link
        // and not followed.
        std::filesystem::remove_all(temp);
        // Giving a directory to another owner normally needs root, so these cases are skipped for
        // other users.
        if (c.asRootOnly && geteuid() != 0) continue;
        c.prepare(temp, staging);
        std::string directory;
        EXPECT_FALSE(CloudPrepareStaging(&directory)) << c.name;
        // The path is filled in even when the directory is refused, and it must still lie under
        // the temporary directory.
        EXPECT_EQ(directory.compare(0, temp.size(), temp), 0) << c.name;
    }
}

TEST_F(StagingTest, RelativeTemporaryDirectoryIsMadeAbsolute) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    // Relative to root, "tmp" names the same place as temp, so the result must equal the absolute
    // staging path.
    setenv("ZQTMP", "tmp", 1);
    std::string directory;
    bool prepared = CloudPrepareStaging(&directory);
    // The working directory is restored before prepared is checked, so a failed preparation does
    // not leave later tests in the scratch directory.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(directory, staging + "/");
}

}  // namespace
