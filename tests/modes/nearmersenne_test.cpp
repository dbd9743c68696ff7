// The near-Mersenne mode: its worked examples (bitmaps, counts, data files), the private hash
// table, the "trying p: " line, and a check of the per-prime elimination against plain
// arithmetic over many primes, small and up to 2^50.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "arith/kernels.h"
#include "arith/prime_source.h"
#include "base/options.h"
#include "core/giant_table.h"
#include "modes/nearmersenne.h"
#include "tests/support/test_support.h"

namespace {

const char* header_prefix = "ABCD 2^$a-2^$b+1 [0 0]\t//sievedepth: ";

class NearMersenne : public ::testing::Test {
protected:
    static void SetUpTestSuite() { eratosthenes_base(33554432); }   // order_2_bound reads it

    TempDir dir;

    // nm_initialize on [alow, ahigh] with the data file `name` of dir; returns its output.
    std::string init(uint32_t alow, uint32_t ahigh, const std::string& name = "abc.txt",
                     bool expect_ok = true)
    {
        nm_alow = alow;
        nm_ahigh = ahigh;
        nm_abcfile = dir.file(name);
        testing::internal::CaptureStdout();
        const bool ok = nm_initialize();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, expect_ok) << out;
        return out;
    }

    // One prime as the driver hands it over: context set, p - 1's factors from 31 up listed.
    static std::string do_p(uint64_t p)
    {
        sievewindowindex = 0;
        std::vector<uint32_t> list;
        const uint64_t limit = 1 << 20;   // the sieving primes of a window near p
        uint64_t m = p - 1, q = 2;
        for (; q < limit && q * q <= m; ++q)
            if (m % q == 0) {
                if (q >= 31)
                    list.push_back(static_cast<uint32_t>(q));
                while (m % q == 0)
                    m /= q;
            }
        if (q * q > m && m >= 31 && m < limit)   // what is left is prime
            list.push_back(static_cast<uint32_t>(m));
        set_pminus1_lists({{0, list}});
        set_prime_context(p);
        testing::internal::CaptureStdout();
        nm_do_p(p);
        clear_prime_context();
        return testing::internal::GetCapturedStdout();
    }

    static bool standing(uint32_t a, uint32_t b)
    {
        const uint32_t w = (nm_ahigh + 6) >> 3;
        const uint32_t bit = (a - nm_alow) * 8 * w + (b - 1);
        return !((nm_bitmap[bit >> 3] >> (bit & 7)) & 1);
    }

    static std::set<std::pair<uint32_t, uint32_t>> standing_pairs()
    {
        std::set<std::pair<uint32_t, uint32_t>> s;
        for (uint32_t a = nm_alow; a <= nm_ahigh; ++a)
            for (uint32_t b = 1; b < a; ++b)
                if (standing(a, b))
                    s.insert({a, b});
        return s;
    }

    std::string write(uint64_t depth, const std::string& name = "abc.txt")
    {
        testing::internal::CaptureStdout();
        nm_writedat(dir.file(name), depth);
        return testing::internal::GetCapturedStdout();
    }

    static std::string file_of(uint64_t depth, const std::vector<std::string>& lines)
    {
        std::string s = header_prefix + std::to_string(depth) + "\n";
        for (const std::string& l : lines)
            s += l + "\n";
        return s;
    }
};

TEST_F(NearMersenne, HashBitsFollowTheHighestExponent)
{
    const std::pair<uint32_t, int32_t> cases[] = {{0, 5}, {2, 5}, {3, 6}, {100, 11}, {1000, 14},
                                                  {1024, 14}, {1025, 15}, {65535, 20}};
    for (const auto& c : cases) {
        init(c.first, c.first);
        EXPECT_EQ(hash_bits, c.second) << "ahigh " << c.first;
    }
}

TEST_F(NearMersenne, ExponentAbove65535IsRefused)
{
    const std::string out = init(65536, 65536, "abc.txt", false);
    EXPECT_EQ(split_lines(out).size(), 1u) << out;
    EXPECT_NE(out.find("65535"), std::string::npos) << out;
    EXPECT_FALSE(dir.exists("abc.txt"));
}

