// Speed of the near-Mersenne per-prime step: primes per second just above 10^9 for the exponent
// ranges 1..1000 and 1..10000, each prime handed over as the driver does (context set, the
// factors of p - 1 from 31 up listed for the order bound). Console lines are discarded.
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>
#include <vector>

#include "arith/kernels.h"
#include "arith/prime_source.h"
#include "base/options.h"
#include "modes/nearmersenne.h"

namespace {

struct Prime {
    uint64_t p;
    std::vector<uint32_t> factors;   // of p - 1, from 31 up
};

std::vector<Prime> primes_above(uint64_t start, size_t count)
{
    std::vector<Prime> out;
    for (uint64_t p = start | 1; out.size() < count; p += 2) {
        bool prime = true;
        for (uint64_t d = 3; d * d <= p; d += 2)
            if (p % d == 0) {
                prime = false;
                break;
            }
        if (!prime)
            continue;
        Prime e{p, {}};
        uint64_t m = p - 1;
        for (uint64_t q = 2; q * q <= m; ++q)
            if (m % q == 0) {
                if (q >= 31)
                    e.factors.push_back(static_cast<uint32_t>(q));
                while (m % q == 0)
                    m /= q;
            }
        if (m >= 31 && m < 33554432)
            e.factors.push_back(static_cast<uint32_t>(m));
        out.push_back(e);
    }
    return out;
}

void BM_nm_do_p(benchmark::State& state)
{
    static const std::vector<Prime> primes = primes_above(1000000000, 2000);
    eratosthenes_base(33554432);
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    nm_alow = 1;
    nm_ahigh = static_cast<uint32_t>(state.range(0));
    nm_abcfile = "/nonexistent/abc.txt";
    nm_initialize();
    size_t i = 0;
    for (auto _ : state) {
        const Prime& e = primes[i];
        i = (i + 1) % primes.size();
        sievewindowindex = 0;
        set_pminus1_lists({{0, e.factors}});
        set_prime_context(e.p);
        nm_do_p(e.p);
        clear_prime_context();
        sink.str("");
    }
    std::cout.rdbuf(old);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_nm_do_p)->Arg(1000)->Arg(10000);
