#include "core/giant_table.h"

// Placeholder: the giant-step table and the plain search are being built.
int32_t hash_bits = 0;
uint64_t* ahash = nullptr;
uint16_t* ahashexp = nullptr;
uint64_t gstep = 0;
uint64_t twoinvpow = 0;

void store_hash(uint64_t, uint32_t) {}
uint16_t lookup_hash(uint64_t, uint32_t) { return 0; }
void check_factors(uint64_t) {}
