/*
 * Makes a uniquely named directory under TMPDIR, or /tmp when that is unset or empty, and deletes
 * the tree in the destructor. Copying is disabled because two owners would delete the same tree.
 * Callers check ok() first, since an empty path marks a failed creation.
 */
#ifndef UT_TEST_DIR_H
#define UT_TEST_DIR_H
// A temporary directory for one test, removed with everything in it.
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

class TestDir {
public:
    TestDir() {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vxtest.XXXXXX";
        m_path = pattern;
        if (mkdtemp(&m_path[0]) == nullptr) m_path.clear();
    }
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;
    ~TestDir() {
        // FTW_DEPTH visits contents before their directory, which must be empty to be removed;
        // FTW_PHYS removes links without following them.
        if (!m_path.empty()) nftw(m_path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }

    bool ok() const { return !m_path.empty(); }
    std::string path(const std::string& name) const { return m_path + "/" + name; }

    // Writes bytes into name and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::string file = path(name);
        FILE* f = fopen(file.c_str(), "wb");
        if (f != nullptr) {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        return file;
    }

private:
    static int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

    std::string m_path;
};

#endif
