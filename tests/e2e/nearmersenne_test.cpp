// The near-Mersenne mode end to end: a run from scratch, its data file, a second run that
// continues from that file, and the "trying p: " line of every tenth prime across two ranges
// of one process. The expected pairs and counts come from plain arithmetic on every prime.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using Pairs = std::set<std::pair<uint32_t, uint32_t>>;

Pairs all_pairs(uint32_t alow, uint32_t ahigh)
{
    Pairs s;
    for (uint32_t a = alow; a <= ahigh; ++a)
        for (uint32_t b = 1; b < a; ++b)
            s.insert({a, b});
    return s;
}

// Sieves `pairs` with every prime in (lo, hi]; appends to `lines` the "trying p: " line that
// the process prints at each tenth prime, `*calls` counting the primes of the process.
void sieve(Pairs& pairs, uint64_t lo, uint64_t hi, unsigned* calls, std::vector<std::string>& lines)
{
    for (uint64_t p = lo + 1; p <= hi; ++p) {
        if (!ref_is_prime(p))
            continue;
        if (++*calls % 10 == 0)
            lines.push_back("trying p: " + std::to_string(p) + " (" + std::to_string(pairs.size()) +
                            " numbers left)");
        for (auto it = pairs.begin(); it != pairs.end();) {
            const uint32_t a = it->first, b = it->second;
            const bool big = a > 50 || p < (uint64_t(1) << (a - 2));
            if (big && (ref_pow2mod(a, p) + p - ref_pow2mod(b, p) + 1) % p == 0)
                it = pairs.erase(it);
            else
                ++it;
        }
    }
}

std::string data_file(const Pairs& pairs, uint64_t depth)
{
    std::string s = "ABCD 2^$a-2^$b+1 [0 0]\t//sievedepth: " + std::to_string(depth) + "\n";
    int64_t pa = 0, pb = 0;
    for (const auto& pr : pairs) {
        s += std::to_string(int64_t(pr.first) - pa) + " " + std::to_string(int64_t(pr.second) - pb) + "\n";
        pa = pr.first;
        pb = pr.second;
    }
    return s;
}

std::vector<std::string> trying_lines(const std::string& output)
{
    std::vector<std::string> out;
    for (const std::string& l : split_lines(output))
        if (l.rfind("trying p: ", 0) == 0)
            out.push_back(l);
    return out;
}

}  // namespace

TEST(NearMersenneRun, FromScratchThenContinuedFromItsFile)
{
    TempDir dir;
    Pairs pairs = all_pairs(1, 40);
    unsigned calls = 0;
    std::vector<std::string> lines;
    sieve(pairs, 2, 3000, &calls, lines);

    RunResult r = run_quernel({"-nearmersenne", "1", "40", "abc.txt", "3", "3000"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_TRUE(has(r.output, "Using NearMersenne mode\n")) << r.output;
    EXPECT_TRUE(has(r.output, "No ABC file found, starting from scratch.\n")) << r.output;
    EXPECT_TRUE(has(r.output, "Writing abc.txt... Done.\n")) << r.output;
    EXPECT_FALSE(has(r.output, "Sieving ")) << r.output;
    EXPECT_EQ(trying_lines(r.output), lines);
    EXPECT_EQ(dir.read("abc.txt"), data_file(pairs, 3000));

    calls = 0;
    lines.clear();
    sieve(pairs, 3000, 6000, &calls, lines);
    r = run_quernel({"-nearmersenne", "1", "40", "abc.txt", "3000", "6000"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_TRUE(has(r.output, "Reading abc.txt... Done.\n")) << r.output;
    EXPECT_EQ(trying_lines(r.output), lines);
    EXPECT_EQ(dir.read("abc.txt"), data_file(pairs, 6000));
}

TEST(NearMersenneRun, TryingLineCountsPrimesAcrossQueuedRanges)
{
    TempDir dir;
    dir.write("nextrange.txt", "pmin=2000\npmax=2100\n");
    Pairs pairs = all_pairs(5, 30);
    unsigned calls = 0;
    std::vector<std::string> lines;
    sieve(pairs, 1000, 1100, &calls, lines);   // 16 primes
    const Pairs after_first = pairs;
    sieve(pairs, 2000, 2100, &calls, lines);   // 14 more
    ASSERT_EQ(lines.size(), 3u);

    const RunResult r = run_quernel({"-nearmersenne", "5", "30", "abc.txt", "1000", "1100"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(trying_lines(r.output), lines) << r.output;
    EXPECT_TRUE(has(r.output, "Writing abc.txt... Done.\n")) << r.output;
    EXPECT_EQ(dir.read("abc.txt"), data_file(pairs, 2100));
    EXPECT_NE(after_first, pairs);   // the second range did work of its own
}

TEST(NearMersenneRun, ExponentAbove65535IsRefused)
{
    TempDir dir;
    const RunResult r = run_quernel({"-nearmersenne", "1", "65536", "abc.txt", "3", "100"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(has(r.output, "65535")) << r.output;
    EXPECT_FALSE(dir.exists("abc.txt"));
}
