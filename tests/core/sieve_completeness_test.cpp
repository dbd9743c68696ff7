// Completeness of the Proth/Riesel sieve against brute force. Random candidate models are read
// from real candidate files and every prime of a p range goes through the real per-prime path
// (prime source, order bound, filter, Pohlig-Hellman or plain search, factor output). The
// factor files must hold exactly the (p, k, n) that a direct walk over 2^n mod p finds: every
// line a true factor, "fact.txt" exactly the candidates hit (with -u: the smallest p of each).
// Some k are planted so that a chosen prime divides a chosen candidate. Long giant walks,
// which the searches split into chunks, are checked over their whole span.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>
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
#include "core/pohlig_hellman.h"
#include "tests/support/test_support.h"

namespace {

using u64 = uint64_t;
// Exact products: 128-bit where the compiler has them, shifts and adds in 32-bit builds.
u64 mulm(u64 a, u64 b, u64 m) { return ref_mulmod(a, b, m); }

u64 powm(u64 a, u64 e, u64 m)
{
    u64 r = 1 % m;
    a %= m;
    for (; e != 0; e >>= 1) {
        if (e & 1)
            r = mulm(r, a, m);
        a = mulm(a, a, m);
    }
    return r;
}

u64 kmod(int32_t k, u64 p)
{
    const int64_t r = int64_t(k) % int64_t(p);
    return u64(r < 0 ? r + int64_t(p) : r);
}

// p | k*2^n + 1 (Proth) or k*2^n - 1 (Riesel), from exact 128-bit arithmetic.
bool divides(u64 p, int32_t k, uint32_t n, bool proth)
{
    const u64 v = mulm(kmod(k, p), powm(2, n, p), p);
    return proth ? v == p - 1 : v == 1;
}

struct Hit {
    u64 p;
    int32_t k;
    uint32_t n;
    bool operator<(const Hit& o) const { return std::tie(p, k, n) < std::tie(o.p, o.k, o.n); }
    bool operator==(const Hit& o) const { return p == o.p && k == o.k && n == o.n; }
};

std::ostream& operator<<(std::ostream& os, const Hit& h)
{
    return os << h.p << " | " << h.k << "*2^" << h.n;
}

struct KModel {
    int32_t k;
    std::vector<uint32_t> ns;   // ascending
};

struct Model {
    bool proth = true;
    uint32_t nlow = 0, nhigh = 0;
    std::vector<KModel> ks;
};

std::string candidate_file(const Model& m)
{
    std::ostringstream s;
    s << m.ks.size() << "\n" << m.nlow << "\n" << m.nhigh << "\n";
    for (const KModel& km : m.ks) {
        s << "k=" << km.k << "\n";
        for (size_t i = 0; i < km.ns.size(); ++i) {
            if (i == 0)
                s << km.ns[i] << "\n";
            else
                s << "+" << km.ns[i] - km.ns[i - 1] << "\n";
        }
    }
    return s.str();
}

// Tables and base primes, set up once for the whole test program.
struct Environment {
    std::vector<u64> values;
    std::vector<uint16_t> tags;
    std::vector<uint32_t> window;
    Environment() : values(size_t(1) << hash_table_bits), tags(size_t(1) << hash_table_bits)
    {
        eratosthenes_base(1 << 25);
        sievewindowsize = 524288;
        window.assign(sievewindowsize / 32 + 1, 0);
        asievewindowprimebits = window.data();
    }
    // The table as the program allocates it, with the nominal size of the model's k count.
    void use_table(int32_t bits)
    {
        hash_bits = bits;
        use_hash_table(values.data(), tags.data(), hash_table_bits);
    }
};

Environment& env()
{
    static Environment e;
    return e;
}

// The factor lines of one file.
std::vector<Hit> read_hits(const std::string& path, bool proth)
{
    std::vector<Hit> hits;
    for (const std::string& line : split_lines(read_text_file(path))) {
        if (line.empty())
            continue;
        unsigned long long p = 0;
        long k = 0;
        unsigned long n = 0;
        char sign = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "%llu | %ld*2^%lu%c1", &p, &k, &n, &sign), 4) << line;
        EXPECT_EQ(sign, proth ? '+' : '-') << line;
        hits.push_back({u64(p), int32_t(k), uint32_t(n)});
    }
    return hits;
}

