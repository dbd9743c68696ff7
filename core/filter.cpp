#include "core/filter.h"

// Placeholder: the filter is being built.
uint8_t* akjacobi[MAX_K];
uint64_t ak2powa[MAX_K][2];
bool akmask[MAX_K];
bool standard_kpowers = false;
uint32_t kmaskcnt = 0;

void initialize_proth_riesel() {}
void test_idea(uint64_t) {}
