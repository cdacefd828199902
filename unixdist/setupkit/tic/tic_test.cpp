/*
 * Tests the container from the cipher up to merged containers: chaining and padding, the
 * libarchive callbacks, MACs, table limits, option masks, selection and list files. Data and keys
 * come from seeded generators, so each run sees the same bytes. The reader cases start from a
 * small fixture, change a field or a byte of the built file, write it to a temporary directory and
 * open it through the reader. The failure code is global and outlives a call, so the test that
 * checks it clears it around each check.
 */
#include "unixdist/setupkit/tic/tic.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "unixdist/setupkit/tic/tic_fixture.h"
#include "utils/ut_test_dir.h"

namespace {

// The standard fixes the output of mt19937 for a given seed, so the bytes are the same on every
// platform.
std::vector<uint8_t> bytes_of(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> data(n);
    for (auto& b : data)
        b = (uint8_t)random();
    return data;
}

// The seed depends on the length, so a key of 23 bytes is not simply the start of the one of 24.
// Length 0 gives an empty vector, for which the tests pass a null key.
std::vector<uint8_t> key_of(size_t n)
{
    return bytes_of(n, 77 + (uint32_t)n);
}

TEST(CastCbcLayer, DirectionsIvAndLengths)
{
    // Covers no key, keys shorter than, equal to and longer than the 8-byte block, and lengths
    // that are not a multiple of it.
    for (size_t key_length : {0, 5, 8, 16, 20}) {
        SCOPED_TRACE(key_length);
        std::vector<uint8_t> key = key_of(key_length);
        const uint8_t* k = key_length ? key.data() : nullptr;
        CastCbc cipher;
        cipher.init(TIC_CBC_ENCIPHER, k, key_length);
        // The expected IV is the first eight key bytes padded with zeros: a key of 5 bytes leaves
        // the last three at zero, and no key leaves all eight.
        uint8_t iv[8] = {};
        if (key_length)
            memcpy(iv, key.data(), std::min<size_t>(key_length, 8));
        EXPECT_EQ(0, memcmp(cipher.iv, iv, 8));

        std::vector<uint8_t> plain = bytes_of(4096, 5);
        std::vector<uint8_t> data = plain;
        ASSERT_TRUE(cipher.process(data.data(), data.size()));
        EXPECT_NE(plain, data);
        std::vector<uint8_t> swapped = data;
        CastCbc reader;
        reader.init(TIC_CBC_DECIPHER, k, key_length);
        ASSERT_TRUE(reader.process(data.data(), data.size()));
        EXPECT_EQ(plain, data);
        // Enciphering the enciphered bytes again must not restore the text, which shows that the
        // two modes really differ.
        CastCbc wrong;
        wrong.init(TIC_CBC_ENCIPHER, k, key_length);
        wrong.process(swapped.data(), swapped.size());
        EXPECT_NE(plain, swapped);

        // Each stream restarts the chain: equal plaintext, equal bytes.
        std::vector<uint8_t> again = plain;
        CastCbc second;
        second.init(TIC_CBC_ENCIPHER, k, key_length);
        second.process(again.data(), again.size());
        std::vector<uint8_t> first = plain;
        CastCbc third;
        third.init(TIC_CBC_ENCIPHER, k, key_length);
        third.process(first.data(), first.size());
        EXPECT_EQ(first, again);

        // Twelve bytes are not a whole number of 8-byte blocks, so process must refuse them and
        // leave the buffer as it was.
        std::vector<uint8_t> twelve(12, 7);
        EXPECT_FALSE(third.process(twelve.data(), twelve.size()));
        EXPECT_EQ(std::vector<uint8_t>(12, 7), twelve);
    }
    // Pass mode returns the data unchanged, unlike the null-key enciphering in the loop above,
    // which does alter it.
    CastCbc pass;
    pass.init(TIC_CBC_PASS, nullptr, 0);
    std::vector<uint8_t> data = bytes_of(64, 3), copy = data;
    EXPECT_TRUE(pass.process(data.data(), data.size()));
    EXPECT_EQ(copy, data);
}

// One bzip2 pax stream of `payload` written through the callbacks into fd.
void write_stream(int fd, TicStream& stream, const std::vector<uint8_t>& payload)
{
    stream.fd = fd;
    struct archive* a = archive_write_new();
    ASSERT_EQ(ARCHIVE_OK, archive_write_add_filter_bzip2(a));
    ASSERT_EQ(ARCHIVE_OK, archive_write_set_format_pax(a));
    // Keeps each callback write at 8192 bytes, the largest size that DirectWritesPaddingAndErrors
    // shows tic_write_cb accepting.
    ASSERT_EQ(ARCHIVE_OK, archive_write_set_bytes_per_block(a, 8192));
    // A value of 1 stops libarchive from padding the last block, so the final write can have any
    // length and the callback has to fill up the cipher block.
    ASSERT_EQ(ARCHIVE_OK, archive_write_set_bytes_in_last_block(a, 1));
    ASSERT_EQ(ARCHIVE_OK, archive_write_open(a, &stream, tic_open_cb, tic_write_cb, tic_close_cb));
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "data");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, (la_int64_t)payload.size());
    ASSERT_EQ(ARCHIVE_OK, archive_write_header(a, e));
    size_t at = 0;
    // Pieces of 100000 bytes do not line up with the 8192-byte blocks, so data crosses block
    // borders.
    while (at < payload.size()) {
        size_t n = std::min<size_t>(100000, payload.size() - at);
        ASSERT_EQ((la_ssize_t)n, archive_write_data(a, payload.data() + at, n));
        at += n;
    }
    archive_entry_free(e);
    ASSERT_EQ(ARCHIVE_OK, archive_write_close(a));
    archive_write_free(a);
    ASSERT_EQ(ARCHIVE_OK, stream.close_status);
}

