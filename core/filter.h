#pragma once
// The per-prime filter of the Proth and Riesel modes: a quadratic-residue test from the per-k
// Jacobi tables and an order test against the order bound rule out the k that the prime
// cannot divide; the rest go to the Pohlig-Hellman or the plain search.
#include <cstdint>

void test_idea(uint64_t p);

// The filter and order test of test_idea without the searches: rewrites akmask and kmaskcnt
// for p (context set) and its order bound B, and counts the ruled-out k in stat_whackedk.
void mark_possible_k(uint64_t p, uint64_t B);
