// The conversion file, the locale's map caches and the single-byte map
// converters.
#include "utils/locale/ut_sbcs_converters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "utils/locale/ut_conversion_test_env.h"
#include "utils/locale/ut_cvf_file.h"
#include "utils/locale/ut_icu_converters.h"

namespace {

const UTCharsetInfo* row(const char* name) { return UTLocale::find_charset(name, 0xFFFFFFFFu); }

// These are filled during static initialisation, before any test runs, so find_charset has to work
// without a fixture.
const UTCharsetInfo* const latin1 = row("ISO-8859-1");
const UTCharsetInfo* const cp1252 = row("windows-1252");
const UTCharsetInfo* const koi8r = row("KOI8-R");

// Each test builds a conversion file in memory, writes it as the fixture and reads one pair back
// through ut_read_cvf_map. The tables are filled with a single byte value, so one byte is enough
// to tell which table was read.
class CvfFileTest : public ::testing::Test {
protected:
    // The table read for windows-1252 -> ISO-8859-1, or -1 when none.
    int read_fill() {
        uint8_t table[128];
        // No table in these tests is filled with 0xEE, so finding it after a failed read shows
        // that the first byte was left alone.
        std::memset(table, 0xEE, sizeof table);
        if (!ut_read_cvf_map(table, latin1, cp1252)) {
            EXPECT_EQ(table[0], 0xEE) << "a failed read changed the destination";
            return -1;
        }
        return table[0];
    }

