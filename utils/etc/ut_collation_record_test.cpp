/*
 * Exercises the collation record through each of its outside forms: the raw bytes, a file, a token
 * and the token's hex text. The fixture gives each test a new temporary directory, and most tests
 * first fill the record with a known pattern so that bytes a call missed, or should have left
 * alone, can be told apart. Whole records are compared with memcmp, so the padding between fields
 * counts as much as the fields. The round trip passes one record from file to hex to token, each
 * stage taking the result of the one before.
 */
#include "utils/etc/ut_collation_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "utils/etc/ut_collation_tailoring.h"
#include "utils/etc/ut_memory.h"

namespace {

class CollationRecord : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the XXXXXX in place with the name it made.
        char pattern[] = "/tmp/ut_collation_recordXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so a test that writes a file under a new name
        // must add the name here. Unlinking a name that was not created just fails.
        for (const char* name : {"a.col", "b.col", "short.col"}) unlink(path(name).c_str());
        rmdir(dir_.c_str());
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }

    static const uint8_t* bytes(const UTCollationDefinition& r) { return reinterpret_cast<const uint8_t*>(&r); }

    std::string dir_;
};

// Reads two digits at a time, so "0200" gives the bytes 2 and 0. An odd last digit is dropped, and
// a pair that is not hex makes std::stoi throw.
std::vector<uint8_t> from_hex(const char* text) {
    std::vector<uint8_t> out;
    for (const char* p = text; p[0] && p[1]; p += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

TEST_F(CollationRecord, ClearSetsTheDefaultOptionsLittleEndian) {
    UTCollationDefinition r;
    // The 0x55 fill makes any byte that the clear leaves unwritten fail the zero check below.
    std::memset(&r, 0x55, sizeof r);
    collation_record_clear(&r);
    const uint8_t* b = bytes(r);
    EXPECT_EQ(b[528], 'n');
    EXPECT_EQ(b[532], 'n');
    EXPECT_EQ(b[536], 'p');
    // With 'n' in byte 528 and zeros in the three bytes after it, the low byte comes first
    // whatever the machine's own order.
    EXPECT_EQ(b[529] | b[530] | b[531], 0);
    for (size_t i = 0; i < sizeof r; ++i) {
        if (i != 528 && i != 532 && i != 536) {
            ASSERT_EQ(b[i], 0) << i;
        }
    }
}

TEST_F(CollationRecord, RoundTripThroughFileHexAndToken) {
    const UTCollationInfo* row = UTLocale::find_collation_by_label("1252LATIN1");
    ASSERT_NE(row, nullptr);
    CollationTailoring tailoring('A');
    // The tailoring's destructor passes this text to ut_free, so a string literal must not be
    // stored here. It has to be set before set_sort_type, which builds "de@collation=phonebook"
    // from it.
    tailoring.locale_text = ut_strdup("de");
    ASSERT_EQ(tailoring.set_sort_type(UT_SORT_PHONEBOOK), 1);
    UTCollationDefinition original;
    std::memset(&original, 0x55, sizeof original);
    collation_record_from_info(&original, row, "windows-1252", row->charset->legacy_table, tailoring);
    const uint8_t* b = bytes(original);
    EXPECT_STREQ(original.label, "1252LATIN1");
    EXPECT_STREQ(original.charset_name, "windows-1252");
    EXPECT_EQ(original.description[0], '\0');
    EXPECT_EQ(original.type, 'L');
    EXPECT_EQ(collation_record_get_int(&original.case_option), 'A');
    EXPECT_EQ(collation_record_get_int(&original.accent_option), 'y');
    EXPECT_STREQ(original.icu_locale, "de@collation=phonebook");
    // These are bytes outside the text, option and table contents. They must be zero despite the
    // 0x55 fill, otherwise equal collations could give different files and tokens.
    EXPECT_EQ(b[526] | b[527] | b[541] | b[542] | b[543] | b[544] | b[545] | b[546] | b[547], 0);
    EXPECT_EQ(std::memcmp(b + 548, row->charset->legacy_table, UT_LEGACY_TABLE_SIZE), 0);

    ASSERT_EQ(collation_record_write(path("a.col").c_str(), &original), 1);
    struct stat st;
    ASSERT_EQ(stat(path("a.col").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1828);
    UTCollationDefinition read_back;
    ASSERT_EQ(collation_record_read(path("a.col").c_str(), &read_back), 1);
    EXPECT_EQ(std::memcmp(&read_back, &original, sizeof original), 0);

    char* hex = collation_record_to_hex(&read_back);
    ASSERT_NE(hex, nullptr);
    // 2 characters for "0x" and 2 * (2 + 1828) = 3660 for the bytes make 3662.
    EXPECT_EQ(std::strlen(hex), 3662u);
    EXPECT_EQ(std::string(hex, 6), "0x0200");
    EXPECT_EQ(std::string(hex + 6, 8), "31323532");  // the label "1252..."
    // Skips "0x", leaving 3660 digits that decode to the 2 header bytes and the 1828 of the
    // record.
    std::vector<uint8_t> token = from_hex(hex + 2);
    ut_free(hex);
    ASSERT_EQ(token.size(), 1830u);
    UTCollationDefinition accepted;
    ASSERT_EQ(collation_record_accept(token.data(), token.size(), &accepted), 1);
    EXPECT_EQ(std::memcmp(&accepted, &original, sizeof original), 0);
}

TEST_F(CollationRecord, TokenRefusalsLeaveTheRecordAlone) {
    UTCollationDefinition source;
    collation_record_make_custom(&source, "MINE", "mine", UTLocale::_charset_info[0].legacy_table, "US-ASCII");
    // A header byte of 3 puts the record at offset 3, so the token is 1831 bytes long and byte 2
    // is filler. This shows that the offset is taken from the header and not fixed at 2.
    std::vector<uint8_t> token(3 + sizeof source, 0);
    token[0] = 3;
    std::memcpy(token.data() + 3, &source, sizeof source);

    UTCollationDefinition target;
    std::memset(&target, 0x55, sizeof target);
    const UTCollationDefinition untouched = target;
    EXPECT_EQ(collation_record_accept(token.data(), token.size() - 1, &target), 0);
    EXPECT_EQ(collation_record_accept(token.data(), token.size() + 1, &target), 0);
    token[1] = 1;
    EXPECT_EQ(collation_record_accept(token.data(), token.size(), &target), 0);
    EXPECT_EQ(collation_record_accept(token.data(), 1, &target), 0);
    EXPECT_EQ(std::memcmp(&target, &untouched, sizeof target), 0);
    // Putting the 0 back is enough to have the same token accepted, so the refusals above came
    // from the length or the second byte and not from the record.
    token[1] = 0;
    EXPECT_EQ(collation_record_accept(token.data(), token.size(), &target), 1);
    EXPECT_EQ(std::memcmp(&target, &source, sizeof target), 0);
}

TEST_F(CollationRecord, ShortOrMissingFileLeavesTheRecordAlone) {
    FILE* f = std::fopen(path("short.col").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // One byte less than a record, the closest a short file can come to being accepted.
    std::vector<char> part(1827, 'x');
    std::fwrite(part.data(), 1, part.size(), f);
    std::fclose(f);
    UTCollationDefinition r;
    collation_record_clear(&r);
    const UTCollationDefinition before = r;
    EXPECT_EQ(collation_record_read(path("short.col").c_str(), &r), 0);
    EXPECT_EQ(collation_record_read(path("missing.col").c_str(), &r), 0);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    EXPECT_EQ(collation_record_write((dir_ + "/no/such/dir.col").c_str(), &r), 0);
}

TEST_F(CollationRecord, CustomFieldsAreCutAndTerminated) {
    std::string long_label(80, 'L');
    std::string long_description(300, 'd');
    UTCollationDefinition r;
    collation_record_make_custom(&r, long_label.c_str(), long_description.c_str(),
                                 UTLocale::_charset_info[0].legacy_table, "US-ASCII");
    // strnlen stops at the end of the field, so the check is sound even where the cut text fills
    // it and leaves no room for a terminator.
    EXPECT_EQ(strnlen(r.label, sizeof r.label), 50u);
    EXPECT_EQ(strnlen(r.description, sizeof r.description), 128u);
    EXPECT_STREQ(r.charset_name, "US-ASCII");
    EXPECT_EQ(r.type, 'L');
    EXPECT_EQ(collation_record_get_int(&r.punctuation_option), 'p');
}

}  // namespace
