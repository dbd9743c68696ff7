// The set-bit count of byte arrays against a bit-by-bit count: every length up to a few words,
// at every alignment, all-ones and random contents.
#include "arith/bit_count.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

uint64_t bit_by_bit(const uint8_t* bytes, size_t n)
{
    uint64_t count = 0;
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < 8; ++b)
            count += (bytes[i] >> b) & 1;
    return count;
}

TEST(BitCount, MatchesBitByBitCount)
{
    std::mt19937 rng(3);
    std::vector<uint8_t> bytes(64);
    for (const bool ones : {true, false}) {
        for (uint8_t& b : bytes)
            b = ones ? 0xFF : uint8_t(rng());
        for (size_t offset = 0; offset < 8; ++offset)
            for (size_t n = 0; n + offset <= bytes.size(); ++n)
                ASSERT_EQ(count_set_bits(bytes.data() + offset, n), bit_by_bit(bytes.data() + offset, n))
                    << n << " bytes from " << offset;
    }
}

}  // namespace
