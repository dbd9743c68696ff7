// Order bound of 2 and its factor groups, on primes whose p - 1 and window lists are known,
// checked to the digit and against slow exact arithmetic (B | p - 1, 2^B = 1, and no listed
// prime of B can be divided out once more).
#include "core/order_bound.h"

#include <gtest/gtest.h>

#include <vector>

#include "arith/kernels.h"
#include "arith/prime_source.h"
#include "core/candidates.h"
#include "core/giant_table.h"
#include "tests/support/test_support.h"

namespace {

constexpr int32_t test_index = 4711;   // bit index of p in the pretend window

struct Result {
    uint64_t B;
    std::vector<uint32_t> groups;
};

Result bound_of(uint64_t p, const std::vector<uint32_t>* list, uint32_t lo, uint32_t hi, int32_t bits)
{
    std::map<uint32_t, std::vector<uint32_t>> lists;
    if (list != nullptr)
        lists[uint32_t(test_index)] = *list;
    set_pminus1_lists(lists);
    sievewindowindex = test_index;
    nlow = lo;
    nhigh = hi;
    hash_bits = bits;
    set_prime_context(p);
    Result r;
    r.B = order_2_bound(p);
    for (uint32_t i = 0; i < o2bfactors; ++i)
        r.groups.push_back(ao2bfactors[i]);
    EXPECT_EQ(ao2bfactors[o2bfactors], 0u) << p;
    return r;
}

// The bound's own guarantees, from exact arithmetic.
void check_bound(uint64_t p, uint64_t B, const std::vector<uint32_t>& primes)
{
    EXPECT_EQ((p - 1) % B, 0u) << p;
    EXPECT_EQ(ref_pow2mod(B, p), 1u) << p;
    for (const uint32_t q : primes) {
        if (B % q == 0) {
            EXPECT_NE(ref_pow2mod(B / q, p), 1u) << p << ": " << q << " could still go";
        }
    }
}

struct Row {
    uint64_t p;
    std::vector<uint32_t> list;   // the window's primes from 31 up that divide p - 1
    uint64_t B;
    std::vector<uint32_t> groups;
};

const std::vector<Row>& table_rows()
{
    static const std::vector<Row> rows = {
        {1000000000039ULL, {}, 500000000019ULL, {19227}},
        {1000000000061ULL, {3947}, 200000000012ULL, {15788}},
        {1000000000063ULL, {47}, 500000000031ULL, {2961}},
        {1000000000091ULL, {53, 1979, 10477}, 1000000000090ULL, {910, 53, 1979, 10477}},
        {1000000000121ULL, {31}, 22727272730ULL, {310}},
        {1000914073ULL, {67, 181}, 500457036ULL, {15276, 181, 181}},
        {1000092833ULL, {37, 617}, 125011604ULL, {4, 50653, 617}},
    };
    return rows;
}

}  // namespace

TEST(OrderBound, WorkedTable)
{
    for (const int32_t bits : {12, 13, 20}) {
        for (const Row& row : table_rows()) {
            const Result r = bound_of(row.p, &row.list, 0, 20000000, bits);
            EXPECT_EQ(r.B, row.B) << row.p << " hash_bits " << bits;
            EXPECT_EQ(r.groups, row.groups) << row.p << " hash_bits " << bits;
            std::vector<uint32_t> primes = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29};
            primes.insert(primes.end(), row.list.begin(), row.list.end());
            check_bound(row.p, r.B, primes);
        }
    }
}

struct VariantRow {
    uint64_t p;
    std::vector<uint32_t> list;
    uint32_t span;   // nhigh - nlow
    int32_t bits;
    std::vector<uint32_t> groups;
};

TEST(OrderBound, MergeLimitAndStartBound)
{
    const VariantRow rows[] = {
        // merge limit 40000: the third 37 would make 50653 and stays out
        {1000092833ULL, {37, 617}, 80000, 12, {4, 1369, 617}},
        // merge limit 500: 13 and 53 would reach 910 and 3710
        {1000000000091ULL, {53, 1979, 10477}, 1000, 12, {70, 1979, 10477}},
        // merge limit 0: nothing merges
        {1000000000091ULL, {53, 1979, 10477}, 0, 12, {2}},
        {1000000000091ULL, {53, 1979, 10477}, 1, 12, {2}},
        // 37 starts (37^3 * 2 > 29999); the later 37s and 617 (617 * 37 <= 29999) would merge
        {1000092833ULL, {37, 617}, 1, 12, {2, 37}},
        // 2^(2*4) = 256: 1979 and 10477 join no group; the merge limit is 2^7
        {1000000000091ULL, {53, 1979, 10477}, 20000000, 4, {70}},
    };
    for (const VariantRow& row : rows) {
        const uint32_t lo = 1000000;
        const Result r = bound_of(row.p, &row.list, lo, lo + row.span, row.bits);
        EXPECT_EQ(r.groups, row.groups) << row.p << " span " << row.span << " bits " << row.bits;
    }
    // A copy left out of the groups still stays in B.
    EXPECT_EQ(bound_of(1000000000091ULL, &table_rows()[3].list, 0, 20000000, 4).B, 1000000000090ULL);
    EXPECT_EQ(bound_of(1000092833ULL, &table_rows()[6].list, 0, 80000, 12).B, 125011604ULL);
}

TEST(OrderBound, MissingListReadsEmptyWithoutInserting)
{
    const Result r = bound_of(1000000000091ULL, nullptr, 0, 20000000, 12);
    EXPECT_TRUE(mappminus1factors.empty());
    // Only 2 to 29 are found: 53 * 1979 * 10477 stays whole in B, unfactored.
    EXPECT_EQ(r.B, 1000000000090ULL);
    EXPECT_EQ(r.groups, (std::vector<uint32_t>{910}));
    check_bound(1000000000091ULL, r.B, {2, 3, 5, 7, 11, 13, 17, 19, 23, 29});

    sievewindowindex = -1;   // before the first prime of a window
    set_prime_context(1000000000039ULL);
    EXPECT_EQ(order_2_bound(1000000000039ULL), 500000000019ULL);
    EXPECT_TRUE(mappminus1factors.empty());
}

// Primes whose p - 1 is fully covered by 2 to 29 and the list: B must then be the order of 2
// itself, and the groups must multiply to a divisor of it.
TEST(OrderBound, FullyFactoredPrimesGiveTheOrder)
{
    const std::pair<uint64_t, uint64_t> ranges[] = {{3, 40000}, {1000000001, 1000003000}};
    int tested = 0;
    for (const auto& range : ranges) {
        for (uint64_t p = range.first; p < range.second; p += 2) {
            if (!ref_is_prime(p))
                continue;
            const std::vector<uint64_t> primes = ref_distinct_primes(p - 1);
            std::vector<uint32_t> list;
            for (const uint64_t q : primes)
                if (q >= 31)
                    list.push_back(uint32_t(q));
            uint64_t order = p - 1;
            for (const uint64_t q : primes)
                while (order % q == 0 && ref_pow2mod(order / q, p) == 1)
                    order /= q;
            const Result r = bound_of(p, &list, 0, 20000000, 12);
            ASSERT_EQ(r.B, order) << p;
            uint64_t product = 1;
            for (const uint32_t g : r.groups)
                product *= g;
            EXPECT_EQ(order % product, 0u) << p;
            ++tested;
        }
    }
    EXPECT_GT(tested, 4000);
}
