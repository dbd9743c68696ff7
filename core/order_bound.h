#pragma once
// A multiple B of the order of 2 modulo the current prime, from the factors of p - 1 that the
// prime source already knows, and the factor groups of the Pohlig-Hellman split of B.
#include <cstdint>

extern uint32_t ao2bfactors[65];   // the groups, closed by an entry 0
extern uint32_t o2bfactors;        // number of groups

// p is the prime the prime source handed out last, with its per-prime context set.
uint64_t order_2_bound(uint64_t p);
