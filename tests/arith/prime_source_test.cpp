// The prime source against slow independent arithmetic: a plain sieve of the odd numbers up to
// 2^25, a plain segmented sieve per window, and the p - 1 lists built by walking the numbers
// 1 modulo each sieving prime in integer space (plus trial division on a sample). Windows are
// walked through next_sieved_p, so the offsets carried between windows are exercised too.
#include "arith/prime_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "base/options.h"

namespace {

constexpr uint32_t small_window = 524288;
constexpr uint32_t large_window = 4194304;
constexpr uint64_t two50 = uint64_t(1) << 50;

std::vector<uint32_t> ref_odd_primes;   // 3, 5, 7, ... below 2^25
std::vector<uint32_t> window_storage;

class PrimeSource : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!ref_odd_primes.empty())
            return;
        window_storage.assign(large_window / 32 + 1, 0);
        asievewindowprimebits = window_storage.data();
        eratosthenes_base(1 << 25);

        const uint32_t n = 1u << 24;   // odd numbers 2j + 1 below 2^25
        std::vector<uint8_t> composite(n, 0);
        for (uint32_t j = 1; j < n; ++j) {
            if (composite[j])
                continue;
            const uint64_t p = 2 * uint64_t(j) + 1;
            ref_odd_primes.push_back(uint32_t(p));
            for (uint64_t m = p * p; m < 2 * uint64_t(n); m += 2 * p)
                composite[m / 2] = 1;
        }
    }

    void SetUp() override
    {
        asievewindowprimebits = window_storage.data();
        mode = MODE_PROTH;
        sievewindowsize = small_window;
    }

    // Starts a range at pmin as the driver does.
    static void start_range(uint64_t pmin)
    {
        timeinterval.total_ticks = 0;
        time_start(&timeinterval);
        start_windows(pmin & ~uint64_t(1));
    }
};

// The primes p with low < p < high (p odd), by a plain segmented sieve.
std::vector<uint64_t> ref_primes_between(uint64_t low, uint64_t high)
{
    const uint64_t count = (high - low) / 2;   // numbers low + 2i + 1
    std::vector<uint8_t> composite(count, 0);
    for (uint32_t p : ref_odd_primes) {
        const uint64_t pp = uint64_t(p) * p;
        if (pp >= high)
            break;
        uint64_t m = std::max(pp, (low / p + 1) * p);
        if (m % 2 == 0)
            m += p;
        for (; m < high; m += 2 * uint64_t(p))
            composite[(m - low - 1) / 2] = 1;
    }
    std::vector<uint64_t> primes;
    for (uint64_t i = 0; i < count; ++i)
        if (!composite[i] && low + 2 * i + 1 > 1)
            primes.push_back(low + 2 * i + 1);
    return primes;
}

// The window's sieving primes: the odd base primes up to the first whose square is at least
// high, or all of them where the table ends first.
std::vector<uint32_t> ref_sieving_primes(uint64_t high)
{
    std::vector<uint32_t> out;
    for (uint32_t p : ref_odd_primes) {
        out.push_back(p);
        if (uint64_t(p) * p >= high)
            break;
    }
    return out;
}

using Pairs = std::vector<std::pair<uint64_t, uint32_t>>;   // (p, factor of p - 1)

