// Sizes and offsets in 64 bits, so that the 32-bit builds append to files past 2 GiB too.
#define _FILE_OFFSET_BITS 64

#include "arith/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const temp_suffix = ".quernel-tmp";
#ifdef QUERNEL_TEST_RENAME_DELAY_MS
bool rename_delay_armed = false;
#endif
void (*open_hook)(const std::string& name) = nullptr;

// Writes all of text at the file's end; false when the disk takes less.
bool write_all(int fd, const std::string& text, size_t& done)
{
    done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

void arm_test_hooks()
{
#ifdef QUERNEL_TEST_RENAME_DELAY_MS
    rename_delay_armed = true;
#endif
}

std::string resolve_links(const std::string& name)
{
    std::string path = name;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        std::vector<char> buf(size_t(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t len = readlink(path.c_str(), buf.data(), buf.size());
        if (len <= 0 || size_t(len) >= buf.size())
            return path;
        std::string target(buf.data(), size_t(len));
        // A relative target is relative to the directory that holds the link.
        const size_t slash = path.rfind('/');
        if (target[0] != '/' && slash != std::string::npos)
            target = path.substr(0, slash + 1) + target;
        path = target;
    }
    return name;
}

std::string rewrite_temp_name(const std::string& name)
{
    return resolve_links(name) + temp_suffix;
}

void remove_stale_rewrite(const std::string& name)
{
    unlink(rewrite_temp_name(name).c_str());   // a file only: never a directory
}

bool write_file_atomically_streamed(const std::string& name,
                                    const std::function<void(const file_emit& emit)>& produce)
{
    const std::string target = resolve_links(name);
    const std::string temp = target + temp_suffix;
    struct stat info;
    const bool exists = stat(target.c_str(), &info) == 0;
    // A file that may not be written keeps its contents, as an open for writing would.
    if (exists && access(target.c_str(), W_OK) != 0)
        return false;
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, exists ? 0600 : 0666);
    if (fd < 0)
        return false;
    if (exists) {
        // The new file takes the old one's permission bits, and its owner where that is allowed.
        const int owned = fchown(fd, info.st_uid, info.st_gid);
        (void)owned;
        fchmod(fd, info.st_mode & 07777);
    }
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        std::remove(temp.c_str());
        return false;
    }
    bool ok = true;
    produce([&](const char* data, size_t size) {
        if (ok && size != 0)
            ok = std::fwrite(data, 1, size, f) == size;
    });
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
#ifdef QUERNEL_TEST_RENAME_DELAY_MS
    // Test builds only: holds the finished temporary file for a moment before its rename, so
    // that the kill tests can stop the program inside a rewrite.
    if (ok && rename_delay_armed)
        usleep(QUERNEL_TEST_RENAME_DELAY_MS * 1000);
#endif
    if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) {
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
    // Read access only serves the look at the last character; a write-only file goes without.
    int fd = open(name.c_str(), O_RDWR | O_APPEND | O_CREAT, 0666);
    if (fd < 0)
        fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd < 0)
        return false;
    struct stat info;
    const bool sized = fstat(fd, &info) == 0;
    std::string text;
    char last = '\n';
    if (sized && info.st_size > 0 && pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
        text = "\n";
    text += line + '\n';
    size_t done = 0;
    bool ok = write_all(fd, text, done);
    if (!ok && done != 0 && sized) {
        // A line cut short (a full disk) is taken back, so that the next line does not run into it.
        const int taken_back = ftruncate(fd, info.st_size);
        (void)taken_back;   // the append has failed either way
    }
    ok = close(fd) == 0 && ok;
    return ok;
}

LineRead read_line_bounded(std::istream& in, std::string& line, size_t max_length)
{
    line.clear();
    std::streambuf* buf = in.rdbuf();
    for (;;) {
        int c;
        try {
            // A file buffer throws when the system refuses the read (a directory, an I/O error).
            c = buf->sbumpc();
        } catch (...) {
            in.clear(in.rdstate() | std::ios::badbit);
            return LineRead::error;
        }
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            return line.empty() ? LineRead::end : LineRead::line;
        }
        if (c == '\n')
            return LineRead::line;
        if (line.size() == max_length)
            return LineRead::too_long;
        line.push_back(char(c));
    }
}

FileKind file_kind(const std::string& name)
{
    struct stat info;
    if (stat(name.c_str(), &info) != 0)
        return FileKind::missing;
    if (S_ISREG(info.st_mode))
        return FileKind::regular;
    return S_ISDIR(info.st_mode) ? FileKind::directory : FileKind::other;
}

void set_open_hook(void (*hook)(const std::string& name))
{
    open_hook = hook;
}

bool open_for_reading(const std::string& name, std::ifstream& in)
{
    in.open(name, std::ios::binary);
    if (!in.is_open())
        return false;
    if (open_hook)
        open_hook(name);
    return true;
}

bool read_whole_file(const std::string& name, std::string& contents)
{
    contents.clear();
    if (file_kind(name) != FileKind::regular)
        return false;
    std::ifstream in;
    if (!open_for_reading(name, in))
        return false;
    char piece[65536];
    try {
        while (in.read(piece, sizeof piece) || in.gcount() > 0)
            contents.append(piece, size_t(in.gcount()));
    } catch (...) {
        return false;
    }
    return !in.bad();
}

namespace {

// The place a name stands for: its links on the last component followed, then its folder
// made absolute with every link in it resolved (as typed when the folder does not exist).
std::string resolved_place(const std::string& name)
{
    const std::string target = resolve_links(name);
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    char* real = realpath(folder.c_str(), nullptr);
    std::string place = real ? std::string(real) : folder;
    std::free(real);
    if (place.empty() || place.back() != '/')
        place += '/';
    return place + base;
}

}  // namespace

bool same_file(const std::string& a, const std::string& b)
{
    if (a == b || resolved_place(a) == resolved_place(b))
        return true;
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}
