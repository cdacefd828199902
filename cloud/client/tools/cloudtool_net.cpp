/*
 * Runs one service command from the command line in two phases. First the words are checked
 * without touching the network: the options are read into ConnectionOptions, the command is looked
 * up in a table, and its prepare function turns the remaining words into a Request, a closure that
 * holds copies of all it needs. Then the network layer is started, one connection is made from the
 * options, and the closure is called on it --repeat times, each answer being printed and judged. A
 * new command needs a prepare function, a table row and a line in the usage text.
 */
#include "cloud/client/tools/cloudtool_net.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cloud/client/cloud_connection.h"
#include "cloud/client/cloud_object.h"
#include "cloud/client/cloud_request.h"
#include "cloud/client/tools/cloud_json.h"
#include "net/net_interface.h"
#include "utils/etc/ut_convert.h"
#include "utils/ut_secret.h"

// printUsage writes this straight after the parse synopsis, so the first line is indented by the
// width of "usage: " to line up with it.
const char CLOUDTOOL_NETWORK_USAGE[] =
    "       cloudtool [--host H] --port P [--https] [--cert FILE] [--user U] [--password W] [--ask]\n"
    "                 [--notice] [--timeout SECONDS] [--accept-min N] [--accept-max N] [--repeat N]\n"
    "                 COMMAND ARGS...\n"
    "  test | service | get PATH [NAME=TEXT | NAME:=INT]... | find FILTER [COLLECTION]\n"
    "  | definitions [SELECTOR] | namelike NAME [TYPE] | post PATH [NAME=TEXT | NAME:=INT]...\n"
    "  | poll MAXWAIT [--since S] [--object SELF[,UPDATED]]... [--text T]... [--nest]\n"
    "  | download PATH TARGET | delete PATH | delete-object ID [EDIT] | update-object ID [EDIT]\n";

namespace {

typedef std::vector<std::string> Words;
// Holds a request ready to be sent; it must stay callable more than once, because --repeat calls
// the same one again.
typedef std::function<CloudValue(CloudConnection*)> Request;

// A whole decimal number within [minimum, maximum].
bool readNumber(const char* text, int64_t minimum, int64_t maximum, int64_t* value) {
    const char* end = nullptr;
    // Cleared first because a successful conversion leaves errno alone, and an old ERANGE would
    // refuse a good number.
    errno = 0;
    int64_t number = ut_strtoll(text, &end, 10);
    // Empty text needs its own test, since there the end pointer also stands on the terminator.
    // "12x" fails because the end stands on the x.
    if (*text == '\0' || *end != '\0' || errno == ERANGE || number < minimum || number > maximum) {
        return false;
    }
    *value = number;
    return true;
}

// INT32_MAX as upper limit makes the narrowing below exact, provided that the minimum is also an
// int32_t value. On failure *value is untouched.
bool readInt32(const char* text, int64_t minimum, int32_t* value) {
    int64_t number = 0;
    if (!readNumber(text, minimum, INT32_MAX, &number)) {
        return false;
    }
    *value = int32_t(number);
    return true;
}

// ---------------------------------------------------------------- connection options

struct ConnectionOptions {
    std::string host = "127.0.0.1";
    // -1 means not given; readConnectionOptions refuses to go on without a port.
    int32_t port = -1;
    bool https = false;
    std::string cert;
    // Set by --user or --password, so that an empty user or password can still be told from none
    // given.
    bool credentialsGiven = false;
    std::string user;
    std::string password;
    bool ask = false;
    bool notice = false;
    // -1 leaves the connection's own timeout in place, while 0 is a value that can be given.
    int32_t timeout = -1;
    // Wider than the uint32_t they end up as, so that -1 can mean not given while the full range
    // up to UINT32_MAX stays usable.
    int64_t acceptMin = -1;
    int64_t acceptMax = -1;
    int32_t repeat = 1;

