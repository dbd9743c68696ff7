#pragma once
// The candidate file of the Proth and Riesel modes and the k/n model read from it: up to 104 k,
// each with its ascending n still candidates, and the per-k periods, residue classes and
// moduli from which the per-prime work derives its searches.
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t MAX_K = 104;   // capacity of every per-k table

extern uint32_t num_k;
extern uint32_t nlow;
extern uint32_t nhigh;            // 20000000 until a candidate file is read
extern uint32_t kpowerlcm;
extern uint32_t kmodlcm;
extern uint32_t regular_grange;

extern int32_t ak[MAX_K];
extern std::vector<uint32_t> aunfacset[MAX_K];
// A k read without any n of its own (a "k=" line alone, as the writer leaves a k whose n were
// all factored), or whose only n is 0, has akpower 0 and takes no part in the per-k analysis
// or the per-prime work (akmod 0, aknres 0). An n of 0 needs no sieving: k*2^0+-1 <= 2^30
// has no prime factor of 10^9 or more. akpower is the gcd of the k's differences (its n for a
// single n), or a divisor of it when the periods' lcm would exceed 20000: kpowerlcm is then at
// most 20000, unless every k has the same period.
extern uint32_t akpower[MAX_K];
extern uint32_t akequiv[MAX_K];
extern int32_t alegk[MAX_K];
extern uint32_t akmod[MAX_K];
extern uint32_t aknres[MAX_K];
extern uint32_t akares[MAX_K][10];

// Reads the candidate file into the model. False after a refusal, which is printed as lines on
// standard output: a file that cannot be opened (model untouched), more than 104 k (header as
// read, no n), or a file that is not a valid candidate file (one line naming the file, the
// line and token, and what is wrong; the model is left empty with num_k 0).
bool read_db(const std::string& name);
// False when the rewrite failed; the old file then stays as it was.
bool dump_db(const std::string& name);
