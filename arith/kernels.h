#pragma once
// Products and powers modulo the current prime p <= 2^50. Every kernel forms the product
// exactly modulo 2^64, estimates the quotient by p in floating point from a reciprocal
// computed once per prime, converts the estimate with rounding to nearest, and makes one
// conditional correction by adding p. Operands are read as signed 64-bit values. The
// estimate is within 1/2 of the true quotient for every operand shape the callers pass, so
// the remainder lies in (-p, p) before the correction. The power lanes carry their chains'
// values in (-p, p) uncorrected and correct each result once. The one-product kernels are inline.
#include <cstdint>

#include "arith/platform.h"

// x86-64 builds carry AVX-512 IFMA lane kernels, used when the processor has the instructions
// (unless built without them, to measure the portable kernels on such a processor).
#if defined(__x86_64__) && (!defined(QUERNEL_IFMA) || QUERNEL_IFMA)
#define QUERNEL_IFMA_KERNELS 1
#else
#define QUERNEL_IFMA_KERNELS 0
#endif

// The floating-point format of the quotient estimates. 32-bit builds use the x87 unit at the
// platform's precision (converted with fistp). x86-64 builds use SSE2 doubles, whose 53-bit
// significand rounds exactly like the x87 unit of the FreeBSD deliverables and which keep the
// estimate in registers (converted with cvtsd2si under the default rounding to nearest).
#if defined(__x86_64__)
using estimate_t = double;
#else
using estimate_t = long double;
#endif

// Per-prime context: set by set_prime_context right before a mode's per-prime function.
extern uint64_t globalp[2];        // p in both lanes
extern estimate_t p_reciprocal;    // 1/p at the estimate's precision
extern double bdivp;               // b/p for the fixed multiplier b of mul_mod_p_b

void set_prime_context(uint64_t p);
void clear_prime_context();

// Working cells of the square and power kernels.
extern uint64_t x86_a, x86_b;
extern uint64_t sse2_a[2];

inline uint64_t mul_mod_p(uint64_t a, uint64_t b);     // a*b mod p
inline uint64_t mul_mod_p_b(uint64_t a, uint64_t b);   // a*b mod p, bdivp = b/p set by the caller
void square_mod_p_x86();                        // x86_a <- x86_a^2 mod p
void square_mod_p_sse2();                       // sse2_a[0] <- sse2_a[0]^2 mod p
void sqr_mul_mod_p();                           // x86_a <- x^2, x86_b <- r*x (old x)
void sqr_mul_mod_p_sse2();                      // lane 0 <- x^2, lane 1 <- r*x (old x)
uint64_t pow2mod(uint64_t e);                   // 2^e mod p
uint64_t powmod_x86(uint64_t a, uint64_t e);    // a^e mod p; e = 1 returns a unchanged
uint64_t powmod_sse2(uint64_t a, uint64_t e);   // the same, two-lane steps

// Powers of many lanes at once: r[i] = 2^e[i] resp. a[i]^e[i] mod p, all results reduced
// (e = 0 gives 1). The lanes' product chains do not depend on each other, so the processor
// overlaps them; r may not alias a or e.
void pow2mod_lanes(uint64_t* r, const uint64_t* e, uint32_t n);
// r[i] = 2^-e[i] mod p for the lanes with negative[i] set, 2^e[i] for the others.
void pow2mod_signed_lanes(uint64_t* r, const uint64_t* e, const uint8_t* negative, uint32_t n);
void powmod_lanes(uint64_t* r, const uint64_t* a, const uint64_t* e, uint32_t n);

// Powers of 2^-1 for many primes at once: r[i] = 2^-e mod primes[i], that is ((p + 1)/2)^e,
// reduced (e = 0 gives 1), for odd primes[i] < 2^50. Each lane has its own modulus and its own
// reciprocal (or Montgomery constant), formed here; the per-prime context is neither read nor
// changed. The side modes raise the powers of the next primes in one call. r may not alias primes.
void inverse_pow2_primes(uint64_t* r, const uint64_t* primes, uint32_t n, uint64_t e);

