// Threads converting different single-byte pairs through one shared locale
// while its caches fill give the single-threaded results.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "utils/locale/ut_conversion_test_env.h"
#include "utils/locale/ut_converter_select.h"

namespace {

struct Pair {
    const UTCharsetInfo* source;
    const UTCharsetInfo* target;
};

std::vector<Pair> single_byte_pairs() {
    std::vector<const UTCharsetInfo*> rows;
    for (const UTCharsetInfo& row : UTLocale::_charset_info)
        if (row.max_bytes == 1) rows.push_back(&row);
    std::vector<Pair> pairs;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The stride spreads the targets over the table: row 0 goes to row 3 and row 1 to row 10,
        // wrapped at the row count.
        pairs.push_back({rows[i], rows[(i * 7 + 3) % rows.size()]});
        pairs.push_back({rows[i], UTLocale::find_charset("UTF-8", 0xFFFFFFFFu)});
    }
    return pairs;
}

std::string all_bytes() {
    std::string text;
    // Zero is left out, which gives 255 bytes. The counter is an int because a byte-wide one could
    // never reach 256.
    for (int b = 1; b < 256; ++b) text.push_back(static_cast<char>(b));
    return text;
}

std::string convert(UTLocale* locale, const Pair& pair, const std::string& text) {
    CharsetConverter converter(locale, pair.target, pair.source);
    // Four bytes for each input byte is enough, since the widest target used here, UTF-8, takes at
    // most four per character.
    std::string out(text.size() * 4, '\0');
    size_t written = 0;
    converter.convert(&out[0], out.size(), &written, text.data(), text.size());
    converter.close();
    out.resize(written);
    return out;
}

TEST(SharedLocaleThreads, ConcurrentConversionsMatchSingleThreaded) {
    ConversionTestEnv env;
    env.use_shipped_file();
    const std::vector<Pair> pairs = single_byte_pairs();
    const std::string text = all_bytes();
    std::vector<std::string> expected;
    {
        // The expected results come from a locale of their own, so the shared one still has its
        // caches to fill when the threads start.
        auto alone = env.locale_with_icu();
        // locale_with_icu() unsets ZQDIR before it returns, so the conversion file has to be made
        // findable again before the first conversion.
        env.use_shipped_file();
        for (const Pair& pair : pairs) expected.push_back(convert(alone.get(), pair, text));
    }
    auto shared = env.locale_with_icu();
    env.use_shipped_file();
    constexpr size_t THREADS = 8;
    std::vector<std::vector<std::string>> results(THREADS);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < THREADS; ++t) {
        // The thread number is captured by value because the loop goes on changing t while earlier
        // threads run.
        threads.emplace_back([&, t] {
            // Each thread walks the pairs from its own start.
            for (size_t k = 0; k < pairs.size(); ++k) {
                size_t index = (k + t * 5) % pairs.size();
                results[t].resize(pairs.size());
                // A thread writes only to its own element of results, which was sized before the
                // threads started, so the results need no lock.
                results[t][index] = convert(shared.get(), pairs[index], text);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < THREADS; ++t)
        for (size_t k = 0; k < pairs.size(); ++k)
            EXPECT_EQ(results[t][k], expected[k])
                << "thread " << t << " " << pairs[k].source->canonical->name << " -> "
                << pairs[k].target->canonical->name;
}

}  // namespace