TEST_F(NearMersenne, FromScratchWritesAndReadsBack)
{
    EXPECT_EQ(init(3, 4), "No ABC file found, starting from scratch.\n");
    EXPECT_EQ(nm_candidates, 5u);
    EXPECT_EQ(write(1000), "Writing " + dir.file("abc.txt") + "... Done.\n");
    EXPECT_EQ(dir.read("abc.txt"), file_of(1000, {"3 1", "0 1", "1 -1", "0 1", "0 1"}));

    const std::vector<uint8_t> before(nm_bitmap, nm_bitmap + nm_bitmapsize);
    EXPECT_EQ(init(3, 4), "Reading " + dir.file("abc.txt") + "... Done.\n");
    EXPECT_EQ(nm_candidates, 5u);
    EXPECT_EQ(standing_pairs().size(), 5u);
    for (uint32_t i = 0; i < nm_bitmapsize; ++i)   // the pairs' bits, the rest set
        EXPECT_EQ(nm_bitmap[i] | before[i], nm_bitmap[i]);
}

TEST_F(NearMersenne, PrimeThreeOnExponentsOneToSix)
{
    init(1, 6);
    EXPECT_EQ(nm_candidates, 15u);
    do_p(3);
    const std::set<std::pair<uint32_t, uint32_t>> gone = {{4, 1}, {4, 3}, {6, 1}, {6, 3}, {6, 5}};
    for (uint32_t a = 2; a <= 6; ++a)
        for (uint32_t b = 1; b < a; ++b)
            EXPECT_EQ(standing(a, b), gone.count({a, b}) == 0) << a << " " << b;
    EXPECT_EQ(nm_candidates, 10u);
    write(7);
    EXPECT_EQ(dir.read("abc.txt"), file_of(7, {"2 1", "1 0", "0 1", "1 0", "1 -1", "0 1", "0 1",
                                                "0 1", "1 -2", "0 2"}));
}

TEST_F(NearMersenne, SizeTestSparesNumbersNotSurelyAboveP)
{
    init(4, 4);
    do_p(5);   // 5 divides 2^4 - 2^1 + 1 = 15, but 5 is not below 2^2
    EXPECT_TRUE(standing(4, 1));
    EXPECT_EQ(nm_candidates, 3u);
}

TEST_F(NearMersenne, ReadingTheFile)
{
    struct Case {
        uint32_t alow, ahigh;
        std::string body;   // after the header line
        std::set<std::pair<uint32_t, uint32_t>> pairs;
    };
    const Case cases[] = {
        // a pair outside the range is skipped, but the next differences start from it
        {5, 6, "2 1\n3 1\n1 3\n", {{5, 2}, {6, 5}}},
        // b outside [1, a - 1] is skipped too
        {3, 4, "3 0\n0 3\n1 -2\n", {{4, 1}}},
        // a pair listed twice toggles back to eliminated, three times stands again
        {3, 4, "4 1\n0 0\n0 2\n0 0\n0 0\n", {{4, 3}}},
        // signs, blanks and line ends as formatted extraction takes them
        {3, 4, "  +3\t1\r\n\n0 +1  \n", {{3, 1}, {3, 2}}},
        // an existing empty file: everything eliminated
        {1, 6, "", {}},
    };
    for (const Case& c : cases) {
        dir.write("in.txt", c.body.empty() ? "" : "header\n" + c.body);
        EXPECT_EQ(init(c.alow, c.ahigh, "in.txt"), "Reading " + dir.file("in.txt") + "... Done.\n");
        EXPECT_EQ(standing_pairs(), c.pairs) << c.body;
        EXPECT_EQ(nm_candidates, c.pairs.size()) << c.body;
    }
}

