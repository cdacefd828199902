// Test driver of the output layer: prints the values named on its command
// line through the text or JSON formatter.

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cloud/client/cloud_error.h"
#include "cloud/client/cloud_parse.h"
#include "cloud/fetch/cloud_output.h"
#include "cloud/fetch/cloud_output_json.h"
#include "cloud/fetch/output_stream.h"
#include "utils/ut_file_stream.h"
#include "utils/ut_syscall.h"

namespace {

UTLocale locale;

constexpr int USAGE_ERROR = 2;

void printUsage() {
    fputs("usage: fetchprint [--mode terse|normal|verbose|inline] [--json] [-q] [-o FILE] [--indent N] VALUE...\n"
          "  xml:FILE[:TYPE]           FILE parsed as TYPE (application/atom+xml)\n"
          "  text:TEXT                 a text\n"
          "  int:N                     an integer\n"
          "  msg:N[:ARG]               catalog message N, with ARG for %1\n"
          "  err:CAT:PHASE[:REQ[:MSG]] an error value\n"
          "  opterr:KIND:NAME:TEXT     an option error\n",
          stderr);
}

struct Arguments {
    CloudOutputMode mode = Normal;
    bool json = false;
    bool quiet = false;
    std::string outputFile;
    uint32_t indent = 0;
    std::vector<std::string> values;
};

// Accepts a decimal number only if it takes up the whole text and lies between minimum and
// 0x7fffffff, so the later 32-bit casts keep its value. "12x" is refused because strtol stops at
// the x. number may be overwritten even when the result is false.
bool readNumber(const std::string& text, long minimum, long& number) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    number = strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && number >= minimum && number <= 0x7fffffffL;
}

bool readMode(const std::string& name, CloudOutputMode& mode) {
    // The index is cast to CloudOutputMode, so these names must stay in the order of the enum's
    // values.
    static const char* const names[] = {"terse", "normal", "verbose", "inline"};
    for (int i = 0; i < 4; ++i) {
        if (name == names[i]) {
            mode = CloudOutputMode(i);
            return true;
        }
    }
    return false;
}

// Options and values may be mixed in any order. An option that lacks its value, such as a final
// "-o", matches none of the named cases and is refused as an unknown option.
bool readArguments(int argc, char** argv, Arguments& args) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        long number = 0;
        if (arg == "--json") {
            args.json = true;
        } else if (arg == "-q") {
            args.quiet = true;
        } else if (arg == "--mode" && hasValue) {
            if (!readMode(argv[++i], args.mode)) {
                return false;
            }
        } else if (arg == "-o" && hasValue) {
            args.outputFile = argv[++i];
        } else if (arg == "--indent" && hasValue) {
            if (!readNumber(argv[++i], 0, number)) {
                return false;
            }
            args.indent = uint32_t(number);
        } else if (!arg.empty() && arg[0] == '-') {
            return false;
        } else {
            // An empty word also lands here; readValue refuses it later because it has no colon.
            args.values.push_back(arg);
        }
    }
    return true;
}

// The fields of a value after its prefix: at most count, the last one
// taking the rest of the text.
std::vector<std::string> splitFields(const std::string& text, size_t count) {
    std::vector<std::string> fields;
    size_t pos = 0;
    // Stops with one field still to come, so that the last takes the remaining colons. With count
    // 2, "a:b:c" gives "a" and "b:c"; empty text still gives one empty field.
    while (fields.size() + 1 < count) {
        size_t colon = text.find(':', pos);
        if (colon == std::string::npos) {
            break;
        }
        fields.push_back(text.substr(pos, colon - pos));
        pos = colon + 1;
    }
    fields.push_back(text.substr(pos));
    return fields;
}

// One value of the command line, checked before anything is printed.
struct Value {
    std::string kind;
    std::vector<std::string> fields;
};

