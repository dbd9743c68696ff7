// Euclid by division for the gcds, extended Euclid in signed 32-bit arithmetic for the inverse,
// halving and reciprocity for the Jacobi symbol. The arguments the callers must not pass (a
// zero divisor) give a defined answer instead of a division by zero.
#include "arith/number_theory.h"

uint32_t gcd32(uint32_t a, uint32_t b)
{
    if (b == 0)
        return a;   // gcd(a, 0) = a
    uint32_t r = a % b;
    while (r != 0) {
        a = b;
        b = r;
        r = a % b;
    }
    return b;
}

uint32_t gcd6432(uint64_t a, uint32_t b)
{
    if (b == 0)
        return a >> 32 ? 0 : uint32_t(a);   // gcd(a, 0) = a, 0 when it has no 32-bit value
    return gcd32(mod6432(a, b), b);
}

uint32_t multinv32(uint32_t a, uint32_t m)
{
    if (a == 0)
        return 0;   // no inverse; never a value of [1, m - 1]
    const uint32_t q = m / a;
    const uint32_t r = m % a;
    if (r == 0)
        return 1;
    int32_t old_r = int32_t(a), new_r = int32_t(r);
    int32_t old_s = 1, new_s = -int32_t(q);
    while (new_r != 0) {
        const int32_t t = old_r / new_r;
        const int32_t next_r = old_r - t * new_r;
        const int32_t next_s = old_s - t * new_s;
        old_r = new_r;
        new_r = next_r;
        old_s = new_s;
        new_s = next_s;
    }
    return old_s <= 0 ? uint32_t(old_s + int32_t(m)) : uint32_t(old_s);
}

int jacobi(uint32_t a, uint32_t n)
{
    int sign = 1;
    while (a != 0) {
        while ((a & 1) == 0) {
            a >>= 1;
            const uint32_t r = n & 7;
            if (r == 3 || r == 5)
                sign = -sign;
        }
        const uint32_t t = a;
        a = n;
        n = t;
        if ((a & 3) == 3 && (n & 3) == 3)
            sign = -sign;
        a %= n;
    }
    return n == 1 ? sign : 0;
}
