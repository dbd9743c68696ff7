// The giant-step hash table (home slots, linear probing with wrap-around, repeated residues,
// 16-bit tags, emptying) and the plain search: where its giant walk starts, which hits it
// reports in which order, and giant walks too long for the table or for 16-bit tags, which
// both searches split into chunks. Those are checked over their whole span against a direct
// walk over 2^n mod p, and against the same walk in a table large enough to need no chunks.
#include "core/giant_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "arith/kernels.h"
#include "base/options.h"
#include "core/candidates.h"
#include "core/factor_output.h"
#include "core/filter.h"
#include "core/order_bound.h"
#include "core/per_k_tables.h"
#include "core/pohlig_hellman.h"
#include "tests/support/test_support.h"

namespace {

using u64 = uint64_t;

struct Report {
    uint32_t kpos, n, xmod;
    bool operator==(const Report& o) const { return kpos == o.kpos && n == o.n && xmod == o.xmod; }
    bool operator<(const Report& o) const { return std::tie(kpos, n, xmod) < std::tie(o.kpos, o.n, o.xmod); }
};
std::vector<Report> reports;
void capture(u64, uint32_t kpos, uint32_t n, uint32_t xmod) { reports.push_back({kpos, n, xmod}); }

void PrintTo(const Report& r, std::ostream* os)
{
    *os << "(k" << r.kpos << ", n " << r.n << ", xmod " << r.xmod << ")";
}

std::vector<Report> sorted(std::vector<Report> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// k = -2^-n mod p (Proth) or 2^-n mod p (Riesel): p divides k*2^n -/+ 1.
int32_t planted_k(u64 p, uint32_t n, bool proth)
{
    const u64 v = ref_powmod((p + 1) / 2, n, p);
    return int32_t(proth ? p - v : v);
}

uint32_t isqrt(uint32_t v)
{
    uint32_t r = 0;
    while (uint64_t(r + 1) * (r + 1) <= v)
        ++r;
    return r;
}

class GiantTable : public ::testing::Test {
protected:
    std::vector<u64> values;
    std::vector<uint16_t> tags;

    void use_table(int32_t bits)
    {
        hash_bits = bits;
        values.assign(size_t(1) << bits, 0);
        tags.assign(size_t(1) << bits, 0);
        ahash = values.data();
        ahashexp = tags.data();
        clear_hash();
    }
    void SetUp() override
    {
        use_table(12);
        report_factor = capture;
        reports.clear();
        mode = MODE_PROTH;
    }
    void TearDown() override
    {
        report_factor = output_factor;
        clear_prime_context();
        mode = MODE_PROTH;
    }

    // One k per entry, each with the single residue class equiv (mod power) and akmod = power
    // (or the given modulus with every residue of the class), the grange as the reader makes it.
    void model(const std::vector<int32_t>& ks, uint32_t power, uint32_t modulus, uint32_t lo, uint32_t hi)
    {
        num_k = uint32_t(ks.size());
        nlow = lo;
        nhigh = hi;
        kpowerlcm = power;
        kmodlcm = modulus;
        for (uint32_t l = 0; l < num_k; ++l) {
            ak[l] = ks[l];
            akpower[l] = power;
            akequiv[l] = 0;
            akmod[l] = modulus;
            aknres[l] = modulus / power;
            for (uint32_t j = 0; j < aknres[l]; ++j)
                akares[l][j] = j * power;
            akmask[l] = true;
        }
        kmaskcnt = num_k;
        const uint32_t q = isqrt(hi - lo) / modulus;
        regular_grange = q >= 2 ? q * modulus : modulus;
    }
};

// Every (k position, n) with lo <= n <= hi and p | k*2^n -/+ 1, by doubling.
std::vector<Report> direct_walk(u64 p, bool proth, uint32_t lo, uint64_t hi, uint32_t xmod)
{
    u64 target[MAX_K];
    for (uint32_t l = 0; l < num_k; ++l) {
        const u64 inv = ref_powmod(u64(ak[l]) % p, p - 2, p);
        target[l] = proth ? p - inv : inv;
    }
    std::vector<Report> hits;
    u64 v = ref_powmod(2, lo, p);
    for (uint64_t n = lo; n <= hi; ++n) {
        for (uint32_t l = 0; l < num_k; ++l)
            if (v == target[l])
                hits.push_back({l, uint32_t(n), xmod});
        v += v;
        if (v >= p)
            v -= p;
    }
    return hits;
}

// A prime above 10^9 whose order of 2 is at most 2*10^7 (so a k has several hits in a long
// n range) and has a prime-power factor from 5 to 50 (a small Pohlig-Hellman group).
struct SmallOrderPrime {
    u64 p, ord;
    uint32_t group;
};
SmallOrderPrime small_order_prime()
{
    for (u64 p = 1000000001;; p += 2) {
        if (!ref_is_prime(p))
            continue;
        const u64 ord = ref_order_of_2(p);
        if (ord > 20000000)
            continue;
        for (uint32_t q = 3; q <= 50; q += 2) {
            if (!ref_is_prime(q) || ord % q != 0)
                continue;
            uint32_t g = q;
            while (ord % (uint64_t(g) * q) == 0)
                g *= q;
            if (g >= 5 && g <= 50)
                return {p, ord, g};
        }
    }
}

// Stores -2^-(q*G) mod p for q = 0 .. count - 1 with tags q + 1 (the Proth giant walk from 0).
void w_giant_entries(u64 p, uint32_t G, uint32_t count)
{
    const u64 step = ref_powmod((p + 1) / 2, G, p);
    u64 v = p - 1;
    for (uint32_t q = 0; q < count; ++q) {
        store_hash(v, q + 1);
        v = ref_mulmod(v, step, p);
    }
}

}  // namespace

TEST_F(GiantTable, StoreAndLookup)
{
    EXPECT_EQ(lookup_hash(12345, 0), 0);   // empty table
    const u64 slots = u64(1) << hash_bits;
    // Three residues with home slot 5, one of them stored twice, and one at the last slot whose
    // chain wraps round to slot 0.
    store_hash(5, 1);
    store_hash(5 + slots, 2);
    store_hash(5, 3);
    store_hash(5 + 2 * slots, 4);
    store_hash(slots - 1, 5);
    store_hash(2 * slots - 1, 6);
    EXPECT_EQ(lookup_hash(5, 0), 1);
    EXPECT_EQ(lookup_hash(5, 1), 3);
    EXPECT_EQ(lookup_hash(5, 2), 0);
    EXPECT_EQ(lookup_hash(5 + slots, 0), 2);
    EXPECT_EQ(lookup_hash(5 + 2 * slots, 0), 4);
    EXPECT_EQ(lookup_hash(5 + 3 * slots, 0), 0);   // same chain, not stored
    EXPECT_EQ(lookup_hash(2 * slots - 1, 0), 6);   // found in slot 0 after the wrap
    EXPECT_EQ(ahashexp[0], 6);
    EXPECT_EQ(lookup_hash(6, 0), 0);   // its home slot is taken by the chain of slot 5
    // Only the low 16 bits of a tag are kept.
    store_hash(77, 65536 + 9);
    EXPECT_EQ(lookup_hash(77, 0), 9);

    clear_hash();
    for (u64 s = 0; s < slots; ++s)
        ASSERT_EQ(ahashexp[s], 0) << s;
    EXPECT_EQ(lookup_hash(5, 0), 0);   // the residues stay, the tags are gone
}

TEST_F(GiantTable, EmptyingANewTableZeroesEveryTag)
{
    // A table never emptied before (as allocated) is zeroed in full; afterwards only the
    // slots filled since are, with the same result.
    std::vector<uint16_t> dirty(1 << 12, 7);
    std::vector<u64> residues(1 << 12, 0);
    ahash = residues.data();
    ahashexp = dirty.data();
    clear_hash();
    EXPECT_EQ(std::count(dirty.begin(), dirty.end(), 0), 1 << 12);
    for (u64 v = 0; v < 3000; ++v)
        store_hash(v * 7919, uint32_t(v + 1));
    clear_hash();
    EXPECT_EQ(std::count(dirty.begin(), dirty.end(), 0), 1 << 12);
}

// Residues of one home slot whose bits 16 to 31 differ: a probe that stops at the home slot
// must still see every entry of its chain, also one moved on past the table's end. Both
// probes: the sparse table's (the home slot's tag alone) and the fuller table's (two tags and
// a fingerprint).
TEST_F(GiantTable, ChainsOfResiduesWithOtherHighBits)
{
    const u64 slots = u64(1) << hash_bits;
    for (const uint32_t planned : {0u, uint32_t(slots / 8)}) {
        clear_hash_for(planned);
        ASSERT_EQ(hash_slots(), slots);
        EXPECT_EQ(table_probe().sparse, planned == 0);
        const u64 a = 5, b = 5 + (u64(1) << 16), c = 5 + (u64(3) << 16) + (u64(1) << 40);
        store_hash(a, 1);
        EXPECT_EQ(lookup_hash(b, 0), 0);   // home slot taken by another residue, chain ends there
        store_hash(b, 2);
        store_hash(c, 3);
        store_hash(b, 4);
        EXPECT_EQ(lookup_hash(a, 0), 1);
        EXPECT_EQ(lookup_hash(b, 0), 2);
        EXPECT_EQ(lookup_hash(b, 1), 4);
        EXPECT_EQ(lookup_hash(c, 0), 3);
        EXPECT_EQ(lookup_hash(c + slots, 0), 0);
        const u64 last = slots - 1, wrapped = slots - 1 + (u64(7) << 16);
        store_hash(last, 5);
        store_hash(wrapped, 6);
        EXPECT_EQ(lookup_hash(wrapped, 0), 6);
        EXPECT_EQ(ahashexp[0], 6);
        EXPECT_EQ(table_probe().first(wrapped), 6);
        EXPECT_EQ(table_probe().first(last + (u64(9) << 16)), 0);
    }
}

// A table handed over with entries in it (not stored through this module) is probed whole.
TEST_F(GiantTable, TableHandedOverWithEntriesIsFound)
{
    std::vector<u64> residues(1 << 12, 0);
    std::vector<uint16_t> filled(1 << 12, 0);
    residues[9] = 9 + (u64(5) << 16);   // alone in its chain
    filled[9] = 3;
    residues[30] = 30 + (u64(1) << 16);
    filled[30] = 4;
    residues[31] = 30 + (u64(6) << 16);   // same home slot, moved on by one
    filled[31] = 5;
    ahash = residues.data();
    ahashexp = filled.data();
    EXPECT_EQ(lookup_hash(9 + (u64(5) << 16), 0), 3);
    EXPECT_EQ(lookup_hash(9 + (u64(7) << 16), 0), 0);
    EXPECT_EQ(lookup_hash(30 + (u64(1) << 16), 0), 4);
    EXPECT_EQ(lookup_hash(30 + (u64(6) << 16), 0), 5);
    use_table(12);
}

// Runs of powers, short (recorded slot by slot) and long (a quarter of the table or more,
// emptied by zeroing every tag): each entry is found under its tag, and each emptying leaves
// no tag behind, also the emptying after a long run followed by a short one.
TEST_F(GiantTable, RunsOfPowersAreStoredAndEmptied)
{
    const u64 p = 1000000007ULL;
    set_prime_context(p);
    const u64 step = 123456789;
    for (const uint32_t count : {5u, 700u, 1023u, 1024u, 3000u}) {
        clear_hash();
        const u64 last = store_powers(1, step, count, 1);
        u64 v = 1;
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(lookup_hash(v, 0), i + 1) << count << " entries, entry " << i;
            v = v * step % p;
        }
        EXPECT_EQ(last, v) << count;
        store_powers(2, step, 9, 1);   // a short run after it, cleared with it
        clear_hash();
        ASSERT_EQ(std::count(tags.begin(), tags.end(), 0), 1 << 12) << count;
    }
}

