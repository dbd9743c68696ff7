// The lane powers in AVX-512 IFMA, for x86-64 processors that have it: eight lanes to a
// vector, products exact from the 52-bit multiply-adds, and Montgomery's reduction with
// R = 2^52 in place of the floating-point quotient estimate. p < 2^50 leaves room for the
// chains to carry values in [0, 2p) uncorrected: for x, y < 2p the reduced product
// (x*y + m*p)/2^52 is below p + 4p^2/2^52 < 2p. Values enter as x*R mod p (a product by
// R^2 mod p) and leave through a product by 1 and one correction, so callers see the same
// reduced results as from the portable kernels.
#include "arith/kernels.h"

#if QUERNEL_IFMA_KERNELS

#pragma GCC push_options
#pragma GCC target("avx512f,avx512ifma")
// The intrinsics' own headers start some results from an undefined vector, which unoptimised
// or instrumented builds report as a use of an uninitialised value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#define QUERNEL_IFMA_FN __attribute__((target("avx512f,avx512ifma"))) inline __attribute__((always_inline))

namespace kernels_detail {

bool ifma_supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma");
}

bool ifma_lanes = ifma_supported();

namespace {

// Montgomery's constants of the current prime, formed at the first call for it.
struct montgomery {
    uint64_t p = 0;
    uint64_t neg_inverse = 0;   // -p^-1 mod 2^52
    uint64_t r1 = 0;            // 2^52 mod p: the form of 1
    uint64_t r2 = 0;            // 2^104 mod p: a product by it brings a value into the form
    uint64_t two = 0;           // 2^53 mod p: the form of 2
};

montgomery mont;

const montgomery& montgomery_of(uint64_t p)
{
    if (mont.p != p) {
        uint64_t inv = p;   // p^-1 mod 8; each Newton step doubles the correct low bits
        for (int i = 0; i < 5; ++i)
            inv *= 2 - p * inv;
        mont.neg_inverse = (0 - inv) & ((uint64_t(1) << 52) - 1);
        mont.r1 = (uint64_t(1) << 52) % p;
        mont.r2 = uint64_t((unsigned __int128)mont.r1 * mont.r1 % p);
        mont.two = 2 * mont.r1 >= p ? 2 * mont.r1 - p : 2 * mont.r1;
        mont.p = p;
    }
    return mont;
}

struct vector_context {
    __m512i p, p2, neg_inverse, one;
};

// x*y*2^-52 mod p for x*y below 2^52*p: (x*y + m*p)/2^52 with m = lo*(-p^-1) mod 2^52, lo the
// low half of x*y, which makes the sum a multiple of 2^52. The low halves then add up to
// exactly 2^52 unless lo is 0 (and m with it): a carry of min(lo, 1) into the high half, formed
// while m is, so the chain is three multiply-adds long. The result is below p + x*y/2^52.
QUERNEL_IFMA_FN __m512i mont_mul(__m512i x, __m512i y, const vector_context& c)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lo = _mm512_madd52lo_epu64(zero, x, y);
    const __m512i hi = _mm512_madd52hi_epu64(zero, x, y);
    const __m512i m = _mm512_madd52lo_epu64(zero, lo, c.neg_inverse);
    return _mm512_madd52hi_epu64(_mm512_add_epi64(hi, _mm512_min_epu64(lo, c.one)), m, c.p);
}

// A value in [0, 2p) out of the form, into [0, p).
QUERNEL_IFMA_FN __m512i leave_form(__m512i x, const vector_context& c)
{
    const __m512i r = mont_mul(x, c.one, c);   // (x + m*p)/2^52, in [0, p]
    return _mm512_min_epu64(r, _mm512_sub_epi64(r, c.p));
}

// x in [0, 4p) into [0, 2p).
QUERNEL_IFMA_FN __m512i below_2p(__m512i x, const vector_context& c)
{
    return _mm512_min_epu64(x, _mm512_sub_epi64(x, c.p2));
}

QUERNEL_IFMA_FN vector_context context_of(const montgomery& m)
{
    vector_context c;
    c.p = _mm512_set1_epi64(int64_t(m.p));
    c.p2 = _mm512_set1_epi64(int64_t(2 * m.p));
    c.neg_inverse = _mm512_set1_epi64(int64_t(m.neg_inverse));
    c.one = _mm512_set1_epi64(1);
    return c;
}

// The lanes of vector v among n.
inline __mmask8 lanes_of(uint32_t n, uint32_t v)
{
    const uint32_t left = n - 8 * v;
    return left >= 8 ? __mmask8(0xFF) : __mmask8((1u << left) - 1);
}