    ConversionTestEnv env;
    CvfBuilder builder;
};

TEST_F(CvfFileTest, ValidFileGivesThePairsTable) {
    // Names get their indices in list order, so windows-1252 is 0 and ISO-8859-1 is 1. A table is
    // addressed by source index, then target index: (0, 1) is windows-1252 to ISO-8859-1.
    std::string file = builder.build({"windows-1252", "ISO-8859-1"});
    builder.add_table(file, 0, 1, 0x41);
    builder.add_table(file, 1, 0, 0x42);
    env.write_fixture(file);
    EXPECT_EQ(read_fill(), 0x41);
    uint8_t table[128];
    // ut_read_cvf_map takes the target before the source, so this asks for the opposite direction,
    // entry (1, 0). Looking at byte 127 shows that the table was copied to its end.
    ASSERT_EQ(ut_read_cvf_map(table, cp1252, latin1), 1);
    EXPECT_EQ(table[127], 0x42);
    EXPECT_EQ(ut_read_cvf_map(table, koi8r, cp1252), 0);  // not named
}

TEST_F(CvfFileTest, MissingFileGivesNothing) { EXPECT_EQ(read_fill(), -1); }

TEST_F(CvfFileTest, HeaderMustCarryTheVersionWithinItsLength) {
    // The tag may stand anywhere in the header, but it needs its closing semicolon: "version=2"
    // alone is refused just like another version or an empty header.
    struct Case {
        std::string header;
        int expected;
    } cases[] = {{"version=2;", 0x41}, {"x version=2; y", 0x41}, {"version=3;", -1},
                 {"version=2", -1}, {"", -1}};
    for (const Case& c : cases) {
        // The header has to be set before build, which lays out the file around it.
        builder.header = c.header;
        std::string file = builder.build({"windows-1252", "ISO-8859-1"});
        builder.add_table(file, 0, 1, 0x41);
        env.write_fixture(file);
        EXPECT_EQ(read_fill(), c.expected) << "header '" << c.header << "'";
    }
}

TEST_F(CvfFileTest, HeaderCutShortBeforeTheVersionGivesNothing) {
    // L says 9: the tag's last byte lies outside the header.
    std::string file = builder.build({"windows-1252", "ISO-8859-1"});
    builder.add_table(file, 0, 1, 0x41);
    // Byte 4 is the header length. The tag version=2; takes ten bytes, so a length of 9 leaves out
    // the semicolon.
    file[4] = 9;
    env.write_fixture(file);
    EXPECT_EQ(read_fill(), -1);
}

TEST_F(CvfFileTest, EntryBits) {
    // Either of the two top bits is enough to mark an entry as present. With neither set, the pair
    // counts as having no table.
    struct Case {
        uint32_t bits;
        int expected;
    } cases[] = {{0x80000000u, 0x41}, {0x40000000u, 0x41}, {0xC0000000u, 0x41}, {0, -1}};
    for (const Case& c : cases) {
        std::string file = builder.build({"windows-1252", "ISO-8859-1"});
        builder.add_table(file, 0, 1, 0x41, c.bits);
        env.write_fixture(file);
        EXPECT_EQ(read_fill(), c.expected) << std::hex << c.bits;
    }
}

TEST_F(CvfFileTest, DamagedFilesGiveNothing) {
    std::string good = builder.build({"windows-1252", "ISO-8859-1"});
    builder.add_table(good, 0, 1, 0x41);
    // Position of the matrix entry for source 0 and target 1, which one of the cases below
    // overwrites.
    const size_t entry = builder.entry_offset(0, 1);
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    // Changes a copy, so that good stays whole and each case carries just one kind of damage.
    auto with_u32 = [&](size_t at, uint32_t value) {
        std::string bent = good;
        CvfBuilder::set_u32(bent, at, value);
        return bent;
    };
    // The matrix offset takes bytes 0 to 3, the header length byte 4 and the ten header bytes 5 to
    // 14. The name count therefore starts at 15 and the first name's length at 19.
    cases.push_back({"N = 0", with_u32(15, 0)});
    // Keeps the count and five bytes after it, which end inside the first name.
    cases.push_back({"cut in the names", good.substr(0, 15 + 4 + 5)});
    cases.push_back({"zero-length name", [&] {
                         std::string bent = good;
                         bent[19] = 0;
                         return bent;
                     }()});
    // An offset equal to the file size puts the first entry exactly at the end, the smallest
    // offset with no byte behind it.
    cases.push_back({"matrix past the end", with_u32(0, static_cast<uint32_t>(good.size()))});
    // Here a bounds check in 32-bit arithmetic could be fooled: 0xFFFFFFF0 plus 0x10 wraps to 0.
    cases.push_back({"matrix far past the end", with_u32(0, 0xFFFFFFF0u)});
    // The top bit stays set, so the entry still counts as present and only its offset is at fault.
    cases.push_back({"table offset past the end",
                     with_u32(entry, 0x80000000u | static_cast<uint32_t>(good.size()))});
    // The table was appended last, so dropping one byte leaves 127 of its 128.
    cases.push_back({"table cut short", good.substr(0, good.size() - 1)});
    cases.push_back({"empty file", std::string()});
    for (const Case& c : cases) {
        env.write_fixture(c.bytes);
        EXPECT_EQ(read_fill(), -1) << c.what;
    }
}

TEST_F(CvfFileTest, EntryIndexIsNeverTakenModulo32Bits) {
    // N = 2^30: the entry of (1, 0) lies 2^32 bytes past the matrix, which
    // a 32-bit sum would wrap onto the entry of (0, 0).
    builder.count_override = 0x40000000u;
    // The names are in reverse order here, so the pair has source index 1 and target index 0. Its
    // entry number is 1 * 2^30 + 0, and four bytes per entry make that 2^32.
    std::string file = builder.build({"ISO-8859-1", "windows-1252"});
    // Entry (0, 0) holds a usable table, so a wrapped offset would show up as 0x41 instead of -1.
    builder.add_table(file, 0, 0, 0x41);
    env.write_fixture(file);
    EXPECT_EQ(read_fill(), -1);
}

TEST_F(CvfFileTest, IndexRulesForRepeatedLateAndUnknownNames) {
    struct Case {
        std::initializer_list<const char*> names;
        uint32_t source_index, target_index;
    } cases[] = {
        // The walk ends when the second side is found.
        {{"windows-1252", "ISO-8859-1", "windows-1252"}, 0, 1},
        // A later name of a side replaces the earlier index until then.
        {{"windows-1252", "cp1252", "ISO-8859-1"}, 1, 2},
        {{"ISO-8859-1", "windows-1252", "cp1252"}, 1, 0},
        // Names no row knows are skipped, but count.
        {{"no-such-charset", "windows-1252", "latin1"}, 1, 2},
    };
    for (const Case& c : cases) {
        std::string file = builder.build(c.names);
        // Every pair gets a table filled with its own indices, so the value read tells which ones
        // were chosen. The second case expects 0x12, source 1 and target 2; 0x02 would mean that
        // the first name had been kept.
        for (uint32_t i = 0; i < builder.count; ++i)
            for (uint32_t j = 0; j < builder.count; ++j)
                builder.add_table(file, i, j, static_cast<uint8_t>(0x10 * i + j));
        env.write_fixture(file);
        EXPECT_EQ(read_fill(), static_cast<int>(0x10 * c.source_index + c.target_index))
            << *c.names.begin() << "...";
    }
}

class MapCacheTest : public ::testing::Test {
protected:
    ConversionTestEnv env;
    CvfBuilder builder;
};

TEST_F(MapCacheTest, FailedPairIsRememberedUntilTheCacheIsCleared) {
    // In a locale without ICU, a pair that has no table in the file gets no map at all.
    auto locale = env.locale_without_icu();
    // Both names are listed but no table is added, so the lookup finds the file and still fails.
    std::string empty = builder.build({"windows-1252", "ISO-8859-1"});
    env.write_fixture(empty);
    EXPECT_EQ(locale->find_bytemap(latin1, cp1252, 1), nullptr);
    std::string full = empty;
    builder.add_table(full, 0, 1, 0xBB);
    // The table is now on disk, yet the next lookup must still answer null from the remembered
    // failure.
    env.write_fixture(full);
    EXPECT_EQ(locale->find_bytemap(latin1, cp1252, 1), nullptr) << "the file was read again";
    locale->clear_bytemap_cache();
    const UTBytemapEntry* entry = locale->find_bytemap(latin1, cp1252, 1);
    ASSERT_NE(entry, nullptr);
    // The file's 128 bytes serve only the upper half of the map. 0x41 maps to itself, while 0x80
    // and 0xFF, the two ends of the upper half, hold the fill value.
    EXPECT_EQ(entry->map[0x41], 0x41);
    EXPECT_EQ(entry->map[0x80], 0xBB);
    EXPECT_EQ(entry->map[0xFF], 0xBB);
    // The same pointer comes back, so a successful pair is cached as well.
    EXPECT_EQ(locale->find_bytemap(latin1, cp1252, 1), entry);
}

// Covers a set paired with itself, a multi-byte source and a missing target.
TEST_F(MapCacheTest, RejectsPairsThatAreNoSingleBytePair) {
    auto locale = env.locale_without_icu();
    EXPECT_EQ(locale->find_bytemap(latin1, latin1, 1), nullptr);
    EXPECT_EQ(locale->find_bytemap(latin1, row("UTF-8"), 1), nullptr);
    EXPECT_EQ(locale->find_bytemap(nullptr, cp1252, 1), nullptr);
}

TEST_F(MapCacheTest, EveryPairOfARingGetsItsICUMap) {
    auto locale = env.locale_with_icu();
    const UTCharsetInfo* targets[] = {latin1, row("ISO-8859-15"), row("IBM850")};
    for (const UTCharsetInfo* target : targets) {
        const UTBytemapEntry* entry = locale->find_bytemap(target, cp1252, 1);
        ASSERT_NE(entry, nullptr) << target->canonical->name;
        uint8_t expected[128];
        ASSERT_EQ(ut_icu_bytemap(locale.get(), expected, target, cp1252), 1);
        // ut_icu_bytemap fills 128 entries, for the bytes 0x80 to 0xFF, so they are compared with
        // the map from index 128 on.
        EXPECT_EQ(std::memcmp(entry->map + 128, expected, 128), 0) << target->canonical->name;
    }
    // KOI8-R lacks a character of the high half: ICU cannot build it.
    EXPECT_EQ(locale->find_bytemap(koi8r, cp1252, 1), nullptr);
}

TEST_F(MapCacheTest, Utf16MapOfSingleByteRows) {
    auto locale = env.locale_without_icu();
    const uint16_t* map = locale->sbcs_to_utf16_map(cp1252);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map[0x41], 0x41);
    // In windows-1252 the byte 0x80 is the euro sign, U+20AC, so this entry differs from its
    // index.
    EXPECT_EQ(map[0x80], 0x20AC);
    EXPECT_EQ(locale->sbcs_to_utf16_map(cp1252), map);
    EXPECT_EQ(locale->sbcs_to_utf16_map(row("UTF-8")), nullptr);
    // Asked twice on purpose: the second answer for an unsuitable row must be null like the first.
    EXPECT_EQ(locale->sbcs_to_utf16_map(row("UTF-8")), nullptr);
    EXPECT_EQ(locale->sbcs_to_utf16_map(nullptr), nullptr);
}