TEST_F(GiantTable, PlainSearchStartAndOrderOfReports)
{
    const u64 p = 1000000007ULL;   // the order of 2 is (p - 1)/2: one hit per class at most
    set_prime_context(p);
    const uint32_t n2 = 123456;
    const std::vector<int32_t> ks = {3, planted_k(p, n2, true)};
    model(ks, 1, 1, 500000, 600000);
    check_factors(p);
    // nlow <= 500000: the walk starts at n = 0, so n2 < nlow is reported (as outside range).
    uint32_t G = regular_grange;
    std::vector<Report> expected = direct_walk(p, true, 0, uint64_t(600000 / G + 1) * G - 1, 1);
    EXPECT_EQ(reports, expected);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), Report{1, n2, 1}), 1);
    EXPECT_EQ(giant_walk_info.chunks, 1u);
    // The walk's own stride W (balanced for the lanes left) covers that span: from n = 0 to
    // its last multiple of W at or below the span's end.
    uint32_t W = plain_walk_stride;
    ASSERT_EQ(W % kmodlcm, 0u);
    EXPECT_EQ(giant_walk_info.entries, (uint64_t(600000 / G + 1) * G - 1) / W + 1);

    // nlow = 500001: the walk starts at the multiple of G at or below it.
    reports.clear();
    model(ks, 1, 1, 500001, 600000);
    check_factors(p);
    G = regular_grange;
    EXPECT_EQ(reports, direct_walk(p, true, 500001 / G * G, uint64_t(600000 / G + 1) * G - 1, 1));
    EXPECT_EQ(std::count(reports.begin(), reports.end(), Report{1, n2, 1}), 0);
    W = plain_walk_stride;
    EXPECT_EQ(giant_walk_info.entries, (uint64_t(600000 / G + 1) * G - 1) / W - 500001 / G * G / W + 1);

    // Riesel mode, two classes modulo 2 (akmod 2, residues 0 and 1): hits by class.
    mode = MODE_RIESEL;
    reports.clear();
    model({planted_k(p, 300001, false), planted_k(p, 200000, false)}, 1, 2, 0, 400000);
    G = regular_grange;
    expected = direct_walk(p, false, 0, uint64_t(400000 / G + 1) * G - 1, 1);
    ASSERT_GE(expected.size(), 2u);
    check_factors(p);
    std::stable_sort(expected.begin(), expected.end(), [](const Report& a, const Report& b) {
        return std::make_pair(a.kpos, a.n % 2) < std::make_pair(b.kpos, b.n % 2);
    });
    EXPECT_EQ(reports, expected);
}

