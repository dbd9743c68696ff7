// Pohlig-Hellman search on primes whose p - 1 is known: the selection of groups, the table
// strides and sizes per group, a run of equal groups solved with one table, the final walk's
// L, G and giant entries, the k it rules out and how they are counted, and hits checked
// against exact arithmetic. The order bound is the real one, fed a pretend window list.
#include "core/pohlig_hellman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "arith/kernels.h"
#include "arith/prime_source.h"
#include "base/options.h"
#include "core/candidates.h"
#include "core/factor_output.h"
#include "core/filter.h"
#include "core/giant_table.h"
#include "core/order_bound.h"
#include "core/per_k_tables.h"
#include "tests/support/test_support.h"

namespace {

using u64 = uint64_t;

struct Report {
    uint32_t kpos, n, xmod;
    bool operator==(const Report& o) const { return kpos == o.kpos && n == o.n && xmod == o.xmod; }
};
std::vector<Report> reports;
void capture(u64, uint32_t kpos, uint32_t n, uint32_t xmod) { reports.push_back({kpos, n, xmod}); }

struct K {
    int32_t k;
    uint32_t power, equiv;
};

class PohligHellman : public ::testing::Test {
protected:
    std::vector<u64> values = std::vector<u64>(1 << 13);
    std::vector<uint16_t> tags = std::vector<uint16_t>(1 << 13);

    void SetUp() override
    {
        ahash = values.data();
        ahashexp = tags.data();
        report_factor = capture;
        reports.clear();
        mode = MODE_PROTH;
        stat_whackedk = 0;
        stat_whackedp = 0;
    }
    void TearDown() override
    {
        report_factor = output_factor;
        clear_prime_context();
        mode = MODE_PROTH;
    }

    // The model (all k possible) and the prime's order bound with its groups.
    u64 prepare(u64 p, const std::vector<uint32_t>& list, uint32_t lo, uint32_t hi, const std::vector<K>& ks)
    {
        num_k = uint32_t(ks.size());
        hash_bits = num_k <= 19 ? 12 : 13;
        nlow = lo;
        nhigh = hi;
        kpowerlcm = 1;
        for (uint32_t l = 0; l < num_k; ++l) {
            ak[l] = ks[l].k;
            akpower[l] = ks[l].power;
            akequiv[l] = ks[l].equiv;
            akmask[l] = true;
            kpowerlcm = kpowerlcm / gcd_(kpowerlcm, ks[l].power) * ks[l].power;
        }
        kmaskcnt = num_k;
        set_pminus1_lists({{4711, list}});
        sievewindowindex = 4711;
        set_prime_context(p);
        return order_2_bound(p);
    }
    static uint32_t gcd_(uint32_t a, uint32_t b) { return b == 0 ? a : gcd_(b, a % b); }

    std::vector<uint32_t> groups() const
    {
        return std::vector<uint32_t>(ao2bfactors, ao2bfactors + o2bfactors);
    }
    // The tags in the table now.
    std::vector<uint32_t> stored_tags() const
    {
        std::vector<uint32_t> t;
        for (uint32_t s = 0; s < (uint32_t(1) << hash_bits); ++s)
            if (ahashexp[s] != 0)
                t.push_back(ahashexp[s]);
        std::sort(t.begin(), t.end());
        return t;
    }
};

std::vector<uint32_t> range_of(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> v;
    for (uint32_t t = first; t <= last; ++t)
        v.push_back(t);
    return v;
}

// k = -2^-n mod p (Proth) or 2^-n mod p (Riesel): p divides k*2^n -/+ 1.
int32_t planted_k(u64 p, uint32_t n, bool proth)
{
    const u64 v = ref_powmod((p + 1) / 2, n, p);
    return int32_t(proth ? p - v : v);
}

}  // namespace

