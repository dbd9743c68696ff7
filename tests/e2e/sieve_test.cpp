// The Proth and Riesel sieves end to end in temporary directories: candidate files whose k are
// planted so that known primes of the range divide known candidates (one prime whose p - 1 is
// twice a prime, which only the plain search can take, one whose p - 1 is smooth, which the
// Pohlig-Hellman search takes), factor lines checked by exact arithmetic, -u, -d, -tqr, -v,
// the statistics counters, 19 k against 20 k, and runs killed at several moments and resumed
// from the status file, which must end with the factors of an uninterrupted run.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using u64 = uint64_t;

struct KSet {
    long k;
    std::vector<uint32_t> ns;
};

struct Model {
    uint32_t nlow, nhigh;
    std::vector<KSet> ks;
};

std::string file_text(const Model& m)
{
    std::ostringstream s;
    s << m.ks.size() << "\n" << m.nlow << "\n" << m.nhigh << "\n";
    for (const KSet& k : m.ks) {
        s << "k=" << k.k << "\n";
        for (size_t i = 0; i < k.ns.size(); ++i)
            s << (i == 0 ? "" : "+") << (i == 0 ? k.ns[i] : k.ns[i] - k.ns[i - 1]) << "\n";
    }
    return s.str();
}

// Reads a candidate file back; false when it is not one.
bool parse(const std::string& text, Model& m)
{
    std::istringstream in(text);
    size_t count = 0;
    if (!(in >> count >> m.nlow >> m.nhigh))
        return false;
    m.ks.clear();
    std::string tok;
    while (in >> tok) {
        if (tok[0] == 'k') {
            m.ks.push_back({std::stol(tok.substr(2)), {}});
        } else if (m.ks.empty()) {
            return false;
        } else if (tok[0] == '+') {
            if (m.ks.back().ns.empty())
                return false;
            m.ks.back().ns.push_back(m.ks.back().ns.back() + uint32_t(std::stoul(tok.substr(1))));
        } else {
            m.ks.back().ns.push_back(uint32_t(std::stoul(tok)));
        }
    }
    return m.ks.size() == count;
}

// n of the class n = r (mod step) in [lo, hi].
std::vector<uint32_t> members(uint32_t lo, uint32_t hi, uint32_t step, uint32_t r)
{
    std::vector<uint32_t> v;
    for (uint32_t n = lo; n <= hi; ++n)
        if (n % step == r % step)
            v.push_back(n);
    return v;
}

// k with p | k*2^n + 1 (Proth) or k*2^n - 1 (Riesel).
long planted(u64 p, uint32_t n, bool proth)
{
    const u64 v = ref_powmod((p + 1) / 2, n, p);
    return long(proth ? p - v : v);
}

bool divides(u64 p, long k, uint32_t n, bool proth)
{
    const u64 v = ref_mulmod(u64(k) % p, ref_pow2mod(n, p), p);
    return proth ? v == p - 1 : v == 1;
}

struct Line {
    u64 p;
    long k;
    uint32_t n;
    bool operator==(const Line& o) const { return p == o.p && k == o.k && n == o.n; }
    bool operator<(const Line& o) const
    {
        return p != o.p ? p < o.p : k != o.k ? k < o.k : n < o.n;
    }
};

std::vector<Line> lines_of(const std::string& text, bool proth)
{
    std::vector<Line> v;
    for (const std::string& s : split_lines(text)) {
        unsigned long long p;
        long k;
        unsigned long n;
        char c;
        if (std::sscanf(s.c_str(), "%llu | %ld*2^%lu%c", &p, &k, &n, &c) == 4) {
            EXPECT_EQ(c, proth ? '+' : '-') << s;
            v.push_back({u64(p), k, uint32_t(n)});
        }
    }
    return v;
}

