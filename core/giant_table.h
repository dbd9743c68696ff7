#pragma once
// The giant-step hash table shared by the searches of the Proth and Riesel modes (open
// addressing, linear probing, 16-bit tags, 0 = empty) and the plain baby-step giant-step
// search over every k still possible at a prime.
#include <cstdint>

extern int32_t hash_bits;     // 2^hash_bits slots, chosen once by the driver
extern uint64_t* ahash;       // residues
extern uint16_t* ahashexp;    // tags, 0 = empty slot
extern uint64_t gstep;        // giant-step multiplier of the current search
extern uint64_t twoinvpow;    // baby-step multiplier of the current k

void store_hash(uint64_t v, uint32_t tag);
uint16_t lookup_hash(uint64_t v, uint32_t skip);
void check_factors(uint64_t p);