TEST_F(PohligHellman, SelectionStopsAtTheFirstGroupThatDoesNotFit)
{
    const u64 p = 1000092833ULL;
    u64 B = prepare(p, {37, 617}, 0, 200000, {{5, 2, 1}, {7, 4, 3}});
    ASSERT_EQ(groups(), (std::vector<uint32_t>{4, 50653, 617}));
    EXPECT_FALSE(sph_idea(p, B));   // 50653 > 200000/4: M = 4
    EXPECT_EQ(sph_info.M, 4u);
    EXPECT_EQ(groups(), (std::vector<uint32_t>{4, 50653, 617}));
    EXPECT_TRUE(akmask[0] && akmask[1]);
    EXPECT_EQ(kmaskcnt, 2u);
    EXPECT_EQ(stat_whackedk, 0u);

    B = prepare(p, {37, 617}, 0, 20000000, {{5, 2, 1}, {7, 4, 3}});
    ASSERT_EQ(groups(), (std::vector<uint32_t>{4, 50653, 617}));
    EXPECT_TRUE(sph_idea(p, B));   // 617 > 20000000/202612 = 98
    EXPECT_EQ(sph_info.M, 202612u);
    EXPECT_EQ(sph_info.selected, 2u);
}

TEST_F(PohligHellman, FourOrLessDeclinesFiveIsSearched)
{
    const u64 p = 1000000000091ULL;   // 2 is a primitive root: every group is usable
    for (const uint32_t hi : {4u, 5u}) {
        const u64 B = prepare(p, {53, 1979, 10477}, 0, hi, {{5, 1, 0}});
        ao2bfactors[0] = 5;
        ao2bfactors[1] = 0;
        o2bfactors = 1;
        EXPECT_EQ(sph_idea(p, B), hi == 5) << hi;
        EXPECT_EQ(sph_info.M, hi == 5 ? 5u : 1u);
    }
}

TEST_F(PohligHellman, WorkedExampleStridesEntriesAndFinalWalk)
{
    const u64 p = 1000000000091ULL;
    struct Case {
        uint32_t num_k;
        uint32_t nlow;
        std::vector<uint32_t> m, entries;
        uint32_t first_tag;
    };
    const Case cases[] = {
        {1, 0, {31, 8}, {30, 7}, 1},
        {20, 0, {10, 3}, {91, 18}, 1},
        {1, 3000000, {31, 8}, {30, 7}, 6},
    };
    for (const Case& c : cases) {
        // k of period 12 whose class parity matches its logarithm (2^-n is a square exactly
        // when n is even), so that every k reaches the final walk.
        std::vector<K> ks;
        for (uint32_t i = 0; i < c.num_k; ++i) {
            const int32_t k = int32_t(3 + 2 * i);
            const bool even = ref_powmod(p - uint64_t(k), (p - 1) / 2, p) == 1;
            ks.push_back({k, 12, even ? 4u : 7u});
        }
        const u64 B = prepare(p, {53, 1979, 10477}, c.nlow, 20000000, ks);
        ASSERT_EQ(B, p - 1);
        ASSERT_EQ(groups(), (std::vector<uint32_t>{910, 53, 1979, 10477}));
        ASSERT_TRUE(sph_idea(p, B));
        EXPECT_EQ(sph_info.M, 48230u);
        EXPECT_EQ(sph_info.selected, 2u);
        EXPECT_EQ(std::vector<uint32_t>(sph_info.group_m, sph_info.group_m + 2), c.m);
        EXPECT_EQ(std::vector<uint32_t>(sph_info.group_entries, sph_info.group_entries + 2), c.entries);
        EXPECT_EQ(kmaskcnt, c.num_k);
        EXPECT_EQ(sph_info.L, 289380u);
        EXPECT_EQ(sph_info.G, 578760u);
        EXPECT_EQ(giant_walk_info.chunks, 1u);
        EXPECT_EQ(stored_tags(), range_of(c.first_tag, 35));
        for (const Report& r : reports) {   // any hit is a true factor of its class
            EXPECT_EQ(r.xmod, 289380u);
            EXPECT_EQ(ref_mulmod(uint64_t(ak[r.kpos]), ref_powmod(2, r.n, p), p), p - 1);
        }
    }
}