// Two primes from 10^9 up: one with p - 1 = 2q, q prime (the order bound has no group but 2,
// so the plain search runs), one with 3, 5 and 7 all needed by the order of 2 (a group of 105
// or more: the Pohlig-Hellman search runs).
struct Primes {
    u64 plain, sph;
};
const Primes& test_primes()
{
    static const Primes primes = [] {
        Primes r{0, 0};
        for (u64 p = 1000000001; r.plain == 0 || r.sph == 0; p += 2) {
            if (!ref_is_prime(p))
                continue;
            if (r.plain == 0 && ref_is_prime((p - 1) / 2))
                r.plain = p;
            if (r.sph == 0 && (p - 1) % 105 == 0 && ref_pow2mod((p - 1) / 3, p) != 1 &&
                ref_pow2mod((p - 1) / 5, p) != 1 && ref_pow2mod((p - 1) / 7, p) != 1)
                r.sph = p;
        }
        return r;
    }();
    return primes;
}

// Three k: two planted (n 5001 at the plain prime, n 12000 at the other), and k = 3 (Proth) or
// 5 (Riesel) with every n of the range.
Model planted_model(bool proth)
{
    const Primes& ps = test_primes();
    Model m{1000, 20000, {}};
    m.ks.push_back({planted(ps.plain, 5001, proth), members(1000, 20000, 2, 1)});
    m.ks.push_back({planted(ps.sph, 12000, proth), members(1000, 20000, 4, 0)});
    m.ks.push_back({proth ? 3L : 5L, members(1000, 20000, 1, 0)});
    return m;
}

u64 pmax_for_planted()
{
    return std::max(test_primes().plain, test_primes().sph) + 2000;
}

uint64_t stat_value(const std::string& stat, const std::string& name)
{
    const size_t at = stat.rfind(name);
    if (at == std::string::npos)
        return ~uint64_t(0);
    return std::stoull(stat.substr(stat.find(':', at) + 1));
}

std::string dat_name(bool proth) { return proth ? "Zor.dat" : "riesel.dat"; }

}  // namespace

TEST(Sieve, PlantedFactorsBothModesWithVerboseAndCounters)
{
    const Primes& ps = test_primes();
    for (const bool proth : {true, false}) {
        SCOPED_TRACE(proth ? "Proth" : "Riesel");
        TempDir dir;
        const Model m = planted_model(proth);
        dir.write(dat_name(proth), file_text(m));
        const u64 pmin = 1000000000, pmax = pmax_for_planted();
        const RunResult r = run_quernel({"-v", std::to_string(pmin), std::to_string(pmax)}, dir.path());
        ASSERT_EQ(r.status, 0) << r.output;
        const std::vector<Line> fact = lines_of(dir.read("fact.txt"), proth);
        std::set<Line> all(fact.begin(), fact.end());
        for (const char* f : {"factexcl.txt", "factrange.txt"})
            for (const Line& l : lines_of(dir.read(f), proth))
                all.insert(l);
        for (const Line& l : all) {
            EXPECT_TRUE(divides(l.p, l.k, l.n, proth)) << l.p << " " << l.k << " " << l.n;
            EXPECT_GE(l.p, pmin);
            EXPECT_LE(l.p, pmax);
        }
        const std::string sign = proth ? "+1" : "-1";
        const std::string plain_line = std::to_string(ps.plain) + " | " + std::to_string(m.ks[0].k) + "*2^5001" + sign;
        const std::string sph_line = std::to_string(ps.sph) + " | " + std::to_string(m.ks[1].k) + "*2^12000" + sign;
        EXPECT_TRUE(has(dir.read("fact.txt"), plain_line + "\n"));
        EXPECT_TRUE(has(dir.read("fact.txt"), sph_line + "\n"));
        // -v: the plain search reports xmod 1, the Pohlig-Hellman search its class modulus.
        EXPECT_TRUE(has(r.output, plain_line + "\t(xmod 1)\n")) << r.output;
        const size_t at = r.output.find(sph_line + "\t(xmod ");
        ASSERT_NE(at, std::string::npos) << r.output;
        const unsigned long xmod = std::stoul(r.output.substr(at + sph_line.size() + 7));
        EXPECT_GT(xmod, 1u);
        EXPECT_EQ(xmod % 4, 0u);   // a multiple of the k's period

        // The counters: every prime of the range tested, every k of it counted once.
        uint64_t primes = 0;
        for (u64 n = pmin; n <= pmax; ++n)
            primes += ref_is_prime(n);
        const std::string stat = dir.read("stat.txt");
        EXPECT_EQ(stat_value(stat, "# Tested p"), primes) << stat;
        EXPECT_EQ(stat_value(stat, "# Tested k"), 3 * primes) << stat;
        const uint64_t whacked_k = stat_value(stat, "# Whacked k"), whacked_p = stat_value(stat, "# Whacked p");
        EXPECT_GT(whacked_k, 0u);
        EXPECT_LT(whacked_k, 3 * primes);
        EXPECT_GT(whacked_p, 0u);
        EXPECT_LE(3 * whacked_p, whacked_k);
    }
}