// With few lanes the plain search walks with another giant stride than regular_grange; it
// still reports exactly the hits of the nominal walk's span, and in its order: by lane, then
// by n modulo the nominal stride, then by n. A prime of small order gives each k several
// hits, and a k planted just outside the nominal span, inside the walk's own, must not show.
TEST_F(GiantTable, PlainSearchWithItsOwnStrideReportsAsTheNominalWalk)
{
    const SmallOrderPrime sp = small_order_prime();
    const u64 p = sp.p;
    set_prime_context(p);
    use_table(15);
    // An n range whose nominal stride G puts a lane's hits, ord apart, out of the order of n
    // modulo G (ord mod G between a third and two thirds of G), and whose walk with its own
    // stride W (two lanes of stride 1, learnt from a search) spans more than the nominal span.
    const uint32_t nlow = 1000000;
    uint32_t nhigh = 60000000, G = 0, W = 0;
    uint64_t low = 0, high = 0, walk_low = 0, walk_high = 0;   // [low, high) and the walk's span
    for (;; nhigh -= 7919) {
        model({3, 5}, 1, 1, nlow, nhigh);
        G = regular_grange;
        if (3 * (sp.ord % G) < G || 3 * (sp.ord % G) > 2 * G)
            continue;
        check_factors(p);
        W = plain_walk_stride;
        low = uint64_t(nlow / G) * G;
        high = (uint64_t(nhigh / G) + 1) * G;
        walk_low = low / W * W;
        walk_high = ((high - 1) / W + 1) * W;
        if (W != G && (walk_low < low || walk_high > high))
            break;
    }
    EXPECT_EQ(W % kmodlcm, 0u);
    for (const bool proth : {true, false}) {
        mode = proth ? MODE_PROTH : MODE_RIESEL;
        SCOPED_TRACE(proth ? "Proth" : "Riesel");
        const uint32_t below = uint32_t(walk_low < low ? low - 1 : high), above = uint32_t(high);
        model({planted_k(p, below, proth), planted_k(p, above, proth)}, 1, 1, nlow, nhigh);
        std::vector<Report> expected = direct_walk(p, proth, uint32_t(low), high - 1, 1);
        std::vector<Report> by_n = expected;
        std::stable_sort(expected.begin(), expected.end(), [G](const Report& a, const Report& b) {
            return std::make_tuple(a.kpos, a.n % G, a.n) < std::make_tuple(b.kpos, b.n % G, b.n);
        });
        std::stable_sort(by_n.begin(), by_n.end(), [](const Report& a, const Report& b) {
            return std::make_pair(a.kpos, a.n) < std::make_pair(b.kpos, b.n);
        });
        ASSERT_NE(expected, by_n);   // the nominal order is not the order of n
        reports.clear();
        check_factors(p);
        EXPECT_EQ(plain_walk_stride, W);
        EXPECT_EQ(giant_walk_info.chunks, 1u);
        EXPECT_EQ(reports, expected);
    }
    use_table(12);
}

