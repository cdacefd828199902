// i18nprobe commands of the locale tables, the character table and the
// Unicode and ICU converters and the ICU binding: charset, env, chars, conv,
// icu.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "utils/locale/tools/i18nprobe.h"
#include "utils/locale/ls_char_functions.h"
#include "utils/locale/ut_charset_converter.h"
#include "utils/locale/ut_icu_binding.h"
#include "utils/locale/ut_icu_converters.h"
#include "utils/locale/ut_locale.h"
#include "utils/locale/ut_unicode_converters.h"

namespace {

UTLocale probe_locale;

bool parse_number(const char* text, unsigned long long* value) {
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    bool negative = text[0] == '-';
    unsigned long long v = std::strtoull(negative ? text + 1 : text, &end, 0);
    if (errno != 0 || *end != '\0') return false;
    *value = negative ? static_cast<unsigned long long>(-static_cast<long long>(v)) : v;
    return true;
}

int command_charset(const std::vector<std::string>& names) {
    if (names.empty() || names.size() > 2) return probe_usage();
    unsigned long long mask = 0xFFFFFFFFu;
    if (names.size() == 2 && !parse_number(names[1].c_str(), &mask)) return probe_usage();
    const UTCharsetInfo* row = UTLocale::find_charset(names[0].c_str(), static_cast<uint32_t>(mask));
    if (row == nullptr) {
        std::printf("none\n");
        return 1;
    }
    std::printf("row=%d id=%u canonical=%s\n", static_cast<int>(row - UTLocale::_charset_info),
                row->id, row->canonical->name);
    return 0;
}

int command_env() {
    std::printf("os=%s plain=%s lang=%s\n", probe_locale.os_charset->canonical->name,
                probe_locale.plain_charset->canonical->name, probe_locale.language->code);
    return 0;
}

int command_icu() {
    const ICUBinding* binding = probe_locale.icu;
    std::printf("library=%s available=%d missing=%d\n",
                binding->path[0] != '\0' ? binding->path : "none", probe_locale.icu_available(),
                probe_locale.icu_symbols_missing());
    return 0;
}

int command_chars() {
    const LSCharTable* table = LSInitCharFunctions(&LSCharFunctions);
    std::string leads;
    for (int b = 0; b < 256; ++b) {
        if (ls_char_length(table, static_cast<uint8_t>(b)) != 2) continue;
        int last = b;
        while (last < 255 && ls_char_length(table, static_cast<uint8_t>(last + 1)) == 2) ++last;
        char range[16];
        std::snprintf(range, sizeof range, "%s%02X-%02X", leads.empty() ? "" : ",", b, last);
        leads += range;
        b = last;
    }
    std::printf("charset=%s multibyte=%d leads=%s\n",
                UTLocale::charset_from_environment(1)->canonical->name, table->multibyte,
                leads.empty() ? "none" : leads.c_str());
    return 0;
}

// The converter from source to target that needs nothing but the rows, or
// null when the pair needs UTF-16LE in between.
std::unique_ptr<CharsetConverterBase> direct_converter(const UTCharsetInfo* target,
                                                       const UTCharsetInfo* source) {
    std::unique_ptr<CharsetConverterBase> candidates[] = {
        std::make_unique<IdentityCharsetConverter>(&probe_locale, target, source),
        std::make_unique<UTF8ToUTF16CharsetConverter>(&probe_locale, target, source),
        std::make_unique<CESU8ToUTF16CharsetConverter>(&probe_locale, target, source),
        std::make_unique<UTF16ToUTF8CharsetConverter>(&probe_locale, target, source),
        std::make_unique<UTF16ToCESU8CharsetConverter>(&probe_locale, target, source),
        std::make_unique<UTF16SwapEndianCharsetConverter>(&probe_locale, target, source),
    };
    for (auto& candidate : candidates)
        if (candidate->valid) return std::move(candidate);
    return nullptr;
}

// The direct Unicode converter, else the ICU converter when it is valid,
// else the last resort.
template <typename ICUConverter, typename LastResort>
std::unique_ptr<CharsetConverterBase> hub_converter(const UTCharsetInfo* target,
                                                    const UTCharsetInfo* source) {
    if (auto converter = direct_converter(target, source)) return converter;
    auto icu = std::make_unique<ICUConverter>(&probe_locale, target, source);
    if (icu->valid) return icu;
    return std::make_unique<LastResort>(&probe_locale, target, source);
}

std::unique_ptr<CharsetConverterBase> to_hub(const UTCharsetInfo* source) {
    return hub_converter<ToUTF16ICUCharsetConverter, ToUTF16LastResortCharsetConverter>(
        probe_locale.utf16le, source);
}

std::unique_ptr<CharsetConverterBase> from_hub(const UTCharsetInfo* target) {
    return hub_converter<FromUTF16ICUCharsetConverter, FromUTF16LastResortCharsetConverter>(
        target, probe_locale.utf16le);
}

// A chain of one or two converters; the second reads what the first wrote.
class Chain {
public:
    Chain(const UTCharsetInfo* source, const UTCharsetInfo* target, uint8_t stop_on) {
        if (auto direct = direct_converter(target, source)) {
            stages_.push_back(std::move(direct));
        } else {
            stages_.push_back(to_hub(source));
            stages_.push_back(from_hub(target));
        }
        for (auto& stage : stages_) stage->stop_on = stop_on;
    }