// Expected p - 1 lists of a window as (p, d) pairs in order: each sieving prime d >= 31 is
// added to every prime of the window that is 1 modulo d.
Pairs ref_lists(uint64_t low, uint64_t high, const std::vector<uint64_t>& primes)
{
    std::vector<uint8_t> is_prime((high - low) / 2, 0);
    for (uint64_t p : primes)
        is_prime[(p - low - 1) / 2] = 1;
    Pairs pairs;
    pairs.reserve(primes.size() * 2);
    for (uint32_t d : ref_sieving_primes(high)) {
        if (d < 31)
            continue;
        for (uint64_t n = (low / d) * d + 1; n < high; n += d)
            if (n > low && n % 2 == 1 && is_prime[(n - low - 1) / 2])
                pairs.emplace_back(n, d);
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The map of the current window as (p, d) pairs.
Pairs current_lists()
{
    Pairs out;
    out.reserve(mappminus1factors.size() * 2);
    for (const auto& [bit, list] : mappminus1factors)
        for (uint32_t d : list)
            out.emplace_back(sievewindowlow + 2 * uint64_t(bit) + 1, d);
    return out;
}

// Walks next_sieved_p over nwindows windows from the current state and checks every prime
// handed out and, where the mode rebuilds it, each window's map.
void check_walk(uint64_t first_low, uint32_t nwindows, bool check_maps)
{
    const uint64_t span = 2 * uint64_t(sievewindowsize);
    const uint64_t end = first_low + span * nwindows;
    std::vector<std::vector<uint64_t>> window_primes;
    std::vector<uint64_t> expected;
    for (uint32_t w = 0; w < nwindows; ++w) {
        window_primes.push_back(ref_primes_between(first_low + w * span, first_low + (w + 1) * span));
        expected.insert(expected.end(), window_primes.back().begin(), window_primes.back().end());
    }
    std::vector<uint64_t> got;
    uint64_t seen_low = ~uint64_t(0);
    for (;;) {
        const uint64_t p = next_sieved_p();
        if (p >= end)
            break;
        if (sievewindowlow != seen_low) {
            seen_low = sievewindowlow;
            ASSERT_EQ((seen_low - first_low) % span, 0u);
            EXPECT_EQ(p, sievewindowlow + 2 * uint64_t(sievewindowindex) + 1);
            if (check_maps) {
                const std::vector<uint64_t>& primes = window_primes[(seen_low - first_low) / span];
                EXPECT_TRUE(current_lists() == ref_lists(seen_low, seen_low + span, primes))
                    << "lists of the window at " << seen_low;
                for (const auto& [bit, list] : mappminus1factors) {
                    ASSERT_GE(list.capacity(), 8u);
                    ASSERT_TRUE(std::is_sorted(list.begin(), list.end()));
                }
            }
        }
        got.push_back(p);
    }
    ASSERT_EQ(got.size(), expected.size()) << "windows from " << first_low;
    EXPECT_TRUE(got == expected) << "windows from " << first_low;
}

TEST_F(PrimeSource, BaseTableHoldsThePrimesBelow2To25AsGaps)
{
    ASSERT_EQ(nprimes, 2063689);
    EXPECT_EQ(aallprimes[0], 2u);
    uint32_t p = 2, largest_gap = 0;
    for (int32_t i = 1; i < nprimes; ++i) {
        p += aallprimes[i];
        largest_gap = std::max<uint32_t>(largest_gap, aallprimes[i]);
        ASSERT_EQ(p, ref_odd_primes[i - 1]) << "entry " << i;
    }
    EXPECT_EQ(p, 33554393u);
    EXPECT_EQ(largest_gap, 210u);
    EXPECT_EQ(asieve, nullptr);
}

TEST_F(PrimeSource, WindowAtTenToTheTwelve)
{
    struct Expected { uint64_t p; int32_t bit; std::vector<uint32_t> list; };
    const Expected first[] = {
        {1000000000039ULL, 19, {}},
        {1000000000061ULL, 30, {3947}},
        {1000000000063ULL, 31, {47}},
        {1000000000091ULL, 45, {53, 1979, 10477}},
        {1000000000121ULL, 60, {31}},
    };
    start_range(1000000000000ULL);
    EXPECT_EQ(sievewindowlow + 2 * uint64_t(sievewindowsize), 1000001048576ULL);
    EXPECT_EQ(last_sieving_prime(), 1000003u);
    for (const auto& e : first) {
        EXPECT_EQ(next_sieved_p(), e.p);
        EXPECT_EQ(sievewindowindex, e.bit);
        auto it = mappminus1factors.find(uint32_t(sievewindowindex));
        const std::vector<uint32_t> list = it == mappminus1factors.end() ? std::vector<uint32_t>() : it->second;
        EXPECT_EQ(list, e.list) << e.p;
    }
}

// The cursor that order_2_bound reads the lists through gives the map's list for every prime
// over a window change, also when asked out of order, inserts nothing for an index without a
// list, and follows lists set by hand.
TEST_F(PrimeSource, ListCursorAgreesWithTheMap)
{
    start_range(1000000000000ULL);
    const uint64_t end = sievewindowlow + 3 * uint64_t(sievewindowsize);   // into the second window
    int32_t earlier = -1;
    uint64_t primes = 0;
    for (uint64_t p = next_sieved_p(); p < end; p = next_sieved_p(), ++primes) {
        const auto it = mappminus1factors.find(uint32_t(sievewindowindex));
        const std::vector<uint32_t>* want = it == mappminus1factors.end() ? nullptr : &it->second;
        ASSERT_EQ(pminus1_list(uint32_t(sievewindowindex)), want) << p;
        if (primes % 1000 == 999 && earlier >= 0) {   // back to an earlier prime, then on again
            const auto back = mappminus1factors.find(uint32_t(earlier));
            ASSERT_EQ(pminus1_list(uint32_t(earlier)), back == mappminus1factors.end() ? nullptr : &back->second);
        }
        earlier = sievewindowindex;
    }
    EXPECT_GT(primes, 40000u);
    const size_t size = mappminus1factors.size();
    EXPECT_EQ(pminus1_list(0), nullptr);   // bit 0 here is 1000002097153, divisible by 113
    EXPECT_EQ(mappminus1factors.size(), size);

    set_pminus1_lists({{5, {31, 37}}, {9, {41}}});
    ASSERT_NE(pminus1_list(9), nullptr);
    EXPECT_EQ(*pminus1_list(9), (std::vector<uint32_t>{41}));
    EXPECT_EQ(pminus1_list(7), nullptr);
    ASSERT_NE(pminus1_list(5), nullptr);
    EXPECT_EQ(*pminus1_list(5), (std::vector<uint32_t>{31, 37}));
    EXPECT_EQ(pminus1_list(10), nullptr);
}

TEST_F(PrimeSource, FirstPrimeOfARange)
{
    struct Case { uint64_t pmin; uint64_t first; };
    const Case cases[] = {
        {0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 5},
        {1000, 1009},
        {1000000000000ULL, 1000000000039ULL},     // even: the window starts at pmin
        {1000000000039ULL, 1000000000039ULL},     // odd: it starts at pmin - 1
        {1000000000040ULL, 1000000000061ULL},
    };
    for (uint32_t m : {uint32_t(MODE_PROTH), uint32_t(MODE_KRANGE)}) {
        mode = int32_t(m);
        for (const auto& c : cases) {
            start_range(c.pmin);
            EXPECT_EQ(next_sieved_p(), c.first) << "pmin " << c.pmin << " mode " << m;
        }
    }
}

// The upcoming primes are the prime handed out last and those that the next calls hand out, up
// to the window's end (windows of 256 odd numbers, so that many lists reach it), and asking for
// them hands nothing out.
TEST_F(PrimeSource, UpcomingPrimesAreTheNextOnesOfTheWindow)
{
    mode = MODE_KRANGE;
    uint64_t list[40];
    for (const uint64_t pmin : {uint64_t(0), uint64_t(1000000), uint64_t(1000000000000ULL)}) {
        sievewindowsize = 256;
        start_range(pmin);
        EXPECT_EQ(upcoming_primes(list, 40), 0u) << "before the first prime";
        for (int i = 0; i < 400; ++i) {
            const uint64_t p = next_sieved_p();
            const uint64_t window = sievewindowlow;
            const uint32_t max = 1 + uint32_t(i % 40);
            const uint32_t count = upcoming_primes(list, max);
            ASSERT_GE(count, 1u);
            ASSERT_LE(count, max);
            ASSERT_EQ(list[0], p);
            // The next primes of this window are exactly the listed ones, and a shorter list
            // than asked for ends at the window's end.
            for (uint32_t j = 1; j < count; ++j)
                ASSERT_EQ(next_sieved_p(), list[j]) << "pmin " << pmin << " step " << i;
            ASSERT_EQ(sievewindowlow, window);
            if (count < max) {
                const uint64_t next = next_sieved_p();
                ASSERT_NE(sievewindowlow, window) << "the list ended inside the window before " << next;
            }
        }
    }
    sievewindowsize = small_window;
}

TEST_F(PrimeSource, FirstWindowKeepsItsOwnSievingPrimes)
{
    mode = MODE_KRANGE;   // a side mode: the first window still rebuilds the map
    start_range(1000);
    EXPECT_EQ(last_sieving_prime(), 1031u);   // 1031^2 >= 1049576
    for (uint64_t p : {1009u, 1013u, 1019u, 1021u, 1031u})
        EXPECT_EQ(next_sieved_p(), p);
    start_range(1000);
    const uint64_t high = 1000 + 2 * uint64_t(small_window);
    EXPECT_TRUE(current_lists() == ref_lists(1000, high, ref_primes_between(1000, high)));
    check_walk(1000, 2, false);
}

TEST_F(PrimeSource, WindowsBelow2To20AreComplete)
{
    start_range(0);
    check_walk(0, 2, true);
    sievewindowsize = large_window;
    start_range(2);
    check_walk(2, 1, true);
    // Tiny windows: the first ones end below 29^2, the later ones do not.
    sievewindowsize = 256;
    start_range(0);
    check_walk(0, 6, true);
}

TEST_F(PrimeSource, WindowsNearTenToTheTwelveAreComplete)
{
    start_range(1000000000000ULL);
    check_walk(1000000000000ULL, 3, true);
    // Offsets are recomputed when a window does not follow the previous one.
    start_range(1000000000000ULL + 20 * 1048576ULL);
    check_walk(1000000000000ULL + 20 * 1048576ULL, 1, true);
    start_range(1000000000000ULL);
    check_walk(1000000000000ULL, 1, true);
}

TEST_F(PrimeSource, LargeWindowsAreComplete)
{
    sievewindowsize = large_window;
    const uint64_t low = 1099511627776ULL * 3;   // 3 * 2^40
    start_range(low);
    check_walk(low, 1, true);
}

TEST_F(PrimeSource, LastWindowsBelow2To50AreComplete)
{
    // The first window's end passes 33554393^2 = 1125897289598449; the later ones use the
    // whole table and still sieve completely.
    const uint64_t low = 1125897289598449ULL - 1048575;
    start_range(low);
    check_walk(low & ~uint64_t(1), 1, true);
    const uint64_t low2 = two50 - 1048576;   // the last window below 2^50 and the one after
    start_range(low2);
    EXPECT_EQ(last_sieving_prime(), 33554393u);
    check_walk(low2, 2, true);
}

TEST_F(PrimeSource, SampledListsEqualTrialDivision)
{
    const uint64_t low = 1000000000000ULL;
    start_range(low);
    const std::vector<uint32_t> sieving = ref_sieving_primes(low + 2 * uint64_t(small_window));
    for (int i = 0; i < 25; ++i) {
        const uint64_t p = next_sieved_p();
        std::vector<uint32_t> expected;
        for (uint32_t d : sieving)
            if (d >= 31 && (p - 1) % d == 0)
                expected.push_back(d);
        auto it = mappminus1factors.find(uint32_t(sievewindowindex));
        const std::vector<uint32_t> got = it == mappminus1factors.end() ? std::vector<uint32_t>() : it->second;
        EXPECT_EQ(got, expected) << p;
    }
}

TEST_F(PrimeSource, WhichWindowsRebuildTheMap)
{
    struct Case { int32_t mode; uint64_t low; bool lowok; bool rebuilds; };
    const Case cases[] = {
        {MODE_PROTH, 1000000000000ULL, false, true},
        {MODE_RIESEL, 1000000000000ULL, false, true},
        {MODE_KRANGE, 1000000000000ULL, false, false},
        {MODE_KRANGETWIN, 1000000000000ULL, false, false},
        {MODE_NEARMERSENNE, 1000000000000ULL, false, true},
        {MODE_NEARMERSENNE, two50, false, false},
        {MODE_KRANGE, 4000, true, true},
        {MODE_KRANGETWIN, 0, true, true},
    };
    for (const auto& c : cases) {
        mode = c.mode;
        set_pminus1_lists({{7, {12345}}});   // a marker no window produces
        sievewindowlow = c.low;
        if (c.lowok)
            eratosthenes_window_lowok(c.low);
        else
            eratosthenes_window(c.low);
        const auto it = mappminus1factors.find(7);
        const bool marker_kept = it != mappminus1factors.end() && it->second == std::vector<uint32_t>{12345};
        EXPECT_EQ(marker_kept, !c.rebuilds) << "mode " << c.mode << " low " << c.low;
        if (c.rebuilds) {
            EXPECT_FALSE(mappminus1factors.empty());
        }
    }
}

TEST_F(PrimeSource, WindowChangeRestartsTheWindowTimer)
{
    start_range(1000000000000ULL);
    timeinterval.total_ticks = 1000000;   // whatever stood there is replaced by the change
    while (sievewindowlow == 1000000000000ULL)
        next_sieved_p();
    EXPECT_EQ(timeinterval.total_ticks, 0);
    EXPECT_EQ(sievewindowlow, 1000000000000ULL + 2 * uint64_t(small_window));
}

TEST(IntervalRate, ZeroTickWindows)
{
    EXPECT_EQ(window_interval_rate(0, 524288), 603982423u);
    EXPECT_EQ(window_interval_rate(0, 4194304), 536892091u);
}

}  // namespace
