// Per-k tables of the Proth and Riesel modes, built once from the candidate model: the Jacobi
// bit tables and reciprocals of the quadratic-residue filter, the standard set's shortcuts
// (k*2^akequiv split to fit the product kernel, gcds with its periods), the verdicts of the
// current prime (akmask, kmaskcnt), and gcds with kpowerlcm from a table. The filter and the
// Pohlig-Hellman search both read them.
#include "core/per_k_tables.h"

#include <iostream>
#include <vector>

#include "arith/number_theory.h"
#include "base/options.h"

uint8_t* akjacobi[MAX_K];
uint64_t ak2powa[MAX_K][2];
bool akmask[MAX_K];
bool standard_kpowers = false;
uint32_t kmaskcnt = 0;
uint8_t standard_period_gcd[11][standard_lcm + 1];
uint8_t akparity[MAX_K];
uint64_t parity_prime = 0;
estimate_t akreciprocal[MAX_K];

namespace {

constexpr int32_t jacobi_table_limit = 1000000;   // k below this get a table

struct StandardK {
    int32_t k;
    uint32_t equiv;
    uint32_t power;
};
constexpr StandardK standard_set[11] = {
    {4847, 15, 24},  {10223, 5, 12}, {19249, 14, 36}, {21181, 20, 24},
    {22699, 46, 72}, {24737, 7, 24}, {27653, 33, 36}, {28433, 1, 24},
    {33661, 0, 24},  {55459, 10, 12}, {67607, 3, 8},
};

// Bit table of (m/k) = +1 for 0 <= m < k, k odd and positive. The Jacobi symbol is the product
// of Legendre symbols over k's prime factors; each Legendre table comes from the squares
// modulo its prime, so the whole table costs a few passes over k instead of k gcd-like walks.
uint8_t* build_jacobi_table(uint32_t k)
{
    uint8_t* table = new uint8_t[(k + 7) >> 3]();
    struct Factor {
        uint32_t q;
        bool odd_exponent;
        std::vector<int8_t> legendre;   // (r/q) for 0 <= r < q
    };
    std::vector<Factor> factors;
    uint32_t rest = k;
    for (uint32_t q = 3; q * q <= rest; q += 2) {
        if (rest % q != 0)
            continue;
        uint32_t e = 0;
        while (rest % q == 0) {
            rest /= q;
            ++e;
        }
        factors.push_back({q, (e & 1) != 0, {}});
    }
    if (rest > 1)
        factors.push_back({rest, true, {}});
    for (Factor& f : factors) {
        if (!f.odd_exponent)
            continue;
        f.legendre.assign(f.q, -1);
        f.legendre[0] = 0;
        for (uint64_t x = 1; x <= f.q / 2; ++x)
            f.legendre[x * x % f.q] = 1;
    }
    std::vector<uint32_t> residue(factors.size(), 0);   // m mod q, advanced with m
    for (uint32_t m = 0; m < k; ++m) {
        int value = 1;
        for (size_t i = 0; i < factors.size(); ++i) {
            const uint32_t r = residue[i];
            if (r == 0)
                value = 0;
            else if (factors[i].odd_exponent)
                value *= factors[i].legendre[r];
            residue[i] = r + 1 == factors[i].q ? 0 : r + 1;
        }
        if (value == 1)
            table[m >> 3] |= uint8_t(1u << (m & 7));
    }
    return table;
}

bool model_is_standard_set()
{
    if (mode != MODE_PROTH || num_k != 11)
        return false;
    for (uint32_t l = 0; l < 11; ++l) {
        const StandardK& s = standard_set[l];
        if (ak[l] != s.k || akequiv[l] != s.equiv || akpower[l] != s.power)
            return false;
    }
    return true;
}

}  // namespace

void initialize_proth_riesel()
{
    if (verbose >= 1)
        std::cout << "Initializing jacobi symbols..." << std::flush;
    for (uint32_t l = 0; l < MAX_K; ++l) {
        delete[] akjacobi[l];   // only a repeated initialisation finds one
        akjacobi[l] = nullptr;
        if (l >= num_k)
            continue;
        const int32_t k = ak[l];
        if (k >= jacobi_table_limit) {
            alegk[l] = 0;
            continue;
        }
        // Reciprocity needs an odd positive k: an even or non-positive k gets no table and
        // only the order test judges it.
        if (k >= 1 && (k & 1) != 0) {
            akjacobi[l] = build_jacobi_table(uint32_t(k));
            akreciprocal[l] = estimate_t(1) / estimate_t(k);
        }
    }
    if (verbose >= 1)
        std::cout << " Done" << std::endl;

    standard_kpowers = false;
    if (!model_is_standard_set())
        return;
    standard_kpowers = true;
    for (uint32_t l = 0; l < 11; ++l) {
        const uint32_t e = akequiv[l];
        const int64_t k = ak[l];
        ak2powa[l][0] = uint64_t(k) << (e < 23 ? e : 23);
        ak2powa[l][1] = e > 23 ? uint64_t(1) << (e - 23) : 0;
        for (uint32_t g = 0; g <= standard_lcm; ++g)
            standard_period_gcd[l][g] = uint8_t(g == 0 ? 0 : gcd32(akpower[l], g));
    }
}

namespace {

// gcd(r, kpowerlcm) for every r below kpowerlcm, for the value of kpowerlcm it was built for
// (the driver sets it once, tests many times): one division of x instead of Euclid's several.
constexpr uint32_t lcm_table_limit = 65535;
std::vector<uint16_t> lcm_gcd_table;
uint32_t lcm_gcd_table_for = 0;

}  // namespace

uint32_t lcm_gcd(uint64_t x)
{
    const uint32_t K = kpowerlcm;
    if (K == 0 || K > lcm_table_limit)
        return gcd6432(x, K);
    if (lcm_gcd_table_for != K) {
        lcm_gcd_table.resize(K);
        for (uint32_t r = 0; r < K; ++r)
            lcm_gcd_table[r] = uint16_t(gcd32(K, r));
        lcm_gcd_table_for = K;
    }
    return lcm_gcd_table[mod6432(x, K)];
}