    // Converts one piece and writes the result; false after a stop.
    bool feed(const char* data, size_t size, bool end_of_input, FILE* out) {
        std::string middle;
        std::string first_input(data, size);
        const std::string* input = &first_input;
        for (size_t i = 0; i < stages_.size(); ++i) {
            std::string produced;
            if (!run(*stages_[i], *input, end_of_input, &produced)) {
                if (i + 1 == stages_.size()) std::fwrite(produced.data(), 1, produced.size(), out);
                return false;
            }
            middle.swap(produced);
            input = &middle;
        }
        std::fwrite(middle.data(), 1, middle.size(), out);
        return true;
    }

    int worst() const { return worst_; }
    int status() const {
        int bits = 0;
        for (const auto& stage : stages_) bits |= stage->status;
        return bits;
    }

private:
    bool run(CharsetConverterBase& stage, const std::string& input, bool end_of_input,
             std::string* output) {
        const char* src = input.data();
        const char* src_end = src + input.size();
        char buffer[4096];
        PivotBuffer pivot;
        pivot.end = pivot.data;
        for (;;) {
            char* dst = buffer;
            int result = stage.convert(&pivot, &dst, buffer + sizeof buffer, &src, src_end,
                                       end_of_input);
            output->append(buffer, static_cast<size_t>(dst - buffer));
            if (result >= UT_CONV_INVALID) {
                worst_ = std::max(worst_, result);
                return false;
            }
            if (result == UT_CONV_OK && src == src_end) return true;
        }
    }

    std::vector<std::unique_ptr<CharsetConverterBase>> stages_;
    int worst_ = 0;
};

int command_conv(const std::vector<std::string>& names, unsigned long long stop_on,
                 unsigned long long chunk) {
    if (names.size() != 2 || chunk == 0 || stop_on > 7) return probe_usage();
    const UTCharsetInfo* source = UTLocale::find_charset(names[0].c_str(), 0xFFFFFFFFu);
    const UTCharsetInfo* target = UTLocale::find_charset(names[1].c_str(), 0xFFFFFFFFu);
    if (source == nullptr || target == nullptr) {
        std::fprintf(stderr, "i18nprobe: unknown character set %s\n",
                     (source == nullptr ? names[0] : names[1]).c_str());
        return kProbeUsageExit;
    }
    Chain chain(source, target, static_cast<uint8_t>(stop_on));
    std::vector<char> piece(std::min<unsigned long long>(chunk, 1u << 20));
    bool going = true;
    for (;;) {
        size_t got = 0;
        while (got < piece.size()) {
            ssize_t n = read(STDIN_FILENO, piece.data() + got, piece.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        bool end = got == 0;
        going = chain.feed(piece.data(), got, end, stdout);
        if (!going || end) break;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "worst=%d status=%d\n", chain.worst(), chain.status());
    return chain.worst() == 0 ? 0 : 1;
}

}  // namespace

int probe_charset_command(int argc, char** argv) {
    std::string command = argv[1];
    std::vector<std::string> names;
    unsigned long long stop_on = 0, chunk = 65536;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (command == "conv" && (arg == "-stop" || arg == "-chunk")) {
            if (i + 1 >= argc || !parse_number(argv[i + 1], arg == "-stop" ? &stop_on : &chunk))
                return probe_usage();
            ++i;
        } else {
            names.push_back(arg);
        }
    }
    if (command == "charset") return command_charset(names);
    if (command == "env" && names.empty()) return command_env();
    if (command == "chars" && names.empty()) return command_chars();
    if (command == "icu" && names.empty()) return command_icu();
    if (command == "conv") return command_conv(names, stop_on, chunk);
    if (command == "charset" || command == "env" || command == "chars" || command == "icu")
        return probe_usage();
    return kProbeNotMine;
}
