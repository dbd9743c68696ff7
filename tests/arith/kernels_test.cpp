// The modular kernels against exact arithmetic, in both correction forms and at both x87
// precisions (53- and 64-bit significand, set in the control word before the reciprocal is
// formed; x86-64 builds estimate in SSE2 doubles, so there both runs check the 53-bit form).
// Operands follow the shapes the sieve passes: residues, sign-extended k, p - k,
// k above p and the two factors of a stored k*2^a product, for primes from 3 to just below
// 2^50. The reference is a 128-bit product on hosts that have one, shift-and-add otherwise.
#include "arith/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/support/test_support.h"

namespace {

#if defined(__i386__) || defined(__x86_64__)
unsigned short read_control_word()
{
    unsigned short cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void write_control_word(unsigned short cw)
{
    __asm__ volatile("fldcw %0" : : "m"(cw));
}

void set_significand_bits(int bits)
{
    const unsigned short pc = bits == 53 ? 0x0200 : 0x0300;
    write_control_word(static_cast<unsigned short>((read_control_word() & ~0x0300u) | pc));
}
#else
unsigned short read_control_word() { return 0; }
void write_control_word(unsigned short) {}
void set_significand_bits(int) {}
#endif

// The 32-bit builds run under an emulator: fewer random operands there.
#if defined(__x86_64__)
constexpr int kPairs = 1500;
constexpr int kPowers = 150;
#else
constexpr int kPairs = 150;
constexpr int kPowers = 25;
#endif

const uint64_t kLargest = 1125899906842597;   // the largest prime below 2^50
// 562949953421231 and 562949953421381 are the primes on either side of 2^49, and
// 281474976710597 and 281474976710677 those on either side of 2^48, where the powers of 2
// change how they double.
const uint64_t kPrimes[] = {kLargest,        562949953421381, 562949953421231, 281474976710677,
                            281474976710597, 999999999989,    1000000007,      13,
                            7,               5,               3};

uint64_t residue(int64_t a, uint64_t p)
{
    if (a >= 0)
        return uint64_t(a) % p;
    const uint64_t m = (uint64_t(0) - uint64_t(a)) % p;
    return m == 0 ? 0 : p - m;
}

uint64_t exact_mul(int64_t a, int64_t b, uint64_t p)
{
#if defined(__SIZEOF_INT128__)
    return uint64_t((unsigned __int128)residue(a, p) * residue(b, p) % p);
#else
    return ref_mulmod(residue(a, p), residue(b, p), p);
#endif
}

uint64_t exact_pow(int64_t a, uint64_t e, uint64_t p)
{
#if defined(__SIZEOF_INT128__)
    unsigned __int128 r = 1 % p, x = residue(a, p);
    for (; e != 0; e >>= 1) {
        if (e & 1)
            r = r * x % p;
        x = x * x % p;
    }
    return uint64_t(r);
#else
    return ref_powmod(residue(a, p), e, p);
#endif
}

// The callers keep |a*b|/p below 2^50 + 2^34; larger quotients are outside the kernels' bound.
bool within_bound(int64_t a, int64_t b, uint64_t p)
{
    const long double q = (long double)a * (long double)b / (long double)p;
    return q < 1125899906842624.0L + 17179869184.0L && q > -(1125899906842624.0L + 17179869184.0L);
}

enum class Shape { Residues, SignedK, PMinusK, KAboveP, StoredFactors, PMinusKSquared };
const Shape kShapes[] = {Shape::Residues,   Shape::SignedK,       Shape::PMinusK,
                         Shape::KAboveP,    Shape::StoredFactors, Shape::PMinusKSquared};

struct Pair { int64_t a, b; };

// Random operand pairs of one shape modulo p, inside the bound.
std::vector<Pair> operands(Shape shape, uint64_t p, int count, std::mt19937_64& rng)
{
    auto below = [&](uint64_t n) { return n == 0 ? 0 : rng() % n; };
    auto signed_k = [&]() { return int64_t(int32_t(uint32_t(rng()))); };
    std::vector<Pair> out;
    for (int tries = 0; int(out.size()) < count && tries < 20 * count; ++tries) {
        Pair v{};
        switch (shape) {
        case Shape::Residues:
            v = {int64_t(below(p)), int64_t(below(p))};
            break;
        case Shape::SignedK:
            v = {signed_k(), int64_t(below(p))};
            break;
        case Shape::PMinusK:
            v = {int64_t(p) - signed_k(), int64_t(below(p))};
            break;
        case Shape::KAboveP:
            if (p >= (uint64_t(1) << 31))
                return out;
            v = {int64_t(p + below((uint64_t(1) << 31) - p)), int64_t(below(p))};
            break;
        case Shape::StoredFactors:
            if (p < 1000000000)   // such factors occur only for p >= 10^9
                return out;
            v = {int64_t(below(uint64_t(1) << 40)), int64_t(below((uint64_t(1) << 23) + 1))};
            break;
        case Shape::PMinusKSquared: {
            int64_t k = signed_k();
            if (p < 1000000000)
                k >>= 8;   // p - k squared stays within the bound only for small k here
            v = {int64_t(p) - k, int64_t(p) - k};
            break;
        }
        }
        if (within_bound(v.a, v.b, p))
            out.push_back(v);
    }
    return out;
}

class Kernels : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        saved_ = read_control_word();
        set_significand_bits(GetParam());
    }
    void TearDown() override { write_control_word(saved_); }

private:
    unsigned short saved_ = 0;
};

