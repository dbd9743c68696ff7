// Per-prime context, the working-cell steps and the one-lane powers (both correction forms).
// The powers keep x, r, p and the reciprocal in registers and call the inline remainder
// steps of kernels.h; pow2mod runs left to right with a doubling per set bit, powmod_x86
// right to left with one two-product step per set bit above the lowest.
#include "arith/kernels.h"

#include "arith/platform.h"

alignas(16) uint64_t globalp[2] = {0, 0};
estimate_t p_reciprocal = 0;
double bdivp = 0;
uint64_t x86_a = 0, x86_b = 0;
alignas(16) uint64_t sse2_a[2] = {0, 0};

void set_prime_context(uint64_t p)
{
    globalp[0] = p;
    globalp[1] = p;
    // p < 2^63 converts exactly; the division rounds once at the estimate's precision.
    p_reciprocal = estimate_t(1) / estimate_t(int64_t(p));
}

void clear_prime_context()
{
    p_reciprocal = 0;
}

namespace kernels_detail {

template <bool Cmov>
void square_mod_p_x86_form()
{
    x86_a = square_mod_with<Cmov>(x86_a, globalp[0], p_reciprocal);
}

template <bool Cmov>
void sqr_mul_mod_p_form()
{
    uint64_t x = x86_a, r = x86_b;
    sqr_mul_with<Cmov>(x, r, globalp[0], p_reciprocal);
    x86_a = x;
    x86_b = r;
}

template <bool Cmov>
void square_mod_p_sse2_form()
{
    sse2_a[0] = square_mod_with<Cmov>(sse2_a[0], globalp[0], p_reciprocal);
}

template <bool Cmov>
uint64_t pow2mod_form(uint64_t e)
{
    if (e == 0)
        return 1;
    const uint64_t p = globalp[0];
    const estimate_t rc = p_reciprocal;
    uint64_t mask = uint64_t(1) << (63 - __builtin_clzll(e));
    uint64_t x = 2;
    for (mask >>= 1; mask != 0; mask >>= 1) {
        x = square_mod_with<Cmov>(x, p, rc);
        if (e & mask)
            x = double_mod<Cmov>(x, p);
    }
    return x;
}

template <bool Cmov>
uint64_t powmod_x86_form(uint64_t a, uint64_t e)
{
    if (e == 0)
        return 1;
    const uint64_t p = globalp[0];
    const estimate_t rc = p_reciprocal;
    uint64_t x = a;
    while ((e & 1) == 0) {
        e >>= 1;
        x = square_mod_with<Cmov>(x, p, rc);
    }
    e >>= 1;
    uint64_t r = x;   // the lowest set bit: a copy, so e = 1 returns the base as passed
    if (e == 0)
        return r;
    x = square_mod_with<Cmov>(x, p, rc);
    for (; e > 1; e >>= 1) {
        if (e & 1)
            sqr_mul_with<Cmov>(x, r, p, rc);
        else
            x = square_mod_with<Cmov>(x, p, rc);
    }
    // The top bit: only the product half of the two-product step is needed, (x*rc)*r.
    return mul_mod_with<Cmov>(x, r, p, rc);
}

template uint64_t pow2mod_form<true>(uint64_t);
template uint64_t pow2mod_form<false>(uint64_t);
template uint64_t powmod_x86_form<true>(uint64_t, uint64_t);
template uint64_t powmod_x86_form<false>(uint64_t, uint64_t);
template void square_mod_p_x86_form<true>();
template void square_mod_p_x86_form<false>();
template void sqr_mul_mod_p_form<true>();
template void sqr_mul_mod_p_form<false>();
template void square_mod_p_sse2_form<true>();
template void square_mod_p_sse2_form<false>();

}  // namespace kernels_detail

void square_mod_p_x86()
{
    kernels_detail::square_mod_p_x86_form<build_uses_cmov>();
}

void square_mod_p_sse2()
{
    kernels_detail::square_mod_p_sse2_form<build_uses_cmov>();
}

void sqr_mul_mod_p()
{
    kernels_detail::sqr_mul_mod_p_form<build_uses_cmov>();
}

