#pragma once
// Integer number theory of the sieve core: gcds, a modular inverse for the Chinese remainder
// step, and the Jacobi symbol for the quadratic-residue tables. No state, no checks: the
// callers keep to the preconditions.
#include <cstdint>

uint32_t gcd32(uint32_t a, uint32_t b);       // b != 0 (b = 0 gives a)
uint32_t gcd6432(uint64_t a, uint32_t b);     // b != 0 (b = 0 gives a, or 0 above 2^32 - 1)
uint32_t multinv32(uint32_t a, uint32_t m);   // a != 0 (gives 0), both below 2^31; 1 when a divides m
int jacobi(uint32_t a, uint32_t n);           // n odd; +1, -1, or 0 for a common factor