// Uses EXPECT throughout, since ASSERT cannot leave a function that returns a value. `stored`
// becomes the count of bytes left to read, which limits the callbacks to this one stream.
std::vector<uint8_t> read_stream(int fd, TicStream& stream, uint64_t stored)
{
    stream.fd = fd;
    stream.count = stored;
    std::vector<uint8_t> out;
    struct archive* a = archive_read_new();
    archive_read_support_filter_bzip2(a);
    archive_read_support_format_tar(a);
    EXPECT_EQ(ARCHIVE_OK, archive_read_open(a, &stream, tic_open_cb, tic_read_cb, tic_close_cb));
    struct archive_entry* e;
    EXPECT_EQ(ARCHIVE_OK, archive_read_next_header(a, &e));
    uint8_t piece[65536];
    la_ssize_t got;
    // Zero marks the end of the entry and a negative value an error, so the check after the loop
    // tells them apart.
    while ((got = archive_read_data(a, piece, sizeof piece)) > 0)
        out.insert(out.end(), piece, piece + got);
    EXPECT_EQ(0, got);
    // The rest of the stream still enters the MAC.
    const void* rest;
    // Reads until the count reaches 0, as libarchive need not ask for what follows the end of the
    // archive.
    while (stream.count > 0 && tic_read_cb(a, &stream, &rest) > 0) {
    }
    EXPECT_EQ(ARCHIVE_OK, archive_read_close(a));
    archive_read_free(a);
    return out;
}

TEST(TicCallbacks, RoundTripUnderLibarchive)
{
    TestDir dir;
    // The sizes give an empty file, one far below a block, exactly one piece of write_stream, and
    // 30 pieces that span several bzip2 blocks.
    for (size_t size : {0, 6, 100000, 3000000}) {
        for (size_t key_length : {0, 16}) {
            SCOPED_TRACE(testing::Message() << size << " bytes, key " << key_length);
            std::vector<uint8_t> key = key_of(key_length);
            const uint8_t* k = key_length ? key.data() : nullptr;
            std::vector<uint8_t> payload = bytes_of(size, (uint32_t)size);
            // The other half stays random and hardly shrinks, so the large payloads still give
            // stored streams of many callback blocks.
            for (size_t i = 0; i < size / 2; i++)
                payload[i] = (uint8_t)(i % 7);  // compressible half
            std::string file = dir.path("s");
            int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            TicStream out;
            out.cipher.init(k ? TIC_CBC_ENCIPHER : TIC_CBC_PASS, k, key_length);
            write_stream(fd, out, payload);
            std::string stored = slurp(file);
            EXPECT_EQ(stored.size(), out.count);
            // Enciphered streams are padded to whole 8-byte blocks. Without a key the file is
            // plain bzip2 and starts with its signature.
            if (k) {
                EXPECT_EQ(0u, out.count % 8);
            } else {
                EXPECT_EQ(0, stored.compare(0, 3, "BZh"));
            }

            uint8_t mac[TIC_MAC_LENGTH];
            // Hashing the finished file must give the MAC kept by the callbacks, so that MAC
            // covers the stored bytes, after enciphering and padding.
            ASSERT_TRUE(tic_hmac_fd(fd, 0, UINT64_MAX, k, key_length, mac));
            EXPECT_EQ(0, memcmp(mac, out.mac, sizeof mac));

            // The callbacks read from the current file position, which is at the end after the
            // writing.
            lseek(fd, 0, SEEK_SET);
            TicStream in;
            in.cipher.init(k ? TIC_CBC_DECIPHER : TIC_CBC_PASS, k, key_length);
            EXPECT_EQ(payload, read_stream(fd, in, out.count));
            EXPECT_EQ(0, memcmp(in.mac, out.mac, sizeof mac));
            close(fd);
        }
    }
}