// Reading that stops before the end of the file would lose the pairs after that point at the
// next rewrite: the read counts as failed and the mode does not start.
TEST_F(NearMersenne, FileThatCannotBeReadToItsEndIsNotSieved)
{
    struct Case {
        std::string body, where, what;
    };
    const Case cases[] = {
        {"3 1\n0 1\nxyz\n1 -1\n", "line 4, token \"xyz\"", "the a difference of a pair: \"x\" where a digit should be"},
        {"3 1\n0", "line 3, token \"0\"", "the a difference has no b difference after it"},
        {"3 1\n3000000000 1\n", "line 3, token \"3000000000\"",
         "the a difference of a pair: a number outside -2147483648 to 2147483647"},
        {"3 1\n0 -2147483649\n", "line 3, token \"-2147483649\"",
         "the b difference of a pair: a number outside -2147483648 to 2147483647"},
        {"3 1\n0 1x\n", "line 3, token \"1x\"", "the b difference of a pair: \"x\" after the digits: a number holds digits only"},
        {"3 1\n0 1-1 1\n", "line 3, token \"1-1\"", "the b difference of a pair: \"-\" after the digits: a number holds digits only"},
        {"3 1\n\n\n  +\t1\n", "line 5, token \"+\"", "the a difference of a pair: not a number"},
        {"3 1 " + std::string(70, '0') + " 1\n", "line 2, token \"" + std::string(40, '0') + "...\"",
         "the a difference of a pair: longer than 64 characters, which no valid token is"},
    };
    for (const Case& c : cases) {
        dir.write("in.txt", "header\n" + c.body);
        EXPECT_EQ(init(3, 4, "in.txt", false), "Reading " + dir.file("in.txt") + "... Error: '" + dir.file("in.txt") +
                                                   "', " + c.where + ": " + c.what + "\n")
            << c.body;
        EXPECT_EQ(dir.read("in.txt"), "header\n" + c.body);
    }
}

TEST_F(NearMersenne, EmptyAndDegenerateRanges)
{
    init(7, 6);   // no rows
    EXPECT_EQ(nm_bitmapsize, 0u);
    EXPECT_EQ(nm_candidates, 0u);
    do_p(3);
    write(99);
    EXPECT_EQ(dir.read("abc.txt"), file_of(99, {}));

    init(0, 3, "zero.txt");   // rows of a = 0 and 1 hold no pair
    EXPECT_EQ(nm_bitmapsize, 4u);
    EXPECT_EQ(nm_candidates, 3u);
    write(5, "zero.txt");
    EXPECT_EQ(dir.read("zero.txt"), file_of(5, {"2 1", "1 0", "0 1"}));
    init(0, 3, "zero.txt");
    EXPECT_EQ(nm_candidates, 3u);
}

TEST_F(NearMersenne, FileThatExistsButCannotBeReadIsRefused)
{
    // Started from scratch, the mode would replace the file at its first range end.
    ASSERT_EQ(mkdir(dir.file("abc.txt").c_str(), 0700), 0);
    EXPECT_EQ(init(3, 4, "abc.txt", false), "Error: couldn't read '" + dir.file("abc.txt") + "'\n");
    dir.write("locked.txt", "ABCD 2^$a-2^$b+1 [0 0]\t//sievedepth: 10\n3 1\n");
    ASSERT_EQ(chmod(dir.file("locked.txt").c_str(), 0), 0);
    if (access(dir.file("locked.txt").c_str(), R_OK) != 0) {   // root reads it all the same
        EXPECT_EQ(init(3, 4, "locked.txt", false), "Error: couldn't read '" + dir.file("locked.txt") + "'\n");
    }
}

TEST_F(NearMersenne, FailedWriteKeepsTheOldFile)
{
    init(3, 4);
    write(10);
    const std::string old = dir.read("abc.txt");
    do_p(3);
    ASSERT_EQ(mkdir(dir.file("abc.txt.quernel-tmp").c_str(), 0700), 0);   // blocks the temporary file
    EXPECT_EQ(write(20), "Writing " + dir.file("abc.txt") + "... Failed: could not write " +
                             dir.file("abc.txt") + ", the old file is kept.\n");
    EXPECT_EQ(dir.read("abc.txt"), old);
}

