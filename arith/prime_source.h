#pragma once
// Windowed sieve of Eratosthenes handing out the primes of a range in increasing order,
// with, per window, the window's sieving primes from 31 up that divide each p - 1.
// One bit per odd number: bit i of the window stands for sievewindowlow + 2i + 1, 1 = composite.
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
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
// An ordered map from a bit index to a list, kept flat: the entries in key order, and past the
// used ones the entries of earlier, larger windows, whose lists keep their room. A rebuild
// then allocates nothing once the map has reached its usual size, and a walk in key order
// reads memory in order.
class pminus1_map {
public:
    using entry = std::pair<uint32_t, std::vector<uint32_t>>;
    using const_iterator = const entry*;

    const_iterator begin() const { return entries_.data(); }
    const_iterator end() const { return entries_.data() + used_; }
    size_t size() const { return used_; }
    bool empty() const { return used_ == 0; }
    // The first entry whose key is key or more.
    const_iterator lower_bound(uint32_t key) const;
    const_iterator find(uint32_t key) const;
    void clear() { used_ = 0; }
    // A new empty list under key, which must exceed every key present, with room for room values.
    std::vector<uint32_t>& append(uint32_t key, size_t room);

private:
    std::vector<entry> entries_;
    size_t used_ = 0;
};

// Per window: bit index of a prime -> its list. Written only by a window rebuild and by
// set_pminus1_lists, which keep the cursor of pminus1_list valid.
extern pminus1_map mappminus1factors;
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
// The prime handed out last and up to max - 1 primes after it in the same window, in order,
// without handing any out or sieving a window: for per-prime work done a few primes ahead.
// Returns how many it wrote, 0 before the first prime.
uint32_t upcoming_primes(uint64_t* out, uint32_t max);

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
