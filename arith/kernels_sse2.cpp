// The two-lane power: x in lane 0, r in lane 1. Each set bit above the lowest costs one
// two-lane step: both quotient estimates (s = x*rc, then s*x and s*r),
// then x*x, r*x and both q*p in the two 64-bit lanes from unsigned 32x32->64 multiplies
// (pmuludq), and p added in each lane under a mask taken from the sign of its remainder,
// without branches or conditional moves. Compiled for SSE2 in every build by a function
// target attribute; only builds with the SSE2 option use it as the general power.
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

// Not yet a lane form of its own: the portable chains.
void sse2_inverse_pow2_primes(uint64_t* r, const uint64_t* primes, uint32_t n, uint64_t e)
{
    portable_inverse_pow2_primes(r, primes, n, e);
}

}  // namespace kernels_detail

QUERNEL_SSE2_FN void sqr_mul_mod_p_sse2()
{
    const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(globalp));
    kernels_detail::two_lane_step(sse2_a, pv, p_reciprocal);
}

#pragma GCC pop_options