template <bool Cmov>
void check_products(uint64_t p, int64_t a, int64_t b, bool residues)
{
    using namespace kernels_detail;
    const uint64_t ua = uint64_t(a), ub = uint64_t(b);
    const uint64_t want = exact_mul(a, b, p);
    EXPECT_EQ(mul_mod<Cmov>(ua, ub), want) << "mul " << a << " * " << b << " mod " << p;
    if (residues) {
        // Both ways the callers form b/p for the fixed-multiplier product.
        bdivp = double(estimate_t(int64_t(ub)) * p_reciprocal);
        EXPECT_EQ(mul_mod_b<Cmov>(ua, ub), want) << "mul_b (reciprocal) " << a << " * " << b;
        bdivp = double(ub) / double(p);
        EXPECT_EQ(mul_mod_b<Cmov>(ua, ub), want) << "mul_b (division) " << a << " * " << b;
    }
    if (a == b) {
        x86_a = ua;
        square_mod_p_x86_form<Cmov>();
        EXPECT_EQ(x86_a, want) << "square_x86 " << a << " mod " << p;
        sse2_a[0] = ua;
        square_mod_p_sse2_form<Cmov>();
        EXPECT_EQ(sse2_a[0], want) << "square_sse2 " << a << " mod " << p;
    }
    // Two-product steps: x = a, r = b.
    if (within_bound(a, a, p)) {
        const uint64_t want_sqr = exact_mul(a, a, p);
        x86_a = ua;
        x86_b = ub;
        sqr_mul_mod_p_form<Cmov>();
        EXPECT_EQ(x86_a, want_sqr) << "sqr_mul square " << a << " mod " << p;
        EXPECT_EQ(x86_b, want) << "sqr_mul product " << a << " * " << b << " mod " << p;
    }
}

void check_two_lane(uint64_t p, int64_t a, int64_t b)
{
    if (!within_bound(a, a, p))
        return;
    sse2_a[0] = uint64_t(a);
    sse2_a[1] = uint64_t(b);
    sqr_mul_mod_p_sse2();
    EXPECT_EQ(sse2_a[0], exact_mul(a, a, p)) << "two-lane square " << a << " mod " << p;
    EXPECT_EQ(sse2_a[1], exact_mul(a, b, p)) << "two-lane product " << a << " * " << b;
}

template <bool Cmov>
void check_power(uint64_t p, int64_t a, uint64_t e)
{
    using namespace kernels_detail;
    const uint64_t ua = uint64_t(a);
    const uint64_t want = e == 1 ? ua : exact_pow(a, e, p);
    EXPECT_EQ(powmod_x86_form<Cmov>(ua, e), want) << a << "^" << e << " mod " << p;
    EXPECT_EQ(powmod_sse2_form<Cmov>(ua, e), want) << a << "^" << e << " mod " << p << " (sse2)";
}

