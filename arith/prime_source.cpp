// Prime source: a windowed sieve of Eratosthenes over the odd numbers, one bit per odd number.
// The base primes below 2^25 are kept as 16-bit gaps and walked in order. A window is filled
// from three precomputed bit patterns of the primes 3 to 29 (funnel-shifted word copies), then
// crossed by every larger sieving prime from an offset carried over from the previous window,
// so consecutive windows need no division. The p - 1 lists are collected prime by prime,
// radix-sorted by bit (stable, so each list stays ascending) and put into the map in key order.
// The walk over the base primes ends at the end of the table: every composite below
// 33554467^2 = 2^50 + 2348811465 has a prime factor in it.
#include "arith/prime_source.h"

#include <algorithm>
#include <cstring>

#include "arith/number_theory.h"
#include "arith/platform.h"
#include "base/options.h"

static uint16_t aallprimes_storage[1u << 21];
uint16_t* aallprimes = aallprimes_storage;
int32_t nprimes = 0;
uint8_t* asieve = nullptr;
int32_t asievesize = 2097153;
uint64_t sievewindowlow = 0;
uint32_t sievewindowsize = 0;
uint32_t* asievewindowprimebits = nullptr;
int32_t sievewindowindex = -1;
pminus1_map mappminus1factors;
uint32_t interval_rate = 0;

pminus1_map::const_iterator pminus1_map::lower_bound(uint32_t key) const
{
    return std::lower_bound(begin(), end(), key, [](const entry& e, uint32_t k) { return e.first < k; });
}

pminus1_map::const_iterator pminus1_map::find(uint32_t key) const
{
    const const_iterator it = lower_bound(key);
    return it != end() && it->first == key ? it : end();
}

std::vector<uint32_t>& pminus1_map::append(uint32_t key, size_t room)
{
    if (used_ == entries_.size())
        entries_.emplace_back();
    entry& e = entries_[used_++];
    e.first = key;
    e.second.clear();
    if (e.second.capacity() < room)
        e.second.reserve(room);
    return e.second;
}

