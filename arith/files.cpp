#include "arith/files.h"

#include <cstdio>
#include <fstream>
#include <fcntl.h>
#include <unistd.h>

bool write_file_atomically(const std::string& name, const std::string& contents)
{
    const std::string temp = name + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), name.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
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