// A k whose n the filter found to have one parity walks only that half of its odd-modulus
// class, and reports its hits as the whole class's walk does; told the other parity, it finds
// none, so the halved walk is the one that ran. A prime of even small order gives each k several
// hits of one parity.
TEST_F(GiantTable, PlainSearchOfOneParityReportsAsTheWholeClass)
{
    u64 p = 1000000001, ord = 0;
    for (;; p += 2) {
        if (!ref_is_prime(p))
            continue;
        ord = ref_order_of_2(p);
        if (ord % 2 == 0 && ord < 300000)
            break;
    }
    set_prime_context(p);
    use_table(15);
    for (const bool proth : {true, false}) {
        mode = proth ? MODE_PROTH : MODE_RIESEL;
        SCOPED_TRACE(proth ? "Proth" : "Riesel");
        const uint32_t n0 = 1000001, n1 = 1000000 + uint32_t(ord) / 2 * 2;   // odd and even
        model({planted_k(p, n0, proth), planted_k(p, n1, proth)}, 1, 1, 1000000, 2000000);
        regular_grange &= ~1u;   // a stride the halved lanes (stride 2) divide
        const uint32_t G = regular_grange;
        std::vector<Report> expected = direct_walk(p, proth, 1000000 / G * G, (2000000 / G + 1) * uint64_t(G) - 1, 1);
        ASSERT_GE(expected.size(), 4u);
        std::stable_sort(expected.begin(), expected.end(), [G](const Report& a, const Report& b) {
            return std::make_tuple(a.kpos, a.n % G, a.n) < std::make_tuple(b.kpos, b.n % G, b.n);
        });
        for (const bool right : {true, false}) {
            parity_prime = p;
            akparity[0] = uint8_t(1 + (n0 + (right ? 0 : 1)) % 2);
            akparity[1] = uint8_t(1 + (n1 + (right ? 0 : 1)) % 2);
            reports.clear();
            check_factors(p);
            EXPECT_EQ(reports, right ? expected : std::vector<Report>());
        }
    }
    parity_prime = 0;
    use_table(12);
}