TEST_P(Kernels, ProductsOfEveryOperandShape)
{
    std::mt19937_64 rng(20240501);
    for (const uint64_t p : kPrimes) {
        set_prime_context(p);
        for (const Shape shape : kShapes) {
            for (const Pair& v : operands(shape, p, kPairs, rng)) {
                const bool residues = shape == Shape::Residues;
                check_products<true>(p, v.a, v.b, residues);
                check_products<false>(p, v.a, v.b, residues);
                check_two_lane(p, v.a, v.b);
                if (v.a == v.b || !within_bound(v.a, v.a, p))
                    continue;
                check_products<true>(p, v.a, v.a, false);
                check_products<false>(p, v.a, v.a, false);
            }
            if (HasFailure())
                return;
        }
    }
}

TEST_P(Kernels, PowersOfEveryBaseShape)
{
    std::mt19937_64 rng(77);
    for (const uint64_t p : kPrimes) {
        set_prime_context(p);
        for (const Shape shape : {Shape::Residues, Shape::SignedK, Shape::PMinusKSquared}) {
            for (const Pair& v : operands(shape, p, kPowers, rng)) {
                if (!within_bound(v.a, v.a, p))
                    continue;
                const uint64_t exponents[] = {rng() % (uint64_t(1) << 40), rng() % 64, 2, 3,
                                              uint64_t(1) << (rng() % 40), rng()};
                for (const uint64_t e : exponents) {
                    check_power<true>(p, v.a, e);
                    check_power<false>(p, v.a, e);
                }
                EXPECT_EQ(powmod(uint64_t(v.a), exponents[0]), exact_pow(v.a, exponents[0], p));
            }
            const uint64_t half = (p + 1) / 2;   // 2^-1, raised to n by the k-range modes
            check_power<true>(p, int64_t(half), 20000000);
            check_power<false>(p, int64_t(half), 20000000);
        }
        for (int i = 0; i < kPowers; ++i) {
            const uint64_t e = i < 4 ? uint64_t(i) : rng() >> (rng() % 64);
            const uint64_t want = exact_pow(2, e, p);
            EXPECT_EQ(kernels_detail::pow2mod_form<true>(e), want) << "2^" << e << " mod " << p;
            EXPECT_EQ(kernels_detail::pow2mod_form<false>(e), want) << "2^" << e << " mod " << p;
        }
        if (HasFailure())
            return;
    }
}

TEST_P(Kernels, PMinusOneSquaredIsOne)
{
    for (const uint64_t p : kPrimes) {
        set_prime_context(p);
        const uint64_t m = p - 1;
        EXPECT_EQ(mul_mod_p(m, m), 1u) << p;
        EXPECT_EQ(kernels_detail::mul_mod<true>(m, m), 1u) << p;
        EXPECT_EQ(kernels_detail::mul_mod<false>(m, m), 1u) << p;
        bdivp = double(estimate_t(int64_t(m)) * p_reciprocal);
        EXPECT_EQ(mul_mod_p_b(m, m), 1u) << p;
        EXPECT_EQ(kernels_detail::mul_mod_b<true>(m, m), 1u) << p;
        EXPECT_EQ(kernels_detail::mul_mod_b<false>(m, m), 1u) << p;
        x86_a = m;
        square_mod_p_x86();
        EXPECT_EQ(x86_a, 1u) << p;
        sse2_a[0] = m;
        square_mod_p_sse2();
        EXPECT_EQ(sse2_a[0], 1u) << p;
        x86_a = m;
        x86_b = m;
        sqr_mul_mod_p();
        EXPECT_EQ(x86_a, 1u) << p;
        EXPECT_EQ(x86_b, 1u) << p;
        sse2_a[0] = m;
        sse2_a[1] = m;
        sqr_mul_mod_p_sse2();
        EXPECT_EQ(sse2_a[0], 1u) << p;
        EXPECT_EQ(sse2_a[1], 1u) << p;
    }
}

TEST_P(Kernels, MultiplesOfPGiveZero)
{
    for (const uint64_t p : kPrimes) {
        set_prime_context(p);
        const uint64_t b = p / 2 + 1;
        for (const uint64_t a : {uint64_t(0), p, 2 * p, uint64_t(0) - p}) {
            EXPECT_EQ(mul_mod_p(a, b), 0u) << a << " mod " << p;
            EXPECT_EQ(mul_mod_p(b, a), 0u) << a << " mod " << p;
            EXPECT_EQ(kernels_detail::mul_mod<false>(a, b), 0u) << a << " mod " << p;
            EXPECT_EQ(kernels_detail::mul_mod<true>(a, b), 0u) << a << " mod " << p;
            bdivp = double(b) / double(p);
            EXPECT_EQ(mul_mod_p_b(a, b), 0u) << a << " mod " << p;
            EXPECT_EQ(powmod_x86(a, 2), 0u) << a << " mod " << p;
            EXPECT_EQ(powmod_sse2(a, 2), 0u) << a << " mod " << p;
        }
    }
}