struct SieveRun {
    std::vector<u64> primes;
    std::vector<Hit> fact, excl, range;
    u64 sph_primes = 0, plain_primes = 0;
};

// Reads the model from a candidate file and sieves the first `count` primes from pmin, or with
// `only` (ascending, from pmin) just those primes.
SieveRun run_sieve(const Model& m, u64 pmin, uint32_t count, bool update, const std::vector<u64>& only = {})
{
    env();
    TempDir dir;
    mode = m.proth ? MODE_PROTH : MODE_RIESEL;
    verbose = 0;
    outputdupes = true;
    savezordat = update;
    fact_txt_filename = dir.file("fact.txt");
    factexcl_txt_filename = dir.file("factexcl.txt");
    factrange_txt_filename = dir.file("factrange.txt");
    dir.write("Zor.dat", candidate_file(m));

    SieveRun run;
    std::ostringstream console;
    std::streambuf* old = std::cout.rdbuf(console.rdbuf());
    const bool read = read_db(dir.file("Zor.dat"));
    if (read) {
        initialize_proth_riesel();
        env().use_table(num_k <= 19 ? 12 : 13);
        report_factor = output_factor;
        const u64 sph0 = sph_search_primes, plain0 = plain_search_primes;
        sievewindowindex = -1;
        sievewindowlow = pmin & ~u64(1);
        eratosthenes_window(sievewindowlow);
        for (uint32_t i = 0; i < (only.empty() ? count : uint32_t(only.size())); ++i) {
            u64 p = next_sieved_p();
            while (!only.empty() && p < only[i])
                p = next_sieved_p();
            set_prime_context(p);
            test_idea(p);
            run.primes.push_back(p);
        }
        clear_prime_context();
        run.sph_primes = sph_search_primes - sph0;
        run.plain_primes = plain_search_primes - plain0;
    }
    std::cout.rdbuf(old);
    EXPECT_TRUE(read) << console.str();
    run.fact = read_hits(fact_txt_filename, m.proth);
    run.excl = read_hits(factexcl_txt_filename, m.proth);
    run.range = read_hits(factrange_txt_filename, m.proth);
    savezordat = false;
    return run;
}

// Every (p, k, n) with n a candidate of k and p | k*2^n -/+ 1, by a walk over 2^n mod p.
std::vector<Hit> brute_force(const Model& m, const std::vector<u64>& primes)
{
    uint32_t nmin = ~0u, nmax = 0;
    for (const KModel& km : m.ks) {
        nmin = std::min(nmin, km.ns.front());
        nmax = std::max(nmax, km.ns.back());
    }
    // Candidate membership per k, as a bit vector over [nmin, nmax].
    std::vector<std::vector<bool>> is_candidate;
    for (const KModel& km : m.ks) {
        std::vector<bool> bits(nmax - nmin + 1, false);
        for (const uint32_t n : km.ns)
            bits[n - nmin] = true;
        is_candidate.push_back(std::move(bits));
    }
    std::vector<Hit> hits;
    std::vector<u64> target(m.ks.size());
    std::vector<uint8_t> filter(4096);
    const bool wide = nmax - nmin > 1000000;
    for (const u64 p : primes) {
        std::fill(filter.begin(), filter.end(), 0);
        for (size_t i = 0; i < m.ks.size(); ++i) {
            const u64 k = kmod(m.ks[i].k, p);
            if (k == 0) {
                target[i] = p;   // never equal to a residue
                continue;
            }
            const u64 inv = powm(k, p - 2, p);
            target[i] = m.proth ? p - inv : inv;   // 2^n must equal this
            filter[target[i] & 4095] = 1;
        }
        // Over a wide n range, a prime whose 2 has a shorter order is walked over one period
        // from n = 0, each n found standing for n + i*order.
        const u64 order = wide ? ref_order_of_2(p) : 0;
        const bool periodic = wide && order < nmax - nmin;
        const uint32_t first = periodic ? 0 : nmin;
        const uint32_t last = periodic ? uint32_t(order - 1) : nmax;
        u64 v = powm(2, first, p);
        for (uint32_t n = first;; ++n) {
            if (filter[v & 4095]) {
                for (size_t i = 0; i < m.ks.size(); ++i) {
                    if (target[i] != v)
                        continue;
                    for (u64 e = n + (periodic && n < nmin ? (nmin - n + order - 1) / order * order : 0);
                         e <= nmax; e += periodic ? order : u64(nmax) + 1)
                        if (is_candidate[i][e - nmin])
                            hits.push_back({p, m.ks[i].k, uint32_t(e)});
                }
            }
            if (n == last)
                break;
            v += v;
            if (v >= p)
                v -= p;
        }
    }
    std::sort(hits.begin(), hits.end());
    return hits;
}

