// The k-range and k-range twin modes: bitmap layout and spare bits, the loader and writer,
// the marking rules with their elimination lines, and completeness of the sieve against a
// direct check of k*2^n +- 1 modulo every prime of a small range, with the primes handed one at
// a time and walked from the prime source as the driver does (where the mode raises the powers
// of the next primes in batches), in every kernel family of the build.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "arith/kernels.h"
#include "arith/prime_source.h"
#include "base/options.h"
#include "modes/krange.h"
#include "tests/support/test_support.h"

namespace {

void set_ranges(uint32_t klow, uint32_t khigh, uint32_t nlow, uint32_t nhigh)
{
    krange_klow = klow;
    krange_khigh = khigh;
    krange_nlow = nlow;
    krange_nhigh = nhigh;
}

uint32_t left(const uint8_t* bitmap)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < krange_bitmapsize; ++i)
        n += 8 - uint32_t(__builtin_popcount(bitmap[i]));
    return n;
}

// The odd k of the range whose bit is 0.
std::vector<uint64_t> standing(const uint8_t* bitmap)
{
    std::vector<uint64_t> ks;
    for (uint64_t k = krange_klow; k <= krange_khigh; k += 2) {
        const uint64_t i = (k - krange_klow) >> 1;
        if (!((bitmap[i >> 3] >> (i & 7)) & 1))
            ks.push_back(k);
    }
    return ks;
}

std::vector<uint64_t> odd_range_without(std::set<uint64_t> gone)
{
    std::vector<uint64_t> ks;
    for (uint64_t k = krange_klow; k <= krange_khigh; k += 2)
        if (!gone.count(k))
            ks.push_back(k);
    return ks;
}

// Runs f with standard output captured and returns what it printed.
template <typename F>
std::string captured(F f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

void do_p(uint64_t p)
{
    set_prime_context(p);
    if (mode == MODE_KRANGETWIN)
        krangetwin_do_p(p);
    else
        krange_do_p(p);
    clear_prime_context();
}

std::vector<uint64_t> small_primes(uint64_t lo, uint64_t hi)
{
    std::vector<uint64_t> ps;
    for (uint64_t p = lo; p <= hi; ++p)
        if (ref_is_prime(p))
            ps.push_back(p);
    return ps;
}

struct SizeCase {
    uint32_t klow, khigh;
    uint32_t klow_used, bytes, count;
    std::vector<uint8_t> scratch;
};

TEST(KrangeBitmap, SizesAndSpareBitsFromScratch)
{
    const std::vector<SizeCase> cases = {
        {1, 17, 1, 2, 9, {0, 254}},
        {1, 15, 1, 1, 8, {0}},
        {5, 5, 5, 1, 1, {254}},
        {9, 3, 9, 0, 0, {}},
        {4, 17, 5, 1, 7, {128}},   // an even klow moves up to 5
        {6, 6, 7, 0, 0, {}},       // ... and past khigh: no k at all
        {1, 33, 1, 3, 17, {0, 0, 254}},
    };
    TempDir dir;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.klow) + ".." + std::to_string(c.khigh));
        set_ranges(c.klow, c.khigh, 10, 10);
        const std::string out = captured([&] { krangetwin_initialize(dir.file("none.txt")); });
        EXPECT_EQ(out, "No krange file found, starting from scratch.\n");
        EXPECT_EQ(krange_klow, c.klow_used);
        ASSERT_EQ(krange_bitmapsize, c.bytes);
        EXPECT_EQ(std::vector<uint8_t>(krangetwin_bitmap, krangetwin_bitmap + c.bytes), c.scratch);
        EXPECT_EQ(left(krangetwin_bitmap), c.count);
    }
}

TEST(KrangeBitmap, EmptyRangeWritesHeaderOnly)
{
    TempDir dir;
    set_ranges(9, 3, 7, 8);
    captured([&] { krange_initialize(dir.file("p.txt"), dir.file("m.txt")); });
    EXPECT_EQ(krange_bitmapsize, 0u);
    const std::string out = captured([&] { krange_writedat(dir.file("p.txt"), dir.file("m.txt"), 5000); });
    EXPECT_EQ(out, "Writing " + dir.file("m.txt") + "... Done.\nWriting " + dir.file("p.txt") + "... Done.\n");
    EXPECT_EQ(dir.read("m.txt"), "5000:M:0:2:2\n");
    EXPECT_EQ(dir.read("p.txt"), "5000:M:0:2:2\n");
}

