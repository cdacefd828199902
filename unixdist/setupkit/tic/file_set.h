#ifndef TIC_FILE_SET_H
#define TIC_FILE_SET_H
// The files a tic is written from: path -> version block, from paths,
// directory walks and '@' list files.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "utils/ut_version_block.h"

struct FileSetEntry {
    std::unique_ptr<a_version_block> version;  // null: no block, a link, or missing
    int32_t present = 0;                       // 0: the path does not exist
};

class FileSet {
public:
    FileSet() = default;
    explicit FileSet(const std::string& path);
    explicit FileSet(const std::vector<std::string>& paths);

    std::map<std::string, FileSetEntry> files;

    // Takes ownership of version (may be null).
    void set(const std::string& path, a_version_block* version, int32_t present);
    void add_file(const std::string& path);
    int add_path(const std::string& path);
    int add_list(const std::string& list_path);
    int add_directory(const std::string& directory);
    int add_paths(const std::vector<std::string>& paths);
    int add_one(const std::string& path);
    void add_names(const std::vector<std::string>& paths);
    // Walks path from the directory `levels` components above its end, so
    // that the set holds paths relative to it. Levels below 1 give -1.
    int add_tree_relative(const std::string& path, int levels);

private:
    int add_path_at(const std::string& path, bool top);
};

bool ends_without_dot(const std::string& text);

#endif