std::vector<Hit> sorted(std::vector<Hit> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Checks of one run: every line a true factor of a tested prime and a model k, no (p, k, n)
// reported twice, and "fact.txt" as brute force says.
void check_run(const Model& m, const SieveRun& run, bool update, const std::string& what)
{
    SCOPED_TRACE(what);
    const std::set<u64> tested(run.primes.begin(), run.primes.end());
    std::set<int32_t> ks;
    for (const KModel& km : m.ks)
        ks.insert(km.k);
    std::vector<Hit> all;
    for (const auto* list : {&run.fact, &run.excl, &run.range}) {
        for (const Hit& h : *list) {
            EXPECT_TRUE(divides(h.p, h.k, h.n, m.proth)) << "false factor " << h;
            EXPECT_TRUE(tested.count(h.p)) << h;
            EXPECT_TRUE(ks.count(h.k)) << h;
            all.push_back(h);
        }
    }
    const std::vector<Hit> every = sorted(all);
    EXPECT_TRUE(std::adjacent_find(every.begin(), every.end()) == every.end()) << "a hit reported twice";

    const std::vector<Hit> expected = brute_force(m, run.primes);
    if (!update) {
        EXPECT_EQ(sorted(run.fact), expected);
        for (const Hit& h : run.excl)   // no duplicate without -u: only n that are no candidates
            EXPECT_FALSE(std::binary_search(expected.begin(), expected.end(), h)) << h;
        return;
    }
    // With -u a candidate is new at its smallest p and a duplicate at every later one.
    std::map<std::pair<int32_t, uint32_t>, u64> first;
    std::vector<Hit> later;
    for (const Hit& h : expected) {   // ascending p
        auto [it, fresh] = first.emplace(std::make_pair(h.k, h.n), h.p);
        if (!fresh)
            later.push_back(h);
    }
    std::vector<Hit> firsts;
    for (const auto& [kn, p] : first)
        firsts.push_back({p, kn.first, kn.second});
    EXPECT_EQ(sorted(run.fact), sorted(firsts));
    const std::vector<Hit> excl = sorted(run.excl);
    for (const Hit& h : later)
        EXPECT_TRUE(std::binary_search(excl.begin(), excl.end(), h)) << "missing duplicate " << h;
}

constexpr int32_t standard_k[11] = {4847, 10223, 19249, 21181, 22699, 24737, 27653, 28433, 33661, 55459, 67607};
constexpr uint32_t standard_equiv[11] = {15, 5, 14, 20, 46, 7, 33, 1, 0, 10, 3};
constexpr uint32_t standard_power[11] = {24, 12, 36, 24, 72, 24, 36, 24, 24, 12, 8};

// n of the class equiv (mod power) in [lo, hi], each kept with the given probability; at least
// two, so that the period read back is a multiple of power.
std::vector<uint32_t> class_members(std::mt19937_64& rng, uint32_t power, uint32_t equiv, uint32_t lo,
                                    uint32_t hi, double keep)
{
    std::vector<uint32_t> ns;
    std::bernoulli_distribution take(keep);
    uint32_t first = lo + (equiv + power - lo % power) % power;
    if (keep < 0.1) {   // sparse: the gaps between kept members, drawn directly
        std::geometric_distribution<uint32_t> skip(keep);
        for (uint64_t n = first + uint64_t(skip(rng)) * power; n <= hi; n += (uint64_t(skip(rng)) + 1) * power)
            ns.push_back(uint32_t(n));
    } else {
        for (uint64_t n = first; n <= hi; n += power)
            if (take(rng))
                ns.push_back(uint32_t(n));
    }
    if (ns.size() < 2) {
        ns = {first, first + power};
    }
    return ns;
}

// The first primes from pmin, by exact trial (for planting before the sieve runs).
std::vector<u64> first_primes(u64 pmin, uint32_t count)
{
    std::vector<u64> ps;
    for (u64 n = pmin | 1; ps.size() < count; n += 2)
        if (ref_is_prime(n))
            ps.push_back(n);
    return ps;
}

struct ModelShape {
    uint32_t num_k;
    bool proth;
    uint32_t nlow, nhigh;
    bool standard_first;   // the 11 standard k lead the model
};

// A random model: special k (1, even, divisible by 3, near 2^30, around the Jacobi table
// limit), random k, and k planted so that a prime of the range divides one of their candidates.
// A k for which q divides k*2^n+1 (Proth) or k*2^n-1 (Riesel), n drawn from ns; a random k in
// its place when asked, or when the planted one falls outside the k a file may hold.
int32_t planted_k(std::mt19937_64& rng, u64 q, const std::vector<uint32_t>& ns, bool proth, bool at_random)
{
    const u64 inv2n = powm((q + 1) / 2, ns[rng() % ns.size()], q);
    int32_t k = int32_t(proth ? q - inv2n : inv2n);
    if (at_random || k <= 0 || u64(k) >= (u64(1) << 30))
        k = int32_t(1 + rng() % ((1u << 30) - 1));
    return k;
}

Model random_model(std::mt19937_64& rng, const ModelShape& shape, u64 pmin)
{
    Model m;
    m.proth = shape.proth;
    m.nlow = shape.nlow;
    m.nhigh = shape.nhigh;
    std::set<int32_t> used;
    static const uint32_t powers[] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 24, 36, 72, 97, 120};
    auto pick = [&](uint32_t bound) { return uint32_t(rng() % bound); };
    auto add = [&](int32_t k, uint32_t power, uint32_t equiv, double keep) {
        if (used.count(k) || m.ks.size() >= shape.num_k)
            return false;
        used.insert(k);
        m.ks.push_back({k, class_members(rng, power, equiv, m.nlow, m.nhigh, keep)});
        return true;
    };
    if (shape.standard_first)
        for (int i = 0; i < 11; ++i)
            add(standard_k[i], standard_power[i], standard_equiv[i], 1.0);
    static const int32_t specials[] = {1, 2, 3, 12, 9, 999999, 1000000, 1000001, 1073741823, 1073741822, 67607};
    const std::vector<u64> plant_primes = pmin < (u64(1) << 30) ? first_primes(pmin, 64) : std::vector<u64>();
    while (m.ks.size() < shape.num_k) {
        const uint32_t power = powers[pick(14)];
        const uint32_t equiv = pick(power);
        const uint32_t choice = pick(4);
        if (choice == 0) {
            add(specials[pick(11)], power, equiv, 0.9);
        } else if (choice == 1 || plant_primes.empty()) {
            add(int32_t(1 + pick((1u << 30) - 1)), power, equiv, 0.9);
        } else {
            // Planted: k = -/+2^-n mod p for a prime p of the range and a candidate n.
            const u64 p = plant_primes[pick(uint32_t(plant_primes.size()))];
            std::vector<uint32_t> ns = class_members(rng, power, equiv, m.nlow, m.nhigh, 0.9);
            const uint32_t n = ns[pick(uint32_t(ns.size()))];
            const u64 inv2n = powm((p + 1) / 2, n, p);
            const u64 k = m.proth ? p - inv2n : inv2n;
            if (k == 0 || k >= (u64(1) << 30) || used.count(int32_t(k)))
                continue;
            used.insert(int32_t(k));
            m.ks.push_back({int32_t(k), ns});
        }
    }
    return m;
}

