/*
 * Gives tests files and settings that undo themselves: the constructors of TestDir and ScopedEnv
 * make a change and their destructors take it back, even when a test returns early. The file
 * functions take full paths, such as those built by TestDir's / operator.
 */
#ifndef UT_PATH_TEST_UTIL_H
#define UT_PATH_TEST_UTIL_H
// Helpers of the path, file and search tests: a private directory removed at
// the end, small file writers and a scoped environment variable.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

class TestDir {
public:
    TestDir() {
        // mkdtemp fills in the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/ut_path_test_XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
    ~TestDir() {
        // The error_code overload does not throw for file errors, which matters inside a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Two copies would both remove the same directory.
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void write_file(const std::string& path, const std::string& contents, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << contents;
    // The stream was a temporary and is closed by now; chmod then sets mode free of the umask.
    chmod(path.c_str(), mode);
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool file_exists(const std::string& path) {
    struct stat status;
    // lstat does not follow links, so a dangling link counts as existing.
    return lstat(path.c_str(), &status) == 0;
}

inline mode_t file_mode(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Sets (or with NULL unsets) a variable for a scope and restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        // The value is copied, because the setenv below may invalidate the pointer from getenv.
        if (old != nullptr) old_ = old;
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    // Holds nothing when the variable was unset, which is kept apart from being set to an empty
    // text.
    std::optional<std::string> old_;
};

#endif
