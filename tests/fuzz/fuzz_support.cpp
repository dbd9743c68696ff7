// Scratch files and checks for the fuzz targets.
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <unistd.h>

namespace {

// Empty until the first fuzz_path. Once set, it also marks that remove_scratch has been
// registered.
std::string scratch_dir;

void remove_scratch()
{
    if (scratch_dir.empty())
        return;
    // The directory is removed through the shell, and the command's result is ignored.
    const std::string command = "rm -rf '" + scratch_dir + "'";
    const int done = std::system(command.c_str());
    (void)done;
}

}  // namespace

std::string fuzz_path(const std::string& name)
{
    if (scratch_dir.empty()) {
        // In memory where there is such a file system: the rewrites' flushes to disk cost
        // nothing there.
        char shm[] = "/dev/shm/quernel-fuzz-XXXXXX";
        char tmp[] = "/tmp/quernel-fuzz-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so templ points at the buffer that now holds the
        // created name. /dev/shm is tried before /tmp.
        char* templ = mkdtemp(shm) ? shm : mkdtemp(tmp) ? tmp : nullptr;
        if (!templ)
            std::abort();
        scratch_dir = templ;
        std::atexit(remove_scratch);
    }
    return scratch_dir + "/" + name;
}

std::string fuzz_file(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = fuzz_path(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A zero size skips the write and leaves an empty file. A failed open, write or close aborts
    // instead of handing the reader a partial file.
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
        std::abort();
    return path;
}

std::string fuzz_read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void fuzz_quiet()
{
    // The stream is static so that it outlives the call, because std::cout keeps using its buffer.
    static std::ofstream null("/dev/null");
    std::cout.rdbuf(null.rdbuf());
}

void fuzz_check(bool ok, const char* what)
{
    if (!ok) {
        // The message goes to stderr, which fuzz_quiet leaves untouched.
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}
