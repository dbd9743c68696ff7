// The README's side-mode examples, run with the README's own commands (each mode in two or
// three ranges, the second started at the first one's depth), and their data files checked
// against brute force over every prime the ranges cover: a k (or a pair a, b) is left exactly
// when no such prime divides its number. The side modes' own end-to-end tests run in every
// build; these examples run on the host program and on linux-generic (the general power
// without SSE2), which keeps the emulated runs of the test suite short.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/guide_commands.h"
#include "tests/support/test_support.h"

namespace {

// Runs a command line of the README in dir.
void run_guide_command(const std::string& line, const std::string& dir)
{
    const std::vector<std::string> args = guide_command(line);
    const RunResult r = run_quernel(args, dir);
    ASSERT_EQ(r.status, 0) << r.output;
}

std::vector<uint64_t> primes_in(uint64_t lo, uint64_t hi)   // lo < p <= hi
{
    std::vector<uint64_t> out;
    for (uint64_t n = lo + 1; n <= hi; ++n)
        if (ref_is_prime(n))
            out.push_back(n);
    return out;
}

// The k-range file of the odd k in [klow, khigh] that no prime of the list takes out; side
// +1 or -1, or 0 for both sides at once (the twin mode).
std::string krange_file(uint64_t depth, uint64_t klow, uint64_t khigh, uint32_t n, int side,
                        const std::vector<uint64_t>& primes)
{
    std::vector<bool> out((khigh - klow) / 2 + 1, false);
    for (uint64_t p : primes) {
        const uint64_t two_n = ref_pow2mod(n, p);
        for (uint64_t k = klow; k <= khigh; k += 2) {
            const uint64_t r = ref_mulmod(k % p, two_n, p);   // k*2^n mod p
            if ((side >= 0 && r == p - 1) || (side <= 0 && r == 1))
                out[(k - klow) / 2] = true;
        }
    }
    std::string text = std::to_string(depth) + ":M:0:2:2\n";
    for (uint64_t k = klow; k <= khigh; k += 2)
        if (!out[(k - klow) / 2])
            text += std::to_string(k) + " " + std::to_string(n) + "\n";
    return text;
}

// A deliverable other than linux-generic (the host program is named plain "quernel").
bool other_deliverable()
{
    const std::string path = quernel_binary();
    const std::string name = path.substr(path.rfind('/') + 1);
    return name != "quernel" && name != "quernel-linux-generic";
}

const char* const skip_reason = "the README's side-mode examples run on the host and linux-generic only";

}  // namespace

TEST(GuideSideModes, KRangeBothSidesThenThePlusSideAlone)
{
    if (other_deliverable()) {
        GTEST_SKIP() << skip_reason;
    }
    TempDir dir;
    run_guide_command("quernel -krange 1 2001 1000 1000 plus.txt minus.txt 2 20000", dir.path());
    EXPECT_EQ(dir.read("minus.txt"), krange_file(20000, 1, 2001, 1000, -1, primes_in(2, 20000)));
    run_guide_command("quernel -krange 1 2001 1000 1000 plus.txt minus.txt 20000 50000", dir.path());
    const std::string minus = krange_file(50000, 1, 2001, 1000, -1, primes_in(2, 50000));
    EXPECT_EQ(dir.read("minus.txt"), minus);
    EXPECT_EQ(dir.read("plus.txt"), krange_file(50000, 1, 2001, 1000, +1, primes_in(2, 50000)));
    // "0" switches the -1 side off: its file is neither read nor written.
    run_guide_command("quernel -krange 1 2001 1000 1000 plus.txt 0 50000 100000", dir.path());
    EXPECT_EQ(dir.read("minus.txt"), minus);
    EXPECT_EQ(dir.read("plus.txt"), krange_file(100000, 1, 2001, 1000, +1, primes_in(2, 100000)));
    EXPECT_FALSE(dir.exists("0"));
}

TEST(GuideSideModes, KRangeTwin)
{
    if (other_deliverable()) {
        GTEST_SKIP() << skip_reason;
    }
    TempDir dir;
    run_guide_command("quernel -krangetwin 1 10001 1000 1000 twin.txt 2 50000", dir.path());
    EXPECT_EQ(dir.read("twin.txt"), krange_file(50000, 1, 10001, 1000, 0, primes_in(2, 50000)));
}

TEST(GuideSideModes, NearMersenneInTwoRanges)
{
    if (other_deliverable()) {
        GTEST_SKIP() << skip_reason;
    }
    TempDir dir;
    run_guide_command("quernel -nearmersenne 40 80 abc.txt 2 20000", dir.path());
    run_guide_command("quernel -nearmersenne 40 80 abc.txt 20000 50000", dir.path());
    // Every p here is below 2^38, so each number 2^a-2^b+1 (a >= 40) is larger than p and
    // any p that divides it takes it out.
    const unsigned alow = 40, ahigh = 80;
    std::vector<std::vector<bool>> out(ahigh + 1, std::vector<bool>(ahigh + 1, false));
    for (uint64_t p : primes_in(2, 50000)) {
        std::vector<uint64_t> pow2(ahigh + 1);
        pow2[0] = 1;
        for (unsigned e = 1; e <= ahigh; ++e)
            pow2[e] = pow2[e - 1] * 2 % p;
        for (unsigned a = alow; a <= ahigh; ++a)
            for (unsigned b = 1; b < a; ++b)
                if ((pow2[a] + p - pow2[b] + 1) % p == 0)
                    out[a][b] = true;
    }
    std::string expected = "ABCD 2^$a-2^$b+1 [0 0]\t//sievedepth: 50000\n";
    long pa = 0, pb = 0;
    for (long a = alow; a <= long(ahigh); ++a)
        for (long b = 1; b < a; ++b)
            if (!out[a][b]) {
                expected += std::to_string(a - pa) + " " + std::to_string(b - pb) + "\n";
                pa = a;
                pb = b;
            }
    EXPECT_EQ(dir.read("abc.txt"), expected);
}