TEST_P(Kernels, NegativeAndLargeFactors)
{
    set_prime_context(kLargest);
    const uint64_t minus5 = uint64_t(0) - 5;   // -5 sign-extended
    for (const uint64_t b : {uint64_t(1), uint64_t(2), kLargest - 1, uint64_t(123456789012345)})
        EXPECT_EQ(mul_mod_p(minus5, b), exact_mul(-5, int64_t(b), kLargest)) << b;
    set_prime_context(1000000007);
    const uint64_t k = 2147483647;   // a k above p
    EXPECT_EQ(mul_mod_p(k, 999999999), exact_mul(int64_t(k), 999999999, 1000000007));
    EXPECT_EQ(mul_mod_p(uint64_t(0) - k, 5), exact_mul(-int64_t(k), 5, 1000000007));
}

TEST_P(Kernels, SmallExponents)
{
    const uint64_t p = 999999999989;
    set_prime_context(p);
    const int64_t bases[] = {0, 1, 7, int64_t(p) - 1, int64_t(p), int64_t(p) + 3, -7,
                             int64_t(p) + 2147483647};
    for (const int64_t a : bases) {
        const uint64_t ua = uint64_t(a);
        for (const bool cmov : {true, false}) {
            const auto x86 = cmov ? kernels_detail::powmod_x86_form<true>
                                  : kernels_detail::powmod_x86_form<false>;
            const auto sse2 = cmov ? kernels_detail::powmod_sse2_form<true>
                                   : kernels_detail::powmod_sse2_form<false>;
            EXPECT_EQ(x86(ua, 0), 1u) << a;
            EXPECT_EQ(sse2(ua, 0), 1u) << a;
            EXPECT_EQ(x86(ua, 1), ua) << a;   // the base as passed, unreduced
            EXPECT_EQ(sse2(ua, 1), ua) << a;
            EXPECT_EQ(x86(ua, 2), exact_mul(a, a, p)) << a;
            EXPECT_EQ(sse2(ua, 2), exact_mul(a, a, p)) << a;
        }
        EXPECT_EQ(powmod(ua, 1), ua) << a;
        EXPECT_EQ(powmod(ua, 0), 1u) << a;
    }
}

TEST_P(Kernels, Pow2modEqualsRepeatedDoubling)
{
    for (const uint64_t p : kPrimes) {
        set_prime_context(p);
        uint64_t want = 1;
        for (uint64_t e = 0; e <= 200; ++e) {
            EXPECT_EQ(pow2mod(e), want) << "2^" << e << " mod " << p;
            EXPECT_EQ(kernels_detail::pow2mod_form<true>(e), want) << "2^" << e << " mod " << p;
            EXPECT_EQ(kernels_detail::pow2mod_form<false>(e), want) << "2^" << e << " mod " << p;
            want = want * 2 % p;
        }
        if (HasFailure())
            return;
    }
}

// The lane kernels in use: the IFMA ones where the processor has them, else the portable ones.
std::vector<bool> lane_kernel_choices()
{
#if QUERNEL_IFMA_KERNELS
    if (kernels_detail::ifma_supported())
        return {true, false};
#endif
    return {false};
}

