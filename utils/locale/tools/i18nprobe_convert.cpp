// i18nprobe commands of the converter holder, the converting streams and
// the conversion file: conv, cvfmap, cvfcheck.
#include <cxxabi.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "utils/locale/tools/i18nprobe.h"
#include "utils/locale/ut_csconv_stream.h"
#include "utils/locale/ut_cvf_file.h"
#include "utils/locale/ut_icu_converters.h"
#include "utils/locale/ut_pivot_converter.h"
#include "utils/ut_file_stream.h"

namespace {

// Converts standard input between two character sets, and prints or checks the byte maps of the
// conversion file. For conv, a converter is selected for the pair and then driven through either
// the writing or the reading stream, with piece sizes that can be made small to force characters
// across buffer borders. Converted bytes go to stdout and the summary to stderr, so the two never
// mix. cvfcheck compares the file's maps with those built through ICU, using the static locale
// declared here.
UTLocale convert_locale;

constexpr unsigned long DEFAULT_PIECE = 65536;
// Upper bound for every numeric option; 16777216 also keeps the piece sizes within the uint32_t
// lengths that the streams take.
constexpr unsigned long MAX_PIECE = 1ul << 24;

// Standard output as an unbuffered stream; closes on an error.
class DescriptorOStream : public UTOStream {
public:
    explicit DescriptorOStream(int fd) : fd_(fd) {}
    int32_t write(const void* data, uint32_t n) override {
        if (closed) return 0;
        const char* bytes = static_cast<const char*>(data);
        uint32_t done = 0;
        while (done < n) {
            // The system may take fewer bytes than offered, so the loop goes on from done until
            // everything is written.
            ssize_t put = ::write(fd_, bytes + done, n - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                // Closing makes later writes return 0 at once. The caller still learns how much
                // went out: if 100 of 300 bytes were written before the error, the result is 100.
                close();
                break;
            }
            done += static_cast<uint32_t>(put);
        }
        return static_cast<int32_t>(done);
    }

private:
    int fd_;
};

bool parse_count(const char* text, unsigned long max, unsigned long* value) {
    // Demanding a leading digit keeps out the blanks and signs that strtoul would accept; "-1"
    // would otherwise wrap to a huge number.
    if (text == nullptr || *text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 0);
    // On failure *value is left alone. Base 0 is used above, so "0x1000" is accepted as 4096.
    if (errno != 0 || *end != '\0' || v > max) return false;
    *value = v;
    return true;
}

const UTCharsetInfo* charset_or_report(const std::string& name) {
    const UTCharsetInfo* row = UTLocale::find_charset(name.c_str(), 0xFFFFFFFFu);
    if (row == nullptr) std::fprintf(stderr, "i18nprobe: unknown character set %s\n", name.c_str());
    return row;
}

// The converter's class name without the common suffix.
std::string class_name(const CharsetConverterBase* converter) {
    if (converter == nullptr) return "none";
    int status = 0;
    // typeid on the dereferenced pointer names the dynamic class, not the base. The demangled text
    // is allocated with malloc and belongs to this function.
    char* demangled = abi::__cxa_demangle(typeid(*converter).name(), nullptr, nullptr, &status);
    // Falls back to the mangled name if demangling failed. The text is copied into name before the
    // buffer is freed, and free accepts null.
    std::string name = status == 0 && demangled != nullptr ? demangled : typeid(*converter).name();
    std::free(demangled);
    const std::string suffix = "CharsetConverter";
    // The strict length test keeps a class named exactly like the suffix from ending up with an
    // empty name. "PivotCharsetConverter" has 21 characters, loses 16 and becomes "Pivot".
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());
    return name;
}

std::string describe(const CharsetConverterBase* converter) {
    // A null converter also gives a null cast and is reported as "none" by class_name. A pivot is
    // shown with both of its halves.
    const auto* pivot = dynamic_cast<const PivotCharsetConverter*>(converter);
    if (pivot == nullptr) return class_name(converter);
    return "Pivot(" + class_name(pivot->first()) + "," + class_name(pivot->second()) + ")";
}

struct ConvOptions {
    unsigned long stop_on = 0;
    unsigned long in = DEFAULT_PIECE;
    unsigned long out = DEFAULT_PIECE;
    bool read = false;
};

// Reads standard input in pieces into a converting output stream over
// buffered standard output.
void convert_by_writing(CharsetConverter& converter, const ConvOptions& options,
                        uint32_t* in_total, uint32_t* out_total, int* worst) {
    UTDescriptorIStream input(STDIN_FILENO);
    DescriptorOStream output(STDOUT_FILENO);
    std::vector<uint8_t> window(options.out);
    // Each layer is given the one declared before it: descriptor, buffer, converting stream.
    // Destruction runs in reverse, so no layer outlives the one it writes to.
    UTOStreamBuffer buffered(&output, window.data(), static_cast<uint32_t>(window.size()));
    CSConvOStream stream(&converter, &buffered);
    std::vector<char> piece(options.in);
    while (!stream.closed) {
        uint32_t got = input.read(piece.data(), static_cast<uint32_t>(piece.size()));
        if (got == 0) break;
        uint32_t done = 0;
        while (done < got && !stream.closed) {
            // The stream may accept only part of the piece, so the rest is offered again from
            // done.
            int32_t accepted = stream.write(piece.data() + done, got - done);
            if (accepted <= 0) break;
            done += static_cast<uint32_t>(accepted);
        }
    }
    // The order matters: the converting stream is flushed first because it feeds the buffer, and
    // only then is the buffer emptied to the descriptor.
    stream.flush(1);
    buffered.flush();
    *in_total = stream.input_total;
    *out_total = stream.output_total;
    *worst = stream.status();
}