class MapConverterTest : public ::testing::Test {
protected:
    ConversionTestEnv env;
    // Declared after env, because its initialiser uses env and it must be destroyed before env is.
    std::unique_ptr<UTLocale> locale = env.locale_without_icu();
};

TEST_F(MapConverterTest, WritesUnitsAtAnOddAddress) {
    SBCSToUTF16MapCharsetConverter converter(locale.get(), locale->utf16le, cp1252);
    ASSERT_TRUE(converter.valid);
    char buffer[16] = {};
    const char input[] = "A\x80";
    const char* src = input;
    // Starting at buffer + 1 leaves 8 bytes up to the limit, twice what the two units need. The
    // call therefore ends with UT_CONV_OK and dst at buffer + 5.
    char* dst = buffer + 1;
    EXPECT_EQ(converter.convert(nullptr, &dst, buffer + 9, &src, input + 2, 1), UT_CONV_OK);
    EXPECT_EQ(dst, buffer + 5);
    // The explicit length keeps the zero byte of the first unit, which would otherwise end the
    // string.
    EXPECT_EQ(std::string(buffer + 1, 4), std::string("A\x00\xac\x20", 4));
}

TEST_F(MapConverterTest, OneFreeByteHoldsTheHighByteForTheNextCall) {
    SBCSToUTF16MapCharsetConverter converter(locale.get(), locale->utf16le, cp1252);
    char buffer[8] = {};
    // The literal is split because \x80B would be read as one longer hex escape.
    const char input[] = "\x80" "B";
    const char* src = input;
    char* dst = buffer;
    // 0x80 becomes 0x20AC. Its low byte 0xAC fills the only free byte and 0x20 is held, so the
    // source has moved on by one although half of the unit is still to come.
    EXPECT_EQ(converter.convert(nullptr, &dst, buffer + 1, &src, input + 2, 0), UT_CONV_OUTPUT_FULL);
    EXPECT_EQ(src, input + 1);
    EXPECT_EQ(dst, buffer + 1);
    // dst continues where the first call ended, so the held 0x20 lands right behind 0xAC, followed
    // by 0x42 0x00 for the B.
    EXPECT_EQ(converter.convert(nullptr, &dst, buffer + 8, &src, input + 2, 0), UT_CONV_OK);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(dst - buffer)), std::string("\xac\x20" "B\x00", 4));
}

