#include "core/factor_output.h"

// Placeholder: the factor output is being built.
void output_factor(uint64_t, uint32_t, uint32_t, uint32_t) {}
bool write_tqr(const std::string&, uint64_t) { return false; }