    // Covers the ways out on which makeConnection never gets to wipe the password, such as a usage
    // error.
    ~ConnectionOptions() { ut_wipe_secret(password); }
};

// Reads the options before the command; *next becomes the command's index.
bool readConnectionOptions(int argc, char** argv, int* next, ConnectionOptions& options) {
    int i = 1;
    // Stops at the first word without a leading "--", the command. Words after it, such as --nest
    // of poll, are therefore left to the command even when they look like options.
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        const char* name = argv[i];
        if (strcmp(name, "--https") == 0) {
            options.https = true;
            continue;
        }
        if (strcmp(name, "--ask") == 0) {
            options.ask = true;
            continue;
        }
        if (strcmp(name, "--notice") == 0) {
            options.notice = true;
            continue;
        }
        // The flags without a value are done with above; whatever reaches this point takes the
        // next word as its value.
        if (i + 1 >= argc) {
            return false;
        }
        const char* value = argv[++i];
        bool valid = true;
        if (strcmp(name, "--host") == 0) {
            options.host = value;
        } else if (strcmp(name, "--port") == 0) {
            // readInt32 stores any number up to INT32_MAX, so the port limit is tested afterwards:
            // 70000 is stored and then refused.
            valid = readInt32(value, 0, &options.port) && options.port <= 65535;
        } else if (strcmp(name, "--cert") == 0) {
            options.cert = value;
        } else if (strcmp(name, "--user") == 0) {
            options.user = value;
            options.credentialsGiven = true;
        } else if (strcmp(name, "--password") == 0) {
            options.password = value;
            options.credentialsGiven = true;
        } else if (strcmp(name, "--timeout") == 0) {
            valid = readInt32(value, 0, &options.timeout);
        } else if (strcmp(name, "--accept-min") == 0) {
            valid = readNumber(value, 0, UINT32_MAX, &options.acceptMin);
        } else if (strcmp(name, "--accept-max") == 0) {
            valid = readNumber(value, 0, UINT32_MAX, &options.acceptMax);
        } else if (strcmp(name, "--repeat") == 0) {
            valid = readInt32(value, 1, &options.repeat);
        } else {
            valid = false;
        }
        if (!valid) {
            return false;
        }
    }
    *next = i;
    // The port is required, and a certificate is accepted only together with --https, in whichever
    // order the two were given.
    return options.port >= 0 && (options.cert.empty() || options.https);
}

// Leaves a mark on standard error, apart from the JSON on standard output, each time the
// connection calls it.
int noticeBeforeRequest(CloudConnection*) {
    fputs("before request\n", stderr);
    return 0;
}

// One line of standard input without its line end; false at the end of input.
bool readInputLine(std::string* line) {
    line->clear();
    // An int and not a char, so that EOF stays distinct from every byte value.
    int c;
    while ((c = getchar()) != EOF && c != '\n') {
        line->push_back(char(c));
    }
    // A last line without a line end still counts, and so does an empty line that has one; only
    // the end of input with nothing read gives false.
    return c != EOF || !line->empty();
}

// Takes the user from one input line and the password from the next. The outputs are set only when
// both lines were there, and the local copy of the password is wiped in either case.
bool askCredentials(std::string* user, std::string* password) {
    fputs("credentials asked\n", stderr);
    std::string name;
    std::string secret;
    bool complete = readInputLine(&name) && readInputLine(&secret);
    if (complete) {
        *user = name;
        *password = secret;
    }
    ut_wipe_secret(secret);
    return complete;
}

// Applies only the options that were given, so the rest keeps the connection's own defaults.
// options is not const because the password is wiped on the way; call this once per set of
// options.
std::unique_ptr<CloudConnection> makeConnection(ConnectionOptions& options) {
    std::unique_ptr<CloudConnection> connection;
    if (options.https) {
        connection.reset(new CloudHTTPSConnection(options.host, options.port, options.cert));
    } else {
        connection.reset(new CloudHTTPConnection(options.host, options.port));
    }
    if (options.credentialsGiven) {
        connection->setCredentials(options.user, options.password);
        // Wiped as soon as it has been handed over, so it does not stay in options while the
        // requests run.
        ut_wipe_secret(options.password);
    }
    if (options.ask) {
        connection->setCredentialsCallback(askCredentials);
    }
    if (options.notice) {
        connection->setBeforeRequestCallback(noticeBeforeRequest);
    }
    if (options.timeout >= 0) {
        connection->responseTimeout = options.timeout;
    }
    if (options.acceptMin >= 0) {
        connection->setAcceptVersionMin(uint32_t(options.acceptMin));
    }
    if (options.acceptMax >= 0) {
        connection->setAcceptVersionMax(uint32_t(options.acceptMax));
    }
    return connection;
}

// ---------------------------------------------------------------- command arguments

// NAME=TEXT gives a text, NAME:=INT an integer.
bool readAssignments(const Words& words, size_t first, CloudValueMap* values) {
    for (size_t i = first; i < words.size(); ++i) {
        const std::string& word = words[i];
        // The first equals sign splits the word, so "a=b=c" gives the name a and the text "b=c".
        size_t equals = word.find('=');
        if (equals == std::string::npos) {
            return false;
        }
        // "n:=5" has its equals sign at 2 and the colon at 1, so the name is the first character
        // and the value the int 5. A text name therefore cannot end in a colon.
        if (equals > 0 && word[equals - 1] == ':') {
            int64_t number = 0;
            if (!readNumber(word.c_str() + equals + 1, INT32_MIN, INT32_MAX, &number)) {
                return false;
            }
            (*values)[word.substr(0, equals - 1)] = CloudValue(int32_t(number));
        } else {
            (*values)[word.substr(0, equals)] = CloudValue(word.substr(equals + 1));
        }
    }
    // A name given twice keeps its last value. When a word is refused, the values before it are
    // already in the map, and the callers then give up.
    return true;
}

