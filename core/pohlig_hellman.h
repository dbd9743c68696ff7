#pragma once
// Pohlig-Hellman search: the discrete logarithm of every remaining k is solved modulo the
// product of the leading factor groups of the order bound, the residues are combined by the
// Chinese remainder theorem, and one giant-step walk shared by all k reports the hits.
#include <cstdint>

#include "core/candidates.h"

// False, with nothing changed, when the selected groups multiply to 4 or less.
bool sph_idea(uint64_t p, uint64_t B);
void check_factors_sph(uint64_t p, uint32_t L, uint32_t Mc, const uint32_t Y[MAX_K], const uint32_t X[MAX_K]);
