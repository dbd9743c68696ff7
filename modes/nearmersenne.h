#pragma once
// The near-Mersenne mode: 2^a - 2^b + 1 for nm_alow <= a <= nm_ahigh and 1 <= b < a. Per
// prime, the powers 2^a mod p by doubling with the first exponent of each residue in a private
// hash table; one lookup of 2^a + 1 gives the smallest b, the others follow at steps of the
// order of 2 (met by the walk itself; a larger multiple of it would skip some b).
#include <cstdint>
#include <string>

extern uint8_t* nm_bitmap;
extern uint32_t nm_bitmapsize;
extern uint64_t nm_candidates;

// False, after one line saying why, when the exponent range cannot be sieved.
bool nm_initialize();
// Loads the bitmap and the count from the data file, or starts from scratch when there is no
// such file. False, after a line saying why, when a file that is there cannot be read to its
// end (unreadable, a directory, a header line longer than any valid one, a token that is not
// a signed 32-bit number, a pair cut short), with the line and the token where there is one:
// no later rewrite may replace it with a sieve from scratch.
bool nm_readdat(const std::string& name, uint8_t* bitmap);
void nm_do_p(uint64_t p);
// False when the file could not be written; the old file then stays as it was.
bool nm_writefile(const std::string& name, uint64_t sieve_depth, const uint8_t* bitmap);
// The range-end writer; false, after its "Writing" line says so, when the file could not be written.
bool nm_writedat(const std::string& name, uint64_t sieve_depth);
void hash_store(uint64_t r, uint32_t a);
uint16_t hash_lookup(uint64_t r, uint32_t j);