// Primes to test so that the brute-force walk stays near `budget` steps.
uint32_t prime_count(const Model& m, u64 budget, uint32_t cap)
{
    uint32_t nmin = ~0u, nmax = 0;
    for (const KModel& km : m.ks) {
        nmin = std::min(nmin, km.ns.front());
        nmax = std::max(nmax, km.ns.back());
    }
    return uint32_t(std::max<u64>(50, std::min<u64>(cap, budget / (nmax - nmin + 1))));
}

// Primes searched by each route and new factors found, over the runs of a test.
struct Tally {
    u64 sph = 0, plain = 0, lines = 0;
    void add(const SieveRun& run)
    {
        sph += run.sph_primes;
        plain += run.plain_primes;
        lines += run.fact.size();
    }
    // Both routes were taken, and there were factors to find.
    void expect_at_least(u64 min_sph, u64 min_plain, u64 min_lines) const
    {
        EXPECT_GT(sph, min_sph);
        EXPECT_GT(plain, min_plain);
        EXPECT_GT(lines, min_lines);
        std::cout << "primes searched: " << sph << " Pohlig-Hellman, " << plain << " plain; " << lines
                  << " new factors\n";
    }
};

}  // namespace

TEST(SieveCompleteness, RandomModelsBothSigns)
{
    std::mt19937_64 rng(20240611);
    Tally tally;
    const u64 starts[] = {1000000000ULL, 1000000000ULL, 1050000000ULL, 1000000000000ULL, 1100000000000000ULL};
    for (int trial = 0; trial < 10; ++trial) {
        ModelShape shape;
        shape.num_k = 1 + uint32_t(rng() % 30);
        shape.proth = trial % 2 == 0;
        if (trial % 3 == 2) {
            shape.nlow = 500001 + uint32_t(rng() % 100000);
            shape.nhigh = shape.nlow + 2000 + uint32_t(rng() % 40000);
        } else {
            shape.nlow = uint32_t(rng() % 500001);
            shape.nhigh = shape.nlow + 2000 + uint32_t(rng() % 60000);
        }
        shape.standard_first = false;
        const u64 pmin = starts[trial % 5] + 2 * (rng() % 1000000);
        const Model m = random_model(rng, shape, pmin);
        const SieveRun run = run_sieve(m, pmin, prime_count(m, 20000000, 3000), false);
        check_run(m, run, false, "trial " + std::to_string(trial));
        tally.add(run);
    }
    tally.expect_at_least(1000, 100, 10);
}