TEST_F(GiantTable, LongWalksInChunksFindEveryHitOfTheirSpan)
{
    const SmallOrderPrime sp = small_order_prime();
    const u64 p = sp.p;
    set_prime_context(p);
    for (const bool proth : {true, false}) {
        mode = proth ? MODE_PROTH : MODE_RIESEL;
        SCOPED_TRACE(proth ? "Proth" : "Riesel");
        // One k with hits n0 + i*ord all over [10^6, 10^8], one planted near the top.
        const std::vector<int32_t> ks = {planted_k(p, 1000003, proth), planted_k(p, 99500001, proth)};

        // Plain search, period 1, nlow 10^6, nhigh 10^8: about 10^4 giant steps.
        model(ks, 1, 1, 1000000, 100000000);
        // Every hit up to a little above 10^8, once; each search's span is a part of it.
        const std::vector<Report> all = direct_walk(p, proth, 0, 100100000, 1);
        auto within = [&](uint64_t lo, uint64_t hi, uint32_t xmod) {
            std::vector<Report> v;
            for (const Report& r : all)
                if (r.n >= lo && r.n <= hi)
                    v.push_back({r.kpos, r.n, xmod});
            return v;
        };

        const uint32_t G = regular_grange;
        const uint32_t q0 = 1000000 / G, qlast = 100000000 / G;
        reports.clear();
        check_factors(p);
        EXPECT_GT(giant_walk_info.chunks, 2u);
        EXPECT_EQ(giant_walk_info.entries, qlast - q0 + 1);
        const std::vector<Report> chunked = sorted(reports);
        const std::vector<Report> expected = sorted(within(q0 * G, uint64_t(qlast + 1) * G - 1, 1));
        EXPECT_GE(expected.size(), 10u);
        EXPECT_EQ(chunked, expected);
        // The same walk in a table that holds it at once.
        use_table(15);
        reports.clear();
        check_factors(p);
        EXPECT_EQ(giant_walk_info.chunks, 1u);
        EXPECT_EQ(sorted(reports), chunked);
        use_table(12);

        // A narrow range at a high nlow: tags would pass 65535.
        model(ks, 1, 1, 99000000, 100000000);
        const uint32_t G2 = regular_grange;
        reports.clear();
        check_factors(p);
        EXPECT_GT(100000000 / G2 + 1, 65535u);
        EXPECT_EQ(sorted(reports), sorted(within(99000000 / G2 * G2, uint64_t(100000000 / G2 + 1) * G2 - 1, 1)));
        EXPECT_FALSE(reports.empty());

        // The Pohlig-Hellman search with one small group: L is small, so its final walk
        // needs thousands of giant steps too.
        model(ks, 1, 1, 1000000, 100000000);
        ao2bfactors[0] = sp.group;
        ao2bfactors[1] = 0;
        o2bfactors = 1;
        reports.clear();
        ASSERT_TRUE(sph_idea(p, sp.ord));   // the order itself is a valid bound
        EXPECT_EQ(sph_info.M, sp.group);
        EXPECT_GT(giant_walk_info.chunks, 1u);
        const uint32_t GS = sph_info.G;
        ASSERT_LT(uint64_t(100000000 / GS + 1) * GS, 100100000u);
        std::vector<Report> sph_expected;
        for (const Report& r : within(0, 100100000, sp.group)) {
            // Each k's class runs from its smallest member X + q0*G up to X + e_last + G - S
            // (period 1: X = n mod M).
            const uint32_t X = r.n % sp.group;
            if (r.n >= X + uint64_t(1000000 / GS) * GS && r.n <= X + uint64_t(100000000 / GS + 1) * GS - sp.group)
                sph_expected.push_back(r);
        }
        EXPECT_EQ(sorted(reports), sorted(sph_expected));
        EXPECT_GE(sph_expected.size(), 6u);
    }
}