TEST_F(PohligHellman, RunOfEqualGroupsReusesItsTableAndFindsThePlantedFactor)
{
    const u64 p = 1003469431ULL;   // p - 1 = 2 * 3 * 5 * 181^2 * 1021
    for (const bool proth : {true, false}) {
        mode = proth ? MODE_PROTH : MODE_RIESEL;
        reports.clear();
        const uint32_t n0 = 1234567;
        const int32_t k = planted_k(p, n0, proth);
        const u64 B = prepare(p, {181, 1021}, 0, 20000000, {{k, 1, 0}});
        ASSERT_EQ(groups(), (std::vector<uint32_t>{15, 181, 181, 1021}));
        ASSERT_TRUE(sph_idea(p, B));
        EXPECT_EQ(sph_info.M, 491415u);
        EXPECT_EQ(sph_info.selected, 3u);
        EXPECT_GT(sph_info.group_entries[1], 0u);
        EXPECT_EQ(sph_info.group_entries[2], 0u);   // the second 181 reused the first one's table
        EXPECT_EQ(sph_info.group_m[2], sph_info.group_m[1]);
        EXPECT_EQ(std::vector<uint32_t>(ao2bfactors, ao2bfactors + 3), (std::vector<uint32_t>{15, 0, 32761}));
        // Every n of the walked span is n0 mod 491415 (which divides the order of 2); check
        // them all directly.
        std::vector<Report> expected;
        const uint64_t x = n0 % 491415;
        const uint64_t top = x + uint64_t(nhigh / sph_info.G + 1) * sph_info.G - 491415;
        for (uint64_t n = x; n <= top; n += 491415) {
            const u64 v = ref_mulmod(uint64_t(k), ref_powmod(2, n, p), p);
            if (proth ? v == p - 1 : v == 1)
                expected.push_back({0, uint32_t(n), 491415});
        }
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(reports, expected);
    }
}

TEST_F(PohligHellman, RuledOutKAreCountedOnce)
{
    const u64 p = 1003469431ULL;
    const uint32_t n0 = 1900000;
    const int32_t k = planted_k(p, n0, true);
    // Period 4: S = lcm(491415, 4) = 1965660 and the smallest member is n0 itself.
    // nhigh below it rules the k out at the last step; the prime then counts as whacked.
    u64 B = prepare(p, {181, 1021}, 0, 600000, {{k, 4, n0 % 4}});
    ASSERT_EQ(groups(), (std::vector<uint32_t>{15, 181, 181, 1021}));
    sph_info.G = 12345;
    EXPECT_TRUE(sph_idea(p, B));
    EXPECT_EQ(sph_info.M, 491415u);
    EXPECT_FALSE(akmask[0]);
    EXPECT_EQ(kmaskcnt, 0u);
    EXPECT_EQ(stat_whackedk, 1u);
    EXPECT_EQ(stat_whackedp, 1u);
    EXPECT_EQ(sph_info.G, 0u);   // no final walk
    EXPECT_TRUE(reports.empty());

    // With nhigh above it the hit is reported with the class modulus.
    B = prepare(p, {181, 1021}, 0, 2000000, {{k, 4, n0 % 4}});
    EXPECT_TRUE(sph_idea(p, B));
    EXPECT_EQ(reports, (std::vector<Report>{{0, n0, 1965660}}));

    // A class modulo 3 that the solutions (n0 modulo 491415 = 3 * 163805) miss is ruled out
    // by the compatibility test; a non-residue
    // target (no solution at all) in the first group. One k of three stays.
    stat_whackedk = stat_whackedp = 0;
    reports.clear();
    const int32_t nonresidue_k = [&] {
        for (int32_t c = 2;; ++c)
            if (ref_powmod(p - uint64_t(c), (p - 1) / 2, p) == p - 1)
                return c;
    }();
    B = prepare(p, {181, 1021}, 0, 2000000, {{k, 3, (n0 + 1) % 3}, {nonresidue_k, 1, 0}, {k, 4, n0 % 4}});
    EXPECT_TRUE(sph_idea(p, B));
    EXPECT_FALSE(akmask[0]);
    EXPECT_FALSE(akmask[1]);
    EXPECT_TRUE(akmask[2]);
    EXPECT_EQ(kmaskcnt, 1u);
    EXPECT_EQ(stat_whackedk, 2u);
    EXPECT_EQ(stat_whackedp, 0u);
    EXPECT_EQ(reports, (std::vector<Report>{{2, n0, 1965660}}));
}

