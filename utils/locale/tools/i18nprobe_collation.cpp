// i18nprobe commands of the collations: sort, cmp, key, case, hash,
// tailoring, defcoll.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "utils/etc/ut_collation.h"
#include "utils/etc/ut_collation_tailoring.h"
#include "utils/locale/tools/i18nprobe.h"
#include "utils/locale/ut_locale.h"
#include "utils/ut_stream.h"

namespace {

// Runs the collation code on texts from the command line or, for sort, on lines from standard
// input. Commands that take a collation spec first check their argument count, then let
// build_collation fill an empty UTCollation, and then call the operation under test and print its
// result. build_collation reports its own errors, so its callers just return the usage exit code.
// The static locale here supplies the default character set and is handed to the collations.
UTLocale probe_locale;

// The collation of a spec on a character set (the row's, or the os charset
// for a row without one); false after a message.
bool build_collation(const std::string& spec, const std::string* charset_name, UTCollation* holder) {
    CollationTailoring tailoring;
    int found = 0;
    // A null row has two causes, told apart by found: the collation name is known but its options
    // are invalid, or the name itself is unknown.
    const UTCollationInfo* row = UTLocale::parse_collation_spec(spec.c_str(), &tailoring, &found);
    if (row == nullptr) {
        std::fprintf(stderr, found ? "i18nprobe: invalid collation options in %s\n"
                                   : "i18nprobe: unknown collation %s\n",
                     spec.c_str());
        return false;
    }
    const UTCharsetInfo* charset = row->charset != nullptr ? row->charset : probe_locale.os_charset;
    // A charset named by the caller overrides the one from the row, so a collation can be tried on
    // a character set it was not defined for; create decides whether that pair works.
    if (charset_name != nullptr) charset = UTLocale::find_charset(charset_name->c_str(), 0xFFFFFFFFu);
    if (charset == nullptr) {
        std::fprintf(stderr, "i18nprobe: unknown character set %s\n", charset_name->c_str());
        return false;
    }
    if (!UTCollation::create(holder, 1, &probe_locale, row, charset, nullptr, tailoring)) {
        std::fprintf(stderr, "i18nprobe: collation %s cannot be built for %s\n", row->label,
                     charset->canonical->name);
        return false;
    }
    return true;
}

// Null stands for an argument that was left out, which build_collation takes as "use the default
// charset". The pointer refers into args and is valid only as long as that vector is unchanged.
const std::string* optional_arg(const std::vector<std::string>& args, size_t index) {
    return args.size() > index ? &args[index] : nullptr;
}

std::string read_all(int fd) {
    std::string data;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried; end of input and other errors both end the
        // loop with the data read so far.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

// A line with the first eight bytes of its sort key, which decide most
// comparisons without touching the text.
struct Line {
    uint64_t key_prefix;
    // Points into the input buffer of command_sort and is not terminated, so length must go with
    // it. The buffer must stay unchanged while lines exist.
    const char* text;
    size_t length;
};

uint64_t key_prefix(const UTCollation& collation, const char* text, size_t length, std::vector<uint8_t>* key) {
    // The eight extra zero bytes guarantee that the loop below can read eight bytes even for an
    // empty text. assign also clears what the previous line left in the shared vector.
    key->assign(collation.key_size_bound(length) + 8, 0);
    collation.sort_key(key->data(), key->size(), text, length);
    uint64_t prefix = 0;
    // Packs the first byte highest, so comparing two prefixes as integers orders them as comparing
    // their bytes would. A key of just 01 02 gives 0x0102000000000000.
    for (int i = 0; i < 8; ++i) prefix = prefix << 8 | (*key)[i];
    return prefix;
}

int command_sort(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return probe_usage();
    UTCollation holder(nullptr);
    if (!build_collation(args[0], optional_arg(args, 1), &holder)) return kProbeUsageExit;
    std::string input = read_all(STDIN_FILENO);
    std::vector<Line> lines;
    std::vector<uint8_t> key;
    for (size_t start = 0; start < input.size();) {
        size_t end = input.find('\n', start);
        // The last line may lack its newline. Input that ends in a newline adds no empty line
        // after it, while empty lines in between are kept: "b\n\na\n" gives "b", "" and "a".
        if (end == std::string::npos) end = input.size();
        const char* text = input.data() + start;
        lines.push_back({key_prefix(holder, text, end - start, &key), text, end - start});
        start = end + 1;
    }
    // Keys order texts as compare_len does, so equal prefixes leave the
    // decision to compare_len.
    const UTCollationImplementationBase* collation = holder.impl();
    // Stable, so lines that the collation calls equal keep their input order and the output is
    // repeatable.
    std::stable_sort(lines.begin(), lines.end(), [collation](const Line& a, const Line& b) {
        if (a.key_prefix != b.key_prefix) return a.key_prefix < b.key_prefix;
        return collation->compare_len(a.text, a.length, b.text, b.length) < 0;
    });
    std::string output;
    // The one extra byte is for the newline added to an unterminated last line: "b\na" has three
    // bytes and comes out as four.
    output.reserve(input.size() + 1);
    for (const Line& line : lines) {
        output.append(line.text, line.length);
        output += '\n';
    }
    std::fwrite(output.data(), 1, output.size(), stdout);
    return 0;
}

int command_cmp(const std::vector<std::string>& args) {
    if (args.size() < 3 || args.size() > 4) return probe_usage();
    UTCollation holder(nullptr);
    if (!build_collation(args[0], optional_arg(args, 3), &holder)) return kProbeUsageExit;
    int result = holder.compare_len(args[1].data(), args[1].size(), args[2].data(), args[2].size());
    // Reduces the result to -1, 0 or 1, so the output does not depend on the size of the
    // difference.
    std::printf("%d\n", (result > 0) - (result < 0));
    return 0;
}

std::string hex_text(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        // High half first, so the byte 2A becomes "2a" and the text sorts as the bytes do.
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

int command_key(const std::vector<std::string>& args) {
    if (args.size() < 2 || args.size() > 3) return probe_usage();
    UTCollation holder(nullptr);
    if (!build_collation(args[0], optional_arg(args, 2), &holder)) return kProbeUsageExit;
    const std::string& text = args[1];
    std::vector<uint8_t> key(4 * text.size() + 64);
    size_t length = holder.sort_key(key.data(), key.size(), text.data(), text.size());
    // The plain key must be turned into text now, because the stream variant below writes into the
    // same buffer and reuses length.
    std::string plain = hex_text(key.data(), length);
    UTBufIStream in(text.data(), static_cast<uint32_t>(text.size()));
    length = holder.sort_key_stream_compat(key.data(), key.size(), &in);
    std::printf("key=%s compat=%s fallback=%d\n", plain.c_str(), hex_text(key.data(), length).c_str(),
                holder.used_fallback());
    return 0;
}

int command_case(const std::vector<std::string>& args) {
    if (args.size() < 3 || args.size() > 4 || (args[0] != "upper" && args[0] != "lower"))
        return probe_usage();
    UTCollation holder(nullptr);
    if (!build_collation(args[1], optional_arg(args, 3), &holder)) return kProbeUsageExit;
    const std::string& text = args[2];
    // Leaves room for a result longer than the text: four bytes for each input byte plus 16, so 28
    // for a text of three bytes.
    std::vector<char> converted(4 * text.size() + 16);
    size_t length = args[0] == "upper"
                        ? holder.to_upper(converted.data(), converted.size(), text.data(), text.size())
                        : holder.to_lower(converted.data(), converted.size(), text.data(), text.size());
    // Writes exactly the converted length; the buffer's unused tail stays out and no terminator is
    // needed.
    std::fwrite(converted.data(), 1, length, stdout);
    std::fputc('\n', stdout);
    return 0;
}

int command_hash(const std::vector<std::string>& args) {
    if (args.size() < 2 || args.size() > 3) return probe_usage();
    UTCollation holder(nullptr);
    if (!build_collation(args[0], optional_arg(args, 2), &holder)) return kProbeUsageExit;
    std::printf("%u\n", static_cast<unsigned>(holder.hash(args[1].data(), args[1].size())));
    return 0;
}

int command_tailoring(const std::vector<std::string>& args) {
    // The flag is recognised only in first place and raises the expected argument count to two.
    // The text to parse is thus the last argument in both forms.
    bool case_only = !args.empty() && args[0] == "-case-only";
    if (args.size() != (case_only ? 2u : 1u)) return probe_usage();
    CollationTailoring tailoring;
    if (!tailoring.parse(args.back().c_str(), case_only)) {
        std::printf("invalid\n");
        // An invalid tailoring is a result of the probe, printed on stdout with exit code 1,
        // unlike a usage error.
        return 1;
    }
    std::printf("%s\n%s\ncase=%c accent=%c punct=%c sort=%d\n", tailoring.icu_locale_text(),
                tailoring.option_text(), static_cast<char>(tailoring.case_option),
                static_cast<char>(tailoring.accent_option), static_cast<char>(tailoring.punctuation_option),
                static_cast<int>(tailoring.sort_type));
    return 0;
}

int command_defcoll() {
    // Built from the locale alone, without a spec, so what is printed is the collation that this
    // constructor chooses by itself.
    UTCollation collation(&probe_locale);
    std::printf("label=%s charset=%s\n", collation.impl()->info->label, collation.impl()->charset->canonical->name);
    return 0;
}

}  // namespace

int probe_collation_command(int argc, char** argv) {
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "sort") return command_sort(args);
    if (command == "cmp") return command_cmp(args);
    if (command == "key") return command_key(args);
    if (command == "case") return command_case(args);
    if (command == "hash") return command_hash(args);
    if (command == "tailoring") return command_tailoring(args);
    if (command == "defcoll") return args.empty() ? command_defcoll() : probe_usage();
    return kProbeNotMine;
}
