/*
 * Checks the gcd, 64-by-32-bit remainder, modular inverse and Jacobi symbol helpers, first on
 * hand-worked values, then against slow independent arithmetic on inputs from a fixed-seed
 * xorshift generator so every run draws the same numbers, and last on arguments callers must not
 * pass, pinning what comes back.
 */
#include "arith/number_theory.h"

#include <gtest/gtest.h>

struct Gcd32Case { uint32_t a, b, expected; };
TEST(NumberTheory, Gcd32WorkedValues)
{
    const Gcd32Case cases[] = {{0, 7, 7}, {12, 18, 6}, {5, 5, 5}, {1, 4294967295u, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(gcd32(c.a, c.b), c.expected) << c.a << ", " << c.b;
}

TEST(NumberTheory, Gcd6432WorkedValues)
{
    EXPECT_EQ(gcd6432(uint64_t(1) << 40, 1024), 1024u);
    // 2^40 is 4 modulo 6, so 2^40 + 3 is 1 modulo 6 and shares no factor with it.
    EXPECT_EQ(gcd6432((uint64_t(1) << 40) + 3, 6), 1u);
}

// The extremes of both halves: the 32-bit builds divide the high half first, then the rest.
struct Mod6432Case { uint64_t x; uint32_t d, expected; };
TEST(NumberTheory, Mod6432WorkedValues)
{
    // 2^64 - 1 = (2^32 - 1)(2^32 + 1) leaves 0; modulo 2^32 - 2 the power 2^32 is 2, so 2^64 - 1
    // leaves 4 - 1 = 3.
    const Mod6432Case cases[] = {{~uint64_t(0), 4294967295u, 0},
                                 {~uint64_t(0), 4294967294u, 3},
                                 {~uint64_t(0), 1, 0},
                                 {uint64_t(1) << 63, 3, 2},
                                 {(uint64_t(1) << 50) + 17, 33554393, 1538},
                                 {4294967295u, 65536, 65535},
                                 {12345, 7, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(mod6432(c.x, c.d), c.expected) << c.x << " mod " << c.d;
}

struct InvCase { uint32_t a, m, expected; };
TEST(NumberTheory, Multinv32WorkedValues)
{
    // 3 * 5 = 15 = 2 * 7 + 1; the last two cases pin the answer when a and m share a factor and
    // when m is 1.
    const InvCase cases[] = {{3, 7, 5}, {1, 7, 1}, {6, 7, 6}, {2, 6, 1}, {4, 1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(multinv32(c.a, c.m), c.expected) << c.a << " mod " << c.m;
}

struct JacobiCase { uint32_t a, n; int expected; };
TEST(NumberTheory, JacobiWorkedValues)
{
    // (5/21) = (5/3)(5/7) = (-1)(-1) = 1 although 5 is no square modulo 21; over n = 1 every a
    // gives 1.
    const JacobiCase cases[] = {{0, 1, 1}, {0, 9, 0}, {2, 7, 1}, {3, 7, -1}, {6, 9, 0}, {5, 21, 1},
                                {12345, 1, 1}, {0xffffffffu, 1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(jacobi(c.a, c.n), c.expected) << c.a << "/" << c.n;
}

namespace {
// Square-and-multiply; b * b stays below 2^64 only for m below 2^32, and 1 % m makes the result 0
// when m is 1.
uint64_t slow_powmod(uint64_t b, uint64_t e, uint64_t m)
{
    uint64_t r = 1 % m;
    b %= m;
    for (; e; e >>= 1, b = b * b % m)
        if (e & 1)
            r = r * b % m;
    return r;
}
}  // namespace

TEST(NumberTheory, AgainstSlowArithmetic)
{
    // Primes below 2^31 so that products fit 64 bits: the Jacobi symbol is Euler's criterion,
    // the inverse satisfies a * inv = 1, the gcds agree with repeated subtraction's result.
    const uint32_t primes[] = {3, 31, 65537, 1000003, 2147483647u};
    uint64_t x = 88172645463325252ULL;
    auto next = [&x] { x ^= x << 13; x ^= x >> 7; x ^= x << 17; return x; };
    for (uint32_t p : primes)
        for (int i = 0; i < 200; ++i) {
            const uint32_t a = uint32_t(next() % p);
            const uint64_t e = slow_powmod(a, (p - 1) / 2, p);
            EXPECT_EQ(jacobi(a, p), a == 0 ? 0 : (e == 1 ? 1 : -1)) << a << "/" << p;
            if (a != 0 && p > 3) {
                const uint32_t inv = multinv32(a, p);
                EXPECT_GE(inv, 1u);
                EXPECT_LT(inv, p);
                EXPECT_EQ(uint64_t(a) * inv % p, 1u) << a << " mod " << p;
            }
        }
    for (int i = 0; i < 500; ++i) {
        const uint64_t a = next() >> (next() % 40);
        // Shifting by 32 to 62 bits leaves 2 to 32 bits, and the | 1 keeps b odd and never 0.
        const uint32_t b = uint32_t(next() >> (32 + next() % 31)) | 1u;
        uint64_t u = a % b, v = b;
        while (u != 0) {
            const uint64_t t = v % u;
            v = u;
            u = t;
        }
        EXPECT_EQ(gcd6432(a, b), uint32_t(v)) << a << ", " << b;
        // Truncating a gives both gcds the same 32-bit operands, so the two must agree.
        EXPECT_EQ(gcd32(uint32_t(a), b), gcd6432(uint32_t(a), b));
    }
}

TEST(NumberTheory, ArgumentsCallersMustNotPassGiveAnAnswer)
{
    EXPECT_EQ(gcd32(12, 0), 12u);
    EXPECT_EQ(gcd6432(12, 0), 12u);
    EXPECT_EQ(gcd6432(uint64_t(1) << 40, 0), 0u);
    EXPECT_EQ(multinv32(0, 7), 0u);
}