TEST(TicCallbacks, DirectWritesPaddingAndErrors)
{
    TestDir dir;
    std::vector<uint8_t> key = key_of(16);
    struct archive* a = archive_write_new();
    std::string file = dir.path("w");
    int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    TicStream stream;
    stream.fd = fd;
    stream.cipher.init(TIC_CBC_ENCIPHER, key.data(), key.size());
    ASSERT_EQ(ARCHIVE_OK, tic_open_cb(a, &stream));
    std::vector<uint8_t> data = bytes_of(8193, 1);
    // One byte over the limit is refused. The count of 8200 checked below shows that the refused
    // write added nothing.
    EXPECT_EQ(ARCHIVE_FATAL, tic_write_cb(a, &stream, data.data(), 8193));
    EXPECT_STREQ("write size too big, 8193", archive_error_string(a));
    EXPECT_EQ(-1, archive_errno(a));
    EXPECT_EQ(8192, tic_write_cb(a, &stream, data.data(), 8192));
    // The callback reports the 3 bytes it was given, not the 8 it stores, because libarchive
    // counts its own data. The count is therefore 8192 + 8 = 8200.
    EXPECT_EQ(3, tic_write_cb(a, &stream, data.data(), 3));
    EXPECT_EQ(8200u, stream.count);
    EXPECT_EQ(ARCHIVE_OK, tic_close_cb(a, &stream));
    uint8_t mac[TIC_MAC_LENGTH];
    ASSERT_TRUE(tic_hmac_fd(fd, 0, UINT64_MAX, key.data(), key.size(), mac));
    EXPECT_EQ(0, memcmp(mac, stream.mac, sizeof mac));
    EXPECT_EQ(8200, lseek(fd, 0, SEEK_END));
    close(fd);

    TicStream bad;
    // A descriptor opened read-only makes the write fail with EBADF; further down, a write-only
    // one does the same to the read.
    bad.fd = open(file.c_str(), O_RDONLY);
    tic_open_cb(a, &bad);
    EXPECT_EQ(ARCHIVE_FATAL, tic_write_cb(a, &bad, data.data(), 16));
    EXPECT_EQ("Error writing TIC, fd " + std::to_string(bad.fd), archive_error_string(a));
    EXPECT_EQ(EBADF, archive_errno(a));
    close(bad.fd);
    bad.fd = open(file.c_str(), O_WRONLY);
    // Claims that stored bytes are left, so the read callback has to try the descriptor.
    bad.count = 100;
    const void* out;
    EXPECT_EQ(ARCHIVE_FATAL, tic_read_cb(a, &bad, &out));
    EXPECT_EQ("Error reading TIC, fd " + std::to_string(bad.fd), archive_error_string(a));
    EXPECT_EQ(EBADF, archive_errno(a));
    close(bad.fd);
    archive_write_free(a);
}

// Key lengths 64 and 65 lie on both sides of the SHA-256 block size, beyond which HMAC hashes the
// key first. The 65-byte key must thus give the same MAC as its own 32-byte hash.
TEST(TicMac, ComputeMacMatchesStreamMacForKeyLengths)
{
    TestDir dir;
    std::vector<uint8_t> payload = bytes_of(20000, 9);
    std::string file = dir.write("m", std::string(payload.begin(), payload.end()));
    std::vector<uint8_t> key65 = key_of(65);
    uint8_t hashed[32];
    ut_sha256(hashed, key65.data(), 65);
    for (size_t key_length : {0, 64, 65}) {
        SCOPED_TRACE(key_length);
        std::vector<uint8_t> key = key_of(key_length);
        const uint8_t* k = key_length ? key.data() : nullptr;
        Tic tic(nullptr, false, k, key_length);
        // The file is not a container, so only the path is set and compute_mac opens the file
        // itself.
        tic.set_path(file.c_str());
        // Eight bytes more than a MAC, to show that compute_mac clears the rest of the buffer.
        uint8_t mac[40];
        ASSERT_EQ(0, tic.compute_mac(100, mac, sizeof mac));
        // The callbacks' MAC over the same stored bytes.
        TicStream stream;
        // The key matters even in pass mode: the bytes stay as they are, but the MAC still depends
        // on it.
        stream.cipher.init(TIC_CBC_PASS, k, key_length);
        struct archive* a = archive_write_new();
        tic_open_cb(a, &stream);
        // Feeds the hash directly, so no descriptor is needed. Skipping 100 bytes matches the
        // offset given to compute_mac and leaves 19900.
        ut_sha256_update(&stream.hash, payload.data() + 100, (uint32_t)payload.size() - 100);
        tic_close_cb(a, &stream);
        archive_write_free(a);
        EXPECT_EQ(0, memcmp(mac, stream.mac, 32));
        EXPECT_EQ(std::string(8, '\0'), std::string((char*)mac + 32, 8));
        if (key_length == 65) {
            Tic hashed_key(nullptr, false, hashed, sizeof hashed);
            hashed_key.set_path(file.c_str());
            uint8_t other[32];
            ASSERT_EQ(0, hashed_key.compute_mac(100, other, sizeof other));
            EXPECT_EQ(0, memcmp(mac, other, 32));
        }
    }
    // Opening a fifo for reading waits for a writer, so the test would hang if the 31-byte buffer
    // were not refused first.
    std::string fifo = dir.path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    Tic tic(nullptr, false, nullptr, 0);
    tic.set_path(fifo.c_str());
    uint8_t small[31];
    EXPECT_EQ(-1, tic.compute_mac(0, small, sizeof small));  // would block if opened
}

