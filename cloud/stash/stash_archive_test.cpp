/*
 * Checks the archive writer and reader against each other and against byte strings composed by
 * hand, then the undo objects that extraction leaves behind. Records made by the builders are
 * entered into the process-wide lists, written to an archive and compared with the expected bytes.
 * Malformed archives go the other way, from composed strings through the loader. The lists, the
 * open file and the settings are shared by the whole process, so a test that handles several
 * archives resets the state between them, and removes the log when it compares the log's full text
 * again.
 */
#include "cloud/stash/stash_archive.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/stash/stash_log.h"
#include "cloud/stash/stash_test_util.h"
#include "utils/etc/ut_memory.h"

namespace {

// Low byte first, so 4096 gives 0x00 0x10. The braces matter: they make a string of these two
// characters, while parentheses would select the count-and-character constructor.
std::string le16(uint16_t value)
{
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// The low byte goes out first and the value then shifts down, so 14 becomes 0E followed by seven
// zero bytes.
std::string le64(uint64_t value)
{
    std::string bytes;
    for (int i = 0; i < 8; ++i, value >>= 8)
        bytes += static_cast<char>(value & 0xFF);
    return bytes;
}

// A text is stored with its NUL and its length field counts it, so "out" takes 4 bytes. An empty
// text takes no bytes at all, which gives the length 0 that marks a missing second text.
std::string text_field(const std::string& text)
{
    return text.empty() ? std::string() : text + '\0';
}

// Records composed byte by byte, independent of the builders.
std::string file_record(char type, char mode, uint64_t offset, uint64_t size, const std::string& name,
                        const std::string& dest = "")
{
    std::string texts = text_field(name) + text_field(dest);
    // The head is 24 bytes: total length at 0, type at 2, mode at 3, data offset at 4, size at 12
    // and the two text lengths at 20 and 22. For "b.txt" and "out" the total is 24 + 6 + 4 = 34.
    return le16(static_cast<uint16_t>(24 + texts.size())) + type + mode + le64(offset) + le64(size) +
           le16(static_cast<uint16_t>(text_field(name).size())) + le16(static_cast<uint16_t>(text_field(dest).size())) +
           texts;
}

std::string entry_record(char type, char flag, const std::string& first, const std::string& second = "")
{
    std::string texts = text_field(first) + text_field(second);
    // The shorter head has no offset or size, so the text lengths sit at 4 and 6 and the texts
    // start at 8. "NAME" with "v" gives 8 + 5 + 2 = 15.
    return le16(static_cast<uint16_t>(8 + texts.size())) + type + flag +
           le16(static_cast<uint16_t>(text_field(first).size())) +
           le16(static_cast<uint16_t>(text_field(second).size())) + texts;
}

std::string trailer(uint64_t offset)
{
    // The four zero bytes are the table's end marker and come before the 17-byte trailer proper,
    // 21 bytes in all. The explicit count 9 keeps the magic's NUL, which a plain C string
    // conversion would drop.
    return std::string(4, '\0') + std::string("VTRX_TOC\0", 9) + le64(offset);
}

// The records of the three lists, in list order.
std::vector<std::string> listed_records()
{
    // Files, environment, commands is also the order in which the writer lays out the table, so
    // the result can be compared directly with an archive's records. Copying by record length
    // keeps the NULs inside.
    std::vector<std::string> records;
    auto take = [&records](c_utils_list_base* list) {
        c_utils_iter_base iter(list);
        for (c_utils_link* link = iter.next(); link != nullptr; link = iter.next()) {
            const Content* entry = static_cast<const Content*>(link);
            records.emplace_back(reinterpret_cast<const char*>(entry->record()), entry->record_length());
        }
    };
    take(&FileContent::entries());
    take(&EnvVar::entries());
    take(&Command::entries());
    return records;
}

void enter(uint8_t* record)
{
    // A fatal assertion returns only from this helper, which is enough to keep record[2], the type
    // byte, from being read through NULL. The entry takes the record over, so callers must not
    // free it afterwards.
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(make_entry_from_record(record, record[2]), 1);
}

using StashArchiveTest = StashDirTest;

TEST_F(StashArchiveTest, WritesTheExpectedBytesAndReadsThemBack)
{
    dir.write("stub", "#!STUB\n");
    dir.write("a.txt", "hello");
    dir.write("b.txt", "xy");
    enter(make_file_record('F', 0, "a.txt", nullptr, 5));
    enter(make_file_record('F', 'r', "b.txt", "out", 2));
    enter(make_file_record('X', 0, "missing.txt", "", 0));
    enter(make_env_record('s', "NAME", "v"));
    enter(make_env_record('a', "PATH", ""));
    enter(make_command_record("/bin/echo", "hi there"));
    enter(make_command_record("/bin/true", nullptr));
    // The stub is 7 bytes, so "hello" lands at offset 7, "xy" at 12 and the table at 14. The
    // optional file is absent from disk, so it stores no data and its record keeps offset 0 and
    // size 0.
    stash_settings.stub_path = "stub";
    ASSERT_EQ(write_archive("a.bin"), 1);
    EXPECT_FALSE(exists("nimbrastash.log"));

    const std::vector<std::string> records = {
        file_record('F', 0, 7, 5, "a.txt"),
        file_record('F', 'r', 12, 2, "b.txt", "out"),
        file_record('X', 0, 0, 0, "missing.txt"),
        entry_record('E', 's', "NAME", "v"),
        entry_record('E', 'a', "PATH"),
        entry_record('C', 0, "/bin/echo", "hi there"),
        entry_record('C', 0, "/bin/true"),
    };
    std::string expected = "#!STUB\nhelloxy";
    for (const std::string& record : records)
        expected += record;
    expected += trailer(14);
    EXPECT_EQ(read_whole("a.bin"), expected);
    // The writer also updates the entries in memory: their offsets and sizes now match those on
    // disk.
    EXPECT_EQ(listed_records(), records);

    // Without the reset the loaded entries would be appended behind the ones just written.
    stash_reset_state();
    ASSERT_EQ(load_table_of_contents("a.bin", false), 1);
    EXPECT_EQ(listed_records(), records);
    TableOfContents* table = stash_existing_table_of_contents();
    ASSERT_NE(table, nullptr);
    EXPECT_GE(table->fd, 0);
    EXPECT_STREQ(table->path, "a.bin");
    EXPECT_EQ(table->size, static_cast<int64_t>(expected.size()));
    FileContent* second = static_cast<FileContent*>(FileContent::entries().first()->next);
    EXPECT_STREQ(second->name(), "b.txt");
    EXPECT_STREQ(second->destination(), "out");
    EXPECT_EQ(second->mode(), 'r');
    EnvVar* append = static_cast<EnvVar*>(EnvVar::entries().first()->next);
    EXPECT_STREQ(append->name(), "PATH");
    EXPECT_EQ(append->value(), nullptr);
}

// What is stored is what was copied, whatever the size taken when added.
TEST_F(StashArchiveTest, FilesThatChangedAfterAddingKeepLaterDataInPlace)
{
    // One replacement is longer than the recorded 3 bytes and one is shorter. With ten bytes "D"
    // moves to offset 11 and the table to 12; with one byte they are at 2 and 3.
    for (const std::string& now : {std::string("0123456789"), std::string("z")}) {
        stash_reset_state();
        // The writer refuses an existing file, so the previous round's archive has to go first.
        unlink("c.bin");
        dir.write("stub", "S");
        dir.write("c.txt", "abc");
        dir.write("d.txt", "D");
        enter(make_file_record('F', 0, "c.txt", nullptr, 3));
        enter(make_file_record('F', 0, "d.txt", nullptr, 1));
        dir.write("c.txt", now);
        stash_settings.stub_path = "stub";
        ASSERT_EQ(write_archive("c.bin"), 1);
        std::string expected = "S" + now + "D" + file_record('F', 0, 1, now.size(), "c.txt") +
                               file_record('F', 0, 1 + now.size(), 1, "d.txt") + trailer(2 + now.size());
        EXPECT_EQ(read_whole("c.bin"), expected) << now;
    }
}

TEST_F(StashArchiveTest, WriterErrors)
{
    dir.write("stub", "S");
    stash_settings.stub_path = "stub";

    dir.write("old.bin", "keep");
    enter(make_command_record("/bin/true", nullptr));
    EXPECT_EQ(write_archive("old.bin"), 0);
    EXPECT_EQ(read_whole("old.bin"), "keep");
    EXPECT_EQ(log_text(), "Failed to open \"old.bin\" file, errno=17, \"File exists\"\n");

    stash_reset_state();
    unlink("nimbrastash.log");
    stash_settings.stub_path = "stub";
    // The recorded size 7 is deliberately wrong: the writer must set it to 0 when the optional
    // file is missing, and log nothing for it. The required file after it then stops the write.
    enter(make_file_record('X', 0, "gone.txt", nullptr, 7));
    enter(make_file_record('F', 0, "nope.txt", nullptr, 0));
    EXPECT_EQ(write_archive("partial.bin"), 0);
    EXPECT_EQ(log_text(), "Failed to open \"nope.txt\" file, errno=2, \"No such file or directory\"\n");
    // A failed write leaves the unfinished archive on disk, so a retry under the same name would
    // be refused until it is removed.
    EXPECT_TRUE(exists("partial.bin"));
    FileContent* optional = FileContent::entries().first();
    EXPECT_EQ(optional->size(), 0u);
    EXPECT_EQ(optional->data_offset(), 0u);

    stash_reset_state();
    unlink("nimbrastash.log");
    // An empty stub and no stored files would put the table at offset 0, which the writer refuses.
    // The reader rejects that offset as well.
    dir.write("empty", "");
    stash_settings.stub_path = "empty";
    enter(make_env_record('s', "A", "b"));
    EXPECT_EQ(write_archive("env.bin"), 0);
    EXPECT_EQ(log_text(), "Failed to generate offset\n");
}

TEST_F(StashArchiveTest, BuildersRefuseEmptyNamesAndOversizedRecords)
{
    // Head 8, 4087 characters and the NUL make exactly 4096, the largest record allowed. One more
    // character gives 4097 and the builder returns NULL.
    std::string program(4096 - 8 - 1, 'p');
    uint8_t* largest = make_command_record(program.c_str(), nullptr);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(stash_get_u16(largest), 4096);
    enter(largest);
    program += 'p';
    EXPECT_EQ(make_command_record(program.c_str(), nullptr), nullptr);
    // The name is 4068 characters, so head, name and NUL take 4093 bytes. "dst" needs 4 more and
    // makes 4097, while "ds" needs 3 and just fits.
    std::string name(4096 - 24 - 4, 'n');
    EXPECT_EQ(make_file_record('F', 0, name.c_str(), "dst", 0), nullptr);
    uint8_t* fits = make_file_record('F', 0, name.c_str(), "ds", 0);
    EXPECT_NE(fits, nullptr);
    // This record was not entered in a list, so it still belongs to the caller.
    ut_free(fits);
    EXPECT_EQ(make_env_record('s', "", "v"), nullptr);
    EXPECT_EQ(make_command_record(nullptr, "x"), nullptr);
    EXPECT_FALSE(exists("nimbrastash.log"));
}

struct CorruptCase {
    const char* what;
    std::string bytes;
    // Serves both as the expected return value and as the number of entries listed afterwards, so
    // a case that loads must hold exactly one record.
    int result;
    const char* line;  // the log without quiet; NULL for none
};

std::string with_table(const std::string& records)
{
    // "STUB" is 4 bytes long, so the table starts at offset 4.
    return "STUB" + records + trailer(4);
}

std::string command_of(size_t total)
{
    // Leaves room for the 8-byte head and the NUL. The total must be at least 10, because an empty
    // text would lose its NUL too and make the record shorter than asked.
    return entry_record('C', 0, std::string(total - 8 - 1, 'p'));
}

const char kSeekLine[] = "Failed to seek on \"t.bin\" file, errno=22, \"Invalid argument\"";
const char kOffsetLine[] = "Failed to load archived offset";

std::vector<CorruptCase> corrupt_cases()
{
    std::string good = entry_record('C', 0, "/bin/true");
    std::string ninth = with_table(good);
    // The last 8 bytes are the offset, so the ninth from the end is the magic's NUL. The reader
    // accepts any of this change, as only the eight letters before it decide.
    ninth[ninth.size() - 9] = 'Z';
    std::string bad_dest = file_record('F', 0, 0, 0, "n", "out");
    // Overwrites the destination's NUL while all lengths still agree, so only a check of the
    // terminator can catch it.
    bad_dest.back() = 'x';
    std::string no_fit = entry_record('E', 's', "AB", "cd");
    // Raises the low byte of the first text's length from 3 to 9. The head and texts then claim 8
    // + 9 + 3 = 20 bytes in a record of 14.
    no_fit[4] = 9;
    // The lengths add up, 8 + 2 + 0 = 10, but the first text starts with a NUL, so the name is
    // empty although its length is not 0.
    std::string empty_name = le16(10) + "E" + "s" + le16(2) + le16(0) + std::string(2, '\0');
    // The first group breaks the trailer. Offset 200 lies beyond a 43-byte file, and bit 63 turns
    // negative in a signed 64-bit offset. The 16-byte file is one byte short of a trailer; the
    // 17-byte one is nothing but a trailer. The second group breaks records. Lengths 3 and 4097
    // fail without a message, while 4096 still loads. A file record of 10 bytes cannot hold its
    // 24-byte head, and the cut record claims 200 bytes in a 35-byte file.
    return {
        {"offset 0", "STUB" + good + trailer(0), 0, kSeekLine},
        {"offset past the end", "STUB" + good + trailer(200), 0, kOffsetLine},
        {"offset bit 63", "STUB" + good + trailer(1ull << 63), 0, kOffsetLine},
        {"other magic", "STUB" + good + std::string(4, '\0') + "VTRX_TOX" + std::string(1, '\0') + le64(4), 0,
         kSeekLine},
        {"ninth magic byte", ninth, 1, nullptr},
        {"16-byte file", std::string("VTRX_TOC\0", 9) + "1234567", 0, kSeekLine},
        {"17-byte file", std::string("VTRX_TOC\0", 9) + le64(0), 0, kSeekLine},
        {"length 3", with_table(le16(3) + "C"), 0, nullptr},
        {"length 4096", with_table(command_of(4096)), 1, nullptr},
        {"length 4097", with_table(command_of(4097)), 0, nullptr},
        {"10-byte file record", with_table(le16(10) + "F" + std::string(7, '\0')), 0, kOffsetLine},
        {"empty name", with_table(empty_name), 0, kOffsetLine},
        {"unterminated destination", with_table(bad_dest), 0, kOffsetLine},
        {"texts past the record", with_table(no_fit), 0, kOffsetLine},
        {"type Q", with_table(entry_record('Q', 0, "x")), 0, "Memory Allocation Error"},
        {"good, then bad", with_table(good + entry_record('Q', 0, "x")), 0, "Memory Allocation Error"},
        {"record cut by the end", "STUB" + le16(200) + "C" + std::string(1, '\0') + le16(3) + le16(0) + "ab" +
                                      trailer(4),
         0, kOffsetLine},
    };
}

// A present but empty second text reads as none, the way the builders
// write it: an appended empty value never puts a bare ':' before a list.
TEST_F(StashArchiveTest, EmptySecondTextsReadAsNone)
{
    const std::string empty(1, '\0');
    auto with_empty_second = [&](char type, char flag, const std::string& first) {
        // The first NUL ends the first text and the second NUL is the whole second text, so its
        // length field is 1 instead of the builders' 0. For "PATH" the record is 8 + 5 + 1 = 14
        // bytes.
        std::string texts = first + empty + empty;
        return le16(static_cast<uint16_t>(8 + texts.size())) + type + flag + le16(static_cast<uint16_t>(first.size() + 1)) +
               le16(1) + texts;
    };
    dir.write("t.bin", with_table(with_empty_second('E', 'a', "PATH") + with_empty_second('C', 0, "/bin/true")));
    stash_reset_state();
    ASSERT_EQ(load_table_of_contents("t.bin", true), 1);
    const EnvVar* append = static_cast<const EnvVar*>(EnvVar::entries().first());
    const Command* command = static_cast<const Command*>(Command::entries().first());
    ASSERT_NE(append, nullptr);
    ASSERT_NE(command, nullptr);
    EXPECT_STREQ(append->name(), "PATH");
    EXPECT_EQ(append->value(), nullptr);
    EXPECT_EQ(command->arguments(), nullptr);
    stash_existing_table_of_contents()->close();
}

TEST_F(StashArchiveTest, CorruptTables)
{
    for (const CorruptCase& c : corrupt_cases()) {
        for (bool quiet : {false, true}) {
            stash_reset_state();
            unlink("nimbrastash.log");
            unlink("t.bin");
            dir.write("t.bin", c.bytes);
            EXPECT_EQ(load_table_of_contents("t.bin", quiet), c.result) << c.what;
            // Quiet loading must leave the log empty in each case, including the unknown type,
            // whose message comes from making the entry.
            std::string line = c.line != nullptr && !quiet ? std::string(c.line) + "\n" : "";
            EXPECT_EQ(log_text(), line) << c.what << " quiet=" << quiet;
            // After a failure the lists must be empty, even where a good record came before the
            // bad one: a partly read table leaves no entries behind.
            EXPECT_EQ(listed_records().size(), static_cast<size_t>(c.result)) << c.what;
            TableOfContents* table = stash_existing_table_of_contents();
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table->fd >= 0, c.result == 1) << c.what;
        }
    }
}

// Descriptor 0 is an ordinary descriptor: an archive opened on it is read.
TEST_F(StashArchiveTest, ArchiveOnDescriptorZero)
{
    dir.write("t.bin", with_table(entry_record('C', 0, "/bin/true")));
    int status = in_child([] {
        // Opening a file takes the lowest free descriptor, so with 0 closed the archive gets 0.
        // Only -1 means that no file is open; a check for fd > 0 would fail here. The distinct
        // return values tell which step went wrong.
        close(0);
        if (load_table_of_contents("t.bin", false) != 1)
            return 1;
        if (stash_existing_table_of_contents()->fd != 0)
            return 2;
        stash_existing_table_of_contents()->close();
        return stash_existing_table_of_contents()->fd == -1 ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(StashArchiveTest, OpenRefusesASecondFileAndRecordsTheGivenName)
{
    dir.write("one", "1");
    TableOfContents* table = stash_table_of_contents();
    ASSERT_EQ(table->open("one", "/real/one"), 1);
    EXPECT_STREQ(table->path, "/real/one");
    EXPECT_EQ(table->size, 1);
    // Even the same file is refused while one is open; close must come first.
    EXPECT_EQ(table->open("one"), 0);
    EXPECT_EQ(log_text(), "Unexpected Error\n");
    table->close();
    EXPECT_EQ(table->open("no-such-file-anywhere"), 0);
    EXPECT_EQ(table->fd, -1);
}

}  // namespace

namespace {

// Created objects run newest first; a file that replaced another puts the
// original back when removed, and a failed return leaves it where it waits.
TEST_F(StashArchiveTest, CreatedObjectsRemoveNewestFirstAndRestoreOriginals)
{
    ASSERT_EQ(mkdir("d", 0755), 0);
    ASSERT_EQ(mkdir("d/e", 0755), 0);
    // The parent is entered first, and since objects are linked in at the front, "d/e" ends up
    // ahead of "d".
    for (const char* path : {"d", "d/e"}) {
        CreateDir* made = new CreateDir(path);
        made->set_created_list(made->created_list());
    }
    dir.write("d/e/f", "new");
    dir.write("d/e/.saved", "original");
    CreateXFile* file = new CreateXFile("d/e/f", "d/e/.saved");
    file->set_created_list(file->created_list());
    EXPECT_TRUE(CreateXFile::made("d/e/f"));
    EXPECT_FALSE(CreateXFile::made("d/e"));
    EXPECT_EQ(CreateDir::count, 2);
    EXPECT_STREQ(CreateDir::entries().first()->path(), "d/e");

    // Removal unlinks the new file and then moves the saved one to its path, so the saved name is
    // gone afterwards.
    EXPECT_EQ(file->remove(), 0);
    EXPECT_EQ(read_whole("d/e/f"), "original");
    EXPECT_FALSE(exists("d/e/.saved"));
    delete file;
    EXPECT_EQ(CreateXFile::count, 0);

    // This object is not linked into a list and its saved original does not exist. The new file is
    // still unlinked before the move back fails, so the path ends up empty and the result is
    // nonzero.
    CreateXFile lost("d/e/g", "d/e/.gone");
    dir.write("d/e/g", "new");
    EXPECT_NE(lost.remove(), 0);
    EXPECT_FALSE(exists("d/e/g"));
    EXPECT_EQ(log_text(), "Failed to write \"d/e/.gone\" file, errno=2, \"No such file or directory\"\n");

    // The restored original outlived its object, and a directory can be removed only when it is
    // empty.
    unlink("d/e/f");
    // Taking from the front removes "d/e" before "d"; the other order would fail on a directory
    // that is not empty. Deleting the object frees only memory, so remove has to be called first.
    while (CreateDir* made = CreateDir::entries().take_first()) {
        EXPECT_EQ(made->remove(), 0) << made->path();
        delete made;
    }
    EXPECT_FALSE(exists("d"));
}

}  // namespace
