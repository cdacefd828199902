// A tic entry's stored stream from the input, in a container whose header
// and stream MACs are right, installed as setupkit installs it: the install
// succeeds or fails with a failure code, and it leaves nothing in the
// install directory but the entry itself (a file or a link), and nothing
// beside it.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_memfile.h"
#include "unixdist/setupkit/tic/tic.h"
#include "unixdist/setupkit/tic/tic_cipher.h"
#include "utils/ut_test_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The container lives beside the install directory, the working folder.
struct Place {
    TestDir dir;
    std::string container;
    Place() : container(dir.path("c.tic")) {
        FUZZ_CHECK(dir.ok() && mkdir(dir.path("dst").c_str(), 0700) == 0 && chdir(dir.path("dst").c_str()) == 0);
    }
};

const Place& place()
{
    static Place p;
    return p;
}

std::vector<std::string> names_in(const std::string& path)
{
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    FUZZ_CHECK(d != nullptr);
    while (const dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

// Header room, the stream, the tables for one entry "f" of option "base",
// then the header with its MAC.
void write_container(const std::string& path, const std::string& stream, uint64_t size)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    FUZZ_CHECK(fd >= 0);
    const std::string room(TIC_HEADER_SIZE, '\0');
    FUZZ_CHECK(write(fd, room.data(), room.size()) == ssize_t(room.size()));
    FUZZ_CHECK(write(fd, stream.data(), stream.size()) == ssize_t(stream.size()));
    TicToc toc;
    TicTocEntry& entry = toc.entries["f"];
    entry.offset = TIC_HEADER_SIZE;
    entry.stored_length = stream.size();
    entry.size = size;
    FUZZ_CHECK(tic_hmac_fd(fd, entry.offset, entry.stored_length, nullptr, 0, entry.mac));
    entry.select_mask = TicOptions::register_mask(toc.options, "base");
    TicHeader header;
    FUZZ_CHECK(TicToc::write(toc, fd, header, false));
    close(fd);
    Tic writer(nullptr, false, nullptr, 0);
    writer.set_path(path.c_str());
    FUZZ_CHECK(writer.compute_mac(header.entries_offset, header.mac, sizeof header.mac) == 0);
    uint8_t raw[TIC_HEADER_SIZE];
    header.encode(raw);
    const int again = open(path.c_str(), O_WRONLY);
    FUZZ_CHECK(again >= 0 && pwrite(again, raw, sizeof raw, 0) == ssize_t(sizeof raw));
    close(again);
}

}  // namespace

// Input: the stored stream (a bzip2-compressed tar stream of the entry).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    const Place& p = place();
    write_container(p.container, std::string(reinterpret_cast<const char*>(data), size), 5);
    setupkit_failure_code = 0;
    int result;
    {
        MultiTic tics({p.container}, false, nullptr, 0);
        FUZZ_CHECK(tics.validate() == 0);
        result = tics.install("base", "");
    }
    FUZZ_CHECK(result == 0 || result == -1);
    FUZZ_CHECK((result == 0) == (setupkit_failure_code == 0));
    const std::vector<std::string> left = names_in(".");
    FUZZ_CHECK(left.empty() || (left.size() == 1 && left[0] == "f"));
    FUZZ_CHECK(names_in("..").size() == 2);
    struct stat status;
    if (lstat("f", &status) == 0) {
        FUZZ_CHECK(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode));
        FUZZ_CHECK(unlink("f") == 0);
    } else {
        FUZZ_CHECK(result != 0);
    }
    return 0;
}