// Each walk gets the nominal 2^hash_bits slots or, when it would fill more than a 64th of
// them, the fewest slots that keep it at most a 64th full, the whole table (at most half
// full) when it needs more; a walk longer than half the table goes in equal chunks: checked
// one entry below and above each size.
uint32_t chunk_slots[8], chunk_entries[8], chunk_bases[8], chunk_count = 0;
void record_chunk(uint32_t base)
{
    uint32_t taken = 0;
    for (uint32_t s = 0; s < hash_slots(); ++s)
        taken += ahashexp[s] != 0 ? 1 : 0;
    if (chunk_count < 8) {
        chunk_slots[chunk_count] = hash_slots();
        chunk_entries[chunk_count] = taken;
        chunk_bases[chunk_count] = base;
    }
    ++chunk_count;
}

TEST_F(GiantTable, EachWalkGetsATableAtMostA64thFullUpToTheWholeTable)
{
    const u64 p = 1000000007ULL;
    set_prime_context(p);
    std::vector<u64> big_values(size_t(1) << hash_table_bits);
    std::vector<uint16_t> big_tags(size_t(1) << hash_table_bits);
    use_hash_table(big_values.data(), big_tags.data(), hash_table_bits);
    const uint32_t whole = 1u << hash_table_bits;
    EXPECT_EQ(hash_walk_limit(), whole / 2);
    EXPECT_EQ(hash_slots(), 1u << hash_bits);   // nominal after emptying
    struct Edge {
        uint32_t entries, slots;
    };
    const u64 step = 987654321;
    for (const int32_t bits : {12, 13}) {   // the nominal tables of up to 19 k and of more
        SCOPED_TRACE(bits);
        hash_bits = bits;
        clear_hash();
        const uint32_t nominal = 1u << hash_bits;
        std::vector<Edge> edges = {{0, nominal}, {1, nominal}};
        for (uint32_t slots = nominal; slots < whole; slots *= 2) {
            edges.push_back({slots / 64, slots});
            edges.push_back({slots / 64 + 1, slots * 2});
        }
        edges.push_back({whole / 64, whole});
        edges.push_back({whole / 64 + 1, whole});   // the whole table, then up to half full
        edges.push_back({whole / 4 + 1, whole});
        edges.push_back({whole / 2, whole});
        for (const Edge& e : edges) {
            clear_hash_for(e.entries);
            EXPECT_EQ(hash_slots(), e.slots) << e.entries << " entries";
            store_powers(3, step, e.entries, 1);
            u64 v = 3;
            for (uint32_t i = 0; i < e.entries; ++i) {
                ASSERT_EQ(lookup_hash(v, 0), i + 1) << e.entries << " entries, entry " << i;
                v = v * step % p;
            }
            EXPECT_EQ(std::count_if(big_tags.begin() + e.slots, big_tags.end(), [](uint16_t t) { return t != 0; }), 0)
                << "only the leading slots are used";
        }
    }
    clear_hash();
    EXPECT_EQ(hash_slots(), 1u << hash_bits);
    EXPECT_EQ(std::count(big_tags.begin(), big_tags.end(), 0), long(whole));

    // Giant walks at the limit of one table, one above it, and with tags past 65535.
    struct Walk {
        uint32_t q0, qlast;
        uint32_t chunks, first_base;
        std::vector<uint32_t> entries;
    };
    const Walk walks[] = {
        {0, whole / 2 - 1, 1, 0, {whole / 2}},
        {0, whole / 2, 2, 0, {whole / 4 + 1, whole / 4}},
        {7, 3 * (whole / 2) + 7, 4, 7, {whole / 8 * 3 + 1, whole / 8 * 3 + 1, whole / 8 * 3 + 1, whole / 8 * 3 - 2}},
        {70000, 70000 + whole / 4 - 1, 1, 70000, {whole / 4}},   // one table, counted from q0
        {60000, 65534, 1, 0, {5535}},                          // the last tag, 65535, fits
        {60000, 65535, 1, 60000, {5536}},
    };
    for (const Walk& w : walks) {
        chunk_count = 0;
        giant_walk(w.q0, w.qlast, step, 5, record_chunk);
        SCOPED_TRACE(std::to_string(w.q0) + " .. " + std::to_string(w.qlast));
        ASSERT_EQ(chunk_count, w.chunks);
        EXPECT_EQ(giant_walk_info.chunks, w.chunks);
        EXPECT_EQ(giant_walk_info.entries, w.qlast - w.q0 + 1);
        EXPECT_EQ(chunk_bases[0], w.first_base);
        for (uint32_t c = 0; c < w.chunks; ++c) {
            EXPECT_EQ(chunk_entries[c], w.entries[c]) << "chunk " << c;
            EXPECT_LE(2 * chunk_entries[c], chunk_slots[c]) << "chunk " << c;   // at most half full
        }
    }
    use_table(12);
}

