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

uint64_t order_2_bound(uint64_t p)
{
    if (p < 3) {   // outside the domain; answer without looping
        ao2bfactors[0] = 0;
        o2bfactors = 0;
        return 1;
    }
    const uint64_t pm1 = p - 1;

    // 1. Factor list: one entry per copy, primes ascending, closed by 0. At most 63 copies
    // divide a 64-bit number, so the 65 places always suffice.
    uint32_t list[65];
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
    const auto found = mappminus1factors.find(uint32_t(sievewindowindex));
    const std::vector<uint32_t>& window_list = found == mappminus1factors.end() ? no_factors : found->second;
    for (const uint32_t q : window_list) {
        // A listed prime always divides p - 1; testing the first copy too keeps B exact even if not.
        while (q > 1 && rest % q == 0) {
            list[count++] = q;
            rest /= q;
        }
    }
    list[count] = 0;

    // 2. Reduction: copies of a prime are tested from the first; the first copy the order needs
    // keeps itself and every later copy of that prime.
    uint64_t kept_power[65];
    uint64_t B = pm1;
    for (uint32_t i = 0; i < count;) {
        const uint32_t q = list[i];
        const uint64_t reduced = B / q;
        if (pow2mod(reduced) == 1) {
            B = reduced;
            list[i] = 0;
            ++i;
            continue;
        }
        uint64_t power = 1;
        uint32_t j = i;
        while (list[j] == q) {
            power *= q;
            ++j;
        }
        kept_power[i] = power;
        i = j;
    }

    // 3. Grouping. Both bounds are 64-bit so that hash_bits up to 31 cannot overflow them.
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
    return B;
}
