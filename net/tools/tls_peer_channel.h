#ifndef NET_TOOLS_TLS_PEER_CHANNEL_H
#define NET_TOOLS_TLS_PEER_CHANNEL_H

// The TLS side of the scripted peer: a server-role TLS stream on the
// libcipherlink provider, and per accepted descriptor a channel that runs a
// TlsSession over it.

#include <string>

#include "net/tools/http_peer.h"

class DBZQCIEnvironment;
class DBZQCIStream;

class TlsPeerServer {
public:
    TlsPeerServer() = default;
    ~TlsPeerServer();
    TlsPeerServer(const TlsPeerServer&) = delete;
    TlsPeerServer& operator=(const TlsPeerServer&) = delete;

    // Loads the provider and the identity (certificate and key in one file,
    // without a password); false with a message.
    bool open(const char* identity_file, std::string* error);
    // A channel over the descriptor, which stays the caller's.
    PeerChannel* make_channel(int fd);

private:
    DBZQCIEnvironment* m_environment = nullptr;
    DBZQCIStream* m_stream = nullptr;
};

#endif
