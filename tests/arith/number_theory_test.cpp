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
    EXPECT_EQ(gcd6432((uint64_t(1) << 40) + 3, 6), 1u);
}

struct InvCase { uint32_t a, m, expected; };
TEST(NumberTheory, Multinv32WorkedValues)
{
    const InvCase cases[] = {{3, 7, 5}, {1, 7, 1}, {6, 7, 6}, {2, 6, 1}, {4, 1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(multinv32(c.a, c.m), c.expected) << c.a << " mod " << c.m;
}

struct JacobiCase { uint32_t a, n; int expected; };
TEST(NumberTheory, JacobiWorkedValues)
{
    const JacobiCase cases[] = {{0, 1, 1}, {0, 9, 0}, {2, 7, 1}, {3, 7, -1}, {6, 9, 0}, {5, 21, 1},
                                {12345, 1, 1}, {0xffffffffu, 1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(jacobi(c.a, c.n), c.expected) << c.a << "/" << c.n;
}
