// A static object of another unit reads the tables while it is constructed.
#include <gtest/gtest.h>

#include <string>

#include "utils/locale/ut_locale.h"

namespace {

struct StaticReader {
    // Copies its values out of the tables in the initialiser list, which shows that they can be
    // read before main starts.
    StaticReader()
        : utf8_name(UTLocale::_charset_info[53].canonical->name),
          trail_count(UTLocale::_charset_info[53].trail_count(0xE2)),
          euro(UTLocale::_charset_info[46].high_map[0]),
          first_alias(known_locales[0].alias),
          first_collation(UTLocale::_collation_info[0].label) {}
    std::string utf8_name;
    unsigned trail_count;
    uint16_t euro;
    std::string first_alias;
    std::string first_collation;
};

StaticReader reader;

// Compares the copies taken at construction, not the tables themselves, because by now the tables
// would be filled even if they had needed run-time initialisation.
TEST(LocaleTables, ReadableDuringStaticInitialisation) {
    EXPECT_EQ(reader.utf8_name, "UTF-8");
    EXPECT_EQ(reader.trail_count, 2u);
    EXPECT_EQ(reader.euro, 0x20AC);
    EXPECT_EQ(reader.first_alias, "POSIX");
    EXPECT_EQ(reader.first_collation, "C");
}

}  // namespace