TEST(Sieve, UpdateDuplicatesAndExport)
{
    const Primes& ps = test_primes();
    TempDir dir;
    const Model m = planted_model(true);
    dir.write("Zor.dat", file_text(m));
    const u64 pmax = pmax_for_planted();
    const RunResult r = run_quernel({"-u", "-d", "-tqr", "left.txt", "1000000000", std::to_string(pmax)}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(dir.exists("factexcl.txt"));
    EXPECT_FALSE(dir.exists("factrange.txt"));
    const std::vector<Line> fact = lines_of(dir.read("fact.txt"), true);
    Model after;
    ASSERT_TRUE(parse(dir.read("Zor.dat"), after));
    ASSERT_EQ(after.ks.size(), 3u);
    size_t left = 0;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(after.ks[i].k, m.ks[i].k);
        std::set<uint32_t> expected(m.ks[i].ns.begin(), m.ks[i].ns.end());
        for (const Line& l : fact)
            if (l.k == m.ks[i].k)
                expected.erase(l.n);
        EXPECT_EQ(std::set<uint32_t>(after.ks[i].ns.begin(), after.ks[i].ns.end()), expected) << i;
        left += expected.size();
    }
    EXPECT_EQ(std::count(after.ks[0].ns.begin(), after.ks[0].ns.end(), 5001u), 0);
    EXPECT_EQ(std::count(after.ks[1].ns.begin(), after.ks[1].ns.end(), 12000u), 0);
    (void)ps;
    const std::vector<std::string> exported = split_lines(dir.read("left.txt"));
    ASSERT_FALSE(exported.empty());
    EXPECT_EQ(exported[0], std::to_string(pmax) + ":M:0:2:258");
    EXPECT_EQ(exported.size() - 1, left);
}

