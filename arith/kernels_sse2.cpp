// The two-lane power: x in lane 0, r in lane 1. Each set bit above the lowest costs one
// two-lane step: both quotient estimates (s = x*rc, then s*x and s*r),
// then x*x, r*x and both q*p in the two 64-bit lanes from unsigned 32x32->64 multiplies
// (pmuludq), and p added in each lane under a mask taken from the sign of its remainder,
// without branches or conditional moves. Compiled for SSE2 in every build by a function
// target attribute; only builds with the SSE2 option use it as the general power. The primes'
// batch of inverse powers of 2 runs two primes to a vector the same way.
#include "arith/kernels.h"

// Everything below is SSE2 code, also in builds whose other code has no SSE.
#pragma GCC push_options
#pragma GCC target("sse2")
#include <emmintrin.h>

#define QUERNEL_SSE2_FN __attribute__((target("sse2")))

namespace kernels_detail {
namespace {

// a*b modulo 2^64 per lane: lo*lo + ((lo*hi + hi*lo) << 32).
QUERNEL_SSE2_FN inline __attribute__((always_inline)) __m128i mul_lanes(__m128i a, __m128i b)
{
    const __m128i low = _mm_mul_epu32(a, b);
    const __m128i cross = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), b),
                                        _mm_mul_epu32(a, _mm_srli_epi64(b, 32)));
    return _mm_add_epi64(low, _mm_slli_epi64(cross, 32));
}

// The estimate rounded to nearest, written to its cell: the x87 unit stores it there itself
// (fistp), so the cell is read straight into the vector lanes without a copy.
inline __attribute__((always_inline)) void store_rounded(int64_t* cell, long double v)
{
    __asm__("fistpll %0" : "=m"(*cell) : "t"(v) : "st");
}

inline __attribute__((always_inline)) void store_rounded(int64_t* cell, double v)
{
    *cell = round_to_int(v);
}

// lane[0] <- x^2 mod p, lane[1] <- r*x mod p (old x); pv holds p in both lanes.
QUERNEL_SSE2_FN inline __attribute__((always_inline)) void two_lane_step(uint64_t* lane, __m128i pv,
                                                                          estimate_t rc)
{
    alignas(16) int64_t yy[2];
    const estimate_t xf = estimate_t(int64_t(lane[0]));
    const estimate_t s = xf * rc;
    store_rounded(&yy[1], s * estimate_t(int64_t(lane[1])));
    store_rounded(&yy[0], s * xf);
    // Separate 8-byte loads, so that each is forwarded from its own store.
    const __m128i xv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&lane[0]));
    const __m128i rv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&lane[1]));
    const __m128i q = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&yy[0])),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&yy[1])));
    const __m128i prod = mul_lanes(_mm_unpacklo_epi64(xv, rv), _mm_unpacklo_epi64(xv, xv));
    const __m128i rem = _mm_sub_epi64(prod, mul_lanes(q, pv));
    // Sign of each 64-bit lane spread over both of its 32-bit halves.
    const __m128i sign = _mm_shuffle_epi32(_mm_srai_epi32(rem, 31), _MM_SHUFFLE(3, 3, 1, 1));
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), _mm_add_epi64(rem, _mm_and_si128(sign, pv)));
}

}  // namespace

template <bool Cmov>
QUERNEL_SSE2_FN uint64_t powmod_sse2_form(uint64_t a, uint64_t e)
{
    if (e == 0)
        return 1;
    const uint64_t p = globalp[0];
    const estimate_t rc = p_reciprocal;
    alignas(16) uint64_t lane[2];
    uint64_t x = a;
    while ((e & 1) == 0) {
        e >>= 1;
        x = square_mod_with<Cmov>(x, p, rc);
    }
    e >>= 1;
    if (e == 0)
        return x;   // e = 1: the base as passed
    lane[1] = x;
    lane[0] = square_mod_with<Cmov>(x, p, rc);
    const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(globalp));
    for (; e != 0; e >>= 1) {
        if (e & 1)
            two_lane_step(lane, pv, rc);
        else
            lane[0] = square_mod_with<Cmov>(lane[0], p, rc);
    }
    return lane[1];
}

