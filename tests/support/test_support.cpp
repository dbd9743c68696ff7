/*
 * Implements the shared test helpers. TempDir makes its directory with mkdtemp and removes it with
 * "rm -rf" when destroyed. run_program and start_program fork a child that changes into the given
 * directory, redirects its standard streams to files and execs the program. run_program then polls
 * for the child's exit until a deadline and reads the captured files back. The ref_ functions do
 * modular arithmetic exactly, and the order of 2 is built from the trial-division factors of p -
 * 1.
 */
#include "tests/support/test_support.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ctime>

#ifndef QUERNEL_HOST_BINARY
// With no value given at build time, quernel_binary returns an empty path unless $QUERNEL_BIN is
// set.
#define QUERNEL_HOST_BINARY ""
#endif

TempDir::TempDir()
{
    // mkdtemp rewrites the six X's in place, so the template must be a writable array, not a
    // string literal.
    char tmpl[] = "/tmp/quernel-test-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    // The path goes into a shell command inside single quotes; a failed removal is ignored.
    const std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) {
        // nothing to do: a leftover directory under /tmp does no harm
    }
}

void TempDir::write(const std::string& name, const std::string& contents) const
{
    write_text_file(file(name), contents);
}

std::string TempDir::read(const std::string& name) const
{
    return read_text_file(file(name));
}

bool TempDir::exists(const std::string& name) const
{
    struct stat st;
    return stat(file(name).c_str(), &st) == 0;
}

std::string read_text_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text_file(const std::string& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // The next search starts one character after the last match, not after its whole length, so
    // "aaa" holds "aa" twice.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::string quernel_binary()
{
    const char* bin = std::getenv("QUERNEL_BIN");
    if (bin && *bin)
        return bin;
    return QUERNEL_HOST_BINARY;
}

namespace {

// $QUERNEL_RUNNER (for example qemu-i386) runs programs the kernel cannot run itself.
std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args)
{
    // static so that the pointer taken from runner.c_str() stays valid after return. The other
    // argv entries point into program and args, which must outlive argv.
    static std::string runner;
    std::vector<char*> argv;
    const char* r = std::getenv("QUERNEL_RUNNER");
    if (r && *r) {
        runner = r;
        argv.push_back(const_cast<char*>(runner.c_str()));
    }
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

int start_program(const std::string& program, const std::vector<std::string>& args,
                  const std::string& dir, const std::string& out_file)
{
    std::vector<char*> argv = make_argv(program, args);
    const pid_t pid = fork();
    // In the child, exit code 126 means the chdir failed and 127 means the exec failed.
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard output and standard error share one descriptor, so out_file interleaves both.
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir, const std::string& stdin_text, int timeout_seconds)
{
    // io and the three files in it are removed when run_program returns, after their contents are
    // read.
    TempDir io;
    write_text_file(io.file("stdin"), stdin_text);
    std::vector<char*> argv = make_argv(program, args);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        const int in = open(io.file("stdin").c_str(), O_RDONLY);
        const int out = open(io.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(io.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    RunResult result;
    int wstatus = 0;
    // The deadline is in whole seconds and is checked with ">", so a run can last up to about one
    // second past timeout_seconds.
    const time_t deadline = time(nullptr) + timeout_seconds;
    for (;;) {
        const pid_t r = waitpid(pid, &wstatus, WNOHANG);
        if (r == pid)
            break;
        if (time(nullptr) > deadline) {
            kill(pid, SIGKILL);
            // The blocking wait reaps the killed child, so wstatus reports SIGKILL and the status
            // becomes 128 + 9 = 137.
            waitpid(pid, &wstatus, 0);
            break;
        }
        usleep(2000);
    }
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result.status = 128 + WTERMSIG(wstatus);
    result.output = read_text_file(io.file("stdout"));
    result.errors = read_text_file(io.file("stderr"));
    return result;
}

RunResult run_quernel(const std::vector<std::string>& args, const std::string& dir,
                      const std::string& stdin_text, int timeout_seconds)
{
    return run_program(quernel_binary(), args, dir, stdin_text, timeout_seconds);
}

uint64_t ref_mulmod(uint64_t a, uint64_t b, uint64_t m)
{
#ifdef __SIZEOF_INT128__
    // Both operands are reduced first, so the product is below m^2 < 2^126 and fits in 128 bits.
    return uint64_t((unsigned __int128)(a % m) * (b % m) % m);
#else
    a %= m;
    b %= m;
    uint64_t r = 0;
    // Since r and a stay below m < 2^63, their sums stay below 2^64. For example, 5 * 6 mod 7 adds
    // 5 and then 3 (that is, 10 - 7) to give 8 - 7 = 1.
    while (b) {
        if (b & 1) {
            r += a;
            if (r >= m)
                r -= m;
        }
        a += a;
        if (a >= m)
            a -= m;
        b >>= 1;
    }
    return r;
#endif
}

uint64_t ref_powmod(uint64_t a, uint64_t e, uint64_t m)
{
    // "1 % m" makes the result 0 when m is 1.
    uint64_t r = 1 % m;
    a %= m;
    while (e) {
        if (e & 1)
            r = ref_mulmod(r, a, m);
        a = ref_mulmod(a, a, m);
        e >>= 1;
    }
    return r;
}

uint64_t ref_pow2mod(uint64_t e, uint64_t m)
{
    // For small e, plain doubling avoids ref_mulmod entirely; each step keeps r below m.
    if (e <= 256) {
        uint64_t r = 1 % m;
        for (uint64_t i = 0; i < e; ++i) {
            r += r;
            if (r >= m)
                r -= m;
        }
        return r;
    }
    return ref_powmod(2, e, m);
}

bool ref_is_prime(uint64_t n)
{
    if (n < 2)
        return false;
    if (n % 2 == 0)
        return n == 2;
    for (uint64_t d = 3; d * d <= n; d += 2)
        if (n % d == 0)
            return false;
    return true;
}

std::vector<uint64_t> ref_distinct_primes(uint64_t n)
{
    std::vector<uint64_t> primes;
    for (uint64_t q = 2; q * q <= n; ++q) {
        if (n % q != 0)
            continue;
        primes.push_back(q);
        while (n % q == 0)
            n /= q;
    }
    // What is left above 1 is a single prime larger than every q tried. For n = 12, q = 2 leaves
    // 3, the loop stops at q = 3 since 9 > 3, and the result is {2, 3}.
    if (n > 1)
        primes.push_back(n);
    return primes;
}

std::string dense_candidate_file()
{
    // Each k block has its first n, 100000, followed by 99,999 "+1" lines that reach 199999.
    std::string s = "2\n100000\n199999\n";
    for (const char* k : {"k=3\n", "k=7\n"}) {
        s += k;
        s += "100000\n";
        for (int n = 100001; n <= 199999; ++n)
            s += "+1\n";
    }
    return s;
}

uint64_t ref_order_of_2(uint64_t p)
{
    // Starting from p - 1, each prime q is divided out while 2^(order/q) is still 1. For p = 7:
    // order 6, then q = 2 gives 2^3 = 1 mod 7, so order 3; for q = 3, 2^1 = 2 ≠ 1, so the order
    // stays 3.
    uint64_t order = p - 1;
    for (const uint64_t q : ref_distinct_primes(p - 1))
        while (order % q == 0 && ref_pow2mod(order / q, p) == 1)
            order /= q;
    return order;
}