// Splits off the kind at the first colon, then checks the number of fields and those that must be
// numbers. printValue relies on these checks and makes none of its own.
bool readValue(const std::string& text, Value& value) {
    struct Kind {
        const char* name;
        size_t least;
        size_t most;
    };
    // least and most bound the fields after the kind. As "xml" allows two, "xml:a:b" means file
    // "a" with type "b", so a path with a colon cannot be given.
    static const Kind kinds[] = {{"xml", 1, 2}, {"text", 1, 1},   {"int", 1, 1},
                                 {"msg", 1, 2}, {"err", 2, 4},    {"opterr", 3, 3}};
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    value.kind = text.substr(0, colon);
    for (const Kind& kind : kinds) {
        if (value.kind != kind.name) {
            continue;
        }
        value.fields = splitFields(text.substr(colon + 1), kind.most);
        // splitFields cannot return more than kind.most fields, so only the lower bound needs a
        // test.
        if (value.fields.size() < kind.least) {
            return false;
        }
        long number = 0;
        bool numeric = value.kind == "int" || value.kind == "msg" || value.kind == "err" || value.kind == "opterr";
        // Only "int" may be negative, down to -2147483647; the first field of the other numeric
        // kinds starts at 0.
        if (numeric && !readNumber(value.fields[0], value.kind == "int" ? -0x7fffffffL : 0, number)) {
            return false;
        }
        // "err" has a second number to check, and its least count of 2 ensures that fields[1]
        // exists. The other kinds are accepted at this point.
        return value.kind != "err" || readNumber(value.fields[1], 0, number);
    }
    return false;
}

// A file that does not open gives an error value instead of ending the program, so it is printed
// through the formatter like a parsed one.
CloudValue parseFile(const std::string& path, const std::string& type) {
    int fd = ut_open(path.c_str(), O_RDONLY, 0);
    if (fd < 0) {
        return CloudValue(new CloudError(0, CLOUD_ERR_FILE, path, strerror(errno)));
    }
    // Static to keep 64 KiB off the stack; each call overwrites it, so two parses must not
    // overlap.
    static uint8_t buffer[64 * 1024];
    UTDescriptorIStream input(fd);
    UTIStreamBuffer body(&input, buffer, sizeof buffer);
    CloudValue result = CloudParseBody(nullptr, &body, type);
    ut_close(fd);
    return result;
}

void printValue(CloudOutput& output, const Value& value) {
    const std::vector<std::string>& f = value.fields;
    if (value.kind == "xml") {
        output.print(parseFile(f[0], f.size() > 1 ? f[1] : "application/atom+xml"));
    } else if (value.kind == "text") {
        output.visitString(f[0]);
    } else if (value.kind == "int") {
        // atol needs no checks because readValue has already refused bad or oversized numbers.
        output.visitInt(int32_t(atol(f[0].c_str())));
    } else if (value.kind == "msg") {
        unsigned number = unsigned(atol(f[0].c_str()));
        output.visitString(f.size() > 1 ? output.messageText(number, {f[1]}) : output.messageText(number));
    } else if (value.kind == "err") {
        // The constructor takes the first two fields in reverse: "err:3:7" passes 7 and then 3.
        // Missing texts become empty.
        CloudError error(int32_t(atol(f[1].c_str())), int32_t(atol(f[0].c_str())), f.size() > 2 ? f[2] : "",
                         f.size() > 3 ? f[3] : "");
        output.print(CloudValue(new CloudError(error)));
    } else {
        // "opterr" is the only kind left, as readValue lets no unknown kind through.
        output.printOptionError(OptionError(int(atol(f[0].c_str())), f[1], f[2]));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    std::vector<Value> values;
    bool valid = readArguments(argc, argv, args);
    // All values are checked before the sinks are made, so a bad one leaves an existing output
    // file untouched instead of truncating it.
    for (size_t i = 0; valid && i < args.values.size(); ++i) {
        values.emplace_back();
        valid = readValue(args.values[i], values.back());
    }
    if (!valid) {
        printUsage();
        return USAGE_ERROR;
    }
    OutputStreamPtr out;
    OutputStreamPtr err;
    CloudComposeSinks(args.quiet, args.outputFile, out, err);
    boost::shared_ptr<CloudOutput> output(args.json ? new CloudOutputJSON(&locale, Normal, out, err)
                                                    : new CloudOutput(&locale, Normal, out, err));
    output->selectOutputCharset();
    output->setMode(args.mode);
    // Added here and subtracted after the loop, so whatever indent the formatter started with is
    // restored before it is destroyed.
    output->indent += args.indent;
    for (const Value& value : values) {
        printValue(*output, value);
    }
    output->indent -= args.indent;
    // Read before the reset below destroys the formatter.
    int status = output->errorReported ? 1 : 0;
    // out and err still hold the sinks, so anything the formatter writes while it is destroyed can
    // reach them.
    output.reset();
    return status;
}
