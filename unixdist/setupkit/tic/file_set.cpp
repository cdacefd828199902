/*
 * Gathers paths into one map, each with a version block where one could be read and a flag for
 * whether the path exists. add_path tells '@' lists, missing paths, directories and other files
 * apart; add_directory feeds each child back through the same code, so a walk recurses. All routes
 * end in set, so a path met twice keeps the last result. A -1 leaves in place whatever was added
 * before it.
 */
#include "unixdist/setupkit/tic/file_set.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "utils/ut_syscall.h"

FileSet::FileSet(const std::string& path)
{
    add_path(path);
}

FileSet::FileSet(const std::vector<std::string>& paths)
{
    add_paths(paths);
}

void FileSet::set(const std::string& path, a_version_block* version, int32_t present)
{
    // operator[] makes the entry on first use; for a known path, reset frees the block held
    // before.
    FileSetEntry& entry = files[path];
    entry.version.reset(version);
    entry.present = present;
}

void FileSet::add_file(const std::string& path)
{
    std::unique_ptr<a_version_block> block(new a_version_block);
    // The block is released to set only after a good read; otherwise block still owns it and frees
    // it.
    if (a_version_block::read_file(path.c_str(), block.get(), 0) == 1)
        set(path, block.release(), 1);
    else
        set(path, nullptr, 1);
}

int FileSet::add_path(const std::string& path)
{
    return add_path_at(path, true);
}

int FileSet::add_path_at(const std::string& path, bool top)
{
    if (!path.empty() && path[0] == '@')
        return add_list(path.substr(1));
    a_file_stat status;
    if (ut_lstat(path.c_str(), &status) != 0) {
        // A missing path is a result, not an error: it is recorded with present 0. Other failures
        // record nothing.
        if (errno != ENOENT)
            return -1;
        set(path, nullptr, 0);
        return 0;
    }
    if (S_ISDIR(status.mode)) {
        // "." and ".." met in a walk, and directories named with a final
        // '.', are skipped; "." given itself is the current directory.
        if (!ends_without_dot(path) && !(top && path == "."))
            return 0;
        int walked = add_directory(path);
        // Below the top of a walk, errors are not reported.
        return top ? walked : 0;
    }
    add_file(path);
    return 0;
}

int FileSet::add_list(const std::string& list_path)
{
    FILE* list = ut_fopen(list_path.c_str(), "r");
    if (!list)
        return -1;
    char line[4096];
    while (fgets(line, sizeof line, list)) {
        size_t length = strlen(line);
        if (length > 0 && line[length - 1] == '\n')
            line[--length] = '\0';
        // Lines go straight to add_file, so a directory or a nested '@' name in a list is not
        // expanded, and each line is marked present unchecked.
        add_file(line);
    }
    fclose(list);
    return 0;
}

int FileSet::add_directory(const std::string& directory)
{
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return -1;
    while (struct dirent* entry = readdir(dir)) {
        // Children of "." get bare names, so the keys read "a/b" and not "./a/b".
        std::string child = directory == "." ? std::string(entry->d_name)
                                             : directory + "/" + entry->d_name;
        add_path_at(child, false);
    }
    closedir(dir);
    return 0;
}

int FileSet::add_paths(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        if (add_path(path) == -1)
            return -1;
    return 0;
}

int FileSet::add_one(const std::string& path)
{
    return add_path(path);
}

void FileSet::add_names(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        set(path, nullptr, 1);
}

int FileSet::add_tree_relative(const std::string& path, int levels)
{
    if (levels < 1)
        return -1;
    // The working directory is process-wide, so it is saved here and restored after the walk,
    // whether or not the walk succeeded.
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return -1;
    std::string copy = path;
    size_t cut = std::string::npos;
    int found = 0;
    // With "/a/b/c" and levels 2, the second '/' from the right is at index 2, so base is "/a" and
    // walk is "b/c". With too few slashes, the whole path is walked from the current directory.
    for (size_t i = copy.size(); i-- > 0;)
        if (copy[i] == '/' && ++found == levels) {
            cut = i;
            break;
        }
    std::string walk = copy;
    if (cut != std::string::npos) {
        // A cut at index 0 would leave an empty base, so the root is named outright.
        std::string base = cut == 0 ? std::string("/") : copy.substr(0, cut);
        walk = copy.substr(cut + 1);
        if (ut_chdir(base.c_str()) != 0)
            return -1;
    }
    int result = add_directory(walk);
    if (ut_chdir(cwd) != 0)
        return -1;
    return result;
}

bool ends_without_dot(const std::string& text)
{
    return text.empty() || text.back() != '.';
}