// Returns a reference, so the fallback must outlive its use; passing a temporary would leave it
// dangling if the result were kept as a reference.
const std::string& wordOr(const Words& words, size_t index, const std::string& fallback) {
    return index < words.size() ? words[index] : fallback;
}

// Stands for an optional word that was left out, and lives at namespace scope to suit wordOr.
const std::string NONE;

// An object with the id and, when given, the edit link.
CloudObject objectWithEditLink(const Words& words) {
    CloudObject object;
    // Relies on the command table asking for at least one word.
    object.id = words[0];
    if (words.size() > 1) {
        object.links["edit"] = CloudValue(words[1]);
    }
    return object;
}

// Turns the outcome into the int 1 or 0, so that test prints a value like the other commands;
// failed knows that 0 is bad here.
bool prepareTest(const Words&, Request* request) {
    *request = [](CloudConnection* connection) { return CloudValue(int32_t(connection->testConnection() ? 1 : 0)); };
    return true;
}

bool prepareService(const Words&, Request* request) {
    *request = [](CloudConnection* connection) { return CloudGetService(connection); };
    return true;
}

bool prepareGet(const Words& words, Request* request) {
    CloudValueMap parameters;
    // Starts at 1, because word 0 is the path.
    if (!readAssignments(words, 1, &parameters)) {
        return false;
    }
    // The closure captures copies and not the words, so it does not depend on how long the
    // argument list lives.
    std::string path = words[0];
    *request = [path, parameters](CloudConnection* connection) {
        return CloudGetResource(connection, path, parameters);
    };
    return true;
}

bool prepareFind(const Words& words, Request* request) {
    std::string filter = words[0];
    std::string collection = wordOr(words, 1, NONE);
    *request = [filter, collection](CloudConnection* connection) {
        return CloudFindObjects(connection, filter, collection);
    };
    return true;
}

bool prepareDefinitions(const Words& words, Request* request) {
    std::string selector = wordOr(words, 0, NONE);
    *request = [selector](CloudConnection* connection) { return CloudGetTaskDefinitions(connection, selector); };
    return true;
}

bool prepareNameLike(const Words& words, Request* request) {
    std::string name = words[0];
    std::string type = wordOr(words, 1, NONE);
    *request = [name, type](CloudConnection* connection) { return CloudFindObjectsByName(connection, name, type); };
    return true;
}

bool preparePost(const Words& words, Request* request) {
    CloudObject object;
    // The assignments become the properties of the object that is posted, where get sends them as
    // parameters.
    if (!readAssignments(words, 1, &object.properties)) {
        return false;
    }
    std::string path = words[0];
    *request = [path, object](CloudConnection* connection) { return CloudPostResource(connection, object, path); };
    return true;
}

// An object whose self link is the text before the last comma and whose
// updated time is the text after it; without a comma only the link.
CloudValue pollObject(const std::string& text) {
    CloudObject* object = new CloudObject;
    // Searching from the end lets the link itself contain commas: "a,b,c" gives the link "a,b" and
    // the time c. Without a comma, substr with npos takes the whole text.
    size_t comma = text.rfind(',');
    object->links["self"] = CloudValue(text.substr(0, comma));
    if (comma != std::string::npos) {
        object->updated = text.substr(comma + 1);
    }
    return CloudValue(object);
}

bool preparePoll(const Words& words, Request* request) {
    int64_t maxWait = 0;
    // The limits are those of int32_t, which makes the later narrowing exact; negative waits are
    // accepted.
    if (!readNumber(words[0].c_str(), INT32_MIN, INT32_MAX, &maxWait)) {
        return false;
    }
    std::string since;
    bool nest = false;
    CloudValueList values;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // The one word that takes no value, so it is handled before the check for a following
        // word.
        if (word == "--nest") {
            nest = true;
            continue;
        }
        if (i + 1 >= words.size()) {
            return false;
        }
        // Also steps over the value, so a value that looks like an option is taken as it stands.
        const std::string& value = words[++i];
        if (word == "--since") {
            since = value;
        } else if (word == "--object") {
            values.push_back(pollObject(value));
        } else if (word == "--text") {
            values.push_back(CloudValue(value));
        } else {
            return false;
        }
    }
    CloudValue all(new CloudValueList(values));
    // Wraps the finished list in an outer list with that list as its single element. This happens
    // after the loop, so the position of --nest does not matter.
    if (nest) {
        all = CloudValue(new CloudValueList(1, all));
    }
    int32_t wait = int32_t(maxWait);
    *request = [all, since, wait](CloudConnection* connection) {
        return CloudPollResources(connection, all, since, wait);
    };
    return true;
}

