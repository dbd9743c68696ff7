#include "arith/kernels.h"

#include <cmath>

#include "arith/platform.h"

uint64_t globalp[2] = {0, 0};
long double p_reciprocal = 0;
double bdivp = 0;
uint64_t x86_a = 0, x86_b = 0;
uint64_t sse2_a[2] = {0, 0};

void set_prime_context(uint64_t p)
{
    globalp[0] = p;
    globalp[1] = p;
    p_reciprocal = 1.0L / (long double)p;
}

void clear_prime_context()
{
    p_reciprocal = 0;
}

namespace {

inline uint64_t correct(uint64_t product, int64_t q)
{
    int64_t r = int64_t(product - uint64_t(q) * globalp[0]);
    if (r < 0)
        r += int64_t(globalp[0]);
    return uint64_t(r);
}

}  // namespace

uint64_t mul_mod_p(uint64_t a, uint64_t b)
{
    const long double est = ((long double)int64_t(a) * p_reciprocal) * (long double)int64_t(b);
    return correct(a * b, llrintl(est));
}

uint64_t mul_mod_p_b(uint64_t a, uint64_t b)
{
    const long double est = (long double)int64_t(a) * (long double)bdivp;
    return correct(a * b, llrintl(est));
}

void square_mod_p_x86()
{
    const long double x = (long double)int64_t(x86_a);
    x86_a = correct(x86_a * x86_a, llrintl((x * x) * p_reciprocal));
}

void square_mod_p_sse2()
{
    const long double x = (long double)int64_t(sse2_a[0]);
    sse2_a[0] = correct(sse2_a[0] * sse2_a[0], llrintl((x * x) * p_reciprocal));
}

void sqr_mul_mod_p()
{
    const long double s = (long double)int64_t(x86_a) * p_reciprocal;
    const int64_t q_mul = llrintl(s * (long double)int64_t(x86_b));
    const int64_t q_sqr = llrintl(s * (long double)int64_t(x86_a));
    const uint64_t x = x86_a;
    x86_a = correct(x * x, q_sqr);
    x86_b = correct(x86_b * x, q_mul);
}

void sqr_mul_mod_p_sse2()
{
    const long double s = (long double)int64_t(sse2_a[0]) * p_reciprocal;
    const int64_t q_mul = llrintl(s * (long double)int64_t(sse2_a[1]));
    const int64_t q_sqr = llrintl(s * (long double)int64_t(sse2_a[0]));
    const uint64_t x = sse2_a[0];
    sse2_a[0] = correct(x * x, q_sqr);
    sse2_a[1] = correct(sse2_a[1] * x, q_mul);
}

uint64_t pow2mod(uint64_t e)
{
    if (e == 0)
        return 1;
    uint64_t mask = uint64_t(1) << 63;
    while ((e & mask) == 0)
        mask >>= 1;
    x86_a = 2;
    const uint64_t p = globalp[0];
    for (mask >>= 1; mask != 0; mask >>= 1) {
        square_mod_p_x86();
        if (e & mask) {
            x86_a <<= 1;
            if (x86_a >= p)
                x86_a -= p;
        }
    }
    return x86_a;
}

uint64_t powmod_x86(uint64_t a, uint64_t e)
{
    x86_b = 1;
    x86_a = a;
    if (e == 0) {
        square_mod_p_x86();
        return 1;
    }
    while ((e & 1) == 0) {
        e >>= 1;
        square_mod_p_x86();
    }
    e >>= 1;
    x86_b = x86_a;
    square_mod_p_x86();
    while (e != 0) {
        if (e & 1)
            sqr_mul_mod_p();
        else
            square_mod_p_x86();
        e >>= 1;
    }
    return x86_b;
}

uint64_t powmod_sse2(uint64_t a, uint64_t e)
{
    sse2_a[1] = 1;
    sse2_a[0] = a;
    if (e == 0) {
        square_mod_p_sse2();
        return 1;
    }
    while ((e & 1) == 0) {
        e >>= 1;
        square_mod_p_sse2();
    }
    e >>= 1;
    sse2_a[1] = sse2_a[0];
    square_mod_p_sse2();
    while (e != 0) {
        if (e & 1)
            sqr_mul_mod_p_sse2();
        else
            square_mod_p_sse2();
        e >>= 1;
    }
    return sse2_a[1];
}

uint64_t powmod(uint64_t a, uint64_t e)
{
    return build_uses_sse2 ? powmod_sse2(a, e) : powmod_x86(a, e);
}