// The lanes `in` of x to r. The callers read the results one by one right away, which a
// masked store would hold up until it is written: a whole vector is stored at once, and a
// part of one through a whole-vector store to a buffer.
QUERNEL_IFMA_FN void store_lanes(uint64_t* r, __mmask8 in, __m512i x)
{
    if (in == 0xFF) {
        _mm512_storeu_si512(r, x);
        return;
    }
    alignas(64) uint64_t buffer[8];
    _mm512_store_si512(buffer, x);
    for (uint32_t i = 0; i < 8 && (in >> i & 1) != 0; ++i)
        r[i] = buffer[i];
}

// Below this p a doubling goes into the square's operand: x*2x stays below 8p^2 <= 2^52*p.
constexpr uint64_t fused_limit = uint64_t(1) << 49;

constexpr uint32_t vectors = 4;   // vectors stepped together: four chains hide the latency
constexpr uint32_t group = 8 * vectors;

// Powers of 2 of up to `group` lanes: left to right from the lanes' common top bit, a lane
// with a shorter exponent staying at 1 until its own top bit, as in the portable kernel;
// the leading bits start each lane at 2^v (2^-v for a negative lane). Below fused_limit the
// doubling goes into the square's operand; above, it follows the reduction, which then
// subtracts 2p where needed. A negative lane halves after its square: (z + p)/2 for odd z.
template <uint32_t V, bool Signed, bool Fused>
QUERNEL_IFMA_FN void pow2_group(uint64_t* r, const uint64_t* e, const uint8_t* negative, uint32_t n,
                                const montgomery& mt, int top, int lead)
{
    const vector_context c = context_of(mt);
    // A lane whose leading bits have the value v starts in the form at 2^v*R, the reduction of
    // 2^v * R^2, or when negative at 2^-v*R = 2^(52-v), the reduction of 2^(51-v) * 2R: one
    // reduction for every lane, its operands below 2^52 for v < 32.
    const __m512i r2 = _mm512_set1_epi64(int64_t(mt.r2));
    const __m512i two = _mm512_set1_epi64(int64_t(mt.two));
    const __m512i fifty_one = _mm512_set1_epi64(51);
    const __m128i align = _mm_cvtsi32_si128(63 - top);
    const __m128i lead_up = _mm_cvtsi32_si128(lead), lead_down = _mm_cvtsi32_si128(64 - lead);
    __m512i x[V], bits[V];
    __mmask8 neg[V];
    for (uint32_t v = 0; v < V; ++v) {
        const __m512i ev = _mm512_sll_epi64(_mm512_maskz_loadu_epi64(lanes_of(n, v), e + 8 * v), align);
        const __m512i value = _mm512_srl_epi64(ev, lead_down);
        bits[v] = _mm512_sll_epi64(ev, lead_up);
        neg[v] = 0;
        if constexpr (Signed)
            for (uint32_t i = 8 * v; i < n && i < 8 * v + 8; ++i)
                neg[v] = __mmask8(neg[v] | (negative[i] != 0 ? 1u << (i - 8 * v) : 0u));
        const __m512i power = _mm512_mask_sub_epi64(value, neg[v], fifty_one, value);
        x[v] = mont_mul(_mm512_sllv_epi64(c.one, power), _mm512_mask_mov_epi64(r2, neg[v], two), c);
    }
    for (int b = lead; b <= top; ++b) {
#pragma GCC unroll 4
        for (uint32_t v = 0; v < V; ++v) {
            __m512i shift = _mm512_srli_epi64(bits[v], 63);   // the lane's bit
            const __mmask8 halve = Signed ? _mm512_mask_test_epi64_mask(neg[v], shift, shift) : 0;
            if constexpr (Signed)
                shift = _mm512_maskz_mov_epi64(__mmask8(~neg[v]), shift);
            bits[v] = _mm512_slli_epi64(bits[v], 1);
            __m512i z;
            if constexpr (Fused) {
                z = mont_mul(x[v], _mm512_sllv_epi64(x[v], shift), c);
            } else {
                z = mont_mul(x[v], x[v], c);
                z = below_2p(_mm512_sllv_epi64(z, shift), c);
            }
            if constexpr (Signed) {
                const __mmask8 odd = _mm512_mask_test_epi64_mask(halve, z, c.one);
                z = _mm512_mask_add_epi64(z, odd, z, c.p);
                z = _mm512_mask_srli_epi64(z, halve, z, 1);
            }
            x[v] = z;
        }
    }
    for (uint32_t v = 0; v < V; ++v)
        store_lanes(r + 8 * v, lanes_of(n, v), leave_form(x[v], c));
}

