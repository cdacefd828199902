// Collations named by a spec with its option text: comparison is
// antisymmetric and reflexive; sort keys made from a text and from a stream
// of it in pieces agree, and their order is the comparison's; case mapping
// of a text and of a stream in pieces agree; the options read back from
// their printed form are the same options.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_locale.h"
#include "fuzz/fuzz_fields.h"
#include "fuzz/fuzz_streams.h"
#include "utils/etc/ut_collation.h"
#include "utils/etc/ut_collation_tailoring.h"
#include "utils/locale/ut_locale.h"

namespace {

int sign(int value)
{
    return (value > 0) - (value < 0);
}

std::string key_of(const UTCollation& collation, const std::string& text)
{
    std::vector<uint8_t> key(collation.key_size_bound(text.size()) + 8);
    size_t n = collation.sort_key(key.data(), key.size(), text.data(), text.size());
    FUZZ_CHECK(n <= key.size());
    return std::string(reinterpret_cast<const char*>(key.data()), n);
}

std::string stream_key_of(const UTCollation& collation, const std::string& text, const std::string& seed)
{
    std::vector<uint8_t> key(collation.key_size_bound(text.size()) + 8);
    FuzzPieceIStream in(text.data(), text.size(), FuzzPieces(seed, 16));
    size_t n = collation.sort_key_stream(key.data(), key.size(), &in);
    FUZZ_CHECK(n <= key.size());
    return std::string(reinterpret_cast<const char*>(key.data()), n);
}

// The prefix key of text under each limit from 0 to past its length.
void check_prefix_keys(const UTCollation& collation, const std::string& text)
{
    std::vector<uint8_t> key(collation.key_size_bound(text.size()) + 8);
    for (int64_t limit = 0; limit <= int64_t(text.size()) + 1; limit += 1 + int64_t(text.size()) / 4) {
        UTBufIStream in(text.data(), uint32_t(text.size()));
        FUZZ_CHECK(collation.sort_key_prefix_stream(key.data(), key.size(), &in, limit) <= key.size());
        UTBufIStream again(text.data(), uint32_t(text.size()));
        FUZZ_CHECK(collation.sort_key_prefix_stream_compat(key.data(), key.size(), &again, limit) <= key.size());
    }
}

void check_case(const UTCollation& collation, const std::string& text, const std::string& seed, bool upper)
{
    std::vector<char> whole(4 * text.size() + 16);
    size_t n = upper ? collation.to_upper(whole.data(), whole.size(), text.data(), text.size())
                     : collation.to_lower(whole.data(), whole.size(), text.data(), text.size());
    FUZZ_CHECK(n <= whole.size());
    FuzzPieceIStream in(text.data(), text.size(), FuzzPieces(seed, 16));
    FuzzPieceOStream out(FuzzPieces(seed, 16), 4 * text.size() + 16);
    size_t m = upper ? collation.to_upper_stream(&out, &in) : collation.to_lower_stream(&out, &in);
    out.close();
    FUZZ_CHECK(m == out.text.size());
    FUZZ_CHECK(out.text == std::string(whole.data(), n));
}

}  // namespace

// Input: NUL-separated texts: the collation spec ("LABEL(options)"), two
// texts to compare. The second text also seeds the piece sizes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::vector<std::string> fields = fuzz_fields(data, size, 3, 3);
    const std::string& spec = fields[0];
    const std::string& a = fields[1];
    const std::string& b = fields[2];

    // The options' printed form reads back to the same options.
    size_t open = spec.find('(');
    if (open != std::string::npos && spec.back() == ')') {
        const std::string options = spec.substr(open + 1, spec.size() - open - 2);
        CollationTailoring first;
        if (first.parse(options.c_str(), 0) == 1) {
            CollationTailoring second;
            FUZZ_CHECK(second.parse(first.option_text(), 0) == 1);
            FUZZ_CHECK(strcmp(first.option_text(), second.option_text()) == 0);
            FUZZ_CHECK(strcmp(first.icu_locale_text(), second.icu_locale_text()) == 0);
        }
    }

    UTLocale* locale = fuzz_icu_locale();
    CollationTailoring tailoring;
    int found = 0;
    const UTCollationInfo* row = UTLocale::parse_collation_spec(spec.c_str(), &tailoring, &found);
    if (row == nullptr)
        return 0;
    const UTCharsetInfo* charset = row->charset != nullptr ? row->charset : locale->os_charset;
    UTCollation collation(nullptr);
    if (!UTCollation::create(&collation, 1, locale, row, charset, nullptr, tailoring))
        return 0;

    const int ab = sign(collation.compare_len(a.data(), a.size(), b.data(), b.size()));
    FUZZ_CHECK(ab == -sign(collation.compare_len(b.data(), b.size(), a.data(), a.size())));
    FUZZ_CHECK(collation.compare_len(a.data(), a.size(), a.data(), a.size()) == 0);

    const std::string key_a = key_of(collation, a);
    const std::string key_b = key_of(collation, b);
    FUZZ_CHECK(stream_key_of(collation, a, b) == key_a);
    FUZZ_CHECK(sign(key_a.compare(key_b)) == ab);
    check_prefix_keys(collation, a);
    check_prefix_keys(collation, "");

    check_case(collation, a, b, true);
    check_case(collation, a, b, false);
    return 0;
}