void check_lane_powers()
{
    std::mt19937_64 rng(31);
    for (const uint64_t p : kPrimes) {
        set_prime_context(p);
        for (const uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 16u, 17u, 24u, 32u, 33u, 70u}) {
            std::vector<uint64_t> a(n), e(n), r(n, 7);
            std::vector<uint8_t> negative(n);
            for (uint32_t i = 0; i < n; ++i) {
                a[i] = rng() % p;
                switch (i % 6) {
                case 0: e[i] = 0; break;
                case 1: e[i] = 1; break;
                case 2: e[i] = uint64_t(1) << (rng() % 64); break;
                case 3: e[i] = rng() >> (rng() % 64); break;
                case 4: e[i] = ~uint64_t(0) >> (rng() % 64); break;   // leading bits all set
                default: e[i] = rng(); break;
                }
                negative[i] = uint8_t(rng() & 1);
            }
            powmod_lanes(r.data(), a.data(), e.data(), n);
            for (uint32_t i = 0; i < n; ++i)
                EXPECT_EQ(r[i], exact_pow(int64_t(a[i]), e[i], p)) << a[i] << "^" << e[i] << " mod " << p;
            pow2mod_lanes(r.data(), e.data(), n);
            for (uint32_t i = 0; i < n; ++i)
                EXPECT_EQ(r[i], exact_pow(2, e[i], p)) << "2^" << e[i] << " mod " << p;
            pow2mod_signed_lanes(r.data(), e.data(), negative.data(), n);
            for (uint32_t i = 0; i < n; ++i) {
                const uint64_t want = exact_pow(negative[i] ? int64_t((p + 1) / 2) : 2, e[i], p);
                EXPECT_EQ(r[i], want) << (negative[i] ? "2^-" : "2^") << e[i] << " mod " << p << " lane " << i << " of " << n;
            }
            // One exponent shared by every lane, as most callers pass.
            const uint64_t shared = rng() >> (rng() % 64);
            std::fill(e.begin(), e.end(), shared);
            powmod_lanes(r.data(), a.data(), e.data(), n);
            for (uint32_t i = 0; i < n; ++i)
                EXPECT_EQ(r[i], exact_pow(int64_t(a[i]), shared, p)) << a[i] << "^" << shared << " mod " << p;
        }
        if (::testing::Test::HasFailure())
            return;
    }
}

// Lanes of mixed exponent lengths (0, 1, powers of 2, up to 64 bits), lane counts on both sides
// of the block sizes, and negative powers of 2 mixed with positive ones; with the IFMA kernels
// and the portable ones.
TEST_P(Kernels, LanePowersMatchExactPowers)
{
    for (const bool ifma : lane_kernel_choices()) {
#if QUERNEL_IFMA_KERNELS
        const bool saved = kernels_detail::ifma_lanes;
        kernels_detail::ifma_lanes = ifma;
#endif
        SCOPED_TRACE(ifma ? "IFMA kernels" : "portable kernels");
        check_lane_powers();
#if QUERNEL_IFMA_KERNELS
        kernels_detail::ifma_lanes = saved;
#endif
        if (HasFailure())
            return;
    }
}

// The families of the primes' batch power: the one the build uses, the portable chains, the
// SSE2 lanes and, where the processor has them, the IFMA lanes.
struct PrimeBatchKernel {
    const char* name;
    void (*raise)(uint64_t*, const uint64_t*, uint32_t, uint64_t);
};

std::vector<PrimeBatchKernel> prime_batch_kernels()
{
    std::vector<PrimeBatchKernel> kernels = {{"build's", inverse_pow2_primes},
                                             {"portable", kernels_detail::portable_inverse_pow2_primes},
                                             {"sse2", kernels_detail::sse2_inverse_pow2_primes}};
#if QUERNEL_IFMA_KERNELS
    if (kernels_detail::ifma_supported())
        kernels.push_back({"ifma", kernels_detail::ifma_inverse_pow2_primes});
#endif
    return kernels;
}

