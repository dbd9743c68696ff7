// The statistics block to the character, on the console and in "stat.txt", and the progress
// lines, in the k-range mode with both sides off. Ranges take far less than a second of
// processor time, so the speed is (first prime above pmax - pmin) / 0.000001 / 1000.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

uint64_t next_prime_above(uint64_t n)
{
    do
        ++n;
    while (!ref_is_prime(n));
    return n;
}

uint64_t primes_in(uint64_t lo, uint64_t hi)   // lo < p <= hi
{
    uint64_t c = 0;
    for (uint64_t n = lo + 1; n <= hi; ++n)
        c += ref_is_prime(n);
    return c;
}

std::string speed_under_a_second(uint64_t pmin, uint64_t pmax)
{
    const double speed = double(next_prime_above(pmax) - pmin) / (0.0 + 0.000001) / 1000;
    return std::to_string(uint64_t(speed)) + "kp/s.\n";
}

// The block with its time line replaced by a marker, so the rest compares exactly.
std::string masked(const std::string& text)
{
    return std::regex_replace(text, std::regex("Total time: [0-9]+ ms\\.\n"), "Total time: T ms.\n");
}

std::string block(uint64_t pmin, uint64_t pmax, bool counters, uint64_t tested)
{
    std::string s = "\nStatistics:\npmin        : " + std::to_string(pmin) +
                    "\npmax        : " + std::to_string(pmax) + "\n";
    if (counters)
        s += "# Tested p  : " + std::to_string(tested) +
             "\n# Tested k  : 0\n# Whacked k : 0\n# Whacked p : 0\n";
    return s + "Total time: T ms.\n" + speed_under_a_second(pmin, pmax);
}

std::vector<std::string> krange_off(std::vector<std::string> more)
{
    std::vector<std::string> args = {"-krange", "1", "9", "10", "10", "0", "0"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace

TEST(Statistics, ConsoleWithoutCountersFileWithThem)
{
    TempDir dir;
    const RunResult r = run_quernel(krange_off({"1001", "2000"}), dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string console = masked(r.output);
    EXPECT_TRUE(has(console, "Done\n" + block(1000, 2000, false, 0) +
                                 "\nNo new range found in nextrange.txt. Exiting.\n")) << r.output;
    EXPECT_EQ(masked(dir.read("stat.txt")), block(1000, 2000, true, primes_in(1000, 2000)));
}

TEST(Statistics, VerboseShowsCountersOnTheConsole)
{
    TempDir dir;
    const RunResult r = run_quernel(krange_off({"-v", "1000", "2000"}), dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(masked(r.output), "Done\n" + block(1000, 2000, true, 135))) << r.output;
}

TEST(Statistics, TimeLineUsesThePlatformClock)
{
    TempDir dir;
    const RunResult r = run_quernel(krange_off({"1000", "2000"}), dir.path());
    std::smatch m;
    const std::string out = r.output;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("Total time: ([0-9]+) ms\\.\n")));
    const char* platform = std::getenv("QUERNEL_PLATFORM");
    if (platform && std::string(platform) == "freebsd") {
        // whole ticks of 1/128 s: ms = ticks * 1000 / 128 for some tick count
        const uint64_t ms = std::stoull(m[1]);
        bool reachable = false;
        for (uint64_t t = 0; t <= ms * 128 / 1000 + 1; ++t)
            reachable |= t * 1000 / 128 == ms;
        EXPECT_TRUE(reachable) << ms;
    }
}

TEST(Statistics, TwoRangesFromTheQueueAppendTwoBlocks)
{
    TempDir dir;
    dir.write("nextrange.txt", "pmin=3000\npmax=4000\n");
    const RunResult r = run_quernel(krange_off({"1000", "2000"}), dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(masked(dir.read("stat.txt")),
              block(1000, 2000, true, 135) + block(3000, 4000, true, primes_in(3000, 4000)));
}

TEST(Statistics, EveryPrimeSavesWithIntervalZero)
{
    TempDir dir;
    const RunResult r = run_quernel(krange_off({"-i", "0", "1000", "1100"}), dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    std::string expected;
    for (uint64_t p = 1001; p <= 1100; ++p)
        if (ref_is_prime(p))
            expected += "p = " + std::to_string(p) + " @ ???kp/s. 0 numbers left.\n";
    EXPECT_TRUE(has(r.output, "10 <= n <= 10\n" + expected + "Done\n")) << r.output;
    EXPECT_FALSE(dir.exists("ZorStatus.dat"));
}

TEST(Statistics, NoPrimeInTheRange)
{
    TempDir dir;
    const RunResult r = run_quernel(krange_off({"-v", "1110", "1114"}), dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(dir.read("stat.txt"), "# Tested p  : 0\n"));
    EXPECT_TRUE(has(masked(r.output), block(1110, 1114, true, 0)));
}

TEST(Statistics, SpeedCarriesOverToTheNextRange)
{
    // The first range changes window once (windows of 1048576 integers); its one save comes
    // before that change. The queued range saves before its own first window change and
    // shows the speed measured in the range before.
    TempDir dir;
    dir.write("nextrange.txt", "pmin=5000000\npmax=6100000\n");
    const RunResult r = run_quernel(krange_off({"-i", "1000000", "1000", "1100000"}), dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    const uint64_t first = next_prime_above(1000999);
    const uint64_t second = next_prime_above(5999999);
    EXPECT_TRUE(has(r.output, "p = " + std::to_string(first) + " @ ???kp/s. 0 numbers left.\n"))
        << r.output;
    std::smatch m;
    const std::string out = r.output;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("p = " + std::to_string(second) +
                                                      " @ ([0-9]+)kp/s\\. 0 numbers left\\.\n")))
        << r.output;
    EXPECT_GT(std::stoull(m[1]), 0u);
    EXPECT_EQ(count(r.output, "p = "), 2u);
}