// Periods on both sides of 256: the smallest member of a k's class is looked up for short
// periods and found by a walk or an inverse for long ones. Most k are planted, so there are
// factors to find through every way.
TEST(SieveCompleteness, LongAndShortPeriods)
{
    std::mt19937_64 rng(9090);
    const uint32_t powers[] = {256, 300, 360, 600, 320, 24, 72, 5};
    u64 sph = 0, lines = 0;
    for (const bool proth : {true, false}) {
        Model m;
        m.proth = proth;
        m.nlow = 1000;
        m.nhigh = 25000;
        const u64 pmin = 1000000000ULL;
        const std::vector<u64> plant = first_primes(pmin, 40);
        std::set<int32_t> used;
        for (uint32_t i = 0; m.ks.size() < 16; ++i) {
            const uint32_t power = powers[i % 8];
            std::vector<uint32_t> ns = class_members(rng, power, uint32_t(rng() % power), m.nlow, m.nhigh, 0.95);
            const u64 q = plant[rng() % plant.size()];
            const int32_t k = planted_k(rng, q, ns, proth, i % 3 == 2);
            if (used.insert(k).second)
                m.ks.push_back({k, ns});
        }
        const SieveRun run = run_sieve(m, pmin, 800, false);
        check_run(m, run, false, proth ? "Proth, long periods" : "Riesel, long periods");
        sph += run.sph_primes;
        lines += run.fact.size();
    }
    EXPECT_GT(sph, 400u);
    EXPECT_GT(lines, 10u);
}

