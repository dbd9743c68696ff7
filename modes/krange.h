#pragma once
// The k-range and k-range twin modes: the odd k of a range sieved for every n of a range
// (k*2^n+1, k*2^n-1 or both), or for one n on both sides at once (twin), each side's
// survivors kept in a bitmap with one bit per odd k, 1 = eliminated.
#include <cstdint>
#include <string>
#include <vector>

extern bool krange_dominus;
extern bool krange_doplus;
extern uint8_t* krange_bitmapminus;
extern uint8_t* krange_bitmapplus;
extern uint8_t* krangetwin_bitmap;
extern uint32_t krange_bitmapsize;

// The initialisers move an even krange_klow up to the next odd number before anything uses it.
// False when a data file could not be read (see krange_readdat): the run must end.
bool krange_initialize(const std::string& plus_name, const std::string& minus_name);
bool krangetwin_initialize(const std::string& name);
// A missing file starts the bitmap from scratch. A file that exists but cannot be read to its
// end (unreadable, a header line longer than any valid one, a token that is not a number, a
// k without its n) gives false after a line saying so, which names the line and the token
// where there is one: no later rewrite may replace it with a sieve from scratch.
bool krange_readdat(const std::string& name, uint8_t* bitmap);
void krange_do_p(uint64_t p);
void krangetwin_do_p(uint64_t p);
void krange_do_p_sign(uint64_t p, uint64_t r, uint8_t* bitmap, uint32_t n, int side);
// False when the file could not be written; the old file then stays as it was.
bool krange_writefile(const std::string& name, uint64_t sieve_depth, const uint8_t* bitmap);
// The range-end writers, each file on a "Writing" line completed by " Done." or by the
// failure text. krange_writedat gives the names of the files that could not be written (none
// when all were), krangetwin_writedat false when its file could not be.
std::vector<std::string> krange_writedat(const std::string& plus_name, const std::string& minus_name,
                                         uint64_t sieve_depth);
bool krangetwin_writedat(const std::string& name, uint64_t sieve_depth);