TEST_F(GiantTable, WalksSideBySideReportLikeWalksOneAfterAnother)
{
    // Walks of different strides and lengths (so they end at different rounds), several per
    // k, and a k with hits in two walks: the reports must come lane by lane, each in j order.
    const SmallOrderPrime sp = small_order_prime();
    const u64 p = sp.p;
    set_prime_context(p);
    const uint32_t G = 1200;
    w_giant_entries(p, G, 50);
    const int32_t k1 = planted_k(p, 5000, true), k2 = planted_k(p, 33333, true);
    const int32_t k3 = planted_k(p, 7, true);
    std::vector<baby_lane_t> lanes;
    auto add = [&](uint32_t kpos, int32_t k, uint32_t offset, uint32_t stride) {
        const u64 start = ref_mulmod(u64(int64_t(k) % int64_t(p) + int64_t(p)) % p, ref_pow2mod(offset, p), p);
        lanes.push_back({kpos, start, offset, ref_pow2mod(stride, p), stride, stride});
    };
    add(0, k1, 0, 1);      // 5000 itself
    add(0, k1, 2, 6);      // 5000 = 2 (mod 6)
    add(1, k2, 0, 3);      // 33333 = 0 (mod 3)
    add(1, k2, 33, 100);   // 33333 = 33 (mod 100), a short walk
    add(2, k3, 7, 1000);   // the shortest walk
    add(2, k3, 1, 2);
    std::vector<Report> one_by_one;
    for (const baby_lane_t& b : lanes)
        baby_walk(p, b.kpos, b.start, b.offset, b.step, b.stride, G, G, 0, b.xmod);
    one_by_one.swap(reports);
    baby_walk_lanes(p, uint32_t(lanes.size()), lanes.data(), G, G, 0);
    EXPECT_GE(one_by_one.size(), 5u);
    EXPECT_EQ(reports, one_by_one);
}
