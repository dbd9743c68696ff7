#pragma once
// Pohlig-Hellman search: the discrete logarithm of every remaining k is solved modulo the
// product of the leading factor groups of the order bound, the residues are combined by the
// Chinese remainder theorem, and one giant-step walk shared by all k reports the hits.
#include <cstdint>

#include "core/candidates.h"

// False, with nothing changed, when the selected groups multiply to 4 or less, or when the
// combined modulus with the k periods would not fit 32 bits (the plain search then runs).
bool sph_idea(uint64_t p, uint64_t B);
void check_factors_sph(uint64_t p, uint32_t L, uint32_t Mc, const uint32_t Y[MAX_K], const uint32_t X[MAX_K]);

// The leading groups of the current order bound that sph_idea selects: their product M,
// their number, and whether sph_idea will search with them (rather than decline); when it
// will, L = lcm(M, kpowerlcm), the modulus of the final walk's classes.
struct sph_selection_t {
    uint64_t M;
    uint32_t selected;
    bool searches;
    uint64_t L;
};
sph_selection_t sph_select();

// Powers the filter's order test raised on its way for a prime that sph_idea will search,
// so that sph_idea need not raise its targets: for the k with have[l] set, shifted[l] =
// (x*2^akequiv)^(B/M), x the search's base of the k; and z = 2^(B/M). sph_idea takes them
// only for the p and B stored with them, and only when every k it searches has one.
struct sph_handover_t {
    bool valid;
    uint64_t p, B, M, z;
    uint64_t shifted[MAX_K];
    bool have[MAX_K];
};
extern sph_handover_t sph_handover;

// What the last sph_idea call did, for tests and benchmarks; writing it costs a few stores
// per group.
struct sph_info_t {
    uint64_t M;                 // product of the selected groups (also when declined)
    uint32_t selected;          // number of groups selected
    uint32_t group_m[64];       // per selected group: the stride m of the table it used
    uint32_t group_entries[64]; // per selected group: entries stored, 0 when it reused a table
    uint32_t L;                 // lcm(M, kpowerlcm) handed to the final walk
    uint32_t G;                 // giant stride of the final walk
};
extern sph_info_t sph_info;
extern uint64_t sph_search_primes;   // primes handled by sph_idea (returned true) since the start