// Lanes in order of falling key (stable, for the short lists of lanes): order[] gets the lane
// indices, sorted[] their keys. Work done lane by lane then runs over a shrinking leading run.
template <typename Key>
inline void sort_lanes_falling(uint32_t n, const Key* keys, uint32_t* order, Key* sorted)
{
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t j = i;
        for (; j > 0 && sorted[j - 1] < keys[i]; --j) {
            sorted[j] = sorted[j - 1];
            order[j] = order[j - 1];
        }
        sorted[j] = keys[i];
        order[j] = i;
    }
}

// The general power every caller uses: the SSE2 routine in builds with the SSE2 option.
inline uint64_t powmod(uint64_t a, uint64_t e)
{
    return build_uses_sse2 ? powmod_sse2(a, e) : powmod_x86(a, e);
}

// Both forms of every kernel, for the tests and benchmarks: Cmov = true corrects without a
// branch (conditional moves where the processor has them, a sign mask on i586), false
// corrects with a conditional branch. The public kernels use the build's form.
namespace kernels_detail {

#if defined(__x86_64__) || defined(__i686__) || defined(__SSE__) || defined(__pentium4__)
constexpr bool have_cmov = true;
#else
constexpr bool have_cmov = false;
#endif

// The estimate rounded to the nearest integer in the unit's rounding mode (never truncated).
inline int64_t round_to_int(long double v)
{
#if defined(__i386__) || defined(__x86_64__)
    int64_t q;
    __asm__("fistpll %0" : "=m"(q) : "t"(v) : "st");
    return q;
#else
    return __builtin_llrintl(v);
#endif
}

inline int64_t round_to_int(double v)
{
#if defined(__x86_64__)
    int64_t q;
    __asm__("cvtsd2si %1, %0" : "=r"(q) : "x"(v));
    return q;
#else
    return __builtin_llrint(v);
#endif
}

// a*b modulo 2^64. On 32-bit x86 the compiler forms it from 32-bit halves: the full product
// of the low halves (mul) plus both cross products modulo 2^32 (imul) added to the high
// word, the high halves' product left out; for a square the one cross product is doubled.
// x86-64 forms the same value with one 64-bit multiply.
inline uint64_t mul_lo64(uint64_t a, uint64_t b)
{
    return a * b;
}

inline uint64_t sqr_lo64(uint64_t x)
{
    return x * x;
}

// prod - qp read as signed, plus p when negative.
template <bool Cmov>
inline uint64_t reduce(uint64_t prod, uint64_t qp, uint64_t p)
{
    if constexpr (!Cmov) {
        int64_t r = int64_t(prod - qp);
        if (r < 0)
            r += int64_t(p);
        return uint64_t(r);
    } else if constexpr (!have_cmov) {
        const uint64_t r = prod - qp;
        return r + (p & uint64_t(int64_t(r) >> 63));
    } else {
#if defined(__x86_64__)
        uint64_t t = 0;
        __asm__("subq %[qp], %[r]\n\tcmovsq %[p], %[t]"
                : [r] "+r"(prod), [t] "+r"(t)
                : [qp] "r"(qp), [p] "rm"(p)
                : "cc");
        return prod + t;
#elif defined(__i386__)
        uint32_t rl = uint32_t(prod), rh = uint32_t(prod >> 32), tl = 0, th = 0;
        __asm__("subl %[ql], %[rl]\n\tsbbl %[qh], %[rh]\n\t"
                "cmovsl %[pl], %[tl]\n\tcmovsl %[ph], %[th]"
                : [rl] "+r"(rl), [rh] "+r"(rh), [tl] "+r"(tl), [th] "+r"(th)
                : [ql] "g"(uint32_t(qp)), [qh] "g"(uint32_t(qp >> 32)),
                  [pl] "rm"(uint32_t(p)), [ph] "rm"(uint32_t(p >> 32))
                : "cc");
        return ((uint64_t(rh) << 32) | rl) + ((uint64_t(th) << 32) | tl);
#else
        const uint64_t r = prod - qp;
        return r + (p & uint64_t(int64_t(r) >> 63));
#endif
    }
}

// The remainder of a step inside a chain of products: prod - qp without its correction, a
// value in (-p, p) read as signed. The estimates take signed operands within the same bound,
// so a chain carries its values uncorrected and corrects once where a value leaves it: two
// instructions fewer on the chain's critical path.
inline uint64_t reduce_lazy(uint64_t prod, uint64_t qp)
{
    return prod - qp;
}

// A chain value in (-p, p) brought into [0, p).
template <bool Cmov>
inline uint64_t correct(uint64_t r, uint64_t p)
{
    return reduce<Cmov>(r, 0, p);
}

// 2x mod p for x in [0, p).
template <bool Cmov>
inline uint64_t double_mod(uint64_t x, uint64_t p)
{
    uint64_t d = x + x;
    if constexpr (!Cmov) {
        d -= p;
        if (int64_t(d) < 0)
            d += p;
        return d;
    } else if constexpr (!have_cmov) {
        const uint64_t keep = uint64_t(0) - uint64_t(d < p);   // all ones when 2x < p
        return d - (p & ~keep);
    } else {
#if defined(__x86_64__)
        uint64_t t = d;
        __asm__("subq %[p], %[t]\n\tcmovaeq %[t], %[d]"
                : [d] "+r"(d), [t] "+r"(t)
                : [p] "rm"(p)
                : "cc");
        return d;
#elif defined(__i386__)
        uint32_t dl = uint32_t(d), dh = uint32_t(d >> 32), tl = dl, th = dh;
        __asm__("subl %[pl], %[tl]\n\tsbbl %[ph], %[th]\n\t"
                "cmovael %[tl], %[dl]\n\tcmovael %[th], %[dh]"
                : [dl] "+r"(dl), [dh] "+r"(dh), [tl] "+r"(tl), [th] "+r"(th)
                : [pl] "rm"(uint32_t(p)), [ph] "rm"(uint32_t(p >> 32))
                : "cc");
        return (uint64_t(dh) << 32) | dl;
#else
        return d >= p ? d - p : d;
#endif
    }
}

// The quotient estimates of the remainder steps, in their orders: (a*rc)*b; a*bdivp; (x*x)*rc.
inline int64_t quotient_mul(uint64_t a, uint64_t b, estimate_t rc)
{
    return round_to_int((estimate_t(int64_t(a)) * rc) * estimate_t(int64_t(b)));
}

inline int64_t quotient_mul_b(uint64_t a, double bp)
{
    return round_to_int(estimate_t(int64_t(a)) * estimate_t(bp));
}

inline int64_t quotient_square(uint64_t x, estimate_t rc)
{
    const estimate_t xf = estimate_t(int64_t(x));
    return round_to_int((xf * xf) * rc);
}

// The remainder steps with p and the reciprocal passed in, so that loops keep them in
// registers. The two-product step forms s = x*rc, then s*x and s*r.
template <bool Cmov>
inline uint64_t mul_mod_with(uint64_t a, uint64_t b, uint64_t p, estimate_t rc)
{
    return reduce<Cmov>(mul_lo64(a, b), mul_lo64(uint64_t(quotient_mul(a, b, rc)), p), p);
}

template <bool Cmov>
inline uint64_t mul_mod_b_with(uint64_t a, uint64_t b, uint64_t p, double bp)
{
    return reduce<Cmov>(mul_lo64(a, b), mul_lo64(uint64_t(quotient_mul_b(a, bp)), p), p);
}

template <bool Cmov>
inline uint64_t square_mod_with(uint64_t x, uint64_t p, estimate_t rc)
{
    return reduce<Cmov>(sqr_lo64(x), mul_lo64(uint64_t(quotient_square(x, rc)), p), p);
}

// x <- x^2 mod p and r <- r*x mod p from the old x; both estimates come first.
template <bool Cmov>
inline void sqr_mul_with(uint64_t& x, uint64_t& r, uint64_t p, estimate_t rc)
{
    const estimate_t xf = estimate_t(int64_t(x));
    const estimate_t s = xf * rc;
    const int64_t q_mul = round_to_int(s * estimate_t(int64_t(r)));
    const int64_t q_sqr = round_to_int(s * xf);
    const uint64_t old_x = x;
    x = reduce<Cmov>(sqr_lo64(old_x), mul_lo64(uint64_t(q_sqr), p), p);
    r = reduce<Cmov>(mul_lo64(r, old_x), mul_lo64(uint64_t(q_mul), p), p);
}

// The remainder steps of a chain: operands and result in (-p, p).
inline uint64_t mul_mod_lazy(uint64_t a, uint64_t b, uint64_t p, estimate_t rc)
{
    return reduce_lazy(mul_lo64(a, b), mul_lo64(uint64_t(quotient_mul(a, b, rc)), p));
}

inline uint64_t mul_mod_b_lazy(uint64_t a, uint64_t b, uint64_t p, double bp)
{
    return reduce_lazy(mul_lo64(a, b), mul_lo64(uint64_t(quotient_mul_b(a, bp)), p));
}

inline uint64_t square_mod_lazy(uint64_t x, uint64_t p, estimate_t rc)
{
    return reduce_lazy(sqr_lo64(x), mul_lo64(uint64_t(quotient_square(x, rc)), p));
}

template <bool Cmov>
inline uint64_t mul_mod(uint64_t a, uint64_t b)
{
    return mul_mod_with<Cmov>(a, b, globalp[0], p_reciprocal);
}

template <bool Cmov>
inline uint64_t mul_mod_b(uint64_t a, uint64_t b)
{
    return mul_mod_b_with<Cmov>(a, b, globalp[0], bdivp);
}

// 2^-v mod p for odd p and v < 16, the start of a chain of inverse powers of 2: (p*t + 1)/2^v with
// t = -p^-1 mod 2^v, which makes p*t + 1 a multiple of 2^v; the quotient is formed from p's high
// part, (p >> v)*t, and the low part's (p mod 2^v)*t + 1, so nothing passes 2^64. t comes from
// p's low word: p is its own inverse modulo 8, and each Newton step doubles the correct bits.
inline uint64_t inverse_power_start(uint32_t v, uint64_t p)
{
    const uint32_t low = uint32_t(p);
    uint32_t inv = low;
    for (int i = 0; i < 3; ++i)
        inv *= 2 - low * inv;   // p^-1 mod 2^24
    const uint64_t below = (uint64_t(1) << v) - 1;
    const uint64_t t = (0u - inv) & below;
    return (p >> v) * t + (((p & below) * t + 1) >> v);
}

// The lane powers in AVX-512 IFMA (kernels_ifma.cpp), in x86-64 builds. ifma_lanes, set at
// start-up from what the processor has, makes the public lane powers use them.
#if QUERNEL_IFMA_KERNELS
bool ifma_supported();
extern bool ifma_lanes;
void ifma_pow2_lanes(uint64_t* r, const uint64_t* e, const uint8_t* negative, uint32_t n);
void ifma_pow_lanes(uint64_t* r, const uint64_t* a, const uint64_t* e, uint32_t n);
void ifma_inverse_pow2_primes(uint64_t* r, const uint64_t* primes, uint32_t n, uint64_t e);
#endif

// The primes' lanes of inverse_pow2_primes in every family, for the tests and benchmarks: the
// SSE2 form (two primes to a vector, estimates in the x87 unit) is the one the 32-bit builds
// with the SSE2 option use; the portable form interleaves scalar chains.
#if defined(__i386__) && QUERNEL_SSE2
constexpr bool sse2_prime_lanes = true;
#else
constexpr bool sse2_prime_lanes = false;
#endif
void sse2_inverse_pow2_primes(uint64_t* r, const uint64_t* primes, uint32_t n, uint64_t e);
// Its steps for 2 * Pairs lanes (kernels_sse2.cpp): value holds the starts 2^-v, then the results.
template <uint32_t Pairs>
void sse2_inverse_pow2_steps(uint64_t* value, const uint64_t* modulus, const estimate_t* rc,
                             const uint8_t* halve, uint32_t steps);
void portable_inverse_pow2_primes(uint64_t* r, const uint64_t* primes, uint32_t n, uint64_t e);

// Whether the IFMA kernels take the lane powers now: the processor has them and p is
// odd (Montgomery's reduction needs it).
inline bool lanes_in_ifma()
{
#if QUERNEL_IFMA_KERNELS
    return ifma_lanes && (globalp[0] & 1) != 0;
#else
    return false;
#endif
}

// Out of line, instantiated for both forms in kernels.cpp / kernels_sse2.cpp.
template <bool Cmov> uint64_t pow2mod_form(uint64_t e);
template <bool Cmov> uint64_t powmod_x86_form(uint64_t a, uint64_t e);
template <bool Cmov> uint64_t powmod_sse2_form(uint64_t a, uint64_t e);
template <bool Cmov> void square_mod_p_x86_form();     // on x86_a
template <bool Cmov> void sqr_mul_mod_p_form();        // on x86_a, x86_b
template <bool Cmov> void square_mod_p_sse2_form();    // on sse2_a[0]

}  // namespace kernels_detail

