#include "arith/prime_source.h"

// Placeholder: the prime source is being built.
static uint16_t aallprimes_storage[1u << 21];
uint16_t* aallprimes = aallprimes_storage;
int32_t nprimes = 0;
uint8_t* asieve = nullptr;
int32_t asievesize = 2097153;
uint64_t sievewindowlow = 0;
uint32_t sievewindowsize = 0;
uint32_t* asievewindowprimebits = nullptr;
int32_t sievewindowindex = -1;
std::map<uint32_t, std::vector<uint32_t>> mappminus1factors;
uint32_t interval_rate = 0;

void eratosthenes_base(int32_t) {}
void eratosthenes_window(uint64_t) {}
void eratosthenes_window_lowok(uint64_t) {}
uint64_t next_sieved_p() { return ~uint64_t(0); }
