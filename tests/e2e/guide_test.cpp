// The README's real-work guide, step by step, with the README's own commands: start a range,
// stop it with Ctrl-C at a save point, meet the clearing question and keep the range, queue a
// second range, resume with no range, then a -u range. The factors must be true ones, the
// resumed range must have found those of an uninterrupted run, and -u must remove exactly the
// factored n from the candidate file. Also the line before the clearing question, and the
// range speed of a multi-second range against its own time line.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "tests/e2e/guide_commands.h"
#include "tests/support/test_support.h"

namespace {

const std::string source_dir = QUERNEL_SOURCE_DIR;

// A shell line of the README, run with sh in dir.
void guide_shell_line(const std::string& line, const std::string& dir)
{
    ASSERT_TRUE(has(readme(), "\n    " + line + "\n")) << "README has no line: " << line;
    const RunResult r = run_program("/bin/sh", {"-c", line}, dir);
    ASSERT_EQ(r.status, 0) << r.errors;
}

bool is_native()
{
    const char* runner = std::getenv("QUERNEL_RUNNER");
    return !(runner && *runner);
}

struct Factor {
    uint64_t p;
    int64_t k;
    uint32_t n;
    bool operator<(const Factor& o) const { return std::tie(p, k, n) < std::tie(o.p, o.k, o.n); }
    bool operator==(const Factor& o) const { return std::tie(p, k, n) == std::tie(o.p, o.k, o.n); }
};

std::vector<Factor> factors(const std::string& text)
{
    std::vector<Factor> out;
    for (const std::string& l : split_lines(text)) {
        unsigned long long p = 0, k = 0;
        unsigned n = 0;
        if (std::sscanf(l.c_str(), "%llu | %llu*2^%u+1", &p, &k, &n) == 3)
            out.push_back({p, int64_t(k), n});
    }
    return out;
}

// p is a prime that divides k*2^n+1.
bool true_factor(const Factor& f)
{
    return ref_is_prime(f.p) &&
           ref_mulmod(uint64_t(f.k) % f.p, ref_pow2mod(f.n, f.p), f.p) == f.p - 1;
}

// The (k, n) pairs of a candidate file: header, then "k=" lines, first n in full, then "+d".
std::set<std::pair<int64_t, uint32_t>> candidates(const std::string& text)
{
    std::set<std::pair<int64_t, uint32_t>> out;
    std::istringstream in(text);
    std::string tok;
    for (int i = 0; i < 3; ++i)
        in >> tok;
    int64_t k = 0;
    uint32_t n = 0;
    while (in >> tok) {
        if (tok.rfind("k=", 0) == 0) {
            k = std::stoll(tok.substr(2));
            n = 0;
        } else if (tok[0] == '+') {
            n += uint32_t(std::stoul(tok.substr(1)));
            out.insert({k, n});
        } else {
            n = uint32_t(std::stoul(tok));
            out.insert({k, n});
        }
    }
    return out;
}

uint64_t last_saved_p(const std::string& status)
{
    uint64_t p = 0;
    for (const std::string& l : split_lines(status))
        if (l.find(" kp/s") != std::string::npos)
            p = std::stoull(l.substr(5));
    return p;
}

uint64_t next_prime_above(uint64_t n)
{
    do
        ++n;
    while (!ref_is_prime(n));
    return n;
}

}  // namespace

