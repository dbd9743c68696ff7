#pragma once
// Integer number theory of the sieve core: gcds, a modular inverse for the Chinese remainder
// step, the Jacobi symbol for the quadratic-residue tables, and the remainder of a 64-bit
// number by a 32-bit one. No state, no checks: the callers keep to the preconditions.
#include <cstdint>

// x mod d for d != 0. 32-bit builds take two 32-bit divisions in place of the library's 64-bit
// one: the high half's remainder is below d, so the second division cannot overflow.
inline uint32_t mod6432(uint64_t x, uint32_t d)
{
#if defined(__i386__)
    const uint32_t hi = uint32_t(x >> 32) % d;
    uint32_t q, r;
    __asm__("divl %4" : "=a"(q), "=d"(r) : "a"(uint32_t(x)), "d"(hi), "rm"(d));
    (void)q;
    return r;
#else
    return uint32_t(x % d);
#endif
}

uint32_t gcd32(uint32_t a, uint32_t b);       // b != 0 (b = 0 gives a)
uint32_t gcd6432(uint64_t a, uint32_t b);     // b != 0 (b = 0 gives a, or 0 above 2^32 - 1)
uint32_t multinv32(uint32_t a, uint32_t m);   // a != 0 (gives 0), both below 2^31; 1 when a divides m
int jacobi(uint32_t a, uint32_t n);           // n odd; +1, -1, or 0 for a common factor