uint64_t pow2mod(uint64_t e)
{
    return kernels_detail::pow2mod_form<build_uses_cmov>(e);
}

namespace {

constexpr uint32_t lane_block = 32;   // lanes raised together; longer lists go block by block

// Exponents kept as 32-bit halves: the bit under examination is the same for every lane, so
// each lane's test is a 32-bit shift also on 32-bit processors, and the 64-bit select mask is
// the 32-bit one twice.
struct lane_exponent {
    uint32_t half[2];
    void set(uint64_t e)
    {
        half[0] = uint32_t(e);
        half[1] = uint32_t(e >> 32);
    }
    uint32_t digit(uint32_t word, uint32_t shift) const   // the two bits from shift up
    {
        return (half[word] >> shift) & 3u;
    }
    uint32_t bit(uint32_t word, uint32_t shift) const   // 0 or 1
    {
        return (half[word] >> shift) & 1u;
    }
    uint64_t mask(uint32_t word, uint32_t shift) const   // all ones when the bit is set
    {
        const uint32_t m = 0u - bit(word, shift);
        return (uint64_t(m) << 32) | m;
    }
};

// True when all n lanes have one exponent.
inline bool one_exponent(const uint64_t* e, uint32_t n)
{
    uint32_t same = 1;
    while (same < n && e[same] == e[0])
        ++same;
    return same >= n;
}

// The lanes are taken in order of falling top bit, so at each bit the lanes still working
// are a leading run and a lane costs what its own power costs; the loops carry no per-lane
// test of whether a lane is done. order[] lists the lane indices, top[] their top bits (-1
// for e = 0) and ex[] their exponents, in that order. Returns the highest top bit.
int sort_lanes(const uint64_t* e, uint32_t n, uint32_t* order, int* top, lane_exponent* ex)
{
    if (one_exponent(e, n)) {   // the usual case: no sort
        const int bit = n == 0 || e[0] == 0 ? -1 : 63 - __builtin_clzll(e[0]);
        for (uint32_t i = 0; i < n; ++i) {
            order[i] = i;
            top[i] = bit;
            ex[i].set(e[0]);
        }
        return bit;
    }
    int bits[lane_block];
    for (uint32_t i = 0; i < n; ++i)
        bits[i] = e[i] == 0 ? -1 : 63 - __builtin_clzll(e[i]);
    sort_lanes_falling(n, bits, order, top);
    for (uint32_t i = 0; i < n; ++i)
        ex[i].set(e[order[i]]);
    return n == 0 ? -1 : top[0];
}

// x/2 mod p for odd p: x/2, or (x + p)/2 = x/2 rounded down + (p + 1)/2 for odd x.
inline uint64_t half_mod(uint64_t x, uint64_t p)
{
    return (x >> 1) + (((p >> 1) + 1) & (uint64_t(0) - (x & 1)));
}

// -p^-1 mod 2^16 for odd p: p is its own inverse modulo 8, and each Newton step doubles the
// correct low bits.
inline uint64_t neg_inverse_16(uint64_t p)
{
    uint64_t inv = p;
    for (int i = 0; i < 3; ++i)
        inv *= 2 - p * inv;
    return (0 - inv) & 0xFFFF;
}

// The start of a lane whose leading bits have the value v < 16: 2^v, a shift below p, or for a
// negative lane 2^-v = (p*t + 1)/2^v with t = -p^-1 mod 2^v (t16 = neg_inverse_16(p)), which
// makes p*t + 1 a multiple of 2^v. p*t can pass 2^64 (p near 2^50, t near 2^15), so the
// quotient is formed from p's high part, (p >> v)*t, and the low part's (p mod 2^v)*t + 1,
// itself a multiple of 2^v.
inline uint64_t leading_power(uint32_t v, bool negative, uint64_t p, uint64_t t16)
{
    const uint64_t up = uint64_t(1) << v;
    const uint64_t t = t16 & (up - 1);
    return negative ? (p >> v) * t + (((p & (up - 1)) * t + 1) >> v) : up;
}

// Below this p the quotient of 2x^2 by p (up to 2p) is estimated within 1/2 as well: the
// estimate's relative error of three roundings, 3 * 2^-53, times 2p stays under 1/2.
constexpr uint64_t fused_doubling_limit = uint64_t(1) << 49;

// Blocks of up to few_lanes lanes below fused_doubling_limit (the order bound raises about
// four per prime; longer lists go in parts), N lanes per instance: the lanes' values and
// exponents stay in locals that the compiler keeps in registers, and the loop carries no lane
// index. Every lane runs from the block's highest top bit, a shorter lane at x = 1, whose squares
// stay 1 until the lane's own top bit turns it into 2 (1/2 when negative): no lane sort and no
// staged joins. The first few bits, whose power of 2 needs no reduction, are not stepped.
// A call then runs the one loop of its N, so the code it brings into the instruction cache is
// a few hundred bytes; the per-prime work does not fit that cache whole. The steps a lane
// takes above its top bit overlap with the longest lane's chain.
constexpr uint32_t few_lanes = 8;

// Every exponent is nonzero: few_pow2_dispatch leaves the zero ones out.
template <bool Cmov, bool Signed, uint32_t N>
void few_pow2_lanes(uint64_t* r, const uint64_t* exps, const uint8_t* negative)
{
    const uint64_t p = globalp[0];
    const estimate_t rc = p_reciprocal;
    const estimate_t rcs[2] = {rc, rc + rc};
    uint64_t x[N], e[N], neg[N];   // neg: all ones for a negative lane
    int top = 0;
    for (uint32_t i = 0; i < N; ++i) {
        const int bit = 63 - __builtin_clzll(exps[i]);
        top = bit > top ? bit : top;
    }
    // The leading `lead` bits are taken at once: their value v is at most pbits, so 2^v, below
    // p, needs no reduction (nor does 2^-v of a negative lane, with v < 16).
    const int pbits = 63 - __builtin_clzll(p);   // 2^pbits < p
    int lead = Signed ? 4 : 5;
    while ((1 << lead) - 1 > pbits)
        --lead;
    if (lead > top + 1)
        lead = top + 1;
    const uint64_t t_all = Signed ? neg_inverse_16(p) : 0;
    for (uint32_t i = 0; i < N; ++i) {
        e[i] = exps[i] << (63 - top);   // bit 63: the lane's bit at the top
        const uint32_t v = uint32_t(e[i] >> (64 - lead));
        e[i] <<= lead;
        neg[i] = Signed && negative[i] != 0 ? ~uint64_t(0) : 0;
        x[i] = leading_power(v, neg[i] != 0, p, t_all);
    }
    // x^2 * 2^b (2^-b when negative) for the lane's next bit b, in one remainder step: a
    // positive lane's product is shifted by the bit and its estimate scaled by 2 (exactly) with
    // it; a negative lane's remainder is halved, without a branch. Values stay in (-p, p) and
    // are corrected once, at the end.
    for (int c = lead; c <= top; ++c) {
#pragma GCC unroll 8
        for (uint32_t i = 0; i < N; ++i) {
            const uint64_t b = e[i] >> 63;
            e[i] <<= 1;
            const uint64_t shift = Signed ? b & ~neg[i] : b;
            const estimate_t xf = estimate_t(int64_t(x[i]));
            const int64_t q = kernels_detail::round_to_int((xf * xf) * rcs[shift]);
            if constexpr (Signed) {
                // A halving lane takes the quotient q' = q or q + 1 of x's parity: x^2 - q'p is
                // then even, and half of it, in (-p, p), is x^2/2 mod p, carried uncorrected
                // like every lane's value.
                const uint64_t halve = b & neg[i] & 1;
                const uint64_t q_used = uint64_t(q) + (halve & (uint64_t(q) ^ x[i]) & 1);
                const uint64_t diff = (kernels_detail::sqr_lo64(x[i]) << shift) -
                                      kernels_detail::mul_lo64(q_used, p);
                x[i] = uint64_t(int64_t(diff) >> halve);
            } else {
                x[i] = kernels_detail::reduce_lazy(kernels_detail::sqr_lo64(x[i]) << shift,
                                                   kernels_detail::mul_lo64(uint64_t(q), p));
            }
        }
    }
    for (uint32_t i = 0; i < N; ++i)
        r[i] = kernels_detail::correct<Cmov>(x[i], p);
}

// The lanes with exponent 0 (the order bound's lane of 2 when 2 is not a square) get 1 and
// take no part: every lane of the loop runs every bit.
template <bool Cmov, bool Signed>
void few_pow2_dispatch(uint64_t* r_all, const uint64_t* e_all, const uint8_t* negative_all, uint32_t n_all)
{
    uint64_t r[few_lanes], e[few_lanes];
    uint8_t negative[few_lanes];
    uint32_t from[few_lanes];
    uint32_t n = 0;
    for (uint32_t i = 0; i < n_all; ++i) {
        r_all[i] = 1;
        if (e_all[i] != 0) {
            from[n] = i;
            e[n] = e_all[i];
            negative[n++] = Signed ? negative_all[i] : 0;
        }
    }
    switch (n) {
    case 0: break;
    case 1: few_pow2_lanes<Cmov, Signed, 1>(r, e, negative); break;
    case 2: few_pow2_lanes<Cmov, Signed, 2>(r, e, negative); break;
    case 3: few_pow2_lanes<Cmov, Signed, 3>(r, e, negative); break;
    case 4: few_pow2_lanes<Cmov, Signed, 4>(r, e, negative); break;
    case 5: few_pow2_lanes<Cmov, Signed, 5>(r, e, negative); break;
    case 6: few_pow2_lanes<Cmov, Signed, 6>(r, e, negative); break;
    case 7: few_pow2_lanes<Cmov, Signed, 7>(r, e, negative); break;
    default: few_pow2_lanes<Cmov, Signed, 8>(r, e, negative); break;
    }
    for (uint32_t i = 0; i < n; ++i)
        r_all[from[i]] = r[i];
}

// Lane counts above few_lanes are raised in near-equal parts of at most few_lanes lanes; with
// n of 9 or more every part has at least 4.
template <typename F>
inline void in_parts(uint32_t n, F&& part)
{
    uint32_t parts = (n + few_lanes - 1) / few_lanes;
    for (uint32_t done = 0; done < n; --parts) {
        const uint32_t m = (n - done + parts - 1) / parts;
        part(done, m);
        done += m;
    }
}

// Left to right, a doubling (a halving for the negative lanes) for each set bit; a lane starts
// at its own top bit. Below fused_doubling_limit the doubling is folded into the square, in
// the few-lane form.
template <bool Cmov, bool Signed>
void pow2mod_block(uint64_t* r, const uint64_t* e, const uint8_t* negative, uint32_t n)
{
    const uint64_t p = globalp[0];
    if (p < fused_doubling_limit) {
        in_parts(n, [&](uint32_t first, uint32_t m) {
            few_pow2_dispatch<Cmov, Signed>(r + first, e + first, Signed ? negative + first : nullptr, m);
        });
        return;
    }
    const estimate_t rc = p_reciprocal;
    uint32_t order[lane_block];
    int top[lane_block];
    uint64_t x[lane_block];
    lane_exponent ex[lane_block];
    uint64_t neg_mask[lane_block];   // all ones for a negative lane
    sort_lanes(e, n, order, top, ex);
    // Each lane's leading bits are taken at once, as for the few-lane form (p is above 2^49,
    // so 2^v is below it for v < 32). A lane then joins the steps at the bit below them; one
    // with no bit left there never joins.
    constexpr int lead = Signed ? 4 : 5;
    const uint64_t t_all = Signed ? neg_inverse_16(p) : 0;
    for (uint32_t i = 0; i < n; ++i) {
        neg_mask[i] = Signed && negative[order[i]] != 0 ? ~uint64_t(0) : 0;
        x[i] = 1;
        if (top[i] < 0)
            continue;
        const int join = top[i] - lead + 1;
        const uint64_t ei = e[order[i]];
        const uint32_t v = uint32_t(join <= 0 ? ei : ei >> join);
        x[i] = leading_power(v, neg_mask[i] != 0, p, t_all);
        top[i] = join <= 0 ? -1 : join;
    }
    const int high = n == 0 ? -1 : top[0];   // the lanes are still in order of falling top bits
    // The bits, from the highest down: each lane that has started takes one step, then the
    // lanes whose leading bits end at this bit start. The exponent bits of different lanes
    // are unrelated, so a branch on them would be mispredicted half the time: both the doubled
    // (halved) and the plain square are formed, and the bit selects one.
    uint32_t started = 0;   // lanes whose leading bits lie above the current bit
    for (int bit = high; bit >= 0; --bit) {
        const uint32_t word = uint32_t(bit) >> 5, shift = uint32_t(bit) & 31;
        for (uint32_t i = 0; i < started; ++i) {
            const uint64_t v = kernels_detail::square_mod_with<Cmov>(x[i], p, rc);
            uint64_t stepped = kernels_detail::double_mod<Cmov>(v, p);
            if constexpr (Signed)
                stepped ^= (stepped ^ half_mod(v, p)) & neg_mask[i];
            x[i] = v ^ ((v ^ stepped) & ex[i].mask(word, shift));
        }
        while (started < n && top[started] == bit)
            ++started;
    }
    for (uint32_t i = 0; i < n; ++i)
        r[order[i]] = x[i];
}

// All lanes raised to one exponent e > 0: left to right in base-4 digits of e, so a digit's
// branch is taken by every lane alike. Each lane has a, a^2 and a^3 with their quotients by p
// (as for a fixed multiplier); per digit, two squarings and, for a digit other than 0, one
// product by the digit's power.
// With the lane count N a constant the lane loops unroll and the lanes' values stay in
// registers.
template <bool Cmov, uint32_t N>
void powmod_shared_lanes(uint64_t* r, const uint64_t* a, uint64_t e)
{
    constexpr uint32_t n = N;
    const uint64_t p = globalp[0];
    const estimate_t rc = p_reciprocal;
    uint64_t power[4][N];   // a^d for d = 1, 2, 3
    double power_p[4][N];   // a^d / p
    uint64_t x[N];
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t a2 = kernels_detail::square_mod_with<Cmov>(a[i], p, rc);
        power[1][i] = a[i];
        power[2][i] = a2;
        power[3][i] = kernels_detail::mul_mod_with<Cmov>(a2, a[i], p, rc);
        for (uint32_t d = 1; d < 4; ++d)
            power_p[d][i] = double(estimate_t(int64_t(power[d][i])) * rc);
    }
    int digit = (63 - __builtin_clzll(e)) >> 1;
    const uint32_t top = uint32_t(e >> (2 * digit)) & 3u;
    for (uint32_t i = 0; i < n; ++i)
        x[i] = power[top][i];
    for (--digit; digit >= 0; --digit) {
#pragma GCC unroll 8
        for (uint32_t i = 0; i < n; ++i)
            x[i] = kernels_detail::square_mod_lazy(kernels_detail::square_mod_lazy(x[i], p, rc), p, rc);
        const uint32_t d = uint32_t(e >> (2 * digit)) & 3u;
        if (d != 0)
#pragma GCC unroll 8
            for (uint32_t i = 0; i < n; ++i)
                x[i] = kernels_detail::mul_mod_b_lazy(x[i], power[d][i], p, power_p[d][i]);
    }
    for (uint32_t i = 0; i < n; ++i)
        r[i] = kernels_detail::correct<Cmov>(x[i], p);
}

