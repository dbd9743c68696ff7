#pragma once
// Windowed sieve of Eratosthenes handing out the primes of a range in increasing order,
// with, per window, the window's sieving primes from 31 up that divide each p - 1.
// One bit per odd number: bit i of the window stands for sievewindowlow + 2i + 1, 1 = composite.
#include <cstdint>
#include <map>
#include <vector>

#include "arith/timer.h"

extern uint16_t* aallprimes;          // base primes below 2^25 as 16-bit gaps; entry 0 = 2
extern int32_t nprimes;               // filled entries of aallprimes
extern uint8_t* asieve;               // scratch of the base sieve
extern int32_t asievesize;            // 2^21 + 1 bytes
extern uint64_t sievewindowlow;       // even start of the current window
extern uint32_t sievewindowsize;      // odd numbers per window, set once by the driver
extern uint32_t* asievewindowprimebits;   // sievewindowsize/32 + 1 words, 1 = composite
extern int32_t sievewindowindex;      // bit of the prime last handed out; -1 before the first
// Per window: bit index of a prime -> its list. Written only by a window rebuild and by
// set_pminus1_lists, which keep the cursor of pminus1_list valid.
extern std::map<uint32_t, std::vector<uint32_t>> mappminus1factors;
extern uint32_t interval_rate;        // speed of the last finished window, kp/s; 0 before

// Fills aallprimes and nprimes with the primes up to limit (at most 2^25).
void eratosthenes_base(int32_t limit);
// Sieves the window starting at the even number low (sievewindowlow must equal low) and, in
// the modes that use it, rebuilds mappminus1factors.
void eratosthenes_window(uint64_t low);
// The same for a first window starting below 2^20: sieving primes inside it stay primes,
// 1 is composite, and the map is always rebuilt.
void eratosthenes_window_lowok(uint64_t low);
// Starts a walk over the primes from low: the first window is sieved (below 2^20 by
// eratosthenes_window_lowok) and no prime of it is handed out yet.
void start_windows(uint64_t low);
// The next prime of the range; sieves and times the next window when this one is used up.
uint64_t next_sieved_p();

// The speed of a window of windowsize odd numbers that took ticks clock ticks, as stored in
// interval_rate at a window change.
uint32_t window_interval_rate(int64_t ticks, uint32_t windowsize);

// The list of the prime at bit index in mappminus1factors, null when it has none (nothing is
// inserted). Primes are asked for in increasing order, so a cursor walks the map with them
// instead of a search from the root for each.
const std::vector<uint32_t>* pminus1_list(uint32_t index);
// Replaces every list, as a window rebuild would (for tests and tools that set them by hand).
void set_pminus1_lists(std::map<uint32_t, std::vector<uint32_t>> lists);

// The largest sieving prime of the last window sieved (0 before the first).
uint32_t last_sieving_prime();