TEST_F(MapConverterTest, BigEndianTargetGetsTheHighByteFirst) {
    SBCSToUTF16MapCharsetConverter converter(locale.get(), locale->utf16be, cp1252);
    ASSERT_TRUE(converter.valid);
    char buffer[4];
    const char input[] = "\x80";
    const char* src = input;
    char* dst = buffer;
    converter.convert(nullptr, &dst, buffer + 4, &src, input + 1, 1);
    EXPECT_EQ(std::string(buffer, 2), "\x20\xac");
}

TEST_F(MapConverterTest, LongInputInEitherOrderAndAnyRoom) {
    const uint16_t* map = locale->sbcs_to_utf16_map(cp1252);
    ASSERT_NE(map, nullptr);
    std::string input;
    // Steps of 7 pass through all 256 byte values in 256 steps, and i / 256 shifts each later
    // round by one. The 700 bytes make 87 blocks of eight and a tail of four, with both pure ASCII
    // and mixed blocks; the first block is 0, 7, ... 49.
    for (int i = 0; i < 700; ++i) input += static_cast<char>(i * 7 + i / 256);
    for (const UTCharsetInfo* target : {locale->utf16le, locale->utf16be}) {
        const bool big_endian = target == locale->utf16be;
        std::string expected;
        for (unsigned char b : input) {
            uint16_t unit = map[b];
            char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit);
            expected += big_endian ? std::string{high, low} : std::string{low, high};
        }
        // Room 1 splits every unit, 7 ends the first call in the middle of a unit, 16 is exactly
        // one block, 17 is a block and half a unit, and 4096 takes all 1400 output bytes in one
        // call.
        for (size_t room : {1, 7, 16, 17, 4096}) {
            // A fresh converter for each room, so that no held byte is carried over from the
            // previous run.
            SBCSToUTF16MapCharsetConverter converter(locale.get(), target, cp1252);
            std::string output;
            const char* src = input.data();
            std::vector<char> buffer(room);
            // Room 1 needs 1400 calls. The limit of 4000 ends the loop if a converter stops making
            // progress.
            for (int calls = 0; calls < 4000 && output.size() < expected.size(); ++calls) {
                char* dst = buffer.data();
                converter.convert(nullptr, &dst, buffer.data() + room, &src, input.data() + input.size(), 1);
                output.append(buffer.data(), static_cast<size_t>(dst - buffer.data()));
            }
            EXPECT_EQ(output, expected) << target->canonical->name << " room " << room;
        }
    }
}

