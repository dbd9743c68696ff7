// Plain timing of the modular kernels, for builds without Google Benchmark (the 32-bit
// deliverable builds, run under qemu-i386 where the kernel cannot start them: figures there
// are emulated and only compare kernels with each other). Prints nanoseconds per product of
// a dependent chain and per power with a 40-bit exponent, at p near 2^50 and near 10^12.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "arith/kernels.h"

namespace {

volatile uint64_t sink;

template <class F>
double ns_per_op(long ops, F body)
{
    const auto t0 = std::chrono::steady_clock::now();
    body();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / double(ops);
}

template <uint64_t (*Mul)(uint64_t, uint64_t)>
double chain(uint64_t p, long n)
{
    const uint64_t b = p / 3 + 12345;
    bdivp = double(estimate_t(int64_t(b)) * p_reciprocal);
    return ns_per_op(n, [&] {
        uint64_t a = p / 7 + 1;
        for (long i = 0; i < n; ++i)
            a = Mul(a, b);
        sink = a;
    });
}

template <uint64_t (*Pow)(uint64_t, uint64_t)>
double power(uint64_t p, long n)
{
    return ns_per_op(n, [&] {
        uint64_t acc = 0, e = 0xB5A3C9E1F7ull;   // 40 bits
        for (long i = 0; i < n; ++i) {
            acc += Pow(p / 5 + (acc & 1023), e);
            e = (e * 6364136223846793005ull + 1442695040888963407ull) >> 24 | (uint64_t(1) << 39);
        }
        sink = acc;
    });
}

uint64_t mul(uint64_t a, uint64_t b) { return mul_mod_p(a, b); }
uint64_t mul_b(uint64_t a, uint64_t b) { return mul_mod_p_b(a, b); }
uint64_t mul_cmov(uint64_t a, uint64_t b) { return kernels_detail::mul_mod<true>(a, b); }
uint64_t mul_branch(uint64_t a, uint64_t b) { return kernels_detail::mul_mod<false>(a, b); }
uint64_t pow2(uint64_t, uint64_t e) { return pow2mod(e); }
#if defined(__SIZEOF_INT128__)
uint64_t int128_mul(uint64_t a, uint64_t b) { return uint64_t((unsigned __int128)a * b % globalp[0]); }
#endif

}  // namespace

int main(int argc, char** argv)
{
    // Scale: 1 by default; smaller under an emulator if wanted.
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const long products = long(2000000 * scale), powers = long(20000 * scale);
    std::printf("build: %s, %s\n", build_uses_cmov ? "CMOV" : "no CMOV", build_uses_sse2 ? "SSE2" : "no SSE2");
    for (const uint64_t p : {uint64_t(1125899906842597), uint64_t(999999999989)}) {
        set_prime_context(p);
        std::printf("p = %llu\n", (unsigned long long)p);
        std::printf("  mul_mod_p chain          %8.2f ns\n", chain<mul>(p, products));
        std::printf("    cmov form              %8.2f ns\n", chain<mul_cmov>(p, products));
        std::printf("    branch form            %8.2f ns\n", chain<mul_branch>(p, products));
        std::printf("  mul_mod_p_b chain        %8.2f ns\n", chain<mul_b>(p, products));
#if defined(__SIZEOF_INT128__)
        std::printf("  int128 %% chain           %8.2f ns\n", chain<int128_mul>(p, products));
#endif
        std::printf("  pow2mod, 40-bit e        %8.1f ns\n", power<pow2>(p, powers));
        std::printf("  powmod_x86, 40-bit e     %8.1f ns\n", power<powmod_x86>(p, powers));
        std::printf("  powmod_sse2, 40-bit e    %8.1f ns\n", power<powmod_sse2>(p, powers));
    }
    return 0;
}
