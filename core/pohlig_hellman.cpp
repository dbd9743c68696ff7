#include "core/pohlig_hellman.h"

// Placeholder: the Pohlig-Hellman search is being built.
bool sph_idea(uint64_t, uint64_t) { return false; }
void check_factors_sph(uint64_t, uint32_t, uint32_t, const uint32_t*, const uint32_t*) {}
