#pragma once
// Per-k tables and the per-prime filter of the Proth and Riesel modes: a quadratic-residue
// test from per-k Jacobi tables and an order test against the order bound rule out the k that
// the prime cannot divide; the rest go to the Pohlig-Hellman or the plain search.
#include <cstdint>

#include "core/candidates.h"

extern uint8_t* akjacobi[MAX_K];   // bit m set when (m/k) = +1; null when the filter is off
extern uint64_t ak2powa[MAX_K][2];
extern bool akmask[MAX_K];
extern bool standard_kpowers;
extern uint32_t kmaskcnt;

void initialize_proth_riesel();
// gcd(akpower[l], g) for a divisor g of kpowerlcm: read from a table for the standard set.
uint32_t period_gcd(uint32_t l, uint32_t g);
// gcd(x, kpowerlcm) for kpowerlcm not 0.
uint32_t lcm_gcd(uint64_t x);
void test_idea(uint64_t p);

// The filter and order test of test_idea without the searches: rewrites akmask and kmaskcnt
// for p (context set) and its order bound B, and counts the ruled-out k in stat_whackedk.
void mark_possible_k(uint64_t p, uint64_t B);