// n >= 3 lanes (powmod_lanes takes fewer right to left), in parts of three to eight.
template <bool Cmov>
void powmod_shared_block(uint64_t* r, const uint64_t* a, uint64_t e, uint32_t n)
{
    in_parts(n, [&](uint32_t first, uint32_t m) {
        uint64_t* const rr = r + first;
        const uint64_t* const aa = a + first;
        switch (m) {
        case 1: powmod_shared_lanes<Cmov, 1>(rr, aa, e); break;
        case 2: powmod_shared_lanes<Cmov, 2>(rr, aa, e); break;
        case 3: powmod_shared_lanes<Cmov, 3>(rr, aa, e); break;
        case 4: powmod_shared_lanes<Cmov, 4>(rr, aa, e); break;
        case 5: powmod_shared_lanes<Cmov, 5>(rr, aa, e); break;
        case 6: powmod_shared_lanes<Cmov, 6>(rr, aa, e); break;
        case 7: powmod_shared_lanes<Cmov, 7>(rr, aa, e); break;
        default: powmod_shared_lanes<Cmov, 8>(rr, aa, e); break;
        }
    });
}

// Right to left in base-4 digits: each lane keeps its square chain x = a^(4^j) and three
// accumulators, and the digit d of position j multiplies accumulator d by x (digit 0 goes to a
// fourth, never read). The result is acc1 * acc2^2 * acc3^3 = acc1 * acc3 * (acc2*acc3)^2.
// That is one product per two bits whatever the digit, with no branch on the lanes' unrelated
// exponent bits, and the product chains do not wait on the square chain. At its top digit a
// lane takes the product only.
template <bool Cmov>
void powmod_block(uint64_t* r, const uint64_t* a, const uint64_t* e, uint32_t n)
{
    const uint64_t p = globalp[0];
    const estimate_t rc = p_reciprocal;
    uint32_t order[lane_block];
    int top[lane_block];
    uint64_t x[lane_block];
    uint64_t acc[4][lane_block];   // digit-major, so that a lane's slot is acc[d][i]
    lane_exponent ex[lane_block];
    const int high = sort_lanes(e, n, order, top, ex);
    for (uint32_t i = 0; i < n; ++i) {
        x[i] = a[order[i]];
        acc[0][i] = acc[1][i] = acc[2][i] = acc[3][i] = 1;
        top[i] = top[i] < 0 ? -1 : top[i] >> 1;   // the top digit
    }
    uint32_t above = n;   // lanes whose top digit is above the current digit
    while (above > 0 && top[above - 1] < 0)
        --above;
    const int high_digit = high < 0 ? -1 : high >> 1;
    for (int digit = 0; digit <= high_digit; ++digit) {
        uint32_t at = above;   // lanes whose top digit is this digit: the product only
        while (above > 0 && top[above - 1] == digit)
            --above;
        const uint32_t word = uint32_t(digit) >> 4, shift = (uint32_t(digit) & 15) * 2;
        for (uint32_t i = 0; i < above; ++i) {
            uint64_t& slot = acc[ex[i].digit(word, shift)][i];
            const uint64_t xi = x[i];
            slot = kernels_detail::mul_mod_lazy(slot, xi, p, rc);
            x[i] = kernels_detail::square_mod_lazy(kernels_detail::square_mod_lazy(xi, p, rc), p, rc);
        }
        for (uint32_t i = above; i < at; ++i) {
            uint64_t& slot = acc[ex[i].digit(word, shift)][i];
            slot = kernels_detail::mul_mod_lazy(slot, x[i], p, rc);
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t s = kernels_detail::mul_mod_lazy(acc[2][i], acc[3][i], p, rc);
        const uint64_t t = kernels_detail::mul_mod_lazy(acc[1][i], acc[3][i], p, rc);
        const uint64_t s2 = kernels_detail::square_mod_lazy(s, p, rc);
        r[order[i]] = kernels_detail::mul_mod_with<Cmov>(s2, t, p, rc);
    }
}

// 2^-e mod p[i] for N lanes of different odd moduli, each with its own reciprocal, and one
// exponent e > 0 whose top bit is `top`: left to right from the lanes' start at 2^-v (v the
// leading `lead` bits), a square for every further bit, halved for a set bit as in the few-lane
// form (the quotient moved to x's parity makes x^2 - qp even). The bit is the same for every
// lane, so its branch is too, and the lanes' chains do not wait on each other.
template <bool Cmov, uint32_t N>
void inverse_pow2_primes_lanes(uint64_t* r, const uint64_t* primes, uint64_t e, int top, int lead)
{
    uint64_t x[N], p[N];
    estimate_t rc[N];
    const uint32_t v = uint32_t(e >> (top + 1 - lead));
    for (uint32_t i = 0; i < N; ++i) {
        p[i] = primes[i];
        rc[i] = estimate_t(1) / estimate_t(int64_t(p[i]));   // as set_prime_context forms it
        x[i] = kernels_detail::inverse_power_start(v, p[i]);
    }
    for (int bit = top - lead; bit >= 0; --bit) {
        if ((e >> bit) & 1) {
#pragma GCC unroll 8
            for (uint32_t i = 0; i < N; ++i) {
                const estimate_t xf = estimate_t(int64_t(x[i]));
                const uint64_t q = uint64_t(kernels_detail::round_to_int((xf * xf) * rc[i]));
                const uint64_t q_used = q + ((q ^ x[i]) & 1);
                const uint64_t diff = kernels_detail::sqr_lo64(x[i]) - kernels_detail::mul_lo64(q_used, p[i]);
                x[i] = uint64_t(int64_t(diff) >> 1);
            }
        } else {
#pragma GCC unroll 8
            for (uint32_t i = 0; i < N; ++i)
                x[i] = kernels_detail::square_mod_lazy(x[i], p[i], rc[i]);
        }
    }
    for (uint32_t i = 0; i < N; ++i)
        r[i] = kernels_detail::correct<Cmov>(x[i], p[i]);
}

template <bool Cmov>
void inverse_pow2_primes_portable(uint64_t* r, const uint64_t* primes, uint32_t n, uint64_t e)
{
    const int top = 63 - __builtin_clzll(e);
    const int lead = top + 1 < 4 ? top + 1 : 4;   // v < 16
    in_parts(n, [&](uint32_t first, uint32_t m) {
        uint64_t* const rr = r + first;
        const uint64_t* const pp = primes + first;
        switch (m) {
        case 1: inverse_pow2_primes_lanes<Cmov, 1>(rr, pp, e, top, lead); break;
        case 2: inverse_pow2_primes_lanes<Cmov, 2>(rr, pp, e, top, lead); break;
        case 3: inverse_pow2_primes_lanes<Cmov, 3>(rr, pp, e, top, lead); break;
        case 4: inverse_pow2_primes_lanes<Cmov, 4>(rr, pp, e, top, lead); break;
        case 5: inverse_pow2_primes_lanes<Cmov, 5>(rr, pp, e, top, lead); break;
        case 6: inverse_pow2_primes_lanes<Cmov, 6>(rr, pp, e, top, lead); break;
        case 7: inverse_pow2_primes_lanes<Cmov, 7>(rr, pp, e, top, lead); break;
        default: inverse_pow2_primes_lanes<Cmov, 8>(rr, pp, e, top, lead); break;
        }
    });
}

}  // namespace

