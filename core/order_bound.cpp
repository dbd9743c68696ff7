// Order bound of 2: p - 1 is split into copies of its known prime factors (2, the primes 3 to
// 29 by trial, the window's list from 31 up), and every copy that the order of 2 does not need
// (2^(B/q) = 1) is divided out of B. The kept copies are then packed into the factor groups
// that the Pohlig-Hellman search solves one by one. Divisibility by the fixed small primes is a
// multiply by the inverse modulo 2^64 and a compare, which stays cheap on 32-bit processors.
#include "core/order_bound.h"

#include "arith/kernels.h"
#include "arith/prime_source.h"
#include "core/candidates.h"
#include "core/giant_table.h"

uint32_t ao2bfactors[65];
uint32_t o2bfactors = 0;

namespace {

// d^-1 modulo 2^64 for odd d, by Newton steps (each doubles the correct low bits).
constexpr uint64_t inverse_mod_2_64(uint64_t d)
{
    uint64_t x = d;   // correct to 3 bits for odd d
    for (int i = 0; i < 5; ++i)
        x *= 2 - d * x;
    return x;
}

struct SmallPrime {
    uint32_t d;
    uint64_t inverse;   // d^-1 mod 2^64
    uint64_t limit;     // the largest multiple-of-d quotient: x is divisible by d iff x*inverse <= limit
};

constexpr SmallPrime make_small(uint32_t d) { return {d, inverse_mod_2_64(d), ~uint64_t(0) / d}; }

constexpr SmallPrime small_primes[9] = {make_small(3),  make_small(5),  make_small(7),
                                        make_small(11), make_small(13), make_small(17),
                                        make_small(19), make_small(23), make_small(29)};

const std::vector<uint32_t> no_factors;

}  // namespace

