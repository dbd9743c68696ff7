#pragma once
// Helpers shared by the tests: temporary working directories, running a built program in one
// with given standard input, and slow exact arithmetic to check the kernels and the sieves.
#include <cstdint>
#include <string>
#include <vector>

// A fresh directory under /tmp, removed with its contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& contents) const;
    std::string read(const std::string& name) const;   // empty when missing
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

struct RunResult {
    int status = -1;         // exit status; 128 + signal when killed
    std::string output;      // everything written to standard output
    std::string errors;      // everything written to standard error
};

// The program under test: $QUERNEL_BIN, else the host build's own executable.
std::string quernel_binary();

// Runs program with args in dir, standard input fed from stdin_text (then end of input).
// The run is killed after timeout_seconds.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& dir, const std::string& stdin_text = "",
                      int timeout_seconds = 300);

// Shorthand: run quernel_binary().
RunResult run_quernel(const std::vector<std::string>& args, const std::string& dir,
                      const std::string& stdin_text = "", int timeout_seconds = 300);

// Starts program in the background (standard input empty, output to out_file); returns its pid.
int start_program(const std::string& program, const std::vector<std::string>& args,
                  const std::string& dir, const std::string& out_file);

// A Proth candidate file of two k (3 and 7) with every n of [100000, 199999], 600 kB: a
// factor every 100,000 p or so from 10^9 on, for tests of what a run writes as it goes.
std::string dense_candidate_file();

std::string read_text_file(const std::string& path);
void write_text_file(const std::string& path, const std::string& contents);
std::vector<std::string> split_lines(const std::string& text);

// Whether text contains part, and how many times (overlapping matches count).
bool has(const std::string& text, const std::string& part);
size_t count(const std::string& text, const std::string& part);

// Exact arithmetic modulo m < 2^63: 128-bit products where the compiler has them, shift-and-add
// otherwise (32-bit builds).
uint64_t ref_mulmod(uint64_t a, uint64_t b, uint64_t m);
uint64_t ref_powmod(uint64_t a, uint64_t e, uint64_t m);
// 2^e mod m by e doublings when e is small, by ref_powmod otherwise.
uint64_t ref_pow2mod(uint64_t e, uint64_t m);
bool ref_is_prime(uint64_t n);
std::vector<uint64_t> ref_distinct_primes(uint64_t n);   // by trial division, ascending   // trial division: for tests on small ranges only
// The order of 2 modulo a prime p, from the factors of p - 1 by trial division.
uint64_t ref_order_of_2(uint64_t p);
