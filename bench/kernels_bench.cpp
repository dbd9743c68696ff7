// Nanoseconds per modular product and power, beside the plain 128-bit product and remainder.
// The chains feed each result to the next product, so they measure latency; the "x8" cases
// run eight independent chains, so they measure throughput. Counter "per_op" is the time of
// one product (chains) or one power call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "arith/kernels.h"

namespace {

constexpr int kChain = 64;
const uint64_t kPrimeNear2p50 = 1125899906842597;
const uint64_t kPrimeNear1e12 = 999999999989;

uint64_t prime_of(const benchmark::State& state)
{
    return state.range(0) == 50 ? kPrimeNear2p50 : kPrimeNear1e12;   // 10^12 is about 2^40
}

void per_op(benchmark::State& state, double ops_per_iteration)
{
    state.counters["per_op"] = benchmark::Counter(
        ops_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <uint64_t (*Mul)(uint64_t, uint64_t)>
void chain(benchmark::State& state)
{
    const uint64_t p = prime_of(state);
    set_prime_context(p);
    const uint64_t b = p / 3 + 12345;
    bdivp = double(estimate_t(int64_t(b)) * p_reciprocal);
    uint64_t a = p / 7 + 1;
    for (auto _ : state) {
        for (int i = 0; i < kChain; ++i)
            a = Mul(a, b);
        benchmark::DoNotOptimize(a);
    }
    per_op(state, kChain);
}

template <uint64_t (*Mul)(uint64_t, uint64_t)>
void chains_x8(benchmark::State& state)
{
    const uint64_t p = prime_of(state);
    set_prime_context(p);
    const uint64_t b = p / 3 + 12345;
    bdivp = double(estimate_t(int64_t(b)) * p_reciprocal);
    uint64_t a[8];
    for (int j = 0; j < 8; ++j)
        a[j] = p / 11 * (j + 1);
    for (auto _ : state) {
        for (int i = 0; i < kChain / 8; ++i)
            for (int j = 0; j < 8; ++j)
                a[j] = Mul(a[j], b);
        benchmark::DoNotOptimize(a);
    }
    per_op(state, kChain);
}

uint64_t int128_mul(uint64_t a, uint64_t b)
{
    return uint64_t((unsigned __int128)a * b % globalp[0]);
}
uint64_t kernel_mul(uint64_t a, uint64_t b) { return mul_mod_p(a, b); }
uint64_t kernel_mul_b(uint64_t a, uint64_t b) { return mul_mod_p_b(a, b); }
uint64_t kernel_mul_cmov(uint64_t a, uint64_t b) { return kernels_detail::mul_mod<true>(a, b); }
uint64_t kernel_mul_branch(uint64_t a, uint64_t b) { return kernels_detail::mul_mod<false>(a, b); }

// Powers with random exponents of 40 bits (top bit set).
template <uint64_t (*Pow)(uint64_t, uint64_t)>
void power(benchmark::State& state)
{
    const uint64_t p = prime_of(state);
    set_prime_context(p);
    std::mt19937_64 rng(1);
    uint64_t e[64], acc = 0;
    for (uint64_t& x : e)
        x = (rng() >> 24) | (uint64_t(1) << 39);
    unsigned i = 0;
    for (auto _ : state) {
        acc += Pow(p / 5 + (acc & 1023), e[i++ & 63]);
        benchmark::DoNotOptimize(acc);
    }
    per_op(state, 1);
}

uint64_t int128_pow(uint64_t a, uint64_t e)
{
    const uint64_t p = globalp[0];
    unsigned __int128 r = 1, x = a % p;
    for (; e != 0; e >>= 1) {
        if (e & 1)
            r = r * x % p;
        x = x * x % p;
    }
    return uint64_t(r);
}
uint64_t pow2_as_pow(uint64_t, uint64_t e) { return pow2mod(e); }

// Lane powers: n lanes of random 40-bit exponents (top bit set), or one such exponent shared by
// all lanes, as the targets and the order test's first powers are raised. "per_op" is the time
// of one call for all lanes. Portable: the portable kernels also where the processor has IFMA.
template <bool General, bool Shared = false, bool Portable = false>
void lane_powers(benchmark::State& state)
{
#if QUERNEL_IFMA_KERNELS
    const bool ifma = kernels_detail::ifma_lanes;
    kernels_detail::ifma_lanes = ifma && !Portable;
#endif
    const uint64_t p = kPrimeNear1e12;
    set_prime_context(p);
    const uint32_t n = uint32_t(state.range(0));
    std::mt19937_64 rng(2);
    uint64_t a[64], e[64], r[64];
    for (uint32_t i = 0; i < n; ++i) {
        a[i] = rng() % p;
        e[i] = Shared && i > 0 ? e[0] : (rng() >> 24) | (uint64_t(1) << 39);
    }
    for (auto _ : state) {
        if (General)
            powmod_lanes(r, a, e, n);
        else
            pow2mod_lanes(r, e, n);
        benchmark::DoNotOptimize(r);
        a[0] = r[0];
    }
    per_op(state, 1);
#if QUERNEL_IFMA_KERNELS
    kernels_detail::ifma_lanes = ifma;
#endif
}

}  // namespace

BENCHMARK(chain<kernel_mul>)->Name("mul_mod_p_chain")->ArgName("log2p")->Arg(50)->Arg(40);
BENCHMARK(chain<kernel_mul_cmov>)->Name("mul_mod_p_chain_cmov_form")->ArgName("log2p")->Arg(50);
BENCHMARK(chain<kernel_mul_branch>)->Name("mul_mod_p_chain_branch_form")->ArgName("log2p")->Arg(50);
BENCHMARK(chain<kernel_mul_b>)->Name("mul_mod_p_b_chain")->ArgName("log2p")->Arg(50)->Arg(40);
BENCHMARK(chain<int128_mul>)->Name("int128_mod_chain")->ArgName("log2p")->Arg(50)->Arg(40);
BENCHMARK(chains_x8<kernel_mul>)->Name("mul_mod_p_x8")->ArgName("log2p")->Arg(50)->Arg(40);
BENCHMARK(chains_x8<kernel_mul_b>)->Name("mul_mod_p_b_x8")->ArgName("log2p")->Arg(50)->Arg(40);
BENCHMARK(chains_x8<int128_mul>)->Name("int128_mod_x8")->ArgName("log2p")->Arg(50)->Arg(40);
BENCHMARK(power<pow2_as_pow>)->Name("pow2mod_e40")->ArgName("log2p")->Arg(50)->Arg(40);
BENCHMARK(power<powmod_x86>)->Name("powmod_x86_e40")->ArgName("log2p")->Arg(50)->Arg(40);
BENCHMARK(power<powmod_sse2>)->Name("powmod_sse2_e40")->ArgName("log2p")->Arg(50)->Arg(40);
BENCHMARK(lane_powers<true>)->Name("powmod_lanes_e40")->ArgName("lanes")->Arg(1)->Arg(6)->Arg(11)->Arg(30);
BENCHMARK(lane_powers<true, true>)->Name("powmod_lanes_shared_e40")->ArgName("lanes")->Arg(1)->Arg(6)->Arg(11)->Arg(30);
BENCHMARK(lane_powers<false>)->Name("pow2mod_lanes_e40")->ArgName("lanes")->Arg(1)->Arg(5);
BENCHMARK(lane_powers<true, false, true>)->Name("portable_powmod_lanes_e40")->ArgName("lanes")->Arg(1)->Arg(6)->Arg(11)->Arg(30);
BENCHMARK(lane_powers<true, true, true>)->Name("portable_powmod_lanes_shared_e40")->ArgName("lanes")->Arg(1)->Arg(6)->Arg(11)->Arg(30);
BENCHMARK(lane_powers<false, false, true>)->Name("portable_pow2mod_lanes_e40")->ArgName("lanes")->Arg(1)->Arg(5);
BENCHMARK(power<int128_pow>)->Name("int128_powmod_e40")->ArgName("log2p")->Arg(50)->Arg(40);