// Remainders by small moduli without a 64-bit division, which 32-bit builds make through a
// library call. recip is 1/d (1/m) rounded once at the estimate's precision; the quotient
// estimate is off by less than 1/4, so the remainder before its one correction lies in (-d, d).
// The estimate of x/d (within 1/4, for x < 2^51 and 1 <= d < 2^31) rounded to the nearest
// integer: x/d itself when d divides x.
inline uint64_t quotient_by_reciprocal(uint64_t x, estimate_t recip)
{
    return uint64_t(kernels_detail::round_to_int(estimate_t(int64_t(x)) * recip));
}

// x mod d, for x < 2^51 and 1 <= d < 2^31.
inline uint32_t mod_by_reciprocal(uint64_t x, uint32_t d, estimate_t recip)
{
    const uint64_t q = quotient_by_reciprocal(x, recip);
    const int32_t r = int32_t(uint32_t(x) - uint32_t(q) * d);   // |r| < d < 2^31: exact modulo 2^32
    return r < 0 ? uint32_t(r) + d : uint32_t(r);
}

// a*b mod m, for a, b < m < 2^31.
inline uint32_t mul_mod_small(uint32_t a, uint32_t b, uint32_t m, estimate_t recip)
{
    const int64_t q = kernels_detail::round_to_int((estimate_t(a) * recip) * estimate_t(b));
    const int32_t r = int32_t(a * b - uint32_t(q) * m);
    return r < 0 ? uint32_t(r) + m : uint32_t(r);
}

// n/d for a divisor d of n < 2^51 by one floating-point division: its one rounding leaves the
// estimate within 1/4 of the exact quotient, which rounding to the nearest integer then gives.
inline uint64_t exact_quotient(uint64_t n, uint64_t d)
{
    return uint64_t(kernels_detail::round_to_int(estimate_t(int64_t(n)) / estimate_t(int64_t(d))));
}

inline uint64_t mul_mod_p(uint64_t a, uint64_t b)
{
    return kernels_detail::mul_mod<build_uses_cmov>(a, b);
}

inline uint64_t mul_mod_p_b(uint64_t a, uint64_t b)
{
    return kernels_detail::mul_mod_b<build_uses_cmov>(a, b);
}
