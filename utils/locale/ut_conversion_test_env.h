#ifndef UT_CONVERSION_TEST_ENV_H
#define UT_CONVERSION_TEST_ENV_H
// Locales with and without the ICU stand-in of the build tree, and control
// over which conversion file the installed-file search finds: none, a
// fixture in the test's own directory, or the build tree's own.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "utils/locale/ut_locale.h"

class ConversionTestEnv {
public:
    // The search then finds no conversion file and no ICU library: an
    // empty HOME as the current directory, no install root, only system
    // directories on PATH.
    ConversionTestEnv() {
        char pattern[] = "/tmp/cvftest.XXXXXX";
        root_ = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        home_ = root_ + "/home";
        mkdir_all(home_);
        mkdir_all(root_ + "/res");
        setenv("HOME", home_.c_str(), 1);
        setenv("PATH", "/usr/bin:/bin", 1);
        unsetenv("LD_LIBRARY_PATH");
        unsetenv("VELTRIX12");
        unsetenv("ZQDIR");
        // The search also looks in the current directory.
        if (getcwd(saved_cwd_, sizeof saved_cwd_) == nullptr) saved_cwd_[0] = '\0';
        if (chdir(home_.c_str()) != 0) home_ = "/";
    }
    ~ConversionTestEnv() {
        if (saved_cwd_[0] != '\0' && chdir(saved_cwd_) != 0) saved_cwd_[0] = '\0';
        remove_fixture();
        rmdir((root_ + "/res").c_str());
        rmdir(home_.c_str());
        rmdir(root_.c_str());
    }
    ConversionTestEnv(const ConversionTestEnv&) = delete;
    ConversionTestEnv& operator=(const ConversionTestEnv&) = delete;

    // A locale whose ICU binding found the build tree's stand-in.
    std::unique_ptr<UTLocale> locale_with_icu() {
        setenv("ZQDIR", VX_BUILD_DIR, 1);
        auto locale = std::make_unique<UTLocale>();
        unsetenv("ZQDIR");
        return locale;
    }
    std::unique_ptr<UTLocale> locale_without_icu() { return std::make_unique<UTLocale>(); }

    // The fixture becomes the file found.
    void write_fixture(const std::string& bytes) {
        FILE* file = std::fopen(fixture_path().c_str(), "wb");
        if (file != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        setenv("ZQDIR", root_.c_str(), 1);
    }
    void remove_fixture() {
        unlink(fixture_path().c_str());
        unsetenv("ZQDIR");
    }
    // The build tree's file becomes the one found.
    void use_shipped_file() { setenv("ZQDIR", VX_BUILD_DIR, 1); }

private:
    static void mkdir_all(const std::string& path) { ::mkdir(path.c_str(), 0700); }
    std::string fixture_path() const { return root_ + "/res/veltrix.cvf"; }

    std::string root_;
    std::string home_;
    char saved_cwd_[4096];
};

// Builds conversion files byte by byte, so that tests can cut and bend them.
class CvfBuilder {
public:
    static void put_u32(std::string& out, uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
    }
    static void set_u32(std::string& out, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
    }

    std::string header = "version=2;";
    uint32_t count_override = 0;  // non-zero: the N written

    // Header and names; the matrix (all entries 0) follows at the end.
    std::string build(const std::initializer_list<const char*>& names) {
        std::string out;
        put_u32(out, 0);
        out.push_back(static_cast<char>(header.size()));
        out += header;
        put_u32(out, count_override != 0 ? count_override : static_cast<uint32_t>(names.size()));
        for (const char* name : names) {
            out.push_back(static_cast<char>(std::string(name).size()));
            out += name;
        }
        matrix = out.size();
        count = static_cast<uint32_t>(names.size());
        set_u32(out, 0, static_cast<uint32_t>(matrix));
        out.append(4u * count * count, '\0');
        return out;
    }
    // Appends a table and points entry (i, j) at it with the given bits.
    void add_table(std::string& out, uint32_t i, uint32_t j, uint8_t fill,
                   uint32_t bits = 0x80000000u) {
        set_u32(out, entry_offset(i, j), bits | static_cast<uint32_t>(out.size()));
        out.append(128, static_cast<char>(fill));
    }
    size_t entry_offset(uint32_t i, uint32_t j) const { return matrix + 4 * (i * count + j); }

    size_t matrix = 0;
    uint32_t count = 0;
};

#endif