namespace {

constexpr int32_t base_limit_max = 1 << 25;   // what asieve and aallprimes can hold
constexpr int32_t first_listed_index = 10;     // prime_10 = 31, the first prime of the p-1 lists
constexpr uint32_t list_room = 8;              // no p - 1 below 2^51 has more factors from 31 up

uint32_t window_last_prime = 0;

// Offsets carried from window to window, indexed like aallprimes: the bit of the next odd
// multiple of the prime (amultnext) and of the next number that is 1 modulo it (aonenext),
// relative to the window starting at mult_low / one_low. Entries below *_known are valid.
std::vector<uint32_t> amultnext;
std::vector<uint32_t> aonenext;
uint64_t mult_low = 0, one_low = 0;
uint32_t mult_size = 0, one_size = 0;
int32_t mult_known = 0, one_known = 0;

std::vector<uint64_t> apairs, apairs_tmp;   // (bit << 32) | prime, for the map rebuild

// The entry of pminus1_list's last answer (or the first after it); valid until the map changes.
pminus1_map::const_iterator list_cursor = nullptr;
uint32_t list_cursor_index = 0;
bool list_cursor_valid = false;

inline void set_bit(uint32_t* bits, uint32_t i) { bits[i >> 5] |= 1u << (i & 31); }
inline bool bit_is_set(const uint32_t* bits, uint32_t i) { return (bits[i >> 5] >> (i & 31)) & 1; }

// Bit of the least odd multiple of d above low, and of the first number of the window that is
// 1 modulo d. With h = (low/2) mod d, bit i stands for 2(low/2 + i) + 1.
inline uint32_t first_multiple_bit(uint64_t low, uint32_t d)
{
    const uint32_t h = mod6432(low >> 1, d);
    const uint32_t t = h + (d + 1) / 2;
    return (d - (t >= d ? t - d : t)) % d;
}
inline uint32_t first_one_bit(uint64_t low, uint32_t d)
{
    const uint32_t h = mod6432(low >> 1, d);
    return h == 0 ? 0 : d - h;
}

// Bit patterns of the odd multiples of the primes 3..29 over the odd numbers from 1 (bit j
// stands for 2j + 1), in three groups whose periods are whole words: 32 * product bits.
// Each pattern carries one extra word (a copy of word 0) so a shifted read never wraps.
constexpr uint32_t pattern_len[3] = {3 * 5 * 7 * 11, 13 * 17 * 19, 23 * 29};
constexpr uint32_t pattern_primes[3][4] = {{3, 5, 7, 11}, {13, 17, 19, 0}, {23, 29, 0, 0}};
uint32_t apattern0[3 * 5 * 7 * 11 + 1];
uint32_t apattern1[13 * 17 * 19 + 1];
uint32_t apattern2[23 * 29 + 1];
uint32_t* const apatterns[3] = {apattern0, apattern1, apattern2};
bool patterns_built = false;

void build_patterns()
{
    for (int g = 0; g < 3; ++g) {
        uint32_t* m = apatterns[g];
        const uint32_t nbits = 32 * pattern_len[g];
        std::memset(m, 0, sizeof(uint32_t) * (pattern_len[g] + 1));
        for (uint32_t d : pattern_primes[g])
            if (d != 0)
                for (uint32_t j = (d - 1) / 2; j < nbits; j += d)
                    set_bit(m, j);
        m[pattern_len[g]] = m[0];
    }
    patterns_built = true;
}

// Writes every word of the window (spare word included) as the crossing out by 3..29.
void fill_small_primes(uint32_t* bits, uint32_t nwords, uint64_t low)
{
    if (!patterns_built)
        build_patterns();
    const uint64_t half = low >> 1;
    uint32_t k[3], sh[3];
    for (int g = 0; g < 3; ++g) {
        const uint32_t s = mod6432(half, 32 * pattern_len[g]);
        k[g] = s >> 5;
        sh[g] = s & 31;
    }
    const uint32_t* m0 = apattern0;
    const uint32_t* m1 = apattern1;
    const uint32_t* m2 = apattern2;
    uint32_t k0 = k[0], k1 = k[1], k2 = k[2];
    const uint32_t s0 = sh[0], s1 = sh[1], s2 = sh[2];
    for (uint32_t w = 0; w < nwords; ++w) {
        const uint64_t a = (uint64_t(m0[k0 + 1]) << 32) | m0[k0];
        const uint64_t b = (uint64_t(m1[k1 + 1]) << 32) | m1[k1];
        const uint64_t c = (uint64_t(m2[k2 + 1]) << 32) | m2[k2];
        bits[w] = uint32_t(a >> s0) | uint32_t(b >> s1) | uint32_t(c >> s2);
        if (++k0 == pattern_len[0]) k0 = 0;
        if (++k1 == pattern_len[1]) k1 = 0;
        if (++k2 == pattern_len[2]) k2 = 0;
    }
}

// Crosses the bits i, i + d, ... below size; returns the first bit at or past size.
inline uint32_t cross_progression(uint32_t* bits, uint32_t i, uint32_t d, uint32_t size)
{
    if (d < size) {
        const uint32_t limit = size > 3 * d ? size - 3 * d : 0;
        while (i < limit) {
            set_bit(bits, i);
            set_bit(bits, i + d);
            set_bit(bits, i + 2 * d);
            set_bit(bits, i + 3 * d);
            i += 4 * d;
        }
        for (; i < size; i += d)
            set_bit(bits, i);
    } else if (i < size) {
        set_bit(bits, i);
        i += d;
    }
    return i;
}

// For d >= size, at most one bit per window, without a branch: a miss sets bit size, which
// lies in the spare word and is never read.
inline uint32_t cross_once(uint32_t* bits, uint32_t i, uint32_t d, uint32_t size)
{
    const bool hit = i < size;
    set_bit(bits, hit ? i : size);
    return i + (hit ? d : 0);
}

// The literal method for windows too small for the patterns (high at most 29^2); keeps no
// offsets. Returns the number of base-table entries walked (the sieving primes plus 2).
int32_t sieve_plain(uint64_t low, uint64_t high, bool lowok)
{
    uint32_t* bits = asievewindowprimebits;
    const uint32_t size = sievewindowsize;
    std::memset(bits, 0, sizeof(uint32_t) * (size / 32 + 1));
    uint64_t d = 2;
    int32_t idx = 1;
    window_last_prime = 0;
    if (d * d >= high)
        return idx;
    while (idx < nprimes) {
        d += aallprimes[idx];
        cross_progression(bits, first_multiple_bit(low, uint32_t(d)), uint32_t(d), size);
        if (lowok && low < d && d < high)
            bits[(d - low - 1) / 2 >> 5] &= ~(1u << ((d - low - 1) / 2 & 31));
        window_last_prime = uint32_t(d);
        ++idx;
        if (d * d >= high)
            break;
    }
    return idx;
}

// The sieve proper: patterns for 3..29, carried offsets from 31 up. Returns the number of
// base-table entries walked.
int32_t sieve_fast(uint64_t low, uint64_t high, bool lowok)
{
    uint32_t* bits = asievewindowprimebits;
    const uint32_t size = sievewindowsize;
    fill_small_primes(bits, size / 32 + 1, low);

    if (!(mult_known > 0 && mult_low == low && mult_size == size))
        mult_known = first_listed_index;
    uint32_t d = 29;
    int32_t idx = first_listed_index;
    window_last_prime = 29;
    if (amultnext.size() < size_t(nprimes))
        amultnext.resize(size_t(nprimes));
    uint32_t* next = amultnext.data();
    bool last = false;
    // Primes below the window size cross several bits each.
    while (idx < nprimes && !last) {
        const uint32_t nd = d + aallprimes[idx];
        if (nd >= size)
            break;
        d = nd;
        if (idx >= mult_known)
            next[idx] = first_multiple_bit(low, d);
        next[idx] = cross_progression(bits, next[idx], d, size) - size;
        ++idx;
        last = uint64_t(d) * d >= high;
    }
    // The rest cross at most one bit each.
    while (idx < nprimes && !last) {
        d += aallprimes[idx];
        if (idx >= mult_known)
            next[idx] = first_multiple_bit(low, d);
        next[idx] = cross_once(bits, next[idx], d, size) - size;
        ++idx;
        last = uint64_t(d) * d >= high;
    }
    window_last_prime = d;
    mult_known = idx;
    mult_low = high;
    mult_size = size;

    if (lowok && low < window_last_prime) {
        // Sieving primes inside the window were crossed as their own multiples: restore them.
        uint64_t p = 2;
        for (int32_t i = 1; i < idx; ++i) {
            p += aallprimes[i];
            if (p > low && p < high) {
                const uint32_t b = uint32_t((p - low - 1) / 2);
                bits[b >> 5] &= ~(1u << (b & 31));
            }
        }
    }
    return idx;
}

// Sorts the first n pairs by bit (the high half), least significant 11 bits first. The sort
// is stable, so the primes of each bit stay ascending.
const uint64_t* radix_sort_pairs(size_t n, uint32_t size)
{
    uint32_t keybits = 0;
    while (keybits < 32 && (uint64_t(1) << keybits) < size)
        ++keybits;
    if (apairs_tmp.size() < apairs.size())
        apairs_tmp.resize(apairs.size());
    uint64_t* from = apairs.data();
    uint64_t* to = apairs_tmp.data();
    static uint32_t count[1u << 11];
    for (uint32_t shift = 0; shift < keybits; shift += 11) {
        std::memset(count, 0, sizeof count);
        for (size_t i = 0; i < n; ++i)
            ++count[(from[i] >> (32 + shift)) & 2047];
        uint32_t sum = 0;
        for (uint32_t& c : count) {
            const uint32_t k = c;
            c = sum;
            sum += k;
        }
        for (size_t i = 0; i < n; ++i)
            to[count[(from[i] >> (32 + shift)) & 2047]++] = from[i];
        std::swap(from, to);
    }
    return from;
}

// Numbers divisible by 3 or 5 are never primes of a window (3 and 5 are never 1 modulo a
// prime from 31 up), so the walk over the numbers 1 modulo d skips them: of every 15
// consecutive such numbers (step 2d) it visits the 8 prime to 15. For the first number's
// residue c modulo 15 and the step's residue t, wheel_first is the first k to visit and
// wheel_gaps the distances (in steps) to the next ones, cyclically.
uint8_t wheel_first[15][15];
uint8_t wheel_gaps[15][15][8];
bool wheel_built = false;

void build_wheel()
{
    for (uint32_t c = 0; c < 15; ++c)
        for (uint32_t t = 0; t < 15; ++t) {
            if (t % 3 == 0 || t % 5 == 0)
                continue;
            uint32_t kept[9], n = 0;
            for (uint32_t k = 0; k < 15; ++k) {
                const uint32_t v = (c + k * t) % 15;
                if (v % 3 != 0 && v % 5 != 0)
                    kept[n++] = k;
            }
            kept[8] = kept[0] + 15;
            wheel_first[c][t] = uint8_t(kept[0]);
            for (uint32_t j = 0; j < 8; ++j)
                wheel_gaps[c][t][j] = uint8_t(kept[j + 1] - kept[j]);
        }
    wheel_built = true;
}

// Rebuilds mappminus1factors from the sieved window: each sieving prime d >= 31 steps
// through the bits that are 1 modulo d and adds itself to the list of every prime there.
void rebuild_map(uint64_t low, int32_t nsieving)
{
    if (!wheel_built)
        build_wheel();
    const uint32_t* bits = asievewindowprimebits;
    const uint32_t size = sievewindowsize;
    const uint32_t low_mod15 = mod6432(low, 15);
    size_t npairs = 0;
    if (!(one_known > 0 && one_low == low && one_size == size))
        one_known = first_listed_index;
    if (aonenext.size() < size_t(nsieving))
        aonenext.resize(size_t(nsieving));
    uint32_t d = 3;
    for (int32_t idx = 2; idx < first_listed_index && idx < nsieving; ++idx)
        d += aallprimes[idx];
    for (int32_t idx = first_listed_index; idx < nsieving; ++idx) {
        d += aallprimes[idx];
        const uint32_t r = idx < one_known ? aonenext[idx] : first_one_bit(low, d);
        // Room for every bit this prime visits, so the pairs are written without a branch:
        // each visited bit's pair is stored and kept only when the bit is a prime.
        const size_t room = size_t(size / d) + 2;
        if (npairs + room > apairs.size())
            apairs.resize((npairs + room) * 2);
        uint64_t* out = apairs.data();
        if (d < size) {
            if (r < size) {
                const uint32_t c = (low_mod15 + (2 * (r % 15) + 1)) % 15;
                const uint32_t t = (2 * d) % 15;
                uint32_t step[8];
                for (int j = 0; j < 8; ++j)
                    step[j] = wheel_gaps[c][t][j] * d;
                uint32_t pos = r + wheel_first[c][t] * d;
                for (uint32_t j = 0; pos < size; j = (j + 1) & 7) {
                    out[npairs] = (uint64_t(pos) << 32) | d;
                    npairs += 1 - bit_is_set(bits, pos);
                    pos += step[j];
                }
                aonenext[idx] = r + ((size - r + d - 1) / d) * d - size;
            } else {
                aonenext[idx] = r - size;
            }
        } else {
            const bool hit = r < size;
            out[npairs] = (uint64_t(r) << 32) | d;
            npairs += size_t(hit & !bit_is_set(bits, hit ? r : size));
            aonenext[idx] = r + (hit ? d : 0) - size;
        }
    }
    if (nsieving > first_listed_index) {
        one_known = nsieving;
        one_low = low + 2 * uint64_t(size);
        one_size = size;
    }

    const uint64_t* sorted = radix_sort_pairs(npairs, size);

    list_cursor_valid = false;
    mappminus1factors.clear();
    std::vector<uint32_t>* list = nullptr;
    uint32_t last_key = 0;
    for (size_t i = 0; i < npairs; ++i) {
        const uint64_t v = sorted[i];
        const uint32_t key = uint32_t(v >> 32);
        if (list == nullptr || key != last_key) {
            list = &mappminus1factors.append(key, list_room);
            last_key = key;
        }
        list->push_back(uint32_t(v));
    }
}

bool window_rebuilds_map(uint64_t low)
{
    return mode == MODE_PROTH || mode == MODE_RIESEL || (mode == MODE_NEARMERSENNE && low < nm_lowpbound);
}

void sieve_window(uint64_t low, bool lowok)
{
    const uint64_t high = low + 2 * uint64_t(sievewindowsize);
    const bool fast = high > 29 * 29 && nprimes > first_listed_index;
    if (!fast) {
        mult_known = 0;
        one_known = 0;
    }
    const int32_t nsieving = fast ? sieve_fast(low, high, lowok) : sieve_plain(low, high, lowok);
    if (lowok && low == 0)
        asievewindowprimebits[0] |= 1;   // 1 is not a prime
    if (lowok || window_rebuilds_map(low))
        rebuild_map(low, nsieving);
}

}  // namespace

