#pragma once
// Per-k tables and the per-prime filter of the Proth and Riesel modes: a quadratic-residue
// test from per-k Jacobi tables and an order test against the order bound rule out the k that
// the prime cannot divide; the rest go to the Pohlig-Hellman or the plain search.
#include <cstdint>

#include "core/candidates.h"

extern uint8_t* akjacobi[MAX_K];
extern uint64_t ak2powa[MAX_K][2];
extern bool akmask[MAX_K];
extern bool standard_kpowers;
extern uint32_t kmaskcnt;

void initialize_proth_riesel();
void test_idea(uint64_t p);
