#ifndef CLOUDTOOL_NET_H
#define CLOUDTOOL_NET_H

// The network commands of the cloud client's test driver: connection
// options, then one command run --repeat times on one connection, each
// result printed as one line of canonical JSON.

// The synopsis of the network commands, for the usage text.
extern const char CLOUDTOOL_NETWORK_USAGE[];

constexpr int CLOUDTOOL_USAGE_ERROR = 2;

// argv[1] onwards are options and the command. Exit status: 0 when no
// printed value is an error (for test: when it succeeded), 1 otherwise;
// CLOUDTOOL_USAGE_ERROR, with nothing written, on a usage error.
int CloudToolNetworkMain(int argc, char** argv);

#endif
