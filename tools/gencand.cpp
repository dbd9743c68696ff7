// gencand: writes a candidate file through the program's own writer (dump_db), so the file is
// exactly what a rewrite with -u would leave. Each k gets the n of [nlow, nhigh] in one residue
// class n = e (mod m), optionally thinned at random as a sieved file would be.
//
//   gencand [-keep F] [-seed S] [-full] OUT nlow nhigh K:E:M [K:E:M ...]
//       one k per K:E:M, with every n = E (mod M) in [nlow, nhigh]
//   gencand [options] -proth11 OUT nlow nhigh
//       the 11-k standard Proth set (4847, 10223, 19249, 21181, 22699, 24737, 27653, 28433,
//       33661, 55459, 67607) with their standard classes, e.g. -proth11 Zor.dat 1000000 2000000
//   gencand [options] -riesel30 OUT nlow nhigh
//       30 Riesel k (the odd k 10001 to 10059), each with the n parity that 3 does not rule
//       out: n odd for k = 1 (mod 3), n even for k = 2 (mod 3), every n for k = 0 (mod 3)
//   gencand [options] -random OUT numk nlow nhigh
//       numk random odd k below 2^20 with random periods (1 to 72) and residues
//
// -keep F keeps each n with probability F (default 1; at least one n per k is kept when its
// class meets the range), -seed S seeds the thinning and -random (default 1), -full writes
// every n in full, -h prints the help text. Exit status 0 on success or after -h, 2 on bad
// arguments or a failed write.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/options.h"
#include "core/candidates.h"

namespace {

struct KClass {
    int32_t k;
    uint32_t e, m;
};

const char* const help_text =
    "usage: gencand [-keep F] [-seed S] [-full] OUT nlow nhigh K:E:M [K:E:M ...]\n"
    "       gencand [options] -proth11 OUT nlow nhigh\n"
    "       gencand [options] -riesel30 OUT nlow nhigh\n"
    "       gencand [options] -random OUT numk nlow nhigh\n"
    "Writes the candidate file OUT for the exponents n of [nlow, nhigh].\n"
    "  K:E:M      one k with every n = E (mod M) of the range, e.g. 4847:15:24 gives k = 4847\n"
    "             with n = 15, 39, 63, ... in the range (K from 1 to 2^30 - 1, M at least 1,\n"
    "             E from 0 up, taken modulo M); up to 104 of them, in the file's order\n"
    "  -proth11   the 11 standard Proth k with their classes\n"
    "  -riesel30  30 Riesel k (odd k 10001 to 10059) with the n parity 3 leaves open\n"
    "  -random    numk random odd k below 2^20 with random classes\n"
    "  -keep F    keep each n with probability F (above 0, at most 1; default 1)\n"
    "  -seed S    seed of -keep and -random (default 1)\n"
    "  -full      write every n in full instead of as increments\n"
    "  -h         this text\n"
    "The same file serves both modes: named Zor.dat it lists k*2^n+1, named riesel.dat k*2^n-1.\n";

int usage(const char* why)
{
    std::fprintf(stderr, "gencand: %s\n%s", why, help_text);
    return 2;
}

bool number(const char* text, uint64_t limit, uint64_t& value)
{
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || text[0] == '-' || v > limit)
        return false;
    value = v;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    double keep = 1.0;
    uint64_t seed = 1;
    std::string preset;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(help_text, stdout);
            return 0;
        } else if (a == "-keep" && i + 1 < argc) {
            keep = std::strtod(argv[++i], nullptr);
        } else if (a == "-seed" && i + 1 < argc) {
            if (!number(argv[++i], UINT64_MAX, seed))
                return usage("bad seed");
        } else if (a == "-full") {
            writefulln = true;
        } else if (a == "-proth11" || a == "-riesel30" || a == "-random") {
            preset = a;
        } else {
            args.push_back(a);
        }
    }
    if (!(keep > 0 && keep <= 1))
        return usage("-keep must be above 0 and at most 1");
    std::mt19937_64 rng(seed);

    std::vector<KClass> classes;
    size_t at = 0;
    if (args.empty())
        return usage("no output file");
    const std::string out = args[at++];
    uint64_t count = 0;
    if (preset == "-random") {
        if (args.size() != 4 || !number(args[at++].c_str(), MAX_K, count))
            return usage("-random needs OUT numk nlow nhigh, numk at most 104");
    }
    uint64_t lo = 0, hi = 0;
    if (args.size() < at + 2 || !number(args[at].c_str(), UINT32_MAX, lo) ||
        !number(args[at + 1].c_str(), UINT32_MAX, hi) || lo > hi)
        return usage("nlow and nhigh must be numbers with nlow <= nhigh");
    at += 2;

    if (preset == "-proth11") {
        classes = {{4847, 15, 24},  {10223, 5, 12}, {19249, 14, 36}, {21181, 20, 24},
                   {22699, 46, 72}, {24737, 7, 24}, {27653, 33, 36}, {28433, 1, 24},
                   {33661, 0, 24},  {55459, 10, 12}, {67607, 3, 8}};
    } else if (preset == "-riesel30") {
        for (int32_t k = 10001; k <= 10059; k += 2)
            classes.push_back(k % 3 == 1 ? KClass{k, 1, 2} : k % 3 == 2 ? KClass{k, 0, 2} : KClass{k, 0, 1});
    } else if (preset == "-random") {
        const uint32_t periods[] = {1, 2, 3, 4, 6, 8, 12, 24, 36, 72};
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t m = periods[rng() % 10];
            classes.push_back({int32_t(1 + 2 * (rng() % (1u << 19))), uint32_t(rng() % m), m});
        }
    } else {
        for (; at < args.size(); ++at) {
            unsigned long k = 0, e = 0, m = 0;
            char tail = 0;
            if (std::sscanf(args[at].c_str(), "%lu:%lu:%lu%c", &k, &e, &m, &tail) != 3 || k < 1 ||
                k >= (1ul << 30) || m < 1 || m > UINT32_MAX || e > UINT32_MAX)
                return usage(("bad class " + args[at] + " (want K:E:M, 1 <= K < 2^30, M >= 1)").c_str());
            classes.push_back({int32_t(k), uint32_t(e), uint32_t(m)});
        }
    }
    if (preset != "-random" && preset != "" && at != args.size())
        return usage("too many arguments");
    if (classes.empty() && preset != "-random")
        return usage("no k given");
    if (classes.size() > MAX_K)
        return usage("at most 104 k");

    num_k = uint32_t(classes.size());
    nlow = uint32_t(lo);
    nhigh = uint32_t(hi);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (uint32_t i = 0; i < num_k; ++i) {
        const KClass& c = classes[i];
        ak[i] = c.k;
        aunfacset[i].clear();
        const uint64_t m = c.m, e = c.e % m;
        const uint64_t first = lo + (e + m - lo % m) % m;
        for (uint64_t n = first; n <= hi; n += m)
            if (keep >= 1 || unit(rng) < keep)
                aunfacset[i].push_back(uint32_t(n));
        if (aunfacset[i].empty() && first <= hi)
            aunfacset[i].push_back(uint32_t(first));
    }
    if (!dump_db(out)) {
        std::fprintf(stderr, "gencand: could not write %s\n", out.c_str());
        return 2;
    }
    return 0;
}