namespace {

// 1. Factor list: one entry per copy, primes ascending, closed by 0, into list. At most 63
// copies divide a 64-bit number, so the 65 places always suffice. Returns the number of copies.
uint32_t list_factors(uint64_t pm1, uint32_t* list)
{
    uint32_t count = 0;
    uint64_t rest = pm1;   // p - 1 divided by the listed copies
    list[count++] = 2;
    rest >>= 1;
    while (rest != 0 && (rest & 1) == 0) {
        list[count++] = 2;
        rest >>= 1;
    }
    for (const SmallPrime& sp : small_primes) {
        for (;;) {
            const uint64_t quotient = rest * sp.inverse;
            if (quotient > sp.limit)
                break;
            list[count++] = sp.d;
            rest = quotient;
        }
    }
    const std::vector<uint32_t>* found = pminus1_list(uint32_t(sievewindowindex));
    const std::vector<uint32_t>& window_list = found == nullptr ? no_factors : *found;
    for (const uint32_t q : window_list) {
        // A listed prime always divides p - 1; testing the first copy too keeps B exact even if not.
        // rest/q from q's reciprocal is exact when q divides rest, and its product by q says
        // whether q does: no 64-bit divisions, library calls in 32-bit builds.
        if (q <= 1)
            continue;
        const estimate_t recip = estimate_t(1) / estimate_t(q);
        for (;;) {
            const uint64_t quotient = quotient_by_reciprocal(rest, recip);
            if (quotient * q != rest)
                break;
            list[count++] = q;
            rest = quotient;
        }
    }
    list[count] = 0;
    return count;
}

// 2. Reduction. The order of 2 divides p - 1, so of a listed prime q with e copies it needs
// the least v with 2^((p-1)/q^(e-v)) = 1; all e when 2^((p-1)/q) != 1. The unneeded copies
// are dropped from the first (their entries become 0), and the first kept copy carries the kept
// power in kept_power. That is the B of dividing the copies out one by one, but the powers of
// the primes no longer wait on each other and are raised side by side. Returns B.
uint64_t reduce_copies(uint64_t p, uint32_t* list, uint32_t count, uint64_t* kept_power)
{
    const uint64_t pm1 = p - 1;
    uint32_t first[65], copies[65];   // per distinct prime: its first copy and their number
    uint32_t distinct = 0;
    for (uint32_t i = 0; i < count;) {
        uint32_t j = i;
        while (list[j] == list[i])
            ++j;
        first[distinct] = i;
        copies[distinct++] = j - i;
        i = j;
    }
    // Lane per distinct prime q with e copies: x = 2^((p-1)/q^e), whose order is q^v with v the
    // copies the order needs; raising x to q until it reaches 1 counts them, and the last
    // power need not be raised, since x^(q^e) = 2^(p-1) = 1. For q = 2, 2^((p-1)/2) = (2/p) is
    // known from p mod 8: when it is -1 all copies are needed and the lane raises nothing.
    const uint32_t p8 = uint32_t(p) & 7;
    const bool two_is_residue = p8 == 1 || p8 == 7;
    uint64_t lane_exp[65], lane_value[65];   // lanes 0 .. distinct - 1, each set below
    for (uint32_t d = 0; d < distinct; ++d) {
        const uint32_t q = list[first[d]];
        if (q == 2) {
            lane_exp[d] = two_is_residue ? pm1 >> copies[d] : 0;
        } else {
            uint64_t qe = q;
            for (uint32_t c = 1; c < copies[d]; ++c)
                qe *= q;
            lane_exp[d] = exact_quotient(pm1, qe);   // no 64-bit library division in 32-bit builds
        }
    }
    pow2mod_lanes(lane_value, lane_exp, distinct);
    uint64_t B = pm1;
    for (uint32_t d = 0; d < distinct; ++d) {
        const uint32_t q = list[first[d]];
        const uint32_t e = copies[d];
        uint32_t needed = e;   // copies of q in the order
        if (q != 2 || two_is_residue) {
            uint64_t x = lane_value[d];
            needed = 0;
            while (x != 1 && ++needed < e)
                x = q == 2 ? mul_mod_p(x, x) : powmod(x, q);
        }
        const uint32_t i = first[d];
        for (uint32_t c = 0; c < e - needed; ++c) {
            list[i + c] = 0;
            B = exact_quotient(B, q);
        }
        if (needed != 0) {
            uint64_t power = 1;
            for (uint32_t c = 0; c < needed; ++c)
                power *= q;
            kept_power[i + e - needed] = power;
        }
    }
    return B;
}

// 3. Grouping of the kept copies into ao2bfactors. Both bounds are 64-bit so that hash_bits up
// to 31 cannot overflow them.
void group_copies(const uint32_t* list, uint32_t count, const uint64_t* kept_power)
{
    const uint32_t h = hash_bits <= 0 ? 0 : hash_bits >= 31 ? 31 : uint32_t(hash_bits);
    const uint64_t start_bound = uint64_t(1) << (2 * h);
    const uint64_t half_span = uint32_t(nhigh - nlow) / 2;
    const uint64_t merge_cap = h == 0 ? 0 : uint64_t(1) << (2 * h - 1);
    const uint64_t merge_limit = half_span < merge_cap ? half_span : merge_cap;
    constexpr uint64_t merge_threshold = 29999;

    uint32_t groups = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t q = list[i];
        if (q == 0 || q > start_bound)
            continue;
        if (groups == 0) {
            ao2bfactors[groups++] = q;
            continue;
        }
        const uint32_t prev = i == 0 ? 0 : list[i - 1];
        const uint32_t next = list[i + 1];
        const uint64_t newest = ao2bfactors[groups - 1];
        const uint64_t t = uint64_t(q) * newest;
        bool merge;
        if (prev != q) {
            if (t > merge_threshold)
                merge = false;
            else if (next != q)
                merge = true;
            else
                merge = kept_power[i] * newest <= merge_threshold;
        } else {
            merge = t <= merge_threshold || newest > q;
        }
        if (!merge)
            ao2bfactors[groups++] = q;
        else if (t < merge_limit)
            ao2bfactors[groups - 1] = uint32_t(t);
        // else: the merged group would reach the limit, so this copy stays out of every group
    }
    ao2bfactors[groups] = 0;
    o2bfactors = groups;
}

}  // namespace

uint64_t order_2_bound(uint64_t p)
{
    if (p < 3) {   // outside the domain; answer without looping
        ao2bfactors[0] = 0;
        o2bfactors = 0;
        return 1;
    }
    uint32_t list[65];
    const uint32_t count = list_factors(p - 1, list);
    uint64_t kept_power[65];
    const uint64_t B = reduce_copies(p, list, count, kept_power);
    group_copies(list, count, kept_power);
    return B;
}