TEST_F(NearMersenne, TryingLineEveryTenthPrime)
{
    init(1, 40);
    std::vector<size_t> printed;
    for (size_t i = 0; i < 25; ++i) {
        const uint64_t left = nm_candidates;
        const std::string out = do_p(101);
        if (!out.empty()) {
            EXPECT_EQ(out, "trying p: 101 (" + std::to_string(left) + " numbers left)\n");
            printed.push_back(i);
        }
    }
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[1], printed[0] + 10);
}

TEST_F(NearMersenne, PrivateTableIsNotTheCoreTable)
{
    init(1, 100);   // 2^11 slots
    uint64_t* const core_keys = ahash;
    uint16_t* const core_tags = ahashexp;
    EXPECT_EQ(hash_lookup(12345, 0), 0);
    hash_store(12345, 7);
    hash_store(12345 + 2048, 8);   // same home slot
    hash_store(12345, 9);
    EXPECT_EQ(hash_lookup(12345, 0), 7);
    EXPECT_EQ(hash_lookup(12345, 1), 9);
    EXPECT_EQ(hash_lookup(12345, 2), 0);
    EXPECT_EQ(hash_lookup(12345 + 2048, 0), 8);
    hash_store(2047, 3);   // last slot, then wraps to slot 0
    hash_store(2047, 4);
    EXPECT_EQ(hash_lookup(2047, 1), 4);
    EXPECT_EQ(ahash, core_keys);
    EXPECT_EQ(ahashexp, core_tags);
}

// At each prime, the pairs (a, b) that it divides, with their numbers surely above p, are
// eliminated, and no other: the numbers 2^a - 2^b + 1 modulo p by plain doubling. Each prime
// starts from a full bitmap, so that no other prime covers a pair that it misses.
TEST_F(NearMersenne, EliminatesExactlyTheDivisiblePairs)
{
    const uint32_t alow = 2, ahigh = 300;
    std::vector<uint64_t> primes;
    for (uint64_t p = 3; p < 1200; p += 2)
        if (ref_is_prime(p))
            primes.push_back(p);
    for (uint64_t start : {1000000ull, 1000000000ull})
        for (uint64_t p = start + 1, n = 0; n < 25; p += 2)
            if (ref_is_prime(p)) {
                primes.push_back(p);
                ++n;
            }
    // Primes of small order (46 to 80), some of whose p - 1 keeps a large unfactored prime
    // (order 65 beside 2534364967, order 73 beside 105465631), so that B is far above the
    // order; and the two largest primes below 2^50.
    for (uint64_t p : {2796203ull, 15790321ull, 22366891ull, 25781083ull, 4278255361ull,
                       2147483647ull, 4432676798593ull, 145295143558111ull, 9361973132609ull,
                       1125899906842589ull, 1125899906842597ull})
        primes.push_back(p);

    init(alow, ahigh);
    const uint64_t total = nm_candidates;
    for (uint64_t p : primes) {
        std::memset(nm_bitmap, 0, nm_bitmapsize);
        nm_candidates = total;
        do_p(p);

        std::vector<uint64_t> pow2(ahigh + 1);
        pow2[0] = 1;
        for (uint32_t e = 1; e <= ahigh; ++e)
            pow2[e] = pow2[e - 1] * 2 % p;
        uint64_t left = 0;
        for (uint32_t a = alow; a <= ahigh; ++a)
            for (uint32_t b = 1; b < a; ++b) {
                const bool big = a > 50 || p < (uint64_t(1) << (a - 2));
                const bool stays = !big || (pow2[a] + p - pow2[b] + 1) % p != 0;
                left += stays;
                if (standing(a, b) != stays)
                    FAIL() << "p = " << p << ", a = " << a << ", b = " << b << ", stays " << stays;
            }
        ASSERT_EQ(nm_candidates, left) << "p = " << p;
    }
}

}  // namespace