void eratosthenes_base(int32_t limit)
{
    if (limit > base_limit_max)
        limit = base_limit_max;
    nprimes = 1;
    aallprimes[0] = 2;
    uint32_t previous = 2;
    asieve = new uint8_t[size_t(asievesize)];
    std::memset(asieve, 0, size_t(asievesize));
    // Crossing out starts at i*i: smaller multiples were crossed by smaller primes, and the
    // bit of i itself is never looked at again, so the table is the same.
    for (uint32_t i = 3; int64_t(i) <= limit; i += 2) {
        if ((asieve[i >> 4] >> ((i >> 1) & 7)) & 1)
            continue;
        aallprimes[nprimes++] = uint16_t(i - previous);
        previous = i;
        for (uint64_t j = uint64_t(i) * i; j <= uint64_t(limit); j += 2 * uint64_t(i))
            asieve[j >> 4] |= uint8_t(1u << ((j >> 1) & 7));
    }
    delete[] asieve;
    asieve = nullptr;
    mult_known = 0;
    one_known = 0;
}

void eratosthenes_window(uint64_t low)
{
    sieve_window(low, false);
}

void eratosthenes_window_lowok(uint64_t low)
{
    sieve_window(low, true);
}

void start_windows(uint64_t low)
{
    sievewindowindex = -1;
    sievewindowlow = low;
    if (low < (uint64_t(1) << 20))
        eratosthenes_window_lowok(low);
    else
        eratosthenes_window(low);
}