bool prepareDownload(const Words& words, Request* request) {
    std::string path = words[0];
    std::string target = words[1];
    *request = [path, target](CloudConnection* connection) { return CloudDownloadResource(connection, path, target); };
    return true;
}

bool prepareDelete(const Words& words, Request* request) {
    std::string path = words[0];
    *request = [path](CloudConnection* connection) { return CloudDeleteResource(connection, path); };
    return true;
}

bool prepareDeleteObject(const Words& words, Request* request) {
    CloudObject object = objectWithEditLink(words);
    *request = [object](CloudConnection* connection) { return CloudDeleteObject(connection, object); };
    return true;
}

bool prepareUpdateObject(const Words& words, Request* request) {
    CloudObject object = objectWithEditLink(words);
    *request = [object](CloudConnection* connection) { return CloudUpdateObject(connection, object); };
    return true;
}

// The word counts are limits for the words after the command name. They are checked before prepare
// is called, which is why the prepare functions index their required words without a test.
struct Command {
    const char* name;
    size_t minWords;
    size_t maxWords;
    bool (*prepare)(const Words& words, Request* request);
};

// No upper limit; a size never exceeds SIZE_MAX, so the check always passes.
const size_t ANY = SIZE_MAX;

const Command COMMANDS[] = {
    {"test", 0, 0, prepareTest},
    {"service", 0, 0, prepareService},
    {"get", 1, ANY, prepareGet},
    {"find", 1, 2, prepareFind},
    {"definitions", 0, 1, prepareDefinitions},
    {"namelike", 1, 2, prepareNameLike},
    {"post", 1, ANY, preparePost},
    {"poll", 1, ANY, preparePoll},
    {"download", 2, 2, prepareDownload},
    {"delete", 1, 1, prepareDelete},
    {"delete-object", 1, 2, prepareDeleteObject},
    {"update-object", 1, 2, prepareUpdateObject},
};

// The pointer leads into the constant table and stays valid for the whole run; null means an
// unknown name.
const Command* findCommand(const char* name) {
    for (const Command& command : COMMANDS) {
        if (strcmp(command.name, name) == 0) {
            return &command;
        }
    }
    return nullptr;
}

// A value counts as failed when it is an error; test fails with 0.
bool failed(const Command& command, const CloudValue& value) {
    if (command.prepare == prepareTest) {
        // The type is tested first because boost::get throws when the value holds another
        // alternative.
        return !value.isInt() || boost::get<int32_t>(value) != 1;
    }
    return value.isError();
}

// Runs the request --repeat times on one connection, printing each value.
int runRequests(const Command& command, const Request& request, ConnectionOptions& options) {
    std::unique_ptr<CloudConnection> connection = makeConnection(options);
    int status = 0;
    // A failed round does not end the loop, and status never returns to 0, so one failure among
    // many rounds still gives exit status 1.
    for (int32_t round = 0; round < options.repeat; ++round) {
        CloudValue value = request(connection.get());
        std::string line = CloudValueToJSON(value) + "\n";
        fwrite(line.data(), 1, line.size(), stdout);
        // Lets a reader of a pipe see each answer before the next request starts.
        fflush(stdout);
        if (failed(command, value)) {
            status = 1;
        }
    }
    return status;
}

}  // namespace

int CloudToolNetworkMain(int argc, char** argv) {
    ConnectionOptions options;
    int next = 0;
    // After this check next is a valid index, which the word range below relies on.
    if (!readConnectionOptions(argc, argv, &next, options) || next >= argc) {
        return CLOUDTOOL_USAGE_ERROR;
    }
    const Command* command = findCommand(argv[next]);
    Words words(argv + next + 1, argv + argc);
    Request request;
    // The order matters: the null test guards the row, and the counts guard prepare.
    if (command == nullptr || words.size() < command->minWords || words.size() > command->maxWords ||
        !command->prepare(words, &request)) {
        return CLOUDTOOL_USAGE_ERROR;
    }
    // Started only once the arguments are known to be good, so a usage error never touches the
    // network layer.
    if (!TcpUtil::init()) {
        fputs("cloudtool: the network layer cannot be used\n", stderr);
        return 1;
    }
    int status = runRequests(*command, request, options);
    // runRequests has destroyed its connection by the time it returns, so no connection made there
    // outlives the network layer.
    TcpUtil::fini();
    return status;
}