TEST(KrangeMark, ThirteenWalksBothSidesSilently)
{
    TempDir dir;
    mode = MODE_KRANGE;
    set_ranges(1, 101, 1, 1);
    captured([&] { krange_initialize(dir.file("p.txt"), dir.file("m.txt")); });
    ASSERT_TRUE(krange_dominus && krange_doplus);
    const std::string out = captured([] { do_p(13); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(standing(krange_bitmapminus), odd_range_without({7, 33, 59, 85}));
    EXPECT_EQ(standing(krange_bitmapplus), odd_range_without({19, 45, 71, 97}));
}

TEST(KrangeMark, LargePrimePrintsEliminationOnce)
{
    TempDir dir;
    mode = MODE_KRANGE;
    set_ranges(1, 5, 3, 3);
    captured([&] { krange_initialize("0", dir.file("m.txt")); });
    ASSERT_TRUE(krange_dominus);
    ASSERT_FALSE(krange_doplus);
    EXPECT_EQ(krange_bitmapplus, nullptr);
    EXPECT_EQ(captured([] { do_p(7); }), "7 | 1*2^3-1\n");
    EXPECT_EQ(standing(krange_bitmapminus), (std::vector<uint64_t>{3, 5}));
    EXPECT_EQ(captured([] { do_p(7); }), "");
    EXPECT_EQ(captured([] { krange_do_p_sign(11, 1, krange_bitmapminus, 9, -1); }), "");
    EXPECT_EQ(left(krange_bitmapminus), 2u);
}

TEST(KrangeTwin, OneBitmapForBothResidues)
{
    TempDir dir;
    mode = MODE_KRANGETWIN;
    set_ranges(1, 101, 1, 0);   // nhigh is not used by the twin mode
    captured([&] { krangetwin_initialize(dir.file("t.txt")); });
    EXPECT_EQ(captured([] { do_p(13); }), "");
    EXPECT_EQ(standing(krangetwin_bitmap), odd_range_without({7, 33, 59, 85, 19, 45, 71, 97}));

    // p >= khigh: 2^-1 = 6 mod 11 is even, so only the +1 side's 5 can be hit (5*2+1 = 11).
    set_ranges(1, 9, 1, 1);
    captured([&] { krangetwin_initialize(dir.file("t.txt")); });
    EXPECT_EQ(captured([] { do_p(11); }), "11 | 5*2^1+1\n");
    EXPECT_EQ(captured([] { do_p(11); }), "");
    EXPECT_EQ(standing(krangetwin_bitmap), (std::vector<uint64_t>{1, 3, 7, 9}));
}

TEST(KrangeMark, BothSidesOffDoesNothing)
{
    TempDir dir;
    mode = MODE_KRANGE;
    set_ranges(1, 101, 1, 5);
    const std::string out = captured([&] {
        krange_initialize("0", "0");
        do_p(13);
        krange_writedat("0", "0", 100);
    });
    EXPECT_EQ(out, "");
    EXPECT_FALSE(krange_dominus || krange_doplus);
    EXPECT_EQ(krange_bitmapminus, nullptr);
    EXPECT_EQ(krange_bitmapplus, nullptr);
    EXPECT_FALSE(dir.exists("0"));
}

TEST(KrangeMark, EmptyNRange)
{
    TempDir dir;
    mode = MODE_KRANGE;
    set_ranges(1, 101, 5, 4);
    captured([&] { krange_initialize(dir.file("p.txt"), dir.file("m.txt")); });
    for (uint64_t p : small_primes(3, 200))
        do_p(p);
    EXPECT_EQ(left(krange_bitmapminus), 51u);
    EXPECT_EQ(left(krange_bitmapplus), 51u);

    mode = MODE_KRANGETWIN;
    captured([&] { krangetwin_initialize(dir.file("t.txt")); });
    do_p(13);   // 2^-5 = 11 mod 13: k = 11, 37, ... on the -1 side, 15, 41, ... on the +1 side
    EXPECT_EQ(left(krangetwin_bitmap), 51u - 8u);
}

TEST(KrangeFile, ReaderTogglesAndIgnores)
{
    TempDir dir;
    set_ranges(1, 17, 100, 100);
    struct Case {
        std::string text;
        std::vector<uint64_t> standing;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"12345:M:0:2:2\n", {}},
        {"whatever header 99 100\n3 100\n17 100\n", {3, 17}},
        {"x\n3 100\n5 100\n3 100\n", {5}},                      // listed twice: back out
        {"x\n19 100\n0 1\n9 100\n", {9}},                       // outside the range
        {"x\n4 100\n3 100\n", {3}},                             // an even k has no bit
        {"x\n  7\n\n 100   11 5\n", {7, 11}},                   // white space of any kind
        {"x 1 100\n", {}},                                      // the header line is skipped whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dir.write("k.txt", c.text);
        std::vector<uint8_t> bitmap(2, 0);
        krange_bitmapsize = 2;
        const std::string out = captured([&] { krange_readdat(dir.file("k.txt"), bitmap.data()); });
        EXPECT_EQ(out, "Reading " + dir.file("k.txt") + "... Done.\n");
        EXPECT_EQ(standing(bitmap.data()), c.standing);
        EXPECT_EQ(left(bitmap.data()), c.standing.size());   // spare bits stay set
    }
}

// A file that cannot be read to its end would lose every k after the point where reading
// stopped at its next rewrite: the run ends there instead, before anything is sieved or written.
TEST(KrangeFile, TextThatIsNotAPairEndsTheRun)
{
    TempDir dir;
    set_ranges(1, 17, 100, 100);
    struct Case {
        std::string text, where, what;
    };
    const std::string digits_only = " after the digits: a number holds digits only";
    const Case cases[] = {
        {"x\n7 100\nabc\n9 100\n", "line 3, token \"abc\"", "the k of a pair: \"a\" where a digit should be"},
        {"x\n7 100\n9", "line 3, token \"9\"", "the k has no n after it"},
        {"x\n7 100\n9 100x\n", "line 3, token \"100x\"", "the n of a pair: \"x\"" + digits_only},
        {"x\n7 100\n9 10-5 100\n", "line 3, token \"10-5\"", "the n of a pair: \"-\"" + digits_only},
        {"x\n7 100\n99999999999999999999999 100\n", "line 3, token \"99999999999999999999999\"",
         "the k of a pair: a number above 18446744073709551615"},
        {"x\n7\n\n100\n9 +\n", "line 5, token \"+\"", "the n of a pair: not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dir.write("k.txt", c.text);
        std::vector<uint8_t> bitmap(2, 0);
        krange_bitmapsize = 2;
        bool read = true;
        const std::string out = captured([&] { read = krange_readdat(dir.file("k.txt"), bitmap.data()); });
        EXPECT_FALSE(read);
        EXPECT_EQ(out, "Reading " + dir.file("k.txt") + "... Error: '" + dir.file("k.txt") + "', " + c.where + ": " +
                           c.what + "\n");
        EXPECT_EQ(dir.read("k.txt"), c.text);
    }
}

TEST(KrangeFile, WriterFormatAndRoundTrip)
{
    TempDir dir;
    mode = MODE_KRANGE;
    set_ranges(1, 17, 41, 44);
    captured([&] { krange_initialize("0", dir.file("m.txt")); });
    krange_do_p_sign(5, 3, krange_bitmapminus, 41, -1);   // 3 and 13
    const std::string out = captured([&] { krange_writedat("0", dir.file("m.txt"), 1000000007); });
    EXPECT_EQ(out, "Writing " + dir.file("m.txt") + "... Done.\n");
    EXPECT_EQ(dir.read("m.txt"), "1000000007:M:0:2:2\n1 41\n5 41\n7 41\n9 41\n11 41\n15 41\n17 41\n");
    const std::vector<uint8_t> before(krange_bitmapminus, krange_bitmapminus + krange_bitmapsize);
    captured([&] { krange_initialize("0", dir.file("m.txt")); });
    EXPECT_EQ(std::vector<uint8_t>(krange_bitmapminus, krange_bitmapminus + krange_bitmapsize), before);
}

TEST(KrangeFile, SameFileForBothSidesEndsWithThePlusSide)
{
    TempDir dir;
    mode = MODE_KRANGE;
    set_ranges(1, 9, 1, 1);
    dir.write("k.txt", "0:M:0:2:2\n1 1\n3 1\n5 1\n7 1\n");
    const std::string both = dir.file("k.txt");
    const std::string in = captured([&] { krange_initialize(both, both); });
    EXPECT_EQ(in, "Reading " + both + "... Done.\nReading " + both + "... Done.\n");
    EXPECT_EQ(standing(krange_bitmapminus), (std::vector<uint64_t>{1, 3, 5, 7}));
    EXPECT_EQ(standing(krange_bitmapplus), (std::vector<uint64_t>{1, 3, 5, 7}));
    // 2^-1 = 6 mod 11: the -1 side has no odd k; the +1 side loses 5.
    EXPECT_EQ(captured([] { do_p(11); }), "11 | 5*2^1+1\n");
    const std::string out = captured([&] { krange_writedat(both, both, 77); });
    EXPECT_EQ(out, "Writing " + both + "... Done.\nWriting " + both + "... Done.\n");
    EXPECT_EQ(dir.read("k.txt"), "77:M:0:2:2\n1 1\n3 1\n7 1\n");
}

TEST(KrangeFile, FailedRewriteSaysSoAndKeepsTheOldFile)
{
    TempDir dir;
    set_ranges(1, 9, 1, 1);
    const std::string name = dir.file("missing-dir/t.txt");
    captured([&] { krangetwin_initialize(name); });
    EXPECT_EQ(captured([&] { krangetwin_writedat(name, 5); }),
              "Writing " + name + "... Failed: could not write " + name + ", the old file is kept.\n");

    // A file that exists but cannot be read is never replaced by a sieve from scratch.
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    std::vector<uint8_t> bitmap(1);
    krange_bitmapsize = 1;
    EXPECT_FALSE(krange_readdat(dir.file("sub"), bitmap.data()));
}

// k*2^n + side modulo p, directly.
bool divides(uint64_t p, uint64_t k, uint64_t n, int side)
{
    const uint64_t r = ref_mulmod(k % p, ref_powmod(2, n, p), p);
    return (r + p + side) % p == 0;
}

struct Range {
    uint32_t klow, khigh, nlow, nhigh;
    uint64_t plow, phigh;
};

// How the primes reach the mode: all into one pair of bitmaps, each into fresh bitmaps, or all
// walked from the prime source with short windows, so that batches end at window ends too.
enum class Feed { together, each_alone, from_source };

std::vector<uint32_t> window_storage;

void start_prime_source(uint64_t low)
{
    if (window_storage.empty()) {
        window_storage.assign(256 / 32 + 1, 0);
        asievewindowprimebits = window_storage.data();
        eratosthenes_base(1 << 25);
    }
    asievewindowprimebits = window_storage.data();
    sievewindowsize = 256;
    start_windows(low & ~uint64_t(1));
}

// Sieves the primes from fresh bitmaps (one prime at a time when each_alone) and compares the
// survivors and the elimination lines with the direct check.
void check_against_direct(const Range& g, bool twin, Feed feed, const std::vector<uint64_t>& primes)
{
    TempDir dir;
    mode = twin ? MODE_KRANGETWIN : MODE_KRANGE;
    const bool each_alone = feed == Feed::each_alone;
    if (feed == Feed::from_source)
        start_prime_source(g.plow - 1);
    const uint64_t nhigh = twin ? g.nlow : g.nhigh;
    std::set<uint64_t> gone_minus, gone_plus;
    std::string lines, want_lines;
    for (size_t j = 0; j < primes.size(); ++j) {
        const uint64_t p = primes[j];
        if (feed == Feed::from_source) {
            ASSERT_EQ(next_sieved_p(), p);
        }
        if (j == 0 || each_alone) {
            set_ranges(g.klow, g.khigh, g.nlow, g.nhigh);
            captured([&] {
                if (twin)
                    krangetwin_initialize(dir.file("t.txt"));
                else
                    krange_initialize(dir.file("p.txt"), dir.file("m.txt"));
            });
            gone_minus.clear();
            gone_plus.clear();
        }
        lines += captured([&] { do_p(p); });
        for (uint64_t n = g.nlow; n <= nhigh; ++n)
            for (int side : {-1, +1}) {
                std::set<uint64_t>& gone = (twin || side < 0) ? gone_minus : gone_plus;
                for (uint64_t k = g.klow; k <= g.khigh; k += 2) {
                    if (!divides(p, k, n, side))
                        continue;
                    if (p >= g.khigh && !gone.count(k))
                        want_lines += std::to_string(p) + " | " + std::to_string(k) + "*2^" +
                                      std::to_string(n) + (side < 0 ? "-1\n" : "+1\n");
                    gone.insert(k);
                }
            }
        if (!each_alone && j + 1 < primes.size())
            continue;
        SCOPED_TRACE("p = " + std::to_string(p));
        if (twin) {
            ASSERT_EQ(standing(krangetwin_bitmap), odd_range_without(gone_minus));
            ASSERT_EQ(left(krangetwin_bitmap), odd_range_without(gone_minus).size());
        } else {
            ASSERT_EQ(standing(krange_bitmapminus), odd_range_without(gone_minus));
            ASSERT_EQ(standing(krange_bitmapplus), odd_range_without(gone_plus));
            ASSERT_EQ(left(krange_bitmapminus), odd_range_without(gone_minus).size());
            ASSERT_EQ(left(krange_bitmapplus), odd_range_without(gone_plus).size());
        }
    }
    EXPECT_EQ(lines, want_lines);
}

// The kernel families of the build: with and without the IFMA lanes where the processor has them.
std::vector<bool> ifma_choices()
{
#if QUERNEL_IFMA_KERNELS
    if (kernels_detail::ifma_supported())
        return {true, false};
#endif
    return {false};
}

TEST(KrangeComplete, SurvivorsAreExactlyTheUnfactoredK)
{
    const std::vector<Range> ranges = {
        {1, 300, 1, 12, 3, 400},
        {1001, 1401, 30, 36, 3, 1600},
        {4294967255u, 4294967295u, 4294967293u, 4294967295u, 3, 120},
        {1, 401, 100000, 100002, 3, 2500},
    };
    for (const bool ifma : ifma_choices()) {
#if QUERNEL_IFMA_KERNELS
        const bool saved = kernels_detail::ifma_lanes;
        kernels_detail::ifma_lanes = ifma;
#endif
        for (const Range& g : ranges) {
            const std::vector<uint64_t> primes = small_primes(g.plow, g.phigh);
            for (bool twin : {false, true})
                for (Feed feed : {Feed::together, Feed::each_alone, Feed::from_source}) {
                    SCOPED_TRACE(std::to_string(g.klow) + (twin ? " twin" : "") + " feed " +
                                 std::to_string(int(feed)) + (ifma ? " ifma" : ""));
                    check_against_direct(g, twin, feed, primes);
                }
        }
#if QUERNEL_IFMA_KERNELS
        kernels_detail::ifma_lanes = saved;
#endif
    }
}

TEST(KrangeFile, TopOfTheRangeWalksEnd)
{
    TempDir dir;
    mode = MODE_KRANGE;
    set_ranges(4294967291u, 4294967295u, 4294967294u, 4294967295u);
    captured([&] { krange_initialize("0", dir.file("m.txt")); });
    EXPECT_EQ(krange_bitmapsize, 1u);
    EXPECT_EQ(krange_bitmapminus[0], 0xf8);
    captured([&] { krange_writedat("0", dir.file("m.txt"), 2); });
    EXPECT_EQ(dir.read("m.txt"), "2:M:0:2:2\n4294967291 4294967294\n4294967293 4294967294\n"
                                 "4294967295 4294967294\n");
}

}  // namespace
