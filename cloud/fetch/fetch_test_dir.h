#ifndef CLOUD_FETCH_FETCH_TEST_DIR_H
#define CLOUD_FETCH_FETCH_TEST_DIR_H

// A fresh directory below /tmp for one test, removed with its contents.

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace fetchtest {

class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/fetchscratchXXXXXX";
        if (mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~ScratchDir() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path;  // empty when it could not be made
};

}  // namespace fetchtest

#endif