template uint64_t powmod_sse2_form<true>(uint64_t, uint64_t);
template uint64_t powmod_sse2_form<false>(uint64_t, uint64_t);

namespace {

// x*x modulo 2^64 per lane: lo*lo + ((lo*hi) << 33).
QUERNEL_SSE2_FN inline __attribute__((always_inline)) __m128i sse2_sqr_lanes(__m128i x)
{
    return _mm_add_epi64(_mm_mul_epu32(x, x), _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), x), 33));
}

}  // namespace

// The steps of 2^-e mod p for 2 * Pairs primes, two to a vector, each with its own reciprocal:
// the portable chains' steps, with the estimates in the floating-point unit (from the lanes'
// values stored to memory, back through the rounded stores) and the products, the quotients'
// move to x's parity and the halving in the vector lanes. Values stay in (-p, p) and are
// corrected at the end. The set-up (kernels.cpp) is left to code of the build's own
// instruction set, which keeps the conditional moves that SSE2 code may use out of the
// generic builds.
template <uint32_t Pairs>
QUERNEL_SSE2_FN void sse2_inverse_pow2_steps(uint64_t* value, const uint64_t* modulus, const estimate_t* rc,
                                             const uint8_t* halve, uint32_t steps)
{
    alignas(16) uint64_t lanes[2 * Pairs];
    alignas(16) int64_t quotient[2 * Pairs];
    __m128i x[Pairs], p[Pairs];
    for (uint32_t k = 0; k < Pairs; ++k) {
        x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value + 2 * k));
        p[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(modulus + 2 * k));
    }
    const __m128i one = _mm_set_epi32(0, 1, 0, 1);
    const __m128i sign = _mm_set_epi32(int(0x80000000u), 0, int(0x80000000u), 0);
    for (uint32_t step = 0; step < steps; ++step) {
        const bool halving = halve[step] != 0;
        for (uint32_t k = 0; k < Pairs; ++k)
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 2 * k), x[k]);
        for (uint32_t i = 0; i < 2 * Pairs; ++i) {
            const estimate_t xf = estimate_t(int64_t(lanes[i]));
            store_rounded(&quotient[i], (xf * xf) * rc[i]);
        }
        for (uint32_t k = 0; k < Pairs; ++k) {
            __m128i q = _mm_load_si128(reinterpret_cast<const __m128i*>(quotient + 2 * k));
            if (halving)
                q = _mm_add_epi64(q, _mm_and_si128(_mm_xor_si128(q, x[k]), one));
            __m128i diff = _mm_sub_epi64(sse2_sqr_lanes(x[k]), mul_lanes(q, p[k]));
            if (halving)   // an arithmetic shift by one: the logical one with the sign put back
                diff = _mm_or_si128(_mm_srli_epi64(diff, 1), _mm_and_si128(diff, sign));
            x[k] = diff;
        }
    }
    for (uint32_t k = 0; k < Pairs; ++k) {
        const __m128i negative = _mm_shuffle_epi32(_mm_srai_epi32(x[k], 31), _MM_SHUFFLE(3, 3, 1, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(value + 2 * k), _mm_add_epi64(x[k], _mm_and_si128(negative, p[k])));
    }
}

template void sse2_inverse_pow2_steps<1>(uint64_t*, const uint64_t*, const estimate_t*, const uint8_t*, uint32_t);
template void sse2_inverse_pow2_steps<2>(uint64_t*, const uint64_t*, const estimate_t*, const uint8_t*, uint32_t);
template void sse2_inverse_pow2_steps<3>(uint64_t*, const uint64_t*, const estimate_t*, const uint8_t*, uint32_t);
template void sse2_inverse_pow2_steps<4>(uint64_t*, const uint64_t*, const estimate_t*, const uint8_t*, uint32_t);

}  // namespace kernels_detail

QUERNEL_SSE2_FN void sqr_mul_mod_p_sse2()
{
    const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(globalp));
    kernels_detail::two_lane_step(sse2_a, pv, p_reciprocal);
}

#pragma GCC pop_options
