#include "core/order_bound.h"

// Placeholder: the order bound is being built.
uint32_t ao2bfactors[65];
uint32_t o2bfactors = 0;

uint64_t order_2_bound(uint64_t p) { return p - 1; }