TEST(Guide, RealWorkStepByStep)
{
    // Ranges of 10^7 p and more, and a stop at a moment that the run chooses: the host
    // program only (under an emulator these ranges take minutes).
    if (!is_native())
        GTEST_SKIP() << "the guide's ranges run only where the program runs natively";
    const std::string example = read_text_file(source_dir + "/examples/Zor.dat");
    ASSERT_FALSE(example.empty());
    const std::vector<std::string> start = guide_command("quernel 1000000000 1020000000");
    const std::vector<std::string> resume = guide_command("quernel");
    const std::vector<std::string> update = guide_command("quernel -u 1030000000 1040000000");

    // An uninterrupted run of the first two ranges, for comparison.
    TempDir whole;
    whole.write("Zor.dat", example);
    const RunResult ref = run_quernel({"1000000000", "1030000000"}, whole.path());
    ASSERT_EQ(ref.status, 0) << ref.output;

    TempDir dir, io;
    dir.write("Zor.dat", example);

    // Start, and Ctrl-C once the first progress save is in the status file.
    std::signal(SIGINT, SIG_DFL);   // the program must inherit the default action of Ctrl-C
    const int pid = start_program(quernel_binary(), start, dir.path(), io.file("out"));
    int status = -1;
    for (int i = 0; i < 240000 && !has(dir.read("ZorStatus.dat"), " kp/s\n"); ++i) {
        ASSERT_NE(waitpid(pid, &status, WNOHANG), pid) << read_text_file(io.file("out"));
        usleep(500);
    }
    kill(pid, SIGINT);
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << read_text_file(io.file("out"));
    const std::string stopped = dir.read("ZorStatus.dat");
    const uint64_t saved = last_saved_p(stopped);
    ASSERT_GT(saved, 1000000000u) << stopped;
    EXPECT_EQ(stopped.rfind("pmax=1020000000\npmin=1000000000\n", 0), 0u) << stopped;

    // The same command again: the line about the unfinished range, the question, and n keeps it.
    const RunResult asked = run_quernel(start, dir.path(), "n\n");
    EXPECT_EQ(asked.status, 1);
    EXPECT_TRUE(has(asked.output, "ZorStatus.dat holds unfinished work: the range 1000000000 to "
                                  "1020000000, last saved at p = " + std::to_string(saved) +
                                  ". Answering n keeps it (start with no range to resume it).\n"
                                  "Do you wish to clear ZorStatus.dat and begin a new range? [y/n] : "
                                  "Exiting.\n"))
        << asked.output;
    EXPECT_EQ(dir.read("ZorStatus.dat"), stopped);

    // Queue a second range, then resume with no range: the rest of the first, then the queued one.
    guide_shell_line("printf 'pmin=1020000000\\npmax=1030000000\\n' >> nextrange.txt", dir.path());
    const RunResult resumed = run_quernel(resume, dir.path());
    ASSERT_EQ(resumed.status, 0) << resumed.output;
    EXPECT_TRUE(has(resumed.output, "Found ZorStatus.dat with unfinished work. Continuing from last save point.\n"));
    EXPECT_TRUE(has(resumed.output, "Sieving " + std::to_string(saved & ~1ULL) + " <= p <= 1020000000, "));
    EXPECT_TRUE(has(resumed.output, "Found a new range in nextrange.txt. Starting work on that one.\n"
                                    "Sieving 1020000000 <= p <= 1030000000, "))
        << resumed.output;
    EXPECT_EQ(dir.read("nextrange.txt"), "");
    const std::string finished = dir.read("ZorStatus.dat");
    EXPECT_EQ(finished.rfind("pmax=1030000000\npmin=1020000000\n", 0), 0u) << finished;
    EXPECT_EQ(finished.substr(finished.size() - 5), "Done\n");
    EXPECT_EQ(dir.read("Zor.dat"), example);   // without -u the candidate file stays

    // Nothing lost by the stop: the same factors as the uninterrupted run (a factor between the
    // save and the stop is written twice).
    const std::vector<Factor> found = factors(dir.read("fact.txt"));
    const std::set<Factor> found_set(found.begin(), found.end());
    const std::vector<Factor> expected = factors(whole.read("fact.txt"));
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(found_set == std::set<Factor>(expected.begin(), expected.end()));
    for (const Factor& f : found) {
        EXPECT_TRUE(true_factor(f)) << f.p << " " << f.k << " " << f.n;
        if (std::count(found.begin(), found.end(), f) > 1) {
            EXPECT_GE(f.p, saved);   // only the stretch sieved twice gives a line twice
        }
    }

    // A -u range after the finished one: y at the question; the factored n leave the file.
    const RunResult updated = run_quernel(update, dir.path(), "y\n");
    ASSERT_EQ(updated.status, 0) << updated.output;
    EXPECT_FALSE(has(updated.output, "holds unfinished work")) << updated.output;
    EXPECT_TRUE(has(updated.output, "Saving Zor.dat... Done.\n")) << updated.output;
    std::set<std::pair<int64_t, uint32_t>> left = candidates(example);
    size_t removed = 0;
    for (const Factor& f : factors(dir.read("fact.txt"))) {
        if (f.p < 1030000000)
            continue;
        EXPECT_TRUE(true_factor(f)) << f.p << " " << f.k << " " << f.n;
        removed += left.erase({f.k, f.n});
    }
    EXPECT_GT(removed, 0u);
    EXPECT_TRUE(candidates(dir.read("Zor.dat")) == left);
}

TEST(Guide, ClearingQuestionNamesTheUnfinishedRange)
{
    const std::string question = "Do you wish to clear ZorStatus.dat and begin a new range? [y/n] : ";
    struct Case { std::string file, line; };
    const Case cases[] = {
        {"pmax=2000000000\npmin=1000000000\npmin=1010000029 @ 0 kp/s\npmin=1020000011 @ 812 kp/s\n",
         "ZorStatus.dat holds unfinished work: the range 1000000000 to 2000000000, last saved at p = "
         "1020000011. Answering n keeps it (start with no range to resume it).\n"},
        {"pmax=2000000000\npmin=1000000000\n",
         "ZorStatus.dat holds unfinished work: the range 1000000000 to 2000000000, last saved at p = "
         "1000000000. Answering n keeps it (start with no range to resume it).\n"},
        {"pmax=2000000000\npmin=1000000000\npmin=1010000029 @ 0 kp/s\nDone\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("ZorStatus.dat", c.file);
        const RunResult r = run_quernel({"1000000000", "1100000000"}, dir.path(), "n\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "quernel v0.42\n" + c.line + question + "Exiting.\n") << c.file;
        EXPECT_EQ(dir.read("ZorStatus.dat"), c.file);
    }
}

TEST(Guide, RangeSpeedOfAMultiSecondRange)
{
    // Seconds of sieving: the host program only. The speed line must be the width over the
    // time line's milliseconds, read from the program's own output (no timing here).
    if (!is_native())
        GTEST_SKIP() << "a multi-second range runs only where the program runs natively";
    TempDir dir;
    dir.write("Zor.dat", read_text_file(source_dir + "/examples/Zor.dat"));
    const RunResult r = run_quernel({"1000000000", "1012000000"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    unsigned long long ms = 0, speed = 0;
    const size_t at = r.output.find("Total time: ");
    ASSERT_NE(at, std::string::npos) << r.output;
    ASSERT_EQ(std::sscanf(r.output.c_str() + at, "Total time: %llu ms.\n%llukp/s.\n", &ms, &speed), 2);
    EXPECT_GE(ms, 1000u) << "not a multi-second range";
    const uint64_t width = next_prime_above(1012000000) - 1000000000;
    const double exact = double(width) / double(ms);
    EXPECT_NEAR(double(speed), exact, exact / 10);
    EXPECT_EQ(speed, width / ms);
    EXPECT_TRUE(has(dir.read("stat.txt"), "Total time: " + std::to_string(ms) + " ms.\n" +
                                              std::to_string(speed) + "kp/s.\n"));
}
