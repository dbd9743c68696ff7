/*
 * Counts the set bits of a byte array. On x86-64 a processor check, made once at start-up, picks
 * an 8-byte loop using the popcount instruction; otherwise a shift-and-add count runs over 4-byte
 * words, then over the trailing single bytes.
 */
#include "arith/bit_count.h"

#include <cstring>

namespace {

inline uint32_t word_bits(uint32_t x)
{
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    // The multiply sums the four byte counts into the top byte, e.g. counts 1, 2, 3, 4 give 10.
    return (x * 0x01010101u) >> 24;
}

uint64_t count_by_words(const uint8_t* bytes, size_t n)
{
    uint64_t count = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t w;
        // memcpy reads an unaligned word without breaking aliasing rules.
        std::memcpy(&w, bytes + i, 4);
        count += word_bits(w);
    }
    for (; i < n; ++i)
        count += word_bits(bytes[i]);
    return count;
}

#if defined(__x86_64__)
__attribute__((target("popcnt"))) uint64_t count_by_instruction(const uint8_t* bytes, size_t n)
{
    uint64_t count = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        count += uint64_t(__builtin_popcountll(w));
    }
    // The fewer than 8 trailing bytes go to the word count.
    return count + count_by_words(bytes + i, n - i);
}

const bool have_popcnt = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt");
}();
#endif

}  // namespace

uint64_t count_set_bits(const uint8_t* bytes, size_t n)
{
#if defined(__x86_64__)
    if (have_popcnt)
        return count_by_instruction(bytes, n);
#endif
    return count_by_words(bytes, n);
}
