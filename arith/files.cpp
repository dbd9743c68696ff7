// Sizes and offsets in 64 bits, so that the 32-bit builds append to files past 2 GiB too.
#define _FILE_OFFSET_BITS 64

#include "arith/files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool write_file_atomically_streamed(const std::string& name,
                                    const std::function<void(const file_emit& emit)>& produce)
{
    const std::string temp = name + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = true;
    produce([&](const char* data, size_t size) {
        if (ok && size != 0)
            ok = std::fwrite(data, 1, size, f) == size;
    });
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), name.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool write_file_atomically(const std::string& name, const std::string& contents)
{
    return write_file_atomically_streamed(name, [&](const file_emit& emit) {
        emit(contents.data(), contents.size());
    });
}

bool append_line(const std::string& name, const std::string& line)
{
    const int fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd < 0)
        return false;
    struct stat info;
    const bool sized = fstat(fd, &info) == 0;
    const std::string text = line + '\n';
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    bool ok = done == text.size();
    if (!ok && done != 0 && sized) {
        // A line cut short (a full disk) is taken back, so that the next line does not run into it.
        const int taken_back = ftruncate(fd, info.st_size);
        (void)taken_back;   // the append has failed either way
    }
    ok = close(fd) == 0 && ok;
    return ok;
}