// A fixture with two entries and two options, the common base of the
// reader cases.
TicFixture sample()
{
    TicFixture f;
    f.add_entry("bin/a", 1, 16);
    f.add_entry("lib/b", 2);
    f.add_option("base", 0, "bin/a");
    f.add_option("docs", 1, "lib/b");
    return f;
}

// A TOC read from a larger table and written anew: an option that no entry
// anchors keeps no index into the old strings, and the tables read back.
TEST(TicToc, RewriteDropsStaleAnchorIndexes)
{
    TestDir dir;
    TicToc toc;
    TicOptions::register_mask(toc.options, "docs");
    // The rewritten table has far fewer strings than 41, so index 40 would be out of range if it
    // were written again.
    toc.options.options.begin()->second.anchor_index = 40;  // as read from a table of 41 strings
    TicTocEntry entry;
    entry.offset = TIC_HEADER_SIZE;
    entry.size = 1;
    toc.entries["bin/tool"] = entry;
    std::string path = dir.path("toc.tic");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Reserves room for the header, because the tables have to come after it.
    std::vector<uint8_t> bytes(TIC_HEADER_SIZE, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    TicHeader header;
    // The call fills in the header's offsets and counts, which the read below uses to find the
    // tables.
    ASSERT_TRUE(TicToc::write(toc, fd, header, true));
    off_t end = lseek(fd, 0, SEEK_END);
    bytes.resize(size_t(end));
    ASSERT_EQ(pread(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    close(fd);
    TicToc back;
    ASSERT_TRUE(TicToc::read(back, bytes.data() + header.entries_offset, bytes.size() - header.entries_offset, header));
    EXPECT_EQ(back.entries.count("bin/tool"), 1u);
    EXPECT_EQ(back.options.options.count("docs"), 1u);
}

// Each case starts from a valid sample. Changes to the tables rebuild the file, while changes to a
// header field alone go through with_header, so just that field disagrees with the rest.
TEST(TicReader, TableLayoutsAndLimits)
{
    TestDir dir;
    // The order cases show that the entries table must come first. A string may have 4096 bytes
    // but not 4097, and an index equal to the count is already out of range. The huge counts would
    // overflow if simply multiplied by a record size.
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(TicFixture& f, std::string& file);
        bool loads;
    } cases[] = {
        {"sample", [](TicFixture&, std::string&) {}, true},
        {"order eso", [](TicFixture& f, std::string& file) { f.order = "eso"; file = f.build(); }, true},
        {"strings first", [](TicFixture& f, std::string& file) { f.order = "seo"; file = f.build(); }, false},
        {"options first", [](TicFixture& f, std::string& file) { f.order = "oes"; file = f.build(); }, false},
        {"entries offset 0", [](TicFixture& f, std::string& file) { f.header.entries_offset = 0; file = f.with_header(file); }, false},
        {"no entries, offset 0", [](TicFixture& f, std::string& file) { f.entries.clear(); file = f.build(); f.header.entries_offset = 0; file = f.with_header(file); }, false},
        {"entry count 0", [](TicFixture& f, std::string& file) { f.header.entries_count = 0; file = f.with_header(file); }, true},
        {"strings offset 0", [](TicFixture& f, std::string& file) { f.header.strings_offset = 0; file = f.with_header(file); }, false},
        {"path index = count", [](TicFixture& f, std::string& file) { f.entries[0].path_index = f.strings.size(); file = f.build(); }, false},
        {"name index = count", [](TicFixture& f, std::string& file) { f.options[0].name_index = f.strings.size(); file = f.build(); }, false},
        {"anchor index = count", [](TicFixture& f, std::string& file) { f.options[0].anchor_index = f.strings.size(); file = f.build(); }, false},
        {"duplicate path", [](TicFixture& f, std::string& file) { f.entries[1].path_index = f.entries[0].path_index; file = f.build(); }, false},
        {"duplicate option", [](TicFixture& f, std::string& file) { f.options[1].name_index = f.options[0].name_index; file = f.build(); }, false},
        {"string of 4096", [](TicFixture& f, std::string& file) { f.strings[0] = std::string(4096, 'p'); file = f.build(); }, true},
        {"string of 4097", [](TicFixture& f, std::string& file) { f.strings[0] = std::string(4097, 'p'); file = f.build(); }, false},
        {"short strings", [](TicFixture&, std::string& file) { file.resize(file.size() - 1); }, false},
        {"short options", [](TicFixture& f, std::string& file) { f.order = "eso"; file = f.build(); file.resize(file.size() - 1); }, false},
        {"short entries", [](TicFixture& f, std::string& file) { f.order = "ose"; file = f.build(); f.header.options_offset = f.header.strings_offset = 0; file = f.with_header(file); file.resize(file.size() - 1); }, false},
        {"under 104 bytes", [](TicFixture&, std::string& file) { file.resize(103); }, false},
        {"entries at 2^31", [](TicFixture& f, std::string& file) { f.header.entries_offset = TIC_OFFSET_LIMIT; file = f.with_header(file); }, false},
        {"options at 2^31", [](TicFixture& f, std::string& file) { f.header.options_offset = TIC_OFFSET_LIMIT; file = f.with_header(file); }, false},
        {"strings at 2^31", [](TicFixture& f, std::string& file) { f.header.strings_offset = TIC_OFFSET_LIMIT + f.header.strings_offset; file = f.with_header(file); }, false},
        {"stream at 2^31", [](TicFixture& f, std::string& file) { f.entries[0].offset = TIC_OFFSET_LIMIT; file = f.build(); }, false},
        {"stream ends at 2^31", [](TicFixture& f, std::string& file) { f.entries[0].stored_length = TIC_OFFSET_LIMIT - f.entries[0].offset; file = f.build(); }, false},
        {"huge entry count", [](TicFixture& f, std::string& file) { f.header.entries_count = UINT64_MAX / 2; file = f.with_header(file); }, false},
        {"huge string count", [](TicFixture& f, std::string& file) { f.header.strings_count = 1u << 30; file = f.with_header(file); }, false},
        {"huge option count", [](TicFixture& f, std::string& file) { f.header.options_count = UINT64_MAX; file = f.with_header(file); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TicFixture f = sample();
        std::string file = f.build();
        c.change(f, file);
        std::string path = dir.write("t.tic", file);
        Tic tic(path.c_str(), false, nullptr, 0);
        // A constructor cannot return an error, so the descriptor tells whether the table was
        // loaded.
        EXPECT_EQ(c.loads, tic.descriptor() >= 0);
        if (c.loads) {
            // Compared with the header's count, so the case with entry count 0 expects an empty
            // table although records are present.
            EXPECT_EQ(f.header.entries_count, tic.toc().entries.size());
        } else {
            EXPECT_EQ(-1, tic.open_entry("bin/a"));
        }
    }
}

TEST(TicReader, SampleContentsAndOpenEntry)
{
    TestDir dir;
    TicFixture f = sample();
    std::string path = dir.write("t.tic", f.build());
    Tic tic(path.c_str(), false, nullptr, 0);
    ASSERT_EQ(2u, tic.toc().entries.size());
    EXPECT_EQ(16u, tic.find_entry("bin/a")->stored_length);
    EXPECT_EQ("lib/b", tic.toc().options.anchors["docs"]);
    EXPECT_EQ(1u, tic.toc().options.options["docs"].bit);
    int fd = tic.open_entry("bin/a");
    // open_entry hands out the container's own descriptor, moved to 104, the first byte after the
    // header.
    EXPECT_EQ(tic.descriptor(), fd);
    EXPECT_EQ(104, lseek(fd, 0, SEEK_CUR));
    EXPECT_EQ(-1, tic.open_entry("lib/b"));  // no stream
    EXPECT_EQ(-1, tic.open_entry("nothere"));
}

// Another key or no key must fail, since the MAC in the header depends on the key.
TEST(TicValidate, KeyTablesAndStoredMac)
{
    TestDir dir;
    std::vector<uint8_t> key = key_of(24), other = key_of(23);
    TicFixture f = sample();
    std::string file = f.build(key.data(), key.size());
    std::string path = dir.write("t.tic", file);
    {
        Tic right(path.c_str(), false, key.data(), key.size());
        EXPECT_EQ(0, right.validate());
        Tic wrong(path.c_str(), false, other.data(), other.size());
        EXPECT_NE(0, wrong.validate());
        Tic none(path.c_str(), false, nullptr, 0);
        EXPECT_NE(0, none.validate());
    }
    // A byte of each table fails; a stream byte passes.
    struct Change {
        // Position of the byte to flip; result_zero is 1 where validate must still return 0.
        size_t at;
        int result_zero;
    } changes[] = {{(size_t)f.header.entries_offset + 40, 0},
                   {(size_t)f.header.options_offset + 3, 0},
                   {file.size() - 1, 0},
                   {TIC_HEADER_SIZE + 3, 1}};
    for (const Change& c : changes) {
        SCOPED_TRACE(c.at);
        std::string changed = file;
        changed[c.at] ^= 0x01;
        std::string p = dir.write("c.tic", changed);
        Tic tic(nullptr, false, key.data(), key.size());
        // A damaged table may be refused on opening or load and then fail validation; both are
        // accepted. The changed stream byte must load and validate, as the header's MAC covers
        // only the tables.
        if (tic.open(p.c_str()) == 0) {
            EXPECT_EQ(c.result_zero, tic.validate() == 0);
        } else {
            EXPECT_EQ(0, c.result_zero);
        }
    }
    // Lowering a byte of the stored MAC makes it the smaller one and gives -1; raising it gives 1.
    // Byte 5 must be neither 0 nor 255, or the step would wrap and turn the sign.
    for (int delta : {-1, 1}) {
        TicFixture g = f;
        g.header.mac[5] = (uint8_t)(g.header.mac[5] + delta);
        std::string p = dir.write("m.tic", g.with_header(file));
        Tic tic(p.c_str(), false, key.data(), key.size());
        EXPECT_EQ(delta < 0 ? -1 : 1, tic.validate());
    }
}

TEST(TicValidate, LoadedTocIsTheOneAuthenticated)
{
    TestDir dir;
    std::vector<uint8_t> key = key_of(16);
    TicFixture f = sample();
    std::string file = f.build(key.data(), key.size());
    std::string path = dir.write("t.tic", file);
    Tic loaded(path.c_str(), false, key.data(), key.size());
    ASSERT_GE(loaded.descriptor(), 0);
    // Rewritten in place with another TOC that the old MAC does not cover.
    TicFixture g = sample();
    // The new table gives lib/b a stream, which it lacks in the table already loaded.
    g.entries[1].offset = 104;
    g.entries[1].stored_length = 16;
    std::string changed = g.build();
    // Puts the old MAC, the first 32 bytes of the file, in front of the new tables.
    changed.replace(0, 32, file.substr(0, 32));
    // Opened without truncation or replacement, so the descriptor that `loaded` holds sees the new
    // bytes as well.
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_EQ((ssize_t)changed.size(), pwrite(fd, changed.data(), changed.size(), 0));
    close(fd);
    // Succeeds because validate uses the tables kept in memory, and lib/b still has offset 0
    // there. A new object reads the changed tables and fails.
    EXPECT_EQ(0, loaded.validate());
    EXPECT_EQ(0u, loaded.find_entry("lib/b")->offset);
    Tic fresh(path.c_str(), false, key.data(), key.size());
    EXPECT_NE(0, fresh.validate());
}

TEST(MultiTicTest, MergeMembersAndFailures)
{
    TestDir dir;
    // First member (by path) names x without a stream, the second with one.
    TicFixture one;
    one.add_entry("x", 1).all_bits = 3;
    one.entries[0].any_bits_1 = 1;
    one.add_option("zeta", 0, "x");
    TicFixture two;
    two.add_entry("x", 2, 16).all_bits = 6;
    two.entries[0].any_bits_1 = 4;
    two.add_option("alpha", 0, "x");
    two.add_option("beta", 1, "x");
    std::string a = dir.write("a.tic", one.build());
    std::string b = dir.write("b.tic", two.build());

    // The members are given out of order and one twice. They must be merged by path, each once.
    MultiTic tics({b, a, b}, false, nullptr, 0);
    ASSERT_EQ(0, tics.load_toc(false));
    const TicTocEntry* x = tics.find_entry("x");
    ASSERT_NE(nullptr, x);
    // The offset comes from the second member, since the first has no stream for x.
    EXPECT_EQ(104u, x->offset);
    // any_bits_1 is joined by OR, 1 | 4 = 5, and all_bits by AND, 3 & 6 = 2.
    EXPECT_EQ(5u, x->any_bits_1);
    EXPECT_EQ(2u, x->all_bits);
    // zeta 0 (a first), then alpha 1, beta 2; x carries zeta and beta.
    const auto& options = tics.toc().options.options;
    EXPECT_EQ(0u, options.at("zeta").bit);
    EXPECT_EQ(1u, options.at("alpha").bit);
    EXPECT_EQ(2u, options.at("beta").bit);
    // The second member's mask 2 meant its own bit 1, beta, which is bit 2 after the merge. With
    // zeta at bit 0 the result is 1 | 4 = 5.
    EXPECT_EQ(tic_option_mask(0) | tic_option_mask(2), x->select_mask);
    EXPECT_EQ(x->select_mask, x->anchor_mask);
    EXPECT_EQ(0, tics.validate());
    int fd = tics.open_entry("x");
    EXPECT_GE(fd, 0);
    EXPECT_EQ(104, lseek(fd, 0, SEEK_CUR));
    // Counts x once, although b.tic was named twice.
    EXPECT_EQ(10u * 16, tics.space("*"));

    // One member that cannot be opened makes the whole load fail, even with a good one before it.
    std::vector<std::string> members = {a, dir.path("missing.tic")};
    EXPECT_EQ(-1, MultiTic(members, false, nullptr, 0).load_toc(false));
    EXPECT_EQ(-1, MultiTic(members, false, nullptr, 0).validate());
    setupkit_failure_code = 0;
    TicToc out;
    // select returns true on failure and leaves `out` empty.
    EXPECT_TRUE(MultiTic(members, false, nullptr, 0).select(out, "*", true));
    // The shift removes the errno that tic_fail stores in the low 8 bits.
    EXPECT_EQ(1479, setupkit_failure_code >> 8);
    EXPECT_TRUE(out.entries.empty());
    setupkit_failure_code = 0;
    // A failed space also returns 0, so only the failure code tells it from an empty selection.
    EXPECT_EQ(0u, MultiTic(members, false, nullptr, 0).space("*"));
    EXPECT_EQ(1508, setupkit_failure_code >> 8);
    setupkit_failure_code = 0;
}

TEST(TicMasks, OptionStrings)
{
    TicOptions options;
    EXPECT_EQ(1u, TicOptions::register_mask(options, "a"));
    EXPECT_EQ(2u, TicOptions::register_mask(options, "b"));
    struct Case {
        const char* text;
        uint64_t mask;
    } cases[] = {{"", 0}, {"*", UINT64_MAX}, {"a||b", 3}, {"a|b", 3}, {"|", 0},
                 {"x|*|y", UINT64_MAX}, {"x|y", 0}, {"b", 2}};
    for (const Case& c : cases)
        EXPECT_EQ(c.mask, TicOptions::mask_of(options, c.text)) << c.text;

    TicOptions many;
    // Registers n100 to n132 as bits 0 to 32. The last wraps round to share the mask of n100, and
    // n131 at bit 31 is sign-extended, which is why bit 40 is set as well.
    for (int i = 0; i < 33; i++)
        TicOptions::register_mask(many, "n" + std::to_string(100 + i));
    EXPECT_EQ(TicOptions::mask_of(many, "n100"), TicOptions::mask_of(many, "n132"));
    EXPECT_EQ(0xFFFFFFFF80000000u, TicOptions::mask_of(many, "n131"));
    EXPECT_NE(0u, TicOptions::mask_of(many, "n131") & (uint64_t(1) << 40));
    // As a name to register, "*" is nothing special: it is the third option and gets bit 2, mask
    // 4.
    EXPECT_EQ(4u, TicOptions::register_mask(options, "*"));
    EXPECT_EQ(1u, options.options.count("*"));

    // The three calls append to one vector, so the list compared below also shows that split does
    // not clear it.
    std::vector<std::string> pieces;
    split("", "|", pieces);
    split("a|", "|", pieces);
    split("whole", "", pieces);
    EXPECT_EQ((std::vector<std::string>{"", "a", "", "whole"}), pieces);
}

TEST(TicMasks, SelectionAndSpace)
{
    TestDir dir;
    TicFixture f;
    f.add_entry("bin/a", 1, 16);
    // A stream whose size is 0 is still selected but adds nothing to the space; doc/n, in
    // contrast, matches the option but has no stream.
    f.add_entry("bin/z", 1, 16).size = 0;
    f.add_entry("doc/n", 1);
    f.add_entry("lib/c", 2, 16);
    f.add_option("base", 0, "bin/a");
    f.add_option("extra", 1, "lib/c");
    std::string path = dir.write("t.tic", f.build());
    MultiTic tics({path}, false, nullptr, 0);
    auto paths = [](const TicToc& toc) {
        std::string all;
        for (const auto& e : toc.entries)
            all += e.first + " ";
        return all;
    };
    TicToc streams, everything;
    // The last argument decides whether entries without a stream are taken too. False is the
    // result of a successful call.
    EXPECT_FALSE(tics.select(streams, "base", false));
    EXPECT_EQ("bin/a bin/z ", paths(streams));
    tics.select(everything, "base", true);
    EXPECT_EQ("bin/a bin/z doc/n ", paths(everything));

    TicToc out;
    TicTocEntry kept;
    // An offset no stream here has, so the check can tell whether select overwrote an entry
    // already in `out`.
    kept.offset = 9999;
    out.entries["bin/a"] = kept;
    tics.select(out, "*", false);
    EXPECT_EQ(9999u, out.entries["bin/a"].offset);
    // bin/a, bin/z and lib/c; doc/n is left out because it has no stream.
    EXPECT_EQ(3u, out.entries.size());

    // Only bin/a counts for "base"; "*" adds lib/c, another 160, and an empty option string
    // selects nothing.
    EXPECT_EQ(160u, tics.space("base"));
    EXPECT_EQ(320u, tics.space("*"));
    EXPECT_EQ(0u, tics.space(""));
}

TEST(TicList, LoadListLines)
{
    TestDir dir;
    struct Case {
        const char* name;
        // A std::string, because one case contains a NUL byte and needs its length of 13 given.
        std::string text;
        bool ok;
        // Entries left after loading, even a failed one: in "five fields" the line for p stays,
        // the short line stops the load, and q is never read.
        size_t entries;
    } cases[] = {
        {"sample", "a.txt;base;base|docs;0;0x10;010\n", true, 1},
        {"trailing ;", "a;b;c;0;0;0;\n", true, 1},
        {"five fields", "p;b;;0;0;0\na;b;c;0;0;\nq;b;;0;0;0\n", false, 1},
        {"empty line", "p;b;;0;0;0\n\n", false, 1},
        {"duplicate", "p;b;;0;0;0\np;late;;0;0;0\n", false, 1},
        {"numbers", "p;;;x;12abc;0\n", true, 1},
        {"NUL byte", std::string("p\0q;b;;0;0;0\n", 13), false, 0},
        {"long path", std::string(4097, 'p') + ";b;;0;0;0\n", false, 0},
        {"no newline", "p;b;;0;0;0", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("list", c.text);
        TicToc toc;
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.ok, TicToc::load_list(toc, path.c_str()));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.entries, toc.entries.size());
        if (std::string(c.name) == "sample") {
            const TicTocEntry& e = toc.entries["a.txt"];
            // The list writes 0x10 and 010, read as hexadecimal 16 and octal 8.
            EXPECT_EQ(16u, e.any_bits_2);
            EXPECT_EQ(8u, e.all_bits);
            EXPECT_EQ(0u, toc.options.options["base"].bit);
            EXPECT_EQ(1u, toc.options.options["docs"].bit);
            EXPECT_EQ(1u, e.select_mask);
            // base has bit 0 and docs bit 1, so "base|docs" gives 1 | 2 = 3.
            EXPECT_EQ(3u, e.anchor_mask);
        }
        if (std::string(c.name) == "five fields") {
            EXPECT_EQ("load: invalid entry found: a\n", err);
        }
        if (std::string(c.name) == "duplicate") {
            EXPECT_EQ("load: duplicate file found: p\n", err);
            // The option of the refused line is registered all the same, since the masks are made
            // before the path is inserted.
            EXPECT_EQ(1u, toc.options.options.count("late"));
        }
        if (std::string(c.name) == "numbers") {
            // "x" has no digits and gives 0, while "12abc" keeps its leading 12; neither makes the
            // line invalid.
            EXPECT_EQ(0u, toc.entries["p"].any_bits_1);
            EXPECT_EQ(12u, toc.entries["p"].any_bits_2);
        }
    }
    TicToc toc;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(TicToc::load_list(toc, dir.path("missing").c_str()));
    EXPECT_EQ("load: cannot open " + dir.path("missing") + "\n", testing::internal::GetCapturedStderr());
}

}  // namespace
