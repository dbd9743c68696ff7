#pragma once
// Products and powers modulo the current prime p <= 2^50. Every kernel forms the product
// exactly modulo 2^64, estimates the quotient by p in x87 floating point from a reciprocal
// computed once per prime, converts the estimate with rounding to nearest, and makes one
// conditional correction by adding p. Operands are read as signed 64-bit values.
#include <cstdint>

// Per-prime context: set by set_prime_context right before a mode's per-prime function.
extern uint64_t globalp[2];        // p in both lanes
extern long double p_reciprocal;   // 1/p at the unit's precision
extern double bdivp;               // b/p for the fixed multiplier b of mul_mod_p_b

void set_prime_context(uint64_t p);
void clear_prime_context();

// Working cells of the square and power kernels.
extern uint64_t x86_a, x86_b;
extern uint64_t sse2_a[2];

uint64_t mul_mod_p(uint64_t a, uint64_t b);     // a*b mod p
uint64_t mul_mod_p_b(uint64_t a, uint64_t b);   // a*b mod p, with bdivp = b/p set by the caller
void square_mod_p_x86();                        // x86_a <- x86_a^2 mod p
void square_mod_p_sse2();                       // sse2_a[0] <- sse2_a[0]^2 mod p
void sqr_mul_mod_p();                           // x86_a <- x^2, x86_b <- r*x (old x)
void sqr_mul_mod_p_sse2();                      // lane 0 <- x^2, lane 1 <- r*x (old x)
uint64_t pow2mod(uint64_t e);                   // 2^e mod p
uint64_t powmod_x86(uint64_t a, uint64_t e);    // a^e mod p; e = 1 returns a unchanged
uint64_t powmod_sse2(uint64_t a, uint64_t e);   // the same, two-lane steps

// The general power every caller uses: the SSE2 routine in builds with the SSE2 option.
uint64_t powmod(uint64_t a, uint64_t e);