void inverse_pow2_primes(uint64_t* r, const uint64_t* primes, uint32_t n, uint64_t e)
{
    if (e == 0) {
        for (uint32_t i = 0; i < n; ++i)
            r[i] = 1;
        return;
    }
#if QUERNEL_IFMA_KERNELS
    if (kernels_detail::ifma_lanes)
        return kernels_detail::ifma_inverse_pow2_primes(r, primes, n, e);
#endif
    if constexpr (kernels_detail::sse2_prime_lanes)
        return kernels_detail::sse2_inverse_pow2_primes(r, primes, n, e);
    inverse_pow2_primes_portable<build_uses_cmov>(r, primes, n, e);
}

namespace kernels_detail {

// The SSE2 lanes' set-up, in the build's own instructions: per block of eight primes (spare lanes
// at p = 3) the moduli, reciprocals and starts, and once the exponent's steps, high bit first.
void sse2_inverse_pow2_primes(uint64_t* r, const uint64_t* primes, uint32_t n, uint64_t e)
{
    if (e == 0) {
        for (uint32_t i = 0; i < n; ++i)
            r[i] = 1;
        return;
    }
    const int top = 63 - __builtin_clzll(e);
    const int lead = top + 1 < 4 ? top + 1 : 4;   // v < 16
    const uint32_t v = uint32_t(e >> (top + 1 - lead));
    uint8_t halve[64];
    uint32_t steps = 0;
    for (int bit = top - lead; bit >= 0; --bit)
        halve[steps++] = uint8_t((e >> bit) & 1);
    constexpr uint32_t block = 8;
    for (uint32_t first = 0; first < n; first += block) {
        const uint32_t m = n - first < block ? n - first : block;
        const uint32_t pairs = (m + 1) / 2;
        uint64_t value[block], modulus[block];
        estimate_t rc[block];
        for (uint32_t i = 0; i < 2 * pairs; ++i) {
            modulus[i] = 3;
            if (i < m)
                modulus[i] = primes[first + i];
            rc[i] = estimate_t(1) / estimate_t(int64_t(modulus[i]));
            value[i] = inverse_power_start(v, modulus[i]);
        }
        switch (pairs) {
        case 1: sse2_inverse_pow2_steps<1>(value, modulus, rc, halve, steps); break;
        case 2: sse2_inverse_pow2_steps<2>(value, modulus, rc, halve, steps); break;
        case 3: sse2_inverse_pow2_steps<3>(value, modulus, rc, halve, steps); break;
        default: sse2_inverse_pow2_steps<4>(value, modulus, rc, halve, steps); break;
        }
        for (uint32_t i = 0; i < m; ++i)
            r[first + i] = value[i];
    }
}

void portable_inverse_pow2_primes(uint64_t* r, const uint64_t* primes, uint32_t n, uint64_t e)
{
    if (e == 0) {
        for (uint32_t i = 0; i < n; ++i)
            r[i] = 1;
        return;
    }
    inverse_pow2_primes_portable<build_uses_cmov>(r, primes, n, e);
}

}  // namespace kernels_detail