uint32_t window_interval_rate(int64_t ticks, uint32_t windowsize)
{
    // Single-precision ticks per millisecond and guard, quotient in the x87 unit at its
    // current precision, truncated to 64 bits, low 32 bits kept.
    static constexpr float ticks_per_ms = float(platform_clock_rate) * 0.001f;
    static constexpr float guard = 1e-6f;
    static_assert(double(ticks_per_ms) == (platform_clock_rate == 128 ? 0.12800000607967376708984375
                                                                      : 1000.00006103515625),
                  "ticks per millisecond must be the single-precision product");
    volatile long double span = (long double)(2 * uint64_t(windowsize));
    volatile long double t = (long double)ticks;
    const long double denominator = t / (long double)ticks_per_ms + (long double)guard;
    const long double rate = span / denominator;
    return uint32_t(uint64_t(int64_t(rate)));
}

uint32_t last_sieving_prime()
{
    return window_last_prime;
}

uint64_t next_sieved_p()
{
    const uint32_t* bits = asievewindowprimebits;
    uint32_t size = sievewindowsize;
    uint32_t idx = uint32_t(sievewindowindex) + 1;
    for (;;) {
        if (idx >= size) {
            time_stop(&timeinterval);
            interval_rate = window_interval_rate(timeinterval.total_ticks, sievewindowsize);
            timeinterval.total_ticks = 0;
            time_start(&timeinterval);
            sievewindowlow += 2 * uint64_t(sievewindowsize);
            eratosthenes_window(sievewindowlow);
            bits = asievewindowprimebits;
            size = sievewindowsize;
            idx = 0;
        }
        // Next clear bit at or after idx; bits past size (in the spare word) are not trusted.
        uint32_t w = idx >> 5;
        uint32_t free_bits = ~bits[w] >> (idx & 31);
        if (free_bits != 0) {
            idx += uint32_t(__builtin_ctz(free_bits));
        } else {
            const uint32_t last_word = (size - 1) >> 5;
            do {
                ++w;
            } while (w <= last_word && bits[w] == 0xffffffffu);
            if (w > last_word) {
                idx = size;
                continue;
            }
            idx = (w << 5) + uint32_t(__builtin_ctz(~bits[w]));
        }
        if (idx < size)
            break;
    }
    sievewindowindex = int32_t(idx);
    return sievewindowlow + 2 * uint64_t(idx) + 1;
}

