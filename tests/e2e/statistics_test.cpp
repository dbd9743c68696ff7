// The statistics block to the character, on the console and in "stat.txt", and the progress
// lines, in the k-range mode with both sides off. The speed line must be the width of the
// range (first prime above pmax - pmin) over the milliseconds of the time line above it.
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

// The block's time and speed lines replaced by a marker, so the rest compares exactly. The
// i-th speed line must equal widths[i] / the time line's milliseconds (1 for 0 ms); the
// marker says whether it did.
std::string masked(const std::string& text, const std::vector<uint64_t>& widths)
{
    static const std::regex time_lines("Total time: ([0-9]+) ms\\.\n([0-9]+)kp/s\\.\n");
    std::string out;
    size_t i = 0;
    auto from = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), time_lines), end; it != end; ++it, ++i) {
        const std::smatch& m = *it;
        out.append(from, m[0].first);
        const uint64_t ms = std::stoull(m[1]);
        const uint64_t speed = std::stoull(m[2]);
        const bool right = i < widths.size() && speed == widths[i] / (ms ? ms : 1);
        out += "Total time: T ms.\n" + std::string(right ? "speed right" : "speed wrong " + m[2].str()) + "\n";
        from = m[0].second;
    }
    out.append(from, text.cend());
    return out;
}

uint64_t width(uint64_t pmin, uint64_t pmax) { return next_prime_above(pmax) - pmin; }

std::string block(uint64_t pmin, uint64_t pmax, bool counters, uint64_t tested)
{
    std::string s = "\nStatistics:\npmin        : " + std::to_string(pmin) +
                    "\npmax        : " + std::to_string(pmax) + "\n";
    if (counters)
        s += "# Tested p  : " + std::to_string(tested) +
             "\n# Tested k  : 0\n# Whacked k : 0\n# Whacked p : 0\n";
    return s + "Total time: T ms.\nspeed right\n";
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
    const std::string console = masked(r.output, {width(1000, 2000)});
    EXPECT_TRUE(has(console, "Done\n" + block(1000, 2000, false, 0) +
                                 "\nNo new range found in nextrange.txt. Exiting.\n")) << r.output;
    EXPECT_EQ(masked(dir.read("stat.txt"), {width(1000, 2000)}), block(1000, 2000, true, primes_in(1000, 2000)));
}

TEST(Statistics, VerboseShowsCountersOnTheConsole)
{
    TempDir dir;
    const RunResult r = run_quernel(krange_off({"-v", "1000", "2000"}), dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(masked(r.output, {width(1000, 2000)}), "Done\n" + block(1000, 2000, true, 135))) << r.output;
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
    EXPECT_EQ(masked(dir.read("stat.txt"), {width(1000, 2000), width(3000, 4000)}),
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
    EXPECT_TRUE(has(masked(r.output, {width(1110, 1114)}), block(1110, 1114, true, 0)));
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