// Reads through a converting input stream over buffered standard input.
void convert_by_reading(CharsetConverter& converter, const ConvOptions& options,
                        uint32_t* in_total, uint32_t* out_total, int* worst) {
    UTDescriptorIStream input(STDIN_FILENO);
    DescriptorOStream output(STDOUT_FILENO);
    // The roles of the sizes are swapped against convert_by_writing: here -in sets the buffer
    // window and -out the size of each read from the converting stream.
    std::vector<uint8_t> window(options.in);
    UTIStreamBuffer buffered(&input, window.data(), static_cast<uint32_t>(window.size()));
    CSConvIStream stream(&converter, &buffered);
    std::vector<char> piece(options.out);
    while (!stream.closed) {
        uint32_t got = stream.read(piece.data(), static_cast<uint32_t>(piece.size()));
        if (got == 0) break;
        output.write(piece.data(), got);
    }
    *in_total = stream.input_total;
    *out_total = stream.output_total;
    *worst = stream.status();
}

int command_conv(const std::vector<std::string>& names, const ConvOptions& options) {
    // stop_on is limited to three bits, 0 to 7. Zero sizes are refused because a read of zero
    // bytes looks like end of input and would end the loops at once.
    if (names.size() != 2 || options.stop_on > 7 || options.in == 0 || options.out == 0)
        return probe_usage();
    const UTCharsetInfo* source = charset_or_report(names[0]);
    // The target is looked up only if the source was found, so one message is printed at most and
    // a null target covers both failures.
    const UTCharsetInfo* target = source != nullptr ? charset_or_report(names[1]) : nullptr;
    if (target == nullptr) return kProbeUsageExit;
    CharsetConverter converter(&convert_locale, nullptr, nullptr);
    // select takes the target first, the reverse of the command line.
    int selected = converter.select(target, source);
    // Fetched after select, so that the reset and the stop bits reach the converter that select
    // left in place for this pair.
    CharsetConverterBase* held = converter.held();
    held->reset();
    held->stop_on = static_cast<uint8_t>(options.stop_on);
    uint32_t in_total = 0, out_total = 0;
    int worst = 0;
    if (options.read)
        convert_by_reading(converter, options, &in_total, &out_total, &worst);
    else
        convert_by_writing(converter, options, &in_total, &out_total, &worst);
    std::fprintf(stderr, "select=%d converter=%s worst=%d status=%d in=%u out=%u\n", selected,
                 describe(held).c_str(), worst, held->status, in_total, out_total);
    // Depends on the stream's status only; select's answer and the converter's own status are just
    // printed.
    return worst == 0 ? 0 : 1;
}

int command_cvfmap(const std::vector<std::string>& names) {
    if (names.size() != 2) return probe_usage();
    const UTCharsetInfo* source = charset_or_report(names[0]);
    const UTCharsetInfo* target = source != nullptr ? charset_or_report(names[1]) : nullptr;
    if (target == nullptr) return kProbeUsageExit;
    uint8_t table[UT_CVF_TABLE_SIZE];
    if (!ut_read_cvf_map(table, target, source)) {
        std::printf("none\n");
        return 1;
    }
    for (uint8_t byte : table) std::printf("%02x", byte);
    std::printf("\n");
    return 0;
}

int command_cvfcheck() {
    unsigned pairs = 0, tables = 0, mismatches = 0;
    for (const UTCharsetInfo& source : UTLocale::_charset_info) {
        if (source.max_bytes != 1) continue;
        for (const UTCharsetInfo& target : UTLocale::_charset_info) {
            // Pairs are ordered, so both directions are checked and a row is never paired with
            // itself: three single-byte rows give six pairs.
            if (target.max_bytes != 1 || &target == &source) continue;
            ++pairs;
            uint8_t from_file[UT_CVF_TABLE_SIZE], from_icu[UT_CVF_TABLE_SIZE];
            int in_file = ut_read_cvf_map(from_file, &target, &source);
            int by_icu = ut_icu_bytemap(&convert_locale, from_icu, &target, &source);
            tables += in_file;
            // File and ICU must agree first on whether a map exists. The bytes are compared only
            // when both have one, since neither table need be filled otherwise.
            if (in_file != by_icu || (in_file && std::memcmp(from_file, from_icu, sizeof from_file) != 0)) {
                ++mismatches;
                std::fprintf(stderr, "mismatch: %s -> %s\n", source.canonical->name,
                             target.canonical->name);
            }
        }
    }
    std::printf("pairs=%u tables=%u mismatches=%u\n", pairs, tables, mismatches);
    return mismatches == 0 ? 0 : 1;
}

}  // namespace

int probe_convert_command(int argc, char** argv) {
    std::string command = argv[1];
    if (command != "conv" && command != "cvfmap" && command != "cvfcheck") return kProbeNotMine;
    std::vector<std::string> names;
    ConvOptions options;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        unsigned long* value = nullptr;
        if (command == "conv" && arg == "-read") {
            options.read = true;
            continue;
        }
        if (command == "conv" && arg == "-stop") value = &options.stop_on;
        if (command == "conv" && arg == "-in") value = &options.in;
        if (command == "conv" && arg == "-out") value = &options.out;
        // Anything that is not an option of conv counts as a name. For the other two commands this
        // includes "-in" and the like, which then fail as an unknown charset or a wrong count.
        if (value == nullptr) {
            names.push_back(arg);
            continue;
        }
        // The value is parsed straight into the option that value points to; the index then moves
        // past it so that it is not taken for a name.
        if (i + 1 >= argc || !parse_count(argv[i + 1], MAX_PIECE, value)) return probe_usage();
        ++i;
    }
    if (command == "conv") return command_conv(names, options);
    if (command == "cvfmap") return command_cvfmap(names);
    return names.empty() ? command_cvfcheck() : probe_usage();
}
