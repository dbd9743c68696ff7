#pragma once
// Per-k tables of the Proth and Riesel modes, built once per process from the candidate model,
// and the verdicts of the current prime, shared by the filter and the Pohlig-Hellman search.
#include <cstdint>

#include "arith/kernels.h"
#include "arith/number_theory.h"
#include "core/candidates.h"

extern uint8_t* akjacobi[MAX_K];   // bit m set when (m/k) = +1; null when the filter is off
extern estimate_t akreciprocal[MAX_K];   // 1/k for the k with a table: p mod k per prime
extern uint64_t ak2powa[MAX_K][2];       // the standard set's k*2^akequiv as two factors
extern bool akmask[MAX_K];               // the k still possible at the current prime
extern bool standard_kpowers;            // the model is the standard 11-k set
extern uint32_t kmaskcnt;                // how many akmask entries are set
// What the filter learnt of the parity of n at the prime parity_prime, for the plain search:
// 1 + the parity of every n that prime can divide for the k, 0 when it is not known.
extern uint8_t akparity[MAX_K];
extern uint64_t parity_prime;

void initialize_proth_riesel();
// gcd(akpower, g) of the standard set for every g up to its kpowerlcm, 72: g = gcd(B, 72)
// divides 72, so the filter reads it instead of running Euclid's algorithm per k and prime.
constexpr uint32_t standard_lcm = 72;
extern uint8_t standard_period_gcd[11][standard_lcm + 1];

// gcd(akpower[l], g) for a divisor g of kpowerlcm: read from a table for the standard set.
// Inline: the filter asks for it for every k at every prime.
inline uint32_t period_gcd(uint32_t l, uint32_t g)
{
    return standard_kpowers && g <= standard_lcm ? standard_period_gcd[l][g] : gcd32(akpower[l], g);
}
// gcd(x, kpowerlcm) for kpowerlcm not 0.
uint32_t lcm_gcd(uint64_t x);
