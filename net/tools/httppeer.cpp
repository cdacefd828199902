// A scripted HTTP peer on a loopback address for end-to-end tests and the
// benchmark (see http_peer.h for the script). It writes its port to the port
// file once it listens, and ends when no request came for --timeout seconds.
// With --tls-identity it answers over TLS, with the identity file's
// certificate and key (no password).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "net/tools/http_peer.h"
#include "net/tools/tls_peer_channel.h"

namespace {

const char kUsage[] =
    "usage: httppeer --port-file FILE [--bind ADDR] [--log FILE] [--timeout SECONDS]\n"
    "                [--tls-identity FILE] SCRIPT\n";

int usage()
{
    fputs(kUsage, stderr);
    return 64;
}

// Writes the port through a temporary name, so that a reader never sees
// part of it.
bool write_port_file(const std::string& path, unsigned port)
{
    std::string temporary = path + ".tmp";
    FILE* file = fopen(temporary.c_str(), "we");
    if (file == nullptr)
        return false;
    bool written = fprintf(file, "%u\n", port) > 0;
    written = fclose(file) == 0 && written;
    return written && rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string port_file;
    std::string bind_address = "127.0.0.1";
    std::string log_path;
    std::string script_path;
    std::string identity_path;
    long timeout_s = 60;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--port-file" && has_value) {
            port_file = argv[++i];
        } else if (arg == "--bind" && has_value) {
            bind_address = argv[++i];
        } else if (arg == "--tls-identity" && has_value) {
            identity_path = argv[++i];
        } else if (arg == "--log" && has_value) {
            log_path = argv[++i];
        } else if (arg == "--timeout" && has_value) {
            char* end = nullptr;
            timeout_s = strtol(argv[++i], &end, 10);
            if (*end != '\0' || timeout_s <= 0 || timeout_s > 86400)
                return usage();
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage();
        } else if (script_path.empty()) {
            script_path = arg;
        } else {
            return usage();
        }
    }
    if (port_file.empty() || script_path.empty())
        return usage();

    std::ifstream in(script_path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "httppeer: cannot read %s\n", script_path.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    HttpScriptPeer peer;
    std::string error;
    if (!peer.load(text.str(), &error)) {
        fprintf(stderr, "httppeer: %s: %s\n", script_path.c_str(), error.c_str());
        return 1;
    }
    TlsPeerServer tls;
    if (!identity_path.empty()) {
        if (!tls.open(identity_path.c_str(), &error)) {
            fprintf(stderr, "httppeer: %s: %s\n", identity_path.c_str(), error.c_str());
            return 1;
        }
        peer.set_channel_factory([&tls](int fd) { return tls.make_channel(fd); });
    }
    int log_fd = -1;
    if (!log_path.empty()) {
        log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log_fd < 0) {
            fprintf(stderr, "httppeer: cannot write %s\n", log_path.c_str());
            return 1;
        }
        peer.set_log_fd(log_fd);
    }
    if (!peer.listen(bind_address.c_str())) {
        fprintf(stderr, "httppeer: cannot listen on %s\n", bind_address.c_str());
        return 1;
    }
    if (!write_port_file(port_file, peer.port())) {
        fprintf(stderr, "httppeer: cannot write %s\n", port_file.c_str());
        return 1;
    }
    peer.serve(int(timeout_s * 1000));
    if (log_fd >= 0)
        close(log_fd);
    return 0;
}