TEST_F(MapConverterTest, ValidityAndClose) {
    // The first pair fails for its multi-byte source, the second for a target whose units are not
    // two bytes wide.
    EXPECT_FALSE(SBCSToUTF16MapCharsetConverter(locale.get(), locale->utf16le, row("UTF-8")).valid);
    EXPECT_FALSE(SBCSToUTF16MapCharsetConverter(locale.get(), latin1, cp1252).valid);
    SBCSToUTF16MapCharsetConverter converter(locale.get(), locale->utf16le, cp1252);
    EXPECT_EQ(converter.may_substitute(), 0);
    converter.close();
    EXPECT_FALSE(converter.valid);
    char buffer[4];
    const char* src = "A";
    char* dst = buffer;
    EXPECT_EQ(converter.convert(nullptr, &dst, buffer + 4, &src, src + 1, 1), UT_CONV_ICU_FAILURE);
}

TEST_F(MapConverterTest, BytemapConvertsWhatFits) {
    CvfBuilder builder;
    std::string file = builder.build({"windows-1252", "ISO-8859-1"});
    builder.add_table(file, 0, 1, 0x3F);
    // The file must be in place before the converter is built, since its constructor looks the map
    // up and a failed lookup would be remembered.
    env.write_fixture(file);
    BytemapCharsetConverter converter(locale.get(), latin1, cp1252);
    ASSERT_TRUE(converter.valid);
    char buffer[2];
    const char input[] = "A\x80" "C";
    const char* src = input;
    char* dst = buffer;
    // Three input bytes meet room for two. A maps to itself, 0x80 becomes the fill value 0x3F,
    // which is '?', and C is left for a later call.
    EXPECT_EQ(converter.convert(nullptr, &dst, buffer + 2, &src, input + 3, 1), UT_CONV_OUTPUT_FULL);
    EXPECT_EQ(std::string(buffer, 2), "A?");
    EXPECT_EQ(src, input + 2);
    EXPECT_EQ(converter.may_substitute(), 0);
}

}  // namespace
