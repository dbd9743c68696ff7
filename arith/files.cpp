#include "arith/files.h"

#include <cstdio>
#include <fstream>
#include <fcntl.h>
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
    std::ofstream out(name, std::ios::app);
    if (!out)
        return false;
    out << line << '\n';
    out.close();
    return !out.fail();
}