uint32_t upcoming_primes(uint64_t* out, uint32_t max)
{
    const uint32_t* bits = asievewindowprimebits;
    if (bits == nullptr || sievewindowindex < 0 || max == 0)
        return 0;
    const uint32_t size = sievewindowsize;
    const uint32_t idx = uint32_t(sievewindowindex);
    if (idx >= size)
        return 0;
    // The clear bits word by word, lowest first; bits past size (in the spare word) are not trusted.
    const uint32_t last_word = (size - 1) >> 5;
    uint32_t w = idx >> 5;
    uint32_t free_bits = ~bits[w] & (~0u << (idx & 31));
    uint32_t count = 0;
    for (;;) {
        while (free_bits == 0) {
            if (++w > last_word)
                return count;
            free_bits = ~bits[w];
        }
        const uint32_t i = (w << 5) + uint32_t(__builtin_ctz(free_bits));
        if (i >= size)
            return count;
        out[count++] = sievewindowlow + 2 * uint64_t(i) + 1;
        if (count == max)
            return count;
        free_bits &= free_bits - 1;
    }
}

const std::vector<uint32_t>* pminus1_list(uint32_t index)
{
    const auto& lists = mappminus1factors;
    if (!list_cursor_valid || index < list_cursor_index) {
        list_cursor = lists.lower_bound(index);
        list_cursor_valid = true;
    } else {
        while (list_cursor != lists.end() && list_cursor->first < index)
            ++list_cursor;
    }
    list_cursor_index = index;
    // The lists lie apart on the heap and the primes ask for them in order: the list of the
    // prime after next is fetched into the cache while this one's is worked on.
    if (list_cursor + 2 < lists.end())
        __builtin_prefetch((list_cursor + 2)->second.data());
    return list_cursor != lists.end() && list_cursor->first == index ? &list_cursor->second : nullptr;
}

void set_pminus1_lists(std::map<uint32_t, std::vector<uint32_t>> lists)
{
    list_cursor_valid = false;
    mappminus1factors.clear();
    for (const auto& [key, values] : lists) {
        std::vector<uint32_t>& list = mappminus1factors.append(key, list_room);
        list.insert(list.end(), values.begin(), values.end());
    }
}
