#pragma once
// Windowed sieve of Eratosthenes handing out the primes of a range in increasing order,
// with, per window, the window's sieving primes from 31 up that divide each p - 1.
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
extern std::map<uint32_t, std::vector<uint32_t>> mappminus1factors;
extern uint32_t interval_rate;        // speed of the last finished window, kp/s; 0 before

void eratosthenes_base(int32_t limit);
void eratosthenes_window(uint64_t low);
void eratosthenes_window_lowok(uint64_t low);
uint64_t next_sieved_p();