TEST(SieveCompleteness, UpdateKeepsTheSmallestPrimeOfEachCandidate)
{
    std::mt19937_64 rng(77);
    for (const bool proth : {true, false}) {
        // Small n ranges and a prime range near 10^9 with planted k: many candidates get
        // several factors, so the later ones must come out as duplicates.
        ModelShape shape{12, proth, 1000, 9000, false};
        const u64 pmin = 1000000000ULL;
        const Model m = random_model(rng, shape, pmin);
        const SieveRun run = run_sieve(m, pmin, 3000, true);
        check_run(m, run, true, proth ? "Proth -u" : "Riesel -u");
        EXPECT_FALSE(run.fact.empty());
    }
}

TEST(SieveCompleteness, StandardTwentyAndFortyK)
{
    std::mt19937_64 rng(4242);
    struct Case {
        ModelShape shape;
        u64 pmin;
    };
    const Case cases[] = {
        {{11, true, 1000000, 1040000, true}, 1000000000ULL},     // the standard set: fast path
        {{11, true, 100, 60000, true}, 1000000000000ULL},
        {{20, false, 30000, 90000, false}, 1000000000ULL},        // 2^13 slots
        {{40, true, 0, 50000, false}, 1000000000ULL},
        {{40, false, 600000, 640000, true}, 1000000000ULL},
    };
    u64 sph = 0, plain = 0;
    for (const Case& c : cases) {
        const Model m = random_model(rng, c.shape, c.pmin);
        const SieveRun run = run_sieve(m, c.pmin, prime_count(m, 20000000, 3000), false);
        if (c.shape.standard_first && c.shape.num_k == 11 && c.shape.proth) {
            EXPECT_TRUE(standard_kpowers);
        }
        check_run(m, run, false, std::to_string(c.shape.num_k) + " k from " + std::to_string(c.pmin));
        sph += run.sph_primes;
        plain += run.plain_primes;
    }
    EXPECT_GT(sph, 0u);
    EXPECT_GT(plain, 0u);
}

// k with a single n, or two n far apart, whose periods as read would make the lcm of all
// periods huge (or pass 32 bits): the reader cuts them down, and the sieve must still find
// every factor of every candidate, alone, together, and beside the standard set.
TEST(SieveCompleteness, SingleNAndFarApartK)
{
    std::mt19937_64 rng(2121);
    const u64 pmin = 1000000000ULL;
    const std::vector<u64> plant = first_primes(pmin, 64);
    Tally tally;
    for (const bool proth : {true, false}) {
        for (int shape = 0; shape < 3; ++shape) {
            Model m;
            m.proth = proth;
            m.nlow = shape == 1 ? 600000 : 1000000;
            m.nhigh = m.nlow + 40000;
            std::set<int32_t> used;
            if (shape == 2)
                for (int i = 0; i < 11; ++i) {
                    used.insert(standard_k[i]);
                    m.ks.push_back({standard_k[i], class_members(rng, standard_power[i], standard_equiv[i],
                                                                 m.nlow, m.nhigh, 0.7)});
                }
            // Planted where possible: k = -/+2^-n mod q makes q divide the k's chosen n.
            const uint32_t extra = shape == 2 ? 8 : 12;
            for (uint32_t i = 0; i < extra;) {
                std::vector<uint32_t> ns = {m.nlow + uint32_t(rng() % 40001)};
                if (i % 2 == 1) {   // a second n far from the first
                    const uint32_t other = ns[0] < m.nlow + 20000 ? ns[0] + 15000 + uint32_t(rng() % 5000)
                                                                   : ns[0] - 15000 - uint32_t(rng() % 5000);
                    ns.push_back(other);
                    std::sort(ns.begin(), ns.end());
                }
                const u64 q = plant[rng() % plant.size()];
                const int32_t k = planted_k(rng, q, ns, proth, i % 4 == 3);
                if (!used.insert(k).second)
                    continue;
                m.ks.push_back({k, ns});
                ++i;
            }
            const std::string what = std::string(proth ? "Proth" : "Riesel") + " shape " + std::to_string(shape);
            const SieveRun run = run_sieve(m, pmin, prime_count(m, 20000000, 3000), false);
            EXPECT_LE(kpowerlcm, 20000u) << what;
            EXPECT_LE(regular_grange, 20000u) << what;
            check_run(m, run, false, what);
            tally.add(run);
        }
    }
    tally.expect_at_least(1000, 10, 10);
}