// A candidate whose number is a prime of the range is not factored by that prime: no line, and
// -u keeps it. 15*2^27+1 = 2013265921 and 2^31-1 = 2147483647 are primes; the class of 2^31-1
// also holds 1*2^0-1 = 0, which every prime "divides", and 2^62-1, which 2^31-1 truly divides.
TEST(Sieve, CandidateThatIsAPrimeOfTheRangeIsKept)
{
    struct Case {
        bool proth;
        const char* file;
        const char* pmin;
        const char* pmax;
        std::vector<std::string> console;   // the factor lines expected, in order
    };
    const Case cases[] = {
        {true, "1\n0\n100\nk=15\n27\n", "2013265000", "2013267000", {}},
        {false, "1\n0\n100\nk=1\n31\n", "2147483000", "2147484000",
         {"2147483647 | 1*2^62-1\t(duplicate)", "2147483647 | 1*2^93-1\t(duplicate)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        dir.write(dat_name(c.proth), c.file);
        const RunResult r = run_quernel({"-u", "-f", c.pmin, c.pmax}, dir.path());
        ASSERT_EQ(r.status, 0) << r.output;
        std::vector<std::string> factor_lines;
        for (const std::string& l : split_lines(r.output))
            if (has(l, " | "))
                factor_lines.push_back(l);
        EXPECT_EQ(factor_lines, c.console) << r.output;
        EXPECT_FALSE(dir.exists("fact.txt"));
        EXPECT_EQ(dir.read(dat_name(c.proth)), c.file);
    }
}

TEST(Sieve, NineteenAndTwentyKFindTheSameFactors)
{
    // 19 k, then the same 19 and one more: the table and window sizes change, the factors of
    // the 19 do not.
    const Primes& ps = test_primes();
    Model m19{1000, 6000, {}};
    for (int i = 0; i < 19; ++i) {
        const u64 p = i % 2 == 0 ? ps.plain : ps.sph;
        m19.ks.push_back({planted(p, 1000 + 250 * i, false), members(1000, 6000, 2, 1000 + 250 * i)});
    }
    Model m20 = m19;
    m20.ks.push_back({7, members(1000, 6000, 1, 0)});
    std::set<Line> found[2];
    for (int run = 0; run < 2; ++run) {
        TempDir dir;
        dir.write("riesel.dat", file_text(run == 0 ? m19 : m20));
        const RunResult r = run_quernel({"1000000000", std::to_string(pmax_for_planted())}, dir.path());
        ASSERT_EQ(r.status, 0) << r.output;
        for (const Line& l : lines_of(dir.read("fact.txt"), false))
            if (l.k != 7)
                found[run].insert(l);
    }
    EXPECT_EQ(found[0], found[1]);
    EXPECT_GE(found[0].size(), 19u);
}

TEST(Sieve, KilledAndResumedRunsEndWithTheSameFactors)
{
    // A denser model over a longer range, with frequent saves.
    Model m{1000, 3000, {}};
    for (const long k : {3L, 5L, 11L, 1L, 2L, 21181L})
        m.ks.push_back({k, members(1000, 3000, 1, 0)});
    m.ks.push_back({planted(test_primes().plain, 2001, true), members(1000, 3000, 1, 0)});
    const std::string pmin = "1000000000", pmax = "1001000000";
    const std::string program = quernel_binary();

    TempDir whole;
    whole.write("Zor.dat", file_text(m));
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    ASSERT_EQ(run_quernel({"-u", "-i", "50000", pmin, pmax}, whole.path()).status, 0);
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds = double(end.tv_sec - start.tv_sec) + 1e-9 * double(end.tv_nsec - start.tv_nsec);
    std::set<Line> a;
    for (const char* f : {"fact.txt", "factexcl.txt"})
        for (const Line& l : lines_of(whole.read(f), true))
            a.insert(l);
    ASSERT_FALSE(a.empty());

    TempDir cut;
    cut.write("Zor.dat", file_text(m));
    const std::vector<std::string> fresh = {"-u", "-i", "50000", pmin, pmax};
    const std::vector<std::string> resume = {"-u", "-i", "50000"};   // range from the status file
    // A kill before the first status record leaves nothing to resume: start afresh then.
    auto args = [&] { return cut.exists("ZorStatus.dat") ? resume : fresh; };
    auto finished = [&] {
        const std::vector<std::string> records = split_lines(cut.read("ZorStatus.dat"));
        return !records.empty() && records.back() == "Done";
    };
    for (const double fraction : {0.2, 0.45, 0.3, 0.6}) {
        const int pid = start_program(program, args(), cut.path(), cut.file("console.txt"));
        usleep(useconds_t(fraction * seconds * 1e6));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        Model read_back;
        EXPECT_TRUE(parse(cut.read("Zor.dat"), read_back)) << "after a kill at " << fraction;
        if (finished())
            break;
    }
    if (!finished()) {
        const RunResult last = run_quernel(args(), cut.path());
        ASSERT_EQ(last.status, 0) << last.output;
    }

    // Same factor set (lines of a re-sieved stretch may come twice). The rewritten candidate
    // file reads back with its header and k; it lacks the n factored by the last run (an
    // earlier, killed run never rewrites it).
    std::set<Line> b;
    for (const char* f : {"fact.txt", "factexcl.txt"})
        for (const Line& l : lines_of(cut.read(f), true))
            b.insert(l);
    EXPECT_EQ(a, b);
    Model y;
    ASSERT_TRUE(parse(cut.read("Zor.dat"), y));
    EXPECT_EQ(y.nlow, m.nlow);
    EXPECT_EQ(y.nhigh, m.nhigh);
    ASSERT_EQ(y.ks.size(), m.ks.size());
    for (size_t i = 0; i < m.ks.size(); ++i) {
        EXPECT_EQ(y.ks[i].k, m.ks[i].k);
        EXPECT_TRUE(std::includes(m.ks[i].ns.begin(), m.ks[i].ns.end(), y.ks[i].ns.begin(), y.ks[i].ns.end()));
    }
}

namespace {

// What a run over the primes in [pmin, pmax] must put in "fact.txt" with -u: each candidate
// with a factor, at its smallest prime, by exact arithmetic.
std::set<Line> first_factors(const Model& m, u64 pmin, u64 pmax, bool proth)
{
    std::set<Line> found;
    std::set<std::pair<long, uint32_t>> done;
    for (u64 p = pmin | 1; p <= pmax; p += 2) {
        if (!ref_is_prime(p))
            continue;
        for (const KSet& k : m.ks)
            for (const uint32_t n : k.ns)
                if (divides(p, k.k, n, proth) && done.insert({k.k, n}).second)
                    found.insert({p, k.k, n});
    }
    return found;
}

}  // namespace

// -u removes factored n and drops n outside [nlow, nhigh], leaving k with a single n each,
// whose periods (each the n itself) have an lcm far past 32 bits. The rewritten file must read
// back and be sieved on, finding what exact arithmetic finds, down to k with no n at all.
TEST(Sieve, UpdateThatLeavesSingleNReadsBackAndSieves)
{
    const Primes& ps = test_primes();
    const u64 p1 = std::min(ps.plain, ps.sph), p2 = std::max(ps.plain, ps.sph);
    for (const bool proth : {true, false}) {
        SCOPED_TRACE(proth ? "Proth" : "Riesel");
        Model m{1000, 20000, {}};
        m.ks.push_back({planted(p1, 5001, proth), {5001, 17003}});   // 5001 factored in the first run
        m.ks.push_back({planted(p2, 12000, proth), {500, 12000}});   // 500 lies below nlow
        m.ks.push_back({planted(p2, 19001, proth), {900, 19001}});
        std::vector<uint32_t> short_period = members(1000, 3000, 4, 0);
        short_period.push_back(6000);
        m.ks.push_back({planted(p1, 6000, proth), short_period});
        TempDir dir;
        const std::string name = dat_name(proth);
        dir.write(name, file_text(m));
        const u64 ranges[3][2] = {{1000000000, p1 + 1}, {p1 + 2, p2 + 1000}, {p2 + 1002, p2 + 1100}};
        const std::vector<Line> planted_lines[3] = {
            {{p1, m.ks[0].k, 5001}, {p1, m.ks[3].k, 6000}}, {{p2, m.ks[1].k, 12000}, {p2, m.ks[2].k, 19001}}, {}};
        for (int i = 0; i < 3; ++i) {
            const u64* range = ranges[i];
            Model before;
            ASSERT_TRUE(parse(dir.read(name), before));
            dir.write("fact.txt", "");
            const RunResult r =
                run_quernel({"-u", "-f", std::to_string(range[0]), std::to_string(range[1])}, dir.path());
            ASSERT_EQ(r.status, 0) << r.output;
            const std::vector<Line> fact = lines_of(dir.read("fact.txt"), proth);
            for (const char* f : {"fact.txt", "factexcl.txt", "factrange.txt"})
                for (const Line& l : lines_of(dir.read(f), proth))
                    EXPECT_TRUE(divides(l.p, l.k, l.n, proth)) << l.p << " " << l.k << " " << l.n;
            const std::set<Line> expected = first_factors(before, range[0], range[1], proth);
            EXPECT_EQ(std::set<Line>(fact.begin(), fact.end()), expected) << range[0];
            for (const Line& l : planted_lines[i])
                EXPECT_TRUE(expected.count(l)) << l.p << " " << l.k << " " << l.n;
        }
        Model after;
        ASSERT_TRUE(parse(dir.read(name), after));
        ASSERT_EQ(after.ks.size(), 4u);
        EXPECT_EQ(after.ks[0].ns, std::vector<uint32_t>{17003});
        EXPECT_TRUE(after.ks[1].ns.empty());
        EXPECT_TRUE(after.ks[2].ns.empty());
        EXPECT_EQ(after.ks[3].ns, members(1000, 3000, 4, 0));
    }
}