TEST_F(PohligHellman, KOfPOrMoreIsReducedAndAMultipleOfPRuledOut)
{
    const u64 p = 1003469431ULL;
    const uint32_t n0 = 777777;
    const int32_t k = planted_k(p, n0, true);
    ASSERT_LT(uint64_t(k) + p, uint64_t(1) << 31);
    const u64 B = prepare(p, {181, 1021}, 0, 2000000, {{int32_t(k + p), 1, 0}, {int32_t(p), 1, 0}});
    EXPECT_TRUE(sph_idea(p, B));
    EXPECT_TRUE(akmask[0]);
    EXPECT_FALSE(akmask[1]);
    EXPECT_EQ(stat_whackedk, 1u);
    EXPECT_EQ(reports, (std::vector<Report>{{0, n0, 491415}}));
}

TEST_F(PohligHellman, DeclinesWhenTheClassModulusPassesThirtyTwoBits)
{
    const u64 p = 1003469431ULL;
    // kpowerlcm 999983 (a prime) times M = 491415 is above 2^32: the plain search's turn.
    const u64 B = prepare(p, {181, 1021}, 0, 20000000, {{5, 999983, 7}});
    EXPECT_FALSE(sph_idea(p, B));
    EXPECT_EQ(std::vector<uint32_t>(ao2bfactors, ao2bfactors + 3), (std::vector<uint32_t>{15, 181, 181}));
    EXPECT_TRUE(akmask[0]);
    EXPECT_EQ(kmaskcnt, 1u);
}

// The filter's order test hands its first powers (x*2^akequiv)^(B/M) to the search, whose
// logarithms are then akequiv short of those of x^(B/M). The search must come out the same as
// with its own targets, for a class with akequiv > 0 and through a run of equal groups; and
// powers left for another prime must not be taken.
TEST_F(PohligHellman, TargetsFromTheFilterGiveTheSameSearch)
{
    const u64 p = 1003469431ULL;   // groups 15, 181, 181, 1021
    const uint32_t n0 = 1234567;
    for (const bool proth : {true, false}) {
        mode = proth ? MODE_PROTH : MODE_RIESEL;
        const int32_t k = planted_k(p, n0, proth);
        const std::vector<K> model = {{k, 4, n0 % 4}, {k + 2, 2, 1}};
        standard_kpowers = false;
        auto search = [&](bool through_filter, bool stale) {
            reports.clear();
            const u64 B = prepare(p, {181, 1021}, 0, 2000000, model);
            for (uint32_t l = 0; l < num_k; ++l)
                alegk[l] = 0;   // the order test alone
            sph_handover.valid = false;
            if (through_filter) {
                mark_possible_k(p, B);
                EXPECT_TRUE(sph_handover.valid);
            }
            if (stale) {   // powers of another prime, all wrong here
                sph_handover = {true, p + 2, B, 491415, 12345, {}, {}};
                for (uint32_t l = 0; l < num_k; ++l) {
                    sph_handover.shifted[l] = 777;
                    sph_handover.have[l] = true;
                }
            }
            EXPECT_TRUE(sph_idea(p, B));
            EXPECT_FALSE(sph_handover.valid);   // used up by the search
            return reports;
        };
        const std::vector<Report> own = search(false, false);
        ASSERT_EQ(own, (std::vector<Report>{{0, n0, 1965660}}));
        EXPECT_EQ(search(true, false), own);
        EXPECT_EQ(search(false, true), own);
    }
}