void pow2mod_lanes(uint64_t* r, const uint64_t* e, uint32_t n)
{
#if QUERNEL_IFMA_KERNELS
    if (kernels_detail::lanes_in_ifma())
        return kernels_detail::ifma_pow2_lanes(r, e, nullptr, n);
#endif
    for (uint32_t i = 0; i < n; i += lane_block)
        pow2mod_block<build_uses_cmov, false>(r + i, e + i, nullptr, n - i < lane_block ? n - i : lane_block);
}

void pow2mod_signed_lanes(uint64_t* r, const uint64_t* e, const uint8_t* negative, uint32_t n)
{
#if QUERNEL_IFMA_KERNELS
    if (kernels_detail::lanes_in_ifma())
        return kernels_detail::ifma_pow2_lanes(r, e, negative, n);
#endif
    for (uint32_t i = 0; i < n; i += lane_block)
        pow2mod_block<build_uses_cmov, true>(r + i, e + i, negative + i, n - i < lane_block ? n - i : lane_block);
}

void powmod_lanes(uint64_t* r, const uint64_t* a, const uint64_t* e, uint32_t n)
{
#if QUERNEL_IFMA_KERNELS
    if (kernels_detail::lanes_in_ifma())
        return kernels_detail::ifma_pow_lanes(r, a, e, n);
#endif
    for (uint32_t i = 0; i < n; i += lane_block) {
        const uint32_t m = n - i < lane_block ? n - i : lane_block;
        // Left to right each lane's products wait on each other; with one or two lanes the
        // right-to-left form, whose products do not wait on the squares, is the faster.
        if (m >= 3 && e[i] > 1 && one_exponent(e + i, m))
            powmod_shared_block<build_uses_cmov>(r + i, a + i, e[i], m);
        else
            powmod_block<build_uses_cmov>(r + i, a + i, e + i, m);
    }
}

uint64_t powmod_x86(uint64_t a, uint64_t e)
{
    return kernels_detail::powmod_x86_form<build_uses_cmov>(a, e);
}

uint64_t powmod_sse2(uint64_t a, uint64_t e)
{
    return kernels_detail::powmod_sse2_form<build_uses_cmov>(a, e);
}