// a^e for up to `group` lanes, right to left: the square chain and the product chain of each
// lane run side by side, the product taken under the mask of the lanes whose bit is set.
template <uint32_t V>
QUERNEL_IFMA_FN void pow_group(uint64_t* r, const uint64_t* a, const uint64_t* e, uint32_t n,
                               const montgomery& mt, int top)
{
    const vector_context c = context_of(mt);
    const __m512i r2 = _mm512_set1_epi64(int64_t(mt.r2));
    const __m512i one = _mm512_set1_epi64(int64_t(mt.r1));
    __m512i x[V], acc[V], bits[V];
    for (uint32_t v = 0; v < V; ++v) {
        const __mmask8 in = lanes_of(n, v);
        x[v] = mont_mul(_mm512_maskz_loadu_epi64(in, a + 8 * v), r2, c);
        bits[v] = _mm512_maskz_loadu_epi64(in, e + 8 * v);
        acc[v] = one;
    }
    for (int b = 0; b <= top; ++b) {
#pragma GCC unroll 4
        for (uint32_t v = 0; v < V; ++v) {
            const __mmask8 set = _mm512_test_epi64_mask(bits[v], c.one);
            bits[v] = _mm512_srli_epi64(bits[v], 1);
            // The product by x or by the form of 1: the choice waits on x, not on acc.
            acc[v] = mont_mul(acc[v], _mm512_mask_mov_epi64(one, set, x[v]), c);
            if (b < top)
                x[v] = mont_mul(x[v], x[v], c);
        }
    }
    for (uint32_t v = 0; v < V; ++v)
        store_lanes(r + 8 * v, lanes_of(n, v), leave_form(acc[v], c));
}

template <bool Signed, bool Fused>
__attribute__((target("avx512f,avx512ifma"))) void pow2_vectors(uint32_t v, uint64_t* r, const uint64_t* e,
                                                               const uint8_t* negative, uint32_t n,
                                                               const montgomery& mt, int top, int lead)
{
    switch (v) {
    case 1: pow2_group<1, Signed, Fused>(r, e, negative, n, mt, top, lead); break;
    case 2: pow2_group<2, Signed, Fused>(r, e, negative, n, mt, top, lead); break;
    case 3: pow2_group<3, Signed, Fused>(r, e, negative, n, mt, top, lead); break;
    default: pow2_group<4, Signed, Fused>(r, e, negative, n, mt, top, lead); break;
    }
}

template <bool Signed>
void pow2_choose(uint32_t v, bool fused, uint64_t* r, const uint64_t* e, const uint8_t* negative,
                  uint32_t n, const montgomery& mt, int top, int lead)
{
    if (fused)
        pow2_vectors<Signed, true>(v, r, e, negative, n, mt, top, lead);
    else
        pow2_vectors<Signed, false>(v, r, e, negative, n, mt, top, lead);
}