// 2^-e modulo a batch of primes, one per lane, against exact powers of (p + 1)/2: primes near
// 2^50 and the smallest the side modes sieve, mixed in one batch with random ones of every size;
// exponents 0, 1, 2^32 - 1 and others; batches of 1 and on both sides of the lane counts (8 per
// chain block and vector, 2 per SSE2 vector, 32 per vector group).
TEST_P(Kernels, PrimeBatchPowersMatchExactPowers)
{
    std::mt19937_64 rng(27);
    std::vector<uint64_t> pool = {kLargest,        1125899906842589, 1125899906842573, 562949953421381,
                                  562949953421231, 281474976710677,  281474976710597,  999999999989,
                                  1000000007,      3,                5,                7,
                                  11,              13,               17,               19};
    while (pool.size() < 48) {
        const uint64_t candidate = ((rng() >> (14 + rng() % 46)) | 3) & ((uint64_t(1) << 50) - 1);
        if (candidate > 2 && ref_is_prime(candidate))
            pool.push_back(candidate);
    }
    std::vector<uint64_t> exponents = {0, 1, 2, 3, 15, 16, 17, 51, 52, 53, 100000, 4294967295u, 4294967294u};
    for (int i = 0; i < 4; ++i)
        exponents.push_back(uint32_t(rng()) >> (rng() % 32));
    for (const PrimeBatchKernel& kernel : prime_batch_kernels()) {
        SCOPED_TRACE(kernel.name);
        for (const uint32_t n : {1u, 2u, 3u, 7u, 8u, 9u, 17u, 31u, 32u, 33u}) {
            for (const uint64_t e : exponents) {
                std::vector<uint64_t> primes(n), r(n, 7);
                for (uint32_t i = 0; i < n; ++i)   // edges first, then mixed at random
                    primes[i] = i < 2 ? pool[(e + i * 9) % 16] : pool[rng() % pool.size()];
                kernel.raise(r.data(), primes.data(), n, e);
                for (uint32_t i = 0; i < n; ++i)
                    ASSERT_EQ(r[i], exact_pow(int64_t((primes[i] + 1) / 2), e, primes[i]))
                        << "2^-" << e << " mod " << primes[i] << ", lane " << i << " of " << n;
            }
        }
    }
}

// Exact quotients n/d of multiples n = d*m up to 2^51 - 1, for divisors from 1 to near 2^50
// and cofactors at both ends, against the integer quotient.
TEST_P(Kernels, ExactQuotientsOfMultiples)
{
    std::mt19937_64 rng(5);
    const uint64_t n_top = (uint64_t(1) << 51) - 1;
    std::vector<uint64_t> divisors = {1, 2, 3, 7, 72, 1000003, 33554393, 0x7fffffffu,
                                      10460353203ull /* 3^21 */, (uint64_t(1) << 49) + 1, n_top};
    for (int i = 0; i < 100; ++i)
        divisors.push_back((rng() >> (rng() % 64)) % n_top + 1);
    for (const uint64_t d : divisors) {
        const uint64_t m_top = n_top / d;
        std::vector<uint64_t> cofactors = {1, m_top, m_top - 1, m_top / 2 + 1};
        for (int i = 0; i < 20; ++i)
            cofactors.push_back(rng() % m_top + 1);
        for (const uint64_t m : cofactors) {
            if (m >= 1) {
                ASSERT_EQ(exact_quotient(d * m, d), m) << d << " * " << m;
            }
        }
    }
}

// Remainders by small moduli from a reciprocal, at the ends of their domains (x up to 2^51 - 1,
// d from 1 to 2^31 - 1, products of m - 1 by m - 1) and at random, against the % operator.
TEST_P(Kernels, RemaindersBySmallModuliFromTheReciprocal)
{
    std::mt19937_64 rng(11);
    const uint64_t x_top = (uint64_t(1) << 51) - 1;
    const uint32_t d_top = 0x7fffffffu;
    std::vector<uint32_t> moduli = {1, 2, 3, 7, 24, 999999, 1000003, 65536, d_top - 1, d_top};
    for (int i = 0; i < 200; ++i)
        moduli.push_back(uint32_t(rng() % d_top) + 1);
    for (const uint32_t d : moduli) {
        const estimate_t recip = estimate_t(1) / estimate_t(d);
        std::vector<uint64_t> xs = {0, 1, d - 1u, d, uint64_t(d) + 1, x_top, x_top - 1,
                                    x_top / d * d, x_top / d * d - 1, (uint64_t(1) << 50) + 1};
        for (int i = 0; i < 50; ++i)
            xs.push_back(rng() & x_top);
        for (const uint64_t x : xs)
            ASSERT_EQ(mod_by_reciprocal(x, d, recip), uint32_t(x % d)) << x << " mod " << d;
        if (d < 2)
            continue;
        std::vector<uint32_t> factors = {0, 1, d - 1, d / 2, d - 2};
        for (int i = 0; i < 20; ++i)
            factors.push_back(uint32_t(rng() % d));
        for (const uint32_t a : factors)
            for (const uint32_t b : factors)
                ASSERT_EQ(mul_mod_small(a, b, d, recip), uint32_t(uint64_t(a) * b % d))
                    << a << " * " << b << " mod " << d;
    }
}

INSTANTIATE_TEST_SUITE_P(Significand, Kernels, ::testing::Values(53, 64),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "bits" + std::to_string(info.param);
                         });

}  // namespace