// Wide n ranges through the whole per-prime path: giant walks of thousands of entries in a
// table sized for each, a range whose tags pass 65535 (narrow, at n near 2*10^8) and ranges
// with nlow above 500000. The primes are ones whose 2 has an order below the range (a brute
// force over one period, and many hits spread over the whole range) and safe primes p = 2q + 1,
// at which the Pohlig-Hellman search declines and the plain search runs; k are planted at both.
TEST(SieveCompleteness, WideRangesBothSigns)
{
    std::mt19937_64 rng(31337);
    const u64 pmin = 1000000000ULL;
    std::vector<u64> short_order, safe;
    for (u64 p = pmin + 1; short_order.size() < 6 || safe.size() < 3; p += 2) {
        if (!ref_is_prime(p))
            continue;
        if (short_order.size() < 6 && ref_order_of_2(p) < 2000000)
            short_order.push_back(p);
        else if (safe.size() < 3 && ref_is_prime((p - 1) / 2))
            safe.push_back(p);
    }
    struct Case {
        uint32_t nlow, nhigh;
        bool with_safe;             // safe primes too: each costs a walk over the whole range
        std::vector<uint32_t> periods;
        double keep;
    };
    const Case cases[] = {
        {1000000, 12000000, true, {1, 1, 6, 24}, 0.004},
        {600000, 8000000, false, {1, 2, 12, 72}, 0.01},
        {200000000, 201500000, true, {1, 2, 1, 4}, 0.02},   // tags up to about 2*10^8/1224
    };
    Tally tally;
    for (const bool proth : {true, false}) {
        for (const Case& c : cases) {
            std::vector<u64> primes = short_order;
            if (c.with_safe)
                primes.insert(primes.end(), safe.begin(), safe.end());
            std::sort(primes.begin(), primes.end());
            Model m;
            m.proth = proth;
            m.nlow = c.nlow;
            m.nhigh = c.nhigh;
            std::set<int32_t> used;
            for (size_t i = 0; m.ks.size() < c.periods.size() + 4; ++i) {
                const uint32_t power = c.periods[i % c.periods.size()];
                std::vector<uint32_t> ns = class_members(rng, power, uint32_t(rng() % power), c.nlow, c.nhigh, c.keep);
                // Planted at a prime of the run, for a candidate n, but every fifth k at random.
                const u64 q = primes[rng() % primes.size()];
                const int32_t k = planted_k(rng, q, ns, proth, i % 5 == 4);
                if (used.insert(k).second)
                    m.ks.push_back({k, ns});
            }
            const std::string what = std::string(proth ? "Proth" : "Riesel") + " n in [" + std::to_string(c.nlow) +
                                     ", " + std::to_string(c.nhigh) + "]";
            const SieveRun run = run_sieve(m, pmin, 0, false, primes);
            ASSERT_EQ(run.primes, primes) << what;
            if (c.nlow >= 200000000) {   // the plain search's giant steps count from n = 0
                EXPECT_GT(c.nhigh / regular_grange + 1, 65535u) << what;
            }
            check_run(m, run, false, what);
            tally.add(run);
        }
    }
    tally.expect_at_least(10, 6, 40);
}