// 2^-e mod p for up to `group` lanes of different odd p < 2^50, one exponent for all. A lane's
// value y stands for the residue 2^-E itself, not for a Montgomery form: a reduced square makes
// it 2^-(2E + 52), a halving 2^-(E + 1). So the bits of e + 52 below its leading value L, in
// [52, 104), are the steps, each a square and for a set bit a halving ((y + p)/2 for odd y),
// from 2^-(L - 52), which one reduction of 2^(51 - (L - 52)) * 2 gives; nothing needs R mod p.
// Only -p^-1 mod 2^52 is formed per lane, by Newton steps in the 52-bit multiply-adds.
template <uint32_t V>
QUERNEL_IFMA_FN void inverse_pow2_primes_group(uint64_t* r, const uint64_t* primes, uint32_t n, uint64_t e)
{
    const uint64_t shifted = e + 52;
    int steps = 0;
    while ((shifted >> (steps + 1)) >= 52)
        ++steps;
    const uint32_t start = uint32_t(shifted >> steps) - 52;   // 0 to 51
    const __m512i zero = _mm512_setzero_si512();
    const __m512i two = _mm512_set1_epi64(2);
    const __m512i low52 = _mm512_set1_epi64(int64_t((uint64_t(1) << 52) - 1));
    vector_context c[V];
    __m512i y[V];
    for (uint32_t v = 0; v < V; ++v) {
        // Lanes past n take p = 3, which keeps their arithmetic defined.
        const __m512i p = _mm512_mask_loadu_epi64(_mm512_set1_epi64(3), lanes_of(n, v), primes + 8 * v);
        __m512i inv = p;   // p^-1 mod 8; each step doubles the correct low bits, up to 96
        for (int i = 0; i < 5; ++i) {
            const __m512i t = _mm512_madd52lo_epu64(zero, p, inv);
            inv = _mm512_madd52lo_epu64(zero, inv, _mm512_and_si512(_mm512_sub_epi64(two, t), low52));
        }
        c[v].p = p;
        c[v].p2 = _mm512_add_epi64(p, p);
        c[v].neg_inverse = _mm512_and_si512(_mm512_sub_epi64(zero, inv), low52);
        c[v].one = _mm512_set1_epi64(1);
        y[v] = mont_mul(_mm512_set1_epi64(int64_t(uint64_t(1) << (51 - start))), two, c[v]);
    }
    for (int b = steps - 1; b >= 0; --b) {
        if ((shifted >> b) & 1) {
#pragma GCC unroll 4
            for (uint32_t v = 0; v < V; ++v) {
                __m512i z = mont_mul(y[v], y[v], c[v]);
                const __mmask8 odd = _mm512_test_epi64_mask(z, c[v].one);
                z = _mm512_mask_add_epi64(z, odd, z, c[v].p);
                y[v] = _mm512_srli_epi64(z, 1);
            }
        } else {
#pragma GCC unroll 4
            for (uint32_t v = 0; v < V; ++v)
                y[v] = mont_mul(y[v], y[v], c[v]);
        }
    }
    for (uint32_t v = 0; v < V; ++v)
        store_lanes(r + 8 * v, lanes_of(n, v), _mm512_min_epu64(y[v], _mm512_sub_epi64(y[v], c[v].p)));
}

int top_bit(const uint64_t* e, uint32_t n)
{
    uint64_t all = 0;
    for (uint32_t i = 0; i < n; ++i)
        all |= e[i];
    return all == 0 ? -1 : 63 - __builtin_clzll(all);
}

}  // namespace

__attribute__((target("avx512f,avx512ifma")))
void ifma_pow2_lanes(uint64_t* r, const uint64_t* e, const uint8_t* negative, uint32_t n)
{
    const uint64_t p = globalp[0];
    const montgomery& mt = montgomery_of(p);
    for (uint32_t first = 0; first < n; first += group) {
        const uint32_t m = n - first < group ? n - first : group;
        const int top = top_bit(e + first, m);
        if (top < 0) {
            for (uint32_t i = 0; i < m; ++i)
                r[first + i] = 1;
            continue;
        }
        const int lead = top + 1 < 5 ? top + 1 : 5;
        const uint8_t* const neg = negative != nullptr ? negative + first : nullptr;
        const uint32_t v = (m + 7) / 8;
        if (neg != nullptr)
            pow2_choose<true>(v, p < fused_limit, r + first, e + first, neg, m, mt, top, lead);
        else
            pow2_choose<false>(v, p < fused_limit, r + first, e + first, neg, m, mt, top, lead);
    }
}

__attribute__((target("avx512f,avx512ifma")))
void ifma_pow_lanes(uint64_t* r, const uint64_t* a, const uint64_t* e, uint32_t n)
{
    const montgomery& mt = montgomery_of(globalp[0]);
    for (uint32_t first = 0; first < n; first += group) {
        const uint32_t m = n - first < group ? n - first : group;
        const int top = top_bit(e + first, m);
        switch ((m + 7) / 8) {
        case 1: pow_group<1>(r + first, a + first, e + first, m, mt, top); break;
        case 2: pow_group<2>(r + first, a + first, e + first, m, mt, top); break;
        case 3: pow_group<3>(r + first, a + first, e + first, m, mt, top); break;
        default: pow_group<4>(r + first, a + first, e + first, m, mt, top); break;
        }
    }
}

__attribute__((target("avx512f,avx512ifma")))
void ifma_inverse_pow2_primes(uint64_t* r, const uint64_t* primes, uint32_t n, uint64_t e)
{
    for (uint32_t first = 0; first < n; first += group) {
        const uint32_t m = n - first < group ? n - first : group;
        switch ((m + 7) / 8) {
        case 1: inverse_pow2_primes_group<1>(r + first, primes + first, m, e); break;
        case 2: inverse_pow2_primes_group<2>(r + first, primes + first, m, e); break;
        case 3: inverse_pow2_primes_group<3>(r + first, primes + first, m, e); break;
        default: inverse_pow2_primes_group<4>(r + first, primes + first, m, e); break;
        }
    }
}

}  // namespace kernels_detail

#pragma GCC diagnostic pop
#pragma GCC pop_options

#endif
